// Entry point of the window; replaced by the application shell.
int main()
{
    return 0;
}

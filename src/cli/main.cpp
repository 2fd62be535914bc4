// Entry point of the command-line front end; replaced by the real one.
int main()
{
    return 0;
}

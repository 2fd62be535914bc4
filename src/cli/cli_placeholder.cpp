// Placeholder so the library has a source until the commands land.
namespace {
[[maybe_unused]] constexpr int kPlaceholder = 0;
}

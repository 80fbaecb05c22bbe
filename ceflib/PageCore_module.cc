// Identifies the PageCore library; the exported interface grows as its parts land.
namespace {
[[maybe_unused]] const char kModuleName[] = "PageCore";
}  // namespace

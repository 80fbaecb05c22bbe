// libPageCore.so: the browser-host library the main program loads. Its exports are the
// objects of ceflib/common/browser; this file only names the module.
namespace {
[[maybe_unused]] const char kModuleName[] = "PageCore";
}  // namespace

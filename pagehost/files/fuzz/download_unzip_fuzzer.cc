// Fuzzes DownloadFolder::Unzip with the input as a downloaded archive. A private folder holds
// the download folder "dl" (the archive "a.zip" and the target "out") and, beside it, the
// folder "outside". The target already holds two links out of the download folder: "up" to
// "outside" and "file" to a file there that does not exist yet. After each unpacking the
// fuzzer walks the private folder, without following links, and stops when anything was
// written outside the target, a link was added, replaced or followed, the archive changed,
// the files written pass the unpacking bound, or the answer is not one Unzip gives.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "pagehost/files/download_folder.h"
#include "tests/support/fuzz_folder.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::FuzzFolder;

constexpr uint64_t kUnzipLimit = 4u << 20;

struct Sandbox {
  Sandbox()
      : top("download_unzip_fuzz"),
        download(top.Path("dl")),
        target(download + "/out"),
        outside(top.Path("outside")) {
    FUZZ_CHECK(mkdir(download.c_str(), 0755) == 0 && mkdir(outside.c_str(), 0755) == 0);
  }

  FuzzFolder top;
  std::string download;
  std::string target;
  std::string outside;
};

Sandbox& GetSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20)
    return 0;
  Sandbox& box = GetSandbox();
  const std::string archive =
      fuzzsupport::PlaceArchive(data, size, box.download + "/a.zip", box.target);
  const std::string up_target = box.outside;
  const std::string file_target = box.outside + "/file";
  FUZZ_CHECK(mkdir(box.target.c_str(), 0755) == 0);
  FUZZ_CHECK(symlink(up_target.c_str(), (box.target + "/up").c_str()) == 0);
  FUZZ_CHECK(symlink(file_target.c_str(), (box.target + "/file").c_str()) == 0);

  pagehost::DownloadFolder folder(box.download);
  folder.SetUnzipLimit(kUnzipLimit);
  std::string text;
  const int result = folder.Unzip("a.zip", "out", &text);
  FUZZ_CHECK(result == 0 || result == -1);
  FUZZ_CHECK(text == (result == 0 ? box.target : std::string("error")));

  // Only what was there before, and below the target only folders and files.
  std::error_code error;
  uint64_t written = 0;
  for (auto it = fs::recursive_directory_iterator(box.top.path(), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path path = it->path();
    const std::string name = path.string();
    const fs::file_status status = it->symlink_status();
    if (name == box.download || name == box.outside || name == box.target) {
      FUZZ_CHECK(fs::is_directory(status));
      continue;
    }
    if (name == box.download + "/a.zip") {
      FUZZ_CHECK(fs::is_regular_file(status));
      continue;
    }
    if (name == box.target + "/up") {
      FUZZ_CHECK(fuzzsupport::IsLinkTo(name, up_target));
      continue;
    }
    if (name == box.target + "/file") {
      FUZZ_CHECK(fuzzsupport::IsLinkTo(name, file_target));
      continue;
    }
    if (name.compare(0, box.target.size() + 1, box.target + "/") != 0) {
      std::fprintf(stderr, "written outside the target: %s\n", name.c_str());
      std::abort();
    }
    FUZZ_CHECK(fs::is_directory(status) || fs::is_regular_file(status));
    if (fs::is_regular_file(status))
      written += fs::file_size(path);
  }
  FUZZ_CHECK(!error);
  FUZZ_CHECK(written <= kUnzipLimit);
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(box.download + "/a.zip") == archive);
  return 0;
}

// Fuzzes zip_extract with the input as a downloaded effect archive. A private folder holds
// the archive "a.zip", the folder "in" whose "out" is the destination, and beside them the
// folder "outside" with the file "keep.txt". For every other input the destination already
// exists and holds two links out of it: "up" to "outside" and "file" to "keep.txt". After
// each unpacking the fuzzer walks the private folder, without following links, and stops
// when anything was written outside the destination, a link was added, replaced or
// followed, a failed unpacking left something it made, a successful one wrote past its
// limits or reported a file outside the destination, or the answer is not one zip_extract
// gives.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lookkit/foundation/io/zip_extract.h"
#include "tests/support/fuzz_folder.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::FuzzFolder;
using tessel::foundation::io::file::zip_extract;
using tessel::foundation::io::file::ZipLimits;

constexpr int64_t kMaxBytes = 4 << 20;
constexpr int64_t kMaxEntries = 2048;
const char kKept[] = "keep";

struct Sandbox {
  Sandbox()
      : top("zip_extract_fuzz"),
        archive(top.Path("a.zip")),
        parent(top.Path("in")),
        destination(parent + "/out"),
        outside(top.Path("outside")),
        keep(outside + "/keep.txt") {
    FUZZ_CHECK(mkdir(parent.c_str(), 0755) == 0 && mkdir(outside.c_str(), 0755) == 0);
    fuzzsupport::WriteWholeFile(keep, kKept);
  }

  FuzzFolder top;
  std::string archive;
  std::string parent;
  std::string destination;
  std::string outside;
  std::string keep;
};

Sandbox& GetSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

struct Reported {
  std::string prefix;
  std::vector<std::string> files;
};

int OnExtract(const char* filename, void* arg) {
  auto* reported = static_cast<Reported*>(arg);
  const std::string name = filename;
  FUZZ_CHECK(name.compare(0, reported->prefix.size(), reported->prefix) == 0);
  reported->files.push_back(name);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20)
    return 0;
  Sandbox& box = GetSandbox();
  const std::string archive = fuzzsupport::PlaceArchive(data, size, box.archive, box.destination);
  const bool with_links = size % 2 == 1;
  const std::string up_link = box.destination + "/up";
  const std::string file_link = box.destination + "/file";
  if (with_links) {
    FUZZ_CHECK(mkdir(box.destination.c_str(), 0755) == 0);
    FUZZ_CHECK(symlink(box.outside.c_str(), up_link.c_str()) == 0);
    FUZZ_CHECK(symlink(box.keep.c_str(), file_link.c_str()) == 0);
  }

  ZipLimits limits;
  limits.maxBytes = kMaxBytes;
  limits.maxEntries = kMaxEntries;
  Reported reported;
  reported.prefix = box.destination + "/";
  const int result =
      zip_extract(box.archive.c_str(), box.destination.c_str(), OnExtract, &reported, limits);
  FUZZ_CHECK(result >= -5 && result <= 0);
  FUZZ_CHECK(static_cast<int64_t>(reported.files.size()) <= kMaxEntries);

  std::error_code error;
  int64_t written = 0;
  bool destination_seen = false;
  for (auto it = fs::recursive_directory_iterator(box.top.path(), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path path = it->path();
    const std::string name = path.string();
    const fs::file_status status = it->symlink_status();
    if (name == box.parent || name == box.outside) {
      FUZZ_CHECK(fs::is_directory(status));
      continue;
    }
    if (name == box.archive || name == box.keep) {
      FUZZ_CHECK(fs::is_regular_file(status));
      continue;
    }
    if (name == box.destination) {
      FUZZ_CHECK(fs::is_directory(status));
      destination_seen = true;
      continue;
    }
    if (with_links && name == up_link) {
      FUZZ_CHECK(fuzzsupport::IsLinkTo(name, box.outside));
      continue;
    }
    if (with_links && name == file_link) {
      FUZZ_CHECK(fuzzsupport::IsLinkTo(name, box.keep));
      continue;
    }
    if (name.compare(0, reported.prefix.size(), reported.prefix) != 0) {
      std::fprintf(stderr, "written outside the destination: %s\n", name.c_str());
      std::abort();
    }
    if (result != 0) {
      std::fprintf(stderr, "left behind by a failed unpacking (%d): %s\n", result, name.c_str());
      std::abort();
    }
    FUZZ_CHECK(fs::is_directory(status) || fs::is_regular_file(status));
    if (fs::is_regular_file(status))
      written += static_cast<int64_t>(fs::file_size(path));
  }
  FUZZ_CHECK(!error);
  FUZZ_CHECK(written <= kMaxBytes);
  // A failed unpacking takes back the destination it made; one that already was stays.
  if (result != 0)
    FUZZ_CHECK(destination_seen == with_links);
  for (const std::string& file : reported.files) {
    struct stat st;
    FUZZ_CHECK((lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) == (result == 0));
  }
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(box.archive) == archive);
  FUZZ_CHECK(fuzzsupport::ReadWholeFile(box.keep) == kKept);
  return 0;
}

// What the fuzzers that write files and their seed writers share (header-only, for the
// stand-alone clang fuzz projects): a check that stops the run with the failed condition, a
// private folder below /tmp removed with everything in it at exit, whole-file and link
// checks that never follow a link, and the seed writers' corpus folders.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>

// Stops the fuzzer (an abort, which libFuzzer reports with the input) when |condition| is
// false.
#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

namespace fuzzsupport {

// A fresh folder /tmp/<prefix>.XXXXXX, removed with everything in it when it goes away.
class FuzzFolder {
 public:
  explicit FuzzFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The file's bytes (empty when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with |bytes|; stops the run when that fails.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Starts the next input of a fuzzer that unpacks archives: removes |output| with everything
// in it and writes the input's bytes to |archive|. Returns those bytes.
inline std::string PlaceArchive(const uint8_t* data,
                                size_t size,
                                const std::string& archive,
                                const std::string& output) {
  std::error_code error;
  std::filesystem::remove_all(output, error);
  FUZZ_CHECK(!error);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteWholeFile(archive, bytes);
  return bytes;
}

// True when |link| is itself a symbolic link whose text is |target|.
inline bool IsLinkTo(const std::string& link, const std::string& target) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(link, error)) &&
         std::filesystem::read_symlink(link, error).string() == target;
}

// The start of a seed writer called as "<program> DIR": makes DIR and DIR/<name> for each of
// |subfolders| (one corpus folder per fuzzer) and answers DIR. Any other call prints the
// usage and answers empty; the program then ends with status 2.
inline std::string SeedFolders(int argc,
                               char** argv,
                               std::initializer_list<const char*> subfolders = {}) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return std::string();
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  FUZZ_CHECK(!error);
  for (const char* name : subfolders) {
    std::filesystem::create_directories(dir + "/" + name, error);
    FUZZ_CHECK(!error);
  }
  return dir;
}

}  // namespace fuzzsupport

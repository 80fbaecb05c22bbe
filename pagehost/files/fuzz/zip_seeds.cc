// zip_seeds DIR: writes the zip fuzzers' seed archives into DIR (created when missing) with
// the tests' byte-exact archive builder: stored and deflated entries, folders, an archive
// behind a prefix, an empty one, extended times, names leaving the target, a link entry,
// damaged and shared data, and a large entry that deflates to little.

#include <string>
#include <vector>

#include "pagehost/files/tests/raw_zip.h"
#include "tests/support/fuzz_folder.h"

namespace {

using ziptest::BuildZip;
using ziptest::FolderEntry;
using ziptest::Pattern;
using ziptest::RawEntry;

RawEntry Stored(const std::string& name, const std::string& data) {
  RawEntry entry{name, data};
  entry.deflate = false;
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = fuzzsupport::SeedFolders(argc, argv);
  if (dir.empty())
    return 2;

  RawEntry with_times{"times.txt", "has extended times"};
  with_times.local_extra = ziptest::UtExtra(1600000000u, 1500000000u);
  RawEntry link{"up", "../outside"};
  link.deflate = false;
  link.external_attr = 0xa1ff0000u;  // a symbolic link on a Unix host
  RawEntry bad_crc{"crc.txt", Pattern(3000)};
  bad_crc.wrong_crc = true;
  RawEntry garbled{"garbled.bin", Pattern(20000)};
  garbled.garbled_data = true;
  RawEntry cut{"cut.bin", Pattern(5000)};
  cut.cut_data = true;
  RawEntry repeat;
  repeat.repeat_of = 0;

  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"stored.zip", BuildZip({Stored("a.txt", "alpha"), Stored("b.txt", "")})},
      {"deflated.zip",
       BuildZip({{"text.txt", std::string(500, 'x')}, {"big.bin", Pattern(40000)}})},
      {"folders.zip", BuildZip({FolderEntry("a/"),
                                FolderEntry("a/b/"),
                                {"a/b/c.txt", "c"},
                                {"d\\e.txt", "e"},
                                {"f/g/h.txt", "h"}})},
      {"prefixed.zip", std::string(300, 'S') + BuildZip({{"p.txt", "behind a prefix"}})},
      {"empty.zip", BuildZip({})},
      {"times.zip", BuildZip({with_times})},
      {"escaping.zip", BuildZip({{"../up.txt", "1"},
                                 {"/abs.txt", "2"},
                                 {"a/../../b.txt", "3"},
                                 {"up/into_link.txt", "4"},
                                 {"file", "5"},
                                 {"ok.txt", "6"}})},
      {"link.zip", BuildZip({link, {"up/through.txt", "through the link"}})},
      {"damaged.zip", BuildZip({bad_crc, garbled, {"fine.txt", "fine"}, cut})},
      {"shared.zip", BuildZip({{"once.txt", Pattern(2000)}, repeat, {"after.txt", "after"}})},
      {"ratio.zip", BuildZip({{"zeros.bin", std::string(1 << 20, '\0')}})},
  };
  for (const auto& seed : seeds)
    fuzzsupport::WriteWholeFile(dir + "/" + seed.name, seed.bytes);
  return 0;
}

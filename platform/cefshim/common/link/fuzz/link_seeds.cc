// Writes the link fuzzers' seeds with the real encoders: link_seeds DIR makes one folder
// per fuzzer under DIR (wire_codec_fuzzer, script_frame_fuzzer, video_frames_fuzzer).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/link/script_call_frame.h"
#include "common/link/video_frames.h"
#include "common/link/wire_codec.h"
#include "testing/wire_samples.h"

namespace {

namespace fs = std::filesystem;

// Holds only a path, so it can be passed by value to the writers below; every copy names the same
// folder.
class SeedFolder {
 public:
  SeedFolder(const fs::path& root, const char* fuzzer) : dir_(root / fuzzer) {
    // Creates DIR too if needed, and accepts a folder that already exists, so the tool can be run
    // again over its earlier output.
    fs::create_directories(dir_);
  }
  void Write(const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // An existing seed of the same name is replaced, and binary mode keeps the bytes unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path dir_;
};

void WriteWireSeeds(SeedFolder seeds) {
  // One value of every type, alone and as a list, and as a message's arguments.
  CefRefPtr<CefProcessMessage> message = cefshim::fakes::SampleWireMessage();
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 0; i < list->GetSize(); ++i)
    seeds.Write(("value_" + std::to_string(i)).c_str(), cefshim::EncodeValue(list->GetValue(i)));
  CefRefPtr<CefValue> all = CefValue::Create();
  all->SetList(list);
  seeds.Write("value_list", cefshim::EncodeValue(all));
  // Lists nested one deeper than the decoder takes.
  CefRefPtr<CefValue> deep = CefValue::Create();
  deep->SetNull();
  // Builds from the inside out: each pass wraps the previous value in a new list. Because of the
  // <=, there is one list more than the limit; a limit of 2 would give three lists around the
  // null.
  for (int depth = 0; depth <= cefshim::kMaxWireDepth; ++depth) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetValue(0, deep);
    deep = CefValue::Create();
    deep->SetList(outer);
  }
  seeds.Write("value_too_deep", cefshim::EncodeValue(deep));
  seeds.Write("message", cefshim::EncodeProcessMessage(message));
  seeds.Write("message_no_args", cefshim::EncodeProcessMessage(CefProcessMessage::Create("m")));
}

// Calls and replies share a folder because the fuzzer gives each input to both decoders.
void WriteScriptSeeds(SeedFolder seeds) {
  seeds.Write("call", cefshim::EncodeScriptCall({7, 3, "call", R"({"f":2,"t":null,"a":[1]})"}));
  seeds.Write("mount", cefshim::EncodeScriptCall({7, 1, "mount", ""}));
  // Call id 0, as this operation gets no answer.
  seeds.Write("late", cefshim::EncodeScriptCall({-1, 0, "late", R"({"v":1,"q":[]})"}));
  // Context 7 and call 3 match the "call" seed above.
  seeds.Write("reply", cefshim::EncodeScriptReply({7, 3, R"({"v":{"$":"u"},"q":[]})"}));
}

void WriteVideoSeeds(SeedFolder seeds) {
  // A 3x3 picture with padded rows, and a 1x1 one.
  std::vector<uint8_t> y(4 * 3, 0x10), u(3 * 2, 0x80), v(3 * 2, 0x90);
  cefshim::I420Picture picture;
  picture.y = y.data();
  picture.u = u.data();
  picture.v = v.data();
  // Strides exceed the row lengths: luma rows hold 3 pixels in 4 bytes, and chroma rows hold (3 +
  // 1) / 2 = 2 samples in 3 bytes, so the encoder has to skip padding.
  picture.y_stride = 4;
  picture.u_stride = 3;
  picture.v_stride = 3;
  picture.width = 3;
  picture.height = 3;
  seeds.Write("frame_3x3",
              cefshim::EncodeVideoFrame("owner", "camera", picture, 90, 1700000000000));
  // Reuses the same buffers, reading just the first byte of each plane, since (1 + 1) / 2 is still
  // one chroma sample.
  picture.y_stride = picture.u_stride = picture.v_stride = picture.width = picture.height = 1;
  seeds.Write("frame_1x1", cefshim::EncodeVideoFrame("o", "n", picture, 0, 0));
  seeds.Write("shown", cefshim::EncodeVideoStreamInterest(true, "owner", "camera"));
  seeds.Write("hidden", cefshim::EncodeVideoStreamInterest(false, "o", "n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  WriteWireSeeds(SeedFolder(root, "wire_codec_fuzzer"));
  WriteScriptSeeds(SeedFolder(root, "script_frame_fuzzer"));
  WriteVideoSeeds(SeedFolder(root, "video_frames_fuzzer"));
  return 0;
}

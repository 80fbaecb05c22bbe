// Writes the channel fuzzer's seeds with the real encoders: channel_seeds DIR makes
// DIR/frame_codec_fuzzer with extension payloads (each frame without its T).
#include <cstdint>
#include <string>
#include <vector>

#include "ceflib/common/ipc/frame_codec.h"
#include "tests/support/fuzz_folder.h"

namespace {

void WritePayload(const std::string& dir, const char* name, const ipc::PacketBlock& frame) {
  fuzzsupport::WriteWholeFile(
      dir + "/" + name,
      std::string(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = fuzzsupport::SeedFolders(argc, argv, {"frame_codec_fuzzer"});
  if (root.empty())
    return 2;
  const std::string dir = root + "/frame_codec_fuzzer";
  const char name[] = "onStatus";
  const char data[] = R"({"state":1})";
  WritePayload(dir, "event",
               ipc::EncodeEventFrame("ext", name, sizeof(name) - 1, data, sizeof(data) - 1));
  WritePayload(dir, "event_empty", ipc::EncodeEventFrame("", nullptr, 0, nullptr, 0));
  WritePayload(dir, "reply", ipc::EncodeMethodReplyFrame(R"({"code":0,"data":{}})"));
  // A 3x3 picture with padded rows (the channel's chroma planes are stride x height / 2),
  // and a 2x2 one whose planes are left zero. The fields: type, Y, U and V strides, width,
  // height, rotation, render time.
  const ipc::VideoFrameHeader padded{0, 4, 2, 2, 3, 3, 90, 123456};
  const std::vector<uint8_t> y(12, 0x10), u(3, 0x80), v(3, 0x90);
  WritePayload(dir, "video_3x3",
               ipc::EncodeVideoFrame("user", padded, y.data(), u.data(), v.data()));
  const ipc::VideoFrameHeader small{0, 2, 2, 2, 2, 2, 0, 0};
  WritePayload(dir, "video_2x2", ipc::EncodeVideoFrame("", small, nullptr, nullptr, nullptr));
  return 0;
}

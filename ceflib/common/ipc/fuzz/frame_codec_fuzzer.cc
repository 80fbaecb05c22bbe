// Feeds arbitrary bytes to the decoders of the extension's payloads (the bytes after T), as
// a client end reads them from the channel. A payload that decodes is exactly what the
// encoder makes of the decoded fields; a video frame that also passes the clients' bounds
// check has every row of every plane read, as a client hands them on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/video_frame_check.h"

namespace {

// Aborts unless |frame| is T followed by the |size| bytes at |payload|.
void ExpectFrame(const ipc::PacketBlock& frame, const uint8_t* payload, size_t size) {
  if (!frame || frame.size() != size + 4 || ipc::GetInt32(frame.data()) != int32_t(size + 4) ||
      std::memcmp(frame.data() + 4, payload, size) != 0)
    std::abort();
}

// Sums each plane's rows as a client reading them would.
unsigned ReadPlane(const uint8_t* plane, int stride, int row_bytes, int rows) {
  unsigned sum = 0;
  for (int row = 0; row < rows; ++row) {
    const uint8_t* at = plane + static_cast<size_t>(row) * static_cast<size_t>(stride);
    for (int k = 0; k < row_bytes; ++k)
      sum += at[k];
  }
  return sum;
}

void CheckVideoFrame(const uint8_t* payload, size_t size) {
  ipc::VideoFrameView frame;
  if (!ipc::DecodeVideoFrame(payload, size, &frame))
    return;
  ExpectFrame(ipc::EncodeVideoFrame(frame.user_id, frame.header, frame.y, frame.u, frame.v),
              payload, size);
  ipc::VideoFrameArgs args;
  if (!ipc::CheckedVideoFrame(frame, &args))
    return;
  const int chroma_width = (args.width + 1) / 2;
  const int chroma_rows = (args.height + 1) / 2;
  volatile unsigned sum = ReadPlane(args.y, args.y_stride, args.width, args.height) +
                          ReadPlane(args.u, args.u_stride, chroma_width, chroma_rows) +
                          ReadPlane(args.v, args.v_stride, chroma_width, chroma_rows);
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ipc::EventView event;
  if (ipc::DecodeEvent(data, size, &event))
    ExpectFrame(ipc::EncodeEventFrame(event.extension_id, event.name.data(), event.name.size(),
                                      event.data.data(), event.data.size()),
                data, size);
  ipc::MethodReplyView reply;
  if (ipc::DecodeMethodReply(data, size, &reply))
    ExpectFrame(ipc::EncodeMethodReplyFrame(reply.json), data, size);
  CheckVideoFrame(data, size);
  return 0;
}

// Feeds arbitrary bytes to the decoders of the renderer link's video payloads: a
// kVideoFrame header as a pagehost reads it and a kVideoStreams announcement as the browser
// process reads it. A payload that decodes is exactly what the encoder makes of its fields
// (and, for a frame, of the packed planes it points at).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/link/video_frames.h"

namespace {

void CheckVideoFrame(const std::string& payload) {
  cefshim::VideoFrameHeader header;
  if (!cefshim::DecodeVideoFrameHeader(payload, &header))
    return;
  if (header.planes_offset > payload.size() ||
      header.planes_size != payload.size() - header.planes_offset ||
      header.planes_size != cefshim::PackedI420Size(header.width, header.height))
    std::abort();
  // The packed planes, read as a picture whose strides are its row lengths.
  const uint8_t* planes = reinterpret_cast<const uint8_t*>(payload.data()) + header.planes_offset;
  const int chroma_width = (header.width + 1) / 2;
  const size_t chroma_size = static_cast<size_t>(chroma_width) * ((header.height + 1) / 2);
  cefshim::I420Picture picture;
  picture.y = planes;
  picture.u = planes + static_cast<size_t>(header.width) * header.height;
  picture.v = picture.u + chroma_size;
  picture.y_stride = header.width;
  picture.u_stride = chroma_width;
  picture.v_stride = chroma_width;
  picture.width = header.width;
  picture.height = header.height;
  if (!cefshim::IsUsableI420(picture) ||
      cefshim::EncodeVideoFrame(header.owner, header.name, picture, header.rotation,
                                header.render_time_ms) != payload)
    std::abort();
}

void CheckStreamInterest(const std::string& payload) {
  bool shown = false;
  std::string owner, name;
  if (cefshim::DecodeVideoStreamInterest(payload, &shown, &owner, &name) &&
      cefshim::EncodeVideoStreamInterest(shown, owner, name) != payload)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  CheckVideoFrame(payload);
  CheckStreamInterest(payload);
  return 0;
}

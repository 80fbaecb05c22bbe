/*
 * Writes and reads the fields in one fixed order, with nothing in the bytes to mark them, so the
 * put and get sides must change together.
 */
#include "common/link/lifecycle_frame.h"

namespace cefshim {

void PutLifecycleHead(WireWriter* writer,
                      LinkLifecycle event,
                      int64_t frame_id,
                      int32_t context_id) {
  writer->PutU8(static_cast<uint8_t>(event));
  writer->PutI64(frame_id);
  writer->PutI32(context_id);
}

std::string LifecyclePayload(LinkLifecycle event, int64_t frame_id, int32_t context_id) {
  std::string payload;
  WireWriter writer(&payload);
  PutLifecycleHead(&writer, event, frame_id, context_id);
  return payload;
}

// Stops at the first field that can't be read, so on false the earlier outputs may already be set.
bool GetLifecycleHead(WireReader* reader, uint8_t* event, int64_t* frame_id, int32_t* context_id) {
  return reader->GetU8(event) && reader->GetI64(frame_id) && reader->GetI32(context_id);
}

}  // namespace cefshim

// The head every kLifecycle frame's payload starts with (link_frames.h): u8 LinkLifecycle
// event, i64 frame id, i32 context id, in the wire codec's numbers (wire_codec.h). Events
// that carry more (a created context's URL and names, the browser's token) write it after
// the head.
#pragma once

#include <cstdint>
#include <string>

#include "common/link/link_frames.h"
#include "common/link/wire_codec.h"

namespace cefshim {

void PutLifecycleHead(WireWriter* writer,
                      LinkLifecycle event,
                      int64_t frame_id,
                      int32_t context_id);

// A payload that is the head alone.
std::string LifecyclePayload(LinkLifecycle event, int64_t frame_id, int32_t context_id);

// Reads the head; false when the payload is too short to hold it. |event| is the byte as
// sent, which may name no event this side knows.
bool GetLifecycleHead(WireReader* reader, uint8_t* event, int64_t* frame_id, int32_t* context_id);

}  // namespace cefshim

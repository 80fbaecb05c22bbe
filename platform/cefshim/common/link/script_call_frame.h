// The payloads of the script transport's frames between the browser process and a pagehost
// (link_frames.h), made and read here only:
//   kScriptCall   i32 context id, u32 call id, string operation (kScriptOp...), string body
//   kScriptReply  i32 context id, u32 call id, string answer
// in the wire codec's numbers and strings (wire_codec.h). Call id 0 means nobody waits for
// an answer.
#pragma once

#include <cstdint>
#include <string>

namespace cefshim {

struct ScriptCallFrame {
  int32_t context_id = 0;
  uint32_t call_id = 0;
  std::string op;
  std::string body;  // JSON, or empty
};

struct ScriptReplyFrame {
  int32_t context_id = 0;
  uint32_t call_id = 0;
  std::string answer;  // JSON
};

std::string EncodeScriptCall(const ScriptCallFrame& call);
// False when |payload| is cut short.
bool DecodeScriptCall(const std::string& payload, ScriptCallFrame* call);
// The same without the body (left empty, never copied): what a frame asks, at little cost.
bool DecodeScriptCallHead(const std::string& payload, ScriptCallFrame* call);

std::string EncodeScriptReply(const ScriptReplyFrame& reply);
// False when |payload| is cut short.
bool DecodeScriptReply(const std::string& payload, ScriptReplyFrame* reply);

}  // namespace cefshim

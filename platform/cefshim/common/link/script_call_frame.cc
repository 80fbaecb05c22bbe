/*
 * Turns script calls and replies into payloads and back. The fields carry no tags, so each decoder
 * must read them in the order its encoder wrote them. Both call decoders share one head reader,
 * which keeps their view of the leading fields identical.
 */
#include "common/link/script_call_frame.h"

#include "common/link/wire_codec.h"

namespace cefshim {

std::string EncodeScriptCall(const ScriptCallFrame& call) {
  std::string payload;
  WireWriter writer(&payload);
  writer.PutI32(call.context_id);
  writer.PutU32(call.call_id);
  writer.PutString(call.op);
  writer.PutString(call.body);
  return payload;
}

namespace {

bool GetScriptCallHead(WireReader* reader, ScriptCallFrame* call) {
  return reader->GetI32(&call->context_id) && reader->GetU32(&call->call_id) &&
         reader->GetString(&call->op);
}

}  // namespace

// On failure |call| may be partly filled. Bytes after the body are not checked.
bool DecodeScriptCall(const std::string& payload, ScriptCallFrame* call) {
  WireReader reader(payload.data(), payload.size());
  return GetScriptCallHead(&reader, call) && reader.GetString(&call->body);
}

bool DecodeScriptCallHead(const std::string& payload, ScriptCallFrame* call) {
  WireReader reader(payload.data(), payload.size());
  // Cleared so that a reused frame doesn't keep an earlier call's body.
  call->body.clear();
  return GetScriptCallHead(&reader, call);
}

std::string EncodeScriptReply(const ScriptReplyFrame& reply) {
  std::string payload;
  WireWriter writer(&payload);
  writer.PutI32(reply.context_id);
  writer.PutU32(reply.call_id);
  writer.PutString(reply.answer);
  return payload;
}

bool DecodeScriptReply(const std::string& payload, ScriptReplyFrame* reply) {
  WireReader reader(payload.data(), payload.size());
  return reader.GetI32(&reply->context_id) && reader.GetU32(&reply->call_id) &&
         reader.GetString(&reply->answer);
}

}  // namespace cefshim

/*
 * Checks a JSON list of steps, then plays it in order over the channel. LoadScript has to succeed
 * first, because PlayScript parses the same text again without checking it. Steps holding "exit"
 * or "wait_command" steer the run; every other step becomes one record.
 */
#include "patchrunner/script_player.h"

#include <rapidjson/document.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "patchrunner/runner_channel.h"

namespace {

uint32_t UintMember(const rapidjson::Value& step, const char* key, uint32_t fallback) {
  auto it = step.FindMember(key);
  // A negative, fractional, quoted or too large number counts as missing and gives the fallback.
  if (it == step.MemberEnd() || !it->value.IsUint())
    return fallback;
  return it->value.GetUint();
}

void SendStep(const rapidjson::Value& step, RunnerChannel* channel) {
  uint32_t delay = UintMember(step, "delay_ms", 0);
  if (delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  WorkerMessage message = MakeWorkerMessage(UintMember(step, "dest", channel->agent_pid()),
                                            UintMember(step, "sender", channel->own_pid()),
                                            UintMember(step, "code", 0));
  auto text = step.FindMember("text");
  if (text != step.MemberEnd() && text->value.IsString())
    SetWorkerMessageText(&message, text->value.GetString(), text->value.GetStringLength());
  // These overrides come after the text and fall back to what the message already holds, so a
  // script can pair a text with a length that does not fit it.
  message.payload_kind = UintMember(step, "kind", message.payload_kind);
  message.payload_length = UintMember(step, "length", message.payload_length);
  channel->SendRaw(message, UintMember(step, "size", sizeof(message)));
}

bool WaitForCommand(uint32_t code, int timeout_ms, RunnerChannel* channel) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    WorkerMessage message;
    size_t size = 0;
    // Waiting in 50 ms slices can overrun the deadline by about one slice. Commands with another
    // code are used up, not kept for a later step.
    if (channel->Receive(&message, &size, 50) && message.code == code)
      return true;
  }
  return false;
}

}  // namespace

bool LoadScript(const std::string& value, std::string* script, std::string* message) {
  // Only a '[' as the very first character marks an inline list; with a space before it the value
  // is taken as a file name.
  if (!value.empty() && value[0] == '[') {
    *script = value;
  } else {
    std::ifstream in(value, std::ios::binary);
    if (!in.is_open()) {
      *message = "cannot read script " + value;
      return false;
    }
    script->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  rapidjson::Document document;
  document.Parse(script->c_str(), script->size());
  if (document.HasParseError() || !document.IsArray()) {
    *message = "script is no JSON list";
    return false;
  }
  // PlayScript looks up members in each step, which RapidJSON allows only on objects.
  for (const auto& step : document.GetArray()) {
    if (!step.IsObject()) {
      *message = "script step is no object";
      return false;
    }
  }
  return true;
}

int PlayScript(const std::string& script, RunnerChannel* channel) {
  rapidjson::Document document;
  document.Parse(script.c_str(), script.size());
  for (const auto& step : document.GetArray()) {
    if (step.HasMember("exit"))
      return static_cast<int>(UintMember(step, "exit", 0));
    if (step.HasMember("wait_command")) {
      // A time-out is no failure: the script goes on with its next step.
      WaitForCommand(UintMember(step, "wait_command", 0), UintMember(step, "timeout_ms", 5000),
                     channel);
      continue;
    }
    SendStep(step, channel);
  }
  return -1;
}

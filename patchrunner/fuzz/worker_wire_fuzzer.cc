// Puts each input on the worker channel's two real message queues as one raw record (cut
// to the record's size; the first input byte chooses whether the record's destination and
// sender are patched to this process so that it gets past the address checks): on the
// event queue, where the agent's receive thread takes it, and on the command queue, where
// the worker's channel takes it (and logs it as JSON). Checks that the agent hands on
// exactly the whole records addressed to it, unchanged, and reports every other one, that
// the worker receives the bytes sent with their size, and that every log line parses.
#include <rapidjson/document.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <boost/interprocess/ipc/message_queue.hpp>

#include "patchrunner/runner_channel.h"
#include "pc-update/patchagent.h"
#include "pc-update/worker_channel.h"
#include "platform/upkeep_wire/worker_message.h"
#include "tests/support/fuzz_folder.h"

namespace bip = boost::interprocess;

namespace {

struct AgentSeen {
  std::mutex mutex;
  std::condition_variable changed;
  int handled = 0;
  bool delivered = false;
  WorkerMessage message;
  int32_t code = -1;
  std::string text;
};

// Points the queue registry and the worker's command log into |folder|; both are read
// when the channels are made.
std::string PrepareEnvironment(const fuzzsupport::FuzzFolder& folder) {
  setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  const std::string log = folder.Path("commands.log");
  setenv("PATCHRUNNER_COMMAND_LOG", log.c_str(), 1);
  return log;
}

struct Wire {
  Wire() : folder("worker-wire-fuzz"), log(PrepareEnvironment(folder)), runner(getpid(), getpid()) {
    identity = "tutorly_wire_fuzz_" + std::to_string(getpid());
    FUZZ_CHECK(agent.Create(identity));
    agent.Start(
        [this](const WorkerMessage& message) {
          std::lock_guard<std::mutex> lock(seen.mutex);
          seen.message = message;
          seen.delivered = true;
          ++seen.handled;
          seen.changed.notify_all();
        },
        [this](int32_t code, const std::string& text) {
          std::lock_guard<std::mutex> lock(seen.mutex);
          seen.code = code;
          seen.text = text;
          ++seen.handled;
          seen.changed.notify_all();
        },
        nullptr);
    FUZZ_CHECK(runner.Open(identity));
    events = std::make_unique<bip::message_queue>(bip::open_only, (identity + "_recv").c_str());
    commands = std::make_unique<bip::message_queue>(bip::open_only, (identity + "_send").c_str());
  }
  ~Wire() { agent.Close(); }

  fuzzsupport::FuzzFolder folder;
  std::string log;
  std::string identity;
  AgentSeen seen;
  WorkerChannel agent;
  RunnerChannel runner;
  std::unique_ptr<bip::message_queue> events;
  std::unique_ptr<bip::message_queue> commands;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once; at exit the queues and the folder go with it.
  static Wire wire_once;
  Wire* wire = &wire_once;
  if (size == 0)
    return 0;
  const uint8_t choice = data[0];
  std::string record(reinterpret_cast<const char*>(data + 1),
                     std::min(size - 1, kWorkerMessageSize));
  const uint32_t own_pid = static_cast<uint32_t>(getpid());
  if ((choice & 1) && record.size() >= 4)
    std::memcpy(&record[0], &own_pid, 4);
  if ((choice & 2) && record.size() >= 8)
    std::memcpy(&record[4], &own_pid, 4);
  uint32_t destination = 0;
  if (record.size() >= 4)
    std::memcpy(&destination, record.data(), 4);

  // The agent's side.
  int handled = 0;
  {
    std::lock_guard<std::mutex> lock(wire->seen.mutex);
    handled = wire->seen.handled;
    wire->seen.delivered = false;
    wire->seen.code = -1;
  }
  wire->events->send(record.data(), record.size(), 0);
  {
    std::unique_lock<std::mutex> lock(wire->seen.mutex);
    wire->seen.changed.wait(lock, [&] { return wire->seen.handled > handled; });
    FUZZ_CHECK(wire->seen.handled == handled + 1);
    const bool whole_and_ours = record.size() == kWorkerMessageSize && destination == own_pid;
    FUZZ_CHECK(wire->seen.delivered == whole_and_ours);
    if (whole_and_ours) {
      FUZZ_CHECK(std::memcmp(&wire->seen.message, record.data(), kWorkerMessageSize) == 0);
      const std::string text = WorkerMessageText(wire->seen.message);
      FUZZ_CHECK(text.size() <= kWorkerTextSize && text.find('\0') == std::string::npos);
      FUZZ_CHECK(record.compare(20, text.size(), text) == 0);
    } else {
      FUZZ_CHECK(wire->seen.code == EVENT_SDK_LOG);
    }
  }

  // The worker's side.
  unlink(wire->log.c_str());
  wire->commands->send(record.data(), record.size(), 0);
  WorkerMessage message;
  std::memset(&message, 0, sizeof(message));
  size_t received = 0;
  FUZZ_CHECK(wire->runner.Receive(&message, &received, 60000));
  FUZZ_CHECK(received == record.size());
  FUZZ_CHECK(std::memcmp(&message, record.data(), received) == 0);
  const std::string line = fuzzsupport::ReadWholeFile(wire->log);
  FUZZ_CHECK(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  rapidjson::Document document;
  document.Parse(line.c_str(), line.size() - 1);
  FUZZ_CHECK(!document.HasParseError() && document.IsObject());
  FUZZ_CHECK(document.HasMember("size") && document["size"].IsUint64() &&
             document["size"].GetUint64() == received);
  FUZZ_CHECK(document.HasMember("text") && document["text"].IsString());
  return 0;
}

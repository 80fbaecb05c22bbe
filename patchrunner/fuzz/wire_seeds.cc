// wire_seeds DIR: writes the worker wire fuzzer's seeds into DIR/worker_wire_fuzzer
// (created when missing): worker channel records filled by the record's own helpers.

#include <string>

#include "platform/upkeep_wire/worker_message.h"
#include "tests/support/fuzz_folder.h"

namespace {

// The fuzzer's input: a byte choosing which addresses are patched to the fuzzer's own
// process (1 destination, 2 sender), then the record's first |size| bytes.
void Record(const std::string& dir,
            const std::string& name,
            char patch,
            const WorkerMessage& message,
            size_t size = sizeof(WorkerMessage)) {
  fuzzsupport::WriteWholeFile(dir + "/" + name,
                              patch + std::string(reinterpret_cast<const char*>(&message), size));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = fuzzsupport::SeedFolders(argc, argv, {"worker_wire_fuzzer"});
  if (dir.empty())
    return 2;
  const std::string records = dir + "/worker_wire_fuzzer";

  WorkerMessage heartbeat = MakeWorkerMessage(1, 2, kEventHeartbeat);
  Record(records, "heartbeat", 3, heartbeat);
  Record(records, "not-ours", 0, heartbeat);
  Record(records, "short", 3, heartbeat, 100);
  WorkerMessage log = MakeWorkerMessage(1, 2, kEventLog);
  const std::string text = "download 42% \"Grüße\"\n<b>";
  SetWorkerMessageText(&log, text.data(), text.size());
  Record(records, "log-text", 3, log);
  WorkerMessage full = MakeWorkerMessage(1, 2, kCommandText);
  const std::string long_text(5000, 'x');
  SetWorkerMessageText(&full, long_text.data(), long_text.size());
  Record(records, "full-text", 3, full);
  return 0;
}

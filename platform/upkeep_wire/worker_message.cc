/*
 * Builds and reads the fixed-size records and hashes files. A message starts out zeroed with no
 * payload, and setting a text fills in its length and kind as well.
 */
#include "platform/upkeep_wire/worker_message.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "base/girder/md5_hasher.h"

WorkerMessage MakeWorkerMessage(uint32_t destination_pid, uint32_t sender_pid, uint32_t code) {
  WorkerMessage message;
  std::memset(&message, 0, sizeof(message));
  message.destination_pid = destination_pid;
  message.sender_pid = sender_pid;
  message.code = code;
  return message;
}

void SetWorkerMessageText(WorkerMessage* message, const char* text, size_t length) {
  // A 5-byte text gets length 6, counting its NUL. One of 4095 bytes takes the other branch: it is
  // still stored whole, but its length leaves the NUL out.
  if (length <= kWorkerTextSize - 2) {
    std::memcpy(message->text, text, length);
    message->text[length] = '\0';
    message->payload_length = static_cast<uint32_t>(length + 1);
  } else {
    std::memcpy(message->text, text, kWorkerTextSize - 1);
    message->text[kWorkerTextSize - 1] = '\0';
    message->payload_length = static_cast<uint32_t>(kWorkerTextSize - 1);
  }
  message->payload_kind = kPayloadText;
}

std::string WorkerMessageText(const WorkerMessage& message) {
  // The bound keeps the read inside the record even if no NUL was stored.
  return std::string(message.text, strnlen(message.text, kWorkerTextSize));
}

std::string FileMd5Hex(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::string();
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    return std::string();
  Md5Hasher hasher;
  hasher.Update(in);
  return hasher.HexDigest();
}

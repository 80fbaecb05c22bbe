// What the crash server knows of one registered client: its process id and the custom
// entries it registered (name and value, each cut to 63 characters).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace crashkit {

// Longest name or value of a custom entry, terminator included.
constexpr size_t kCustomInfoEntryMaxLength = 64;

struct CustomInfoEntry {
  CustomInfoEntry() = default;
  CustomInfoEntry(const std::wstring& entry_name, const std::wstring& entry_value)
      : name(entry_name.substr(0, kCustomInfoEntryMaxLength - 1)),
        value(entry_value.substr(0, kCustomInfoEntryMaxLength - 1)) {}
  std::wstring name;
  std::wstring value;
};

using CustomClientInfo = std::vector<CustomInfoEntry>;

class ClientInfo {
 public:
  ClientInfo(pid_t pid, CustomClientInfo entries) : pid_(pid), entries_(std::move(entries)) {}
  pid_t pid() const { return pid_; }
  const CustomClientInfo& GetCustomInfo() const { return entries_; }

 private:
  pid_t pid_;
  CustomClientInfo entries_;
};

}  // namespace crashkit

// What the usage report, device registration and the GPU block list know about the
// machine: installed memory, processor name, display adapters and the maker and model
// from the firmware tables. Gathered once per process by comm::GetSystemInfo; nothing here
// writes anything.
#pragma once

#include <cstdint>
#include <string>

namespace comm {

class SystemInfo {
 public:
  // Gathers every value now; a value that cannot be read stays empty (or 0).
  SystemInfo();

  std::string GetCpuName() const { return cpu_name_; }
  std::string GetDisplayAdapter() const { return display_adapter_; }
  std::string GetManufacturer() const { return manufacturer_; }
  std::string GetProductName() const { return product_name_; }

  // The first display adapter's name and, when there is a second one, ";" and its name.
  static std::string CollectDisplayAdapters();

  uint64_t total_memory = 0;  // installed memory in MiB

 private:
  std::string cpu_name_;
  std::string display_adapter_;
  std::string manufacturer_;
  std::string product_name_;
};

// The process's one record, built on the first call (once, whatever the threads).
const SystemInfo& GetSystemInfo();

// The processor's brand string, for one query.
class CCPU {
 public:
  CCPU() = default;
  virtual ~CCPU() = default;
  std::string GetBrandString();
};

enum class RootKey { kLocalMachine, kCurrentUser };

// Reads one of the machine's firmware or processor values by its registry key and value
// name (see plat::ReadSystemValue). 1 and the text when it could be read and is shorter
// than 260 bytes, else 0 and the text unchanged.
int ReadRegistryValue(RootKey root,
                      const std::string& sub_key,
                      const std::string& value_name,
                      std::string& out);

}  // namespace comm

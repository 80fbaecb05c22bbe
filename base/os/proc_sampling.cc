/*
 * Takes raw kernel counters and turns them into common units: 100-ns steps for processor time, kB
 * for memory. The readers fetch a /proc text and pass it to a parser; an unreadable file becomes
 * an empty text, which the parser reports as its ordinary failure. The times are running totals,
 * so a load figure needs the difference of two samples.
 */
#include "base/os/proc_sampling.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "base/os/sys_path.h"

namespace plat {
namespace {

std::string ReadWhole(const std::string& system_path) {
  std::string text;
  if (!ReadSysFile(system_path, &text))
    return std::string();
  return text;
}

uint64_t TimevalTo100ns(const timeval& tv) {
  // 1.5 s arrives as 1 s and 500000 us: 10000000 + 5000000 = 15000000 units.
  return static_cast<uint64_t>(tv.tv_sec) * 10000000ULL + static_cast<uint64_t>(tv.tv_usec) * 10ULL;
}

// The value of a "Name:   123 kB" line, or -1.
int64_t FieldKb(const std::string& text, const std::string& name) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    // The name must start the line and be followed by the colon, so a longer field name with the
    // same beginning does not match.
    if (text.compare(pos, name.size(), name) == 0 && pos + name.size() < end &&
        text[pos + name.size()] == ':') {
      std::istringstream line(text.substr(pos + name.size() + 1, end - pos - name.size() - 1));
      int64_t value = -1;
      if (line >> value)
        return value;
      return -1;
    }
    pos = end + 1;
  }
  return -1;
}

}  // namespace

double MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool ProcessCpuTime100ns(uint64_t* total) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return false;
  *total = TimevalTo100ns(usage.ru_utime) + TimevalTo100ns(usage.ru_stime);
  return true;
}

uint32_t ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; 1 keeps the result usable as a divisor.
  return n < 1 ? 1u : static_cast<uint32_t>(n);
}

bool ParseProcStatCpu(const std::string& text, uint64_t ticks_per_second, SystemTimes* out) {
  if (ticks_per_second == 0)
    return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The space matters: it passes over the per-processor lines "cpu0", "cpu1" and so on.
    if (line.compare(0, 4, "cpu ") != 0)
      continue;
    std::istringstream fields(line.substr(4));
    uint64_t v[8] = {};
    int read = 0;
    while (read < 8 && (fields >> v[read]))
      ++read;
    // The first four fields are required; later ones that are absent count as 0.
    if (read < 4)
      return false;
    // user nice system idle iowait irq softirq steal
    const uint64_t unit = 10000000ULL / ticks_per_second;
    uint64_t idle = v[3] + v[4];
    out->idle = idle * unit;
    // Idle is included, so busy time is kernel + user - idle. At 100 ticks per second a unit is
    // 100000: "cpu 10 0 5 80 5" gives idle 8500000, kernel 9000000 and user 1000000, so 1500000
    // busy, the 15 ticks of user and system.
    out->kernel = (v[2] + v[5] + v[6] + v[7] + idle) * unit;
    out->user = (v[0] + v[1]) * unit;
    return true;
  }
  return false;
}

bool ReadSystemTimes(SystemTimes* out) {
  long hz = sysconf(_SC_CLK_TCK);
  return ParseProcStatCpu(ReadWhole("/proc/stat"), hz > 0 ? static_cast<uint64_t>(hz) : 100, out);
}

int64_t ParsePrivateKb(const std::string& text) {
  int64_t clean = FieldKb(text, "Private_Clean");
  int64_t dirty = FieldKb(text, "Private_Dirty");
  if (clean < 0 && dirty < 0)
    return -1;
  // One absent field counts as 0, so the -1 of FieldKb never enters the sum.
  return (clean < 0 ? 0 : clean) + (dirty < 0 ? 0 : dirty);
}

int64_t PrivateWorkingSetKb() {
  return ParsePrivateKb(ReadWhole("/proc/self/smaps_rollup"));
}

}  // namespace plat

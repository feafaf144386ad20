// The resident memory of the benchmark's process at its peak, as the kernel counts it, for the
// benchmarks that report what a load costs in memory besides time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Resident memory at its peak since the last reset, in bytes (0 when the system does not say).
inline int64_t peakResident() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int64_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoll(line + 6, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

// Starts the peak over from the memory resident now.
inline bool resetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

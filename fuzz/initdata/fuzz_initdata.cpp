// Starts the engine on arbitrary bytes as its initialisation data file and, when it starts,
// reads every code-page table and converts through it. The reader goes through a path, so the
// input is written to a private file first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "fuzz/scratch.h"

namespace {

const std::string& scratchPath() {
  static std::string path = [] {
    std::string scratch = fuzzScratchPattern("fuzz_initdata");
    char* pattern = scratch.data();
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    std::string p = pattern;
    std::atexit([] { unlink(scratchPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  int16_t code = 0;
  if (!engStart(path.c_str(), &code)) return 0;
  for (int16_t n = 0; n < CP_NUMBER_COUNT; ++n) {
    uint16_t u = 0, c = 0;
    cpToUnicode(n, 0x41, &u);
    cpToUnicode(n, 0x8140, &u);
    cpToUnicode(n, 0xFFFF, &u);
    cpFromUnicode(0x3042, n, &c);
    cpIsLeadByte(0x81, n);
    cpIsLeadByte(0xFF, n);
  }
  engStop();
  return 0;
}

// Feeds arbitrary bytes to the paged DWG container (release 2004 on), strict and tolerant, and
// to its page decompressor.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dwg/dwg_r2004.h"
#include "platform/dwg/readers.h"

using namespace rvx::dwg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gDwgCheckObjectCrc = false;
  std::vector<uint8_t> out(size * 4 + 64);
  size_t got = 0;
  dwgDecompress2004(data, size, out.data(), out.size(), &got);
  for (bool tolerant : {false, true}) {
    DwgDecodeStats stats;
    DwgDecodeOptions opt;
    opt.tolerant = tolerant;
    opt.stats = &stats;
    TagError err;
    auto src = makeDwgSourceEx(data, size, opt, &err);
    if (!src) continue;
    Tag t;
    size_t sum = 0;
    while (src->next(t)) sum += t.len + size_t(t.code);
    (void)sum;
  }
  return 0;
}

// Feeds arbitrary bytes to the container of DWG 2007 (strict and tolerant, alone and through the
// whole decoder) and to its page decompressor.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dwg/dwg_r2007.h"
#include "platform/dwg/readers.h"

using namespace rvx::dwg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gDwgCheckObjectCrc = false;
  std::vector<uint8_t> out(size * 8 + 64);
  size_t got = 0;
  dwgDecompress2007(data, size, out.data(), out.size(), &got);
  for (bool tolerant : {false, true}) {
    DwgContainer box;
    TagError err = TagError::None;
    uint64_t pos = 0;
    readDwgContainer2007(data, size, tolerant, &box, &err, &pos);
    DwgDecodeStats stats;
    DwgDecodeOptions opt;
    opt.tolerant = tolerant;
    opt.stats = &stats;
    auto src = makeDwgSourceEx(data, size, opt, &err);
    if (!src) continue;
    Tag t;
    size_t sum = 0;
    while (src->next(t)) sum += t.len + size_t(t.code);
    (void)sum;
  }
  return 0;
}

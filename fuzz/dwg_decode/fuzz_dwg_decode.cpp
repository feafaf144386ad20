// Feeds arbitrary bytes to the DWG decoders (R13 to 2018 here; older releases are handed on).
// Inputs of odd length have their objects' CRCs checked (objects that fail are passed over), the
// others are decoded whatever their CRCs say.
#include <cstddef>
#include <cstdint>

#include "platform/dwg/readers.h"

using namespace rvx::dwg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gDwgCheckObjectCrc = (size & 1) != 0;
  TagError err;
  auto src = makeDwgSource(data, size, &err);
  if (!src) return 0;
  Tag t;
  size_t sum = 0;
  while (src->next(t)) sum += t.len + size_t(t.code);
  (void)sum;
  return 0;
}

// Feeds arbitrary bytes to the DWG decoders (R13 to 2018 here; older releases are handed on).
#include <cstddef>
#include <cstdint>

#include "platform/dwg/readers.h"

using namespace rvx::dwg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gDwgCheckObjectCrc = false;
    TagError err;
    auto src = makeDwgSource(data, size, &err);
    if (!src) return 0;
    Tag t;
    size_t sum = 0;
    while (src->next(t)) sum += t.len + size_t(t.code);
    (void)sum;
    return 0;
}

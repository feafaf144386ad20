// Feeds arbitrary bytes to the text and the binary DXF tokenizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dwg/tags.h"

using namespace rvx::dwg;

namespace {

void drain(const std::vector<uint8_t>& bytes) {
    TagError err;
    auto src = openTagSourceMemory(bytes.data(), bytes.size(), &err);
    if (!src) return;
    Tag t;
    size_t sum = 0;
    // Part way through, a second source resumes where the first stands and reads to the end.
    size_t resumeAfter = bytes.empty() ? 0 : bytes[bytes.size() / 2] % 16;
    while (src->next(t)) {
        sum += t.len + size_t(t.code);
        TagResume at;
        if (resumeAfter-- == 0 && src->resumePoint(&at)) {
            auto rest = openDxfSourceAt(bytes.data(), bytes.size(), at);
            while (rest->next(t)) sum += t.len + size_t(t.code);
        }
    }
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As text (a leading comment keeps the DWG and binary detection out of the way)...
    std::vector<uint8_t> text{'9', '9', '9', '\n', 'x', '\n'};
    text.insert(text.end(), data, data + size);
    drain(text);
    // ...and as binary, behind the sentinel.
    std::vector<uint8_t> bin(kBinaryDxfSentinel, kBinaryDxfSentinel + kBinaryDxfSentinelSize);
    bin.insert(bin.end(), data, data + size);
    drain(bin);
    return 0;
}

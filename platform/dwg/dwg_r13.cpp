#include "platform/dwg/readers.h"

namespace rvx::dwg {

std::unique_ptr<TagSource> makeDwgSource(const uint8_t*, size_t, TagError* err) {
    *err = TagError::UnsupportedVersion;
    return nullptr;
}

}  // namespace rvx::dwg

// Reads arbitrary bytes as a kept face list. The file sits in the user's cache folder, where
// another program, a full disk or a killed run may have left anything. A list that parses must
// write back to the same bytes and parse again to the same list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/face_cache.h"

namespace {

// The seeds are written with this key (fuzz/seeds/fuzz_face_cache).
const std::string kKey = "fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FaceCacheData list;
  if (!faceCacheParse(data, size, kKey, list)) return 0;
  std::vector<uint8_t> again = faceCacheSerialize(kKey, list);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  FaceCacheData back;
  if (!faceCacheParse(again.data(), again.size(), kKey, back) || back.faces.size() != list.faces.size() ||
      back.stamps.size() != list.stamps.size() || back.matches.size() != list.matches.size() ||
      back.lenders.size() != list.lenders.size())
    std::abort();
  return 0;
}

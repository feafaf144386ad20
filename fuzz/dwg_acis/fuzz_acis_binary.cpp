// Feeds arbitrary bytes to the binary ACIS converter (behind either header, so the fuzzer need
// not find the magic text), to the converter of SAT text and to the data-store parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/dwg_datastore.h"

using namespace rvx::dwg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sat;
  size_t used = 0;
  AcisError err;
  acisBinaryToSat(data, size, &sat, &used, &err);
  if (used > size) __builtin_trap();
  for (const char* magic : {"ACIS BinaryFile", "ASM BinaryFile4"}) {
    std::vector<uint8_t> b(15 + size);
    std::memcpy(b.data(), magic, 15);
    if (size) std::memcpy(b.data() + 15, data, size);
    if (acisBinaryToSat(b.data(), b.size(), &sat, &used, &err) && used > b.size()) __builtin_trap();
  }
  acisSatTextToLegacy(std::string_view(reinterpret_cast<const char*>(data), size), &sat);
  DwgDataStore store;
  dwgParseDataStore(data, size, &store);
  return 0;
}

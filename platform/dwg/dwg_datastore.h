// The data store of DWG 2013 and later (section "AcDb:AcDsPrototype_1b"): it holds the binary
// ACIS models of solids, regions and bodies, whose entities then carry no model of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rvx::dwg {

struct DwgDataStore {
  bool present = false;  // the file has the section and it was read
  // Binary ACIS data ("ACIS BinaryFile" ...) by the handle of the entity it belongs to.
  std::unordered_map<uint64_t, std::vector<uint8_t>> acis;
};

struct DwgContainer;

// Assembles the data-store section of an AC1027/AC1032 file from the maps its container reader
// kept (under the container's bounds) and collects its ACIS records. A file without the section
// gives true with present false; false only when the section is there but cannot be read.
bool dwgReadDataStore(DwgContainer* container, const uint8_t* file, size_t size, DwgDataStore* out);
// The same for a file whose container has not been read: it is read first (tolerantly).
bool dwgReadDataStore(const uint8_t* file, size_t size, DwgDataStore* out);

// Collects the ACIS records of an assembled data-store section (also used by the tests).
bool dwgParseDataStore(const uint8_t* data, size_t size, DwgDataStore* out);

}  // namespace rvx::dwg

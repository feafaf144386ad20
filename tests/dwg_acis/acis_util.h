// Helpers of the ACIS tests: the SAT text of a solid as a drawing's tag stream gives it, and SAT
// text cut into records of tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string acisReadFile(const std::string& path);
std::string acisCorpus();  // empty when the corpus is not on this machine

// The plain SAT text of the REGION, 3DSOLID or BODY with this handle in a DWG or text DXF
// (empty when the entity or its model is missing).
std::string satOfEntity(const std::string& path, uint64_t handle);

// Handles of the entities of that kind in the ENTITIES section of a text DXF, in file order.
std::vector<uint64_t> entityHandles(const std::string& path, const std::string& kind);

// The binary model the ACDSDATA section of a text DXF keeps for the entity with this handle
// (empty when there is none).
std::string dataStoreModelOf(const std::string& path, uint64_t handle);

struct SatRecords {
  std::vector<std::string> header;                // tokens of the three header lines
  std::vector<std::vector<std::string>> records;  // name and fields, "#" left out
};
SatRecords splitSat(const std::string& sat);

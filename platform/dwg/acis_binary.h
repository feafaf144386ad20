// Binary ACIS models ("ACIS BinaryFile", "ASM BinaryFile4"), as DWG 2004 and later store solids,
// regions and bodies, turned into SAT text that the solid modeller reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <string_view>

namespace rvx::dwg {

enum class AcisError : uint8_t {
  None = 0,
  NotBinary,  // the data does not start with a binary ACIS header
  BadHeader,  // the header's numbers or strings are not what the form holds
  Truncated,  // the data ends inside a value or before "End-of-ACIS-data"
  BadTag,     // a tag byte the form does not define, or a brace out of place
  TooDeep,    // braces nested deeper than any model needs
};

const char* acisErrorMessage(AcisError e);

// Converts the binary model at data[0..size) into SAT text, one record per line ending in
// "End-of-ACIS-data". Models of ACIS 7.0 and later are written in the record layout of
// version 600 (the newest the modeller reads): the history and pattern fields those versions
// add are left out. *used receives the bytes the model takes, the end marker included, so a
// caller can go on behind it. On failure *sat is left empty.
bool acisBinaryToSat(const uint8_t* data, size_t size, std::string* sat, size_t* used, AcisError* err);

// SAT text of ACIS 7.0 and later (DXF files of 2004 on hold their models so) rewritten in the
// same 600 layout, one record per line; text of an older version is copied unchanged. The text
// may end after any record (DXF writers leave "End-of-ACIS-data" out). False, with *sat empty,
// when the header is not SAT or the text ends inside a record.
bool acisSatTextToLegacy(std::string_view text, std::string* sat);

// Where a SAT line longer than `limit` is cut into group 1/3 pieces: before a space between
// words, never inside a counted string ("@5 a b c"), so the pieces read back the same whether
// they are joined end to end or with a line end between them. Returns the cut offsets in
// ascending order (empty when the line fits); the line must be plain (not obfuscated) SAT.
std::vector<size_t> acisLineCuts(std::string_view line, size_t limit);

// True when data starts with one of the binary headers.
bool acisIsBinary(const uint8_t* data, size_t size);

}  // namespace rvx::dwg

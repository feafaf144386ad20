// DXF text written pair by pair, for drawings the tests and benchmarks make themselves.
#pragma once
#include <string>

// One group: the code on its line, the value on the next.
inline void dxfPut(std::string& out, int code, const std::string& value) {
  out += std::to_string(code);
  out += '\n';
  out += value;
  out += '\n';
}

// "0 SECTION / 2 name".
inline void dxfSection(std::string& out, const char* name) {
  dxfPut(out, 0, "SECTION");
  dxfPut(out, 2, name);
}

// A header that holds only the release ("AC1032": 2018).
inline void dxfReleaseHeader(std::string& out, const char* acadver) {
  dxfSection(out, "HEADER");
  dxfPut(out, 9, "$ACADVER");
  dxfPut(out, 1, acadver);
  dxfPut(out, 0, "ENDSEC");
}

// The block record table of a drawing of release 2000 or later (handle 1) with the records of
// the two spaces, *Model_Space (handle 1F) and *Paper_Space (handle 20).
inline void dxfSpaceBlockRecords(std::string& out) {
  dxfPut(out, 0, "TABLE");
  dxfPut(out, 2, "BLOCK_RECORD");
  dxfPut(out, 5, "1");
  dxfPut(out, 330, "0");
  dxfPut(out, 100, "AcDbSymbolTable");
  dxfPut(out, 70, "2");
  for (const char* name : {"*Model_Space", "*Paper_Space"}) {
    dxfPut(out, 0, "BLOCK_RECORD");
    dxfPut(out, 5, name[1] == 'M' ? "1F" : "20");
    dxfPut(out, 330, "1");
    dxfPut(out, 100, "AcDbSymbolTableRecord");
    dxfPut(out, 100, "AcDbBlockTableRecord");
    dxfPut(out, 2, name);
  }
  dxfPut(out, 0, "ENDTAB");
}

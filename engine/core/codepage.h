// Code pages: numbers 0..41 name the code pages a drawing's text may be written in; each maps
// to one of 38 table slots whose conversion tables come from the initialisation data file.
#pragma once
#include <cstdint>

constexpr int CP_NUMBER_COUNT = 42;
constexpr int CP_SLOT_COUNT = 38;
constexpr int CP_MAX_LEAD_BYTES = 128;

// One slot's tables in memory. The double-byte codes ascend, so conversion is a binary search
// and the lead bytes (distinct high bytes of the codes) come out ascending too.
struct CodePageTable {
  uint16_t single[256];  // Unicode of each byte value
  uint16_t count;        // N, number of double-byte codes
  uint16_t* codes;       // N codes, high byte = lead byte
  uint16_t* unicode;     // N Unicode values, same order
  uint8_t leadBytes[CP_MAX_LEAD_BYTES];
  uint8_t leadCount;
};

// Load state of a slot.
enum : uint8_t { CP_SLOT_NOT_LOADED = 0, CP_SLOT_LOADED = 1, CP_SLOT_FAILED = 2 };

struct CodePageInfo {
  const char* name;
  int16_t slot;
  uint16_t windowsCodePage;  // 0 = none
};
// The 42 code-page numbers in order.
extern const CodePageInfo cpTable[CP_NUMBER_COUNT];

int16_t cpFromName(const char* name, int16_t* number);
int16_t cpFromWindowsCodePage(uint16_t windowsCodePage);
void cpSetDrawingCodePage(int16_t number);
int16_t cpGetDrawingCodePage();
// The slot of the number's table, loading it on first use; -1 when it has none.
int16_t cpLoadTable(int16_t number);
int16_t cpToUnicode(int16_t number, uint16_t code, uint16_t* unicode);
int16_t cpFromUnicode(uint16_t unicode, int16_t number, uint16_t* code);
int16_t cpIsLeadByte(uint8_t byte, int16_t number);

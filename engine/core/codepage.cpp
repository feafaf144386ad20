// Code-page numbers, their table slots, and conversion between a code page and Unicode.
// Tables are read from the initialisation data file the first time a code page is used.
#include "engine/core/codepage.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/host.h"
#include "engine/core/initdata.h"

const CodePageInfo cpTable[CP_NUMBER_COUNT] = {
    {"undefined", 0, 0},     {"ascii", 1, 0},         {"iso8859-1", 2, 28591},  {"iso8859-2", 3, 28592},
    {"iso8859-3", 4, 28593}, {"iso8859-4", 5, 28594}, {"iso8859-5", 6, 28595},  {"iso8859-6", 7, 28596},
    {"iso8859-7", 8, 28597}, {"iso8859-8", 9, 28598}, {"iso8859-9", 10, 28599}, {"dos437", 11, 437},
    {"dos850", 12, 850},     {"dos852", 13, 852},     {"dos855", 14, 855},      {"dos857", 15, 857},
    {"dos860", 16, 860},     {"dos861", 17, 861},     {"dos863", 18, 863},      {"dos864", 19, 864},
    {"dos865", 20, 865},     {"dos869", 21, 869},     {"dos932", 34, 932},      {"mac-roman", 22, 0},
    {"big5", 37, 950},       {"ksc5601", 36, 949},    {"johab", 23, 1361},      {"dos866", 24, 866},
    {"ansi_1250", 25, 1250}, {"ansi_1251", 26, 1251}, {"ansi_1252", 27, 1252},  {"gb2312", 35, 936},
    {"ansi_1253", 28, 1253}, {"ansi_1254", 29, 1254}, {"ansi_1255", 30, 1255},  {"ansi_1256", 31, 1256},
    {"ansi_1257", 32, 1257}, {"ansi_874", 33, 874},   {"ansi_932", 34, 932},    {"ansi_936", 35, 936},
    {"ansi_949", 36, 949},   {"ansi_950", 37, 950},
};

int16_t cpFromName(const char* name, int16_t* number) {
  for (int16_t i = 0; name && i < CP_NUMBER_COUNT; ++i) {
    if (engCompareNoCase(name, cpTable[i].name) == 0) {
      if (number) *number = i;
      return 1;
    }
  }
  if (number) *number = 0;
  return 0;
}

int16_t cpFromWindowsCodePage(uint16_t windowsCodePage) {
  // Several numbers share a Windows code page: the last slot that has it decides, and of the
  // numbers on that slot the highest (the "ansi_" name rather than the "dos" one).
  int16_t slot = -1;
  for (const CodePageInfo& info : cpTable)
    if (info.windowsCodePage == windowsCodePage && info.slot > slot) slot = info.slot;
  if (slot < 0) return 0;
  for (int16_t n = CP_NUMBER_COUNT - 1; n >= 1; --n)
    if (cpTable[n].slot == slot) return n;
  return 0;
}

void cpSetDrawingCodePage(int16_t number) {
  if (gEngine) gEngine->drawingCodePage = number;
}

int16_t cpGetDrawingCodePage() { return gEngine ? gEngine->drawingCodePage : 0; }

namespace {

bool readShorts(HostFile file, uint16_t* values, size_t count) {
  if (initFileOps.read(values, 2, count, file) != count) return false;
  auto* bytes = reinterpret_cast<const uint8_t*>(values);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return true;
}

bool readTable(HostFile file, int32_t offset, CodePageTable& t) {
  if (initFileOps.seek(file, offset, 0) != 0) return false;
  for (int i = 0; i < 128; ++i) t.single[i] = static_cast<uint16_t>(i);
  if (!readShorts(file, t.single + 128, 128) || !readShorts(file, &t.count, 1)) return false;
  if (t.count == 0) return true;
  t.codes = static_cast<uint16_t*>(hostMalloc(t.count * sizeof(uint16_t)));
  t.unicode = static_cast<uint16_t*>(hostMalloc(t.count * sizeof(uint16_t)));
  if (!t.codes || !t.unicode) return false;
  if (!readShorts(file, t.codes, t.count) || !readShorts(file, t.unicode, t.count)) return false;
  // The lead bytes are the high bytes of the ascending codes; a table that breaks that order
  // must not overrun the list.
  int previous = -1;
  for (uint16_t i = 0; i < t.count && t.leadCount < CP_MAX_LEAD_BYTES; ++i) {
    int high = t.codes[i] >> 8;
    if (high != previous) t.leadBytes[t.leadCount++] = static_cast<uint8_t>(high);
    previous = high;
  }
  return true;
}

const CodePageTable* tableOf(int16_t number) {
  int16_t slot = cpLoadTable(number);
  return slot < 0 ? nullptr : &gEngine->codePages[slot];
}

}  // namespace

int16_t cpLoadTable(int16_t number) {
  EngineState* e = gEngine;
  if (!e || number < 0 || number >= CP_NUMBER_COUNT) return -1;
  int16_t slot = cpTable[number].slot;
  if (e->codePageState[slot] == CP_SLOT_LOADED) return slot;
  // A table that could not be read stays unread: text is converted a character at a time,
  // and reopening the file for each one would stall a whole drawing.
  if (e->codePageState[slot] == CP_SLOT_FAILED) return -1;
  int32_t offset = e->codePageOffsets[slot];
  if (offset < 0) {
    e->codePageState[slot] = CP_SLOT_FAILED;
    return -1;
  }
  CodePageTable& t = e->codePages[slot];
  std::memset(&t, 0, sizeof t);
  HostFile file = initFileOps.open(e->dataFilePath);
  bool good = file && readTable(file, offset, t);
  if (file) initFileOps.close(file);
  if (!good) {
    hostFree(t.codes);
    hostFree(t.unicode);
    std::memset(&t, 0, sizeof t);
    e->codePageState[slot] = CP_SLOT_FAILED;
    return -1;
  }
  e->codePageState[slot] = CP_SLOT_LOADED;
  return slot;
}

int16_t cpToUnicode(int16_t number, uint16_t code, uint16_t* unicode) {
  const CodePageTable* t = tableOf(number);
  if (!t || !unicode) return 0;
  if (code < 256) {
    *unicode = t->single[code];
    return 1;
  }
  if (t->count == 0) return 0;
  int lo = 0, hi = t->count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (t->codes[mid] == code) {
      *unicode = t->unicode[mid];
      return 1;
    }
    if (t->codes[mid] < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  *unicode = code;
  return 0;
}

int16_t cpFromUnicode(uint16_t unicode, int16_t number, uint16_t* code) {
  const CodePageTable* t = tableOf(number);
  if (!t || !code) return 0;
  for (int i = 0; i < 256; ++i) {
    if (t->single[i] == unicode) {
      *code = static_cast<uint16_t>(i);
      return 1;
    }
  }
  for (uint16_t i = 0; i < t->count; ++i) {
    if (t->unicode[i] == unicode) {
      *code = t->codes[i];
      return 1;
    }
  }
  return 0;
}

int16_t cpIsLeadByte(uint8_t byte, int16_t number) {
  const CodePageTable* t = tableOf(number);
  if (!t || t->leadCount == 0 || byte < t->leadBytes[0]) return 0;
  int lo = 0, hi = t->leadCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (t->leadBytes[mid] == byte) return 1;
    if (t->leadBytes[mid] < byte)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

/*
 * Turns a text list of code pages into conversion tables, asking iconv what each byte or byte pair
 * means. readCodePageList checks the list line by line and fills the specs; buildCodePageTable
 * then takes one spec, decodes bytes 128 to 255 singly and, when the spec has lead-byte ranges,
 * tries two-byte codes as well. Both return false with a message on failure and may leave their
 * output partly filled.
 */
#include "tools/mkvexinit/codepages.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace mkvexinit {

namespace {

// Decodes a few bytes on their own; returns the number of characters produced (up to 4 are
// stored in `out`), or -1 when the bytes are not a complete valid sequence.
int decode(iconv_t cd, const uint8_t* bytes, size_t count, uint32_t out[4]) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // forget any shift state of the last call
  char in[8];
  // The input buffer holds 8 bytes, so count must not exceed that; the callers pass 1 or 2.
  std::memcpy(in, bytes, count);
  char* inPtr = in;
  size_t inLeft = count;
  uint32_t buf[8];
  char* outPtr = reinterpret_cast<char*>(buf);
  size_t outLeft = sizeof buf;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return -1;
  // A call without input flushes the decoder. Some pages hold a character back in case a combining
  // mark follows, and without this step it would be missing from the count.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return -1;
  int n = static_cast<int>((sizeof buf - outLeft) / 4);
  for (int k = 0; k < n && k < 4; ++k) out[k] = buf[k];
  return n;
}

bool parseHex(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // A number too large for long comes back clamped, and the range checks of the callers then
  // refuse it.
  v = std::strtol(s.c_str(), &end, 16);
  return *end == '\0';
}

}  // namespace

bool readCodePageList(const std::string& path, std::vector<CodePageSpec>& specs, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::set<int> seen;
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string where = path + ":" + std::to_string(lineNo) + ": ";
    std::istringstream line(raw.substr(0, raw.find('#')));
    std::vector<std::string> w;
    for (std::string s; line >> s;) w.push_back(s);
    if (w.empty()) continue;
    CodePageSpec spec;
    spec.line = lineNo;
    char* end = nullptr;
    long slot = std::strtol(w[0].c_str(), &end, 10);
    // Slots 0 and 1 are made by the engine without the file.
    if (*end != '\0' || slot < 2 || slot >= kSlotCount) {
      error = where + "slot must be 2.." + std::to_string(kSlotCount - 1);
      return false;
    }
    if (!seen.insert(static_cast<int>(slot)).second) {
      error = where + "slot " + w[0] + " listed twice";
      return false;
    }
    spec.slot = static_cast<int>(slot);
    // Two words describe a single-byte page, four a double-byte one; the ranges and the default
    // character come together or not at all.
    if (w.size() != 2 && w.size() != 4) {
      error = where + "expected \"slot iconv-name [lead-ranges default-unicode]\"";
      return false;
    }
    spec.iconvName = w[1];
    if (w.size() == 4) {
      std::istringstream ranges(w[2]);
      // For example, "81-9F,E0-FC" gives the pairs (129, 159) and (224, 252). An empty piece
      // between commas has no dash and is refused.
      for (std::string r; std::getline(ranges, r, ',');) {
        size_t dash = r.find('-');
        long lo, hi;
        if (dash == std::string::npos || !parseHex(r.substr(0, dash), lo) || !parseHex(r.substr(dash + 1), hi) ||
            lo < 0x81 || hi > 0xFE || lo > hi) {
          error = where + "bad lead-byte range \"" + r + "\" (hex, within 81-FE)";
          return false;
        }
        spec.leadRanges.emplace_back(static_cast<int>(lo), static_cast<int>(hi));
      }
      long def;
      if (!parseHex(w[3], def) || def < 1 || def > 0xFFFF) {
        error = where + "bad default character \"" + w[3] + "\"";
        return false;
      }
      spec.defaultUnicode = static_cast<uint16_t>(def);
    }
    specs.push_back(std::move(spec));
  }
  return true;
}

// Expects a fresh table: codes are appended and the marked lead bytes counted up from what is
// there. The iconv handle is closed on each return after the open succeeds.
bool buildCodePageTable(const CodePageSpec& spec, CodePageTable& table, std::string& error) {
  // The explicit byte order keeps iconv from writing a byte-order mark, which would count as a
  // character. The results are read as native integers, so the host must be little-endian.
  iconv_t cd = iconv_open("UTF-32LE", spec.iconvName.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    error = "iconv has no code page \"" + spec.iconvName + "\" (slot " + std::to_string(spec.slot) + ")";
    return false;
  }
  uint32_t u[4];
  for (int b = 128; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    // Bytes the page leaves undefined keep their own value, as the Windows conversion does for
    // its gaps; that also keeps the conversion back to the page symmetric.
    bool one = decode(cd, &byte, 1, u) == 1 && u[0] <= 0xFFFF;
    // A lead byte on its own is an incomplete sequence, so in a double-byte page it also gets its
    // own value here.
    table.single[b - 128] = static_cast<uint16_t>(one ? u[0] : b);
  }
  if (!spec.leadRanges.empty()) {
    // Every two-byte sequence that decodes to exactly one character of the Basic Multilingual
    // Plane; the loops run in ascending code order.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x01; trail <= 0xFF; ++trail) {
        uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
        // Two bytes that are each a character of their own decode to two characters, so the test
        // for exactly one keeps such pairs out.
        if (decode(cd, pair, 2, u) == 1 && u[0] <= 0xFFFF) {
          table.codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
          table.unicode.push_back(static_cast<uint16_t>(u[0]));
        }
      }
    }
    if (table.codes.empty()) {
      iconv_close(cd);
      error = "iconv decodes no double-byte code of \"" + spec.iconvName + "\"";
      return false;
    }
    std::set<int> leads;
    int lowestTrail = 0xFF;
    for (uint16_t c : table.codes) {
      leads.insert(c >> 8);
      lowestTrail = std::min(lowestTrail, c & 0xFF);
    }
    std::vector<std::pair<uint16_t, uint16_t>> all;
    for (size_t k = 0; k < table.codes.size(); ++k) all.emplace_back(table.codes[k], table.unicode[k]);
    // A listed lead byte with no character gets one marker code, so that it still appears in the
    // table. With lowest trail byte 40 (hex), lead 85 gets code 8540 with the default character.
    // Adding it to leads stops overlapping ranges from marking it twice.
    for (auto [lo, hi] : spec.leadRanges) {
      for (int lead = lo; lead <= hi; ++lead) {
        if (leads.count(lead)) continue;
        all.emplace_back(static_cast<uint16_t>(lead << 8 | lowestTrail), spec.defaultUnicode);
        leads.insert(lead);
        ++table.markedLeadBytes;
      }
    }
    // The markers were appended at the end, so sorting restores the ascending order. Sorting pairs
    // keeps each code with its character.
    std::sort(all.begin(), all.end());
    table.codes.clear();
    table.unicode.clear();
    for (auto [c, v] : all) {
      table.codes.push_back(c);
      table.unicode.push_back(v);
    }
    table.leadByteCount = static_cast<int>(leads.size());
    if (table.codes.size() > 0xFFFF || table.leadByteCount > 128) {
      iconv_close(cd);
      error = "code page \"" + spec.iconvName + "\" has too many codes or lead bytes";
      return false;
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace mkvexinit

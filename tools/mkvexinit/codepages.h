// Code-page tables built with glibc iconv(3).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mkvexinit {

constexpr int kSlotCount = 38;

struct CodePageSpec {
  int slot = 0;
  std::string iconvName;
  std::vector<std::pair<int, int>> leadRanges;  // double-byte pages only
  uint16_t defaultUnicode = 0;                  // what a code of an empty lead byte means
  int line = 0;
};

struct CodePageTable {
  uint16_t single[128] = {};      // Unicode of bytes 128..255
  std::vector<uint16_t> codes;    // ascending double-byte codes, high byte = lead byte
  std::vector<uint16_t> unicode;  // same order
  int leadByteCount = 0;          // distinct high bytes of the codes
  int markedLeadBytes = 0;        // lead bytes without a character, given one code
};

// Reads the list of slots (data/codepages.txt). False with a message on any error.
bool readCodePageList(const std::string& path, std::vector<CodePageSpec>& specs, std::string& error);

// Builds one slot's table. A single byte that does not decode to exactly one character of the
// Basic Multilingual Plane maps to itself. False with a message when iconv lacks the page.
bool buildCodePageTable(const CodePageSpec& spec, CodePageTable& table, std::string& error);

}  // namespace mkvexinit

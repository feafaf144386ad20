// Readers of metafiles and PNG files for tests, written from the formats: an enhanced metafile
// is walked record by record with every layout rule checked (gtest expectations) and can be
// played back onto a context; a Windows metafile is walked the same way.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/gdi.h"

namespace mfread {

uint32_t u32(const std::vector<uint8_t>& b, size_t at);
int32_t i32(const std::vector<uint8_t>& b, size_t at);
uint16_t u16(const std::vector<uint8_t>& b, size_t at);
int16_t i16(const std::vector<uint8_t>& b, size_t at);

struct EmfCheck {
  std::vector<std::pair<uint32_t, size_t>> records;  // type, offset
  std::set<uint32_t> deleted;
};
// Walks an enhanced metafile as the format lays it out and checks every rule it can.
EmfCheck checkEmf(const std::vector<uint8_t>& b);
// Plays an enhanced metafile onto a context with the GDI calls, record by record.
void playEmf(const std::vector<uint8_t>& b, HDC dc);

struct WmfRecord {
  uint16_t function;
  size_t at;  // offset of the parameters
  uint32_t words;
};
std::vector<WmfRecord> checkWmf(const std::vector<uint8_t>& b);

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool ok = false;
};
// Reads a PNG file as 8-bit RGB with libpng.
Png readPng(const std::string& path);

}  // namespace mfread

// Writes plot-style files for the tests: 52 filler bytes, the two sizes, then the text deflated
// with zlib. The knobs make the damaged variants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlotFileOptions {
  int64_t declaredText = -1;    // U written instead of the text's size
  int64_t declaredPacked = -1;  // C written instead of the stream's size
  int64_t keepBytes = -1;       // the file is cut after this many bytes
  int64_t cutStream = -1;       // the stream is cut to this many bytes (C follows it)
  int corruptAt = -1;           // this byte of the stream becomes 0xFF
};

std::vector<uint8_t> plotFileBytes(const std::string& text, const PlotFileOptions& o = {});
bool plotWriteFile(const std::string& path, const std::string& text, const PlotFileOptions& o = {});
bool plotWriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Encoders and the BMP reader behind CxImage. Each encoder gets its own descriptor for the
// output file (it closes it) and returns false with a message on failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "platform/imagekit/cximage.h"

namespace imagekit {

// Reads a BMP from memory or from an open file (the file is read at the given size).
bool bmpDecode(CxImage& img, const uint8_t* data, size_t size, std::string& err);
bool bmpDecodeFile(CxImage& img, FILE* f, uint64_t size, std::string& err);

bool bmpEncode(const CxImage& img, int fd, std::string& err);
bool gifEncode(const CxImage& img, int fd, std::string& err);
bool jpegEncode(const CxImage& img, int fd, int quality, std::string& err);
bool pngEncode(const CxImage& img, int fd, std::string& err);
// The same with the given zlib strategy (Z_DEFAULT_STRATEGY, Z_RLE, ...; kLibpngStrategy for
// libpng's own choice), for measuring them.
bool pngEncodeWith(const CxImage& img, int fd, int strategy, std::string& err);
// The encoder that pngEncode uses for palette and black-and-white pages (pngRunEncoderTakes):
// rows unfiltered, each byte that repeats the one before it coded as a match at distance 1, as
// zlib's Z_RLE strategy would, but found a word at a time (png_runs.cpp).
bool pngRunEncoderTakes(const CxImage& img);
bool pngEncodeRuns(const CxImage& img, int fd, std::string& err);
// Its zlib stream of a run of bytes, whole.
void deflateRuns(const uint8_t* data, size_t size, std::string& out);
bool tiffEncode(const CxImage& img, int fd, uint32_t compression, std::string& err);
bool tgaEncode(const CxImage& img, int fd, std::string& err);
bool pcxEncode(const CxImage& img, int fd, std::string& err);

// zlib level for PNG and TIFF Deflate: drawings are mostly background, so a low level
// already compresses well and keeps the encode fast.
constexpr int kZlibLevel = 3;
// libpng's own choice of zlib strategy: Z_FILTERED for filtered rows, else the default.
constexpr int kLibpngStrategy = -1;
// The strategy of the PNG encoder: a page is long runs of one palette index (or grey), which
// run-length matching finds as well as the full search and much more cheaply to store. On the
// corpus's pages (bench_png_strategy) it gave files 46-55% smaller in colour and grey, 10% in
// black and white, in the same or less time.
constexpr int kPngStrategy = Z_RLE;

// Dots per inch as whole pixels per metre, as PNG and BMP state a resolution (0 stays 0).
inline uint32_t pixelsPerMetre(int dotsPerInch) {
  return dotsPerInch > 0 ? static_cast<uint32_t>(dotsPerInch / 0.0254 + 0.5) : 0;
}

// Palette index of pixel x in a packed row of the given depth (1 or 8).
inline uint8_t rowIndex(const uint8_t* row, int bpp, int x) {
  if (bpp == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x];
}

// Unpacks one row to one palette index per byte (1 or 8 bpp).
void unpackRow(const CxImage& img, int y, uint8_t* out);

// A FILE over a descriptor, closed (and checked) by finish().
class FileWriter {
 public:
  explicit FileWriter(int fd);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  bool ok() const { return f_ != nullptr && !failed_; }
  FILE* file() { return f_; }
  void bytes(const void* p, size_t n);
  void u8(uint8_t v) { bytes(&v, 1); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void zeros(size_t n);
  bool finish(std::string& err);

 private:
  FILE* f_ = nullptr;
  bool failed_ = false;
};

}  // namespace imagekit

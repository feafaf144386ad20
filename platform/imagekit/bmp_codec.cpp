// BMP: uncompressed 1, 8 and 24 bpp, as the canvases write them.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {
namespace {

// Same bound as CxImage::Create applies. It also keeps the size products well inside 64 bits:
// 1000000 rows of 3000000 bytes each are 3000000000000 bytes.
constexpr int kMaxDimension = 1000000;
constexpr uint32_t kFileHeaderBytes = 14;

// Random access to the BMP bytes, from memory or from a file of known size.
struct ByteSource {
  const uint8_t* mem = nullptr;
  FILE* file = nullptr;
  uint64_t size = 0;
  // UINT64_MAX marks an unknown position, at the start and after a failed seek or read, and makes
  // the next read seek first.
  uint64_t filePos = UINT64_MAX;  // where the file stands; rows are read in order, unseeked

  bool read(uint64_t offset, void* out, size_t n) {
    // Written as a subtraction because offset + n could wrap. With size 100, offset 90 and n 20,
    // the test 20 > 10 refuses the read.
    if (offset > size || n > size - offset) return false;
    if (mem) {
      std::memcpy(out, mem + offset, n);
      return true;
    }
    if (offset != filePos && fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
      filePos = UINT64_MAX;
      return false;
    }
    if (std::fread(out, 1, n, file) != n) {
      filePos = UINT64_MAX;
      return false;
    }
    filePos = offset + n;
    return true;
  }
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool fail(std::string& err, const char* message) {
  err = std::string("damaged BMP: ") + message;
  return false;
}

// Checks the header against the source size, then creates the image, then copies row by row. A
// failure among the rows leaves img partly filled; Load and LoadFromMemory call Destroy in that
// case.
bool decode(CxImage& img, ByteSource& src, std::string& err) {
  uint8_t hdr[kFileHeaderBytes + 40];
  if (src.size < sizeof hdr || !src.read(0, hdr, sizeof hdr)) return fail(err, "file too short");
  if (hdr[0] != 'B' || hdr[1] != 'M') return fail(err, "not a BMP file");
  const uint32_t fileSize = le32(hdr + 2);
  const uint32_t dataOffset = le32(hdr + 10);
  const uint8_t* info = hdr + kFileHeaderBytes;
  const uint32_t infoSize = le32(info);
  const int32_t width = static_cast<int32_t>(le32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(le32(info + 8));
  const uint16_t planes = le16(info + 12);
  const uint16_t bpp = le16(info + 14);
  const uint32_t compression = le32(info + 16);
  const uint32_t imageSize = le32(info + 20);
  const uint32_t coloursUsed = le32(info + 32);

  // The 40-byte header and its later extensions share the fields read here.
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    return fail(err, "unsupported information header");
  if (planes != 1) return fail(err, "plane count is not 1");
  if (bpp != 1 && bpp != 8 && bpp != 24) return fail(err, "unsupported bits per pixel");
  if (compression != 0) return fail(err, "compressed bitmaps are not supported");
  if (width <= 0 || width > kMaxDimension) return fail(err, "bad width");
  // INT32_MIN has no positive counterpart, so the negation below would overflow.
  if (rawHeight == 0 || rawHeight == INT32_MIN) return fail(err, "bad height");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (height > kMaxDimension) return fail(err, "bad height");

  uint32_t tableEntries = 0;
  if (bpp <= 8) {
    const uint32_t maxEntries = 1u << bpp;
    if (coloursUsed > maxEntries) return fail(err, "too many colours");
    // A count of 0 means the full table: 256 entries at 8 bpp, 2 at 1 bpp.
    tableEntries = coloursUsed == 0 ? maxEntries : coloursUsed;
  }
  const uint64_t tableOffset = kFileHeaderBytes + static_cast<uint64_t>(infoSize);
  const uint64_t tableEnd = tableOffset + 4ull * tableEntries;
  // File rows are padded to 4 bytes: 10 pixels at 24 bpp are 240 bits, (240 + 31) / 32 = 8 words,
  // so 32 bytes for 30 bytes of pixels.
  const uint64_t srcStride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  const uint64_t imageBytes = srcStride * static_cast<uint64_t>(height);
  // With a 40-byte header and 256 colours the pixels start at 14 + 40 + 1024 = 1078 at the
  // earliest; a gap after the table is accepted.
  if (dataOffset < tableEnd) return fail(err, "pixel data overlaps the headers");
  // Comes before Create, so that pixel memory is allocated only when the source holds that many
  // bytes.
  if (dataOffset > src.size || imageBytes > src.size - dataOffset) return fail(err, "pixel data truncated");
  // Zero is taken as not stated. A stated size may be less than the source, which permits trailing
  // bytes, but it has to cover the pixels.
  if (fileSize != 0 && (fileSize > src.size || fileSize < dataOffset + imageBytes))
    return fail(err, "file size field does not match");
  if (imageSize != 0 && imageSize < imageBytes) return fail(err, "image size field too small");

  uint8_t table[256 * 4];
  if (tableEntries > 0 && !src.read(tableOffset, table, 4 * tableEntries)) return fail(err, "colour table truncated");

  if (!img.Create(width, height, bpp)) {
    err = img.GetLastError();
    return false;
  }
  // Table entries are stored as blue, green, red and a fourth byte that is ignored. Entries that a
  // short table lacks stay as Create reset them.
  for (uint32_t i = 0; i < tableEntries; ++i)
    img.SetPaletteColor(static_cast<int>(i), KitColor{table[4 * i + 2], table[4 * i + 1], table[4 * i]});
  img.SetPaletteSize(bpp == 24 ? 0 : (bpp == 1 ? 2 : 256));

  std::vector<uint8_t> row(static_cast<size_t>(srcStride));
  const size_t stride = img.GetStride();
  // Bits past the width in the last byte of a 1-bit row are cleared.
  const uint8_t lastMask = (bpp == 1 && (width & 7)) ? static_cast<uint8_t>(0xff00u >> (width & 7)) : 0xff;
  for (int32_t r = 0; r < height; ++r) {
    if (!src.read(dataOffset + srcStride * static_cast<uint64_t>(r), row.data(), row.size()))
      return fail(err, "pixel data truncated");
    // Bottom-up files store the last row first: with height 3, file row 0 goes to image row 2.
    uint8_t* dst = img.MutableRow(topDown ? r : height - 1 - r);
    if (bpp == 24) {
      for (int32_t x = 0; x < width; ++x) {
        dst[3 * x] = row[3 * x + 2];
        dst[3 * x + 1] = row[3 * x + 1];
        dst[3 * x + 2] = row[3 * x];
      }
    } else {
      std::memcpy(dst, row.data(), stride);
      // At 8 bpp the mask is 0xff and changes nothing. A 1-bit row of width 10 has the mask 0xc0,
      // which keeps the two used bits.
      dst[stride - 1] &= lastMask;
    }
  }
  return true;
}

}  // namespace

bool bmpDecode(CxImage& img, const uint8_t* data, size_t size, std::string& err) {
  // A null pointer counts as an empty buffer. The source still needs a non-null mem, because read
  // takes a null one to mean the file.
  if (!data) size = 0;
  static const uint8_t kEmpty[1] = {0};
  ByteSource src;
  src.mem = data ? data : kEmpty;
  src.size = size;
  try {
    return decode(img, src, err);
  } catch (const std::bad_alloc&) {
    err = "out of memory";
    return false;
  }
}

bool bmpDecodeFile(CxImage& img, FILE* f, uint64_t size, std::string& err) {
  ByteSource src;
  src.file = f;
  src.size = size;
  try {
    return decode(img, src, err);
  } catch (const std::bad_alloc&) {
    err = "out of memory";
    return false;
  }
}

// Expects a valid image, as Save ensures. The writer owns fd from the first statement, so the
// early return closes it too, and a failed write is remembered until finish reports it.
bool bmpEncode(const CxImage& img, int fd, std::string& err) {
  FileWriter out(fd);
  const int w = img.GetWidth();
  const int h = img.GetHeight();
  const int bpp = img.GetBpp();
  const uint32_t tableEntries = bpp == 24 ? 0 : (1u << bpp);
  const uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
  const uint64_t imageBytes = stride * static_cast<uint64_t>(h);
  const uint64_t offset = kFileHeaderBytes + 40 + 4ull * tableEntries;
  // The size and offset fields have 32 bits. Nothing has been written yet at this point.
  if (offset + imageBytes > UINT32_MAX) {
    err = "image too large for BMP";
    return false;
  }
  out.u8('B');
  out.u8('M');
  out.u32(static_cast<uint32_t>(offset + imageBytes));
  out.u16(0);
  out.u16(0);
  out.u32(static_cast<uint32_t>(offset));
  out.u32(40);
  out.u32(static_cast<uint32_t>(w));
  out.u32(static_cast<uint32_t>(h));  // positive: bottom-up
  out.u16(1);
  out.u16(static_cast<uint16_t>(bpp));
  out.u32(0);
  out.u32(static_cast<uint32_t>(imageBytes));
  out.u32(pixelsPerMetre(img.GetResolution()));  // horizontal and vertical resolution
  out.u32(pixelsPerMetre(img.GetResolution()));
  // At 1 bpp the 0 stands for the full table of two entries, as decode reads it.
  out.u32(bpp == 8 ? 256 : 0);
  out.u32(0);
  for (uint32_t i = 0; i < tableEntries; ++i) {
    KitColor c = img.GetPaletteColor(static_cast<int>(i));
    uint8_t quad[4] = {c.b, c.g, c.r, 0};
    out.bytes(quad, 4);
  }
  // Zero-filled once; the copies below do not touch the padding bytes, so they stay zero in each
  // row.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* src = img.GetRow(y);
    if (bpp == 24) {
      for (int x = 0; x < w; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else {
      std::memcpy(row.data(), src, img.GetStride());
    }
    out.bytes(row.data(), row.size());
  }
  return out.finish(err);
}

}  // namespace imagekit

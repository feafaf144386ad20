// The imaging kit: BMP loading and validation, depth changes, and every output format read
// back with the format's own library (or, for TGA and PCX, a small reader written here).
#include <gif_lib.h>
#include <png.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "platform/imagekit/cximage.h"
#include "tests/support/png_file.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- fixtures

class TempDir {
 public:
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer; the
  // template is therefore copied out of the string first. If it fails, path_ stays empty, and the
  // destructor tests for that.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "imagekit.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    if (made) path_ = made;
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    // The test for an empty path keeps remove_all from running when no folder was made.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Every name in the folder, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The iterator leaves out "." and ".." and gives the names in no fixed order, so they are
    // sorted to let expectOnlyFiles compare whole lists.
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// Appends in little-endian order, as BMP stores its fields: 0x1234 goes in as 0x34, 0x12.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Overwrites four bytes that already exist, without growing the vector or checking its size; the
// caller must keep at + 4 within it. The damage cases use it to spoil one header field of a
// finished BMP.
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void set16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

bool sameColour(KitColor a, KitColor b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A small drawing as a canvas writes it: a palette and a function giving each pixel's index
// (or colour at 24 bpp), x to the right, y downward.
struct Drawing {
  int width = 37;  // odd, so rows need padding at every depth
  int height = 21;
  int bpp = 8;
  // Used at 1 and 8 bpp. makeBmp fills a short palette with default colours, but drawingColour
  // indexes it directly, so each index that pixel returns must have an entry here.
  std::vector<KitColor> palette;
  // At 24 bpp the value is 0xRRGGBB: red in bits 16 to 23, blue in the lowest byte.
  std::function<uint32_t(int, int)> pixel;
};

constexpr uint8_t kRed = 1, kBlue = 5, kWhite = 7, kBlack = 0, kGrey = 8;

Drawing colourDrawing() {
  Drawing d;
  d.palette.resize(256);
  // Red equals the index, so no two of these filler entries share a colour, and the five fixed
  // ones below differ from them too. A wrong index therefore shows up as a wrong colour in the
  // decoded file.
  for (int i = 0; i < 256; ++i)
    d.palette[i] = KitColor{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  d.palette[kBlack] = {0, 0, 0};
  d.palette[kRed] = {255, 0, 0};
  d.palette[kBlue] = {0, 0, 255};
  d.palette[kWhite] = {255, 255, 255};
  d.palette[kGrey] = {128, 128, 128};
  d.pixel = [](int x, int y) -> uint32_t {
    // The first and last pixel of the 37 by 21 image. With the red row near the top they make a
    // flipped, shifted or cropped image differ from the drawing. The coordinates are tied to the
    // default size, so tests that change the size also replace this function.
    if ((x == 0 && y == 0) || (x == 36 && y == 20)) return kBlack;
    if (y == 3 && x >= 2 && x <= 30) return kRed;
    if (x == 10 && y >= 5 && y <= 18) return kBlue;
    if (x >= 20 && x <= 24 && y >= 10 && y <= 14) return kGrey;
    return kWhite;
  };
  return d;
}

Drawing monoDrawing() {
  Drawing d;
  d.bpp = 1;
  d.palette = {{0, 0, 0}, {255, 255, 255}};
  // Index 0 is black ink and 1 is white. The inked column x == 36 is the last one, held in the
  // fifth byte of a row just before the padding bits, so an error at the end of a row is seen.
  d.pixel = [](int x, int y) -> uint32_t { return (x == y || y == 3 || x == 36) ? 0 : 1; };
  return d;
}

Drawing trueColourDrawing() {
  Drawing d;
  d.bpp = 24;
  d.pixel = [](int x, int y) -> uint32_t {
    // The factors keep each channel inside its byte at the default size: 36 * 7 = 252, 20 * 11 =
    // 220 and (36 + 20) * 3 = 168. A larger drawing would spill one channel into the next.
    return (static_cast<uint32_t>(x * 7) << 16) | (static_cast<uint32_t>(y * 11) << 8) |
           static_cast<uint32_t>((x + y) * 3);
  };
  return d;
}

// Writes the BMP field by field: bottom-up unless topDown, rows padded to 4 bytes.
std::vector<uint8_t> makeBmp(const Drawing& d, bool topDown = false) {
  const uint32_t entries = d.bpp == 24 ? 0 : (1u << d.bpp);
  // Row bits rounded up to whole 32-bit words. For 37 pixels: 1 bpp gives (37 + 31) / 32 = 2
  // words, 8 bytes; 8 bpp gives 10 words, 40 bytes; 24 bpp gives 28 words, 112 bytes.
  const uint32_t stride = ((d.width * d.bpp + 31) / 32) * 4;
  const uint32_t imageBytes = stride * d.height;
  // File header, info header and four bytes per colour. The 8 bpp drawing has its pixels at 14 +
  // 40 + 1024 = 1078 and, with 21 rows of 40 bytes, a file size of 1918.
  const uint32_t offset = 14 + 40 + 4 * entries;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put32(v, offset + imageBytes);
  put16(v, 0);
  put16(v, 0);
  put32(v, offset);
  put32(v, 40);
  put32(v, static_cast<uint32_t>(d.width));
  // A negative height, stored as two's complement, is how BMP marks rows that run from the top
  // down.
  put32(v, static_cast<uint32_t>(topDown ? -d.height : d.height));
  put16(v, 1);
  put16(v, static_cast<uint16_t>(d.bpp));
  put32(v, 0);
  put32(v, imageBytes);
  put32(v, 0);
  put32(v, 0);
  // Zero means the full table for the depth. The round-trip test compares saved files with this
  // output byte for byte, so a change to a header field here also changes what Save is expected to
  // write.
  put32(v, d.bpp == 8 ? 256 : 0);
  put32(v, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    // BMP stores a colour as blue, green, red and a zero byte. The table has its full length even
    // when the palette is shorter, because the pixel offset above counts on it.
    KitColor c = i < d.palette.size() ? d.palette[i] : KitColor{};
    v.push_back(c.b);
    v.push_back(c.g);
    v.push_back(c.r);
    v.push_back(0);
  }
  for (int r = 0; r < d.height; ++r) {
    // Image row held by file row r. Bottom-up, file row 0 holds y = 20 of a drawing 21 high.
    int y = topDown ? r : d.height - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < d.width; ++x) {
      uint32_t p = d.pixel(x, y);
      if (d.bpp == 1) {
        // The leftmost pixel sits in the highest bit: x = 10 sets 0x20 in byte 1. The row starts
        // as zeros, so index 0 needs no write and the padding stays zero.
        if (p) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (d.bpp == 8) {
        row[x] = static_cast<uint8_t>(p);
      } else {
        // The low byte of 0xRRGGBB is blue, which gives BMP's order of blue, green, red.
        row[3 * x] = static_cast<uint8_t>(p);
        row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

KitColor drawingColour(const Drawing& d, int x, int y) {
  // The colour a correct load must report at (x, y), worked out from the drawing alone and not
  // through the kit, so that the two can be compared.
  uint32_t p = d.pixel(x, y);
  if (d.bpp == 24)
    return KitColor{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  return d.palette[p];
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Opening the stream truncates an existing file, so tests can reuse one name and still get
  // exactly these bytes, even none at all.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The BMP buffer is destroyed on return while the tests go on using the image, so this relies on
// the loaded image not pointing into it. EXPECT is used because gtest's ASSERT macros cannot stand
// in a function that returns a value.
CxImage loadDrawing(const Drawing& d, bool topDown = false) {
  std::vector<uint8_t> bmp = makeBmp(d, topDown);
  CxImage img;
  EXPECT_TRUE(img.LoadFromMemory(bmp.data(), bmp.size(), ImageKitType::Bmp)) << img.GetLastError();
  return img;
}

// ---------------------------------------------------------------- readers

struct Decoded {
  // Set once a reader has passed its own checks. The readers may return early with some fields
  // filled and no pixels, so test this before calling at().
  bool ok = false;
  int width = 0;
  int height = 0;
  int bitDepth = 0;  // bits per sample as stored
  int channels = 0;  // samples per pixel, or PNG/TGA/PCX/GIF notion
  int kind = 0;      // PNG colour type, TGA image type, TIFF photometric
  uint32_t compression = 0;
  std::vector<std::pair<int, int>> sampling;  // JPEG: horizontal, vertical factor per component
  std::vector<KitColor> pixels;               // top-down
  // Does no bounds check. The cast makes the row offset a size_t product, so it does not overflow
  // int.
  KitColor at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Decoded readPng(const std::string& path) {
  const PngFile png = readPngFile(path);
  Decoded out;
  out.ok = png.ok;
  out.width = png.width;
  out.height = png.height;
  out.bitDepth = png.bitDepth;
  out.kind = png.colourType;
  // The colour type and bit depth above are the file's own, while rgb is read here as three bytes
  // per pixel whatever they are, so palette and grey files compare in the same way.
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t k = 0; k < out.pixels.size(); ++k)
    out.pixels[k] = {png.rgb[3 * k], png.rgb[3 * k + 1], png.rgb[3 * k + 2]};
  return out;
}

struct JpegErr {
  // Must stay the first member: libjpeg hands back a pointer to this part, and jpegFail casts it
  // to the whole JpegErr to reach the jump buffer.
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return, so it jumps to the reader's setjmp, which then sees the value 1.
void jpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

// A JPEG file for libjpeg, whose errors jump back to where the reader set `err.jump`; the file
// is closed when it goes. readHeader() is called after that jump point is set.
struct JpegFile {
  // Null when the file could not be opened; both readers check it before they call readHeader().
  FILE* f;
  jpeg_decompress_struct cinfo;
  JpegErr err;
  explicit JpegFile(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {
    // The error manager has to be in place before jpeg_create_decompress, which can itself report
    // an error. Since cinfo points into err of this same object, a JpegFile must not be copied or
    // moved.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
  }
  ~JpegFile() {
    // Closes the file and nothing more. The decompressor belongs to the reader, which destroys it
    // on its normal path as well as after a jump.
    if (f) std::fclose(f);
  }
  void readHeader() {
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
  }
};

Decoded readJpeg(const std::string& path) {
  Decoded out;
  JpegFile file(path);
  if (!file.f) return out;
  jpeg_decompress_struct& cinfo = file.cinfo;
  // Declared before setjmp so that an error jump does not skip its construction or destruction.
  std::vector<uint8_t> row;
  // Zero on the first pass; a libjpeg error in any later call comes back here with 1. Everything
  // decoded so far is then given up and ok is false.
  if (setjmp(file.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.ok = false;
    return out;
  }
  file.readHeader();
  // The component count and sampling factors come from the file's header, so a grey JPEG reports 1
  // here although its rows are delivered below as three-byte RGB.
  out.channels = cinfo.num_components;
  for (int c = 0; c < cinfo.num_components; ++c)
    out.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
  // Must come after the header is read, which sets a default, and before decompression starts,
  // which fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.bitDepth = 8;
  row.resize(static_cast<size_t>(out.width) * 3);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<size_t>(y) * out.width + x] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.ok = true;
  return out;
}

Decoded readTiff(const std::string& path) {
  Decoded out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  uint32_t w = 0, h = 0;
  uint16_t bps = 0, spp = 0, comp = 0, photo = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The defaulted getter supplies TIFF's standard value of 1 when the tag is absent, where the
  // plain getter would leave the variable as it was.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.bitDepth = bps;
  out.channels = spp;
  out.compression = comp;
  out.kind = photo;
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // libtiff undoes the compression, palette and photometric meaning, so a min-is-white and a
  // min-is-black file with the same picture give the same pixels. The orientation is asked for
  // explicitly because the plain call puts the bottom row first.
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    out.pixels.resize(raster.size());
    for (size_t i = 0; i < raster.size(); ++i)
      out.pixels[i] = {static_cast<uint8_t>(TIFFGetR(raster[i])), static_cast<uint8_t>(TIFFGetG(raster[i])),
                       static_cast<uint8_t>(TIFFGetB(raster[i]))};
    out.ok = true;
  }
  TIFFClose(tif);
  return out;
}

Decoded readGif(const std::string& path) {
  Decoded out;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) return out;
  // A file with more than one frame is refused: the kit is expected to write a single image.
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& im = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the file's global one.
    ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // For GIF this is the number of colours in the map, not samples per pixel; the GIF test
    // expects 256 or 2 here.
    out.channels = map ? map->ColorCount : 0;
    out.bitDepth = map ? map->BitsPerPixel : 0;
    // The frame must cover the whole screen, since the loop below walks RasterBits by the screen's
    // size and would otherwise misplace pixels or read past them.
    if (map && im.ImageDesc.Width == out.width && im.ImageDesc.Height == out.height) {
      out.pixels.resize(static_cast<size_t>(out.width) * out.height);
      bool inRange = true;
      for (size_t i = 0; i < out.pixels.size(); ++i) {
        int idx = im.RasterBits[i];
        // An index beyond the map would read past its colours, so the file counts as unreadable.
        if (idx >= map->ColorCount) {
          inRange = false;
          break;
        }
        GifColorType c = map->Colors[idx];
        out.pixels[i] = {c.Red, c.Green, c.Blue};
      }
      out.ok = inRange;
    }
  }
  // Frees the raster and the colour maps too, so the pixels have to be copied out before this.
  DGifCloseFile(gif, &code);
  return out;
}

// Little-endian, the reverse of put16. It does not check the size; callers first make sure the
// header is complete.
uint16_t le16(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }

// TGA as the format describes it: 18-byte header, optional id, colour map, pixels.
Decoded readTga(const std::string& path) {
  Decoded out;
  std::vector<uint8_t> v = readBytes(path);
  if (v.size() < 18) return out;
  const int idLength = v[0], mapType = v[1], type = v[2];
  const int mapFirst = le16(v, 3), mapLength = le16(v, 5), mapBits = v[7];
  out.width = le16(v, 12);
  out.height = le16(v, 14);
  out.bitDepth = v[16];
  out.kind = type;
  // Bit 5 of the descriptor byte says the first row stored is the top one; without it the rows are
  // turned over below.
  const bool topOrigin = (v[17] & 0x20) != 0;
  // Bit 4 would mean pixels stored from right to left. Types 1, 2 and 3 are the uncompressed ones:
  // colour-mapped, true colour and grey.
  if ((v[17] & 0x10) || type < 1 || type > 3) return out;  // only what the kit writes
  size_t pos = 18 + idLength;
  std::vector<KitColor> map;
  if (mapType == 1) {
    // Map entries are three bytes, blue first, and the map must start at index 0 for a pixel value
    // to index it directly.
    if (mapBits != 24 || mapFirst != 0) return out;
    for (int i = 0; i < mapLength; ++i, pos += 3) {
      if (pos + 3 > v.size()) return out;
      map.push_back({v[pos + 2], v[pos + 1], v[pos]});
    }
  }
  const int bytesPer = out.bitDepth / 8;
  // The pixels must end exactly at the end of the file. The 37 by 21 image with a 256-colour map
  // has 18 + 768 + 777 = 1563 bytes; one more or one fewer is an error, so a trailing footer is
  // not accepted either.
  if (pos + static_cast<size_t>(out.width) * out.height * bytesPer != v.size()) return out;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int r = 0; r < out.height; ++r) {
    int y = topOrigin ? r : out.height - 1 - r;
    for (int x = 0; x < out.width; ++x, pos += bytesPer) {
      KitColor c;
      if (type == 1) {
        if (v[pos] >= map.size()) return out;
        c = map[v[pos]];
      } else if (type == 3) {
        c = {v[pos], v[pos], v[pos]};
      } else {
        c = {v[pos + 2], v[pos + 1], v[pos]};
      }
      out.pixels[static_cast<size_t>(y) * out.width + x] = c;
    }
  }
  out.ok = true;
  return out;
}

// PCX as the format describes it: 128-byte header, RLE scan lines, optional 256-colour table.
Decoded readPcx(const std::string& path) {
  Decoded out;
  std::vector<uint8_t> v = readBytes(path);
  if (v.size() < 128 || v[0] != 0x0A || v[2] != 1) return out;
  out.kind = v[1];  // version
  out.bitDepth = v[3];
  // The header holds the first and last column, both inclusive: 0 and 36 make a width of 37.
  out.width = le16(v, 8) - le16(v, 4) + 1;
  out.height = le16(v, 10) - le16(v, 6) + 1;
  const int planes = v[65];
  const int lineBytes = le16(v, 66);
  out.channels = planes;
  // PCX asks for an even number of bytes per plane line, so a row of 37 pixels takes 38 bytes at 8
  // bits and 6 bytes at 1 bit.
  if (lineBytes % 2 != 0) return out;
  const size_t total = static_cast<size_t>(lineBytes) * planes * out.height;
  std::vector<uint8_t> raw;
  size_t pos = 128;
  while (raw.size() < total && pos < v.size()) {
    uint8_t b = v[pos++];
    // A byte with its top two bits set is a run: the low six bits are the count and the next byte
    // is the value. 0xC5 followed by 7 gives five 7s. A pixel value of 0xC0 or more therefore has
    // to be stored as a run, if only of one.
    if ((b & 0xC0) == 0xC0) {
      if (pos >= v.size()) return out;
      raw.insert(raw.end(), b & 0x3F, v[pos++]);
    } else {
      raw.push_back(b);
    }
  }
  // Catches data that ends too soon and a last run that goes past the end of the image.
  if (raw.size() != total) return out;
  std::vector<KitColor> pal(256);
  if (out.bitDepth == 8 && planes == 1) {
    // The 256-colour table follows the pixels directly: the marker 0x0C and 768 colour bytes, 769
    // in all, with nothing after them.
    if (v.size() != pos + 769 || v[pos] != 0x0C) return out;
    for (int i = 0; i < 256; ++i) pal[i] = {v[pos + 1 + 3 * i], v[pos + 2 + 3 * i], v[pos + 3 + 3 * i]};
  } else {
    // Without that table the file must end with the pixels, and the colours come from the 16
    // entries in the header at bytes 16 to 63.
    if (v.size() != pos) return out;
    for (int i = 0; i < 16; ++i) pal[i] = {v[16 + 3 * i], v[17 + 3 * i], v[18 + 3 * i]};
  }
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // The planes are stored line by line: for three planes, a row's red line comes first, then its
    // green, then its blue, each lineBytes long.
    const uint8_t* line = raw.data() + static_cast<size_t>(y) * lineBytes * planes;
    for (int x = 0; x < out.width; ++x) {
      KitColor c;
      if (planes == 3) {
        c = {line[x], line[lineBytes + x], line[2 * lineBytes + x]};
      } else if (out.bitDepth == 1) {
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        c = pal[(line[x / 8] >> (7 - x % 8)) & 1];
      } else {
        c = pal[line[x]];
      }
      out.pixels[static_cast<size_t>(y) * out.width + x] = c;
    }
  }
  out.ok = true;
  return out;
}

void expectPixelsEqual(const CxImage& img, const Decoded& d, const std::string& what) {
  // These checks come first because at() indexes pixels without bounds, and a failed read may have
  // left them empty. A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_TRUE(d.ok) << what;
  ASSERT_EQ(d.width, img.GetWidth()) << what;
  ASSERT_EQ(d.height, img.GetHeight()) << what;
  // Stops after five differing pixels, so a wholly wrong image does not flood the log.
  int bad = 0;
  for (int y = 0; y < d.height && bad < 5; ++y)
    for (int x = 0; x < d.width && bad < 5; ++x) {
      KitColor a = img.GetPixelColor(x, y), b = d.at(x, y);
      if (!sameColour(a, b)) {
        ++bad;
        ADD_FAILURE() << what << " pixel (" << x << "," << y << ") is " << int(b.r) << "," << int(b.g) << ","
                      << int(b.b) << " not " << int(a.r) << "," << int(a.g) << "," << int(a.b);
      }
    }
}

// Nothing but the named outputs is left in the folder (no temporary files).
void expectOnlyFiles(const TempDir& dir, std::vector<std::string> names) {
  // TempDir::names() returns its list sorted, so the expected names are sorted too and callers may
  // give them in any order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.names(), names);
}

// ---------------------------------------------------------------- loading

TEST(ImageKitLoad, EightBitBottomUpAndTopDownGiveTheSamePixels) {
  Drawing d = colourDrawing();
  for (bool topDown : {false, true}) {
    CxImage img = loadDrawing(d, topDown);
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetWidth(), 37);
    EXPECT_EQ(img.GetHeight(), 21);
    EXPECT_EQ(img.GetBpp(), 8);
    // GetPixelIndex counts y from the top, so the same expectation holds for both row orders in
    // the file.
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        ASSERT_EQ(img.GetPixelIndex(x, y), d.pixel(x, y)) << x << "," << y << " topDown " << topDown;
    EXPECT_TRUE(sameColour(img.GetPaletteColor(kRed), KitColor{255, 0, 0}));
  }
}

TEST(ImageKitLoad, OneBitAndTrueColourFromAFile) {
  TempDir dir;
  for (const Drawing& d : {monoDrawing(), trueColourDrawing()}) {
    std::string path = dir.file("in.bmp");
    writeFile(path, makeBmp(d));
    CxImage img;
    ASSERT_TRUE(img.Load(path.c_str(), ImageKitType::Bmp)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), d.bpp);
    // Compares colours rather than indexes, so that one check serves the 1-bit image and the
    // 24-bit one, which has no palette.
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        ASSERT_TRUE(sameColour(img.GetPixelColor(x, y), drawingColour(d, x, y))) << x << "," << y;
  }
}

TEST(ImageKitLoad, MissingFileFolderAndOtherTypesFail) {
  TempDir dir;
  CxImage img;
  EXPECT_FALSE(img.Load(dir.file("none.bmp").c_str(), ImageKitType::Bmp));
  EXPECT_FALSE(img.GetLastError().empty());
  // The path of a folder, which can be opened for reading on Linux but holds no image.
  EXPECT_FALSE(img.Load(dir.path().c_str(), ImageKitType::Bmp));
  // A FIFO under the name must not block the load.
  ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0600), 0);
  EXPECT_FALSE(img.Load(dir.file("pipe.bmp").c_str(), ImageKitType::Bmp));
  std::string path = dir.file("in.bmp");
  writeFile(path, makeBmp(colourDrawing()));
  // The file is a sound BMP, so the type asked for is what has to make the load fail. The image
  // then holds nothing, and saving it must fail as well.
  EXPECT_FALSE(img.Load(path.c_str(), ImageKitType::Png));
  EXPECT_FALSE(img.IsValid());
  EXPECT_FALSE(img.Save(dir.file("out.png").c_str(), ImageKitType::Png));
}

struct Damage {
  // Printed when a case fails, to tell which damage was accepted.
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
};

// Offsets: file header 0..13 (size 2, offset 10), info header from 14 (size 14, width 18,
// height 22, planes 26, bpp 28, compression 30, image size 34, colours used 46).
TEST(ImageKitLoad, DamagedHeadersAndTruncationsFailCleanly) {
  // Each case spoils one thing in the 1918-byte colour BMP, so the refusal can be put down to
  // that. The sizes sit close to the limits: 53 bytes is one short of both headers, a height of 22
  // needs 880 pixel bytes where 840 exist, 54 + 512 lies inside a table that ends at 1078, and the
  // stated file size is one byte more than there is.
  const std::vector<Damage> cases = {
      {"empty", [](auto& v) { v.clear(); }},
      {"two bytes", [](auto& v) { v.resize(2); }},
      {"file header only", [](auto& v) { v.resize(14); }},
      {"info header cut", [](auto& v) { v.resize(53); }},
      {"colour table cut", [](auto& v) { v.resize(54 + 100); }},
      {"pixels cut by one byte", [](auto& v) { v.pop_back(); }},
      {"signature", [](auto& v) { v[1] = 'A'; }},
      {"core header size", [](auto& v) { set32(v, 14, 12); }},
      {"odd header size", [](auto& v) { set32(v, 14, 41); }},
      {"huge header size", [](auto& v) { set32(v, 14, 0xFFFFFFF0u); }},
      {"planes 0", [](auto& v) { set16(v, 26, 0); }},
      {"4 bpp", [](auto& v) { set16(v, 28, 4); }},
      {"32 bpp", [](auto& v) { set16(v, 28, 32); }},
      {"0 bpp", [](auto& v) { set16(v, 28, 0); }},
      {"run-length compression", [](auto& v) { set32(v, 30, 1); }},
      {"bit-field compression", [](auto& v) { set32(v, 30, 3); }},
      {"width 0", [](auto& v) { set32(v, 18, 0); }},
      {"negative width", [](auto& v) { set32(v, 18, static_cast<uint32_t>(-5)); }},
      {"width two billion", [](auto& v) { set32(v, 18, 2000000000u); }},
      {"height 0", [](auto& v) { set32(v, 22, 0); }},
      {"height INT_MIN", [](auto& v) { set32(v, 22, 0x80000000u); }},
      {"height beyond data", [](auto& v) { set32(v, 22, 22); }},
      {"huge square",
       [](auto& v) {
         // A million squared at 8 bpp is 10^12 bytes, more than 32 bits can hold, so a size worked
         // out in 32 bits would wrap to a smaller number.
         set32(v, 18, 1000000);
         set32(v, 22, 1000000);
       }},
      {"too many colours", [](auto& v) { set32(v, 46, 257); }},
      {"data offset 0", [](auto& v) { set32(v, 10, 0); }},
      {"data offset inside headers", [](auto& v) { set32(v, 10, 20); }},
      {"data offset inside the table", [](auto& v) { set32(v, 10, 54 + 512); }},
      {"data offset past the end", [](auto& v) { set32(v, 10, 0xFFFFFFF0u); }},
      {"file size past the end", [](auto& v) { set32(v, 2, static_cast<uint32_t>(v.size() + 1)); }},
      {"file size too small", [](auto& v) { set32(v, 2, 100); }},
      {"image size too small", [](auto& v) { set32(v, 34, 8); }},
  };
  const std::vector<uint8_t> good = makeBmp(colourDrawing());
  {
    // The undamaged bytes must load; otherwise the cases below could pass for a reason that has
    // nothing to do with their damage.
    CxImage control;
    ASSERT_TRUE(control.LoadFromMemory(good.data(), good.size(), ImageKitType::Bmp));
  }
  TempDir dir;
  for (const Damage& c : cases) {
    // A new copy for each case, so damage does not add up.
    std::vector<uint8_t> bytes = good;
    c.apply(bytes);
    CxImage img;
    EXPECT_FALSE(img.LoadFromMemory(bytes.data(), bytes.size(), ImageKitType::Bmp)) << c.name;
    EXPECT_FALSE(img.IsValid()) << c.name;
    EXPECT_FALSE(img.GetLastError().empty()) << c.name;
    std::string path = dir.file("bad.bmp");
    writeFile(path, bytes);
    // The same bytes again by way of a file, since loading from disk must refuse them just as
    // loading from memory does.
    EXPECT_FALSE(img.Load(path.c_str(), ImageKitType::Bmp)) << c.name;
  }
}

TEST(ImageKitLoad, OneBitWithThreeColoursIsRejected) {
  std::vector<uint8_t> v = makeBmp(monoDrawing());
  // Offset 46 is the count of colours used; one bit per pixel can address only two.
  set32(v, 46, 3);
  CxImage img;
  EXPECT_FALSE(img.LoadFromMemory(v.data(), v.size(), ImageKitType::Bmp));
}

// ---------------------------------------------------------------- conversions

TEST(ImageKitConvert, GreyScaleUsesTheLuminanceOfEachColour) {
  Drawing d = colourDrawing();
  CxImage img = loadDrawing(d);
  ASSERT_TRUE(img.GrayScale());
  EXPECT_EQ(img.GetBpp(), 8);
  EXPECT_TRUE(img.IsGrayRamp());
  EXPECT_EQ(img.GetPixelIndex(5, 3), 76);   // red: (299*255 + 500) / 1000
  EXPECT_EQ(img.GetPixelIndex(10, 7), 29);  // blue: (114*255 + 500) / 1000
  EXPECT_EQ(img.GetPixelIndex(1, 1), 255);  // white background kept
  EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
  // The three weights add up to 1000, so a grey keeps its value: (1000 * 128 + 500) / 1000 = 128.
  EXPECT_EQ(img.GetPixelIndex(22, 12), 128);
  KitColor odd{10, 200, 30};
  // A colour with no zero channel uses all three weights and the rounding at once: (2990 + 117400
  // + 3420 + 500) / 1000 = 124.
  EXPECT_EQ(KitLuminance(odd), (299 * 10 + 587 * 200 + 114 * 30 + 500) / 1000);
}

TEST(ImageKitConvert, ReductionToOneBitThresholdsAt128WithoutDithering) {
  Drawing d = colourDrawing();
  // Two greys on either side of the threshold, in alternate columns: 127 must become index 0
  // (black) and 128 index 1 (white). Even columns use entry 20, so the expected index is x % 2;
  // dithering would break that regular pattern.
  d.palette[20] = {127, 127, 127};
  d.palette[21] = {128, 128, 128};
  d.pixel = [](int x, int) -> uint32_t { return x % 2 ? 21 : 20; };
  CxImage img = loadDrawing(d);
  ASSERT_TRUE(img.DecreaseBpp(1));
  EXPECT_EQ(img.GetBpp(), 1);
  EXPECT_TRUE(sameColour(img.GetPaletteColor(0), KitColor{0, 0, 0}));
  EXPECT_TRUE(sameColour(img.GetPaletteColor(1), KitColor{255, 255, 255}));
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) ASSERT_EQ(img.GetPixelIndex(x, y), x % 2) << x << "," << y;

  CxImage mono = loadDrawing(monoDrawing());
  // Reducing an image that already has one bit must change nothing, which the byte comparison of
  // its rows shows. Asking for 4 bits is refused.
  CxImage before = mono;
  ASSERT_TRUE(mono.DecreaseBpp(1));
  for (int y = 0; y < mono.GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(mono.GetRow(y), before.GetRow(y), mono.GetStride()), 0);
  EXPECT_FALSE(mono.DecreaseBpp(4));
}

TEST(ImageKitConvert, RaisingTheDepthKeepsTheColours) {
  Drawing d = monoDrawing();
  CxImage img = loadDrawing(d);
  ASSERT_TRUE(img.IncreaseBpp(8));
  EXPECT_EQ(img.GetBpp(), 8);
  // Raising 1 bit to 8 keeps the index values 0 and 1, not just the colours they stand for.
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) ASSERT_EQ(img.GetPixelIndex(x, y), d.pixel(x, y));
  ASSERT_TRUE(img.IncreaseBpp(8));  // already 8: unchanged
  EXPECT_EQ(img.GetBpp(), 8);

  Drawing c = colourDrawing();
  CxImage rgb = loadDrawing(c);
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  EXPECT_EQ(rgb.GetBpp(), 24);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) ASSERT_TRUE(sameColour(rgb.GetPixelColor(x, y), drawingColour(c, x, y)));
  // The depths raised to here are 8 and 24; 16 must be refused, and an empty image has nothing to
  // turn grey.
  EXPECT_FALSE(rgb.IncreaseBpp(16));
  EXPECT_FALSE(CxImage().GrayScale());
}

// ---------------------------------------------------------------- saving

// The three colour modes of the canvases: ACI colours, grey, black and white.
enum class Mode { Colour, Grey, Mono };
const char* modeName(Mode m) { return m == Mode::Colour ? "colour" : m == Mode::Grey ? "grey" : "mono"; }

CxImage modeImage(Mode m) {
  // Drawn at one bit from the start, not reduced from the colour drawing, so the mono tests do not
  // depend on DecreaseBpp.
  if (m == Mode::Mono) return loadDrawing(monoDrawing());
  CxImage img = loadDrawing(colourDrawing());
  if (m == Mode::Grey) {
    EXPECT_TRUE(img.GrayScale());
  }
  return img;
}

// A page kept by its owner, bottom-up with padded rows, taken without a copy: the rows read
// top-down, a PNG of it holds the drawing's pixels, grey scaling changes the owner's pixels in
// place, and a change of depth leaves them alone.
TEST(ImageKitWrap, BottomUpPaddedRowsOfTheOwner) {
  Drawing d = colourDrawing();
  const size_t step = 40;  // 37 pixels and padding
  // The fill value shows up any write to the three padding bytes at the end of a row.
  std::vector<uint8_t> page(step * d.height, 0xEE);
  // Bottom-up: image row 0 is the last in memory, at byte 20 * 40 = 800.
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) page[(d.height - 1 - y) * step + x] = uint8_t(d.pixel(x, y));
  CxImage img;
  // Wrap is given the top row's address and a negative step, so going down the image moves back
  // through the buffer. The image uses the page's memory, so the page has to outlive it.
  ASSERT_TRUE(img.Wrap(page.data() + (d.height - 1) * step, d.width, d.height, 8, -ptrdiff_t(step)));
  // Wrap is passed pixels and no colours, so the palette is set separately.
  for (int i = 0; i < 256; ++i) img.SetPaletteColor(i, d.palette[i]);
  // The bytes of a row without the owner's padding: 37, not the step of 40.
  EXPECT_EQ(img.GetStride(), 37u);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) ASSERT_EQ(img.GetPixelIndex(x, y), d.pixel(x, y)) << x << "," << y;
  TempDir dir;
  std::string path = dir.file("wrapped.png");
  ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Png)) << img.GetLastError();
  expectPixelsEqual(img, readPng(path), "wrapped png");

  std::vector<uint8_t> before = page;
  // The depth is changed on a copy, while img itself stays wrapped around the page for the grey
  // test that follows.
  CxImage copy = img;
  ASSERT_TRUE(copy.DecreaseBpp(1));
  EXPECT_EQ(page, before);  // the owner's pixels are not touched by a change of depth
  ASSERT_TRUE(img.GrayScale());
  const uint8_t redGrey = KitLuminance(KitColor{255, 0, 0});
  // Byte (21 - 1 - 3) * 40 + 2 = 682 of the page, which now holds red's luminance of 76 in place
  // of its palette index.
  EXPECT_EQ(page[(d.height - 1 - 3) * step + 2], redGrey);  // (2, 3) is red
  EXPECT_EQ(img.GetPixelIndex(2, 3), redGrey);
  EXPECT_EQ(page[(d.height - 1) * step + 37], 0xEE);  // padding is left as it was

  // Steps shorter than a row, and empty sizes, are refused.
  CxImage bad;
  // A row needs 37 bytes, so a step of 36 would make rows overlap.
  EXPECT_FALSE(bad.Wrap(page.data(), d.width, d.height, 8, 36));
  EXPECT_FALSE(bad.Wrap(page.data(), 0, d.height, 8, 40));
  EXPECT_FALSE(bad.IsValid());
}

TEST(ImageKitSave, PngKeepsDepthPaletteAndPixels) {
  TempDir dir;
  struct Want {
    Mode mode;
    int bitDepth;
    int colourType;
  };
  // The mono image is expected as 1-bit grey and not as a palette PNG, as black and white are just
  // the two ends of a grey scale.
  for (Want w : {Want{Mode::Colour, 8, PNG_COLOR_TYPE_PALETTE}, Want{Mode::Grey, 8, PNG_COLOR_TYPE_GRAY},
                 Want{Mode::Mono, 1, PNG_COLOR_TYPE_GRAY}}) {
    CxImage img = modeImage(w.mode);
    std::string path = dir.file(std::string(modeName(w.mode)) + ".png");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Png)) << img.GetLastError();
    Decoded d = readPng(path);
    EXPECT_EQ(d.bitDepth, w.bitDepth) << modeName(w.mode);
    EXPECT_EQ(d.kind, w.colourType) << modeName(w.mode);
    expectPixelsEqual(img, d, std::string("png ") + modeName(w.mode));
  }
  expectOnlyFiles(dir, {"colour.png", "grey.png", "mono.png"});
}

TEST(ImageKitSave, JpegAtQuality100HasInkWhereDrawn) {
  TempDir dir;
  for (Mode m : {Mode::Colour, Mode::Grey, Mode::Mono}) {
    CxImage img = modeImage(m);
    img.SetJpegQuality(100);
    // Raised to 24 bpp in every mode, so that the file has three components and the sampling check
    // below applies to mono and grey too.
    ASSERT_TRUE(img.IncreaseBpp(24));
    std::string path = dir.file("out.jpg");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Jpg)) << img.GetLastError();
    Decoded d = readJpeg(path);
    ASSERT_TRUE(d.ok) << modeName(m);
    EXPECT_EQ(d.channels, 3);
    // 4:4:4: every component sampled 1x1, as libjpeg reads the frame header.
    EXPECT_EQ(d.sampling, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}})) << modeName(m);
    ASSERT_EQ(d.width, 37);
    ASSERT_EQ(d.height, 21);
    // JPEG is lossy even at quality 100, so the checks compare brightness with generous limits
    // instead of exact pixels.
    auto lum = [&](int x, int y) { return KitLuminance(d.at(x, y)); };
    if (m == Mode::Mono) {
      EXPECT_LT(lum(5, 5), 60);     // diagonal
      EXPECT_LT(lum(20, 3), 60);    // row 3
      EXPECT_GT(lum(20, 15), 230);  // background
    } else {
      EXPECT_LT(lum(0, 0), 40);
      EXPECT_LT(lum(10, 10), 120);  // blue column
      EXPECT_LT(lum(22, 12), 150);  // grey block
      EXPECT_GT(lum(32, 18), 240);  // background
      if (m == Mode::Colour) {
        // Full chroma resolution: a one-pixel red line keeps its colour, and so do its
        // white neighbours (a subsampled chroma gives about (111, 61, 62) and pink rows).
        for (int x : {2, 15, 30}) {
          KitColor red = d.at(x, 3);
          EXPECT_GT(red.r, 225) << x;
          EXPECT_LT(red.g, 30) << x;
          EXPECT_LT(red.b, 30) << x;
          for (int y : {2, 4}) {
            KitColor white = d.at(x, y);
            EXPECT_GT(std::min({white.r, white.g, white.b}), 225) << x << "," << y;
          }
        }
      }
    }
  }
  // An 8-bit grey image goes out as one grey component.
  CxImage grey = modeImage(Mode::Grey);
  std::string path = dir.file("grey.jpg");
  ASSERT_TRUE(grey.Save(path.c_str(), ImageKitType::Jpg));
  EXPECT_EQ(readJpeg(path).channels, 1);
}

TEST(ImageKitSave, GifKeepsColoursAndSize) {
  TempDir dir;
  struct Want {
    Mode mode;
    int colours;
  };
  for (Want w : {Want{Mode::Colour, 256}, Want{Mode::Grey, 256}, Want{Mode::Mono, 2}}) {
    // The 1-bit image must keep a map of two colours and not be widened to 256.
    CxImage img = modeImage(w.mode);
    std::string path = dir.file("out.gif");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Gif)) << img.GetLastError();
    Decoded d = readGif(path);
    EXPECT_EQ(d.channels, w.colours);
    expectPixelsEqual(img, d, std::string("gif ") + modeName(w.mode));
  }
  CxImage rgb = modeImage(Mode::Colour);
  // GIF pixels are palette indexes, so a 24 bpp image must be refused, and without leaving a file,
  // as the last check shows.
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  EXPECT_FALSE(rgb.Save(dir.file("rgb.gif").c_str(), ImageKitType::Gif));
  expectOnlyFiles(dir, {"out.gif"});
}

TEST(ImageKitSave, TiffWritesEveryCompressionCode) {
  struct Case {
    uint32_t code;
    Mode mode;
    // Whether the image is first brought down to one bit. It is set for codes 2, 3 and 4, the
    // CCITT methods, which take one bit per pixel.
    bool reduce;
    int bps;
    int photometric;
  };
  // The CCITT rows expect min-is-white and the other 1-bit rows min-is-black. The stored bits
  // therefore mean opposite things, yet expectPixelsEqual must find the same picture, since
  // readTiff gives back colours.
  const std::vector<Case> cases = {
      {1, Mode::Colour, false, 8, PHOTOMETRIC_PALETTE},     {1, Mode::Grey, false, 8, PHOTOMETRIC_MINISBLACK},
      {1, Mode::Mono, false, 1, PHOTOMETRIC_MINISBLACK},    {2, Mode::Colour, true, 1, PHOTOMETRIC_MINISWHITE},
      {2, Mode::Mono, true, 1, PHOTOMETRIC_MINISWHITE},     {3, Mode::Grey, true, 1, PHOTOMETRIC_MINISWHITE},
      {3, Mode::Mono, true, 1, PHOTOMETRIC_MINISWHITE},     {4, Mode::Colour, true, 1, PHOTOMETRIC_MINISWHITE},
      {4, Mode::Mono, true, 1, PHOTOMETRIC_MINISWHITE},     {5, Mode::Colour, false, 8, PHOTOMETRIC_PALETTE},
      {5, Mode::Grey, false, 8, PHOTOMETRIC_MINISBLACK},    {8, Mode::Grey, false, 8, PHOTOMETRIC_MINISBLACK},
      {32946, Mode::Colour, false, 8, PHOTOMETRIC_PALETTE}, {32946, Mode::Mono, false, 1, PHOTOMETRIC_MINISBLACK},
      {32773, Mode::Colour, false, 8, PHOTOMETRIC_PALETTE}, {32773, Mode::Mono, false, 1, PHOTOMETRIC_MINISBLACK},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string what = "tiff " + std::to_string(c.code) + " " + modeName(c.mode);
    CxImage img = modeImage(c.mode);
    img.SetFrame(1);
    // The compression code is set on the image before Save, which takes only a path and a format.
    img.SetCodecOption(c.code);
    if (c.reduce) {
      ASSERT_TRUE(img.DecreaseBpp(1));
    }
    std::string path = dir.file("out.tif");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Tif)) << what << ": " << img.GetLastError();
    Decoded d = readTiff(path);
    EXPECT_EQ(d.compression, c.code) << what;
    EXPECT_EQ(d.bitDepth, c.bps) << what;
    EXPECT_EQ(d.kind, c.photometric) << what;
    expectPixelsEqual(img, d, what);
  }
  // A reduced colour drawing: ink black, background white.
  CxImage img = modeImage(Mode::Colour);
  img.SetCodecOption(4);
  ASSERT_TRUE(img.DecreaseBpp(1));
  ASSERT_TRUE(img.Save(dir.file("g4.tif").c_str(), ImageKitType::Tif));
  Decoded d = readTiff(dir.file("g4.tif"));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(sameColour(d.at(10, 10), KitColor{0, 0, 0}));        // blue column
  EXPECT_TRUE(sameColour(d.at(22, 12), KitColor{255, 255, 255}));  // grey 128 is white
  EXPECT_TRUE(sameColour(d.at(5, 3), KitColor{0, 0, 0}));          // red row (lum 76)
  EXPECT_TRUE(sameColour(d.at(30, 18), KitColor{255, 255, 255}));
}

TEST(ImageKitSave, TgaIsColourMappedOrGreyFromTheTopLeft) {
  TempDir dir;
  struct Want {
    Mode mode;
    int type;
  };
  for (Want w : {Want{Mode::Colour, 1}, Want{Mode::Grey, 3}, Want{Mode::Mono, 1}}) {
    CxImage img = modeImage(w.mode);
    // Lifts the 1-bit image to 8 bits and leaves the others as they are. Its indexes stay 0 and 1
    // with a two-colour palette, which is why mono is expected as colour-mapped type 1 and not as
    // grey type 3.
    ASSERT_TRUE(img.IncreaseBpp(8));
    std::string path = dir.file("out.tga");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Tga)) << img.GetLastError();
    Decoded d = readTga(path);
    EXPECT_EQ(d.kind, w.type) << modeName(w.mode);
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(readBytes(path)[17], 0x20) << "top-left origin, no alpha bits";
    expectPixelsEqual(img, d, std::string("tga ") + modeName(w.mode));
  }
  CxImage rgb = modeImage(Mode::Colour);
  // At 24 bpp there is no colour map, and the file must be of type 2, true colour.
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  ASSERT_TRUE(rgb.Save(dir.file("rgb.tga").c_str(), ImageKitType::Tga));
  Decoded d = readTga(dir.file("rgb.tga"));
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(readBytes(dir.file("rgb.tga"))[17], 0x20);
  expectPixelsEqual(rgb, d, "tga rgb");
}

// A file as ImageMagick reads it: 8-bit RGB rows, top row first.
Decoded readWithImageMagick(const std::string& path, int width, int height) {
  Decoded out;
  std::string raw = CommandOutput("/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  // Error output is discarded, so a failed command shows up as too few bytes. The 37 by 21 image
  // must give exactly 37 * 21 * 3 = 2331, which also confirms its size.
  if (raw.size() != static_cast<size_t>(width) * height * 3) return out;
  out.width = width;
  out.height = height;
  for (size_t i = 0; i < raw.size(); i += 3)
    out.pixels.push_back(
        KitColor{static_cast<uint8_t>(raw[i]), static_cast<uint8_t>(raw[i + 1]), static_cast<uint8_t>(raw[i + 2])});
  out.ok = true;
  return out;
}

// Debian's ImageMagick shows every TGA the kit writes upright: its pixels, row by row, are the
// image's.
TEST(ImageKitSave, ImageMagickShowsTheTgaUpright) {
  // A missing tool fails the test instead of skipping it, so the check cannot drop out unnoticed.
  ASSERT_EQ(access("/usr/bin/convert", X_OK), 0) << "ImageMagick (imagemagick) must be installed";
  TempDir dir;
  for (Mode m : {Mode::Colour, Mode::Grey, Mode::Mono}) {
    // An independent reader guards against the kit and readTga sharing the same mistake about the
    // row order.
    CxImage img = modeImage(m);
    ASSERT_TRUE(img.IncreaseBpp(8));
    std::string path = dir.file(std::string(modeName(m)) + ".tga");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Tga)) << img.GetLastError();
    expectPixelsEqual(img, readWithImageMagick(path, img.GetWidth(), img.GetHeight()),
                      std::string("ImageMagick tga ") + modeName(m));
  }
  CxImage rgb = modeImage(Mode::Colour);
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  ASSERT_TRUE(rgb.Save(dir.file("rgb.tga").c_str(), ImageKitType::Tga));
  expectPixelsEqual(rgb, readWithImageMagick(dir.file("rgb.tga"), rgb.GetWidth(), rgb.GetHeight()),
                    "ImageMagick tga rgb");
}

// The resolution each format states, read back with the format's own library where there is
// one (libpng, libjpeg, libtiff) or from the header fields the format defines (BMP, PCX).
struct StatedResolution {
  bool found = false;
  double x = 0, y = 0;  // dots per inch
};

StatedResolution pngResolution(const std::string& path) {
  StatedResolution out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the reader and the file are then released and no
  // resolution is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return StatedResolution{};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // PNG states dots per metre, or an unknown unit that gives only the pixel's shape and is
  // ignored. 150 dpi is stored as 5906 per metre, which reads back as 5906 * 0.0254 = 150.012.
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
    out = StatedResolution{true, x * 0.0254, y * 0.0254};
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return out;
}

StatedResolution jpegResolution(const std::string& path) {
  StatedResolution out;
  JpegFile file(path);
  if (!file.f) return out;
  jpeg_decompress_struct& cinfo = file.cinfo;
  if (setjmp(file.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return StatedResolution{};
  }
  file.readHeader();
  // Density unit 1 is per inch and 2 per centimetre; 0 gives only an aspect ratio, so it does not
  // count as a stated resolution.
  if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
    const double perInch = cinfo.density_unit == 1 ? 1 : 2.54;
    out = StatedResolution{true, cinfo.X_density * perInch, cinfo.Y_density * perInch};
  }
  jpeg_destroy_decompress(&cinfo);
  return out;
}

StatedResolution tiffResolution(const std::string& path) {
  StatedResolution out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  float x = 0, y = 0;
  uint16_t unit = 0;
  // A resolution in any other unit, or with one of the three tags absent, counts as not found.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) &&
      TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH)
    out = StatedResolution{true, x, y};
  TIFFClose(tif);
  return out;
}

// BMP: pixels per metre at bytes 38 and 42 of the file; PCX: dots per inch at bytes 12 and 14.
StatedResolution headerResolution(const std::string& path, ImageKitType type) {
  std::vector<uint8_t> v = readBytes(path);
  if (type == ImageKitType::Bmp && v.size() >= 54) {
    // Puts together a little-endian 32-bit value. The size test above keeps both reads inside the
    // headers.
    const auto perMetre = [&](size_t at) { return double(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | v[at + 3] << 24); };
    // Zero in this field means that no resolution is given. 300 dpi is stored as 11811 per metre
    // and reads back as 299.9994.
    if (perMetre(38) > 0) return StatedResolution{true, perMetre(38) * 0.0254, perMetre(42) * 0.0254};
  }
  if (type == ImageKitType::Pcx && v.size() >= 128 && le16(v, 12) > 0)
    return StatedResolution{true, double(le16(v, 12)), double(le16(v, 14))};
  return StatedResolution{};
}

StatedResolution statedResolution(const std::string& path, ImageKitType type) {
  switch (type) {
    case ImageKitType::Png:
      return pngResolution(path);
    case ImageKitType::Jpg:
      return jpegResolution(path);
    case ImageKitType::Tif:
      return tiffResolution(path);
    default:
      return headerResolution(path, type);
  }
}

// ImageMagick's reading of the resolution in dots per inch ("x y"), or empty.
StatedResolution imageMagickResolution(const std::string& path) {
  std::string text = CommandOutput("/usr/bin/identify -units PixelsPerInch -format '%x %y' '" + path + "' 2>/dev/null");
  StatedResolution out;
  // Both numbers must parse. If the command printed nothing usable, found stays false and the
  // caller's ASSERT reports it.
  if (std::sscanf(text.c_str(), "%lf %lf", &out.x, &out.y) == 2) out.found = true;
  return out;
}

// The page's resolution goes into every format that has a field for it, at each depth the kit
// writes; a resolution beyond JPEG's 16-bit field is stated per centimetre. The fields hold
// whole numbers (per metre in PNG and BMP), so what is read back is the dpi to within the
// rounding of that unit.
TEST(ImageKitSave, TheResolutionIsStatedInEveryFormatWithAField) {
  ASSERT_EQ(access("/usr/bin/identify", X_OK), 0) << "ImageMagick (imagemagick) must be installed";
  TempDir dir;
  struct Case {
    ImageKitType type;
    const char* ext;
    int dpi;
    // Half a unit of the field, rounded up. One dot per metre is 0.0254 dpi, so the error is at
    // most 0.0127; one per centimetre is 2.54 dpi, so at most 1.27. Zero is for files that hold
    // the dpi itself.
    double tolerance;
  } cases[] = {
      {ImageKitType::Png, "png", 150, 0.02},  {ImageKitType::Png, "png", 600, 0.02}, {ImageKitType::Jpg, "jpg", 150, 0},
      {ImageKitType::Jpg, "jpg", 70000, 1.3}, {ImageKitType::Bmp, "bmp", 300, 0.02}, {ImageKitType::Pcx, "pcx", 96, 0},
      {ImageKitType::Tif, "tif", 200, 0},     {ImageKitType::Tif, "tif", 72, 0},
  };
  for (const Case& c : cases) {
    for (Mode m : {Mode::Colour, Mode::Mono}) {
      SCOPED_TRACE(testing::Message() << c.ext << " at " << c.dpi << " dpi, " << modeName(m));
      CxImage img = modeImage(m);
      if (c.type == ImageKitType::Jpg) ASSERT_TRUE(img.IncreaseBpp(24));
      img.SetResolution(c.dpi);
      // CCITT G4 takes one bit per pixel, so the 8-bit colour image uses LZW instead.
      if (c.type == ImageKitType::Tif) img.SetCodecOption(m == Mode::Mono ? kTiffCompCcittG4 : kTiffCompLzw);
      std::string path = dir.file(std::string("page.") + c.ext);
      ASSERT_TRUE(img.Save(path.c_str(), c.type)) << img.GetLastError();
      StatedResolution own = statedResolution(path, c.type);
      ASSERT_TRUE(own.found);
      EXPECT_NEAR(own.x, c.dpi, c.tolerance);
      EXPECT_NEAR(own.y, c.dpi, c.tolerance);
      StatedResolution magick = imageMagickResolution(path);
      ASSERT_TRUE(magick.found);
      // The value arrives as printed text, so it is given a hundredth more room.
      EXPECT_NEAR(magick.x, c.dpi, c.tolerance + 0.01);
      EXPECT_NEAR(magick.y, c.dpi, c.tolerance + 0.01);
    }
  }
  // Without a resolution the PNG and the TIFF state none.
  CxImage plain = modeImage(Mode::Colour);
  ASSERT_TRUE(plain.Save(dir.file("plain.png").c_str(), ImageKitType::Png));
  ASSERT_TRUE(plain.Save(dir.file("plain.tif").c_str(), ImageKitType::Tif));
  EXPECT_FALSE(pngResolution(dir.file("plain.png")).found);
  EXPECT_FALSE(tiffResolution(dir.file("plain.tif")).found);
}

TEST(ImageKitSave, PcxIsVersion5RunLengthWithItsPalette) {
  TempDir dir;
  for (Mode m : {Mode::Colour, Mode::Grey, Mode::Mono}) {
    CxImage img = modeImage(m);
    std::string path = dir.file("out.pcx");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Pcx)) << img.GetLastError();
    Decoded d = readPcx(path);
    EXPECT_EQ(d.kind, 5);
    EXPECT_EQ(d.bitDepth, m == Mode::Mono ? 1 : 8);
    expectPixelsEqual(img, d, std::string("pcx ") + modeName(m));
  }
  // Long runs, and bytes that look like run counts.
  Drawing d = colourDrawing();
  // Even rows begin with 150 white pixels, more than the 63 that one run can count, so the run has
  // to be split. They end with the values 150 to 199, among which 192 and above look like run
  // counts although they do not repeat. Odd rows hold 149 pixels of 0xC5, a long run of such a
  // value.
  d.width = 200;
  d.palette[0xC5] = {1, 2, 3};
  d.pixel = [](int x, int y) -> uint32_t { return (y % 2 && x > 50) ? 0xC5 : (x < 150 ? kWhite : x % 256); };
  CxImage img = loadDrawing(d);
  ASSERT_TRUE(img.Save(dir.file("runs.pcx").c_str(), ImageKitType::Pcx));
  expectPixelsEqual(img, readPcx(dir.file("runs.pcx")), "pcx runs");
  CxImage rgb = modeImage(Mode::Colour);
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  ASSERT_TRUE(rgb.Save(dir.file("rgb.pcx").c_str(), ImageKitType::Pcx));
  expectPixelsEqual(rgb, readPcx(dir.file("rgb.pcx")), "pcx rgb");
}

TEST(ImageKitSave, BmpRoundTripsAndGreyReplacesTheFileInPlace) {
  TempDir dir;
  for (const Drawing& d : {colourDrawing(), monoDrawing(), trueColourDrawing()}) {
    CxImage img = loadDrawing(d);
    std::string path = dir.file("copy.bmp");
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Bmp)) << img.GetLastError();
    std::vector<uint8_t> written = readBytes(path);
    EXPECT_EQ(written, makeBmp(d)) << "bpp " << d.bpp;  // same layout as the canvas writes
  }
  // Grey BMP output: the rendered file is loaded, turned grey and saved under its own name.
  std::string path = dir.file("plan.bmp");
  // The load, the change and the save all use one path, so Save has to replace the file the image
  // came from.
  writeFile(path, makeBmp(colourDrawing()));
  CxImage img;
  ASSERT_TRUE(img.Load(path.c_str(), ImageKitType::Bmp));
  ASSERT_TRUE(img.GrayScale());
  ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Bmp));
  CxImage back;
  ASSERT_TRUE(back.Load(path.c_str(), ImageKitType::Bmp));
  // Read back from disk, so the grey palette must have been written as well as the grey pixels.
  EXPECT_TRUE(back.IsGrayRamp());
  EXPECT_EQ(back.GetPixelIndex(5, 3), 76);
  expectOnlyFiles(dir, {"copy.bmp", "plan.bmp"});
}

TEST(ImageKitSave, FailuresLeaveNoFileAndKeepTheOldOne) {
  TempDir dir;
  std::string path = dir.file("out.tif");
  // Known contents under the output name, so the check below can tell whether a failed save
  // touched them.
  writeFile(path, {'o', 'l', 'd'});
  // An 8-bit image, which is what makes the CCITT code below unusable.
  CxImage img = modeImage(Mode::Colour);
  img.SetCodecOption(kTiffCompCcittG4);  // CCITT needs 1 bit per pixel
  EXPECT_FALSE(img.Save(path.c_str(), ImageKitType::Tif));
  EXPECT_FALSE(img.GetLastError().empty());
  img.SetCodecOption(7);  // a code the kit does not write
  EXPECT_FALSE(img.Save(path.c_str(), ImageKitType::Tif));
  EXPECT_FALSE(img.Save(path.c_str(), static_cast<ImageKitType>(9)));
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The folder does not exist: Save must fail and must not create it, as the final listing shows.
  EXPECT_FALSE(img.Save(dir.file("missing/out.png").c_str(), ImageKitType::Png));
  EXPECT_FALSE(CxImage().Save(dir.file("empty.png").c_str(), ImageKitType::Png));
  expectOnlyFiles(dir, {"out.tif"});
}

TEST(ImageKitSave, UnwritableFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::create_directory(dir.file("ro"));
  // Reading and entering stay allowed; creating a file is not.
  fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  CxImage img = modeImage(Mode::Mono);
  EXPECT_FALSE(img.Save(dir.file("ro/out.png").c_str(), ImageKitType::Png));
  // Write permission is given back so that TempDir can remove the folder even if something was
  // left in it.
  fs::permissions(dir.file("ro"), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir.file("ro")));
}

TEST(ImageKitSave, WriteErrorsInEveryEncoderRemoveThePartialFile) {
  // A file size limit makes every write past it fail (EFBIG) instead of raising a signal.
  Drawing d = colourDrawing();
  d.width = 300;
  d.height = 200;
  // An irregular pattern over 60000 pixels compresses poorly, and a 256-colour table alone takes
  // 768 bytes, so each format has to write well past the 300-byte limit set below.
  d.pixel = [](int x, int y) -> uint32_t { return static_cast<uint32_t>((x * 31 + y * 17) ^ (x * y)) & 0xff; };
  CxImage img = loadDrawing(d);
  CxImage rgb = img;
  ASSERT_TRUE(rgb.IncreaseBpp(24));
  TempDir dir;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The signal's default action would end the test process. Once it is ignored, the write itself
  // fails and the encoder has to notice.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Formats whose save wrongly reported success. They are collected and checked after the loop
  // because the limit covers the whole process, and a gtest message sent to a log file could be
  // cut off by it too.
  std::vector<std::string> failed;
  for (ImageKitType t : {ImageKitType::Bmp, ImageKitType::Gif, ImageKitType::Jpg, ImageKitType::Png, ImageKitType::Tif,
                         ImageKitType::Tga, ImageKitType::Pcx}) {
    // JPEG gets the 24 bpp image, as in the other tests that save colour as JPEG.
    CxImage& src = t == ImageKitType::Jpg ? rgb : img;
    if (src.Save(dir.file("out.img").c_str(), t)) failed.push_back(std::to_string(static_cast<int>(t)));
  }
  // Limit and handler are put back before the checks, so that neither a failure nor a later test
  // runs under them.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed.empty()) << "saves reported success past the size limit: " << failed.size();
  expectOnlyFiles(dir, {});
}

}  // namespace

// The run encoder of palette and black-and-white PNG pages: its zlib streams are read back by
// zlib itself and its files by libpng, and each must give back exactly the bytes and pixels
// that went in; its streams must stay about as small as zlib's own run-length strategy makes
// them.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imagekit/codecs.h"
#include "platform/imagekit/cximage.h"
#include "tests/support/png_file.h"
#include "tests/support/xorshift.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> inflateAll(const std::string& z, size_t expected, int* rc) {
  std::vector<uint8_t> out(expected + 64);
  uLongf n = out.size();
  *rc = uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(z.data()), z.size());
  out.resize(*rc == Z_OK ? n : 0);
  return out;
}

size_t zlibRleSize(const std::vector<uint8_t>& data) {
  z_stream s{};
  deflateInit2(&s, 3, Z_DEFLATED, 15, 8, Z_RLE);
  std::vector<uint8_t> out(deflateBound(&s, data.size()));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  size_t n = s.total_out;
  deflateEnd(&s);
  return n;
}

struct StreamCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<StreamCase> streamCases() {
  std::vector<StreamCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {7}});
  cases.push_back({"a pair, too short for a match", {7, 7}});
  cases.push_back({"the shortest match", {7, 7, 7, 7}});
  cases.push_back({"longest match and one more", std::vector<uint8_t>(1 + 258 + 1, 9)});
  cases.push_back({"longest match and two more", std::vector<uint8_t>(1 + 258 + 2, 9)});
  cases.push_back({"longest match and three more", std::vector<uint8_t>(1 + 258 + 3, 9)});
  // Long enough that the checksum's sums wrap many times within one run, and that the
  // matches fill several blocks.
  cases.push_back({"five million zeros", std::vector<uint8_t>(5000000, 0)});
  {
    XorShift64 rng(11);
    std::vector<uint8_t> v(300000);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    cases.push_back({"noise: literals only, several blocks", v});
  }
  {
    XorShift64 rng(12);
    std::vector<uint8_t> v;
    while (v.size() < 400000) {
      const size_t len = rng() % 700;
      const uint8_t value = static_cast<uint8_t>(rng() % 5);
      v.insert(v.end(), len, value);
    }
    cases.push_back({"runs of every length of a few values", v});
  }
  {
    // Counts that grow as the Fibonacci numbers make a Huffman tree as deep as it has symbols:
    // with the end-of-block code (counted once) eighteen bytes of counts 1, 2, 3, 5, ... 4181
    // make codes of 18 bits, more than the 15 a code may have; 10,944 bytes, one block. The
    // most plentiful byte that is not the one just written comes next, so no byte follows
    // itself and each is a literal.
    std::vector<uint64_t> counts;
    for (uint64_t a = 1, b = 2; counts.size() < 18;) {
      counts.push_back(a);
      const uint64_t c = a + b;
      a = b;
      b = c;
    }
    std::vector<uint8_t> v;
    int previous = -1;
    for (;;) {
      int pick = -1;
      for (int s = 0; s < 18; ++s)
        if (s != previous && counts[s] && (pick < 0 || counts[s] > counts[pick])) pick = s;
      if (pick < 0) break;
      v.push_back(static_cast<uint8_t>(pick * 10));
      --counts[pick];
      previous = pick;
    }
    EXPECT_EQ(v.size(), 10944u);  // every byte placed
    cases.push_back({"skewed counts that need the code lengths limited", v});
  }
  {
    // A page as the canvas gives it: rows of background behind their filter byte, a diagonal
    // line across them, and a border of another index.
    const size_t w = 1587, h = 600;
    std::vector<uint8_t> v;
    for (size_t y = 0; y < h; ++y) {
      std::vector<uint8_t> row(w + 1, 0);
      row[1] = row[w] = 3;
      row[1 + (y * 2) % w] = 1;
      v.insert(v.end(), row.begin(), row.end());
    }
    cases.push_back({"page rows", v});
  }
  return cases;
}

TEST(PngRunEncoder, StreamsInflateToTheirInput) {
  for (const StreamCase& c : streamCases()) {
    std::string z;
    imagekit::deflateRuns(c.bytes.data(), c.bytes.size(), z);
    int rc = 0;
    std::vector<uint8_t> back = inflateAll(z, c.bytes.size(), &rc);
    EXPECT_EQ(rc, Z_OK) << c.name;
    EXPECT_TRUE(back == c.bytes) << c.name;
  }
}

TEST(PngRunEncoder, StreamsAreAsSmallAsZlibRunLengthOnes) {
  // The same matches as zlib's run-length strategy, and codes built for each block: within a
  // few per cent of zlib's size (which may pick stored blocks for noise, or other block
  // boundaries).
  for (const StreamCase& c : streamCases()) {
    std::string z;
    imagekit::deflateRuns(c.bytes.data(), c.bytes.size(), z);
    const size_t zlib = zlibRleSize(c.bytes);
    EXPECT_LE(z.size(), zlib + zlib / 50 + 16) << c.name << ": " << z.size() << " bytes, zlib " << zlib;
  }
}

// ---------------------------------------------------------------- whole files

using Decoded = PngFile;

struct PageCase {
  const char* name;
  int width, height, bpp;
  bool greyPalette;  // 1 bit: black, white (a grey image); else two colours of a palette
  bool noise;
};

CxImage makePage(const PageCase& c) {
  CxImage img;
  EXPECT_TRUE(img.Create(c.width, c.height, c.bpp));
  if (c.bpp == 8) {
    for (int i = 0; i < 256; ++i)
      img.SetPaletteColor(
          i, KitColor{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 7) & 255)});
    img.SetPaletteSize(256);
  } else {
    img.SetPaletteColor(0, c.greyPalette ? KitColor{0, 0, 0} : KitColor{0, 0, 200});
    img.SetPaletteColor(1, c.greyPalette ? KitColor{255, 255, 255} : KitColor{250, 240, 0});
    img.SetPaletteSize(2);
  }
  XorShift64 rng(static_cast<uint64_t>(c.width * 131 + c.height));
  const size_t rowBytes = (static_cast<size_t>(c.width) * c.bpp + 7) / 8;
  for (int y = 0; y < c.height; ++y) {
    uint8_t* row = img.MutableRow(y);
    if (c.noise) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(rng());
      continue;
    }
    // Blank, with a line from one corner to the other.
    const int x = c.height > 1 ? static_cast<int>(static_cast<int64_t>(y) * (c.width - 1) / (c.height - 1)) : 0;
    if (c.bpp == 8)
      row[x] = 5;
    else
      row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return img;
}

// The colour of each pixel, as the image itself holds it.
std::vector<uint8_t> expectedRgb(const CxImage& img) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) {
      KitColor c = img.GetPixelColor(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  return rgb;
}

TEST(PngRunEncoder, PagesReadBackPixelForPixel) {
  const PageCase cases[] = {
      {"one pixel", 1, 1, 8, false, false},
      {"8-bit line", 1587, 300, 8, false, false},
      {"8-bit noise", 301, 97, 8, false, true},
      {"black and white line, width not a whole byte", 1003, 200, 1, true, false},
      {"black and white noise", 77, 51, 1, true, true},
      {"two-colour palette", 64, 40, 1, false, false},
      {"one column", 1, 500, 8, false, false},
  };
  char folder[] = "/tmp/png_runs.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const PageCase& c : cases) {
    CxImage img = makePage(c);
    img.SetResolution(300);
    ASSERT_TRUE(imagekit::pngRunEncoderTakes(img)) << c.name;
    const std::string path = std::string(folder) + "/page.png";
    ASSERT_TRUE(img.Save(path.c_str(), ImageKitType::Png)) << c.name << ": " << img.GetLastError();
    Decoded d = readPngFile(path);
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    EXPECT_EQ(d.bitDepth, c.bpp) << c.name;
    EXPECT_EQ(d.colourType, c.bpp == 1 && c.greyPalette ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE) << c.name;
    EXPECT_TRUE(d.rgb == expectedRgb(img)) << c.name;
    fs::remove(path);
  }
  fs::remove_all(folder);
}

TEST(PngRunEncoder, TakesPaletteAndBlackAndWhitePagesOnly) {
  // Grey and colour rows are filtered before they are compressed; those stay with libpng.
  CxImage grey;
  ASSERT_TRUE(grey.Create(4, 4, 8));
  for (int i = 0; i < 256; ++i) grey.SetPaletteColor(i, KitColor{uint8_t(i), uint8_t(i), uint8_t(i)});
  grey.SetPaletteSize(256);
  CxImage rgb;
  ASSERT_TRUE(rgb.Create(4, 4, 24));
  EXPECT_FALSE(imagekit::pngRunEncoderTakes(grey));
  EXPECT_FALSE(imagekit::pngRunEncoderTakes(rgb));
  EXPECT_TRUE(imagekit::pngRunEncoderTakes(makePage({"", 4, 4, 8, false, false})));
  EXPECT_TRUE(imagekit::pngRunEncoderTakes(makePage({"", 4, 4, 1, true, false})));
}

}  // namespace

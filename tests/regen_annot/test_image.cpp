// IMAGE: frames without image slots, and the raster commands of tiny BMPs on a device that
// loads images (slots 16 and 17).
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/regen/image.h"
#include "tests/regen_annot/annot_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, int64_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// A BMP with a 40-byte info header. Palette entry i is (i, 2i, 3i) for indexed pictures.
Bytes bmp(int width, int height, int bits, int compression, const Bytes& data, int paletteLength = -1) {
  if (paletteLength < 0) paletteLength = bits == 24 ? 0 : 1 << bits;
  Bytes b;
  int offset = 14 + 40 + 4 * paletteLength;
  put16(b, 19778);
  put32(b, offset + int64_t(data.size()));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, bits);
  put32(b, compression);
  put32(b, int64_t(data.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  for (int i = 0; i < paletteLength; ++i) {
    b.push_back(uint8_t(3 * i));  // blue
    b.push_back(uint8_t(2 * i));  // green
    b.push_back(uint8_t(i));      // red
    b.push_back(0);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Rows of pixel values (top row first) stored bottom-up, padded to 4 bytes.
Bytes rows(const std::vector<std::vector<uint32_t>>& px, int bits) {
  Bytes out;
  int w = int(px[0].size());
  int stride = ((w * bits + 31) >> 5) << 2;
  for (size_t r = px.size(); r-- > 0;) {
    Bytes row(size_t(stride), 0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[r][size_t(x)];
      if (bits == 1)
        row[size_t(x >> 3)] |= uint8_t(v ? 0x80 >> (x & 7) : 0);
      else if (bits == 4)
        row[size_t(x >> 1)] |= uint8_t((x & 1) ? v : v << 4);
      else if (bits == 8)
        row[size_t(x)] = uint8_t(v);
      else {
        row[size_t(3 * x)] = uint8_t(v);
        row[size_t(3 * x + 1)] = uint8_t(v >> 8);
        row[size_t(3 * x + 2)] = uint8_t(v >> 16);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// What the device was sent, decoded: per row (bmp row number) the row piece's pixels as RGB.
struct Raster {
  int width = 0, height = 0, depth = -1, headers = 0;
  std::vector<std::vector<uint32_t>> rows;  // by bmp row, pixels of the piece plus item B's
  Bytes stream;
  int sends = 0;
  int largest = 0;
};

Raster* gRaster = nullptr;
Bytes gFile;

int loadImage(const char*, MemBlob** cache, void*) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  blobWrite(s, gFile.data(), int32_t(gFile.size()));
  blobCloseWrite(s);
  *cache = b;
  return 1;
}

void rasterStream(const uint8_t* buffer, int32_t length, void*) {
  if (!gRaster) return;
  gRaster->stream.insert(gRaster->stream.end(), buffer, buffer + length);
  ++gRaster->sends;
  if (length > gRaster->largest) gRaster->largest = length;
}

int32_t get32(const Bytes& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// Walks the stream: header, rows (from the top, bmp row height - 1 first), pieces.
void decode(Raster& r) {
  const Bytes& b = r.stream;
  size_t at = 0;
  int row = 0;
  while (at + 4 <= b.size()) {
    int32_t word = get32(b, at);
    at += 4;
    if (word == IMG_CMD_HEADER) {
      r.width = get32(b, at), r.height = get32(b, at + 4), r.depth = get32(b, at + 8);
      at += 12;
      ++r.headers;
      row = r.height;
      r.rows.assign(size_t(r.height), {});
    } else if (word == IMG_CMD_ROW) {
      --row;
    } else if (word == IMG_CMD_PIECE) {
      const uint8_t* itemB = &b[at + 48 + 40];
      uint32_t last = uint32_t(itemB[0]) << 16 | uint32_t(itemB[1]) << 8 | itemB[2];
      at += 96;
      int32_t n = get32(b, at);
      at += 4 + 16;
      std::vector<uint32_t> px;
      for (int32_t k = 0; k < n; ++k) {
        if (r.depth == 2) {
          px.push_back((b[at + size_t(k >> 3)] & (0x80 >> (k & 7))) ? 0xFFFFFF : 0);
        } else {
          px.push_back(uint32_t(b[at]) << 16 | uint32_t(b[at + 1]) << 8 | b[at + 2]);
          at += 3;
        }
      }
      if (r.depth == 2) at += size_t((n + 7) / 8);
      px.push_back(last);
      if (row >= 0 && row < r.height) r.rows[size_t(row)] = px;
    } else {
      ADD_FAILURE() << "unknown word " << word << " at " << at - 4;
      return;
    }
  }
}

uint32_t rgbOf(uint32_t index) { return index << 16 | (2 * index & 0xFF) << 8 | (3 * index & 0xFF); }

class ImageTest : public AnnotTest {
 protected:
  void SetUp() override {
    AnnotTest::SetUp();
    DrawingDb* db = b_->db();
    db->classKinds[DB_CLASS_IMAGE] = 510;
    ObjectRecord o;
    std::memset(&o, 0, sizeof o);
    std::strcpy(o.imageDef.fileName, "picture.bmp");
    def_ = b_->addObject(DB_CLASS_IMAGEDEF, 511, o);
  }
  void TearDown() override {
    gDevice->imageLoad = nullptr;
    gDevice->rasterStream = nullptr;
    gRaster = nullptr;
    AnnotTest::TearDown();
  }
  DbHandle image(double width, double height, const double ins[3], double pixel,
                 const std::function<void(EntImage&)>& more = nullptr, bool withDef = true) {
    return add(510, [&](EntityHeader&, EntityRecord& r) {
      EntImage& im = r.image;
      std::memcpy(im.insertion, ins, sizeof im.insertion);
      im.u[0] = pixel;
      im.v[1] = pixel;
      im.size[0] = width;
      im.size[1] = height;
      im.displayFlags = 7;
      if (withDef) im.imageDef = def_;
      if (more) more(im);
    });
  }
  // Draws a width x height picture at (40, 40), pixel drawing units a pixel, on a device that takes
  // images, and decodes what it was sent.
  Raster raster(const Bytes& file, int width, int height, double pixel = 1.0) {
    gFile = file;
    Raster r;
    gRaster = &r;
    gDevice->imageLoad = &loadImage;
    gDevice->rasterStream = &rasterStream;
    const double ins[3] = {40, 40, 0};
    image(width, height, ins, pixel);
    draw();
    decode(r);
    gRaster = nullptr;
    return r;
  }
  DbHandle def_;
};

// 100 x 50 pixels of 0.5 units at (10, 10): the frame through ins + 49 V, + 100 U + 49 V,
// + 100 U - V and - V, in colour 7.
TEST_F(ImageTest, FrameWithoutImageSlots) {
  const double ins[3] = {10, 10, 0};
  image(100, 50, ins, 0.5);
  std::string all = draw();
  EXPECT_NE(all.find("colour 7\nmove 180 276\nline 580 276\nline 580 76\nline 180 76\nline 180 276"), std::string::npos)
      << all;
}

TEST_F(ImageTest, ClippedImageDrawsItsClipOutline) {
  const double ins[3] = {10, 10, 0};
  image(100, 50, ins, 0.5, [](EntImage& im) {
    im.clipState = 1;
    im.clipKind = 1;
    const double rect[4] = {10, 9, 50, 29};
    std::memcpy(im.clipRect, rect, sizeof rect);
  });
  // (10, 9) -> ins + 10 U + 40 V = (15, 30) -> device (220, 240); (50, 29) -> (35, 20) -> (380, 160).
  EXPECT_EQ(geometry(draw()), "move 220 240\nline 380 240\nline 380 160\nline 220 160\nline 220 240\n");
}

TEST_F(ImageTest, PolygonClipOutline) {
  const double ins[3] = {10, 10, 0};
  image(100, 50, ins, 0.5, [](EntImage& im) {
    im.clipState = 1;
    im.clipKind = 2;
    im.clipCount = 3;
    im.clipVertices = blobCreate(256);
    BlobStream* s = blobOpenWrite(im.clipVertices);
    const double pts[3][2] = {{10, 9}, {50, 9}, {10, 29}};
    for (const auto& p : pts) blobWritePoint2(s, p);
    blobCloseWrite(s);
  });
  EXPECT_EQ(geometry(draw()), "move 220 240\nline 380 240\nline 220 160\nline 220 240\n");
}

TEST_F(ImageTest, MissingImageDefDrawsNothing) {
  const double ins[3] = {10, 10, 0};
  image(100, 50, ins, 0.5, nullptr, false);
  EXPECT_EQ(geometry(draw()), "");
}

// Uncompressed pictures of widths that are no multiple of 4: every row's pixels arrive in the
// palette's colours (1-bit: black and white whatever the palette).
TEST_F(ImageTest, UncompressedPixels) {
  const std::vector<std::vector<uint32_t>> idx = {{1, 0, 1, 1, 0}, {0, 0, 1, 0, 1}, {1, 1, 0, 0, 0}};
  const std::vector<std::vector<uint32_t>> nib = {{1, 15, 3, 0, 7}, {2, 9, 4, 4, 12}, {0, 1, 2, 3, 4}};
  const std::vector<std::vector<uint32_t>> byt = {{10, 200, 3, 0, 77}, {255, 9, 4, 40, 12}, {0, 1, 2, 3, 4}};
  const std::vector<std::vector<uint32_t>> rgb = {{0x102030, 0xFFFFFF, 0, 0x123456, 0x00FF00},
                                                  {0xABCDEF, 1, 2, 3, 4},
                                                  {0x808080, 0x7F7F7F, 0xFF0000, 0x0000FF, 0x00FFFF}};
  struct Case {
    int bits;
    const std::vector<std::vector<uint32_t>>* px;
  };
  for (Case c : {Case{1, &idx}, Case{4, &nib}, Case{8, &byt}, Case{24, &rgb}}) {
    TearDown();
    SetUp();
    Raster r = raster(bmp(5, 3, c.bits, 0, rows(*c.px, c.bits)), 5, 3);
    ASSERT_EQ(r.headers, 1) << c.bits;
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.depth, c.bits == 1 ? 2 : 0);
    for (int y = 0; y < 3; ++y) {
      std::vector<uint32_t> want;
      for (uint32_t v : (*c.px)[size_t(2 - y)])  // bmp row 0 is the bottom row
        want.push_back(c.bits == 1 ? (v ? 0xFFFFFF : 0) : c.bits == 24 ? v : rgbOf(v));
      EXPECT_EQ(r.rows[size_t(y)], want) << "bits " << c.bits << " row " << y;
    }
  }
}

TEST_F(ImageTest, RunLengthPixels) {
  struct Case {
    int width, height, bits, compression;
    Bytes data;
    std::vector<std::vector<uint32_t>> bottomUp;
  };
  const std::vector<Case> cases = {
      {4, 3, 8, 1, {0x03, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01}, {{5, 5, 5, 0}, {7, 7, 0, 0}, {0, 0, 0, 0}}},
      // Encoded nibbles, then an absolute run of three.
      {4, 2, 4, 2, {0x04, 0x12, 0x00, 0x00, 0x00, 0x03, 0x34, 0x50, 0x00, 0x01}, {{1, 2, 1, 2}, {3, 4, 5, 0}}},
      // A delta of one right and one up.
      {4, 2, 8, 1, {0x02, 0x09, 0x00, 0x02, 0x01, 0x01, 0x01, 0x08, 0x00, 0x01}, {{9, 9, 0, 0}, {0, 0, 0, 8}}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Raster r = raster(bmp(c.width, c.height, c.bits, c.compression, c.data), c.width, c.height);
    ASSERT_EQ(r.headers, 1);
    for (int y = 0; y < c.height; ++y) {
      std::vector<uint32_t> want;
      for (uint32_t v : c.bottomUp[size_t(y)]) want.push_back(rgbOf(v));
      EXPECT_EQ(r.rows[size_t(y)], want) << "compression " << c.compression << " row " << y;
    }
  }
}

// A top-down picture (negative height) arrives in the same rows as its bottom-up twin.
TEST_F(ImageTest, TopDownPicture) {
  const std::vector<std::vector<uint32_t>> px = {{1, 2, 3}, {4, 5, 6}};
  Bytes bottomUp = rows(px, 8);
  Bytes topDown(bottomUp.begin() + 4, bottomUp.end());
  topDown.insert(topDown.end(), bottomUp.begin(), bottomUp.begin() + 4);
  Raster a = raster(bmp(3, 2, 8, 0, bottomUp), 3, 2);
  TearDown();
  SetUp();
  Raster b = raster(bmp(3, -2, 8, 0, topDown), 3, 2);
  ASSERT_EQ(b.headers, 1);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(b.rows[0], (std::vector<uint32_t>{rgbOf(4), rgbOf(5), rgbOf(6)}));
}

// The buffer is sent as soon as an append brings it to 16001 bytes, never fuller.
TEST_F(ImageTest, BufferIsSentAtTheFlushMark) {
  std::vector<std::vector<uint32_t>> px(40, std::vector<uint32_t>(200, 0x336699));
  Raster r = raster(bmp(200, 40, 24, 0, rows(px, 24)), 200, 40, 0.25);
  EXPECT_GT(r.sends, 1);
  EXPECT_LT(r.largest, IMG_STREAM_FLUSH + 48);
  EXPECT_EQ(r.headers, 1);
  EXPECT_EQ(r.rows[17][5], 0x336699u);
}

TEST(BmpHeader, RejectsWhatItCannotRead) {
  TestEngine engine;
  BmpInfo info;
  Bytes good = bmp(5, 3, 8, 0, rows({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, 8));
  EXPECT_EQ(imgReadBmpHeader(good.data(), int32_t(good.size()), &info), 1);
  EXPECT_EQ(info.paletteLength, 256);

  Bytes os2 = good;
  os2[0] = 'B', os2[1] = 'A';
  EXPECT_EQ(imgReadBmpHeader(os2.data(), int32_t(os2.size()), &info), 0);
  EXPECT_EQ(info.error, 2);
  Bytes other = good;
  other[0] = 'X';
  EXPECT_EQ(imgReadBmpHeader(other.data(), int32_t(other.size()), &info), 0);
  EXPECT_EQ(info.error, 1);

  Bytes truncated(good.begin(), good.end() - 3);
  EXPECT_EQ(imgReadBmpHeader(truncated.data(), int32_t(truncated.size()), &info), 0);

  // A data offset implying more than 256 palette entries: the palette stops at 256.
  Bytes padded = bmp(5, 3, 8, 0, rows({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, 8), 300);
  EXPECT_EQ(imgReadBmpHeader(padded.data(), int32_t(padded.size()), &info), 1);
  EXPECT_EQ(info.paletteLength, 256);

  for (int64_t w : {int64_t(0), int64_t(-4), int64_t(1) << 30}) {
    Bytes huge = good;
    for (int k = 0; k < 4; ++k) huge[size_t(18 + k)] = uint8_t(w >> (8 * k));
    EXPECT_EQ(imgReadBmpHeader(huge.data(), int32_t(huge.size()), &info), 0) << w;
  }
  Bytes tall = good;
  for (int k = 0; k < 4; ++k) tall[size_t(22 + k)] = uint8_t(0x7FFFFFFF >> (8 * k));
  EXPECT_EQ(imgReadBmpHeader(tall.data(), int32_t(tall.size()), &info), 0);

  // An OS/2 1.x header: 12 bytes, 16-bit sizes, 3-byte palette entries.
  Bytes os;
  put16(os, 19778);
  put32(os, 26 + 6 + 4);
  put32(os, 0);
  put32(os, 26 + 6);
  put32(os, 12);
  put16(os, 2);
  put16(os, 1);
  put16(os, 1);
  put16(os, 1);
  os.insert(os.end(), {0, 0, 0, 255, 255, 255, 0x40, 0, 0, 0});
  EXPECT_EQ(imgReadBmpHeader(os.data(), int32_t(os.size()), &info), 1);
  EXPECT_EQ(info.paletteLength, 2);
  EXPECT_EQ(info.width, 2);
}

// Runs past the row or the picture are cut; the source running out ends the decoding.
TEST(BmpHeader, RunsStayInsideThePicture) {
  TestEngine engine;
  BmpInfo info;
  const std::vector<Bytes> data = {
      {0xFF, 0x05, 0xFF, 0x06, 0xFF, 0x07},  // encoded runs far past the row and picture
      {0x00, 0xFE, 1, 2, 3},                 // an absolute run longer than the data
      {0x00, 0x02, 0xFF, 0xFF, 0x03, 0x01},  // a delta out of the picture
      {0x02},                                // half a record
  };
  for (const Bytes& d : data) {
    Bytes f = bmp(3, 2, 8, 1, d);
    ASSERT_EQ(imgReadBmpHeader(f.data(), int32_t(f.size()), &info), 1);
    uint8_t* px = imgExpandIndexed(f.data(), int32_t(f.size()), &info);
    ASSERT_NE(px, nullptr);
    hostFree(px);
  }
  Bytes f = bmp(3, 2, 8, 1, data[0]);
  imgReadBmpHeader(f.data(), int32_t(f.size()), &info);
  uint8_t* px = imgExpandIndexed(f.data(), int32_t(f.size()), &info);
  EXPECT_EQ(px[0], 5);
  EXPECT_EQ(px[2], 5);
  EXPECT_EQ(px[3], 0);  // row padding stays clear
  EXPECT_EQ(px[4], 0);  // the run does not wrap into the next row
  hostFree(px);
}

}  // namespace

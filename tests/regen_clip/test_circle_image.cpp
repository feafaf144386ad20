// The program end to end: a layout whose viewport is clipped by a circle converts into a bitmap
// whose model ink is a disk, not the viewport's square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"

namespace {

// The key under which the test stores its layout choice for the converter to read.
const char kSettingsKey[] = "software\\QuorvaneSoftware\\RastellePro\\Settings";

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // palette indexes, row 0 at the top
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Loads the whole file and returns the palette indexes of an 8-bit BMP. A missing file, a short
// header, another pixel depth or truncated pixel data gives a Bitmap of width 0, which the test
// checks before it reads a pixel.
Bitmap readBitmap(const std::string& path) {
  Bitmap bm;
  std::vector<uint8_t> b;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
    fclose(f);
  }
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  if (b.size() < 54 || b[0] != 'B' || b[28] != 8) return bm;
  const uint32_t off = u32(10);
  // The height is read as signed, so a file that stores its rows top first (negative height) is
  // refused below.
  const int w = int(u32(18)), h = int(int32_t(u32(22)));
  // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8.
  const size_t stride = (size_t(w) + 3) & ~size_t(3);
  if (w <= 0 || h <= 0 || off + stride * size_t(h) > b.size()) return bm;
  bm.width = w, bm.height = h;
  bm.pixels.resize(size_t(w) * size_t(h));
  // Stored rows run from the bottom up, so y = 0 of a 3-row image comes from stored row 2.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bm.pixels[size_t(y) * size_t(w) + size_t(x)] = b[off + stride * size_t(h - 1 - y) + size_t(x)];
  return bm;
}

TEST(CircleViewportImage, ModelInkIsADisk) {
  TempTree tree;
  tree.dir("out");
  const std::string registry = tree.at("registry.ini");
  std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
  // The registry calls below run in this process and the converter in another. Pointing both at
  // one temporary file is how the layout choice reaches the converter.
  setenv("RVX_REGISTRY", registry.c_str(), 1);
  RegCreateKey(kSettingsKey);
  RegSetDword(kSettingsKey, "OutputLayout", 2);
  RegSetString(kSettingsKey, "OutputLayoutName", "Layout1");
  setenv("RVX_REGISTRY", saved.c_str(), 1);
  const std::string out = tree.at("out/circle.bmp");
  ProcessResult r =
      RunProgram(std::string(RVX_BIN_DIR) + "/rvx",
                 {"/InFile", std::string(RVX_CLIP_FIXTURES) + "/circle_viewport.dxf", "/OutFile", out, "/Hide"},
                 {{"RVX_REGISTRY", registry}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  Bitmap bm = readBitmap(out);
  ASSERT_GT(bm.width, 0);
  // The box of the model's colour-1 ink.
  int x0 = bm.width, y0 = bm.height, x1 = -1, y1 = -1;
  long ink = 0;
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x)
      if (bm.at(x, y) == 1) {
        ++ink;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GT(ink, 500);
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  EXPECT_NEAR(double(w) / h, 1.0, 0.1);
  // A disk inscribed in the box leaves its corners empty; the square viewport would fill them.
  const int c = w * 12 / 100;
  long corners = 0, middle = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (bm.at(x, y) != 1) continue;
      bool left = x<x0 + c, right = x> x1 - c, top = y<y0 + c, bottom = y> y1 - c;
      // With w = 200, c is 24: the innermost point of a corner block lies 76 from the centre on
      // both axes, about 107 away, beyond the radius of 100.
      if ((left || right) && (top || bottom)) ++corners;
      if (std::abs(x - (x0 + x1) / 2) < w / 8 && std::abs(y - (y0 + y1) / 2) < h / 8) ++middle;
    }
  EXPECT_EQ(corners, 0);
  EXPECT_GT(middle, 0);
}

}  // namespace

// Metafiles written by a conversion, read back by readers that did not write them: the enhanced
// metafile by the record reader of the drawing-services tests (checked and played back onto a
// canvas), the Windows metafile by libwmf's wmf2gd. Both must show the drawing the bitmap of
// the same conversion shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/app/temp_tree.h"
#include "tests/win/metafile_reader.h"
#include "tests/win/win_test_util.h"

namespace {

using namespace mfread;

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A picture as ink (true) or background, row 0 at the top.
struct InkMap {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[(size_t)y * width + x]; }
  size_t count() const {
    size_t n = 0;
    for (bool b : ink) n += b;
    return n;
  }
  // Whether there is ink within `r` pixels of the point (fx, fy) given as fractions of the page.
  bool near(double fx, double fy, int r) const {
    int cx = (int)(fx * width), cy = (int)(fy * height);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (at(cx + dx, cy + dy)) return true;
    return false;
  }
};

// Ink of an uncompressed 1-, 8- or 24-bit BMP: pixels whose colour differs from the corner's.
InkMap bmpInk(const std::vector<uint8_t>& b) {
  InkMap m;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return m;
  uint32_t offBits = u32(b, 10);
  int w = i32(b, 18), h = i32(b, 22), bpp = u16(b, 28);
  if (w <= 0 || h <= 0 || (bpp != 1 && bpp != 8 && bpp != 24)) return m;
  size_t stride = (((size_t)w * bpp + 31) / 32) * 4;
  if (offBits + stride * h > b.size()) return m;
  auto rgb = [&](int x, int y) -> uint32_t {
    const uint8_t* row = &b[offBits + (size_t)(h - 1 - y) * stride];
    if (bpp == 24) return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    int index = bpp == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
    return u32(b, 54 + 4 * (size_t)index) & 0xFFFFFF;
  };
  m.width = w;
  m.height = h;
  m.ink.resize((size_t)w * h);
  uint32_t background = rgb(0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.ink[(size_t)y * w + x] = rgb(x, y) != background;
  return m;
}

InkMap pngInk(const Png& p) {
  InkMap m;
  m.width = p.width;
  m.height = p.height;
  m.ink.resize((size_t)p.width * p.height);
  const uint8_t* c0 = &p.rgb[0];
  for (size_t i = 0; i < m.ink.size(); ++i) {
    const uint8_t* c = &p.rgb[i * 3];
    m.ink[i] = std::abs(c[0] - c0[0]) + std::abs(c[1] - c0[1]) + std::abs(c[2] - c0[2]) > 96;
  }
  return m;
}

// Share of `a`'s ink that `b` has near the same place of the page.
double agreement(const InkMap& a, const InkMap& b, int radius) {
  size_t inked = 0, found = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y)) {
        ++inked;
        found += b.near((x + 0.5) / a.width, (y + 0.5) / a.height, radius);
      }
  return inked ? (double)found / inked : 0;
}

class RvxMetafiles : public ::testing::TestWithParam<const char*> {
 protected:
  // Converts the sample drawing into `ext`; the path of the one output.
  std::string convert(const char* ext) {
    {
      std::ofstream reg(tree.at("registry.ini"));  // one output: the drawing's current layout
      reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n";
    }
    std::string out = tree.at(std::string("x.") + ext);
    std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("registry.ini")},
                                              {"XDG_RUNTIME_DIR", tree.path()},
                                              {"TMPDIR", tree.path()}};
    std::string drawing = std::string(RVX_SOURCE_DIR) + "/samples/" + GetParam();
    ProcessResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx", {"/InFile", drawing, "/OutFile", out}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
  TempTree tree;
};

TEST_P(RvxMetafiles, EnhancedAndWindowsMetafilesShowWhatTheBitmapShows) {
  InkMap bitmap = bmpInk(readAll(convert("bmp")));
  ASSERT_GT(bitmap.count(), 500u) << "the bitmap of the sample has no drawing on it";

  // Enhanced metafile: every record follows the format, and played back onto a canvas of the
  // size its header gives it draws the bitmap's lines.
  std::vector<uint8_t> emf = readAll(convert("emf"));
  EmfCheck check = checkEmf(emf);
  ASSERT_FALSE(check.records.empty());
  int w = i32(emf, 16) - i32(emf, 8) + 1, h = i32(emf, 20) - i32(emf, 12) + 1;  // bounds
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  // White first, then the colour cube's corners and greys, so that no drawing colour lands on
  // the background entry.
  TestCanvas canvas(w, h, 8,
                    {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                     RGB(0, 255, 255), RGB(255, 0, 255), RGB(128, 128, 128), RGB(192, 192, 192)});
  playEmf(emf, canvas.dc);
  InkMap played;
  played.width = w;
  played.height = h;
  played.ink.resize((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) played.ink[(size_t)y * w + x] = canvas.at(x, y) != canvas.at(0, 0);
  EXPECT_GT(agreement(bitmap, played, 2), 0.95);
  EXPECT_GT(agreement(played, bitmap, 2), 0.95);

  // Windows metafile: well formed, and libwmf draws it like the bitmap.
  std::string wmf = convert("wmf");
  EXPECT_FALSE(checkWmf(readAll(wmf)).empty());
  std::string png = tree.at("wmf.png");
  std::string cmd = "wmf2gd --maxwidth=" + std::to_string(bitmap.width) + " --maxheight=" +
                    std::to_string(bitmap.height) + " --maxsize -t png -o '" + png + "' '" + wmf + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "libwmf-bin (wmf2gd) must be installed";
  Png drawn = readPng(png);
  ASSERT_TRUE(drawn.ok);
  InkMap byLibwmf = pngInk(drawn);
  // libwmf keeps the page's proportions at a slightly different size and has its own edge
  // rules: compare by place on the page, with a wider neighbourhood.
  EXPECT_GT(agreement(bitmap, byLibwmf, 3), 0.9);
  EXPECT_GT(agreement(byLibwmf, bitmap, 3), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Samples, RvxMetafiles, ::testing::Values("plan_r12.dxf", "curves_r2000.dxf"));

}  // namespace

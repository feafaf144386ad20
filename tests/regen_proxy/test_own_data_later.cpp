// Class-based entities without proxy graphics in drawings of a later release (2018, written by
// ezdxf), which the program reads through the DWG kit's release-2000 copy: converted end to end by
// the program, the MULTILEADERs and the MPOLYGONs ink the page where their own groups put them,
// in the colours those groups give. Each fixture holds a frame of colour 6 whose corners the
// generator names; the frame's ink on the page places every drawing point on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/page_ink.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/model_images.h"
#include "tests/support/read_file.h"
#include "tests/regen_proxy/mpolygon_colours.h"

namespace {

std::string fixture(const std::string& name) { return std::string(REGEN_PROXY_FIXTURES) + "/" + name; }

// The colours of the standard colour numbers on a white page (7 draws black there).
uint32_t rgbOfIndex(int aci) {
  switch (aci) {
    case 1:
      return 0xFF0000;
    case 2:
      return 0xFFFF00;
    case 3:
      return 0x00FF00;
    case 4:
      return 0x00FFFF;
    case 5:
      return 0x0000FF;
    case 6:
      return 0xFF00FF;
    case 7:
      return 0x000000;
  }
  ADD_FAILURE() << "colour " << aci << " is not one the fixtures use";
  return 0xFFFFFF;
}

// A MULTILEADER colour group (method byte and value): the colour number it names; 7 for
// BYLAYER (layer 0 of the fixtures is colour 7).
int indexOfColourGroup(int64_t raw) {
  const uint32_t v = uint32_t(raw);
  if ((v >> 24) == 0xC3) return int(v & 0xFF);
  if ((v >> 24) == 0xC0) return 7;
  return 0;
}

// The first group `code` after the group (afterCode, afterValue).
std::string groupAfter(const std::vector<Pair>& pairs, const std::string& afterCode, const std::string& afterValue,
                       const std::string& code) {
  bool seen = false;
  for (const Pair& p : pairs) {
    if (p.code == afterCode && p.value == afterValue)
      seen = true;
    else if (seen && p.code == code)
      return p.value;
  }
  ADD_FAILURE() << "no group " << code << " after " << afterCode << " " << afterValue;
  return "0";
}

// The program's image of a fixture's model, placed by its frame.
class Page {
 public:
  Page(const std::string& name, double fx0, double fy0, double fx1, double fy1)
      : fx0_(fx0), fy0_(fy0), fx1_(fx1), fy1_(fy1) {
    const std::string out = images_.tree.at("page.bmp");
    const ProcessResult r = images_.convert(fixture(name), out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Completed"), std::string::npos) << r.out;
    // Every class entity of these drawings is drawn, none is named as not drawn.
    EXPECT_EQ(r.err.find("not drawn"), std::string::npos) << r.err;
    ok_ = ReadBmp(out, &image_);
    EXPECT_TRUE(ok_) << "no image";
    if (!ok_) return;
    frame_ = InkOf(image_, [](uint32_t c) { return c == 0xFF00FF; });
    EXPECT_GT(frame_.width(), 100);
    ok_ = !frame_.empty() && frame_.width() > 100;
    if (!ok_) return;
    // The same scale across and up: the frame is the drawing's, not stretched.
    const double sx = (frame_.x1 - frame_.x0) / (fx1_ - fx0_), sy = (frame_.y1 - frame_.y0) / (fy1_ - fy0_);
    EXPECT_NEAR(sx / sy, 1.0, 0.02);
    unit_ = sx;
  }
  bool ok() const { return ok_; }
  double pixelsPerUnit() const { return unit_; }

  // Whether a pixel within `radius` pixels of the drawing point has the colour.
  bool colourNear(double x, double y, uint32_t rgb, int radius = 2) const {
    const int px = int(std::lround(frame_.x0 + (x - fx0_) / (fx1_ - fx0_) * (frame_.x1 - frame_.x0)));
    const int py = int(std::lround(frame_.y1 - (y - fy0_) / (fy1_ - fy0_) * (frame_.y1 - frame_.y0)));
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int qx = px + dx, qy = py + dy;
        if (qx >= 0 && qy >= 0 && qx < image_.width && qy < image_.height && (image_.at(qx, qy) & 0xFFFFFF) == rgb)
          return true;
      }
    return false;
  }
  bool blank(double x, double y) const { return colourNear(x, y, 0xFFFFFF, 0); }

  // Pixels of the colour inside the drawing box and outside it (by a margin of two pixels).
  std::pair<long, long> colourInBox(uint32_t rgb, double x0, double y0, double x1, double y1) const {
    long in = 0, out = 0;
    auto toX = [&](double x) { return frame_.x0 + (x - fx0_) / (fx1_ - fx0_) * (frame_.x1 - frame_.x0); };
    auto toY = [&](double y) { return frame_.y1 - (y - fy0_) / (fy1_ - fy0_) * (frame_.y1 - frame_.y0); };
    const double bx0 = toX(x0) - 2, bx1 = toX(x1) + 2, by0 = toY(y1) - 2, by1 = toY(y0) + 2;
    for (int y = 0; y < image_.height; ++y)
      for (int x = 0; x < image_.width; ++x)
        if ((image_.at(x, y) & 0xFFFFFF) == rgb) (x >= bx0 && x <= bx1 && y >= by0 && y <= by1 ? in : out)++;
    return {in, out};
  }

 private:
  ModelImages images_;
  PageImage image_;
  InkBox frame_;
  double fx0_, fy0_, fx1_, fy1_, unit_ = 0;
  bool ok_ = false;
};

TEST(OwnDataLaterRelease, MultileaderWithMTextOnThePage) {
  const std::vector<Pair> pairs = dxfPairs(readFile(fixture("mleader_mtext_r2018.dxf")));
  // Leader colour: the entity-level group 91 after the context; text colour: group 90 in it.
  const int leaderIndex = indexOfColourGroup(std::stoll(groupAfter(pairs, "301", "}", "91")));
  const int textIndex = indexOfColourGroup(std::stoll(groupAfter(pairs, "300", "CONTEXT_DATA{", "90")));
  ASSERT_EQ(leaderIndex, 5);  // the generator's choices, read back from the file
  ASSERT_EQ(textIndex, 1);
  const double arrow = std::stod(groupAfter(pairs, "300", "CONTEXT_DATA{", "140"));
  const double dogleg = std::stod(groupAfter(pairs, "302", "LEADER{", "40"));
  ASSERT_GT(arrow, 0);
  ASSERT_GT(dogleg, 0);
  Page page("mleader_mtext_r2018.dxf", -30, -20, 30, 20);
  ASSERT_TRUE(page.ok());
  const uint32_t leader = rgbOfIndex(leaderIndex), text = rgbOfIndex(textIndex);
  // The leader from its vertex (-20, -10) to the landing point (0, 4), clear of the arrowhead;
  // the landing from there along +x by the dogleg length.
  for (double t = 0.3; t < 0.95; t += 0.1)
    EXPECT_TRUE(page.colourNear(-20 + 20 * t, -10 + 14 * t, leader)) << "leader at " << t;
  for (double t = 0.1; t < 0.95; t += 0.2) EXPECT_TRUE(page.colourNear(dogleg * t, 4, leader)) << "landing at " << t;
  // The arrowhead, its tip at the vertex and `arrow` long along the leader: filled half way
  // down (a little to each side of the line), nothing beside the line beyond it.
  const double len = std::hypot(20.0, 14.0), ux = 20 / len, uy = 14 / len;
  const double side = 2 / page.pixelsPerUnit() + arrow / 40;  // two pixels and a little
  for (double s : {-side, side}) {
    EXPECT_TRUE(page.colourNear(-20 + arrow / 2 * ux - s * uy, -10 + arrow / 2 * uy + s * ux, leader, 0)) << s;
    EXPECT_TRUE(page.blank(-20 + 1.5 * arrow * ux - 3 * s * uy, -10 + 1.5 * arrow * uy + 3 * s * ux)) << s;
  }
  // "Hello", height 2, hangs from its top left corner at (10, 5): ink in the text colour in that
  // box, none elsewhere.
  const auto [in, out] = page.colourInBox(text, 9.8, 2.8, 20, 5.2);
  EXPECT_GT(in, 50);
  EXPECT_EQ(out, 0);
}

TEST(OwnDataLaterRelease, MultileaderWithBlockContentOnThePage) {
  Page page("mleader_block_r2018.dxf", -30, -10, 20, 30);
  ASSERT_TRUE(page.ok());
  const uint32_t black = rgbOfIndex(7);
  // The block MARK, a circle of radius 2, placed at the content location (10, 5); its centre
  // stays blank.
  for (double a = 0; a < 6.2; a += 0.7)
    EXPECT_TRUE(page.colourNear(10 + 2 * std::cos(a), 5 + 2 * std::sin(a), black)) << "circle at " << a;
  EXPECT_TRUE(page.blank(10, 5.5));
  // The leader from (-20, 20) to (0, 5) and its landing on to the circle.
  for (double t = 0.3; t < 0.95; t += 0.2) EXPECT_TRUE(page.colourNear(-20 + 20 * t, 20 - 15 * t, black)) << t;
  EXPECT_TRUE(page.colourNear(4, 5, black));
  EXPECT_TRUE(page.blank(4, 7));
}

TEST(OwnDataLaterRelease, MPolygonsOnThePage) {
  // Each MPOLYGON's colours from its groups: 62 for its loops, 63 for its solid fill.
  const std::vector<Pair> pairs = dxfPairs(readFile(fixture("mpolygon_r2018.dxf")));
  const std::vector<std::array<int, 2>> colours = mpolygonColours(pairs, 2);
  ASSERT_EQ(colours.size(), 2u);
  ASSERT_GT(colours[0][0], 0);
  ASSERT_GT(colours[0][1], 0);  // the square's fill colour, which release 2018 keeps
  ASSERT_GT(colours[1][0], 0);
  Page page("mpolygon_r2018.dxf", -5, -5, 35, 15);
  ASSERT_TRUE(page.ok());
  const uint32_t loops = rgbOfIndex(colours[0][0]), fill = rgbOfIndex(colours[0][1]);
  const uint32_t triangle = rgbOfIndex(colours[1][0]);
  // The square 0..10: its loops, its solid fill between the loops, not in the hole 3..7.
  EXPECT_TRUE(page.colourNear(5, 0, loops));
  EXPECT_TRUE(page.colourNear(3, 5, loops));
  EXPECT_TRUE(page.colourNear(1.5, 5, fill, 0));
  EXPECT_TRUE(page.colourNear(8.5, 8.5, fill, 0));
  EXPECT_TRUE(page.blank(5, 5));
  // The triangle (20, 0) (30, 0) (25, 8): its loop, and ANSI31 lines crossing its inside at
  // y = 2 (from x = 21.25 to 28.75), none outside it on that row.
  EXPECT_TRUE(page.colourNear(25, 0, triangle));
  EXPECT_TRUE(page.colourNear(27.5, 4, triangle));
  int crossings = 0;
  bool before = false;
  for (double x = 21.6; x < 28.4; x += 0.5 / page.pixelsPerUnit()) {
    const bool inked = page.colourNear(x, 2, triangle, 0);
    crossings += inked && !before;
    before = inked;
  }
  EXPECT_GE(crossings, 3);
  for (double x = 15; x < 20.5; x += 0.25) EXPECT_TRUE(page.blank(x, 2)) << x;
}

}  // namespace

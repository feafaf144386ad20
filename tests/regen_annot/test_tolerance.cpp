// TOLERANCE: frame lines around compartments whose widths the MTEXT code measures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "engine/core/blob.h"
#include "engine/core/entity.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/matrix.h"
#include "engine/text/mtext.h"
#include "engine/text/text_style.h"
#include "tests/regen_annot/annot_fixture.h"

namespace {

class ToleranceTest : public AnnotTest {
 protected:
  void SetUp() override {
    withFonts_ = true;
    AnnotTest::SetUp();
  }
  DbHandle tolerance(const char* text, const DbHandle& style, MemBlob* xdata = nullptr) {
    return add(ENT_TOLERANCE, [&](EntityHeader& h, EntityRecord& r) {
      r.tolerance.p10[0] = 50, r.tolerance.p10[1] = 50;
      r.tolerance.direction[0] = 1.0;
      r.tolerance.dimStyle = style;
      std::strcpy(r.tolerance.text, text);
      h.xdata = xdata;
    });
  }
  DbHandle style(double height = 1.0) {
    return addDimStyle([&](DimStyleRecord& d) {
      d.DIMSCALE = 1.0;
      d.DIMTXT = height;
      d.DIMGAP = 0.09;
      d.DIMCLRD = 3;
      d.DIMCLRT = 4;
    });
  }
  // The width the MTEXT code gives a compartment text of height 1 in the built-in font.
  static double width(DrawingDb* db, const char* text) {
    StyleRecord none;
    std::memset(&none, 0, sizeof none);
    TextStyleInfo info;
    char face[512] = {0};
    textStyleFromRecord(&none, &info, face);
    MtextParams mt{};
    mt.height = 1.0;
    mt.refWidth = 1e300;
    mt.attachment = 1;
    mt.direction = 1;
    mt.contents = text;
    Mat4 I;
    matSetIdentity(I);
    double w = 0, h = 0, box[8];
    gText.toleranceMode = 1;
    mtextDrawPass(db, &mt, &info, I, 7, 7, 7, 0, &w, &h, box);
    gText.toleranceMode = 0;
    return w;
  }
  // Frame lines are the pieces drawn in DIMCLRD (colour 3).
  static std::vector<Segment> frame(const std::string& all) {
    std::string lines;
    bool on = false;
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("colour ", 0) == 0)
        on = l == "colour 3";
      else if (on || l.rfind("move", 0) == 0)
        lines += l + "\n";
    }
    std::vector<Segment> out;
    for (const Segment& s : segments(lines))
      if (s.x0 != s.x1 || s.y0 != s.y1) out.push_back(s);
    return out;
  }
};

int dx(double x) { return int(8 * x + 100.5); }
int dy(double y) { return int(8 * y + 0.5); }

// Compartments of widths w1 and w2 at height 1: left edge at 0, separators at w1 + 1 and
// w1 + w2 + 2, top edge at y = 1 and bottom edge at y = -1 across the frame.
TEST_F(ToleranceTest, OneRowOfTwoCompartments) {
  DbHandle s = style();
  tolerance("AB%%vCCC", s);
  std::string all = draw();
  double w1 = width(b_->db(), "AB"), w2 = width(b_->db(), "CCC");
  ASSERT_GT(w1, 0.5);
  ASSERT_GT(w2, w1);
  std::vector<Segment> f = frame(all);
  ASSERT_EQ(f.size(), 5u) << all;
  auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
  // Left edge, the two separators, top edge, bottom edge.
  const double xs[3] = {50, 50 + w1 + 1, 50 + w1 + w2 + 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(near(f[i].x0, dx(xs[i])) && near(f[i].x1, dx(xs[i]))) << i << "\n" << all;
    EXPECT_EQ(f[i].y0, dy(51)) << all;
    EXPECT_EQ(f[i].y1, dy(49)) << all;
  }
  EXPECT_EQ(f[3].y0, dy(51));
  EXPECT_EQ(f[3].y1, dy(51));
  EXPECT_EQ(f[3].x0, dx(50));
  EXPECT_TRUE(near(f[3].x1, dx(xs[2])));
  EXPECT_EQ(f[4].y0, dy(49));
  EXPECT_EQ(f[4].y1, dy(49));
  EXPECT_EQ(f[4].x0, dx(50));
  EXPECT_TRUE(near(f[4].x1, dx(xs[2])));
  // The texts are drawn in DIMCLRT, between the frame lines.
  EXPECT_NE(all.find("colour 4"), std::string::npos);
}

TEST_F(ToleranceTest, FiveEmptyCompartmentsDrawNothing) {
  DbHandle s = style();
  tolerance("%%v%%v%%v%%v%%v", s);
  EXPECT_EQ(geometry(draw()), "");
}

// Rows: a line feed separates them; "^J" only in drawings read from DXF. The second row's box
// spans y from -1 to -3 below the insertion point, and the bottom edge lies at -3.
TEST_F(ToleranceTest, RowsEndAtLineFeedsAndInDxfAtCaretJ) {
  struct Case {
    const char* text;
    uint8_t fileKind;
    int rows;
  };
  for (Case c : {Case{"AB\nCD", 0, 2}, Case{"AB^JCD", 1, 2}, Case{"AB^JCD", 0, 1}}) {
    TearDown();
    SetUp();
    b_->db()->fileKind = c.fileKind;
    DbHandle s = style();
    tolerance(c.text, s);
    std::vector<Segment> f = frame(draw());
    int lowest = 100000;
    for (const Segment& g : f) lowest = std::min({lowest, g.y0, g.y1});
    EXPECT_EQ(lowest, c.rows == 2 ? dy(47) : dy(49)) << c.text << " kind " << int(c.fileKind);
  }
}

// The entity's "ACAD" DSTYLE list overrides DIMTXT (140) and DIMGAP (147).
TEST_F(ToleranceTest, DstyleOverridesOfTheXdata) {
  DbHandle acad = b_->next();
  b_->addAppId("ACAD", acad);
  MemBlob* x = blobCreate(256);
  BlobStream* w = blobOpenWrite(x);
  auto item = std::make_unique<XdataItem>();
  auto put = [&](int16_t code, auto setter) {
    std::memset(item.get(), 0, sizeof *item);
    item->code = code;
    setter(*item);
    xdWriteItem(w, item.get());
  };
  put(1001, [&](XdataItem& i) { i.v.handle = acad; });
  put(1000, [](XdataItem& i) { std::strcpy(i.v.text, "DSTYLE"); });
  put(1002, [](XdataItem& i) { i.v.control = '{'; });
  put(1070, [](XdataItem& i) { i.v.i16 = 140; });
  put(1040, [](XdataItem& i) { i.v.real = 2.0; });
  put(1070, [](XdataItem& i) { i.v.i16 = 147; });
  put(1040, [](XdataItem& i) { i.v.real = -0.25; });
  put(1070, [](XdataItem& i) { i.v.i16 = 176; });
  put(1070, [](XdataItem& i) { i.v.i16 = 3; });
  put(1002, [](XdataItem& i) { i.v.control = '}'; });
  blobCloseWrite(w);
  DbHandle s = addDimStyle([](DimStyleRecord& d) {
    d.DIMSCALE = 1.0;
    d.DIMTXT = 1.0;
    d.DIMCLRD = 1;
    d.DIMCLRT = 4;
  });
  tolerance("AB", s, x);
  std::vector<Segment> f = frame(draw());
  ASSERT_FALSE(f.empty());
  // Height 2: the box from y = 2 to y = -2.
  EXPECT_EQ(f[0].y0, dy(52));
  EXPECT_EQ(f[0].y1, dy(48));
}

// Without any DIMSTYLE the frame takes zeroed values: nothing of height, nothing drawn wrongly.
TEST_F(ToleranceTest, EmptyDimstyleTableGivesZeroedValues) {
  tolerance("AB", DbHandle{});
  std::string all = draw();
  EXPECT_NE(all, "draw failed");
  for (const Segment& g : segments(geometry(all))) {
    EXPECT_LE(std::abs(g.y0 - 400), 1) << all;
    EXPECT_LE(std::abs(g.y1 - 400), 1) << all;
  }
}

}  // namespace

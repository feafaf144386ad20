// TrueType glyphs through the device's outline slot: filled, outlined, measured, released.
#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/text/truetype.h"
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

uint32_t gFlags = 6;
int gFills = 0;
double gLastOrigin[2];

// A unit square of 100 font units at the origin; a blank (code 32) has no contour.
int fakeOutline(uint16_t code, double* origin, void*, void* out, void*) {
  auto* reply = static_cast<GlyphOutlineReply*>(out);
  *reply = GlyphOutlineReply{};
  gLastOrigin[0] = origin[0];
  gLastOrigin[1] = origin[1];
  reply->advance = 600;
  if (code == 32) return 0;
  MemBlob* blob = blobCreate(4096);
  BlobStream* w = blobOpenWrite(blob);
  const double pts[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    double seg[4] = {pts[i][0] + origin[0], pts[i][1] + origin[1], pts[i + 1][0] + origin[0], pts[i + 1][1] + origin[1]};
    blobWrite(w, seg, sizeof seg);
  }
  blobCloseWrite(w);
  reply->contours = static_cast<MemBlob**>(hostMalloc(sizeof(MemBlob*)));
  reply->pointCounts = static_cast<uint16_t*>(hostMalloc(sizeof(uint16_t)));
  reply->contours[0] = blob;
  reply->pointCounts[0] = 5;
  reply->contourCount = 1;
  reply->flags = gFlags;
  return 0;
}

void recordFill(DrawingDb*, Mat4*, uint16_t count, const uint16_t* points, MemBlob**) {
  ++gFills;
  recorded().push_back("F " + std::to_string(count) + " " + std::to_string(points[0]));
}

int resolver(void* request, void*) {
  auto* r = static_cast<TrueTypeFontRequest*>(request);
  std::snprintf(r->faceName, sizeof r->faceName, "/fonts/test.ttf");
  return 1;
}

class TrueType : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ASSERT_EQ(engStartDevice(), 1);
    gDevice->glyphOutline = fakeOutline;
    gEngine->glyphRoutine = reinterpret_cast<EngRoutine>(&textDrawTrueTypeGlyph);
    gEngine->trueTypeResolver = resolver;
    textFillContoursHook = recordFill;
    gFlags = 6;
    gFills = 0;
    font = fontFind(db, "test.ttf", FONT_WANT_MAIN, nullptr, nullptr, -1);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->kind, FONT_KIND_TRUETYPE);
  }
  void TearDown() override {
    textFillContoursHook = nullptr;
    engStopDevice();
    TextTest::TearDown();
  }
  FontRecord* font = nullptr;
};

TEST_F(TrueType, FilledGlyphsAndBlanks) {
  GlyphDrawState st{};
  st.mainFont = font;
  st.penVisible = 1;
  st.scaleX = st.scaleY = 1;
  shxDrawShape(db, 'A', font, &st, 0, nullptr, nullptr);
  EXPECT_EQ(recorded(), std::vector<std::string>{"F 1 5"});
  EXPECT_EQ(st.penX, 600);
  shxDrawShape(db, ' ', font, &st, 0, nullptr, nullptr);
  EXPECT_EQ(gFills, 1);
  EXPECT_EQ(st.penX, 1200);
  EXPECT_EQ(gLastOrigin[0], 600);
}

TEST_F(TrueType, OutlineOnlyAndUnderlineAtTheTrueTypeUnit) {
  gFlags = 1 | 4;
  GlyphDrawState st{};
  st.mainFont = font;
  st.penVisible = 1;
  shxDrawShape(db, 'A', font, &st, 2, nullptr, nullptr);
  std::vector<std::string> s = recorded();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "L 0.0000 0.0000 100.0000 0.0000");
  EXPECT_EQ(s[4], "L 0.0000 -200.0000 600.0000 -200.0000");
}

TEST_F(TrueType, MeasuringGrowsTheBoxAndDrawsNothing) {
  TextParams p{};
  p.height = 10;
  p.widthFactor = 1;
  double box[8], descent;
  ASSERT_EQ(textMeasure(db, "AA", &p, 0, "test.ttf", nullptr, 0, box, &descent), 1);
  EXPECT_TRUE(recorded().empty());
  EXPECT_NEAR(box[0], 0, 1e-9);
  EXPECT_NEAR(box[4], 7, 1e-9);  // second square from 600 to 700 units; 1000 units are the height 10
  EXPECT_NEAR(box[5], 1, 1e-9);
}

TEST_F(TrueType, TextInATrueTypeStyle) {
  TextStyleInfo style{};
  style.fontFile = "test.ttf";
  style.widthFactor = 1;
  style.styleKey = -1;
  TextParams p{};
  p.height = 10;
  p.widthFactor = 1;
  Mat4 id;
  matSetIdentity(id);
  double insert[3] = {0, 0, 0};
  ASSERT_EQ(textDrawString(db, insert, "AB", &style, &p, id, 0), 1);
  EXPECT_EQ(gFills, 2);
}

}  // namespace

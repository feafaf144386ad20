// TrueType glyphs through the device's outline slot: filled, outlined, measured, released.
#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/regen/matrix.h"
#include "engine/text/truetype.h"
#include "tests/text/text_fixture.h"
#include "tests/support/xorshift.h"

using namespace texttest;

namespace {

// Reply flags that fakeOutline hands back. With 6 the glyph arrives as a fill, with 1 | 4 as
// separate lines; SetUp puts 6 back before each test.
uint32_t gFlags = 6;
int gFills = 0;
double gLastOrigin[2];

// A unit square of 100 font units at the origin; a blank (code 32) has no contour.
int fakeOutline(uint16_t code, double* origin, void*, void* out, void*) {
  auto* reply = static_cast<GlyphOutlineReply*>(out);
  *reply = GlyphOutlineReply{};
  // Kept so that a test can check where the pen stood when the glyph was asked for.
  gLastOrigin[0] = origin[0];
  gLastOrigin[1] = origin[1];
  // Set before the return for a blank, so a space still moves the pen although it has no contour.
  reply->advance = 600;
  if (code == 32) return 0;
  MemBlob* blob = blobCreate(4096);
  BlobStream* w = blobOpenWrite(blob);
  const double pts[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  // Five points give four segments, each stored with both of its ends and already moved by the
  // origin. The point count below is therefore 5, not 4.
  for (int i = 0; i < 4; ++i) {
    double seg[4] = {pts[i][0] + origin[0], pts[i][1] + origin[1], pts[i + 1][0] + origin[0],
                     pts[i + 1][1] + origin[1]};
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

// Contours served by outlineOfCase: segments as the device gives them, each four doubles, in
// blobs of chunks of gCaseChunk bytes.
std::vector<std::vector<double>> gCaseContours;
// Block size for the blobs of outlineOfCase. The measuring test varies it so that segments are
// also split between blocks.
int16_t gCaseChunk = 4096;

int outlineOfCase(uint16_t, double*, void*, void* out, void*) {
  auto* reply = static_cast<GlyphOutlineReply*>(out);
  *reply = GlyphOutlineReply{};
  const size_t n = gCaseContours.size();
  reply->contours = static_cast<MemBlob**>(hostMalloc(n * sizeof(MemBlob*)));
  reply->pointCounts = static_cast<uint16_t*>(hostMalloc(n * sizeof(uint16_t)));
  for (size_t i = 0; i < n; ++i) {
    MemBlob* blob = blobCreate(gCaseChunk);
    BlobStream* w = blobOpenWrite(blob);
    blobWrite(w, gCaseContours[i].data(), int32_t(gCaseContours[i].size() * sizeof(double)));
    blobCloseWrite(w);
    reply->contours[i] = blob;
    // Four doubles make a segment and n segments have n + 1 points: 8 doubles are 2 segments, so 3
    // points. Segments that do not join are counted the same way.
    reply->pointCounts[i] = uint16_t(gCaseContours[i].size() / 4 + 1);
  }
  reply->contourCount = int16_t(n);
  // With this flag the blobs and both arrays pass to the engine; the test allocates them anew each
  // round and does not release them itself.
  reply->flags = 6 | GLYPH_REPLY_ENGINE_FREES;
  return 0;
}

void recordFill(DrawingDb*, Mat4*, uint16_t count, const uint16_t* points, MemBlob**) {
  // A fill is logged among the line calls as "F", the number of contours and the points of the
  // first one, so the square reads "F 1 5".
  ++gFills;
  recorded().push_back("F " + std::to_string(count) + " " + std::to_string(points[0]));
}

// Answers each request with the same made-up path and reports success, so the tests need no
// installed font.
int resolver(void* request, void*) {
  auto* r = static_cast<TrueTypeFontRequest*>(request);
  std::snprintf(r->faceName, sizeof r->faceName, "/fonts/test.ttf");
  return 1;
}

class TrueType : public TextTest {
 protected:
  // The device must be started before its outline slot can be replaced, and the resolver is in
  // place before fontFind looks up test.ttf.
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
    // The hook is a global that outlives the fixture, so it is cleared here to keep later tests
    // from recording fills.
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
  // The same state is used again, so the pen goes on from 600: the blank is asked for at origin
  // 600, adds its own 600 and leaves the fill count at 1.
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
  // Four sides come first, then the underline over the full advance of 600. It lies a fifth of the
  // 1000-unit height below the baseline, hence -200, although st.unitHeight is zero.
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
  // The square's 100 units times 10 / 1000 give 1. The box follows the ink, so its right end is 7
  // and not the full advance of 12.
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

// A measured glyph grows the box by both ends of every segment, each placed by the box's matrix:
// outlines whose segments join and whose do not, points met twice, zeros of both signs, under
// turned, sheared, mirrored and moved matrices, in blobs whose chunks hold many segments or cut
// them. The box must come out bit for bit.
TEST_F(TrueType, MeasuringTakesBothEndsOfEverySegmentAsPlaced) {
  gDevice->glyphOutline = outlineOfCase;
  // A fixed seed gives the same 400 cases on every run, so a round number in a failure message can
  // be reproduced.
  XorShift64 next(0x9E3779B97F4A7C15ull);
  // Zeros of either sign come up in a quarter of the draws and whole numbers in an eighth; the
  // rest are fractions between about -1003 and 1003, which make rounding differences show.
  auto value = [&] {
    switch (next() % 8) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return double(int64_t(next() % 2000) - 1000);
      default:
        return (double(next() % 2000000) - 1000000) / 997.0;
    }
  };
  for (int round = 0; round < 400; ++round) {
    // A segment takes 32 bytes. 40, 100 and 1000 are not multiples of that, so a block can end
    // inside a segment, while 4096 holds 128 whole ones.
    static const int16_t chunks[] = {4096, 40, 100, 1000};
    gCaseChunk = chunks[round % 4];
    gCaseContours.assign(1 + next() % 3, {});
    for (auto& contour : gCaseContours) {
      double at[2] = {value(), value()};
      // Even rounds go up to 200 segments, or 6400 bytes, enough to run past even a 4096-byte
      // block. Odd rounds stay at 12 or fewer.
      for (int k = 0, n = 1 + int(next() % (round % 2 ? 12 : 200)); k < n; ++k) {
        if (next() % 5 == 0) at[0] = value(), at[1] = value();  // a segment that does not join
        double to[2] = {value(), value()};
        if (next() % 6 == 0) to[0] = at[0], to[1] = at[1];  // a point met twice
        contour.insert(contour.end(), {at[0], at[1], to[0], to[1]});
        at[0] = to[0];
        at[1] = to[1];
      }
    }
    Mat4 m;
    matSetIdentity(m);
    // The 0.01 keeps the scale away from zero; a negative sign mirrors the outline.
    double turn = double(next() % 628) / 100.0, scale = (next() % 2 ? -1.0 : 1.0) * (0.01 + double(next() % 500) / 7.0);
    m[0][0] = scale * std::cos(turn);
    m[0][1] = scale * std::sin(turn);
    // A third of the draws drop the sine term, and the added 0, 0.2 or 0.4 shears the axes.
    m[1][0] = -std::sin(turn) * (next() % 3 ? 1.0 : 0.0) + double(next() % 3) / 5.0;
    m[1][1] = std::cos(turn);
    m[3][0] = value();
    m[3][1] = value();
    if (round % 7 == 0) matSetIdentity(m);

    // The low corner starts huge and the high corner hugely negative, so the first point sets
    // both. Slots 0, 1 and 4, 5 hold x and y of the two corners.
    double want[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
    for (const auto& contour : gCaseContours)
      for (size_t k = 0; k + 4 <= contour.size(); k += 4)
        for (int end = 0; end < 2; ++end) {
          double in[4] = {contour[k + 2 * end], contour[k + 2 * end + 1], 0, 1}, out[4];
          matTransformPoint(in, m, out);
          // Strict comparisons keep the value met first on a tie. Since 0.0 and -0.0 compare
          // equal, the order of segments and ends decides which zero stays, and the measured box
          // must agree.
          if (out[0] < want[0]) want[0] = out[0];
          if (out[1] < want[1]) want[1] = out[1];
          if (out[0] > want[4]) want[4] = out[0];
          if (out[1] > want[5]) want[5] = out[1];
        }
    double box[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
    GlyphDrawState st{};
    st.mainFont = font;
    textDrawTrueTypeGlyph(&st, 'A', &font->trueTypeRequest, db, nullptr, 0, box, &m, 0, 0);
    // Bytes are compared because == would accept 0.0 for -0.0.
    for (int i : {0, 1, 4, 5})
      EXPECT_EQ(std::memcmp(&box[i], &want[i], sizeof(double)), 0)
          << round << " " << i << ": " << box[i] << " " << want[i];
  }
  gCaseContours.clear();
  gCaseChunk = 4096;
}

}  // namespace

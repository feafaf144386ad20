// POINT marks, RAY and XLINE per viewport, polygon meshes and polyface meshes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/list.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/rays.h"
#include "engine/regen/walk.h"
#include "tests/regen_linetypes/lt_fixture.h"

namespace {

// Fills a RegenWalk by hand, so a test can write one record and call a drawing routine directly
// instead of walking a whole drawing. Viewport 0 puts world (0, 0) at device (100, 100) with 10
// device units per unit; the expected streams below are worked out from that.
class MarkTest : public LinetypeTest {
 protected:
  void SetUp() override {
    LinetypeTest::SetUp();
    setViewport(0, 10, 100, 100);
    std::memset(&walk_, 0, sizeof walk_);
    walk_.db = db();
    walk_.header = gEngine->currentHeader;
    walk_.record = gEngine->currentRecord;
    walk_.viewports = viewports_;
    walk_.nviewports = 1;
    matSetIdentity(walk_.block);
    std::strcpy(walk_.layer.name, "0");
    gDevice->arcQuality = 10;
  }
  void point(double x, double y) {
    header_.kind = ENT_POINT;
    // Clears the point's fields first, so that a value left by an earlier case cannot shape this
    // one.
    std::memset(walk_.record, 0, sizeof(EntPoint));
    walk_.record->point.p10[0] = x, walk_.record->point.p10[1] = y;
    regenDrawPointEntity(&walk_);
  }
  RegenWalk walk_;
};

// With PDSIZE 1 the square and the tick reach half the size, 5 device units, while the arms of the
// plus and the X are 10 long. An X arm therefore spans 10 x 0.7071 = 7.07 on each axis: 92.93 is
// truncated to 92 and 107.07 to 107. The DEFPOINTS comparison minds case, and mode 1 stays empty
// even there. Mode 66 is 64 (square) plus 2 (plus).
TEST_F(MarkTest, PointModes) {
  b_.vars().PDSIZE = 1.0;
  struct Case {
    int16_t mode;
    const char* layer;
    const char* stream;
  } cases[] = {
      {0, "0", "move 100 100\nline 100 100"},
      {1, "0", ""},
      {1, "DEFPOINTS", ""},
      {2, "0", "move 100 100\nline 100 100\nmove 100 90\nline 100 110\nmove 90 100\nline 110 100"},
      {3, "0", "move 92 92\nline 107 107\nmove 92 107\nline 107 92"},
      {3, "DEFPOINTS", "move 100 100\nline 100 100"},
      {3, "defpoints", "move 92 92\nline 107 107\nmove 92 107\nline 107 92"},
      {4, "0", "move 100 100\nline 100 100\nline 100 105"},  // the tick starts at the dot
      {66, "0",
       "move 100 100\nline 100 100\nmove 100 90\nline 100 110\nmove 90 100\nline 110 100\n"
       "move 95 105\nline 105 105\nline 105 95\nline 95 95\nline 95 105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SCOPED_TRACE(c.layer);
    rec_.clear();
    // A move is left out when the pen already stands at the start point. The first case leaves it
    // at (100, 100) and the two empty cases do not shift it, so without this reset mode 2 would
    // lose its opening move.
    gDevice->penX = gDevice->penY = -2000000000;
    b_.vars().PDMODE = c.mode;
    std::strcpy(walk_.layer.name, c.layer);
    point(0, 0);
    EXPECT_EQ(rec_.text(), c.stream);
  }
}

TEST_F(MarkTest, PlusAndCircle) {
  // PDMODE 34: the dot, a plus whose arms reach 1, a circle of radius 0.5 in 40 chords.
  b_.vars().PDMODE = 34;
  b_.vars().PDSIZE = 1.0;
  point(0, 0);
  const std::vector<Stroke> s = strokes();
  ASSERT_EQ(s.size(), 3u + 40u);
  EXPECT_EQ(s[1].y0, 90);
  EXPECT_EQ(s[1].y1, 110);
  // Strokes 0 to 2 are the dot and the two plus arms; the chords start at 3. Their ends are whole
  // device units, so the distance from the centre can only be near 5.
  for (size_t i = 3; i < s.size(); ++i) {
    double r = std::hypot(s[i].x1 - 100.0, s[i].y1 - 100.0);
    EXPECT_NEAR(r, 5.0, 1.0) << i;
  }
}

TEST_F(MarkTest, SizeFromTheViewHeight) {
  // PDSIZE -10: 5 % of the view height; 0: 2 %; no marks in a sheet with several viewports.
  st()->viewports[0].viewHeight = 40;
  b_.vars().PDMODE = 3 | 64;
  // Worked for a view height of 40: 5 % is a size of 2, half of it 1 unit or 10 device units; 2 %
  // is 0.8, half of it 4 device units. An absolute PDSIZE of 1 gives 5 and still draws on the
  // sheet. The six strokes are two for the X, then four for the square, so index 2 is its top
  // edge.
  const struct {
    double pdsize;
    uint8_t paper;
    int16_t inUse;
    size_t strokes;
    int halfSide;  // device half side of the square
  } cases[] = {{-10, 0, 1, 6, 10}, {0, 0, 1, 6, 4}, {0, 1, 3, 0, 0}, {-10, 1, 3, 0, 0}, {1, 1, 3, 6, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdsize);
    rec_.clear();
    b_.vars().PDSIZE = c.pdsize;
    st()->paperSpace = c.paper;
    st()->paperPass = c.paper;  // drawn on the sheet
    st()->viewportsInUse = c.inUse;
    point(0, 0);
    const std::vector<Stroke> s = strokes();
    ASSERT_EQ(s.size(), c.strokes);
    if (c.strokes) {
      EXPECT_EQ(s[2].x1 - 100, c.halfSide);  // the square's top edge ends at +h
    }
  }
}

// Sets up a sheet with two model viewports whose device boxes are 100 wide, from x = 0 and from x
// = 200. World (0, 0) falls on the middle of each box, so one ray must be cut twice, to different
// device ends.
class RayTest : public MarkTest {
 protected:
  void SetUp() override {
    MarkTest::SetUp();
    st()->paperSpace = 1;
    st()->paperPass = 0;
    st()->viewportsInUse = 3;
    std::memset(st()->targetSet, 0xFF, sizeof st()->targetSet);
    setViewport(1, 10, 50, 50);
    setViewport(2, 10, 250, 50);
    const double boxes[3][4] = {{0, 0, 400, 200}, {0, 0, 100, 100}, {200, 0, 300, 100}};
    for (int v = 0; v < 3; ++v) std::memcpy(st()->viewports[v].clipRect, boxes[v], sizeof boxes[v]);
    walk_.nviewports = 3;
  }
  void ray(int16_t kind, double x, double y, double dx, double dy) {
    header_.kind = kind;
    // The second triple of EntLine holds a direction here, not an end point.
    walk_.record->line = EntLine{{x, y, 0}, {dx, dy, 0}};
    regenDrawRayXline(&walk_);
  }
};

// Strokes compared with one device unit of slack: the far points lie 1e10 away.
void expectNear(const Stroke& s, int x0, int y0, int x1, int y1) {
  EXPECT_LE(std::abs(s.x0 - x0), 1) << s.x0;
  EXPECT_LE(std::abs(s.y0 - y0), 1) << s.y0;
  EXPECT_LE(std::abs(s.x1 - x1), 1) << s.x1;
  EXPECT_LE(std::abs(s.y1 - y1), 1) << s.y1;
}

// The stroke begins at the end lying in the given direction, hence right to left: 100 to 0, then
// 300 to 200.
TEST_F(RayTest, XlineIsCutToEachViewport) {
  ray(ENT_XLINE, 0, 0, 1, 0);
  const std::vector<Stroke> s = strokes();
  ASSERT_EQ(s.size(), 2u);
  expectNear(s[0], 100, 50, 0, 50);
  expectNear(s[1], 300, 50, 200, 50);
}

TEST_F(RayTest, RayStartsAtItsBase) {
  ray(ENT_RAY, 0, 0, 0, 1);  // upwards from the viewports' centre line
  const std::vector<Stroke> s = strokes();
  ASSERT_EQ(s.size(), 2u);
  expectNear(s[0], 50, 100, 50, 50);
  expectNear(s[1], 250, 100, 250, 50);
  rec_.clear();
  // In viewport 2 the base also lies outside: 250 + 10 x 10 = 350, beyond the right edge at 300.
  ray(ENT_RAY, 10, 0, 1, 0);  // starts right of viewport 1 and points away; still crosses nothing
  EXPECT_EQ(strokes().size(), 0u);
}

TEST_F(RayTest, AHiddenViewportGetsNothing) {
  // A set bit hides the viewport of that number, so bit 2 leaves just viewport 1.
  st()->viewportMask[0] = 1 << 2;
  ray(ENT_XLINE, 0, 0, 1, 0);
  const std::vector<Stroke> s = strokes();
  ASSERT_EQ(s.size(), 1u);
  expectNear(s[0], 100, 50, 0, 50);
  EXPECT_EQ(st()->targetSet[0], 0xFF);  // put back after each viewport
}

TEST(ClipToBox, BordersAndVerticals) {
  const double box[4] = {0, 0, 10, 10};
  double a[2] = {5, -5}, b[2] = {5, 20};
  // The points are cut in place and come back exchanged: a, which started below the box, holds the
  // top cut and b the bottom one.
  ASSERT_EQ(regenClipToBox(a, b, box), 1);
  EXPECT_EQ(a[1], 10);
  EXPECT_EQ(b[1], 0);
  double c[2] = {0, -3}, d[2] = {0, 13};  // on the left edge: accepted
  EXPECT_EQ(regenClipToBox(c, d, box), 1);
  double e[2] = {11, 0}, f[2] = {20, 5};
  EXPECT_EQ(regenClipToBox(e, f, box), 0);
}

// Meshes read their vertices from the entity list after the POLYLINE.
class MeshTest : public MarkTest {
 protected:
  void SetUp() override {
    MarkTest::SetUp();
    list_ = dbListCreate();
    walk_.list = list_;
  }
  void TearDown() override {
    // The entities go first, while both the list and the database they belong to still exist.
    dbFreeEntityList(db(), list_);
    dbListDestroy(list_);
    MarkTest::TearDown();
  }
  void add(int16_t kind, const EntityRecord& r, int16_t colour = 256) {
    EntityHeader h{};
    h.kind = kind;
    EntityRecord rec = r;
    dbInitEntityRecord(db(), &h, &rec);
    // The caller's values replace the record defaults set by the call above; what that call wrote
    // to the header is kept.
    rec = r;
    h.handle = b_.next();
    h.layer = b_.layerZero();
    h.colour = colour;
    ASSERT_EQ(dbAppendEntity(db(), list_, &h, &rec), 1);
  }
  void vertex(double x, double y, int16_t flags, std::initializer_list<int16_t> index = {}, int16_t colour = 256) {
    EntityRecord r{};
    r.vertex.p10[0] = x, r.vertex.p10[1] = y;
    r.vertex.flags = flags;
    for (int16_t i : index) r.vertex.index[r.vertex.indexCount++] = i;
    add(ENT_VERTEX, r, colour);
  }
  // Closes the vertex sequence with a SEQEND and rewinds the list, since the drawer reads vertices
  // from the current position. Call it once, after all the vertices.
  void draw(int16_t flags, int16_t m, int16_t n) {
    EntityRecord r{};
    add(ENT_SEQEND, r);
    dbRewindEntities(list_);
    header_.kind = ENT_POLYLINE;
    walk_.record->polyline = EntPolyline{};
    walk_.record->polyline.flags = flags;
    walk_.record->polyline.mCount = m;
    walk_.record->polyline.nCount = n;
    regenDrawMeshEntity(&walk_);
  }
  DbList* list_ = nullptr;
};

TEST_F(MeshTest, TwoByTwoMesh) {
  for (auto p : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) vertex(p.first, p.second, 64);
  draw(16, 2, 2);
  EXPECT_EQ(rec_.text(), "move 100 100\nline 110 100\nmove 100 100\nline 100 110\nline 110 110\nline 110 100");
  // The drawer reads entities into the current header, so SEQEND here shows that it read the whole
  // sequence.
  EXPECT_EQ(header_.kind, ENT_SEQEND);
}

TEST_F(MeshTest, ClosedInMAddsTheRowBackToTheFirst) {
  for (auto p : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) vertex(p.first, p.second, 64);
  draw(16 | 1, 2, 2);
  // The first row counts as one more row: two column edges and its own row edge again.
  EXPECT_EQ(strokes().size(), 4u + 3u);
}

TEST_F(MeshTest, PolyfaceSkipsInvisibleAndInvalidEdges) {
  vertex(0, 0, 64 | 128);
  vertex(1, 0, 64 | 128);
  vertex(1, 1, 64 | 128);
  vertex(0, 0, 128, {1, -2, 3});    // 2-3 invisible
  vertex(0, 0, 128, {1, 2, 9}, 5);  // vertex 9 does not exist: 2-9 and 9-1 are left out
  draw(64, 0, 0);
  // The second face needs no move, because edge 3-1 of the first left the pen at vertex 1.
  EXPECT_EQ(rec_.text(),
            "colour 7\nmove 100 100\nline 110 100\nmove 110 110\nline 100 100\n"  // layer colour: 1-2, 3-1
            "colour 5\nline 110 100");                                            // its own colour: 1-2
}

TEST_F(MeshTest, SplframeDrawsEveryEdge) {
  b_.vars().SPLFRAME = 1;
  vertex(0, 0, 64 | 128);
  vertex(1, 0, 64 | 128);
  vertex(1, 1, 64 | 128);
  vertex(0, 0, 128, {1, -2, 3});
  draw(64, 0, 0);
  EXPECT_EQ(strokes().size(), 3u);
}

TEST_F(MeshTest, WideMeshIsNotLimitedInColumns) {
  // 600 columns: more than any fixed previous-row array.
  const int n = 600;
  // Columns lie 0.1 device unit apart, so many row edges have equal ends once truncated; they
  // still count as strokes.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < n; ++i) vertex(i * 0.01, row, 64);
  draw(16, 2, n);
  EXPECT_EQ(strokes().size(), size_t(n - 1) + size_t(n) + size_t(n - 1));
}

}  // namespace

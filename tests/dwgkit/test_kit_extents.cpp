// Header extents from the entities: the box each kind of entity gives, inserts of rotated and
// scaled blocks, sound header extents left as they are, and a 2018 drawing rewritten at release
// 2000 whose extents hold its model-space geometry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;
using namespace rvx::dwgkit;

namespace {

// Shorthands that build one tag from a DXF group code and a value: a real, a whole number, a
// string. The codes the tests lean on are 10/20/30 for a first point, 11/21/31 for a second, 40
// for a radius or height, 50 and 51 for angles in degrees, and 67 set to 1 for paper space.
KTag R(int32_t code, double v) { return KTag::real(code, v); }
KTag I(int32_t code, int64_t v) { return KTag::num(code, v); }
KTag S(int32_t code, const char* v) { return KTag::str(code, v); }

// The type goes in first, under code 0, and the given tags follow in their own order. That order
// carries meaning: an LWPOLYLINE repeats 10 and 20 for every vertex, and a bulge (42) belongs to
// the vertex it follows.
KRecord rec(const char* type, std::vector<KTag> tags) {
  KRecord r;
  r.tags.push_back(KTag::str(0, type));
  for (KTag& t : tags) r.tags.push_back(std::move(t));
  return r;
}

struct Box {
  double lo[3], hi[3];
};

// A drawing that gives no box stops this helper before the corners, still unset, are compared. The
// ASSERT leaves the helper alone, so a loop that calls it goes on to its next case.
void expectBox(const KDrawing& d, bool paper, Box want, double tol = 1e-9) {
  double lo[3], hi[3];
  ASSERT_TRUE(drawingExtents(d, paper, lo, hi));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(lo[k], want.lo[k], tol) << "min axis " << k;
    EXPECT_NEAR(hi[k], want.hi[k], tol) << "max axis " << k;
  }
}

// Makes a drawing from records alone, with no file behind it. HEADER is created though it stays
// empty, because the header tests fetch that section and assign to its records without checking
// for null.
KDrawing withEntities(std::vector<KRecord> ents, std::vector<KRecord> blocks = {}) {
  KDrawing d;
  d.ensureSection("HEADER");
  d.ensureSection("BLOCKS").records = std::move(blocks);
  d.ensureSection("ENTITIES").records = std::move(ents);
  return d;
}

// Some boxes need working out. The arc from 45 to 200 degrees passes 90 and 180, so its top is y =
// 2 and its left x = -2, while its right edge is the start point, 2 cos 45, and its bottom the end
// point, 2 sin 200. An extrusion of (0,0,-1) mirrors x, so the circle centred at (3,1) is boxed
// around (-3,1). A bulge of 1 from (0,0) to (2,0) is a half circle running counter-clockwise below
// the chord, down to y = -1.
TEST(KitExtents, EachKindOfEntityGivesItsBox) {
  struct Case {
    const char* what;
    // A case may need several records: a POLYLINE is followed by its VERTEX records and a SEQEND.
    // Its own point (0,0,0) must not count, or the lower y would be 0 and not 1.
    std::vector<KRecord> ents;
    // Text is boxed by estimate: four characters of height 2 give a width of 8, with 0.3 of the
    // height (0.6) below the baseline. A spline is boxed by its control points. A line with one
    // end at 1e20 is dropped whole; had its good end at (0,0) been kept, the box would start at 0
    // and not at (2,3).
    Box box;
  } cases[] = {
      {"line", {rec("LINE", {R(10, 1), R(20, 2), R(30, 0), R(11, -3), R(21, 5), R(31, 4)})}, {{-3, 2, 0}, {1, 5, 4}}},
      {"point", {rec("POINT", {R(10, 7), R(20, -1), R(30, 2)})}, {{7, -1, 2}, {7, -1, 2}}},
      {"circle", {rec("CIRCLE", {R(10, 10), R(20, 20), R(30, 0), R(40, 5)})}, {{5, 15, 0}, {15, 25, 0}}},
      {"arc of the first quadrant",
       {rec("ARC", {R(10, 0), R(20, 0), R(30, 0), R(40, 2), R(50, 0), R(51, 90)})},
       {{0, 0, 0}, {2, 2, 0}}},
      {"arc through 180 degrees",
       {rec("ARC", {R(10, 0), R(20, 0), R(30, 0), R(40, 2), R(50, 45), R(51, 200)})},
       {{-2, 2 * std::sin(200 * std::numbers::pi / 180), 0}, {2 * std::cos(std::numbers::pi / 4), 2, 0}}},
      {"mirrored circle",
       {rec("CIRCLE", {R(10, 3), R(20, 1), R(30, 0), R(40, 1), R(210, 0), R(220, 0), R(230, -1)})},
       {{-4, 0, 0}, {-2, 2, 0}}},
      {"ellipse",
       {rec("ELLIPSE", {R(10, 0), R(20, 0), R(30, 0), R(11, 4), R(21, 0), R(31, 0), R(40, 0.5)})},
       {{-4, -2, 0}, {4, 2, 0}}},
      {"3dface",
       {rec("3DFACE", {R(10, 0), R(20, 0), R(30, 0), R(11, 1), R(21, 0), R(31, 0), R(12, 1), R(22, 3), R(32, 1),
                       R(13, 0), R(23, 3), R(33, 1)})},
       {{0, 0, 0}, {1, 3, 1}}},
      {"solid",
       {rec("SOLID", {R(10, 0), R(20, 0), R(30, 0), R(11, 2), R(21, 0), R(31, 0), R(12, 0), R(22, 2), R(32, 0),
                      R(13, 2), R(23, 2), R(33, 0)})},
       {{0, 0, 0}, {2, 2, 0}}},
      {"lwpolyline with elevation",
       {rec("LWPOLYLINE", {I(90, 3), I(70, 0), R(38, 5), R(10, 0), R(20, 0), R(10, 4), R(20, 1), R(10, 2), R(20, 6)})},
       {{0, 0, 5}, {4, 6, 5}}},
      {"lwpolyline with a half-circle bulge",
       {rec("LWPOLYLINE", {I(90, 2), I(70, 0), R(10, 0), R(20, 0), R(42, 1), R(10, 2), R(20, 0)})},
       {{0, -1, 0}, {2, 0, 0}}},
      {"polyline and its vertices",
       {rec("POLYLINE", {I(66, 1), R(10, 0), R(20, 0), R(30, 0), I(70, 8)}),
        rec("VERTEX", {R(10, 1), R(20, 1), R(30, 1), I(70, 32)}),
        rec("VERTEX", {R(10, -2), R(20, 3), R(30, 0), I(70, 32)}), rec("SEQEND", {})},
       {{-2, 1, 0}, {1, 3, 1}}},
      {"spline",
       {rec("SPLINE",
            {I(70, 8), R(10, 0), R(20, 0), R(30, 0), R(10, 5), R(20, 9), R(30, 0), R(10, 6), R(20, 1), R(30, 0)})},
       {{0, 0, 0}, {6, 9, 0}}},
      {"text", {rec("TEXT", {R(10, 1), R(20, 1), R(30, 0), R(40, 2), S(1, "ABCD")})}, {{1, 1 - 0.6, 0}, {1 + 8, 3, 0}}},
      {"ray and xline are left out",
       {rec("RAY", {R(10, 1e6), R(20, 0), R(30, 0), R(11, 1), R(21, 0), R(31, 0)}),
        rec("XLINE", {R(10, -1e6), R(20, 0), R(30, 0), R(11, 0), R(21, 1), R(31, 0)}),
        rec("LINE", {R(10, 0), R(20, 0), R(30, 0), R(11, 1), R(21, 1), R(31, 0)})},
       {{0, 0, 0}, {1, 1, 0}}},
      {"coordinates out of range are left out",
       {rec("LINE", {R(10, 0), R(20, 0), R(30, 0), R(11, 1e20), R(21, 1), R(31, 0)}),
        rec("POINT", {R(10, NAN), R(20, 0), R(30, 0)}), rec("POINT", {R(10, 2), R(20, 3), R(30, 0)})},
       {{2, 3, 0}, {2, 3, 0}}},
      {"paper-space entities are left out of model space",
       {rec("LINE", {I(67, 1), R(10, -100), R(20, -100), R(30, 0), R(11, 100), R(21, 100), R(31, 0)}),
        rec("POINT", {R(10, 2), R(20, 3), R(30, 0)})},
       {{2, 3, 0}, {2, 3, 0}}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure reported inside expectBox, whose own messages give just the
    // axis.
    SCOPED_TRACE(c.what);
    expectBox(withEntities(c.ents), false, c.box);
  }
}

// A block of a unit square with its base at (1,1), inserted at (10,20) scaled 2 by 3 and turned
// 90 degrees: relative to its base the square spans (-2..0, -3..0) scaled; turned, (0..3, -2..0).
TEST(KitExtents, InsertCarriesItsBlockScaledTurnedAndPlaced) {
  // The nested insert asks for "square" while the block is called "Square", so block names must be
  // matched without regard to case.
  std::vector<KRecord> blocks = {
      rec("BLOCK", {S(2, "Square"), I(70, 0), R(10, 1), R(20, 1), R(30, 0)}),
      rec("LWPOLYLINE",
          {I(90, 4), I(70, 1), R(10, 0), R(20, 0), R(10, 1), R(20, 0), R(10, 1), R(20, 1), R(10, 0), R(20, 1)}),
      rec("ENDBLK", {}),
      // Nests the square and itself: the cycle is cut, the nesting followed.
      rec("BLOCK", {S(2, "Outer"), I(70, 0), R(10, 0), R(20, 0), R(30, 0)}),
      rec("INSERT", {S(2, "square"), R(10, 0), R(20, 0), R(30, 0)}),
      rec("INSERT", {S(2, "Outer"), R(10, 50), R(20, 50), R(30, 0)}),
      rec("ENDBLK", {}),
  };
  KDrawing d = withEntities(
      {rec("INSERT", {S(2, "Square"), R(10, 10), R(20, 20), R(30, 0), R(41, 2), R(42, 3), R(43, 1), R(50, 90)})},
      blocks);
  // Adding the insertion point (10,20) to the turned span (0..3, -2..0) gives 10..13 by 18..20.
  // Turning before scaling, or leaving out the base point, would give another box.
  expectBox(d, false, {{10, 18, 0}, {13, 20, 0}});

  // Multiple insert: 3 columns 10 apart, 2 rows 5 apart, not turned.
  KDrawing grid = withEntities(
      {rec("INSERT", {S(2, "Square"), R(10, 1), R(20, 1), R(30, 0), I(70, 3), I(71, 2), R(44, 10), R(45, 5)})}, blocks);
  // Inserting at (1,1) cancels the block's base, so the first cell covers 0..1 both ways. The last
  // column lies 2 * 10 further right and the last row 5 further up, hence 21 and 6.
  expectBox(grid, false, {{0, 0, 0}, {21, 6, 0}});

  KDrawing nested = withEntities({rec("INSERT", {S(2, "Outer"), R(10, 100), R(20, 0), R(30, 0)})}, blocks);
  // Inside Outer the square goes in at the origin, so its base (1,1) moves it to -1..0; placing
  // Outer at x = 100 gives 99..100. Outer's insert of itself at (50,50) must add nothing, or the
  // box would reach further up and right.
  expectBox(nested, false, {{99, -1, 0}, {100, 0, 0}});

  // A dimension shows its block where it stands.
  KDrawing dim = withEntities({rec("DIMENSION", {S(2, "Square"), R(10, 500), R(20, 500), R(30, 0)})}, blocks);
  // The point under code 10 of a DIMENSION is no insertion point: neither (500,500) nor the
  // block's base (1,1) shifts the square, which stays at 0..1.
  expectBox(dim, false, {{0, 0, 0}, {1, 1, 0}});
}

// A header variable is a record too, but it opens with its name under code 9 where an entity has
// its type under code 0.
KRecord headerPoint(const char* name, double x, double y, double z) {
  KRecord r;
  r.tags = {KTag::str(9, name), R(10, x), R(20, y), R(30, z)};
  return r;
}

// The pointer checks are ASSERTs so that a missing variable or coordinate ends the helper before
// it is dereferenced. Values are compared in x and y; z is left out.
void expectHeaderPoint(KDrawing& d, const char* name, double x, double y) {
  KRecord* r = d.headerVar(name);
  ASSERT_NE(r, nullptr) << name;
  ASSERT_NE(r->find(10), nullptr);
  ASSERT_NE(r->find(20), nullptr);
  EXPECT_DOUBLE_EQ(r->find(10)->d, x) << name;
  EXPECT_DOUBLE_EQ(r->find(20)->d, y) << name;
}

// The line lies in model space and the circle, marked 67 = 1, in paper space, so the two pairs of
// extents have different right answers. The number returned counts pairs that were set, not single
// variables: 2 stands for model and paper together.
TEST(KitExtents, HeaderExtentsAreSetOnlyWhereTheyAreUnset) {
  std::vector<KRecord> ents = {rec("LINE", {R(10, 1), R(20, 2), R(30, 0), R(11, 3), R(21, 4), R(31, 0)}),
                               rec("CIRCLE", {I(67, 1), R(10, 0), R(20, 0), R(30, 0), R(40, 1)})};
  {
    SCOPED_TRACE("unset model extents, missing paper extents");
    KDrawing d = withEntities(ents);
    // A minimum of 1e20 with a maximum of -1e20 is the unset state, a box turned inside out. The
    // paper-space pair is absent altogether and has to be added, from the unit circle: -1 to 1.
    d.section("HEADER")->records = {headerPoint("$EXTMIN", 1e20, 1e20, 1e20),
                                    headerPoint("$EXTMAX", -1e20, -1e20, -1e20)};
    EXPECT_EQ(mendHeaderExtents(d), 2);
    expectHeaderPoint(d, "$EXTMIN", 1, 2);
    expectHeaderPoint(d, "$EXTMAX", 3, 4);
    expectHeaderPoint(d, "$PEXTMIN", -1, -1);
    expectHeaderPoint(d, "$PEXTMAX", 1, 1);
  }
  {
    SCOPED_TRACE("one corner unset");
    KDrawing d = withEntities(ents);
    // The minimum of -50 looks usable by itself, but a pair is judged and replaced as a whole.
    // Keeping it would mix an old corner with a new one, so (1,2) is expected in its place.
    d.section("HEADER")->records = {headerPoint("$EXTMIN", -50, -50, 0), headerPoint("$EXTMAX", -1e20, -1e20, -1e20),
                                    headerPoint("$PEXTMIN", 0, 0, 0), headerPoint("$PEXTMAX", 9, 9, 0)};
    EXPECT_EQ(mendHeaderExtents(d), 1);
    expectHeaderPoint(d, "$EXTMIN", 1, 2);
    expectHeaderPoint(d, "$EXTMAX", 3, 4);
    expectHeaderPoint(d, "$PEXTMIN", 0, 0);  // sound: stays, though the circle lies outside
    expectHeaderPoint(d, "$PEXTMAX", 9, 9);
  }
  {
    SCOPED_TRACE("sound extents stay, even when they differ from the entities");
    KDrawing d = withEntities(ents);
    // The paper extents here have no size, both corners being (0,0,0). That still counts as sound,
    // since the minimum is not above the maximum, and so the count stays 0.
    d.section("HEADER")->records = {headerPoint("$EXTMIN", -7, -8, 0), headerPoint("$EXTMAX", 70, 80, 0),
                                    headerPoint("$PEXTMIN", 0, 0, 0), headerPoint("$PEXTMAX", 0, 0, 0)};
    EXPECT_EQ(mendHeaderExtents(d), 0);
    expectHeaderPoint(d, "$EXTMIN", -7, -8);
    expectHeaderPoint(d, "$EXTMAX", 70, 80);
  }
  {
    SCOPED_TRACE("nothing to box: the header stays as it is");
    // An XLINE has no end and gives no box. With neither space boxed, the unset values must
    // survive untouched and no $PEXTMIN may be added.
    KDrawing d = withEntities({rec("XLINE", {R(10, 0), R(20, 0), R(30, 0), R(11, 1), R(21, 0), R(31, 0)})});
    d.section("HEADER")->records = {headerPoint("$EXTMIN", 1e20, 1e20, 1e20),
                                    headerPoint("$EXTMAX", -1e20, -1e20, -1e20)};
    EXPECT_EQ(mendHeaderExtents(d), 0);
    expectHeaderPoint(d, "$EXTMIN", 1e20, 1e20);
    EXPECT_EQ(d.headerVar("$PEXTMIN"), nullptr);
  }
}

// Inserts nested far deeper than any drawing has, and a block inserting itself, end.
TEST(KitExtents, DeepAndCyclicNestingEnds) {
  // Block k holds a point at its origin, an insert of block k+1 moved 1 in x, and an insert of
  // itself moved 1 in y. The last block names B2000, which is not defined, so an insert without
  // its block must be borne as well.
  std::vector<KRecord> blocks;
  for (int k = 0; k < 2000; ++k) {
    std::string name = "B" + std::to_string(k), inner = "B" + std::to_string(k + 1);
    blocks.push_back(rec("BLOCK", {KTag::str(2, name), R(10, 0), R(20, 0), R(30, 0)}));
    blocks.push_back(rec("INSERT", {KTag::str(2, inner), R(10, 1), R(20, 0), R(30, 0)}));
    blocks.push_back(rec("INSERT", {KTag::str(2, name), R(10, 0), R(20, 1), R(30, 0)}));
    blocks.push_back(rec("POINT", {R(10, 0), R(20, 0), R(30, 0)}));
    blocks.push_back(rec("ENDBLK", {}));
  }
  KDrawing d = withEntities({rec("INSERT", {S(2, "B0"), R(10, 0), R(20, 0), R(30, 0)})}, blocks);
  double lo[3], hi[3];
  ASSERT_TRUE(drawingExtents(d, false, lo, hi));
  // The point in B0 itself fixes the lower edge at 0. The upper edge counts the levels followed, 1
  // per level: stopping after 20 nested blocks would give 20.
  EXPECT_EQ(lo[0], 0);
  EXPECT_GT(hi[0], 10);  // the nesting was followed some way down
  EXPECT_LT(hi[0], 2000);
}

// The bytes are freed when this returns while the drawing lives on, so the drawing must hold its
// own values and never point into the image.
std::unique_ptr<KDrawing> readKit(const fs::path& p) {
  std::string bytes = readFile(p);
  return readDrawingImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
}

// Judges the pair by x alone. The bound of 1e19 lies below the 1e20 that marks unset extents, and
// a missing variable or coordinate counts as not sound.
bool headerSound(KDrawing& d) {
  KRecord* lo = d.headerVar("$EXTMIN");
  KRecord* hi = d.headerVar("$EXTMAX");
  if (!lo || !hi || !lo->find(10) || !hi->find(10)) return false;
  return lo->find(10)->d <= hi->find(10)->d && std::fabs(lo->find(10)->d) < 1e19;
}

// The 2018 drawing's own extents reach its copy. Where a header's extents cannot be read, they
// come from the entities and hold every line end, point and circle of model space of the same
// drawing saved at 2004.
TEST(KitExtents, LaterReleaseCopyLoadsWithExtentsOfItsGeometry) {
  fs::path corpus = RVX_CORPUS_DIR;
  fs::path r2018 = corpus / "dwg/R2018_AC1032/example_2018.dwg", r2004 = corpus / "dwg/R2004_AC1018/example_2004.dwg";
  // A missing corpus fails the test rather than skipping it, so a wrongly set path cannot pass
  // unnoticed.
  if (std::string(RVX_CORPUS_DIR).empty() || !fs::exists(r2018) || !fs::exists(r2004))
    FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";

  auto raw = readKit(r2018);
  ASSERT_NE(raw, nullptr);
  ASSERT_TRUE(headerSound(*raw));
  // Taken as plain numbers now, because the same drawing later has these two header records
  // removed.
  double savedLo = raw->headerVar("$EXTMIN")->find(10)->d, savedHi = raw->headerVar("$EXTMAX")->find(10)->d;

  EngineState state{};
  EngineState* saved = gEngine;
  // The conversion and the load run against this local state; the former pointer is put back once
  // the database is closed.
  gEngine = &state;
  gEngine->firstHandle.b[7] = 1;
  char tmpl[] = "/tmp/kitext-XXXXXX";
  // mkdtemp writes the chosen name over the X's, hence a writable array and not a string literal.
  // On failure it returns null, which becomes an empty string for the check below.
  std::string dir = mkdtemp(tmpl) ? tmpl : "";
  ASSERT_FALSE(dir.empty());
  std::string copy = dir + "/copy.dxf";
  ASSERT_EQ(ConvertDrawingVersion(r2018.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0);
  DrawingDb* db = dbLoadDrawing(copy.c_str(), 1, 1);
  ASSERT_NE(db, nullptr);
  HeaderVars* hv = dbGetHeaderVars(db);
  // The corners pass through the converted DXF and a load before they are compared, so the
  // conversion must write enough digits to bring the same double back.
  EXPECT_DOUBLE_EQ(hv->EXTMIN.x, savedLo);
  EXPECT_DOUBLE_EQ(hv->EXTMAX.x, savedHi);
  dbClose(db);
  gEngine = saved;
  std::error_code ec;
  fs::remove_all(dir, ec);

  // The same drawing with its header extents unreadable.
  auto& hdr = raw->section("HEADER")->records;
  // Takes both corners out, which leaves the entities as the one source for new ones.
  std::erase_if(hdr, [](const KRecord& r) { return r.type() == "$EXTMIN" || r.type() == "$EXTMAX"; });
  ASSERT_FALSE(headerSound(*raw));
  // At least 1, not exactly 1, because the paper-space pair may need setting in the same call.
  EXPECT_GE(mendHeaderExtents(*raw), 1);
  ASSERT_TRUE(headerSound(*raw));
  struct {
    double x, y;
  } lo{raw->headerVar("$EXTMIN")->find(10)->d, raw->headerVar("$EXTMIN")->find(20)->d},
      hi{raw->headerVar("$EXTMAX")->find(10)->d, raw->headerVar("$EXTMAX")->find(20)->d};

  ASSERT_LT(lo.x, hi.x);
  ASSERT_LT(lo.y, hi.y);
  auto other = readKit(r2004);
  ASSERT_NE(other, nullptr);
  int seen = 0;
  // The slack grows with the drawing: a box 1000 wide allows 0.001.
  const double tol = 1e-6 * std::max(hi.x - lo.x, hi.y - lo.y);
  for (const KRecord& r : other->section("ENTITIES")->records) {
    const KTag* space = r.find(67);
    if (space && space->i == 1) continue;
    std::vector<std::pair<double, double>> pts;
    // Reads the x under code c and the y under c + 10, so 11 gives a line's second end from 11 and
    // 21. An absent coordinate counts as 0.
    auto at = [&](int c) {
      return std::make_pair(r.find(c) ? r.find(c)->d : 0.0, r.find(c + 10) ? r.find(c + 10)->d : 0.0);
    };
    if (r.type() == "LINE") {
      pts = {at(10), at(11)};
    } else if (r.type() == "CIRCLE") {
      auto c = at(10);
      double rad = r.find(40) ? r.find(40)->d : 0;
      // Two opposite corners of the square around the circle are enough to test that the whole
      // circle lies inside.
      pts = {{c.first - rad, c.second - rad}, {c.first + rad, c.second + rad}};
    } else if (r.type() == "POINT") {
      pts = {at(10)};
    }
    for (auto [x, y] : pts) {
      ++seen;
      EXPECT_GE(x, lo.x - tol);
      EXPECT_LE(x, hi.x + tol);
      EXPECT_GE(y, lo.y - tol);
      EXPECT_LE(y, hi.y + tol);
    }
  }
  // Guards against a loop that checked nothing. It counts points, not entities: a line or a circle
  // adds 2, a POINT adds 1.
  ASSERT_GT(seen, 4);
  // The same drawing at 2004 boxes the same from its entities.
  double olo[3], ohi[3];
  ASSERT_TRUE(drawingExtents(*other, false, olo, ohi));
  // Looser than the tolerance above, a thousandth of the larger side, since two separate saves of
  // the drawing are compared here.
  const double agree = 1e-3 * std::max(hi.x - lo.x, hi.y - lo.y);
  EXPECT_NEAR(olo[0], lo.x, agree);
  EXPECT_NEAR(olo[1], lo.y, agree);
  EXPECT_NEAR(ohi[0], hi.x, agree);
  EXPECT_NEAR(ohi[1], hi.y, agree);

  // The 2004 save's own extents (a block inserted some thousand times enlarged reaches far out)
  // lie within the box, and the box is not much larger: blocks are boxed through their own
  // boxes turned, so it may be somewhat looser, never tighter.
  KRecord* emin = other->headerVar("$EXTMIN");
  KRecord* emax = other->headerVar("$EXTMAX");
  ASSERT_TRUE(emin && emax && emin->find(10) && emin->find(20) && emax->find(10) && emax->find(20));
  double ax = emin->find(10)->d, ay = emin->find(20)->d, bx = emax->find(10)->d, by = emax->find(20)->d;
  // No slack is given on this side: the box must reach at least as far as the saved extents in all
  // four directions.
  EXPECT_LE(lo.x, ax);
  EXPECT_LE(lo.y, ay);
  EXPECT_GE(hi.x, bx);
  EXPECT_GE(hi.y, by);
  // Limits how loose the box may be: with saved extents 100 wide it must stay under 150.
  EXPECT_LT(hi.x - lo.x, 1.5 * (bx - ax));
  EXPECT_LT(hi.y - lo.y, 1.5 * (by - ay));
}

}  // namespace

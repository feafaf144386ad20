// Engine utilities: name comparison, vectors and angles, the arc through a chord, the arrow
// names, dimension-style overrides and the drawing accessors.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/engine_util.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "engine/core/xdata.h"
#include "tests/core_records/records_test.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The plain comparison returns just -1, 0 or 1, while the counted form returns the difference of
// the first unequal characters: "a" against "c" is 97 - 99 = -2. Letters are folded to lower case,
// which decides where "_" sorts.
TEST(Utilities, CompareWithoutCase) {
  EXPECT_EQ(engCompareNoCase("Model_Space", "MODEL_SPACE"), 0);
  EXPECT_EQ(engCompareNoCase("a", "B"), -1);
  EXPECT_EQ(engCompareNoCase("b", "A"), 1);
  EXPECT_EQ(engCompareNoCase("_", "a"), -1);  // 95 against 97
  EXPECT_EQ(engCompareNoCase("ab", "a"), 1);
  // Bytes above 127 are left as they are and compare unsigned, 228 against 196.
  EXPECT_EQ(engCompareNoCase("\xE4", "\xC4"), 1);  // only ASCII letters fold
  EXPECT_EQ(engCompareCharNoCase('Q', 'q'), 0);
  EXPECT_EQ(engCompareNoCaseN("ABCx", "abcy", 3), 0);
  EXPECT_EQ(engCompareNoCaseN("abd", "ABC", 3), 1);
  EXPECT_EQ(engCompareNoCaseN("a", "c", 5), -2);
}

// engAngleTo gives a signed direction, so south is -PI/2 and not 3/2 PI. engAngleAtVertex gives
// the angle between two legs at the middle point.
TEST(Utilities, AnglesAndVectors) {
  double o[3] = {0, 0, 0}, w[3] = {-1, 0, 0}, s[3] = {0, -1, 0}, n[3] = {0, 1, 0}, e[3] = {1, 0, 0};
  EXPECT_DOUBLE_EQ(engAngleTo(o, w), PI);
  EXPECT_DOUBLE_EQ(engAngleTo(o, s), -PI / 2);
  EXPECT_DOUBLE_EQ(engAngleTo(o, n), PI / 2);
  EXPECT_DOUBLE_EQ(engAngleAtVertex(e, o, n), PI / 2);
  double below[3] = {1, -0.001, 0};
  // The second leg lies just below the first, about 0.001 radians away. The result has to be that
  // small positive angle, neither negative nor nearly a whole turn.
  double a = engAngleAtVertex(e, o, below);
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, 0.01);
  EXPECT_DOUBLE_EQ(engEllipseParamAngle(PI / 4, 0.5), std::atan2(std::sin(PI / 4), 0.5 * std::cos(PI / 4)));

  double v[4] = {3, 0, 4, 7};
  // The length is taken from the first three values, here 5, which gives 3/5 and 4/5. The fourth
  // is set to 1 whatever it held.
  engNormalise(v);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[2], 0.8);
  EXPECT_EQ(v[3], 1.0);
  double zero[4] = {0, 0, 0, 5};
  // A zero vector has no direction: it stays zero where a division by its length would give NaN,
  // and the fourth value still becomes 1.
  engNormalise(zero);
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_EQ(zero[3], 1.0);
  double c[4];
  engCrossNormalised(e, n, c);
  EXPECT_DOUBLE_EQ(c[2], 1.0);
  double big[3] = {2, 0, 0}, side[3] = {0, 3, 0}, k[3];
  // The plain cross product keeps its length, 2 * 3 = 6, unlike the normalised one above.
  engCross(big, side, k);
  EXPECT_DOUBLE_EQ(k[2], 6.0);
}

// Equal vectors have to give the exact identity, though their cross product is zero and offers no
// axis to turn about.
TEST(Utilities, RotationBetweenVectors) {
  double m[4][4];
  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  engRotationBetween(x, x, m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m[i][j], i == j ? 1.0 : 0.0);
  engRotationBetween(x, y, m);
  // Row vector (1, 0, 0) times m gives (0, 1, 0).
  double out[3] = {m[0][0], m[0][1], m[0][2]};
  EXPECT_NEAR(out[0], 0.0, 1e-12);
  EXPECT_NEAR(out[1], 1.0, 1e-12);
  EXPECT_NEAR(out[2], 0.0, 1e-12);
}

// The radius follows from the chord: r = chord / (2 * sin(angle / 2)). For the half circle that is
// 2 / (2 * 1) = 1. The last three cases are those where the formula breaks down, and they expect
// the chord's midpoint and radius 0.
TEST(Utilities, ArcFromChord) {
  struct Case {
    double p1[2], p2[2], angle;
    double cx, cy, r;
  } const cases[] = {
      {{-1, 0}, {1, 0}, PI, 0, 0, 1},     // horizontal chord, half circle
      {{0, -1}, {0, 1}, PI, 0, 0, 1},     // vertical chord
      {{2, 2}, {2, 2}, 1.0, 2, 2, 0},     // one point: radius 0
      {{0, 0}, {2, 0}, 0.0, 1, 0, 0},     // no bulge: the chord itself
      {{0, 0}, {2, 2}, 2 * PI, 1, 1, 0},  // a whole turn: the chord itself
  };
  for (const auto& c : cases) {
    double cx, cy, r;
    engArcFromChord(c.p1, c.p2, c.angle, &cx, &cy, &r);
    // A division by a sine of 0 would give infinity or NaN, which this line reports before the
    // values are compared.
    EXPECT_TRUE(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r));
    EXPECT_NEAR(cx, c.cx, 1e-9);
    EXPECT_NEAR(cy, c.cy, 1e-9);
    EXPECT_NEAR(r, c.r, 1e-9);
  }
  // A slanted chord: both end points lie on the circle.
  double p1[2] = {1, 1}, p2[2] = {3, 2}, cx, cy, r;
  engArcFromChord(p1, p2, 1.2, &cx, &cy, &r);
  EXPECT_NEAR(std::hypot(p1[0] - cx, p1[1] - cy), r, 1e-9);
  // The same relation read backwards: the chord from (1, 1) to (3, 2) has length sqrt(5), about
  // 2.236, so with sin(0.6) the radius is about 1.98.
  EXPECT_NEAR(2 * r * std::sin(0.6), std::hypot(2, 1), 1e-9);
}

// engNextMbcsChar moves the caller's pointer on, so the same call yields 'A', then 'b', then 0 at
// the end. Arrow names match in any case, and a name outside the built-in ones, such as MYARROW,
// succeeds too, with the same kind as _ARCHTICK.
TEST(Utilities, CharactersAndArrowNames) {
  const char* p = "Ab";
  EXPECT_EQ(engNextMbcsChar(&p, 0), 'A');
  EXPECT_EQ(engNextMbcsChar(&p, 0), 'b');
  EXPECT_EQ(engNextMbcsChar(&p, 0), 0);
  EXPECT_TRUE(textIsHexDigit('f'));
  EXPECT_TRUE(textIsHexDigit('C'));
  EXPECT_FALSE(textIsHexDigit('g'));
  struct Case {
    const char* name;
    int16_t kind;
  } const cases[] = {{"", 0},        {"_closed", 1}, {"_OPEN", 2},    {"_Dot", 3},      {"_ORIGIN", 4},
                     {"_oPeN90", 5}, {"_NONE", 6},   {"_OBLIQUE", 7}, {"_ARCHTICK", 8}, {"MYARROW", 8}};
  for (const auto& c : cases) {
    // Starts at a value that no case expects, so a call that fails to write the kind is noticed.
    int16_t kind = -1;
    EXPECT_EQ(dimArrowKindFromName(c.name, &kind), 1);
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

class Accessors : public RecordsTest {};

// The last argument of dbGetHeaderHandle selects the block: 1 for model space, 0 for paper space.
// Another value returns 0, and so does a valid selector whose handle is null.
TEST_F(Accessors, DrawingAccessors) {
  makeDrawing();
  DbHandle h;
  ASSERT_EQ(dbGetHeaderHandle(db, &h, 1), 1);
  EXPECT_EQ(U(h), U(db->modelSpaceBlock));
  ASSERT_EQ(dbGetHeaderHandle(db, &h, 0), 1);
  EXPECT_EQ(U(h), U(db->paperSpaceBlock));
  EXPECT_EQ(dbGetHeaderHandle(db, &h, 2), 0);
  db->paperSpaceBlock = DbHandle{};
  EXPECT_EQ(dbGetHeaderHandle(db, &h, 0), 0);

  // The user value is handed back exactly as it was set. 42 is no real address, and the test never
  // follows it.
  dbSetUserValue(db, reinterpret_cast<void*>(42));
  EXPECT_EQ(db->userValue, reinterpret_cast<void*>(42));
  EXPECT_EQ(dbGetHeaderVars(db), db->headerVars);
  engSetPermissiveLoad();
  EXPECT_EQ(gEngine->permissiveLoad, 1);

  for (int slot :
       {DB_CLASS_HATCH, DB_CLASS_IMAGE, DB_CLASS_LWPOLYLINE, DB_CLASS_OLE2FRAME, DB_CLASS_RTEXT, DB_CLASS_WIPEOUT})
    EXPECT_EQ(dbIsNativeClassEntity(db, int16_t(db->classKinds[slot])), 1) << slot;
  // ARCALIGNEDTEXT has a slot in classKinds like the six above but does not count as native.
  // Neither do a built-in kind such as ENT_LINE or the number 498.
  EXPECT_EQ(dbIsNativeClassEntity(db, int16_t(db->classKinds[DB_CLASS_ARCALIGNEDTEXT])), 0);
  EXPECT_EQ(dbIsNativeClassEntity(db, ENT_LINE), 0);
  EXPECT_EQ(dbIsNativeClassEntity(db, 498), 0);
}

// The values come from the dimension style first, and a DSTYLE section in the entity's extended
// data then replaces single ones. The same leader is read without and with such data to show both.
TEST_F(Accessors, DimensionStyleOverridesFromLeaderXdata) {
  makeDrawing();
  db->versionCode = 7;
  DbHandle closed = addBlock("_CLOSED");
  DbHandle dot = addBlock("_DOT");
  DimStyleRecord d;
  ASSERT_EQ(tblFindDimStyle(db, &standardDim, &d), 1);
  d.DIMLDRBLK = closed;
  d.DIMASZ = 0.25;
  ASSERT_EQ(tblReplaceDimStyle(db, &d), 1);

  EntityHeader h{};
  h.kind = ENT_LEADER;
  dbInitEntityRecord(db, &h, nullptr);
  DimLeaderValues v;
  // The leader has no extended data yet, so the size 0.25 and the _CLOSED block are those just
  // stored in the style.
  ASSERT_EQ(dimReadStyleOverrides(db, &h, &v, &standardDim), 1);
  EXPECT_EQ(v.arrowSize, 0.25);
  EXPECT_EQ(U(v.arrowBlock), U(closed));
  DbHandle missing = H(0xDEAD);
  EXPECT_EQ(dimReadStyleOverrides(db, &h, &v, &missing), 0);

  // ACAD {DSTYLE: 41 = 0.5, 173 = 1, 7 = "_DOT"}
  auto item = [](int16_t code) {
    // Gives out cleared items from a ring of 16, so a pointer stays good for the next 15 calls.
    // Each item is written before the next one is asked for, so reuse does no harm.
    static XdataItem items[16];
    static int next = 0;
    XdataItem* it = &items[next++ % 16];
    *it = XdataItem{};
    it->code = code;
    return it;
  };
  MemBlob* xd = blobCreate(128);
  BlobStream* s = blobOpenWrite(xd);
  XdataItem* it = item(1001);
  it->v.handle = acad;
  xdWriteItem(s, it);
  it = item(1000);
  std::strcpy(it->v.text, "DSTYLE");
  xdWriteItem(s, it);
  it = item(1002);
  it->v.control = '{';
  xdWriteItem(s, it);
  // Each override is a pair: a 1070 item with the number of the variable, then its value. The
  // value's type depends on the variable, a real (1040) for 41 and an integer (1070) for 173.
  for (auto [code, value] : {std::pair<int16_t, double>{41, 0.5}, {173, 1}}) {
    it = item(1070);
    it->v.i16 = code;
    xdWriteItem(s, it);
    if (code == 41) {
      it = item(1040);
      it->v.real = value;
    } else {
      it = item(1070);
      it->v.i16 = int16_t(value);
    }
    xdWriteItem(s, it);
  }
  // Variable 7 holds a block name as text. Reading it has to find the block "_DOT" in the drawing
  // and return its handle.
  it = item(1070);
  it->v.i16 = 7;
  xdWriteItem(s, it);
  it = item(1000);
  std::strcpy(it->v.text, "_DOT");
  xdWriteItem(s, it);
  it = item(1002);
  it->v.control = '}';
  xdWriteItem(s, it);
  // The stream is closed before the blob is read, so that everything written is in it.
  blobCloseWrite(s);
  // The header is never added to the drawing, so the blob stays with the test, which destroys it
  // at the end.
  h.xdata = xd;
  ASSERT_EQ(dimReadStyleOverrides(db, &h, &v, &standardDim), 1);
  EXPECT_EQ(v.arrowSize, 0.5);
  EXPECT_EQ(U(v.arrowBlock), U(dot));
  // 3 is the kind that the arrow table gives for _DOT.
  EXPECT_EQ(v.arrowKind, 3);
  blobDestroy(xd);
}

}  // namespace

// MLINE: elements, dashes, joints, caps, fill and closing through the recording device.
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/entity.h"
#include "engine/regen/mline.h"
#include "tests/regen_annot/annot_fixture.h"

namespace {

using Params = std::vector<std::vector<double>>;  // per element

class MlineTest : public AnnotTest {
 protected:
  // Vertices along x with the miter straight up; every element's offset from its parameters.
  DbHandle mline(const DbHandle& style, int16_t flags, const std::vector<std::vector<double>>& points,
                 const std::vector<Params>& params, int16_t elements = -1, int32_t vertexCount = -1) {
    std::vector<std::vector<double>> v;
    for (const auto& p : points) v.push_back({p[0], p[1], 0, 1, 0, 0, 0, 1, 0});
    MemBlob* blob = mlineVertices(v, params);
    return add(ENT_MLINE, [&](EntityHeader&, EntityRecord& r) {
      r.mline.flags = flags;
      r.mline.elementCount = elements >= 0 ? elements : int16_t(params[0].size());
      r.mline.vertexCount = vertexCount >= 0 ? vertexCount : int32_t(points.size());
      r.mline.style = style;
      r.mline.vertices = blob;
    });
  }
  static Params offsets(const std::vector<double>& o) {
    Params p;
    for (double d : o) p.push_back({d, 0.0});
    return p;
  }
};

// The default style: two elements, offsets 0.5 and -0.5, no caps.
TEST_F(MlineTest, OpenDefaultStyleDrawsOneSegmentPerElement) {
  DbHandle s = addMlineStyle(0, 256, {{256, 0.5}, {256, -0.5}});
  mline(s, 1, {{50, 50}, {60, 50}}, {offsets({0.5, -0.5}), offsets({0.5, -0.5})});
  EXPECT_EQ(geometry(draw()), "move 500 404\nline 580 404\nmove 500 396\nline 580 396\n");
}

// Closed is flag bit 2: flags 15 (vertices, closed, both cap suppressions) closes every element
// and draws none of the style's caps.
TEST_F(MlineTest, ClosedMultilineClosesAndHasNoCaps) {
  DbHandle s = addMlineStyle(0x10 | 0x40 | 0x100 | 0x400 | 0x20 | 0x200, 256, {{256, 0.5}, {256, -0.5}});
  Params p = offsets({0.5, -0.5});
  mline(s, 15, {{50, 50}, {60, 50}, {60, 60}}, {p, p, p});
  std::string g = geometry(draw());
  EXPECT_EQ(g,
            "move 500 404\nline 580 404\nmove 500 396\nline 580 396\n"
            "move 580 404\nline 580 484\nmove 580 396\nline 580 476\n"
            "move 580 484\nline 500 404\nmove 580 476\nline 500 396\n");
}

TEST_F(MlineTest, OpenMultilineWithSquareCaps) {
  DbHandle s = addMlineStyle(0x10 | 0x100, 256, {{1, 0.5}, {2, -0.5}});
  mline(s, 1, {{50, 50}, {60, 50}}, {offsets({0.5, -0.5}), offsets({0.5, -0.5})});
  std::string g = geometry(draw());
  // Each cap goes from element 0 over the midpoint to the last element.
  EXPECT_NE(g.find("move 500 404\nline 500 400\nline 500 396\n"), std::string::npos) << g;
  EXPECT_NE(g.find("move 580 404\nline 580 400\nline 580 396\n"), std::string::npos) << g;
}

// Cap bits 4 and 8 of the entity suppress the style's caps at that end.
TEST_F(MlineTest, SuppressedCapsAreNotDrawn) {
  DbHandle s = addMlineStyle(0x10 | 0x100, 256, {{256, 0.5}, {256, -0.5}});
  mline(s, 1 | 4 | 8, {{50, 50}, {60, 50}}, {offsets({0.5, -0.5}), offsets({0.5, -0.5})});
  EXPECT_EQ(geometry(draw()), "move 500 404\nline 580 404\nmove 500 396\nline 580 396\n");
}

// Fill and a start round cap: the fills come first (the band between the elements and the half
// disc of ArcInt 2: 8 chords a circle, 4 triangles), then the lines and the cap's two quarter
// arcs, the first in element 0's colour, the second in the last element's.
TEST_F(MlineTest, RoundCapWithFill) {
  DbHandle s = addMlineStyle(0x01 | 0x40, 5, {{1, 0.5}, {2, -0.5}});
  mline(s, 1, {{50, 50}, {60, 50}}, {offsets({0.5, -0.5}), offsets({0.5, -0.5})});
  std::string all = draw();
  std::string g = geometry(all);
  EXPECT_EQ(count(g, "polygon"), 5) << g;
  EXPECT_LT(g.rfind("polygon"), g.find("line")) << g;
  EXPECT_EQ(count(g, "line"), 2 + 4) << g;
  // The cap from (50, 50.5) round the back through (49.5, 50) to (50, 49.5), before the element
  // lines: vertex 0 has none of its own.
  EXPECT_NE(all.find("colour 1\nline 497 403\nline 496 400\ncolour 2\nline 497 397\nline 500 396\n"
                     "colour 1\nmove 500 404\nline 580 404"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("colour 5\npolygon"), std::string::npos) << all;
}

// Inner arcs need more than 3 elements: 5 elements arc the pair (1, 3), 6 elements (1, 4) and (2, 3).
TEST_F(MlineTest, InnerArcs) {
  struct Case {
    int elements;
    int arcs;
  };
  for (Case c : {Case{3, 0}, Case{4, 1}, Case{5, 1}, Case{6, 2}}) {
    TearDown();
    SetUp();
    std::vector<std::pair<int16_t, double>> el;
    std::vector<double> off;
    for (int i = 0; i < c.elements; ++i) {
      el.push_back({256, 1.0 - i * 0.5});
      off.push_back(1.0 - i * 0.5);
    }
    DbHandle s = addMlineStyle(0x20, 256, el);
    mline(s, 1, {{50, 50}, {60, 50}}, {offsets(off), offsets(off)});
    std::string g = geometry(draw());
    // One segment per element, and two quarter arcs of 2 chords per pair.
    EXPECT_EQ(count(g, "line"), c.elements + 4 * c.arcs) << c.elements << "\n" << g;
  }
}

// Parameters past the offset and start are dash ends and starts: dash to 4, gap to 6, then the
// pen is on again into the next vertex.
TEST_F(MlineTest, DashedElement) {
  DbHandle s = addMlineStyle(0, 256, {{256, 0.0}});
  mline(s, 1, {{50, 50}, {60, 50}, {70, 50}}, {{{0.0, 0.0, 4.0, 6.0}}, {{0.0, 0.0}}, {{0.0, 0.0}}});
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 532 400\nmove 548 400\nline 580 400\nline 660 400\n");
}

// A style colour outside the colour map and a linetype code past the table: colour 7, continuous.
TEST_F(MlineTest, BadStyleColourAndLinetypeAreSafe) {
  DbHandle s = addMlineStyle(0, 256, {{300, 0.0}}, 99);
  mline(s, 1, {{50, 50}, {60, 50}}, {{{0.0, 0.0}}, {{0.0, 0.0}}});
  std::string all = draw();
  EXPECT_NE(all.find("colour 7\nmove 500 400\nline 580 400"), std::string::npos) << all;
}

// A vertex count above what the blob holds stops at the blob's end, and a style table shorter
// than the element count leaves the other elements BYLAYER.
TEST_F(MlineTest, ShortBlobAndShortStyleTableStopTheReading) {
  DbHandle s = addMlineStyle(0, 256, {{3, 0.5}});
  // Three vertices claimed, two stored.
  mline(s, 1, {{50, 50}, {60, 50}}, {offsets({0.5, -0.5}), offsets({0.5, -0.5})}, 2, 3);
  std::string all = draw();
  EXPECT_EQ(geometry(all), "move 500 404\nline 580 404\nmove 500 396\nline 580 396\n");
  EXPECT_NE(all.find("colour 3\nmove 500 404"), std::string::npos) << all;
  EXPECT_NE(all.find("colour 7\nmove 500 396"), std::string::npos) << all;
}

TEST(MlineStyleElement, WritesSixteenBytes) {
  TestEngine engine;
  MemBlob* b = blobCreate(64);
  BlobStream* s = blobOpenWrite(b);
  MlineStyleElement e{256, 32767, -0.5};
  EXPECT_EQ(mlineWriteStyleElement(s, &e), 1);
  blobCloseWrite(s);
  EXPECT_EQ(blobLength(b), 16);
  s = blobOpenRead(b);
  int16_t colour = 0, lt = 0;
  int32_t spare = 1;
  double offset = 0;
  blobReadShort(s, &colour);
  blobReadShort(s, &lt);
  blobReadInt(s, &spare);
  blobReadDouble(s, &offset);
  blobClose(s);
  blobDestroy(b);
  EXPECT_EQ(colour, 256);
  EXPECT_EQ(lt, 32767);
  EXPECT_EQ(spare, 0);
  EXPECT_EQ(offset, -0.5);
  EXPECT_EQ(mlineWriteStyleElement(nullptr, &e), 0);
  EXPECT_EQ(gEngine->errorCode, 163);
}

TEST(PointAngle, Quadrants) {
  const double c[3] = {1, 1, 0};
  struct Case {
    double x, y, angle;
  };
  for (Case k : {Case{1, 2, 1.5707963267948966}, Case{1, 0, -1.5707963267948966}, Case{2, 2, 0.7853981633974483},
                 Case{0, 2, 2.356194490192345}, Case{0, 0, -2.356194490192345}}) {
    const double p[3] = {k.x, k.y, 0};
    EXPECT_NEAR(regenPointAngle(c, p), k.angle, 1e-12) << k.x << "," << k.y;
  }
}

}  // namespace

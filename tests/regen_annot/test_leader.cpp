// LEADER: arrowheads, hook lines and underlines through the recording device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/entity.h"
#include "engine/regen/arrowheads.h"
#include "engine/text/text_draw.h"
#include "tests/regen_annot/annot_fixture.h"

namespace {

class LeaderTest : public AnnotTest {
 protected:
  DbHandle leader(const std::vector<std::vector<double>>& points, const DbHandle& style,
                  const std::function<void(EntLeader&)>& more = nullptr) {
    return add(ENT_LEADER, [&](EntityHeader& h, EntityRecord& r) {
      h.colour = 3;
      EntLeader& l = r.leader;
      l.vertexCount = int16_t(points.size());
      l.dimStyle = style;
      l.arrowhead = 1;
      l.hookDirection = 0;
      l.horizDirection[0] = 1.0;
      l.vertices = blobCreate(256);
      BlobStream* s = blobOpenWrite(l.vertices);
      for (const auto& p : points) blobWritePoint3(s, p.data());
      blobCloseWrite(s);
      if (more) more(l);
    });
  }
  // Arrow size 3: the base 3 behind the tip, the wings 0.5 to either side.
  DbHandle style(const DbHandle& arrowBlock = DbHandle{}, double gap = 0.5, uint8_t tad = 0) {
    b_->vars().FILLMODE = 1;
    return addDimStyle([&](DimStyleRecord& d) {
      d.DIMASZ = 3.0;
      d.DIMSCALE = 1.0;
      d.DIMGAP = gap;
      d.DIMTAD = tad;
      d.DIMCLRD = 0;
      d.DIMSAH = 0;
      d.DIMLDRBLK = arrowBlock;
    });
  }
};

// The tip (50, 50) -> (500, 400); the base (53, 50) -> (524, 400), wings (524, 404) and (524, 396).
TEST_F(LeaderTest, ClosedFilledArrowIsThreeLinesAndATriangleAndThePathStartsAtItsBase) {
  DbHandle s = style();
  leader({{50, 50, 0}, {70, 50, 0}}, s);
  EXPECT_EQ(geometry(draw()),
            "move 500 400\nline 524 404\nline 524 396\nline 500 400\n"
            "polygon 500,400 524,404 524,396\n"
            "move 524 400\nline 660 400\n");
}

TEST_F(LeaderTest, NoneBlockDrawsNoArrowAndThePathStartsAtTheFirstVertex) {
  BlockHeader work;
  DbHandle none{};
  b_->db()->handleSeed = testHandle(0x9000);
  ASSERT_EQ(arrowCreateBlock(b_->db(), &work, "_NONE", &none), 1);
  DbHandle s = style(none);
  leader({{50, 50, 0}, {70, 50, 0}}, s);
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 660 400\n");
}

// Shorter than twice the arrow size (5 < 6): no arrowhead, the first vertex stays.
TEST_F(LeaderTest, ShortFirstSegmentGetsNoArrowhead) {
  DbHandle s = style();
  leader({{50, 50, 0}, {55, 50, 0}, {55, 60, 0}}, s);
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 540 400\nline 540 480\n");
}

// An arrow block of the drawing is inserted at the tip, scaled by the arrow size and turned
// along the segment; the path then starts one arrow size further on.
TEST_F(LeaderTest, ArrowBlockIsInsertedAtTheTip) {
  BlockHeader work;
  DbHandle dot{};
  b_->db()->handleSeed = testHandle(0x9000);
  ASSERT_EQ(arrowCreateBlock(b_->db(), &work, "_OBLIQUE", &dot), 1);
  DbHandle s = style(dot);
  leader({{50, 50, 0}, {50, 70, 0}}, s);
  std::string g = geometry(draw());
  // _OBLIQUE does not move the start: the leader line runs from the tip.
  EXPECT_NE(g.find("move 500 400\nline 500 560\n"), std::string::npos) << g;
  // The block's stroke: the unit tick (-0.5, -0.5)-(0.5, 0.5) scaled by 3, turned by -90 degrees.
  EXPECT_GT(count(g, "line"), 1) << g;
  for (const Segment& seg : segments(g))
    if (!(seg.x0 == 500 && seg.x1 == 500)) {
      EXPECT_LE(std::abs(seg.x0 - 500), 13) << g;
      EXPECT_LE(std::abs(seg.y0 - 400), 13) << g;
    }
}

// One vertex and a text annotation: only the underline, DIMGAP + text width long.
TEST_F(LeaderTest, OneVertexDrawsOnlyTheUnderline) {
  DbHandle s = style(DbHandle{}, 0.5, 1);
  leader({{50, 50, 0}}, s, [](EntLeader& l) { l.textWidth = 4.0; });
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 536 400\n");
}

TEST_F(LeaderTest, NoVerticesDrawNothing) {
  DbHandle s = style(DbHandle{}, 0.5, 1);
  leader({}, s, [](EntLeader& l) { l.textWidth = 4.0; });
  EXPECT_EQ(geometry(draw()), "");
}

// With the hook flag the last segment ends one arrow size along the horizontal first.
TEST_F(LeaderTest, HookLineOnTheLastSegment) {
  DbHandle s = style();
  leader({{50, 50, 0}, {60, 60, 0}}, s, [](EntLeader& l) {
    l.arrowhead = 0;
    l.hookline = 1;
    l.hookDirection = 1;
  });
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 604 480\nline 580 480\n");
}

TEST_F(LeaderTest, NegativeGapPublishesTheTextFrameRequest) {
  DbHandle annotation = b_->next();
  DbHandle s = style(DbHandle{}, -0.25);
  leader({{50, 50, 0}, {70, 50, 0}}, s, [&](EntLeader& l) { l.annotation = annotation; });
  draw();
  EXPECT_EQ(dbHandleCompare(gText.frameRequest, annotation), 0);
  EXPECT_DOUBLE_EQ(gText.frameGap, 0.25);
}

TEST_F(LeaderTest, PositiveGapClearsTheTextFrameRequest) {
  gText.frameRequest = b_->next();
  DbHandle s = style(DbHandle{}, 0.25);
  leader({{50, 50, 0}, {70, 50, 0}}, s, [&](EntLeader& l) { l.annotation = b_->next(); });
  draw();
  EXPECT_TRUE(dbHandleIsNull(gText.frameRequest));
}

// Three vertices on a spline path make a curve through them: from the first vertex to the last
// in more pieces than the two legs, passing the middle one (60, 50) -> (580, 400) without a corner.
TEST_F(LeaderTest, SplineLeaderOfThreeVerticesIsCurved) {
  DbHandle s = style();
  leader({{50, 50, 0}, {60, 50, 0}, {60, 60, 0}}, s, [](EntLeader& l) {
    l.pathType = 1;
    l.arrowhead = 0;
  });
  const std::string drawn = geometry(draw());
  std::vector<Segment> seg = segments(drawn);
  ASSERT_GT(seg.size(), 2u) << drawn;  // a straight path has two
  EXPECT_EQ(seg.front().x0, 500);
  EXPECT_EQ(seg.front().y0, 400);
  EXPECT_EQ(seg.back().x1, 580);
  EXPECT_EQ(seg.back().y1, 480);
  double nearest = 1e9;
  for (const Segment& g : seg) nearest = std::min(nearest, std::hypot(g.x1 - 580.0, g.y1 - 400.0));
  EXPECT_LE(nearest, 4.0) << drawn;
  // Off the two straight legs: a smooth curve through a right angle bows out of it.
  int off = 0;
  for (const Segment& g : seg) {
    const bool onFirst = std::abs(g.y1 - 400) <= 1 && g.x1 >= 500 && g.x1 <= 580;
    const bool onSecond = std::abs(g.x1 - 580) <= 1 && g.y1 >= 400 && g.y1 <= 480;
    off += !onFirst && !onSecond;
  }
  EXPECT_GE(off, 2) << drawn;
}

// With four vertices the path is a cubic through them: it starts at the arrow's base and ends at
// the last vertex, in many more pieces than segments.
TEST_F(LeaderTest, SplineLeaderIsFittedThroughItsVertices) {
  DbHandle s = style();
  leader({{50, 50, 0}, {70, 50, 0}, {80, 60, 0}, {90, 60, 0}}, s, [](EntLeader& l) { l.pathType = 1; });
  std::vector<Segment> seg = segments(geometry(draw()));
  ASSERT_GT(seg.size(), 6u);
  // After the arrowhead's three lines, the path from the base (53, 50).
  EXPECT_EQ(seg[3].x0, 524);
  EXPECT_EQ(seg[3].y0, 400);
  EXPECT_EQ(seg.back().x1, 820);
  EXPECT_EQ(seg.back().y1, 480);
}

// DIMCLRD colours the leader; a number no device colour has is drawn in 7.
TEST_F(LeaderTest, DimclrdColoursTheLeader) {
  for (int16_t c : {int16_t(5), int16_t(999)}) {
    TearDown();
    SetUp();
    DbHandle s = addDimStyle([&](DimStyleRecord& d) {
      d.DIMASZ = 3.0;
      d.DIMSCALE = 1.0;
      d.DIMCLRD = c;
    });
    leader({{50, 50, 0}, {70, 50, 0}}, s, [](EntLeader& l) { l.arrowhead = 0; });
    std::string all = draw();
    std::string want = "colour " + std::to_string(c == 5 ? 5 : 7) + "\nmove 500 400\nline 660 400";
    EXPECT_NE(all.find(want), std::string::npos) << all;
  }
}

// A vertex count above what the blob holds reads only the stored vertices.
TEST_F(LeaderTest, CountBeyondTheStoredVerticesIsBounded) {
  DbHandle s = style();
  leader({{50, 50, 0}, {70, 50, 0}}, s, [](EntLeader& l) {
    l.vertexCount = 30000;
    l.arrowhead = 0;
  });
  EXPECT_EQ(geometry(draw()), "move 500 400\nline 660 400\n");
}

}  // namespace

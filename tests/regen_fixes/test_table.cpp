// An ACAD_TABLE stored without proxy graphics is drawn from its own rows, columns and cells, and
// the drawing's notes say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/drawing_notes.h"
#include "tests/support/fixture_draw.h"

namespace {

std::vector<std::string> gNotes;
void keepNote(const char* text) { gNotes.push_back(text); }

// Ink over the drawing point (x, y): a drawn piece passes within a pixel of it.
bool inkAt(const FixtureDrawing& f, const std::vector<DevSegment>& segs, double x, double y) {
  double p[2];
  f.toDevice(x, y, 0, p);
  for (const DevSegment& s : segs) {
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((p[0] - s.x0) * dx + (p[1] - s.y0) * dy) / len2, 0.0, 1.0) : 0.0;
    if (std::hypot(s.x0 + t * dx - p[0], s.y0 + t * dy - p[1]) <= 1.0) return true;
  }
  return false;
}

// The fixture's table: top left corner (10, 50), rows 4, 3 and 3 high going down, columns 20 and
// 15 wide; the first row is one cell "Title" across both columns, then "A" "B" / "C" "D", text
// height 2.
TEST(TableWithoutGraphics, BordersAndTextsFromItsCells) {
  gNotes.clear();
  engSetNoteSink(keepNote);
  FixtureDrawing f("table_no_graphics.dxf", true);
  engSetNoteSink(nullptr);
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {27, 45, 0};
  ASSERT_TRUE(f.drawModel(target, 40));
  std::vector<DevSegment> segs = f.segments();
  struct Border {
    double x0, y0, x1, y1;
    const char* why;
  };
  const Border borders[] = {
      {10, 50, 45, 50, "top"},
      {10, 46, 45, 46, "below the title row"},
      {10, 43, 45, 43, "below row 2"},
      {10, 40, 45, 40, "bottom"},
      {10, 40, 10, 50, "left"},
      {45, 40, 45, 50, "right"},
      {30, 40, 30, 46, "between the columns, under the title"},
  };
  for (const Border& b : borders)
    for (double t = 0.05; t < 1; t += 0.1)
      EXPECT_TRUE(inkAt(f, segs, b.x0 + t * (b.x1 - b.x0), b.y0 + t * (b.y1 - b.y0))) << b.why << " at " << t;
  // The title spans both columns: no border between them in its row.
  for (double y = 46.3; y < 49.8; y += 0.5) EXPECT_FALSE(inkAt(f, segs, 30, y)) << "title row at y " << y;
  // Each text leaves strokes inside its own cell, clear of the borders.
  struct Box {
    double x0, y0, x1, y1;
    const char* text;
  };
  const Box texts[] = {{10.3, 46.3, 29.7, 49.7, "Title"},
                       {10.3, 43.3, 29.7, 45.7, "A"},
                       {30.3, 43.3, 44.7, 45.7, "B"},
                       {10.3, 40.3, 29.7, 42.7, "C"},
                       {30.3, 40.3, 44.7, 42.7, "D"}};
  for (const Box& b : texts) {
    double lo[2], hi[2];
    f.toDevice(b.x0, b.y0, 0, lo);
    f.toDevice(b.x1, b.y1, 0, hi);
    int inside = 0;
    for (const DevSegment& s : segs)
      if (std::min(s.x0, s.x1) > lo[0] && std::max(s.x0, s.x1) < hi[0] && std::min(s.y0, s.y1) > lo[1] &&
          std::max(s.y0, s.y1) < hi[1])
        ++inside;
    EXPECT_GT(inside, 0) << b.text;
  }
  bool noted = false;
  for (const std::string& n : gNotes) noted = noted || n.find("ACAD_TABLE") != std::string::npos;
  EXPECT_TRUE(noted);
}

}  // namespace

// Complex linetypes on whole drawings: lines whose linetypes carry shapes and texts are dashed,
// one after the other, and a LINE gets the same dashes as an LWPOLYLINE of the same linetype.
// The fixture's shape file is compiled by shxc from the text tests' shape source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/host.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

namespace {

// A horizontal pen-down stroke of the stream.
struct Span {
  int x0, x1;
  bool operator==(const Span&) const = default;
};
void PrintTo(const Span& s, std::ostream* os) { *os << s.x0 << "-" << s.x1; }

class ComplexLines : public ::testing::Test {
 protected:
  void SetUp() override {
    setFontFolder(LT_FONT_DIR);
    ASSERT_TRUE(engine_.start(fontFolderFinder, false)) << engine_.error();
    db_ = engine_.load(std::string(LT_FIXTURE_DIR) + "/complex_lines.dxf");
    ASSERT_NE(db_, nullptr) << engine_.error();
  }

  void draw() {
    ASSERT_TRUE(fitModel(db_, {0, 0, 1300, 600}));
    rec_.install();
    int16_t ok = regenDrawLayout(db_);
    rec_.uninstall();
    ASSERT_EQ(ok, 1);
  }

  // The device row of drawing height y, and the device x of drawing x, by viewport 0's matrix.
  int row(double y) const { return int(y * m()[1][1] + m()[3][1]); }
  int column(double x) const { return int(x * m()[0][0] + m()[3][0]); }
  const Mat4& m() const { return db_->regenState->viewports[0].matrix; }

  // The pen-down strokes lying on device row y between the columns of drawing x 10 and 120.
  std::vector<Span> spansOnRow(int y) const {
    std::vector<Span> out;
    const int lo = column(10.0), hi = column(120.0);
    for (const RecordedSegment& g : rec_.stream().segments)
      if (g.y0 == y && g.y1 == y && std::min(g.x0, g.x1) >= lo && std::max(g.x0, g.x1) <= hi)
        out.push_back({g.x0, g.x1});
    return out;
  }

  StartedEngine engine_;
  DrawingDb* db_ = nullptr;
  RecordingDevice rec_;
};

TEST_F(ComplexLines, LinesWithTextElementsAreDashedLikeAPolyline) {
  draw();
  ASSERT_GT(m()[0][0], 5.0);  // the view fits the drawing: a pattern pass is dozens of device units
  std::vector<Span> shapey = spansOnRow(row(0.0));
  std::vector<Span> line = spansOnRow(row(-20.0));
  std::vector<Span> polyline = spansOnRow(row(-40.0));
  // 110 units of a 7-unit pattern: 15 whole passes, each with a dash, and the closing piece.
  EXPECT_GE(shapey.size(), 16u);
  EXPECT_GE(line.size(), 16u);
  EXPECT_EQ(line, polyline);
}

}  // namespace

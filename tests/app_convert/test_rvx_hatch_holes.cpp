// Hatch loops through the program: the hatch style chooses the loops by their flags and nesting,
// and a text-box loop is a hole around its text under every style, in solid fills and patterns
// alike. Fixtures by fixtures/make_hatch_hole_fixtures.py and the corpus.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_tree.h"
#include "tests/support/page_ink.h"
#include "tests/support/program_sandbox.h"

namespace {

std::string corpus(const std::string& rel) { return std::string(RVX_CORPUS_DIR) + "/" + rel; }
std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/hatch_holes/" + name; }

bool notWhite(uint32_t rgb) { return (rgb & 0xFFFFFF) != 0xFFFFFF; }

// A rectangle of the drawing, {x0, y0, x1, y1} in drawing units.
struct Area {
  const char* name;
  double x0, y0, x1, y1;
};

// The page's pixels under a rectangle of the drawing, given that the ink box `frame` shows the
// drawing's rectangle `box`: how many there are and how many of them `ink` picks.
struct Tally {
  long pixels = 0, inked = 0;
};

Tally tally(const PageImage& image, const InkBox& frame, const Area& box, const Area& area,
            const std::function<bool(uint32_t)>& ink) {
  double sx = (frame.x1 - frame.x0) / (box.x1 - box.x0), sy = (frame.y1 - frame.y0) / (box.y1 - box.y0);
  int px0 = int(frame.x0 + (area.x0 - box.x0) * sx + 0.5), px1 = int(frame.x0 + (area.x1 - box.x0) * sx + 0.5);
  int py0 = int(frame.y1 - (area.y1 - box.y0) * sy + 0.5), py1 = int(frame.y1 - (area.y0 - box.y0) * sy + 0.5);
  Tally t;
  for (int y = py0; y <= py1; ++y)
    for (int x = px0; x <= px1; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      ++t.pixels;
      if (ink(image.at(x, y))) ++t.inked;
    }
  return t;
}

class RvxHatchHoles : public ::testing::Test {
 protected:
  void SetUp() override {
    box.tree.dir("out");
    box.setting("OutputLayout", 0);
  }
  bool convert(const std::string& in, const std::string& name, PageImage* image) {
    std::string out = box.tree.at("out/" + name + ".bmp");
    ProcessResult r = box.run({"/InFile", in, "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 && ReadBmp(out, image);
  }
  ProgramSandbox box;
};

// The square E (0..100) flagged external, the island I (10..40 x 10..90) flagged outermost, N
// (20..30 x 40..60) inside I with no flag (an edge path), and the text box T (55..85 x 30..70,
// an edge path) in the ring. Each area below lies a few units inside its region, away from the
// edges, so that neither the width of a pixel nor a pattern line's pen reaches across.
TEST_F(RvxHatchHoles, StylesChooseLoopsAndTextBoxesStayHoles) {
  const Area whole{"whole", 0, 0, 100, 100};
  const Area ring{"ring left of the island", 2, 3, 8, 97}, ringRight{"ring right of the text box", 89, 5, 97, 95},
      island{"island", 13, 13, 37, 36}, nested{"nested loop", 22.5, 43, 27.5, 57}, text{"text box", 58, 33, 82, 67};
  struct Case {
    const char* fill;
    int style;
    bool island, nested;  // whether each is filled
  };
  const Case cases[] = {
      {"solid", 0, false, true},   {"solid", 1, false, false},   {"solid", 2, true, true},
      {"pattern", 0, false, true}, {"pattern", 1, false, false}, {"pattern", 2, true, true},
  };
  for (const Case& c : cases) {
    std::string name = std::string("hatch_") + c.fill + "_style" + std::to_string(c.style);
    SCOPED_TRACE(name);
    PageImage image;
    ASSERT_TRUE(convert(fixture(name + ".dxf"), name, &image));
    InkBox frame = InkOf(image, notWhite);
    ASSERT_FALSE(frame.empty());
    // The hatch is the only entity, and its ring reaches the square's four sides.
    ASSERT_GT(frame.width(), 200);
    EXPECT_NEAR(frame.width(), frame.height(), 3);
    bool solid = std::string(c.fill) == "solid";
    auto expect = [&](const Area& a, bool filled) {
      Tally t = tally(image, frame, whole, a, notWhite);
      ASSERT_GT(t.pixels, 100) << a.name;
      if (!filled) EXPECT_EQ(t.inked, 0) << a.name << " should be a hole";
      // A solid fill covers its area; pattern lines 1.6 units apart cross it many times.
      else if (solid)
        EXPECT_GE(t.inked, t.pixels * 99 / 100) << a.name << " should be filled";
      else
        EXPECT_GE(t.inked, t.pixels / 60) << a.name << " should be crossed by the pattern";
    };
    expect(ring, true);
    expect(ringRight, true);
    expect(island, c.island);
    expect(nested, c.nested);
    expect(text, false);
  }
}

// The reported drawing (ezdxf's example): a solid magenta hatch over the outline E (93..337 x
// 40..230, flagged external), a rectangle O (210..316 x 58..209, flagged outermost) and a text
// box (166.25..249.68 x 124.92..158.75) that lies half in the ring and half in O, with the
// outlines of E and O drawn as polylines and an MTEXT in the box. The ring is filled; O and the
// whole text box are not, on either side of O's edge.
TEST_F(RvxHatchHoles, ReportedTextBoxOverFillAndHoleIsLeftEmpty) {
  PageImage image;
  ASSERT_TRUE(convert(corpus("dxf/ascii/ezdxf_hatch_text_box_overlapping_fill_and_hole.dxf"), "text_box", &image));
  auto magenta = [](uint32_t rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r > 200 && g < 80 && b > 200;
  };
  // The ring reaches E's four sides.
  InkBox frame = InkOf(image, magenta);
  ASSERT_FALSE(frame.empty());
  ASSERT_GT(frame.width(), 200);
  const Area outline{"E", 93, 40, 337, 230};
  EXPECT_NEAR(double(frame.width()) / frame.height(), 244.0 / 190.0, 0.02);
  struct Case {
    Area area;
    bool filled;
  };
  const Case cases[] = {
      {{"ring left of the text box", 100, 47, 160, 223}, true}, {{"ring above the text box", 170, 165, 205, 223}, true},
      {{"ring right of O", 322, 47, 331, 223}, true},           {{"text box over the ring", 170, 128, 205, 155}, false},
      {{"text box over O", 215, 128, 245, 155}, false},         {{"O below the text box", 215, 63, 311, 119}, false},
      {{"O above the text box", 215, 164, 311, 204}, false},
  };
  for (const Case& c : cases) {
    Tally t = tally(image, frame, outline, c.area, magenta);
    ASSERT_GT(t.pixels, 100) << c.area.name;
    if (c.filled)
      EXPECT_GE(t.inked, t.pixels * 99 / 100) << c.area.name;
    else
      EXPECT_EQ(t.inked, 0) << c.area.name;
  }
}

}  // namespace

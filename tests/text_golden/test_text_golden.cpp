// The text fixture drawing (every TEXT justification, obliqued, mirrored and special codes;
// attributes; MTEXT with format codes, stacks and wrapping; a leader with a framed note; a
// dimension; a complex linetype with a shape and a text) loaded and drawn whole, compared with
// device streams that were checked against the drawing's picture once. The streams only detect
// that something changed: where the texts must be is checked independently, from the glyph
// data, by test_text_placement. RVX_UPDATE_GOLDEN=1 rewrites the stream files after a
// deliberate change; the run then says so and fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "tests/support/started_engine.h"
#include "tests/support/read_file.h"

namespace {

std::string drawModel(DrawingDb* db) {
  std::vector<std::string> lines;
  if (!recordModelFitted(db, {0, 0, 1600, 1200}, &lines)) return "draw failed";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return lines.empty() ? "\n" : text;
}

class TextGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    setFontFolder(GOLDEN_FONT_DIR);
    ASSERT_TRUE(engine.start(fontFolderFinder)) << engine.error();
    db = engine.load(std::string(GOLDEN_DIR) + "/text_fixture.dxf");
    ASSERT_NE(db, nullptr) << engine.error();
  }
  void compare(const std::string& stream, const char* file) {
    std::string path = std::string(GOLDEN_DIR) + "/" + file;
    if (getenv("RVX_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << stream;
      FAIL() << "rewrote " << path << ": look at the drawing's picture before committing it";
    }
    std::string expected = readFile(path);
    ASSERT_FALSE(expected.empty()) << "missing " << path;
    if (stream == expected) return;
    // The first differing line, for a readable failure.
    std::istringstream a(stream), b(expected);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    FAIL() << file << " differs first at line " << line << ": drawn \"" << la << "\", expected \"" << lb << "\"";
  }

  StartedEngine engine;
  DrawingDb* db = nullptr;
};

TEST_F(TextGolden, ModelSpaceDrawsItsCheckedStream) { compare(drawModel(db), "golden_text.txt"); }

TEST_F(TextGolden, QuickTextDrawsBoxesInPlaceOfGlyphs) {
  db->headerVars->QTEXTMODE = 1;
  std::string quick = drawModel(db);
  compare(quick, "golden_qtext.txt");
  db->headerVars->QTEXTMODE = 0;
  EXPECT_NE(quick, drawModel(db));
}

}  // namespace

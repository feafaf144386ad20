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

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "engine/core/device.h"
#include "tests/support/recording_device.h"

namespace {

int fixtureFinder(char* name, char* pathOut, void*) {
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  std::string lower;
  for (const char* p = last; *p; ++p) lower += (char)tolower((unsigned char)*p);
  std::string candidate = std::string(GOLDEN_FONT_DIR) + "/" + lower;
  std::snprintf(pathOut, 512, "%.500s", hostAccess(candidate.c_str(), 0) == 0 ? candidate.c_str() : name);
  return 1;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string drawModel(DrawingDb* db) {
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 1600, 1200};
  if (!regenSelectLayout(db, &v, &rect, &rect, nullptr)) return "select failed";
  viewGetRecord(db, &v);  // the view fitted to the drawing, as the application draws
  viewSetForDraw(db, &v, &rect, &rect);
  regenInvalidateDisplayList(db);
  RecordingDevice rec;
  rec.install();
  int16_t ok = regenDrawLayout(db);
  rec.uninstall();
  return ok ? rec.text() + "\n" : "draw failed";
}

class TextGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gEngine;
    gEngine = nullptr;
    std::string data = std::string(RVX_BIN_DIR) + "/vexinit.dat";
    int16_t code = 0;
    ASSERT_EQ(engStart(data.c_str(), &code), 1) << code;
    started_ = true;
    ASSERT_EQ(engStartDevice(), 1);
    regenSetDisplayListMode(0);
    for (int i = 0; i < 256; ++i) engColorMap[i] = int16_t(i);
    engSetRawLineweightMode(1);
    engSetLineweightScale(100.0);
    gEngine->loadContinue = 1;
    gEngine->fontFileFinder = fixtureFinder;
    db = dbLoadDrawing((std::string(GOLDEN_DIR) + "/text_fixture.dxf").c_str(), 1, 1);
    ASSERT_NE(db, nullptr) << "error " << gEngine->errorCode;
  }
  void TearDown() override {
    if (db) {
      regenDestroyState(db);
      dbClose(db);
    }
    if (started_) {
      engStopDevice();
      engStop();
    }
    gEngine = saved_;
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

  EngineState* saved_ = nullptr;
  bool started_ = false;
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

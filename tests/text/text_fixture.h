// Shared set-up of the text tests: the engine on the generated data file, a drawing with header
// variables, and recording line and arc primitives (one text line per call, device frame).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <limits>
#include <sstream>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "engine/text/shape.h"
#include "engine/text/text.h"
#include "engine/text/text_draw.h"

namespace texttest {

// The function-local static makes one list for the whole test program, which outlives each
// fixture. recordLine and recordArc append to it and SetUp empties it, so a test that draws twice
// finds both drawings' lines unless it clears the list in between.
inline std::vector<std::string>& recorded() {
  static std::vector<std::string> lines;
  return lines;
}

inline std::string fmt(double v) {
  // Such values round to zero at four decimals anyway; setting them to 0 drops the sign, so
  // -0.00003 gives "0.0000" and not "-0.0000".
  if (std::fabs(v) < 5e-5) v = 0;
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// The fourth coordinate 1 lets the matrix's translation act on the point. A null m leaves x and y
// as they are; z is dropped from the result either way.
inline void mapPoint(const double p[3], Mat4* m, double out[2]) {
  double in[4] = {p[0], p[1], p[2], 1}, r[4];
  if (m) {
    matTransformPoint(in, m[0], r);
    out[0] = r[0], out[1] = r[1];
  } else {
    out[0] = p[0], out[1] = p[1];
  }
}

inline void recordLine(DrawingDb*, const double a[3], const double b[3], Mat4* m) {
  double pa[2], pb[2];
  mapPoint(a, m, pa);
  mapPoint(b, m, pb);
  recorded().push_back("L " + fmt(pa[0]) + " " + fmt(pa[1]) + " " + fmt(pb[0]) + " " + fmt(pb[1]));
}

// Unlike recordLine this applies no matrix: centre, angles and radius are written as received. A
// zero penDown appends " up".
inline void recordArc(DrawingDb*, const double c[3], double s, double e, double r, Mat4*, int16_t penDown, int16_t,
                      double*, const Mat4*, double) {
  recorded().push_back("A " + fmt(c[0]) + " " + fmt(c[1]) + " r" + fmt(r) + " " + fmt(s) + " " + fmt(e) +
                       (penDown ? "" : " up"));
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string data = std::string(RVX_BIN_DIR) + "/vexinit.dat";
    int16_t code = 0;
    ASSERT_EQ(engStart(data.c_str(), &code), 1) << "data file " << data << " code " << code;
    db = dbCreate();
    ASSERT_NE(db, nullptr);
    db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
    ASSERT_NE(db->headerVars, nullptr);
    std::memset(db->headerVars, 0, sizeof(HeaderVars));
    db->headerVars->DWGCODEPAGE = 30;
    // The cast hides the signature from the compiler, so recordLine's parameters must be kept in
    // step with the engine's call by hand.
    gEngine->publishedLine = reinterpret_cast<EngRoutine>(&recordLine);
    gEngine->publishedArc = reinterpret_cast<EngRoutine>(&recordArc);
    gEngine->fontFileFinder = nullptr;
    gText.view = TextViewSetup{1, nullptr, 1, 0, 1.0};
    recorded().clear();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, when db may still be null.
    if (db) dbClose(db);
    engStop();
  }
  static std::string fontPath(const char* name) { return std::string(TEXT_FONT_DIR) + "/" + name; }
  DrawingDb* db = nullptr;
};

// Text drawn in the style of the test shape file (testshapes.shx, width factor 1, no TrueType
// face) with no entity transform.
class ShapeStyleTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    file = fontPath("testshapes.shx");
    style = TextStyleInfo{};
    // The pointer is valid only while file is unchanged, which is why file is a member and not a
    // local of SetUp.
    style.fontFile = file.c_str();
    style.widthFactor = 1;
    style.styleKey = -1;
    matSetIdentity(entity);
  }
  std::string file;
  TextStyleInfo style{};
  Mat4 entity;
};

}  // namespace texttest

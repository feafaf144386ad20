// Glyph outlines: the native layout converted into contour blobs, and real faces through
// fontconfig and FreeType (DejaVu and Liberation, installed by the set-up script).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/codepage.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "engine/text/truetype.h"
#include "services/fonts.h"
#include "tests/support/started_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void putPoint(std::vector<uint8_t>& b, double x, double y) {
  put32(b, static_cast<int32_t>(x * 65536));
  put32(b, static_cast<int32_t>(y * 65536));
}

struct Segments {
  std::vector<std::vector<double>> contours;  // x0 y0 x1 y1 ...
};

Segments readReply(GlyphOutlineReply& r) {
  Segments s;
  for (uint32_t i = 0; i < r.contourCount; ++i) {
    std::vector<double> v;
    BlobStream* st = blobOpenRead(r.contours[i]);
    double seg[4];
    for (int k = 1; k < r.pointCounts[i] && blobReadDoubles(st, seg, 4); ++k) v.insert(v.end(), seg, seg + 4);
    blobClose(st);
    s.contours.push_back(v);
  }
  return s;
}

void freeReply(GlyphOutlineReply& r) {
  for (uint32_t i = 0; i < r.contourCount; ++i) blobDestroy(r.contours[i]);
  hostFree(r.contours);
  hostFree(r.pointCounts);
  r = GlyphOutlineReply{};
}

TEST(GlyphOutline, LineRecordsBecomeAClosedContourAtTheOrigin) {
  std::vector<uint8_t> b;
  size_t header = b.size();
  put32(b, 0);
  put32(b, OUTLINE_POLYGON);
  putPoint(b, 0, 0);
  put16(b, OUTLINE_LINE);
  put16(b, 2);
  putPoint(b, 10, 0);
  putPoint(b, 10, 10);
  uint32_t cb = static_cast<uint32_t>(b.size() - header);
  std::memcpy(b.data() + header, &cb, 4);
  GlyphOutlineReply r{};
  double origin[2] = {100, 0};
  ConvertGlyphOutline(b.data(), b.size(), origin, &r);
  ASSERT_EQ(r.contourCount, 1u);
  EXPECT_EQ(r.flags, 6u);
  EXPECT_EQ(r.pointCounts[0], 4);  // (10,0) (10,10) start (0,0) and back to (10,0)
  Segments s = readReply(r);
  EXPECT_EQ(s.contours[0], (std::vector<double>{110, 0, 110, 10, 110, 10, 100, 0, 100, 0, 110, 0}));
  freeReply(r);
}

TEST(GlyphOutline, QuadraticRecordOfThreePointsGivesSixPoints) {
  std::vector<uint8_t> b;
  put32(b, 16 + 4 + 24);
  put32(b, OUTLINE_POLYGON);
  putPoint(b, 0, 0);
  put16(b, OUTLINE_QSPLINE);
  put16(b, 3);
  putPoint(b, 0, 8);  // B0
  putPoint(b, 8, 8);  // B1
  putPoint(b, 8, 0);  // B2
  GlyphOutlineReply r{};
  double origin[2] = {0, 0};
  ConvertGlyphOutline(b.data(), b.size(), origin, &r);
  ASSERT_EQ(r.contourCount, 1u);
  // mid(P0,B0) (0,4); M = mid(B0,B1) (4,8): mid(B0,M) (2,8), M; mid(M,B1) (6,8), mid(B1,B2) (8,4), B2;
  // then the start (0,0) and the first point again.
  EXPECT_EQ(r.pointCounts[0], 8);
  Segments s = readReply(r);
  const std::vector<double> expected = {0, 4, 2, 8, 2, 8, 4, 8, 4, 8, 6, 8, 6, 8,
                                        8, 4, 8, 4, 8, 0, 8, 0, 0, 0, 0, 0, 0, 4};
  EXPECT_EQ(s.contours[0], expected);
  freeReply(r);
}

TEST(GlyphOutline, DamagedBuffersGiveNoContour) {
  std::vector<uint8_t> b;
  put32(b, 5000);  // longer than the buffer
  put32(b, OUTLINE_POLYGON);
  putPoint(b, 0, 0);
  GlyphOutlineReply r{};
  double origin[2] = {0, 0};
  ConvertGlyphOutline(b.data(), b.size(), origin, &r);
  EXPECT_EQ(r.contourCount, 0u);
  EXPECT_EQ(r.flags, 0u);
}

class Faces : public ::testing::Test {
 protected:
  void SetUp() override { fontsReset(); }
  void TearDown() override { fontsReset(); }
  TrueTypeFontRequest request(const char* file, const char* face, int32_t key) {
    TrueTypeFontRequest r{};
    std::snprintf(r.faceName, sizeof r.faceName, "%s", file);
    std::snprintf(r.altFaceName, sizeof r.altFaceName, "%s", face);
    r.styleKey = key;
    return r;
  }
  // Height of the glyph's contours (max y - min y) and min y, in outline units.
  static void extent(GlyphOutlineReply& r, double* minY, double* maxY) {
    *minY = 1e300, *maxY = -1e300;
    for (auto& c : readReply(r).contours)
      for (size_t i = 1; i < c.size(); i += 2) *minY = std::min(*minY, c[i]), *maxY = std::max(*maxY, c[i]);
  }
};

// Whether fontconfig lists a face of that full name (or family) holding the character.
bool faceHasChar(const std::string& name, char32_t ch) {
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  bool has = false;
  for (int i = 0; set && i < set->nfont && !has; ++i) {
    FcChar8 *family = nullptr, *full = nullptr;
    FcCharSet* cs = nullptr;
    FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
    FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full);
    bool named = (full && name == reinterpret_cast<char*>(full)) || (family && name == reinterpret_cast<char*>(family));
    if (named && FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch)
      has = FcCharSetHasChar(cs, ch);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return has;
}

TEST_F(Faces, NoFaceSelectedGivesAnEmptyReply) {
  GlyphOutlineReply r{};
  double origin[2] = {0, 0};
  TrueTypeFontRequest req = request("", "No Such Face At All", -1);
  EXPECT_EQ(DevGlyphOutline('A', origin, &req, &r, nullptr), 0);
  EXPECT_EQ(r.contourCount, 0u);
  EXPECT_EQ(r.advance, 0);
}

TEST_F(Faces, CapitalAIsAThousandUnitsHigh) {
  for (const char* face : {"DejaVu Sans", "Liberation Sans"}) {
    SCOPED_TRACE(face);
    TrueTypeFontRequest req = request("", face, -1);
    EXPECT_EQ(FindTrueTypeFace(&req), 1);
    ASSERT_NE(req.altFaceName[0], 0) << "face not installed";
    GlyphOutlineReply r{};
    double origin[2] = {500, 0};
    DevGlyphOutline('A', origin, &req, &r, nullptr);
    ASSERT_GT(r.contourCount, 0u);
    EXPECT_EQ(r.flags, 6u);
    double lo, hi;
    extent(r, &lo, &hi);
    EXPECT_NEAR(hi, 1000, 2);
    EXPECT_NEAR(lo, 0, 2);
    EXPECT_GT(r.advance, 500);
    EXPECT_EQ(r.advance, std::round(r.advance));
    freeReply(r);
    // A blank: no contour, its advance.
    DevGlyphOutline(' ', origin, &req, &r, nullptr);
    EXPECT_EQ(r.contourCount, 0u);
    EXPECT_GT(r.advance, 100);
  }
}

TEST_F(Faces, FileNamesAndStylesResolve) {
  TrueTypeFontRequest byFile = request("C:\\Windows\\Fonts\\dejavusans.ttf", "", -1);
  FindTrueTypeFace(&byFile);
  EXPECT_STREQ(byFile.altFaceName, "DejaVu Sans");
  TrueTypeFontRequest bold = request("", "DejaVu Sans", 0x2000000);
  FindTrueTypeFace(&bold);
  EXPECT_NE(std::string(bold.altFaceName).find("Bold"), std::string::npos) << bold.altFaceName;
  EXPECT_EQ(bold.matchMode, 0);
  // A file the machine does not have is drawn with fontconfig's sans-serif family.
  TrueTypeFontRequest missing = request("nosuchfile.ttf", "", -1);
  EXPECT_EQ(FindTrueTypeFace(&missing), 1);
  EXPECT_NE(missing.altFaceName[0], 0);
}

// The usual Windows faces resolve to their metric-compatible families (Liberation is made with
// the advance widths of Arial, Times New Roman and Courier New), the CJK ones to a CJK family,
// by face name and by file name; each substitution is noted once for the drawing's line.
TEST_F(Faces, WindowsFacesGetTheirSubstitutes) {
  struct Case {
    const char* file;
    const char* face;
    int32_t key;
    std::vector<std::string> families;  // any of them is right: the first installed one is taken
    char32_t sample;                    // a character the substitute must draw
  };
  const Case cases[] = {
      {"C:\\WINDOWS\\Fonts\\ARIAL.TTF", "", -1, {"Liberation Sans"}, U'\u00C4'},
      {"arialbd.ttf", "", -1, {"Liberation Sans"}, U'A'},
      {"", "Arial", 0, {"Liberation Sans"}, U'\u00E9'},
      {"times.ttf", "", -1, {"Liberation Serif"}, U'\u0416'},
      {"", "Times New Roman", -1, {"Liberation Serif"}, U'\u03A9'},
      {"cour.ttf", "", -1, {"Liberation Mono"}, U'x'},
      {"arialn.ttf", "", -1, {"Liberation Sans Narrow", "Nimbus Sans Narrow"}, U'N'},
      {"simsun.ttc", "", 134 << 8, {"Noto Serif CJK SC", "Noto Sans CJK SC", "Droid Sans Fallback"}, U'\u4E2D'},
      {"", "MS Gothic", 128 << 8, {"Noto Sans CJK JP", "Droid Sans Fallback"}, U'\u65E5'},
      {"gulim.ttc", "", 129 << 8, {"Noto Sans CJK KR", "Droid Sans Fallback"}, U'\u97D3'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + c.face);
    fontsReset();
    fontsTakeSubstitutions();
    TrueTypeFontRequest req = request(c.file, c.face, c.key);
    EXPECT_EQ(FindTrueTypeFace(&req), 1);
    std::string got = req.altFaceName;
    bool known = false;
    // Full names start with the family, written with or without its blanks.
    auto squeeze = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    for (const std::string& f : c.families)
      known = known || got.rfind(f, 0) == 0 || squeeze(got).rfind(squeeze(f), 0) == 0;
    EXPECT_TRUE(known) << "drawn with " << got;
    auto subs = fontsTakeSubstitutions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].second, got);
    // The substitute has the character, by fontconfig's own account of the face.
    EXPECT_TRUE(faceHasChar(got, c.sample)) << std::hex << uint32_t(c.sample);
  }
}

// A substitute keeps the weight and slant asked for (MTEXT's "\\fArial|b1|i0;" and styles with
// bold or italic TrueType faces): the family's face of that style, by fontconfig's own account.
TEST_F(Faces, SubstitutesKeepBoldAndItalic) {
  struct Case {
    const char* face;
    int32_t key;
    int weight;  // fontconfig's FC_WEIGHT of the face wanted
    int slant;
  };
  const Case cases[] = {
      {"Arial", 0x2000000, FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
      {"Arial", 0x1000000, FC_WEIGHT_REGULAR, FC_SLANT_ITALIC},
      {"Times New Roman", 0x3000000, FC_WEIGHT_BOLD, FC_SLANT_ITALIC},
      {"Arial", 0, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.key));
    fontsReset();
    TrueTypeFontRequest req = request("", c.face, c.key);
    EXPECT_EQ(FindTrueTypeFace(&req), 1);
    std::string got = req.altFaceName;
    ASSERT_FALSE(got.empty());
    // The face fontconfig lists under that full name has the weight and slant.
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FULLNAME, reinterpret_cast<const FcChar8*>(got.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    ASSERT_TRUE(set && set->nfont > 0) << got;
    int weight = -1, slant = -1;
    FcPatternGetInteger(set->fonts[0], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(set->fonts[0], FC_SLANT, 0, &slant);
    FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    EXPECT_EQ(weight, c.weight) << got;
    EXPECT_EQ(slant, c.slant) << got;
  }
}

// The file and index of the face the system's face list names so (false when none is).
bool listedFaceFile(const std::string& name, std::string* file, int* index) {
  std::vector<FontFaceInfo> faces;
  fontsListFaces(faces);
  for (const FontFaceInfo& f : faces)
    if (f.fullName == name) {
      *file = f.file;
      *index = f.index;
      return true;
    }
  return false;
}

// The file and index of the face fontconfig offers first for a character in the sans-serif
// order, as a desktop draws a character its font lacks.
bool fontconfigFaceFor(char32_t ch, std::string* file, int* index) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, ch);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcChar8* f = nullptr;
  bool ok = m && FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch;
  if (ok) {
    *file = reinterpret_cast<char*>(f);
    *index = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, index);
  }
  if (m) FcPatternDestroy(m);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return ok;
}

// A substituted CJK face may hold no Latin digits or letters (Droid Sans Fallback has none):
// those characters must come out as the characters, from a face that has them, not as the face's
// missing-glyph box. The expected outline is FreeType's own for the face that holds the
// character (the substitute when it does, else fontconfig's first sans-serif face with it):
// as many contours, and as high as that face's glyph measured against its capital A.
TEST_F(Faces, CharactersTheFaceLacksAreDrawnFromAFaceThatHasThem) {
  TrueTypeFontRequest req = request("simsun.ttc", "", 134 << 8);
  ASSERT_EQ(FindTrueTypeFace(&req), 1);
  ASSERT_NE(req.altFaceName[0], 0);
  std::string subFile;
  int subIndex = 0;
  ASSERT_TRUE(listedFaceFile(req.altFaceName, &subFile, &subIndex));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  bool sawLacking = false;
  for (char32_t ch : std::u32string(U"0123456789Aa")) {
    SCOPED_TRACE(std::string(1, char(ch)) + " in " + req.altFaceName);
    std::string file = subFile;
    int index = subIndex;
    if (!faceHasChar(req.altFaceName, ch)) {
      sawLacking = true;
      ASSERT_TRUE(fontconfigFaceFor(ch, &file, &index));
    }
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, file.c_str(), index, &face), 0) << file;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_UInt a = FT_Get_Char_Index(face, 'A'), g = FT_Get_Char_Index(face, ch);
    ASSERT_NE(g, 0u);
    FT_BBox boxA, box;
    ASSERT_EQ(FT_Load_Glyph(face, a, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    FT_Outline_Get_BBox(&face->glyph->outline, &boxA);
    ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    int contours = face->glyph->outline.n_contours;
    double high = double(box.yMax - box.yMin) * 1000.0 / double(boxA.yMax);
    FT_Done_Face(face);

    GlyphOutlineReply r{};
    double origin[2] = {0, 0};
    DevGlyphOutline(uint16_t(ch), origin, &req, &r, nullptr);
    EXPECT_EQ(r.contourCount, uint32_t(contours));
    double lo, hi;
    extent(r, &lo, &hi);
    EXPECT_NEAR(hi - lo, high, high * 0.02);
    EXPECT_GT(r.advance, 0);
    freeReply(r);
  }
  FT_Done_FreeType(lib);
  // Which branch ran depends on the CJK family installed; both are checked above.
  if (!sawLacking) std::printf("note: %s holds every character checked\n", req.altFaceName);
}

// Glyphs whose contours overlap (the ring on the apex of the A with ring, the horns of the
// Vietnamese O and U) are filled by the non-zero rule. The fill downstream of the outline goes by
// the even-odd rule, so the outline handed over must cover, under that rule, what FreeType's own
// non-zero rendering of the glyph covers: compared on a 200-pixel grid, away from the edges
// (a band of two pixels round FreeType's edge is left out for the flattening of the curves).
TEST_F(Faces, OverlappingContoursFillAsTheFontDrawsThem) {
  struct Case {
    const char* face;
    char32_t ch;
  };
  const Case cases[] = {{"Liberation Sans", U'\u00C5'},
                        {"DejaVu Sans", U'\u01A0'},
                        {"DejaVu Sans", U'\u01AF'},
                        {"Liberation Sans", U'O'},
                        {"DejaVu Sans", U'%'}};
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " U+" + std::to_string(uint32_t(c.ch)));
    fontsReset();
    TrueTypeFontRequest req = request("", c.face, -1);
    ASSERT_EQ(FindTrueTypeFace(&req), 1);
    ASSERT_STREQ(req.altFaceName, c.face) << "face not installed";
    std::string file;
    int index = 0;
    ASSERT_TRUE(listedFaceFile(c.face, &file, &index));
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, file.c_str(), index, &face), 0);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_BBox boxA;
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    FT_Outline_Get_BBox(&face->glyph->outline, &boxA);
    double scale = 1000.0 / double(boxA.yMax);  // font units to outline units
    FT_UInt g = FT_Get_Char_Index(face, c.ch);
    ASSERT_NE(g, 0u);
    ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    FT_Outline& o = face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_BBox(&o, &box);
    // Font units to a 200-pixel square bitmap with a margin of 10 (26.6 units in the outline).
    const int size = 220;
    double k = 200.0 / double(std::max(box.xMax - box.xMin, box.yMax - box.yMin));
    FT_Outline_Translate(&o, -box.xMin, -box.yMin);
    FT_Matrix m{FT_Fixed(k * 64 * 65536), 0, 0, FT_Fixed(k * 64 * 65536)};
    FT_Outline_Transform(&o, &m);
    FT_Outline_Translate(&o, 10 * 64, 10 * 64);
    o.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;
    std::vector<unsigned char> cover(size * size, 0);
    FT_Bitmap bm{};
    bm.rows = size, bm.width = size, bm.pitch = size, bm.buffer = cover.data();
    bm.pixel_mode = FT_PIXEL_MODE_GRAY, bm.num_grays = 256;
    ASSERT_EQ(FT_Outline_Get_Bitmap(lib, &o, &bm), 0);
    FT_Done_Face(face);

    GlyphOutlineReply r{};
    double origin[2] = {0, 0};
    DevGlyphOutline(uint16_t(c.ch), origin, &req, &r, nullptr);
    Segments segs = readReply(r);
    freeReply(r);
    ASSERT_FALSE(segs.contours.empty());
    auto ours = [&](double x, double y) {  // even-odd over every segment
      bool in = false;
      for (const auto& v : segs.contours)
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
          double x0 = v[i], y0 = v[i + 1], x1 = v[i + 2], y1 = v[i + 3];
          if ((y0 > y) != (y1 > y) && x < x0 + (y - y0) * (x1 - x0) / (y1 - y0)) in = !in;
        }
      return in;
    };
    int wrong = 0, checked = 0;
    for (int row = 2; row < size - 2; ++row)
      for (int col = 2; col < size - 2; ++col) {
        // The bitmap's first row is the top.
        unsigned char v = cover[size_t(row) * size + col];
        if (v != 0 && v != 255) continue;
        bool plain = true;
        for (int dy = -2; dy <= 2 && plain; ++dy)
          for (int dx = -2; dx <= 2 && plain; ++dx) plain = cover[size_t(row + dy) * size + col + dx] == v;
        if (!plain) continue;
        double fx = (col + 0.5 - 10) / k + box.xMin, fy = (size - row - 0.5 - 10) / k + box.yMin;
        ++checked;
        if (ours(fx * scale, fy * scale) != (v == 255)) ++wrong;
      }
    EXPECT_GT(checked, 10000);
    EXPECT_EQ(wrong, 0);
  }
  FT_Done_FreeType(lib);
}

TEST_F(Faces, ListHasOneEntryPerCharset) {
  std::vector<FontFaceInfo> faces;
  ASSERT_GT(fontsListFaces(faces), 0);
  bool sawDejaVuAnsi = false;
  for (const FontFaceInfo& f : faces)
    if (f.fullName == "DejaVu Sans" && f.charset == 0) sawDejaVuAnsi = f.cellHeight > 0 && f.weight == 400;
  EXPECT_TRUE(sawDejaVuAnsi);
}

}  // namespace

namespace {

// An engine started with its device and an empty drawing made current, so that face requests
// convert codes by that drawing's code page; all of it stopped, and the test's engine put back,
// when it goes.
struct CurrentEmptyDrawing {
  StartedEngine engine;
  DrawingDb* db = nullptr;
  CurrentEmptyDrawing() {
    if (engine.start(engDefaultFileFinder, false)) db = dbCreate();
    if (!db) return;
    db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
    std::memset(db->headerVars, 0, sizeof(HeaderVars));
    gDevice->currentDrawing = db;
  }
  ~CurrentEmptyDrawing() {
    if (db) {
      gDevice->currentDrawing = nullptr;
      dbClose(db);
    }
  }
  bool ok() const { return db != nullptr; }
};

// In a drawing of the GBK code page, the double-byte code 0xD6D0 that the text engine hands over
// is the character U+4E2D, whatever the character set of the face; in a drawing of a single-byte
// code page a code above 255 is taken as the Unicode value itself.
TEST_F(Faces, DoubleByteCodesFollowTheDrawingsCodePage) {
  CurrentEmptyDrawing drawing;
  ASSERT_TRUE(drawing.ok()) << "the engine did not start";
  DrawingDb* db = drawing.db;
  TrueTypeFontRequest req = request("", "Droid Sans Fallback", -1);
  FindTrueTypeFace(&req);
  std::vector<uint8_t> gbk, unicode, other;
  double advance = 0;
  bool installed = req.altFaceName[0] != 0;
  if (installed) {
    db->headerVars->DWGCODEPAGE = cpFromWindowsCodePage(936);
    EXPECT_TRUE(fontsNativeOutline(&req, 0xD6D0, gbk, &advance));
    EXPECT_TRUE(fontsNativeOutline(&req, 0x4E2D, unicode, &advance));
    db->headerVars->DWGCODEPAGE = cpFromWindowsCodePage(1252);
    fontsNativeOutline(&req, 0xD6D0, other, &advance);
  }
  ASSERT_TRUE(installed) << "Droid Sans Fallback is not installed (scripts/setup.sh installs it)";
  EXPECT_FALSE(gbk.empty());
  EXPECT_EQ(gbk, unicode);
  EXPECT_NE(other, unicode);
}

// What a glyph request must give: the face's outline read afresh through FreeType and converted
// at the origin.
Segments freshGlyph(const TrueTypeFontRequest& req, uint16_t code, const double* origin, double* advance) {
  std::vector<uint8_t> native;
  *advance = -1;
  GlyphOutlineReply r{};
  if (fontsNativeOutline(&req, code, native, advance)) ConvertGlyphOutline(native.data(), native.size(), origin, &r);
  Segments s = readReply(r);
  freeReply(r);
  return s;
}

// A glyph met again, at another pen position, in another face, or read through another code page,
// is the glyph that reading its outline again gives: kept outlines are moved to the new origin
// and never shared between faces, characters or code pages.
TEST_F(Faces, GlyphsMetAgainAreTheGlyphsReadAfresh) {
  CurrentEmptyDrawing drawing;
  ASSERT_TRUE(drawing.ok()) << "the engine did not start";
  DrawingDb* db = drawing.db;
  TrueTypeFontRequest sans = request("", "DejaVu Sans", -1), serif = request("", "Liberation Serif", -1),
                      cjk = request("", "Droid Sans Fallback", -1);
  FindTrueTypeFace(&sans);
  FindTrueTypeFace(&serif);
  FindTrueTypeFace(&cjk);
  bool installed = sans.altFaceName[0] && serif.altFaceName[0] && cjk.altFaceName[0];
  struct Case {
    TrueTypeFontRequest* face;
    uint16_t code;
    int codePage;
    double origin[2];
  };
  // Odd origins, so that an origin added twice or a point kept from another origin shows.
  const Case cases[] = {
      {&sans, 'g', 1252, {0, 0}},
      {&sans, 'g', 1252, {1234.375, -77.5}},
      {&serif, 'g', 1252, {1234.375, -77.5}},
      {&sans, 'g', 1252, {-0.1, 1e6 + 0.3}},
      {&sans, '%', 1252, {3, 4}},
      {&serif, '%', 1252, {5, 6}},
      {&sans, ' ', 1252, {7, 8}},
      {&sans, 0xE9, 1252, {9, 10}},
      {&cjk, 0xD6D0, 936, {11, 12}},
      {&cjk, 0xD6D0, 1252, {11, 12}},
      {&cjk, 0xD6D0, 936, {13.25, 14}},
      {&sans, 'g', 1252, {0, 0}},
  };
  int contoursSeen = 0;
  for (int pass = 0; pass < 2 && installed; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.face->altFaceName) + " " + std::to_string(c.code) + " cp " +
                   std::to_string(c.codePage) + " pass " + std::to_string(pass));
      db->headerVars->DWGCODEPAGE = cpFromWindowsCodePage(c.codePage);
      double origin[2] = {c.origin[0], c.origin[1]};
      GlyphOutlineReply r{};
      EXPECT_EQ(DevGlyphOutline(c.code, origin, c.face, &r, nullptr), 0);
      Segments got = readReply(r);
      double advance = r.advance;
      freeReply(r);
      double freshAdvance;
      Segments want = freshGlyph(*c.face, c.code, c.origin, &freshAdvance);
      EXPECT_EQ(advance, freshAdvance);
      EXPECT_EQ(got.contours, want.contours);
      contoursSeen += int(got.contours.size());
    }
  }
  ASSERT_TRUE(installed) << "DejaVu Sans, Liberation Serif and Droid Sans Fallback are needed (scripts/setup.sh)";
  EXPECT_GT(contoursSeen, 40);
}

// A glyph drawn is the outline its native records describe, for faces of quadratic outlines
// (TrueType) and of cubic ones (CFF, split into quadratics): the points taken straight from the
// face agree with those written as native records and read back, for every character of a code
// page, at an origin that is not a whole number.
TEST_F(Faces, DrawnGlyphsAreTheOutlinesOfTheirNativeRecords) {
  std::vector<FontFaceInfo> listed;
  fontsListFaces(listed);
  auto listedAs = [&](const std::string& family, const char* suffix) {
    for (const FontFaceInfo& f : listed)
      if (f.family == family && f.file.size() > 4 && f.file.compare(f.file.size() - 4, 4, suffix) == 0) return true;
    return false;
  };
  ASSERT_TRUE(listedAs("Nimbus Sans", ".otf")) << "the CFF faces of fonts-urw-base35 are needed (scripts/setup.sh)";
  ASSERT_TRUE(listedAs("DejaVu Sans", ".ttf")) << "DejaVu Sans is needed (scripts/setup.sh)";
  CurrentEmptyDrawing drawing;
  ASSERT_TRUE(drawing.ok()) << "the engine did not start";
  drawing.db->headerVars->DWGCODEPAGE = cpFromWindowsCodePage(1252);
  for (const char* name : {"DejaVu Sans", "Nimbus Sans", "Liberation Serif"}) {
    TrueTypeFontRequest face = request("", name, -1);
    FindTrueTypeFace(&face);
    // The face found is named by its full or PostScript name: the family's first word.
    ASSERT_EQ(std::string(face.altFaceName).rfind(std::string(name, std::strchr(name, ' ')), 0), 0u)
        << face.altFaceName;
    int contoursSeen = 0;
    for (uint16_t code = 0x21; code <= 0xFF; ++code) {
      if (code >= 0x7F && code <= 0xA0) continue;
      SCOPED_TRACE(std::string(name) + " " + std::to_string(code));
      double origin[2] = {code * 10.5 + 0.25, -3.75};
      GlyphOutlineReply r{};
      DevGlyphOutline(code, origin, &face, &r, nullptr);
      Segments got = readReply(r);
      double advance = r.advance;
      freeReply(r);
      double nativeAdvance;
      Segments want = freshGlyph(face, code, origin, &nativeAdvance);
      EXPECT_EQ(advance, nativeAdvance);
      EXPECT_EQ(got.contours, want.contours);
      contoursSeen += int(got.contours.size());
    }
    EXPECT_GT(contoursSeen, 300) << name;
  }
}

// Drawings after drawings name the same faces again: each request resolves to the face, and draws
// the glyphs, that it gives when it is the first request of the process.
TEST_F(Faces, FacesNamedAgainAreTheFacesOfAFirstRequest) {
  struct Case {
    const char* file;
    const char* face;
    int32_t key;
  };
  const Case cases[] = {
      {"", "DejaVu Sans", -1},        {"", "DejaVu Sans", 204 << 8}, {"", "DejaVu Sans", 0},
      {"", "DejaVu Sans", 0x2000000}, {"arialbd.ttf", "", -1},       {"", "Arial", 0},
      {"", "Arial", 204 << 8},        {"", "MS Gothic", 128 << 8},   {"times.ttf", "", -1},
  };
  // 0xC4 is a different letter in the Western and the Cyrillic character sets.
  const uint16_t codes[] = {'A', 0xC4, 'g'};
  struct Seen {
    std::string face;
    std::vector<Segments> glyphs;
    std::vector<double> advances;
  };
  auto resolve = [&](const Case& c) {
    Seen seen;
    TrueTypeFontRequest req = request(c.file, c.face, c.key);
    FindTrueTypeFace(&req);
    seen.face = req.altFaceName;
    for (uint16_t code : codes) {
      double origin[2] = {100.5, -3};
      GlyphOutlineReply r{};
      DevGlyphOutline(code, origin, &req, &r, nullptr);
      seen.glyphs.push_back(readReply(r));
      seen.advances.push_back(r.advance);
      freeReply(r);
    }
    return seen;
  };
  std::vector<Seen> first;
  for (const Case& c : cases) {
    fontsReset();
    first.push_back(resolve(c));
    ASSERT_FALSE(first.back().face.empty()) << c.file << c.face;
  }
  fontsReset();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Forwards, then backwards, then forwards again.
      size_t k = round == 1 ? std::size(cases) - 1 - i : i;
      SCOPED_TRACE(std::string(cases[k].file) + cases[k].face + " key " + std::to_string(cases[k].key) + " round " +
                   std::to_string(round));
      Seen again = resolve(cases[k]);
      EXPECT_EQ(again.face, first[k].face);
      EXPECT_EQ(again.advances, first[k].advances);
      ASSERT_EQ(again.glyphs.size(), first[k].glyphs.size());
      for (size_t g = 0; g < again.glyphs.size(); ++g)
        EXPECT_EQ(again.glyphs[g].contours, first[k].glyphs[g].contours) << g;
    }
  }
  // The Western and the Cyrillic 0xC4 are different letters.
  EXPECT_NE(first[0].glyphs[1].contours, first[1].glyphs[1].contours);
}

}  // namespace

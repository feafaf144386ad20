// Finding and loading fonts: names, caches, the missing ring, TrueType requests, damaged files.
#include <fstream>

#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

// Names the engine passed to folderFinder, in call order. The hooks are plain functions without a
// fixture pointer, so they leave their findings in file-level variables; Fonts::SetUp empties the
// two lists so that one test's lookups don't show up in the next.
std::vector<std::string> gAsked;
std::string gFolder;

// Drops everything up to the last slash or backslash and looks for the rest in gFolder:
// "C:\FONTS\ROMANT.SHX" becomes gFolder + "/ROMANT.SHX". gAsked receives the whole name, before
// the cut.
int folderFinder(char* name, char* pathOut, void*) {
  gAsked.push_back(name);
  // The last component of the name, in the fixture folder.
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  std::string candidate = gFolder + "/" + last;
  if (hostAccess(candidate.c_str(), 0) == 0)
    std::snprintf(pathOut, 512, "%.500s", candidate.c_str());
  else
    std::snprintf(pathOut, 512, "%.500s", name);
  // The answer is 1 even when no file was found; a miss shows only in the path being the name
  // itself. The lambda in the amgdt test gives the other kind of answer, 0 with an empty path.
  return 1;
}

std::vector<std::string> gMissing;
void missingHook(const char* name, void*) { gMissing.push_back(name); }

TrueTypeFontRequest gLastRequest;
int resolver(void* request, void*) {
  auto* r = static_cast<TrueTypeFontRequest*>(request);
  // Copied before faceName is overwritten below, so the tests see the request as the engine made
  // it and not the resolver's answer.
  gLastRequest = *r;
  std::snprintf(r->faceName, sizeof r->faceName, "/fonts/%.400s", r->altFaceName[0] ? r->altFaceName : "face.ttf");
  return 1;
}
// Gives glyphRoutine a non-null address. The tests that install it only look fonts up and draw
// nothing.
void noGlyph() {}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before fontFind opens it. An empty vector still creates an empty file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Builds a 24-byte signature: the text padded with blanks to 23 bytes, then 0x1A. "rvx shapes
// 1.0\r\n" has 16 characters and so gets 7 blanks; text over 23 would be cut.
std::vector<uint8_t> sig(const char* text) {
  std::string s = text;
  s.resize(23, ' ');
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0x1A);
  return v;
}
// Appends the low byte first and drops bits above 16: 60000 (0xEA60) is written as 60 EA.
void add16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Runs the base set-up first, then resets the recorders and installs missingFontHook. A test that
// needs a file finder or a TrueType resolver sets it itself.
class Fonts : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    gAsked.clear();
    gMissing.clear();
    gFolder = fontPath("sub");
    gEngine->missingFontHook = missingHook;
  }
};

TEST_F(Fonts, ShapeFileLoadsWithMetricsAndIsCached) {
  FontRecord* f =
      fontFind(db, fontPath("testshapes.shx").c_str(), FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1);
  ASSERT_NE(f, gEngine->builtinSimplex);
  // The index holds 127 and 248, so the kind becomes the 127/248 kind.
  EXPECT_EQ(f->kind, FONT_KIND_SHAPE_127_248);
  EXPECT_EQ(f->above, 10);
  EXPECT_EQ(f->below, 2);
  EXPECT_EQ(f->trueTypeRequest.styleKey, -1);
  // The fallback is null here, so a failed lookup can't pass for a hit. With f alone in the list
  // below, this shows that the second call returned the first record and did not load another.
  EXPECT_EQ(fontFind(db, fontPath("testshapes.shx").c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1), f);
  EXPECT_EQ(db->fontList, f);
  EXPECT_EQ(f->next, nullptr);
}

TEST_F(Fonts, WindowsPathFoundByLastComponentWhateverItsCase) {
  gEngine->fontFileFinder = folderFinder;
  FontRecord* f = fontFind(db, "C:\\Fonts\\ROMANT.SHX", FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1);
  ASSERT_NE(f, gEngine->builtinSimplex);
  EXPECT_EQ(f->kind, FONT_KIND_SHAPE_10);
  EXPECT_EQ(f->above, 21);
  EXPECT_NE(std::strstr(f->path, "/SUB/ROMANT.SHX"), nullptr) << f->path;
  // requestName keeps the caller's directory in upper case, while path holds the finder's answer,
  // also in upper case; hence "/SUB/" above for the folder "sub".
  EXPECT_STREQ(f->requestName, "C:\\FONTS\\ROMANT.SHX");
}

TEST_F(Fonts, NameWithoutExtensionIsSoughtAsShx) {
  gEngine->fontFileFinder = folderFinder;
  FontRecord* f = fontFind(db, "romant", FONT_WANT_SHAPE, gEngine->builtinSimplex, nullptr, -1);
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0], "ROMANT.SHX");
  EXPECT_NE(f, gEngine->builtinSimplex);
}

TEST_F(Fonts, GdtNeverTouchesFilesAmgdtOnlyAfterAMiss) {
  gEngine->fontFileFinder = folderFinder;
  EXPECT_EQ(fontFind(db, "gdt", FONT_WANT_MAIN, nullptr, nullptr, -1), gEngine->builtinGdt);
  EXPECT_EQ(fontFind(db, "GDT.shx", FONT_WANT_MAIN, nullptr, nullptr, -1), gEngine->builtinGdt);
  EXPECT_TRUE(gAsked.empty());
  // amgdt: the finder answers its own name (no file), mask without TrueType: the built-in GDT.
  gEngine->fontFileFinder = nullptr;
  // With no finder set the name itself is opened; that fails, and the null fallback comes back
  // instead of the built-in font.
  EXPECT_EQ(fontFind(db, "amgdt", FONT_WANT_SHAPE, nullptr, nullptr, -1), nullptr);  // opened and missing
  gEngine->fontFileFinder = [](char*, char* out, void*) {
    out[0] = 0;
    return 0;
  };
  // The ring of missing names keeps them as passed, so this spelling differs from the "amgdt" that
  // was missed above.
  EXPECT_EQ(fontFind(db, "amgdt.shx", FONT_WANT_SHAPE, nullptr, nullptr, -1), gEngine->builtinGdt);
}

TEST_F(Fonts, MissingNamesGoIntoARingOfFive) {
  const char* names[] = {"n1", "n2", "n3", "n4", "n5", "n6"};
  for (const char* n : names)
    EXPECT_EQ(fontFind(db, n, FONT_WANT_SHAPE, gEngine->builtinSimplex, nullptr, -1), gEngine->builtinSimplex);
  // The sixth name wraps round to slot 0 and replaces n1, the oldest, so the count stays at 5 and
  // slot 1 still holds n2.
  EXPECT_EQ(db->missingFontCount, 5);
  EXPECT_STREQ(db->missingFonts[0], "n6");
  EXPECT_STREQ(db->missingFonts[1], "n2");
  EXPECT_EQ(fontIsMissing(db, "n6"), 1);
  EXPECT_EQ(fontIsMissing(db, "n1"), 0);
  ASSERT_EQ(gMissing.size(), 6u);
  // The hook gets the completed upper-case file name, whereas the ring holds the name as the
  // caller wrote it.
  EXPECT_EQ(gMissing[0], "N1.SHX");
  // A name in the ring is not sought again.
  gMissing.clear();
  fontFind(db, "n6", FONT_WANT_SHAPE, nullptr, nullptr, -1);
  EXPECT_TRUE(gMissing.empty());
}

TEST_F(Fonts, TrueTypeNamesResolveThroughTheHost) {
  gEngine->trueTypeResolver = resolver;
  gEngine->glyphRoutine = reinterpret_cast<EngRoutine>(&noGlyph);
  FontRecord* f = fontFind(db, "arial.ttf", FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1);
  ASSERT_NE(f, gEngine->builtinSimplex);
  EXPECT_EQ(f->kind, FONT_KIND_TRUETYPE);
  EXPECT_EQ(f->above, 1000);
  EXPECT_STREQ(gLastRequest.faceName, "arial.ttf");

  // In the form with bars the family goes into altFaceName and faceName stays empty. The style key
  // comes from the fields and replaces the 7 passed in: p34 supplies 34 and b1, the only other
  // non-zero field, 0x2000000.
  FontRecord* g = fontFind(db, "Arial|b1|i0|c0|p34", FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, 7);
  ASSERT_NE(g, gEngine->builtinSimplex);
  EXPECT_STREQ(gLastRequest.altFaceName, "Arial");
  EXPECT_EQ(gLastRequest.faceName[0], 0);
  EXPECT_EQ(gLastRequest.styleKey, 0x2000000 + 34);
  EXPECT_EQ(g->trueTypeRequest.styleKey, 0x2000000 + 34);
}

TEST_F(Fonts, FinderMissTurnsIntoTrueTypeUnlessPfb) {
  gEngine->trueTypeResolver = resolver;
  gEngine->glyphRoutine = reinterpret_cast<EngRoutine>(&noGlyph);
  gEngine->fontFileFinder = folderFinder;
  // folderFinder has no such file and answers "Verdana" itself; as the mask admits TrueType, the
  // name then goes on to the resolver.
  FontRecord* f = fontFind(db, "Verdana", FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1);
  EXPECT_EQ(f->kind, FONT_KIND_TRUETYPE);
  EXPECT_STREQ(gLastRequest.faceName, "Verdana");
  FontRecord* p = fontFind(db, "type1.PFB", FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1);
  EXPECT_EQ(p, gEngine->builtinSimplex);
  // Without TrueType in the mask it stays missing.
  EXPECT_EQ(fontFind(db, "Tahoma", FONT_WANT_SHAPE, gEngine->builtinSimplex, nullptr, -1), gEngine->builtinSimplex);
}

TEST_F(Fonts, OverLongNamesAreMissingNotOverflowing) {
  std::string longName(3000, 'a');
  EXPECT_EQ(fontFind(db, longName.c_str(), FONT_WANT_MAIN, gEngine->builtinSimplex, nullptr, -1),
            gEngine->builtinSimplex);
  // The same length is tried in the other string argument, with a short font name.
  EXPECT_EQ(fontFind(db, "x", FONT_WANT_MAIN, gEngine->builtinSimplex, longName.c_str(), -1), gEngine->builtinSimplex);
}

TEST_F(Fonts, BigAndUnicodeFontsLoad) {
  FontRecord* big = fontFind(db, fontPath("big.shx").c_str(), FONT_KIND_BIG, nullptr, nullptr, -1);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->kind, FONT_KIND_BIG);
  EXPECT_EQ(big->bigHeight, 16);
  EXPECT_EQ(big->bigWidth, 16);
  ASSERT_EQ(big->escapeRangeCount, 1);
  EXPECT_EQ(big->escapeRanges[0].first, 0x81);
  EXPECT_EQ(big->escapeRanges[0].last, 0x9F);
  // A big font is not a main font.
  EXPECT_EQ(fontFind(db, fontPath("big.shx").c_str(), FONT_WANT_SHAPE, nullptr, nullptr, -1), nullptr);

  FontRecord* uni = fontFind(db, fontPath("uni.shx").c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1);
  ASSERT_NE(uni, nullptr);
  EXPECT_EQ(uni->kind, FONT_KIND_UNIFONT);
  EXPECT_EQ(uni->above, 10);
  EXPECT_EQ(fontSelectGlyph(db, uni, nullptr, 0x416, 0), uni);
}

TEST_F(Fonts, FileOfTwoPagesHasThreePageSlots) {
  std::vector<uint8_t> f = sig("rvx shapes 1.1\r\n");
  // First code, last code and shape count, then one index entry: code 65 with 4 bytes of data.
  // Those bytes are the name "A" with its 0 byte, then 0x10 and a closing 0.
  add16(f, 65), add16(f, 65), add16(f, 1), add16(f, 65), add16(f, 4);
  for (int b : {static_cast<int>('A'), 0, 0x10, 0}) f.push_back(static_cast<uint8_t>(b));
  // An exact multiple of the page size is the edge case: 16384 bytes fill two pages of 8192, and
  // the third slot exists but reads 0 bytes.
  f.resize(16384, 0);
  std::string path = fontPath("pages16k.shx");
  writeFile(path, f);
  FontRecord* font = fontFind(db, path.c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->pageCount, 3);
  EXPECT_EQ(font->pages[2].bytesRead, 0);
  std::remove(path.c_str());
}

// Damaged files: each is refused or loaded without reading beyond its data.
TEST_F(Fonts, DamagedFilesFailCleanly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // True if a record of its own must come back; false if fontFind must give the fallback or
    // null.
    bool loads;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"short signature", {'1', '.', '0'}, false});
  {
    std::vector<uint8_t> v(41, 'x');  // no 0x1A within 41 bytes, no kind text
    cases.push_back({"unknown signature", v, false});
  }
  {
    std::vector<uint8_t> v = sig("rvx shapes 1.0\r\n");
    // Only the first of the three 16-bit header values is there.
    add16(v, 0);
    cases.push_back({"truncated header", v, false});
  }
  {
    std::vector<uint8_t> v = sig("rvx shapes 1.0\r\n");
    // 60000 entries of 4 bytes would need 240000 bytes, but the file ends after 30.
    add16(v, 0), add16(v, 0), add16(v, 60000);
    cases.push_back({"index longer than the file", v, false});
  }
  {
    std::vector<uint8_t> v = sig("rvx shapes 1.0\r\n");
    add16(v, 0), add16(v, 0), add16(v, 2);
    // The index itself is complete, so the font loads; only the data is short, with 1 byte present
    // where shape 65 claims 30000.
    add16(v, 65), add16(v, 30000), add16(v, 66), add16(v, 5);
    v.push_back('A');  // the shape's data is cut short; B lies beyond the file
    cases.push_back({"shapes beyond the data", v, true});
  }
  {
    std::vector<uint8_t> v = sig("rvx bigfont 1.0\r\n");
    add16(v, 0), add16(v, 0), add16(v, 300);
    // All 1200 bytes of the ranges are present, so this tests the limit on stored ranges and not a
    // short file.
    for (int i = 0; i < 300; ++i) add16(v, 0x81), add16(v, 0x82);
    cases.push_back({"more escape ranges than room", v, true});
  }
  {
    std::vector<uint8_t> v = sig("rvx bigfont 1.0\r\n");
    // Announces 5000 index entries of 8 bytes and no escape ranges, and then ends.
    add16(v, 0), add16(v, 5000), add16(v, 0);
    cases.push_back({"big index cut short", v, false});
  }
  {
    std::vector<uint8_t> v = sig("unifont 1.0\r\n");
    add16(v, 3);
    // The info record claims 200 bytes, of which 4 follow.
    add16(v, 0), add16(v, 200);
    for (char b : {'n', 'a', 'm', 'e'}) v.push_back(static_cast<uint8_t>(b));  // info name without its 0 byte
    cases.push_back({"unifont info without end", v, true});
  }
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own file name: a name seen before could be answered from the font list
    // or the missing ring without reading the new bytes.
    std::string path = fontPath(("damaged" + std::to_string(i++) + ".shx").c_str());
    writeFile(path, c.bytes);
    // The kind constants also serve as mask bits, so one call accepts both big and shape fonts.
    FontRecord* f = fontFind(db, path.c_str(), FONT_KIND_BIG | FONT_WANT_SHAPE, gEngine->builtinSimplex, nullptr, -1);
    if (c.loads) {
      ASSERT_NE(f, nullptr);
      EXPECT_NE(f, gEngine->builtinSimplex);
      // Drawing anything from it stays inside its data.
      if (fontBaseKind(f) != FONT_KIND_BIG) {
        GlyphDrawState st{};
        st.mainFont = f;
        st.scaleX = st.scaleY = 1;
        st.penVisible = 1;
        // 65 and 66 are the codes indexed in the cut-short shape file; 0x416 lies outside the
        // single-byte range. A code for which no font is found is skipped.
        for (uint16_t code : {65, 66, 0x416}) {
          FontRecord* g = fontSelectGlyph(db, f, nullptr, code, 0);
          if (g) shxDrawShape(db, code, g, &st, 0, nullptr, nullptr);
        }
      }
    } else {
      EXPECT_TRUE(f == gEngine->builtinSimplex || f == nullptr);
    }
    std::remove(path.c_str());
  }
  // A failed load must not have written into the shared fallback record.
  EXPECT_EQ(gEngine->builtinSimplex->kind, FONT_KIND_SHAPE_11);
}

// A big font's index entries point into its data by 32-bit file offsets; an offset at either
// end of the 32-bit range points outside the data and leaves its entry empty, while a sound
// entry beside it keeps its place.
TEST_F(Fonts, BigFontIndexOffsetsOutsideTheDataLeaveEntriesEmpty) {
  // Read as signed values these are the minimum, -1 and the maximum. Adding the entry's length of
  // 4 can also wrap: 0xFFFFFFFF + 4 is 3 in 32 bits, which would look like a valid end.
  const uint32_t offsets[] = {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu};
  for (uint32_t bad : offsets) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> v = sig("rvx bigfont 1.0\r\n");
    add16(v, 0), add16(v, 2), add16(v, 1);
    add16(v, 0x81), add16(v, 0x9F);
    // Offsets count from the start of the file: 24 signature, 6 header and 4 range bytes make 34,
    // and two entries of 8 put the data at 50.
    size_t dataStart = v.size() + 2 * 8;
    // Writes one 8-byte index entry: code, length, then the offset with its low half first.
    auto entry = [&v](unsigned code, unsigned length, uint32_t offset) {
      add16(v, code), add16(v, length);
      add16(v, offset & 0xFFFF), add16(v, offset >> 16);
    };
    entry(0x8141, 4, bad);
    entry(0x8142, 4, static_cast<uint32_t>(dataStart));
    for (int b : {0x41, 0, 0x10, 0}) v.push_back(static_cast<uint8_t>(b));
    // The offset in the name keeps each round's path distinct, so no round gets the font of an
    // earlier one.
    std::string path = fontPath(("bigoffset" + std::to_string(bad) + ".shx").c_str());
    writeFile(path, v);
    FontRecord* f = fontFind(db, path.c_str(), FONT_KIND_BIG, nullptr, nullptr, -1);
    ASSERT_NE(f, nullptr);
    // The bad entry still counts and keeps slot 0 as zeros; the sound one is not moved up.
    ASSERT_EQ(f->bigIndexCount, 2);
    const uint8_t* outside = f->bigIndex;
    const uint8_t* inside = f->bigIndex + FONT_BIG_ENTRY;
    for (int k = 0; k < FONT_BIG_ENTRY; ++k) EXPECT_EQ(outside[k], 0) << "byte " << k;
    EXPECT_EQ(inside[0], 0x42);
    EXPECT_EQ(inside[1], 0x81);
    // In memory the offset takes three bytes, low byte first, and is relative to the data: file
    // offset 50 less the start at 50 gives 0.
    EXPECT_EQ(inside[2] | inside[3] << 8 | inside[4] << 16, 0);
    std::remove(path.c_str());
  }
}

}  // namespace

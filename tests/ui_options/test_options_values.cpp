// The values behind the option pages: shown page size, corrections, the per-colour width list,
// colour names and the folder lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/options/options_values.h"

namespace {

// Pins the pure functions behind the option pages by comparing their results with literal values,
// so a changed default, limit, table order or separator fails here. Page size cases run from sheet
// or custom numbers through unit and resolution to whole pixels. The stored texts are taken apart
// and put together again, with short, empty and overlong input among them. The tests share no
// state and can run in any order.
struct SizeCase {
  const char* what;
  // With sizeBy 0 the sheet at paperIndex gives the size; with 1, width and height do, read in
  // units: 0 millimetres, 1 inches, 2 pixels.
  int sizeBy, paperIndex, width, height, units, resolution;
  int wantW, wantH;
};

TEST(OptionsValues, CurrentPageSize) {
  // Fractions of a pixel are cut, not rounded: 210 mm at 96 dpi is 210 / 25.4 * 96 = 793.7,
  // expected as 793. The last row would need 2000000000 * 1000 pixels, far beyond an int, so it
  // must stop at the largest int instead of wrapping.
  const SizeCase cases[] = {
      {"A4 upright at 96", 0, 8, 0, 0, 0, 96, 793, 1122},
      {"A4 upright at 300", 0, 8, 0, 0, 0, 300, 2480, 3507},
      {"custom inches", 1, 0, 10, 8, 1, 96, 960, 768},
      {"custom pixels ignore resolution", 1, 0, 1024, 768, 2, 300, 1024, 768},
      {"custom millimetres", 1, 0, 100, 50, 0, 100, 393, 196},
      {"empty width", 1, 0, 0, 768, 2, 96, 0, 768},
      {"sheet not offered falls back to the drivers' sheet", 0, -1, 0, 0, 0, 96, 1587, 2245},
      {"huge custom saturates", 1, 0, 2000000000, 2000000000, 1, 1000, 2147483647, 2147483647},
  };
  for (const SizeCase& c : cases) {
    PagePixels px = CurrentPagePixels(c.sizeBy, c.paperIndex, c.width, c.height, c.units, c.resolution);
    EXPECT_EQ(px.width, c.wantW) << c.what;
    EXPECT_EQ(px.height, c.wantH) << c.what;
  }
  EXPECT_STREQ(CurrentSizeText(PagePixels{793, 1122}).c_str(), "793 x 1122 px");
}

TEST(OptionsValues, SwitchingUnitsConvertsTheSameNumbers) {
  // The numbers typed stay; the unit decides what they mean.
  EXPECT_EQ(CurrentPagePixels(1, 0, 10, 8, 2, 96).width, 10);
  EXPECT_EQ(CurrentPagePixels(1, 0, 10, 8, 1, 96).width, 960);
  EXPECT_EQ(CurrentPagePixels(1, 0, 10, 8, 0, 96).width, 37);  // 10 mm at 96 dpi = 37.8
}

TEST(OptionsValues, PaperListTexts) {
  EXPECT_EQ(PaperListCount(0), 80);
  // The shorter list ends at index 67, so the names at 67 and 68 below pin both sides of that cut.
  // Inserting or reordering a name shifts them.
  EXPECT_EQ(PaperListCount(1), 68);
  EXPECT_STREQ(kPaperSizeNames[8], "A4 210 x 297 mm (8.27 x 11.69 in.)");
  EXPECT_STREQ(kPaperSizeNames[67], "ARCH E 48 x 36 in. (1219.2 x 914.4 mm)");
  EXPECT_STREQ(kPaperSizeNames[68], "Letter 8.50 x 11 in. (215.9 x 279.4 mm)");
  EXPECT_STREQ(kPaperSizeNames[79], "Flsa 330.2 x 215.9 mm");
  EXPECT_STREQ(kUnitNames[2], "pixels");
  EXPECT_STREQ(kColorModeNames[0], "256 Colors/True Colors");
}

TEST(OptionsValues, Corrections) {
  // A value out of range becomes the default, not the nearest limit: resolution 1001 gives 96,
  // while 1000 is kept.
  struct {
    int (*fn)(int);
    int in, out;
  } cases[] = {
      {CorrectResolution, 0, 96},    {CorrectResolution, 1001, 96}, {CorrectResolution, 1000, 1000},
      {CorrectResolution, -5, 96},   {CorrectResolution, 1, 1},     {CorrectLineWidth, 50, 50},
      {CorrectLineWidth, 51, 1},     {CorrectLineWidth, 0, 1},      {CorrectLineScale, 50, 50},
      {CorrectLineScale, 51, 6},     {CorrectLineScale, -1, 6},     {CorrectCurveQuality, 0, 10},
      {CorrectCurveQuality, 50, 50}, {CorrectCurveQuality, 51, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

TEST(OptionsValues, WidthListParseAndFormat) {
  int w[kAciCount];
  ParseWidthList("3|0|7", w);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], 7);
  // The array starts uninitialised, so this also proves that a short list still sets each
  // remaining entry.
  for (int i = 3; i < kAciCount; i++) ASSERT_EQ(w[i], 0) << i;
  std::string stored = FormatWidthList(w).c_str();
  std::string want = "3|0|7|";
  // The stored form ends each entry with a bar, the last one included.
  for (int i = 3; i < kAciCount; i++) want += "0|";
  EXPECT_EQ(stored, want);

  // Blanks and signs like atoi; out of range reads 0; garbage after the digits is dropped.
  ParseWidthList(" 12|-3|51|50x|+4|abc|", w);
  EXPECT_EQ(w[0], 12);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 50);
  EXPECT_EQ(w[4], 4);
  EXPECT_EQ(w[5], 0);

  // At most 256 entries; a huge number does not overflow.
  std::string many;
  for (int i = 0; i < 300; i++) many += "9|";
  many += "99999999999999999999";
  // The list has 301 entries, more than the array holds; those past the end must be dropped, not
  // written.
  ParseWidthList(many.c_str(), w);
  EXPECT_EQ(w[255], 9);
  ParseWidthList("99999999999999999999", w);
  EXPECT_EQ(w[0], 0);
  ParseWidthList("", w);
  EXPECT_EQ(w[0], 0);
  ParseWidthList(nullptr, w);
  EXPECT_EQ(w[0], 0);
}

TEST(OptionsValues, AciNames) {
  EXPECT_STREQ(AciColorName(0).c_str(), "Black");
  EXPECT_STREQ(AciColorName(7).c_str(), "White");
  // Colours without a word for a name show six hex digits, red first.
  EXPECT_STREQ(AciColorName(8).c_str(), "989898");
  EXPECT_STREQ(AciColorName(10).c_str(), "FF0000");
}

std::vector<std::string> split(const char* stored) {
  std::vector<std::string> out;
  SplitFolderList(CFwString(stored), [&](const CFwString& s) { out.push_back(s.c_str()); });
  return out;
}

TEST(OptionsValues, FolderLists) {
  EXPECT_EQ(split("D:\\Fonts|C:\\Fonts"), (std::vector<std::string>{"D:\\Fonts", "C:\\Fonts"}));
  EXPECT_EQ(split("a|"), (std::vector<std::string>{"a"}));
  // An empty entry between bars is kept, but a closing bar adds none, and an empty text gives no
  // entries at all.
  EXPECT_EQ(split("a||b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split(""), (std::vector<std::string>{}));
  EXPECT_EQ(split(std::string(400, 'x').c_str())[0].size(), 400u);  // kept whole

  CFwString entries[3] = {"C:\\Fonts", "", "D:\\Fonts"};
  // Unlike the width list, the joined text has no closing bar.
  EXPECT_STREQ(JoinFolderList(entries, 3).c_str(), "C:\\Fonts||D:\\Fonts");
  EXPECT_STREQ(JoinFolderList(entries, 0).c_str(), "");
}

}  // namespace

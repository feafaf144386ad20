/*
 * Exercises the stored settings against a private store file, which each test's fixture selects
 * through RVX_REGISTRY before anything is loaded. Values pass from setters through the save calls
 * into that file, and come back through Load and the getters. The tests look at the store directly
 * as well, listing the value names under the key or planting raw values there. Since the variable
 * belongs to the whole process, the fixture removes it after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/settings.h"
#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"

namespace {

const char kKey[] = "software\\QuorvaneSoftware\\RastellePro\\Settings";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
    settings.GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
  }
  void TearDown() override { unsetenv("RVX_REGISTRY"); }

  // Returns an empty set both for a key without values and for one that cannot be enumerated, so a
  // test that expects emptiness must check separately that the key exists.
  std::set<std::string> storedNames() {
    std::vector<std::string> names;
    if (RegEnumValues(kKey, &names) != REG_OK) return {};
    return std::set<std::string>(names.begin(), names.end());
  }

  TempTree tree;
  ConvertSettings settings;
};

// Starts from a number that no test expects, so a getter that leaves its argument untouched shows
// up as a mismatch.
int getInt(const ConvertSettings& s, void (ConvertSettings::*get)(int&) const) {
  int v = -12345;
  (s.*get)(v);
  return v;
}

}  // namespace

// Load creates the key but writes none of the defaults into it: they come from the settings object
// until a group is saved.
TEST_F(SettingsTest, FreshStoreGivesTheDefaultsAndCreatesTheKey) {
  settings.Load();
  EXPECT_EQ(RegOpenKeyReadOnly(kKey), REG_OK);
  EXPECT_TRUE(storedNames().empty());
  struct Case {
    void (ConvertSettings::*get)(int&) const;
    int value;
  } ints[] = {
      {&ConvertSettings::GetIncludeSubdir, 1},
      {&ConvertSettings::GetOutputType, 2},
      {&ConvertSettings::GetTIFFComp, 0},
      {&ConvertSettings::GetPaperSizeBy, 0},
      {&ConvertSettings::GetPaperSizeID, 4},
      {&ConvertSettings::GetPaperSizeWidth, 1024},
      {&ConvertSettings::GetPaperSizeHeight, 768},
      {&ConvertSettings::GetPaperSizeUnits, 2},
      {&ConvertSettings::GetPaperSizeResolution, 96},
      {&ConvertSettings::GetPaperSizeMargin, 5},
      {&ConvertSettings::GetPaperSizeMarginUnits, 2},
      {&ConvertSettings::GetOutputColor, 0},
      {&ConvertSettings::GetOutputBackground, 0xFFFFFF},
      {&ConvertSettings::GetOutputPDFFileNameOpt, 1},
      {&ConvertSettings::GetOutputLayout, 1},
      {&ConvertSettings::GetLineWidthOpt, 2},
      {&ConvertSettings::GetLineScaleTo, 6},
      {&ConvertSettings::GetLineWidth, 1},
      {&ConvertSettings::GetArcInt, 10},
      {&ConvertSettings::GetClipBound, 10},
  };
  for (const Case& c : ints) EXPECT_EQ(getInt(settings, c.get), c.value);
  // The text is refilled before each getter because an empty result proves something only if the
  // getter had to clear what was there.
  CFwString s("x");
  settings.GetOutputFolder(s);
  EXPECT_STREQ(s, "");
  s = "x";
  settings.GetShx(s);
  EXPECT_STREQ(s, "");
  s = "x";
  settings.GetXref(s);
  EXPECT_STREQ(s, "");
  s = "x";
  settings.GetOutputLayoutName(s);
  EXPECT_STREQ(s, "");
  s = "x";
  settings.GetLineWidthList(s);
  EXPECT_STREQ(s, "");
}

// Deleting the key between saves removes the previous group's names, so each comparison sees one
// group alone. It also requires each save to work when the key is gone.
TEST_F(SettingsTest, EachSaveGroupWritesOnlyItsValues) {
  settings.Load();
  settings.SaveIncludeSubdir();
  EXPECT_EQ(storedNames(), std::set<std::string>({"IncludeSubdir"}));

  RegDeleteKey(kKey);
  settings.SaveOutputGroup();
  EXPECT_EQ(storedNames(), std::set<std::string>({"OutputFolder", "OutputFile", "OutputType", "TIFFComp"}));

  RegDeleteKey(kKey);
  settings.SaveOptions();
  std::set<std::string> options = {
      "PaperSizeBy",    "PaperSizeID",         "PaperSizeWidth",       "PaperSizeHeight",
      "PaperSizeUnits", "PaperSizeResolution", "PaperSizeMargin",      "PaperSizeMarginUnits",
      "OutputColor",    "OutputBackground",    "OutputPDFFileNameOpt", "Shx",
      "Xref",           "OutputLayout",        "OutputLayoutName",     "LineWidthOpt",
      "LineScaleTo",    "LineWidth",           "LineWidthList",        "ArcInt",
      "ClipBound"};
  // A set drops duplicates, so a name listed twice by mistake would make this count fall below 21.
  EXPECT_EQ(options.size(), 21u);
  EXPECT_EQ(storedNames(), options);
}

// The values span three groups, so all three saves are needed before a second object can read
// them: OutputType travels with the output group and IncludeSubdir on its own.
TEST_F(SettingsTest, ValuesRoundTripUnchecked) {
  settings.Load();
  settings.SetPaperSizeID(500);  // outside the table: stored as it is
  settings.SetPaperSizeResolution(-7);
  settings.SetOutputBackground(0x123456);
  settings.SetShx(CFwString("/fonts/a|/fonts/b"));
  settings.SetOutputLayoutName(CFwString("Layout 1"));
  settings.SetOutputType(8);
  settings.SetIncludeSubdir(0);
  settings.SaveOptions();
  settings.SaveOutputGroup();
  settings.SaveIncludeSubdir();

  ConvertSettings other;
  // The fixture sets the path only for its own object; this one needs the same path to reach the
  // same key.
  other.GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
  other.Load();
  EXPECT_EQ(getInt(other, &ConvertSettings::GetPaperSizeID), 500);
  EXPECT_EQ(getInt(other, &ConvertSettings::GetPaperSizeResolution), -7);
  EXPECT_EQ(getInt(other, &ConvertSettings::GetOutputBackground), 0x123456);
  EXPECT_EQ(getInt(other, &ConvertSettings::GetOutputType), 8);
  EXPECT_EQ(getInt(other, &ConvertSettings::GetIncludeSubdir), 0);
  CFwString s;
  other.GetShx(s);
  EXPECT_STREQ(s, "/fonts/a|/fonts/b");
  other.GetOutputLayoutName(s);
  EXPECT_STREQ(s, "Layout 1");
}

// The type recorded with a value does not decide how it is read; the byte count does for numbers.
// "abc" is 61 62 63 00, which read low byte first is 0x00636261, while "abcd" is one byte too long
// and leaves the default 10. The number 7 is stored as 07 00 00 00, so as text it is the single
// character 7.
TEST_F(SettingsTest, AnyFourByteValueIsANumber) {
  RegSetString(kKey, "LineWidth", "abc");  // four bytes with the terminator
  RegSetString(kKey, "ArcInt", "abcd");    // five bytes: not a number
  RegSetDword(kKey, "LineWidthList", 7);   // not a text: read up to the first 0 byte
  settings.Load();
  EXPECT_EQ(getInt(settings, &ConvertSettings::GetLineWidth), 0x00636261);
  EXPECT_EQ(getInt(settings, &ConvertSettings::GetArcInt), 10);
  CFwString s;
  settings.GetLineWidthList(s);
  EXPECT_STREQ(s, "\x07");
}

TEST_F(SettingsTest, UnusableStoreGivesDefaultsAndTheGateFails) {
  tree.file("plain", "x");
  // A regular file stands where a directory is needed, so the store cannot be created whatever the
  // user's permissions, even for root.
  setenv("RVX_REGISTRY", tree.at("plain/registry.ini").c_str(), 1);
  EXPECT_FALSE(SettingsStoreWritable());
  settings.Load();
  EXPECT_EQ(getInt(settings, &ConvertSettings::GetPaperSizeResolution), 96);
  EXPECT_EQ(settings.GetProfile()->WriteInt("Settings", "ArcInt", 3), 0);
  // Changing the variable mid-test takes effect at the next call. Nothing but the gate has touched
  // this new store, so the key found below was made by the gate itself.
  setenv("RVX_REGISTRY", tree.at("ok/registry.ini").c_str(), 1);
  EXPECT_TRUE(SettingsStoreWritable());
  EXPECT_EQ(RegOpenKeyReadOnly("SOFTWARE\\QuorvaneSoftware"), REG_OK);
}

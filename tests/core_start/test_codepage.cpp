/*
 * Tests the conversion between code-page characters and Unicode, and the loading of the tables
 * behind it from the initialisation data file. A code-page number is first mapped to a slot
 * through cpTable. The slot's table is read on first use, and its state in the engine remembers
 * success or failure until engStop(). The fixture writes a standard file and starts the engine
 * before each test, so a test that needs another file has to stop the engine first. Tests without
 * the fixture cover the name tables and the calls that must work with no engine at all.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "tests/core_start/datafile_builder.h"

namespace {

constexpr int16_t ANSI_1252 = 30;
constexpr int16_t ANSI_932 = 38;
// Shares its slot with ANSI_932, so loading one of the two makes the table available to both.
constexpr int16_t DOS_932 = 22;

class CodePages : public ::testing::Test {
 protected:
  // The path is kept in the fixture because tables are read from the file after the start, and
  // some tests delete or replace it in between.
  void start(const TestDataFile& f) {
    path = tmp.file("vexinit.dat");
    f.write(path);
    int16_t code = 0;
    ASSERT_EQ(engStart(path.c_str(), &code), 1) << code;
  }
  void SetUp() override { start(TestDataFile::standard()); }
  void TearDown() override { engStop(); }
  // Test members are destroyed after TearDown() has run, so the folder outlives the engine that
  // reads from it.
  TempFolder tmp;
  std::string path;
};

}  // namespace

TEST(CodePageNumbers, FromName) {
  int16_t n = -1;
  EXPECT_EQ(cpFromName("ANSI_1252", &n), 1);
  EXPECT_EQ(n, 30);
  EXPECT_EQ(cpFromName("Mac-Roman", &n), 1);
  EXPECT_EQ(n, 23);
  EXPECT_EQ(cpFromName("undefined", &n), 1);
  EXPECT_EQ(n, 0);
  // Set to 9 first to show that a failed lookup writes 0. The name must match as a whole: one
  // extra character is enough to fail.
  n = 9;
  EXPECT_EQ(cpFromName("ansi_1252x", &n), 0);
  EXPECT_EQ(n, 0);
  n = 9;
  EXPECT_EQ(cpFromName("", &n), 0);
  EXPECT_EQ(n, 0);
}

// Numbers that have no counterpart, such as 1234 and 65001, give 0, the number of "undefined".
TEST(CodePageNumbers, FromWindowsCodePage) {
  struct {
    uint16_t windows;
    int16_t number;
  } const cases[] = {{1252, 30}, {932, 38}, {0, 23},    {1361, 26}, {936, 39}, {949, 40},
                     {950, 41},  {437, 11}, {28591, 2}, {874, 37},  {1234, 0}, {65001, 0}};
  for (const auto& c : cases) EXPECT_EQ(cpFromWindowsCodePage(c.windows), c.number) << c.windows;
}

// A name that appeared twice in the table would map back to just one number and fail here. The
// slot bounds matter because slots index the engine's arrays.
TEST(CodePageNumbers, EveryNameMapsBackToItsNumber) {
  for (int16_t i = 0; i < CP_NUMBER_COUNT; ++i) {
    int16_t n = -1;
    EXPECT_EQ(cpFromName(cpTable[i].name, &n), 1);
    EXPECT_EQ(n, i);
    EXPECT_GE(cpTable[i].slot, 0);
    EXPECT_LT(cpTable[i].slot, CP_SLOT_COUNT);
  }
}

TEST(CodePageNumbers, WithoutAStartedEngineNothingConverts) {
  // The test needs a state with no engine, which holds because the fixture stops its engine after
  // each test.
  ASSERT_EQ(gEngine, nullptr);
  uint16_t u = 7;
  EXPECT_EQ(cpLoadTable(0), -1);
  EXPECT_EQ(cpToUnicode(0, 65, &u), 0);
  EXPECT_EQ(u, 7);
  EXPECT_EQ(cpIsLeadByte(0x82, ANSI_932), 0);
  EXPECT_EQ(cpGetDrawingCodePage(), 0);
  // There is nothing to compare here: the call just has to return without touching the missing
  // engine.
  cpSetDrawingCodePage(5);
}

TEST_F(CodePages, DrawingCodePageIsKeptInTheEngine) {
  cpSetDrawingCodePage(ANSI_1252);
  EXPECT_EQ(cpGetDrawingCodePage(), ANSI_1252);
  EXPECT_EQ(gEngine->drawingCodePage, ANSI_1252);
}

// The standard file has no tables for these slots, yet both load. Slot 0 maps 0xE9 to itself. Slot
// 1 knows 'A' but gives 0 for 0xE9, still with the answer 1.
TEST_F(CodePages, MemoryTablesOfSlotsZeroAndOne) {
  uint16_t u = 0;
  EXPECT_EQ(cpLoadTable(0), 0);
  EXPECT_EQ(cpLoadTable(1), 1);
  EXPECT_EQ(cpToUnicode(0, 0xE9, &u), 1);
  EXPECT_EQ(u, 0xE9);
  EXPECT_EQ(cpToUnicode(1, 0xE9, &u), 1);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(cpToUnicode(1, 'A', &u), 1);
  EXPECT_EQ(u, 'A');
  // No double-byte codes: the answer is 0 and the output is left alone.
  u = 1234;
  EXPECT_EQ(cpToUnicode(0, 0x8140, &u), 0);
  EXPECT_EQ(u, 1234);
  EXPECT_EQ(cpIsLeadByte(0x81, 0), 0);
}

TEST_F(CodePages, SingleByteConversion) {
  uint16_t u = 0;
  EXPECT_EQ(cpToUnicode(ANSI_1252, 0x80, &u), 1);
  EXPECT_EQ(u, 0x20AC);
  EXPECT_EQ(cpToUnicode(ANSI_1252, 'A', &u), 1);
  EXPECT_EQ(u, 'A');
  uint16_t c = 0;
  // The way back searches for the byte: 0x2122 was put at 0x99 by the file builder. A character
  // the table lacks, such as 0x3042, gives 0.
  EXPECT_EQ(cpFromUnicode(0x2122, ANSI_1252, &c), 1);
  EXPECT_EQ(c, 0x99);
  EXPECT_EQ(cpFromUnicode('z', ANSI_1252, &c), 1);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(cpFromUnicode(0x3042, ANSI_1252, &c), 0);
  EXPECT_EQ(cpIsLeadByte(0x81, ANSI_1252), 0);
}

TEST_F(CodePages, DoubleByteConversion) {
  struct {
    uint16_t code, unicode;
  } const cases[] = {{0x8140, 0x3000}, {0x82A0, 0x3042}, {0x889F, 0x4E9C}, {0xFC4B, 0x9ED1}};
  // Both numbers use the same table, so each code has to convert there and back alike under
  // either.
  for (int16_t number : {ANSI_932, DOS_932}) {
    for (const auto& c : cases) {
      uint16_t u = 0;
      EXPECT_EQ(cpToUnicode(number, c.code, &u), 1) << std::hex << c.code;
      EXPECT_EQ(u, c.unicode);
      uint16_t back = 0;
      EXPECT_EQ(cpFromUnicode(c.unicode, number, &back), 1);
      EXPECT_EQ(back, c.code);
    }
  }
  uint16_t u = 0;
  // In a table with double-byte codes a failed lookup returns 0 but copies the code to the output,
  // unlike slot 0 above. The three misses cover a gap and both ends of the sorted codes.
  EXPECT_EQ(cpToUnicode(ANSI_932, 0x82A1, &u), 0);  // between two codes
  EXPECT_EQ(u, 0x82A1);
  EXPECT_EQ(cpToUnicode(ANSI_932, 0x8100, &u), 0);  // below the first
  EXPECT_EQ(u, 0x8100);
  EXPECT_EQ(cpToUnicode(ANSI_932, 0xFFFF, &u), 0);  // above the last
  EXPECT_EQ(u, 0xFFFF);
  EXPECT_EQ(cpToUnicode(ANSI_932, 0xB1, &u), 1);  // half-width katakana is a single byte
  EXPECT_EQ(u, 0xFF71);
}

TEST_F(CodePages, LeadBytes) {
  for (uint8_t b : {0x81, 0x82, 0x88, 0xE0, 0xFC}) EXPECT_EQ(cpIsLeadByte(b, ANSI_932), 1) << int(b);
  for (uint8_t b : {0x00, 0x41, 0x80, 0x83, 0xB1, 0xFD, 0xFF}) EXPECT_EQ(cpIsLeadByte(b, ANSI_932), 0) << int(b);
  // cpLoadTable returns the slot, which is also the index into codePages. Six codes give five lead
  // bytes, as 0x82 is entered once, and they are stored in ascending order.
  const CodePageTable& t = gEngine->codePages[cpLoadTable(ANSI_932)];
  EXPECT_EQ(t.leadCount, 5);
  EXPECT_EQ(t.leadBytes[0], 0x81);
  EXPECT_EQ(t.leadBytes[4], 0xFC);
}

TEST_F(CodePages, SlotWithoutTableConvertsNothing) {
  uint16_t u = 5;
  EXPECT_EQ(cpLoadTable(2), -1);  // iso8859-1 has no table in this file
  EXPECT_EQ(cpToUnicode(2, 65, &u), 0);
  EXPECT_EQ(u, 5);
  uint16_t c = 0;
  EXPECT_EQ(cpFromUnicode(65, 2, &c), 0);
  EXPECT_EQ(cpIsLeadByte(0x81, 2), 0);
  // Numbers outside the range of the table are refused as well and must not be used as an index.
  EXPECT_EQ(cpLoadTable(-1), -1);
  EXPECT_EQ(cpLoadTable(42), -1);
}

TEST_F(CodePages, TablesAreReadOnFirstUseAndReleasedAtStop) {
  int slot = cpTable[ANSI_932].slot;
  EXPECT_EQ(gEngine->codePageState[slot], CP_SLOT_NOT_LOADED);
  EXPECT_EQ(cpLoadTable(ANSI_932), slot);
  EXPECT_EQ(gEngine->codePageState[slot], CP_SLOT_LOADED);
  EXPECT_EQ(gEngine->codePages[slot].count, 6);
  // Once read, the table no longer needs the file.
  std::remove(path.c_str());
  uint16_t u = 0;
  // The other number of the same slot converts with the file gone, so the loaded table is shared
  // and not read again.
  EXPECT_EQ(cpToUnicode(DOS_932, 0x82A0, &u), 1);
  EXPECT_EQ(u, 0x3042);
}

TEST_F(CodePages, ATableThatFailedIsNotReadAgain) {
  engStop();
  // The table's head fits in the file, but its double-byte part runs past the end.
  TestDataFile f = TestDataFile::standard();
  f.tables[1].doubleByte.resize(2);
  std::vector<uint8_t> bytes = f.bytes();
  // The Japanese table is the last in the file, so cutting 2 bytes removes the last Unicode value
  // of its two remaining pairs. The count still promises both.
  f.truncateTo = bytes.size() - 2;
  start(f);
  uint16_t u = 0;
  EXPECT_EQ(cpToUnicode(ANSI_932, 0x8140, &u), 0);
  EXPECT_EQ(gEngine->codePageState[cpTable[ANSI_932].slot], CP_SLOT_FAILED);
  // A good file now in its place is not looked at: the failure stands until the engine stops.
  TestDataFile::standard().write(path);
  EXPECT_EQ(cpToUnicode(ANSI_932, 0x8140, &u), 0);
  EXPECT_EQ(cpIsLeadByte(0x81, ANSI_932), 0);
  // Other tables of the file still load.
  EXPECT_EQ(cpToUnicode(ANSI_1252, 0x80, &u), 1);
  EXPECT_EQ(u, 0x20AC);
}

// The engine starts without reading the code-page tables, so a missing file shows up at the first
// conversion and marks that slot as failed.
TEST_F(CodePages, AFileGoneBeforeFirstUseMakesTheTableFail) {
  std::remove(path.c_str());
  uint16_t u = 0;
  EXPECT_EQ(cpToUnicode(ANSI_1252, 0x80, &u), 0);
  EXPECT_EQ(gEngine->codePageState[cpTable[ANSI_1252].slot], CP_SLOT_FAILED);
}

TEST_F(CodePages, LeadByteListIsBounded) {
  engStop();
  // 200 distinct high bytes, more than a code page may have: only the first 128 are kept.
  TestDataFile f = TestDataFile::standard();
  TestCodeTable wide;
  wide.slot = 37;
  wide.high.assign(128, 0);
  // Codes run from 0x0140 to 0xC840, one for each high byte from 1 to 200. The first 128 of them
  // are the bytes 1 to 128, so 128 is a lead byte and 129 is not.
  for (int h = 1; h <= 200; ++h) wide.doubleByte.push_back({static_cast<uint16_t>(h << 8 | 0x40), 0x4E00});
  f.tables.push_back(wide);
  start(f);
  const int16_t ansi950 = 41;
  EXPECT_EQ(cpLoadTable(ansi950), 37);
  EXPECT_EQ(gEngine->codePages[37].leadCount, CP_MAX_LEAD_BYTES);
  EXPECT_EQ(cpIsLeadByte(128, ansi950), 1);
  EXPECT_EQ(cpIsLeadByte(129, ansi950), 0);
}

// Folding goes to lower case, and this shows for the characters between 'Z' (90) and 'a' (97). "_"
// is 95 and sorts before 'A', which it would follow if letters were raised to upper case. '[' (91)
// sorts before 'a' too.
TEST(CompareNoCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(engCompareNoCase("Layer0", "LAYER0"), 0);
  EXPECT_EQ(engCompareNoCase("a", "B"), -1);
  EXPECT_EQ(engCompareNoCase("B", "a"), 1);
  EXPECT_EQ(engCompareNoCase("_", "a"), -1);  // 95 against 97
  EXPECT_EQ(engCompareNoCase("_", "A"), -1);  // 'A' is read as 97 too
  // Where one text is the beginning of the other, the shorter one comes first.
  EXPECT_EQ(engCompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(engCompareNoCase("abc", "ab"), 1);
  EXPECT_EQ(engCompareNoCase("", ""), 0);
  EXPECT_EQ(engCompareNoCase("\xe9", "\xc9"), 1);  // bytes above 127 are not letters
  EXPECT_EQ(engCompareNoCase("\x80", "z"), 1);     // and compare unsigned
  EXPECT_EQ(engCompareCharNoCase('Q', 'q'), 0);
  EXPECT_EQ(engCompareCharNoCase('[', 'a'), -1);
}

// The engine on the data file the build generates. These tests read the file's tables
// themselves, apart from the engine's reader, to know what the engine must answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "engine/text/font.h"

namespace {

// RVX_BIN_DIR has to be a string literal that the build defines; the generated file is expected
// directly in that directory.
std::string dataFilePath() { return std::string(RVX_BIN_DIR) + "/vexinit.dat"; }

// Two parallel columns of one table as the file stores it: unicode[i] belongs to codes[i].
struct RawTable {
  std::vector<uint16_t> codes, unicode;
};

// googletest makes a new fixture for each test, so the file is read and the engine started and
// stopped around every one of them.
class GeneratedDataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(dataFilePath(), std::ios::binary);
    if (!in) {
      FAIL() << "the build did not produce " << dataFilePath();
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    int16_t code = 0;
    ASSERT_EQ(engStart(dataFilePath().c_str(), &code), 1) << "error " << code;
  }
  // Runs even when SetUp failed, so engStop is also called after an engStart that failed or was
  // not reached.
  void TearDown() override { engStop(); }

  // Low byte first: AC 20 reads as 0x20AC. at() throws past the end, so a file cut short fails the
  // test instead of reading foreign memory.
  uint32_t u16(size_t at) const { return bytes.at(at) | bytes.at(at + 1) << 8; }
  // The halves are unsigned, so shifting into the top bit is well defined; FF FF FF FF reads as
  // -1.
  int32_t i32(size_t at) const { return static_cast<int32_t>(u16(at) | u16(at + 2) << 16); }
  // The file opens with bytes ended by a zero, then holds one 4-byte offset per slot. If 10 bytes
  // precede the zero, the offset of slot 3 is read at 10 + 1 + 12 = 23.
  int32_t slotOffset(int slot) const {
    size_t sig = 0;
    while (bytes.at(sig) != 0) ++sig;
    return i32(sig + 1 + 4 * static_cast<size_t>(slot));
  }
  // Skips 256 bytes at the table's offset, then reads a 16-bit count n, n codes and n Unicode
  // values. With n = 3 the codes start 2 bytes after the count's position and the Unicode values 8
  // bytes after it. The offset must not be negative: -1 would wrap round to position 255.
  RawTable rawTable(int slot) const {
    RawTable t;
    size_t at = static_cast<size_t>(slotOffset(slot)) + 256;
    size_t n = u16(at);
    for (size_t i = 0; i < n; ++i) t.codes.push_back(static_cast<uint16_t>(u16(at + 2 + 2 * i)));
    for (size_t i = 0; i < n; ++i) t.unicode.push_back(static_cast<uint16_t>(u16(at + 2 + 2 * n + 2 * i)));
    return t;
  }
  std::vector<unsigned char> bytes;
};

}  // namespace

TEST_F(GeneratedDataFile, StartsWithBothBuiltinFonts) {
  ASSERT_NE(gEngine->builtinSimplex, nullptr);
  ASSERT_NE(gEngine->builtinGdt, nullptr);
  EXPECT_EQ(gEngine->builtinSimplex->shapeIndexCount, 100);
  EXPECT_EQ(gEngine->builtinGdt->shapeIndexCount, 103);
  // The glyph lookup is a binary search: the numbers must ascend, and '?' and the blank, its
  // fallbacks, must be there.
  for (const FontRecord* f : {gEngine->builtinSimplex, gEngine->builtinGdt}) {
    bool question = false, blank = false;
    for (int i = 0; i < f->shapeIndexCount; ++i) {
      if (i) {
        EXPECT_LT(f->shapeIndex[i - 1].number, f->shapeIndex[i].number) << f->path;
      }
      question |= f->shapeIndex[i].number == '?';
      blank |= f->shapeIndex[i].number == ' ';
    }
    EXPECT_TRUE(question) << f->path;
    EXPECT_TRUE(blank) << f->path;
  }
}

TEST_F(GeneratedDataFile, KnownConversions) {
  struct {
    int16_t number;
    uint16_t code, unicode;
  } const cases[] = {
      {30, 0x80, 0x20AC},    // ansi_1252: euro sign
      {30, 0x41, 0x41},      // ASCII stays
      {38, 0x82A0, 0x3042},  // ansi_932: hiragana a
      {22, 0x82A0, 0x3042},  // dos932 shares the table
      {38, 0xB1, 0xFF71},    // half-width katakana is a single byte in 932
      // The last double-byte code of each table.
      {26, 0xF9FE, 0x8A70},  // johab
      {38, 0xFC4B, 0x9ED1},  // 932
      {39, 0xFE4F, 0xFA29},  // 936
      {40, 0xFDFE, 0x8A70},  // 949
      {41, 0xF9FE, 0x2593},  // 950
      {29, 0xC0, 0x0410},    // ansi_1251: Cyrillic A
      {11, 0x80, 0x00C7},    // dos437
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that a conversion which writes nothing cannot pass on the value of
    // the one before.
    uint16_t u = 0;
    EXPECT_EQ(cpToUnicode(c.number, c.code, &u), 1) << c.number << " " << std::hex << c.code;
    EXPECT_EQ(u, c.unicode) << c.number << " " << std::hex << c.code;
  }
  uint16_t code = 0;
  EXPECT_EQ(cpFromUnicode(0x20AC, 30, &code), 1);
  EXPECT_EQ(code, 0x80);
  EXPECT_EQ(cpFromUnicode(0x3042, 38, &code), 1);
  EXPECT_EQ(code, 0x82A0);
}

TEST_F(GeneratedDataFile, EveryTableIsThereAndItsLastCodeConverts) {
  for (int16_t number = 2; number < CP_NUMBER_COUNT; ++number) {
    int slot = cpTable[number].slot;
    // Fatal, since rawTable below needs an offset that is not negative.
    ASSERT_GE(slotOffset(slot), 0) << "no table for " << cpTable[number].name;
    ASSERT_EQ(cpLoadTable(number), slot) << cpTable[number].name;
    RawTable raw = rawTable(slot);
    EXPECT_EQ(gEngine->codePages[slot].count, raw.codes.size()) << cpTable[number].name;
    if (raw.codes.empty()) continue;
    uint16_t u = 0;
    EXPECT_EQ(cpToUnicode(number, raw.codes.back(), &u), 1) << cpTable[number].name;
    EXPECT_EQ(u, raw.unicode.back()) << cpTable[number].name;
    // The high byte of a listed code must count as a lead byte: the last code of 932 is 0xFC4B, so
    // 0xFC has to be one.
    EXPECT_EQ(cpIsLeadByte(static_cast<uint8_t>(raw.codes.back() >> 8), number), 1);
    EXPECT_EQ(cpIsLeadByte(static_cast<uint8_t>(raw.codes.front() >> 8), number), 1);
  }
}

TEST_F(GeneratedDataFile, LeadBytes) {
  const int16_t ansi932 = 38;
  for (uint8_t b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_EQ(cpIsLeadByte(b, ansi932), 1) << int(b);
  // 0x80, 0xA0, 0xDF and 0xFD lie just outside the ranges whose ends are checked above; 0x41 and
  // 0xB1 are single-byte characters.
  for (uint8_t b : {0x41, 0x80, 0xA0, 0xB1, 0xDF, 0xFD}) EXPECT_EQ(cpIsLeadByte(b, ansi932), 0) << int(b);
  for (int16_t number : {26, 38, 39, 40, 41}) {
    // Below the smallest lead byte nothing is a lead byte.
    uint8_t smallest = static_cast<uint8_t>(rawTable(cpTable[number].slot).codes.front() >> 8);
    // Taking the first code for the smallest presumes that the file lists its codes in ascending
    // order.
    EXPECT_EQ(cpIsLeadByte(smallest, number), 1) << number;
    EXPECT_EQ(cpIsLeadByte(static_cast<uint8_t>(smallest - 1), number), 0) << number;
    EXPECT_EQ(cpIsLeadByte(0x7F, number), 0) << number;
    const CodePageTable& t = gEngine->codePages[cpLoadTable(number)];
    EXPECT_GT(t.leadCount, 0);
    EXPECT_LE(t.leadCount, CP_MAX_LEAD_BYTES);
    // Strictly ascending also means that no lead byte is listed twice.
    for (int i = 1; i < t.leadCount; ++i) EXPECT_LT(t.leadBytes[i - 1], t.leadBytes[i]);
  }
  EXPECT_EQ(cpFromWindowsCodePage(932), ansi932);
  EXPECT_EQ(cpFromWindowsCodePage(1252), 30);
}

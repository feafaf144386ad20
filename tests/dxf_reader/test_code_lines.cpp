// Group code lines as writers spell them: padded or not, with CR LF or lone CR endings, blanks
// after the digits, leading zeros. The tokenizer remembers the code lines it has read, so each
// spelling is checked met once, met many times over, and at the very end of the data, where
// fewer bytes than a machine word are left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

const char* const kEndings[] = {"\n", "\r\n", "\r"};

// A drawing of `count` LINEs whose layer group is spelled `codeLine`, each LINE with the handle
// `first + k` under a group 5 spelled `handleLine`; ENDSEC and EOF after them unless `cut`.
std::string lines(const std::string& codeLine, const std::string& handleLine, int count, uint64_t first,
                  const char* eol, bool cut = false) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + eol; };
  line("0"), line("SECTION"), line("2"), line("ENTITIES");
  char hex[24];
  for (int k = 0; k < count; ++k) {
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(first + k));
    line("0"), line("LINE");
    line(handleLine), line(hex);
    line(codeLine), line("12");
  }
  if (!cut) line("0"), line("ENDSEC"), line("0"), line("EOF");
  return out;
}

struct Spelling {
  const char* line;
  int code;  // what the line says, read as a decimal number
};

// Valid spellings of codes of each value type the tag carries: strings (8, 1001), handles (330),
// reals (10), 16-bit integers (70).
const Spelling kValid[] = {
    {"8", 8},   {"  8", 8},  {"008", 8},     {"0008", 8},     {"   8", 8},   {"8 ", 8},     {" 8\t", 8},
    {"10", 10}, {" 10", 10}, {"010", 10},    {"10  ", 10},    {"330", 330},  {"0330", 330}, {"330 ", 330},
    {"70", 70}, {" 70", 70}, {"1001", 1001}, {"1001 ", 1001}, {"00070", 70},
};

TEST(DxfCodeLines, EverySpellingReadsAsItsNumberWhereverTheTagLies) {
  for (const Spelling& s : kValid) {
    for (const char* eol : kEndings) {
      for (int count : {1, 3, 400}) {
        SCOPED_TRACE(std::string("code line '") + s.line + "' x" + std::to_string(count) +
                     (eol[0] == '\r' ? (eol[1] ? " CRLF" : " CR") : " LF"));
        Collected got = collectMemory(lines(s.line, "5", count, 0x100, eol));
        ASSERT_EQ(got.error, TagError::None);
        ASSERT_TRUE(got.sawEof);
        ASSERT_EQ(got.tags.size(), size_t(2 + 3 * count + 2));
        // The same drawing with the code written plainly gives the same values.
        Collected plain = collectMemory(lines(std::to_string(s.code), "5", count, 0x100, "\n"));
        ASSERT_EQ(plain.tags.size(), got.tags.size());
        for (int k = 0; k < count; ++k) {
          const OwnedTag& t = got.tags[2 + 3 * k + 2];
          EXPECT_EQ(t.code, s.code);
          EXPECT_EQ(t, plain.tags[2 + 3 * k + 2]) << describe(t);
          EXPECT_EQ(got.tags[2 + 3 * k + 1].h, 0x100u + k);
        }
      }
    }
  }
}

// A drawing cut off right after a tag: the last code line lies in the last few bytes.
TEST(DxfCodeLines, ATagInTheLastBytesReadsAsElsewhere) {
  for (const Spelling& s : kValid) {
    for (const char* eol : kEndings) {
      SCOPED_TRACE(std::string("code line '") + s.line + "'");
      Collected got = collectMemory(lines(s.line, "  5", 2, 0x20, eol, true));
      ASSERT_EQ(got.error, TagError::None);
      ASSERT_EQ(got.tags.size(), 2u + 3 * 2);
      EXPECT_EQ(got.tags.back().code, s.code);
      EXPECT_FALSE(got.sawEof);
    }
  }
}

TEST(DxfCodeLines, ADamagedCodeLineAmongManyGoodOnesFailsOnItsLine) {
  // Out of the format's range, not digits, digits broken by a blank, too long.
  const char* damaged[] = {"1072", "10000", "x", "1 0", "8x"};
  for (const char* bad : damaged) {
    for (const char* eol : kEndings) {
      SCOPED_TRACE(std::string("code line '") + bad + "'");
      const int before = 300;
      std::string data = lines(" 10", "5", before, 0x100, eol, true);
      data += std::string(bad) + eol + "12" + eol;
      data += lines(" 10", "5", 5, 0x500, eol);
      TagError err;
      auto src = openTagSourceMemory(data.data(), data.size(), &err);
      ASSERT_TRUE(src);
      Collected got = collect(src.get());
      EXPECT_EQ(got.error, TagError::BadGroupCode);
      // Four lines of the section's start, six for each LINE before, then the damaged line.
      EXPECT_EQ(src->errorPosition(), uint64_t(4 + 6 * before + 1));
      EXPECT_EQ(got.tags.size(), size_t(2 + 3 * before));
    }
  }
}

// Passing over the entities looks at the handle groups however they are spelled.
TEST(DxfCodeLines, PassingOverASectionFindsTheHighestHandleUnderEverySpelling) {
  const char* handleLines[] = {"5", "  5", "005", "5 ", "  5\t", "105", "0105"};
  for (const char* hl : handleLines) {
    for (const char* eol : kEndings) {
      for (int count : {1, 500}) {
        SCOPED_TRACE(std::string("handle line '") + hl + "' x" + std::to_string(count));
        const std::string data = lines(" 10", hl, count, 0x3A0, eol);
        TagError err;
        auto src = openTagSourceMemory(data.data(), data.size(), &err);
        ASSERT_TRUE(src);
        Tag t;
        ASSERT_TRUE(src->next(t));
        ASSERT_TRUE(src->next(t));
        ASSERT_EQ(t.text(), "ENTITIES");
        uint64_t highest = 0;
        ASSERT_TRUE(src->skipSection(t, &highest));
        EXPECT_EQ(t.code, 0);
        EXPECT_EQ(t.text(), "ENDSEC");
        EXPECT_EQ(highest, 0x3A0u + count - 1);
        ASSERT_TRUE(src->next(t));
        EXPECT_EQ(t.text(), "EOF");
        EXPECT_EQ(src->error(), TagError::None);
      }
    }
  }
}

}  // namespace

// The text DXF writer: what it writes reads back through the text tokenizer as the same tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <limits>
#include <string>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/readers.h"

using namespace rvx::dwg;

namespace {

// Runs the given calls on a writer whose sink appends each chunk to a string and returns true to
// keep it going. The writer buffers, so finish() has to come before the string is returned, or the
// tail of the text could be lacking.
std::string written(const std::function<void(DxfTextWriter&)>& f) {
  std::string out;
  DxfTextWriter w([&out](const char* p, size_t n) {
    out.append(p, n);
    return true;
  });
  f(w);
  EXPECT_TRUE(w.finish());
  return out;
}

TEST(DxfWriter, TagsReadBackTheSame) {
  std::string text = written([](DxfTextWriter& w) {
    w.text(0, "LINE");
    w.handle(5, 0x1A2B);
    w.text(8, "Walls");
    w.real(10, 0.1);
    w.real(20, -1234567.890123456);
    w.real(30, 3.0);
    w.integer(62, -7);
    w.integer(90, 123456789);
    // The explicit length 3 keeps the leading zero byte; built from the literal alone, the string
    // would end there and be empty.
    w.binary(310, std::string("\x00\xFF\x10", 3));
    w.text(0, "EOF");
  });
  // Group codes are right-aligned in three columns and the handle is bare uppercase hex. The 31
  // characters stop before the first real's value, so its digits are not pinned here.
  EXPECT_EQ(text.substr(0, 31), "  0\nLINE\n  5\n1A2B\n  8\nWalls\n 10");
  auto src = makeTextDxfSource(text.data(), text.size());
  Tag t;
  ASSERT_TRUE(src->next(t));
  EXPECT_TRUE(t.is(0, "LINE"));
  ASSERT_TRUE(src->next(t));
  EXPECT_EQ(t.h, 0x1A2Bu);
  ASSERT_TRUE(src->next(t));
  EXPECT_EQ(t.text(), "Walls");
  const double reals[] = {0.1, -1234567.890123456, 3.0};
  for (double r : reals) {
    ASSERT_TRUE(src->next(t));
    // The tolerance is relative because 16 significant digits do not always restore the exact
    // double; 17 can be needed.
    EXPECT_NEAR(t.d, r, std::fabs(r) * 1e-15) << r;
  }
  ASSERT_TRUE(src->next(t));
  EXPECT_EQ(t.i, -7);
  ASSERT_TRUE(src->next(t));
  EXPECT_EQ(t.i, 123456789);
  ASSERT_TRUE(src->next(t));
  EXPECT_EQ(t.text(), std::string("\x00\xFF\x10", 3));
  ASSERT_TRUE(src->next(t));
  EXPECT_TRUE(t.is(0, "EOF"));
  EXPECT_EQ(src->error(), TagError::None);
}

// Control characters take caret form, the code plus 64: a line feed (10) becomes ^J (74), so a
// value cannot spill onto a second line. A tab stays. NaN and infinity are written as 0.0, and
// negative zero loses its sign.
TEST(DxfWriter, ValuesThatWouldBreakTheFileAreMadeSafe) {
  struct Case {
    std::function<void(DxfTextWriter&)> write;
    const char* text;
  } cases[] = {
      {[](DxfTextWriter& w) { w.text(1, "two\nlines\r\x01"); }, "  1\ntwo^Jlines^M^A\n"},
      {[](DxfTextWriter& w) { w.text(1, "tab\there"); }, "  1\ntab\there\n"},
      {[](DxfTextWriter& w) { w.real(40, std::numeric_limits<double>::quiet_NaN()); }, " 40\n0.0\n"},
      {[](DxfTextWriter& w) { w.real(40, std::numeric_limits<double>::infinity()); }, " 40\n0.0\n"},
      {[](DxfTextWriter& w) { w.real(40, -0.0); }, " 40\n0.0\n"},
      {[](DxfTextWriter& w) { w.real(40, 2.5e-20); }, " 40\n2.5e-20\n"},
      // 16 significant digits.
      {[](DxfTextWriter& w) { w.real(40, 0.1 + 0.2); }, " 40\n0.3\n"},
      {[](DxfTextWriter& w) { w.real(40, 1.0 / 3.0); }, " 40\n0.3333333333333333\n"},
      {[](DxfTextWriter& w) { w.integer(1071, -2147483647); }, "1071\n-2147483647\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.write), c.text);
}

// Reals at 16 digits: printf's text, or (where printf would round the last digit otherwise) a
// shorter text that reads back as exactly the same double. Never more than 16 digits.
TEST(DxfWriter, RealsAreWrittenAtSixteenDigits) {
  // The fixed seed repeats the same values in every run, so a failure can be reproduced.
  std::mt19937_64 g(7);
  // Counts significant digits: sign, point, leading zeros and exponent are left out, trailing
  // zeros count. "-0.0450" gives 3.
  auto digits = [](const std::string& s) {
    int n = 0;
    bool lead = true;
    for (char c : s) {
      if (c == 'e') break;
      if (c < '0' || c > '9') continue;
      if (lead && c == '0') continue;
      lead = false;
      ++n;
    }
    return n;
  };
  std::vector<double> values = {0.1 + 0.2,
                                1.0 / 3.0,
                                6803.2061988003825,
                                15838985.178777665,
                                9999999999999999.0,
                                99999999999999990.0,
                                0.0001,
                                0.00001,
                                1e15,
                                1e16,
                                -2.5e-20,
                                5e-324,
                                1852.185633549592};
  for (int k = 0; k < 200000; ++k) {
    double v;
    // Odd rounds take 64 random bits as a double, reaching extreme exponents. Even rounds scale a
    // whole number from -2^52 to 2^52-1 by 2^-40 to 2^19, giving more ordinary magnitudes.
    if (k % 2) {
      uint64_t b = g();
      std::memcpy(&v, &b, 8);
      if (!std::isfinite(v)) continue;
    } else {
      v = std::ldexp(double(int64_t(g() >> 11) - (int64_t(1) << 52)), int(g() % 60) - 40);
    }
    values.push_back(v);
  }
  int shorter = 0;
  for (double v : values) {
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.16g", v);
    std::string want = ref;
    // %.16g prints a whole number without a point: 3 becomes "3.0" here, while "1e+16" already has
    // its exponent and stays.
    if (want.find_first_of(".e") == std::string::npos) want += ".0";
    std::string got = formatDxfReal(v, 16);
    if (got == want) continue;
    ++shorter;
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), v) << got << " for " << want;
    EXPECT_LE(digits(got), 16) << got;
  }
  // The exceptions stay rare.
  EXPECT_LT(shorter, int(values.size() / 50));
}

// Each value takes 43 bytes, so the loop offers about 860000 and the buffer overflows long before
// finish(). One sink call in all shows that the first refusal sticks: neither later values nor
// finish() try the sink again.
TEST(DxfWriter, RefusingSinkStopsTheWriter) {
  int calls = 0;
  DxfTextWriter w([&calls](const char*, size_t) {
    ++calls;
    return false;
  });
  for (int k = 0; k < 20000; ++k) w.text(1, "a fairly long value to fill the buffer");
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(calls, 1);
}

}  // namespace

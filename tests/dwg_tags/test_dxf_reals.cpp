// Real values of text DXF: whatever way the tokenizer reads a value line, the value is the double
// nearest to the decimal written, as the C library's strtod gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// The value strtod reads from the whole text (blanks around it allowed); false when it does not
// read all of it.
bool strtodWhole(const std::string& text, double* out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t\r");
  if (b == std::string::npos) return false;
  std::string core = text.substr(b, e - b + 1);
  if (core[0] == '+') core = core.substr(1);
  if (core.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(core.c_str(), &end);
  return end == core.c_str() + core.size();
}

// Reads "10/<text>" followed by enough lines that eight bytes always follow the value.
Collected readReal(const std::string& text) { return collectMemory("10\n" + text + "\n  0\nEOF\n"); }

}  // namespace

TEST(DxfTokens, RealValuesAreTheNearestDoubles) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0", true},
      {"0.0", true},
      {"-0.0", true},
      {"1.75", true},
      {"-999.75", true},
      {"5.", true},
      {".5", true},
      {"-.5", true},
      {"12345678", true},
      {"1234567.8", true},
      {".1234567", true},
      {"00000001", true},
      {"99999999", true},
      {"-9999999", true},
      {"0.1", true},
      {"0.3", true},
      {"1e5", true},
      {" 1.5", true},
      {"1.5 ", true},
      {"+1.5", true},
      {"123456789.125", true},
      {"0.30000000000000004", true},
      {"-1.7976931348623157e308", true},
      {"1.2.3", false},
      {"-", false},
      {".", false},
      {"1,5", false},
      {"--1", false},
      {"1-", false},
      {"", false},
      {"0x10", false},
      {"1.5x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    Collected got = readReal(c.text);
    if (!c.valid) {
      EXPECT_EQ(got.error, TagError::BadNumber);
      continue;
    }
    double want;
    ASSERT_TRUE(strtodWhole(c.text, &want));
    ASSERT_EQ(got.error, TagError::None);
    ASSERT_EQ(got.tags.size(), 2u);
    EXPECT_EQ(bitsOf(got.tags[0].d), bitsOf(want));
  }
  // Decimals of every length up to sixteen characters, with and without sign and point.
  std::mt19937_64 rng(20261217);
  for (int k = 0; k < 20000; ++k) {
    std::string t;
    if (rng() % 3 == 0) t += '-';
    size_t digits = 1 + rng() % 15;
    size_t point = rng() % (digits + 2);  // past the end: no point
    for (size_t d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += char('0' + rng() % 10);
    }
    if (point == digits) t += '.';
    SCOPED_TRACE(t);
    double want;
    ASSERT_TRUE(strtodWhole(t, &want));
    Collected got = readReal(t);
    ASSERT_EQ(got.error, TagError::None);
    ASSERT_EQ(bitsOf(got.tags[0].d), bitsOf(want));
  }
}

TEST(DxfTokens, EveryRealOfTheCorpusIsTheNearestDouble) {
  size_t reals = 0;
  std::string missing;
  const std::vector<std::string> paths = corpusFiles({"/dxf/ascii", "/dxf/damaged"}, ".dxf", &missing);
  ASSERT_TRUE(missing.empty()) << missing;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string bytes = readFile(path);
    Collected got = collectMemory(bytes);
    ASSERT_EQ(got.error, TagError::None);
    // The value lines of the real groups, read here line by line.
    std::vector<std::string> lines;
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const char term = bytes.find('\n') == std::string::npos ? '\r' : '\n';
    while (at < bytes.size()) {
      size_t nl = bytes.find(term, at);
      if (nl == std::string::npos) nl = bytes.size();
      std::string line = bytes.substr(at, nl - at);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = nl + 1;
    }
    size_t tag = 0;
    for (size_t k = 0; k + 1 < lines.size() && tag < got.tags.size(); k += 2, ++tag) {
      ASSERT_EQ(std::atoi(lines[k].c_str()), got.tags[tag].code) << "line " << k + 1;
      if (got.tags[tag].type != TagType::Double) continue;
      double want;
      ASSERT_TRUE(strtodWhole(lines[k + 1], &want)) << lines[k + 1];
      ASSERT_EQ(bitsOf(got.tags[tag].d), bitsOf(want)) << lines[k + 1];
      ++reals;
    }
  }
  EXPECT_GT(reals, 10000u);
}

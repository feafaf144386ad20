// The reader's tags are 16 bytes: a DWG's are read where its decoder holds them, whose handles
// carry their value only, and a DXF's are kept with their texts. A handle's text is the
// upper-case hex of its value for the first and the text as written for the second, and stays
// valid for the whole load; numbers have no text.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reader/reader_internal.h"

namespace {

using rvx::dwg::Tag;
using rvx::dwg::TagType;
using rvx::reader::Reader;
using rvx::reader::RTag;

RTag heldHandle(int32_t code, uint64_t value) {
  RTag t{};
  t.code = code;
  t.type = TagType::Handle;
  t.h = value;
  return t;
}

std::string upperHex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIX64, v);
  return text;
}

TEST(ReaderTags, AHeldHandleReadsAsTheUpperCaseHexOfItsValue) {
  Reader r;
  std::vector<std::string_view> texts;
  std::vector<std::string> expected;
  // Values of every length, then enough of them to fill several rooms of texts: every text
  // asked for earlier must still read the same at the end.
  std::vector<uint64_t> values = {0, 1, 0xA, 0x1F, 0xABCDEF, 0x10000000, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  for (uint64_t v = 1; values.size() < 2000; v = v * 3 + 7) values.push_back(v);
  for (uint64_t v : values) {
    RTag t = heldHandle(5, v);
    EXPECT_EQ(r.asHandle(t), v);
    EXPECT_EQ(r.handleValue(t), v);
    texts.push_back(r.str(t));
    expected.push_back(upperHex(v));
  }
  for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(texts[k], expected[k]) << k;
}

TEST(ReaderTags, KeptTagsReadBackAsTheSourceGaveThem) {
  Reader r;
  struct Case {
    TagType type;
    int32_t code;
    const char* text;  // as the source gives it
    uint64_t handle;
    int64_t i;
    double d;
  };
  const Case cases[] = {
      {TagType::Handle, 5, "00aF", 0xAF, 0, 0},  // as written, leading zeros and case kept
      {TagType::Handle, 330, "", 0, 0, 0},       // an empty handle text
      {TagType::Handle, 1005, "FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull, 0, 0},
      {TagType::String, 1, "text of a line", 0, 0, 0},
      {TagType::String, 2, "", 0, 0, 0},
      {TagType::Binary, 310, "\x01\x00\xff", 0, 0, 0},
      {TagType::Int16, 70, "", 0, -5, 0},
      {TagType::Int32, 90, "", 0, 123456789, 0},
      {TagType::Double, 40, "", 0, 0, 2.5},
  };
  for (const Case& c : cases) {
    Tag t;
    t.code = c.code;
    t.type = c.type;
    t.str = c.text;
    t.len = uint32_t(c.type == TagType::Binary ? 3 : std::string_view(c.text).size());
    t.h = c.handle;
    t.i = c.i;
    t.d = c.d;
    ASSERT_TRUE(rvx::reader::readerKeepTag(r, t));
  }
  r.showOwn();
  ASSERT_EQ(r.tags.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const RTag& t = r.tags[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.type, c.type);
    const size_t n = c.type == TagType::Binary ? 3 : std::string_view(c.text).size();
    EXPECT_EQ(r.str(t), std::string_view(c.text, n));
    if (c.type == TagType::Handle) EXPECT_EQ(r.asHandle(t), c.handle);
    if (c.type == TagType::Int16 || c.type == TagType::Int32) EXPECT_EQ(r.asInt(t), c.i);
    if (c.type == TagType::Double) EXPECT_EQ(r.asDouble(t), c.d);
  }
}

}  // namespace

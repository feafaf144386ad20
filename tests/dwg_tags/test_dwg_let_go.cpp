// A DWG's decoded tags given back as they are read: a reader that reads each tag once, in order,
// gets the very stream a source that keeps its tags gives, and the source no longer offers what
// needs its tags kept (resume points, going back, the held list).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "platform/dwg/tags.h"
#include "tests/support/dwg_writer.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

struct Seen {
  int32_t code;
  TagType type;
  std::string text;
  int64_t i;
  uint64_t h;
  double d;
  bool operator==(const Seen& o) const {
    return code == o.code && type == o.type && text == o.text && i == o.i && h == o.h &&
           std::memcmp(&d, &o.d, sizeof d) == 0;
  }
};

Seen seen(const Tag& t) {
  Seen s{t.code, t.type, "", 0, 0, 0.0};
  if (t.type == TagType::String || t.type == TagType::Binary) s.text.assign(t.str, t.len);
  if (t.type == TagType::Double) s.d = t.d;
  if (t.type == TagType::Handle) s.h = t.h;
  if (t.type != TagType::String && t.type != TagType::Binary && t.type != TagType::Double && t.type != TagType::Handle)
    s.i = t.i;
  return s;
}

std::vector<Seen> readAll(TagSource& src) {
  std::vector<Seen> out;
  Tag t;
  while (src.next(t)) out.push_back(seen(t));
  return out;
}

}  // namespace

TEST(DwgLetGoAsRead, GivesTheSameTagsAsASourceThatKeepsThem) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {{"20000 lines, release 2000", lineDrawing(20000).build()},
                             {"one line, release 2000", lineDrawing(1).build()}};
  const std::string dir = corpusDir();
  for (const char* rel : {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dwg/R2018_AC1032/ldwg_Dynblocks_2018.dwg",
                          "dwg/R2004_AC1018/example_2004.dwg"})
    if (!dir.empty()) cases.push_back({rel, readFile(dir + "/" + rel)});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    TagError err = TagError::None;
    std::unique_ptr<TagSource> kept = makeDwgSource(data, c.bytes.size(), &err);
    ASSERT_TRUE(kept) << c.name << " " << tagErrorMessage(err);
    std::unique_ptr<TagSource> going = makeDwgSource(data, c.bytes.size(), &err);
    ASSERT_TRUE(going) << c.name;
    ASSERT_TRUE(going->letGoAsRead()) << c.name;
    // Once asked, it cannot be asked again, nor resume, go back or hand out its tags.
    EXPECT_FALSE(going->letGoAsRead()) << c.name;
    TagResume at;
    EXPECT_FALSE(going->resumePoint(&at)) << c.name;
    HeldTags held;
    EXPECT_FALSE(going->heldTags(&held)) << c.name;
    std::vector<Seen> want = readAll(*kept);
    std::vector<Seen> got = readAll(*going);
    ASSERT_GT(want.size(), 100u) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t k = 0; k < want.size(); ++k) ASSERT_TRUE(got[k] == want[k]) << c.name << ": tag " << k;
    EXPECT_EQ(going->error(), kept->error()) << c.name;
    EXPECT_EQ(going->sawEof(), kept->sawEof()) << c.name;
  }
}

TEST(DwgLetGoAsRead, RefusedOnceReadingHasBegun) {
  std::string bytes = lineDrawing(10).build();
  TagError err = TagError::None;
  std::unique_ptr<TagSource> src = makeDwgSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &err);
  ASSERT_TRUE(src);
  Tag t;
  ASSERT_TRUE(src->next(t));
  EXPECT_FALSE(src->letGoAsRead());
  // It keeps its tags, and can still come back to the start of them.
  TagResume at;
  EXPECT_TRUE(src->resumePoint(&at));
}

TEST(DwgLetGoAsRead, TextSourcesHoldNoTagsToGive) {
  const std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  TagError err = TagError::None;
  std::unique_ptr<TagSource> src = openTagSourceMemory(dxf.data(), dxf.size(), &err);
  ASSERT_TRUE(src);
  EXPECT_FALSE(src->letGoAsRead());
  EXPECT_EQ(readAll(*src).size(), 4u);
}

// A DWG's decoded tags passed over and handed out again (a load passes over the entities first and
// fills them in a second pass): passing over a section stops where reading every tag stops, and
// a source gone back to a point it gave reads on exactly as it did the first time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "tests/support/dwg_writer.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

std::unique_ptr<TagSource> openDwg(const std::string& bytes) {
  TagError err = TagError::None;
  return makeDwgSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &err);
}

void readTags(TagSource* src, size_t n) {
  Tag t;
  for (size_t k = 0; k < n; ++k) ASSERT_TRUE(src->next(t));
}

// The highest handle of groups 5 and 105 in tags [from, to).
uint64_t highestHandle(const std::vector<OwnedTag>& tags, size_t from, size_t to, uint64_t start) {
  for (size_t k = from; k < to; ++k)
    if ((tags[k].code == 5 || tags[k].code == 105) && tags[k].type == TagType::Handle && tags[k].h > start)
      start = tags[k].h;
  return start;
}

void expectTail(const Collected& got, const std::vector<OwnedTag>& all, size_t from) {
  ASSERT_EQ(got.tags.size(), all.size() - from);
  for (size_t k = 0; k < got.tags.size(); ++k) ASSERT_EQ(got.tags[k], all[from + k]) << describe(got.tags[k]);
  EXPECT_TRUE(got.sawEof);
  EXPECT_EQ(got.error, TagError::None);
}

// Every section of the drawing: passed over from the tag after its name, then read again from
// there, and from the start of the drawing.
void checkDrawing(const std::string& bytes) {
  auto whole = openDwg(bytes);
  ASSERT_TRUE(whole);
  const std::vector<OwnedTag> all = collect(whole.get()).tags;
  ASSERT_GT(all.size(), 4u);
  int sections = 0;
  for (size_t k = 1; k < all.size(); ++k) {
    if (!(all[k - 1].code == 0 && all[k - 1].str == "SECTION" && all[k].code == 2)) continue;
    SCOPED_TRACE(all[k].str);
    ++sections;
    auto src = openDwg(bytes);
    ASSERT_TRUE(src);
    TagResume start;
    ASSERT_TRUE(src->resumePoint(&start));
    readTags(src.get(), k + 1);
    TagResume at;
    ASSERT_TRUE(src->resumePoint(&at));
    EXPECT_EQ(at.kind, SourceKind::Dwg);
    // The section's end: the next "0" tag that is ENDSEC, SECTION or EOF.
    size_t end = k + 1;
    while (end < all.size() &&
           !(all[end].code == 0 && (all[end].str == "ENDSEC" || all[end].str == "SECTION" || all[end].str == "EOF")))
      ++end;
    ASSERT_LT(end, all.size());
    Tag t;
    uint64_t highest = 7;
    ASSERT_TRUE(src->skipSection(t, &highest));
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(std::string(t.str, t.len), all[end].str);
    EXPECT_EQ(highest, highestHandle(all, k + 1, end, 7));
    expectTail(collect(src.get()), all, end + 1);
    // Back to the records, twice (the second time after reading to the end again).
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(src->rewindTo(at));
      EXPECT_FALSE(src->sawEof());
      expectTail(collect(src.get()), all, k + 1);
    }
    // And back to the very start.
    ASSERT_TRUE(src->rewindTo(start));
    expectTail(collect(src.get()), all, 0);
  }
  // HEADER, TABLES, BLOCKS, ENTITIES; CLASSES and OBJECTS from release 13 on.
  EXPECT_GE(sections, 4);
}

TEST(DwgPassOver, EverySectionOfAGeneratedDrawingIsPassedOverAndReadAgain) { checkDrawing(lineDrawing(40).build()); }

TEST(DwgPassOver, EverySectionOfTheCorpusDrawingsIsPassedOverAndReadAgain) {
  int files = 0;
  std::string missing;
  const std::vector<std::string> paths =
      corpusFiles({"/dwg/R12_AC1009", "/dwg/R13_AC1012", "/dwg/R14_AC1014", "/dwg/R2000_AC1015"}, ".dwg", &missing);
  ASSERT_TRUE(missing.empty()) << missing;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string bytes = readFile(path);
    if (!openDwg(bytes)) continue;  // a drawing the decoder refuses has no tags to pass over
    checkDrawing(bytes);
    ++files;
  }
  EXPECT_GE(files, 15);
}

// Points the source did not give are refused and leave it where it stood.
TEST(DwgPassOver, PointsOfAnotherSourceAreRefused) {
  const std::string bytes = lineDrawing(3).build();
  auto src = openDwg(bytes);
  ASSERT_TRUE(src);
  auto all = openDwg(bytes);
  const std::vector<OwnedTag> tags = collect(all.get()).tags;
  readTags(src.get(), 5);
  TagResume real;
  ASSERT_TRUE(src->resumePoint(&real));
  TagResume text = real;
  text.kind = SourceKind::TextDxf;
  TagResume pastRuns = real;
  pastRuns.line = real.line + 1000000;
  TagResume pastTags = real;
  pastTags.given = tags.size() + 1;
  TagResume outsideRun = real;
  outsideRun.offset = uint64_t(1) << 40;
  for (const TagResume* bad : {&text, &pastRuns, &pastTags, &outsideRun}) EXPECT_FALSE(src->rewindTo(*bad));
  expectTail(collect(src.get()), tags, 5);
  // A text DXF source cannot go back at all.
  const char dxf[] = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  TagError err = TagError::None;
  auto textSrc = openTagSourceMemory(dxf, sizeof dxf - 1, &err);
  ASSERT_TRUE(textSrc);
  readTags(textSrc.get(), 2);
  TagResume dxfAt;
  ASSERT_TRUE(textSrc->resumePoint(&dxfAt));
  EXPECT_FALSE(textSrc->rewindTo(dxfAt));
}

}  // namespace

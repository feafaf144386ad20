// A kit tag keeps its code, type and value, whichever kind it is, through every copy and move a
// drawing's lists make of it, and reads as a whole number or a real only when its type says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_drawing.h"

using rvx::dwg::TagType;
using rvx::dwgkit::KCall;
using rvx::dwgkit::KDrawing;
using rvx::dwgkit::KDrawingWriter;
using rvx::dwgkit::KRecord;
using rvx::dwgkit::KSection;
using rvx::dwgkit::KTag;
using rvx::dwgkit::KText;

namespace {

// Checks that a tag's code, type and value survive copying, moving, storing in a record's list and
// writing out, and that texts read from a drawing stay apart from one another. The tests share one
// table, cases(), which pairs a tag with the values it should show, and expectTag compares the
// two. The writer test pulls calls back one at a time in the order the tags were stored. The last
// two tests build a small text drawing in memory, read it, and look at its records by group code.
struct Want {
  int code;
  TagType type;
  std::string text;
  int64_t i;
  double d;
};

// Only the number that belongs to the type is compared: d for a real, i for whole numbers and
// handles, neither for text and binary. The text is compared for every type, so a number's tag
// must give an empty one. Reals are compared exactly, since copying must not change a bit of the
// value.
void expectTag(const KTag& t, const Want& w, const std::string& how) {
  EXPECT_EQ(t.code, w.code) << how;
  EXPECT_EQ(t.type, w.type) << how;
  EXPECT_EQ(std::string(std::string_view(t.s)), w.text) << how;
  if (w.type == TagType::Double) {
    EXPECT_EQ(t.d, w.d) << how;
  } else if (w.type != TagType::String && w.type != TagType::Binary) {
    EXPECT_EQ(t.i, w.i) << how;
  }
}

// Its storage lasts as long as the program, so a tag may go on pointing at these bytes after
// cases() has returned.
const char kViewed[] = "text the drawing keeps";

std::vector<std::pair<KTag, Want>> cases() {
  std::string longText(300, 'x');
  KTag viewed;
  viewed.code = 3;
  viewed.type = TagType::String;
  // sizeof counts the closing zero: 23 bytes here, so the view covers 22 characters.
  viewed.s = KText::view(kViewed, sizeof kViewed - 1);
  KTag binary;
  binary.code = 310;
  binary.type = TagType::Binary;
  // The length is given because the first byte is zero; taken as a C string this would be empty.
  binary.s.assign(std::string_view("\x00\xFF\x10", 3));
  // A braced list is copied into the vector, so the tags have been through a copy before a test
  // sees them. Codes given to num choose its width: 70 gives Int16, 90 Int32, 160 Int64. The
  // handle has its top bit set, so the wanted value is kept as a negative int64_t with the same
  // bits.
  return {
      {KTag::str(0, "LINE"), {0, TagType::String, "LINE", 0, 0}},
      {KTag::str(1, longText), {1, TagType::String, longText, 0, 0}},
      {KTag::str(1071 - 71, ""), {1000, TagType::String, "", 0, 0}},
      {KTag::str(-5, "{ACAD_REACTORS"), {-5, TagType::String, "{ACAD_REACTORS", 0, 0}},
      {viewed, {3, TagType::String, kViewed, 0, 0}},
      {binary, {310, TagType::Binary, std::string("\x00\xFF\x10", 3), 0, 0}},
      {KTag::num(70, -32768), {70, TagType::Int16, "", -32768, 0}},
      {KTag::num(90, INT32_MIN), {90, TagType::Int32, "", INT32_MIN, 0}},
      {KTag::num(160, INT64_MAX), {160, TagType::Int64, "", INT64_MAX, 0}},
      {KTag::num(1071, 2147483647), {1071, TagType::Int32, "", 2147483647, 0}},
      {KTag::real(40, -2.5e-300), {40, TagType::Double, "", 0, -2.5e-300}},
      {KTag::real(1041, 1e308), {1041, TagType::Double, "", 0, 1e308}},
      {KTag::hnd(5, 0xFEDCBA9876543210ull), {5, TagType::Handle, "", int64_t(0xFEDCBA9876543210ull), 0}},
  };
}

}  // namespace

TEST(KitTag, EveryKindKeepsCodeTypeAndValueThroughCopiesAndMoves) {
  for (auto& [tag, want] : cases()) {
    const std::string name = "code " + std::to_string(want.code);
    expectTag(tag, want, name + " as made");
    KTag copy(tag);
    expectTag(copy, want, name + " copied");
    expectTag(tag, want, name + " after being copied");
    // Assigned over a tag of another kind that holds a text of its own.
    KTag over = KTag::str(999, std::string(40, 'o'));
    over = tag;
    expectTag(over, want, name + " assigned");
    KTag num = KTag::real(10, 1.5);
    // This has to come before the next step, which moves the value out of copy.
    num = copy;
    expectTag(num, want, name + " assigned over a real");
    KTag moved(std::move(copy));
    expectTag(moved, want, name + " moved");
    KTag target = KTag::hnd(330, 7);
    // The value has now gone from tag to copy to moved to target, the last step replacing a
    // handle.
    target = std::move(moved);
    expectTag(target, want, name + " move-assigned");
  }
  // In a record's list, through every reallocation and an insertion before them all.
  std::vector<std::pair<KTag, Want>> all = cases();
  KRecord r;
  for (int round = 0; round < 20; ++round)
    for (auto& [tag, want] : all) r.tags.push_back(tag);
  r.tags.insert(r.tags.begin(), KTag::str(0, "FIRST"));
  ASSERT_EQ(r.tags.size(), 1 + 20 * all.size());
  // Index 0 is "FIRST", so k - 1 finds the case: with 13 cases, k = 1 and k = 14 both expect case
  // 0.
  for (size_t k = 1; k < r.tags.size(); ++k) expectTag(r.tags[k], all[(k - 1) % all.size()].second, "in a list");
}

TEST(KitTag, WholeAndRealValuesFollowTheType) {
  struct Case {
    KTag tag;
    int64_t whole;
    double real;
  };
  // Asking for the kind of number a tag does not hold gives zero: 2.5 is 0 as a whole number, not
  // 2. A handle counts as whole, and the text "12" is not parsed.
  const Case table[] = {
      {KTag::num(70, 5), 5, 0.0},
      {KTag::num(90, -7), -7, 0.0},
      {KTag::hnd(330, 0x2A), 0x2A, 0.0},
      {KTag::real(40, 2.5), 0, 2.5},
      {KTag::real(10, -1.0), 0, -1.0},
      // A whole number given for a real's code is a real of 0.
      {KTag::num(40, 7), 0, 0.0},
      {KTag::str(1, "12"), 0, 0.0},
  };
  for (const Case& c : table) {
    EXPECT_EQ(c.tag.whole(), c.whole) << c.tag.code;
    EXPECT_EQ(c.tag.realValue(), c.real) << c.tag.code;
  }
}

TEST(KitTag, WriterGivesEachTagAsItWasMade) {
  KDrawing d;
  KSection s;
  s.name = "ENTITIES";
  KRecord r;
  std::vector<std::pair<KTag, Want>> all = cases();
  // The tags are copied in, leaving those in all to compare with after the record is moved away.
  for (auto& [tag, want] : all) r.tags.push_back(tag);
  s.records.push_back(std::move(r));
  d.sections.push_back(std::move(s));
  KDrawingWriter w(d);
  KCall c;
  ASSERT_TRUE(w.next(c));  // 0/SECTION
  ASSERT_TRUE(w.next(c));  // 2/ENTITIES
  // One call is expected for each tag, so a call too many or too few puts the later comparisons
  // out of step.
  for (auto& [tag, want] : all) {
    ASSERT_TRUE(w.next(c));
    EXPECT_EQ(c.code, want.code);
    switch (want.type) {
      case TagType::String:
        EXPECT_EQ(c.kind, KCall::Text);
        EXPECT_EQ(std::string(c.text), want.text);
        break;
      case TagType::Binary:
        EXPECT_EQ(c.kind, KCall::Binary);
        EXPECT_EQ(std::string(c.text), want.text);
        break;
      case TagType::Double:
        EXPECT_EQ(c.kind, KCall::Real);
        EXPECT_EQ(c.d, want.d);
        break;
      case TagType::Handle:
        EXPECT_EQ(c.kind, KCall::Handle);
        // The cast back to unsigned restores the handle whose top bit made the wanted value
        // negative.
        EXPECT_EQ(c.h, uint64_t(want.i));
        break;
      // The three integer widths share one kind of call.
      default:
        EXPECT_EQ(c.kind, KCall::Integer);
        EXPECT_EQ(c.i, want.i);
        break;
    }
  }
  // The section's end coming right after the last tag shows that no further call was made for the
  // record.
  ASSERT_TRUE(w.next(c));
  EXPECT_EQ(std::string(c.text), "ENDSEC");
}

namespace {

// A text DXF of one ENTITIES section whose records are "0/TEXT" with the given values of group 1.
std::string textsDrawing(const std::vector<std::string>& values) {
  // Each value is written twice, under 8 and under 1, so even a value listed once has an equal
  // neighbour. An empty value still takes its own line, which keeps codes and values paired.
  std::string d = "0\nSECTION\n2\nENTITIES\n";
  for (const std::string& v : values) d += "0\nTEXT\n8\n" + v + "\n1\n" + v + "\n";
  return d + "0\nENDSEC\n0\nEOF\n";
}

// The image is destroyed on return, so the checks made afterwards depend on the drawing not
// needing its bytes.
std::unique_ptr<KDrawing> readTexts(const std::vector<std::string>& values) {
  std::string image = textsDrawing(values);
  return rvx::dwgkit::readDrawingImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), nullptr);
}

}  // namespace

TEST(KitTag, TextsReadAgainKeepTheirValuesWhateverTheirNeighboursLookLike) {
  // Same length, first, middle and last characters, other content; one text many times; texts
  // at the length where sharing stops; empty ones.
  const std::vector<std::string> values = {"AqCrE",
                                           "AzCwE",
                                           "AqCrE",
                                           "AzCwE",
                                           "WALLS",
                                           "WALLS",
                                           "",
                                           "WALLS",
                                           "x",
                                           "y",
                                           "x",
                                           std::string(40, 'k'),
                                           std::string(40, 'k'),
                                           std::string(41, 'k'),
                                           std::string(41, 'k'),
                                           "AcDbEntity",
                                           "AcDbEntitY",
                                           "acDbEntity"};
  std::unique_ptr<KDrawing> d = readTexts(values);
  ASSERT_TRUE(d);
  const KSection* s = d->section("ENTITIES");
  ASSERT_TRUE(s);
  // Checked before the loop, which uses the index of a value as the index of its record.
  ASSERT_EQ(s->records.size(), values.size());
  for (size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(std::string(s->records[k].text(8)), values[k]) << k;
    EXPECT_EQ(std::string(s->records[k].text(1)), values[k]) << k;
  }
}

TEST(KitTag, ATextChangedInOneRecordStaysAsItWasInTheOthers) {
  std::unique_ptr<KDrawing> d = readTexts({"WALLS", "WALLS", "WALLS"});
  ASSERT_TRUE(d);
  // A reference, so the edits below change the drawing's own records.
  std::vector<KRecord>& recs = d->section("ENTITIES")->records;
  ASSERT_EQ(recs.size(), 3u);
  // One text is replaced and another emptied, in different records and under different codes, so
  // the untouched text beside each edit is checked as well as those in the other records.
  recs[1].find(8)->s = "DOORS";
  recs[2].find(1)->s.clear();
  EXPECT_EQ(recs[0].text(8), "WALLS");
  EXPECT_EQ(recs[0].text(1), "WALLS");
  EXPECT_EQ(recs[1].text(8), "DOORS");
  EXPECT_EQ(recs[1].text(1), "WALLS");
  EXPECT_EQ(recs[2].text(8), "WALLS");
  EXPECT_EQ(recs[2].text(1), "");
}

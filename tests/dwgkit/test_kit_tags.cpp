// The kit's copy handed over in memory: the tags must be those the text copy reads back as, tag
// by tag (the text copy is printed by the DXF text writer and read by the text tokenizer), on
// every corpus drawing the kit reads and on writer calls chosen for their edge cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/dxf_tag_copy.h"
#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/xorshift.h"
#include "tests/support/engine_session.h"

namespace fs = std::filesystem;
using rvx::dwg::DxfTagRecorder;
using rvx::dwg::DxfTagWriter;
using rvx::dwg::DxfTextWriter;
using rvx::dwg::Tag;
using rvx::dwg::TagError;
using rvx::dwg::TagResume;
using rvx::dwg::TagSource;
using rvx::dwg::TagType;

namespace {

// One tag with its value copied out of the source.
struct Seen {
  int32_t code = 0;
  TagType type = TagType::String;
  std::string text;
  int64_t i = 0;
  uint64_t dbits = 0;  // the double's bits: the values must be the very same
  uint64_t h = 0;

  bool operator==(const Seen& o) const {
    return code == o.code && type == o.type && text == o.text && i == o.i && dbits == o.dbits && h == o.h;
  }
  // What a source gave: its text copied, since the tag's own lasts only until the next one.
  static Seen of(const Tag& t) {
    Seen s;
    s.code = t.code;
    s.type = t.type;
    s.text.assign(t.str, t.len);
    s.i = t.i;
    std::memcpy(&s.dbits, &t.d, 8);
    s.h = t.h;
    return s;
  }
};

std::string describe(const Seen& s) {
  std::ostringstream o;
  o.precision(17);
  double d;
  std::memcpy(&d, &s.dbits, 8);
  o << s.code << " type " << int(s.type) << " text '" << s.text << "' i " << s.i << " d " << d << " h " << s.h;
  return o.str();
}

struct Stream {
  std::vector<Seen> tags;
  TagError error = TagError::None;
  bool sawEof = false;
};

Stream drain(TagSource& src) {
  Stream out;
  Tag t;
  while (src.next(t)) out.tags.push_back(Seen::of(t));
  out.error = src.error();
  out.sawEof = src.sawEof();
  return out;
}

// Both streams agree tag by tag; the first difference is named.
void expectSame(const Stream& want, const Stream& got) {
  size_t n = std::min(want.tags.size(), got.tags.size());
  for (size_t k = 0; k < n; ++k)
    if (!(want.tags[k] == got.tags[k])) {
      ADD_FAILURE() << "tag " << k << ": text copy " << describe(want.tags[k]) << ", in memory "
                    << describe(got.tags[k]);
      return;
    }
  EXPECT_EQ(want.tags.size(), got.tags.size());
  EXPECT_EQ(int(want.error), int(got.error));
  EXPECT_EQ(want.sawEof, got.sawEof);
}

// A recorder read a call at a time as it is written: each call's tag is given straight away where
// the recorder can (when asked to), else the call is made and its held tags are read and let go.
struct ReadAsWritten : DxfTagWriter {
  explicit ReadAsWritten(bool give) : give(give) {}
  bool give;
  DxfTagRecorder r;
  Stream seen;
  void add(const Tag& t) { seen.tags.push_back(Seen::of(t)); }
  void take() {
    Tag t;
    for (size_t k = 0; k < r.held(); ++k) {
      r.heldTag(k, t);
      add(t);
    }
    r.letGo();
  }
  template <class Give, class Call>
  void either(Give g, Call c) {
    Tag t;
    if (give && g(t)) return add(t);
    c();
    take();
  }
  void text(int32_t c, std::string_view v) override {
    either([&](Tag& t) { return r.giveText(c, v, t); }, [&] { r.text(c, v); });
  }
  void integer(int32_t c, int64_t v) override {
    either([&](Tag& t) { return r.giveInteger(c, v, t); }, [&] { r.integer(c, v); });
  }
  void real(int32_t c, double v) override {
    either([&](Tag& t) { return r.giveReal(c, v, t); }, [&] { r.real(c, v); });
  }
  void handle(int32_t c, uint64_t v) override {
    either([&](Tag& t) { return r.giveHandle(c, v, t); }, [&] { r.handle(c, v); });
  }
  void binary(int32_t c, std::string_view v) override {
    either([&](Tag& t) { return r.giveBinary(c, v, t); }, [&] { r.binary(c, v); });
  }
  bool finish() override { return true; }
};

// The writer calls through the text writer and the tokenizer, and through the recorder.
void expectSameCalls(const std::function<void(DxfTagWriter&)>& calls) {
  std::string text;
  DxfTextWriter w([&text](const char* p, size_t n) {
    text.append(p, n);
    return true;
  });
  calls(w);
  w.finish();
  TagError err{};
  auto viaText = rvx::dwg::openTagSourceMemory(text.data(), text.size(), &err);
  ASSERT_TRUE(viaText);
  Stream want = drain(*viaText);

  DxfTagRecorder r;
  calls(r);
  r.finish();
  auto inMemory = r.takeSource();
  Stream got = drain(*inMemory);
  expectSame(want, got);

  // Read a call at a time as they are written and then let go, or given straight away where
  // the recorder can, the recorder's tags are the same, and an error stops it at the same line.
  for (bool give : {false, true}) {
    SCOPED_TRACE(give ? "given straight away where possible" : "held and let go");
    ReadAsWritten streamed(give);
    calls(streamed);
    size_t n = std::min(got.tags.size(), streamed.seen.tags.size());
    for (size_t k = 0; k < n; ++k)
      ASSERT_TRUE(got.tags[k] == streamed.seen.tags[k]) << "tag " << k << ": all at once " << describe(got.tags[k])
                                                        << ", a call at a time " << describe(streamed.seen.tags[k]);
    EXPECT_EQ(got.tags.size(), streamed.seen.tags.size());
    EXPECT_EQ(int(got.error), int(streamed.r.stoppedBy()));
    if (got.error != TagError::None) {
      EXPECT_EQ(inMemory->errorPosition(), streamed.r.stoppedAt());
    }
  }
}

TEST(KitTags, WriterCallsComeBackAsTheTextCopyReadsThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(DxfTagWriter&)> calls;
  };
  const std::vector<Case> cases = {
      {"control characters in caret form", [](DxfTagWriter& w) { w.text(1, "two\nlines\r\x01\tand a tab"); }},
      {"control characters at every place of longer texts",
       [](DxfTagWriter& w) {
         // Every position of texts up to 40 bytes, among tabs, blanks and bytes of 128 and
         // up; each control character 0-31 at each position.
         const std::string base = "ab\tc\xC3\xA9 d\x80\xFF~e\x7F fg\thijklmnopqrstuvwxyz0123";
         for (size_t len = 0; len <= base.size(); ++len)
           for (size_t at = 0; at < len; ++at) {
             std::string t = base.substr(0, len);
             t[at] = char((len * 7 + at) % 32);
             w.text(1, t);
             w.text(1, base.substr(0, len));
           }
       }},
      {"type names and variable names lose their blanks",
       [](DxfTagWriter& w) {
         w.text(0, "  LINE \t");
         w.text(9, " $ACADVER ");
         w.text(1, "  kept  ");
       }},
      {"reals of every form",
       [=](DxfTagWriter& w) {
         for (double v : {0.0,
                          -0.0,
                          1.0,
                          -2.5,
                          0.1 + 0.2,
                          1.0 / 3.0,
                          2.0 / 3.0,
                          1e300,
                          -1e-300,
                          5e-324,
                          2.2250738585072014e-308,
                          9007199254740993.0,
                          123456789012345.6,
                          1e15 + 0.5,
                          0.30000000000000004,
                          1234.5678901234567,
                          std::nextafter(1.0, 2.0),
                          std::nextafter(10.0, 0.0),
                          nan,
                          inf,
                          -inf})
           w.real(40, v);
       }},
      {"many reals of the full precision",
       [](DxfTagWriter& w) {
         // A deterministic walk over mantissas and scales, many of 17 significant digits.
         XorShift64 next(0x9E3779B97F4A7C15ull);
         for (int k = 0; k < 20000; ++k) {
           const uint64_t x = next();
           double v = double(x >> 11) / double(uint64_t(1) << 53) * std::pow(10.0, double(int(x % 40) - 20));
           w.real(10 + k % 3 * 10, (x & 1) ? -v : v);
         }
       }},
      {"short decimals of every scale and their neighbours",
       [](DxfTagWriter& w) {
         // Decimals of 1 to 17 digits, 0 to 25 places, read by the C library as a drawing's
         // values are; the doubles beside each mostly need 17 digits.
         XorShift64 next(0x2545F4914F6CDD1Dull);
         for (int k = 0; k < 20000; ++k) {
           const uint64_t x = next();
           int digits = 1 + int(x % 17);
           uint64_t n = (x >> 8) % 100000000000000000ull;
           while (n >= 10 && std::to_string(n).size() > size_t(digits)) n /= 10;
           std::string text = std::to_string(n) + "e-" + std::to_string(int((x >> 3) % 26));
           double v = std::strtod(text.c_str(), nullptr);
           if (x & 2) v = -v;
           w.real(10, v);
           w.real(20, std::nextafter(v, 0.0));
           w.real(30, std::nextafter(v, 2 * v + 1));
         }
         // Next to 2^53, where a whole number of 16 digits stops being exact.
         for (int places = 0; places <= 24; ++places)
           for (const char* digits : {"9007199254740991", "9007199254740992", "9007199254740993", "9999999999999999",
                                      "1000000000000001", "4503599627370497"}) {
             std::string text = std::string(digits) + "e-" + std::to_string(places);
             double v = std::strtod(text.c_str(), nullptr);
             w.real(40, v);
             w.real(41, std::nextafter(v, 0.0));
           }
       }},
      {"integers wrap to the width of their code",
       [](DxfTagWriter& w) {
         w.integer(70, 70000);
         w.integer(70, -1);
         w.integer(90, int64_t(1) << 33);
         w.integer(160, -(int64_t(1) << 40));
         w.integer(290, 256);
         w.integer(290, 3);
         w.integer(1071, -2147483647);
       }},
      {"values written under a code of another type",
       [](DxfTagWriter& w) {
         w.integer(10, 42);        // an integer where a real goes
         w.real(70, 2.75);         // a real where an integer goes
         w.text(5, "1a");          // a text where a handle goes
         w.text(40, "12.5");       // a text where a real goes
         w.handle(1, 0xABC);       // a handle where a text goes
         w.handle(70, 0x123);      // a handle of decimal digits where an integer goes
         w.binary(1, "\x01\xFE");  // binary where a text goes
         w.integer(1, 7);          // an integer where a text goes
         w.text(310, "00ff");      // hex text where binary goes
         w.real(5, 16.0);          // a real where a handle goes: not hex, a null handle
       }},
      {"handles and binary chunks",
       [](DxfTagWriter& w) {
         w.handle(5, 0);
         w.handle(330, 0xFFFFFFFFFFFFFFFFull);
         w.handle(1005, 0x1F);
         for (int bit = 0; bit < 64; ++bit) {  // every count of hex digits
           w.handle(330, uint64_t(1) << bit);
           w.handle(5, (uint64_t(1) << bit) - 1);
           w.handle(340, 0xFEDCBA9876543210ull >> bit);
         }
         w.binary(310, std::string("\x00\x10\xAB", 3));
         w.binary(310, "");
         w.binary(1004, "xyz");
       }},
      {"an unreadable value stops the read there",
       [](DxfTagWriter& w) {
         w.text(0, "LINE");
         w.text(70, "not a number");
         w.text(8, "never read");
       }},
      {"bad hex in a binary chunk stops the read",
       [](DxfTagWriter& w) {
         w.text(0, "X");
         w.text(310, "0G");
         w.integer(70, 1);
       }},
      {"a group code outside the range stops the read",
       [](DxfTagWriter& w) {
         w.text(0, "X");
         w.integer(1200, 1);
         w.integer(70, 1);
       }},
      {"a line too long stops the read",
       [](DxfTagWriter& w) {
         w.text(0, "X");
         w.text(1, std::string(size_t(1) << 20, 'a'));
         w.text(1, "after");
       }},
      {"nothing is read after the end mark",
       [](DxfTagWriter& w) {
         w.text(0, "SECTION");
         w.text(0, " EOF");
         w.text(0, "SECTION");
         w.integer(70, 5);
       }},
      {"an undefined code inside the range is a string", [](DxfTagWriter& w) { w.integer(150, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameCalls(c.calls);
  }
}

// Recorders of different precisions, one after another on one thread, each read back as a text
// copy of its own precision.
TEST(KitTags, RealsAtEachPrecisionComeBackAsTheTextCopyOfThatPrecision) {
  std::vector<double> values;
  XorShift64 next(0x9E3779B97F4A7C15ull);
  for (int k = 0; k < 3000; ++k) {
    const uint64_t x = next();
    double v = double(x >> 11) / double(uint64_t(1) << 53) * std::pow(10.0, double(int(x % 12) - 6));
    values.push_back(v);
    values.push_back(std::round(v * 1000.0) / 1000.0);  // three places, as drawings often hold
  }
  for (int precision : {16, 6, 16, 10, 17, 16}) {
    SCOPED_TRACE(precision);
    std::string text;
    DxfTextWriter w(
        [&text](const char* p, size_t n) {
          text.append(p, n);
          return true;
        },
        precision);
    DxfTagRecorder r(precision);
    for (double v : values) {
      w.real(10, v);
      r.real(10, v);
    }
    w.finish();
    TagError err{};
    auto viaText = rvx::dwg::openTagSourceMemory(text.data(), text.size(), &err);
    ASSERT_TRUE(viaText);
    auto inMemory = r.takeSource();
    expectSame(drain(*viaText), drain(*inMemory));
  }
}

class KitTagsCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rvx_kit_tagsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    session_.startHandlesAtOne();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_;

 private:
  EngineSession session_;
};

// What the kit said about one rewrite.
std::string notesText() {
  const KitConvertNotes& n = ConvertDrawingVersionNotes();
  std::ostringstream o;
  o << "error '" << n.error << "' damage '" << n.damage << "' cut " << n.cutShort << " skipped " << n.damagedSkipped
    << " fixed " << n.errorsFixed << " dropped " << n.entitiesDropped;
  return o.str();
}

TEST_F(KitTagsCorpus, EveryDrawingTheKitReadsGivesTheTagsOfItsTextCopy) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  ASSERT_TRUE(fs::is_directory(RVX_CORPUS_DIR)) << RVX_CORPUS_DIR;
  std::set<std::string> compared;
  const std::string copy = dir_ + "/copy.dxf";
  for (const auto& e : fs::recursive_directory_iterator(RVX_CORPUS_DIR)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".dwg" && ext != ".dxf")) continue;
    std::string src = e.path().string();
    SCOPED_TRACE(src);
    const char* type = ext == ".dwg" ? "DWG" : "DXF";
    fs::remove(copy);
    int written = ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", type);
    std::string fileNotes = notesText();
    std::unique_ptr<TagSource> tags = ConvertDrawingToTags(src.c_str(), type);
    EXPECT_EQ(fileNotes, notesText());
    ASSERT_EQ(written == 0, tags != nullptr);
    if (written != 0) continue;
    TagError err{};
    auto viaText = rvx::dwg::openTagSource(copy.c_str(), &err);
    ASSERT_TRUE(viaText);
    expectSame(drain(*viaText), drain(*tags));
    compared.insert(e.path().filename().string());
  }
  // The later releases the kit exists for are among them.
  for (const char* name : {"example_2018.dwg", "LiveSection1.dwg", "example_2004.dwg", "example_2007.dwg",
                           "acadsharp_sample_AC1024.dwg", "acadsharp_sample_AC1027.dwg"})
    EXPECT_TRUE(compared.count(name)) << name << " was not rewritten";
}

// The in-memory copy can go back to the start of its entities and give them again, once, as a
// reader that does not keep them asks it to: the second time gives what the first did, up to
// the section's end.
TEST_F(KitTagsCorpus, TheCopyGivesItsEntitiesAgainFromThePointTakenAtTheirStart) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const char* rel :
       {"dwg/R2018_AC1032/example_2018.dwg", "dwg/R2007_AC1021/example_2007.dwg", "dxf/ascii/example_2004.dxf"}) {
    std::string src = std::string(RVX_CORPUS_DIR) + "/" + rel;
    SCOPED_TRACE(src);
    const char* type = fs::path(src).extension() == ".dwg" ? "DWG" : "DXF";
    auto whole = ConvertDrawingToTags(src.c_str(), type);
    ASSERT_TRUE(whole);
    Stream all = drain(*whole);
    auto tags = ConvertDrawingToTags(src.c_str(), type);
    ASSERT_TRUE(tags);
    Tag t;
    size_t given = 0;
    bool afterSection = false, found = false;
    while (!found && tags->next(t)) {
      ++given;
      found = afterSection && t.code == 2 && t.text() == "ENTITIES";
      afterSection = t.code == 0 && t.text() == "SECTION";
    }
    ASSERT_TRUE(found);
    TagResume at;
    ASSERT_TRUE(tags->resumePoint(&at));
    EXPECT_EQ(at.given, given);
    Stream first = drain(*tags);
    ASSERT_TRUE(first.sawEof);
    ASSERT_TRUE(tags->rewindTo(at));
    Stream again = drain(*tags);
    // The second reading is of the entities alone, up to their "0/ENDSEC": what follows
    // them went as it was read the first time, and the source says so rather than end.
    ASSERT_FALSE(again.tags.empty());
    EXPECT_EQ(again.tags.back().code, 0);
    EXPECT_EQ(again.tags.back().text, "ENDSEC");
    EXPECT_NE(int(again.error), int(TagError::None));
    ASSERT_LE(again.tags.size(), first.tags.size());
    Stream firstEntities;
    firstEntities.tags.assign(first.tags.begin(), first.tags.begin() + std::ptrdiff_t(again.tags.size()));
    firstEntities.error = again.error;
    firstEntities.sawEof = again.sawEof;
    expectSame(firstEntities, again);
    EXPECT_EQ(first.tags[again.tags.size() - 1].text, "ENDSEC");
    // Read a second time, the entities are let go of as they are given: there is no third.
    EXPECT_FALSE(tags->rewindTo(at));
    // What was given before the point and from it is the copy read at once.
    ASSERT_EQ(all.tags.size(), given + first.tags.size());
    Stream joined;
    joined.tags.assign(all.tags.begin(), all.tags.begin() + std::ptrdiff_t(given));
    joined.tags.insert(joined.tags.end(), first.tags.begin(), first.tags.end());
    joined.error = first.error;
    joined.sawEof = first.sawEof;
    expectSame(all, joined);
    // A point the copy never gave is refused.
    TagResume other = at;
    other.offset += 1;
    EXPECT_FALSE(tags->rewindTo(other));
    other = at;
    other.given += 1;
    EXPECT_FALSE(tags->rewindTo(other));
  }
}

// The engine loads the in-memory copy into the same drawing as the text copy file.
TEST_F(KitTagsCorpus, TheEngineLoadsTheSameDrawingFromEitherCopy) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  const std::string copy = dir_ + "/copy.dxf";
  for (const char* rel : {"dwg/R2018_AC1032/example_2018.dwg", "dwg/R2004_AC1018/example_2004.dwg",
                          "dwg/R2007_AC1021/example_2007.dwg", "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"}) {
    std::string src = std::string(RVX_CORPUS_DIR) + "/" + rel;
    SCOPED_TRACE(src);
    ASSERT_EQ(ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DWG"), 0);
    DrawingDb* fromFile = dbLoadDrawing(copy.c_str(), 1, 1);
    ASSERT_NE(fromFile, nullptr);
    std::string want = dbDumpText(fromFile);
    dbClose(fromFile);
    auto tags = ConvertDrawingToTags(src.c_str(), "DWG");
    ASSERT_TRUE(tags);
    DrawingDb* fromTags = dbLoadDrawingTags(std::move(tags), copy.c_str());
    ASSERT_NE(fromTags, nullptr);
    EXPECT_EQ(dbLastLoadCutShort(), 0);
    std::string got = dbDumpText(fromTags);
    dbClose(fromTags);
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(want == got) << "the drawings differ";
  }
}

}  // namespace

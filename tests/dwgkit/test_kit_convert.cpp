// The kit end to end in process: drawings of every release rewritten at release 2000 load in the
// engine and pass its checker; release-2000 drawings come back with the same records; the audit
// restores and mends; damaged input either converts or fails without leaving a copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/db_check.h"
#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/list.h"
#include "engine/core/reader.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_repair.h"
#include "tests/support/read_file.h"
#include "tests/support/engine_session.h"
#include "tests/support/tag_util.h"

namespace fs = std::filesystem;
using namespace rvx::dwgkit;

namespace {

// Binary mode keeps the bytes exactly as given, and the temporary stream closes at the end of the
// statement, so a caller can hand the path to the kit straight away.
void writeFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Returns a path by value: a c_str() taken from the result is good only until the end of the full
// expression, which is enough for passing it straight into a call.
fs::path fixture(const char* name) { return fs::path(RVX_SOURCE_DIR) / "tests/dwgkit/fixtures" / name; }

// The release word of a drawing: the first six bytes of a DWG, $ACADVER of a DXF.
std::string releaseOf(const fs::path& p) {
  // The size test comes before the indexing, so an empty or very short file falls through to the
  // DXF lookup instead of being read past its end.
  std::string head = readFile(p).substr(0, 6);
  if (head.size() == 6 && head[0] == 'A' && head[1] == 'C') return head;
  return headerVersion(p);
}

// Plain string order works as release order because the words share one length and prefix:
// "AC1024" passes, "AC1015" falls below the range. The size test rejects an empty or longer word.
bool isLaterRelease(const std::string& v) { return v.size() == 6 && v >= "AC1018" && v <= "AC1032"; }

// Adds the lengths of the two space lists, either of which may be null. Entities inside other
// blocks are not counted.
int32_t entityCount(DrawingDb* db) {
  int32_t n = 0;
  for (DbList* l : {db->modelSpaceEntities, db->paperSpaceEntities})
    if (l) n += l->count;
  return n;
}

// Drops the first line of the dump so that comparisons start at the second. A dump without any
// line break gives an empty string.
std::string dumpBody(DrawingDb* db) {
  std::string d = dbDumpText(db);
  size_t nl = d.find('\n');
  return nl == std::string::npos ? std::string() : d.substr(nl + 1);
}

// A final line break adds no empty element, but an empty line in the middle is kept: "a\n\nb\n"
// gives "a", "" and "b". Indexes therefore stay aligned between two dumps of the same shape.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The audit's repair of an owner reference to a record the drawing does not hold: "owner=X"
// becomes "owner=0" and no record of the original dump has the handle X.
bool isClearedDanglingOwner(const std::string& before, const std::string& after, const std::string& dump) {
  // " owner=" is seven characters long, so the handle starts at at + 7 and runs to the next blank
  // or the end of the line. For " owner=1F next" the handle is "1F".
  size_t at = before.find(" owner=");
  if (at == std::string::npos) return false;
  size_t end = before.find(' ', at + 7);
  std::string h = before.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  // An owner that was already 0 is no repair. Otherwise the line is rebuilt with 0 in place of the
  // handle and must equal the new line exactly, so a second difference elsewhere in it is not
  // excused.
  if (h == "0" || before.substr(0, at) + " owner=0" + (end == std::string::npos ? "" : before.substr(end)) != after)
    return false;
  // Looks for a line that begins, after its indent, with the handle and a blank. The blank
  // matters: handle "1F" must not match a line starting "1F0 ". A hit means the owner did exist,
  // so clearing it counts as a real difference.
  for (const std::string& l : lines(dump)) {
    size_t first = l.find_first_not_of(' ');
    if (first != std::string::npos && l.compare(first, h.size() + 1, h + " ") == 0) return false;
  }
  return true;
}

// Extended records count their bytes: each line break written in the caret form adds one.
bool isCaretLonger(const std::string& before, const std::string& after) {
  // Both lines must agree up to " data=", six characters, after which atol reads the two counts
  // and stops at the first non-digit. Only growth is accepted: 40 becoming 42 passes, 40 becoming
  // 38 does not. Whatever follows the count is not compared.
  size_t at = before.find(" data=");
  if (at == std::string::npos || before.compare(0, at, after, 0, at) != 0) return false;
  return std::atol(after.c_str() + at + 6) > std::atol(before.c_str() + at + 6);
}

// Gives each test a scratch folder and one drawing slot, db_. Loading or converting closes the
// drawing held before, so a pointer or list taken from an earlier load must not be used
// afterwards; tests that compare two drawings copy the dump text first.
class KitConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.startHandlesAtOne();
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. On
    // failure the folder name stays empty and the assertion stops the test before it can build
    // paths from it.
    char tmpl[] = "/tmp/kitconv-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The drawing is closed here, while session_ still exists: members are destroyed only after
    // TearDown has run. The error_code form of remove_all keeps a failed cleanup from throwing.
    dbClose(db_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string out(const std::string& name = "copy.dwg") const { return dir_ + "/" + name; }
  // The result is stored in db_ even when it is null, so after a failed load no closed drawing
  // stays reachable and TearDown does not close one twice.
  DrawingDb* load(const std::string& p) {
    dbClose(db_);
    db_ = dbLoadDrawing(p.c_str(), 1, 1);
    return db_;
  }
  // Checks whatever db_ holds at the moment, so it belongs after a load that was asserted to
  // succeed. An empty list means the engine's checker had nothing to report.
  std::vector<std::string> problems() {
    std::vector<std::string> out;
    dbCheckDrawing(db_, &out);
    return out;
  }
  // Converts and loads the copy; null when the kit refused the file.
  DrawingDb* convertAndLoad(const std::string& src, const std::string& type = "DWG") {
    // The copy's name depends only on the type, so successive conversions in one test reuse it.
    // Removing the old copy first makes the existence check after a failure speak about this run
    // alone.
    std::string copy = out("copy." + type);
    fs::remove(copy);
    if (ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", type.c_str()) != 0) {
      EXPECT_FALSE(fs::exists(copy)) << "a failed rewrite left its copy";
      return nullptr;
    }
    // Checks the release word in the written bytes before the engine sees them. The load that
    // follows can also give null, so a null result does not by itself tell a refused file from a
    // copy that did not load.
    EXPECT_EQ(releaseOf(copy), "AC1015");
    return load(copy);
  }

  std::string dir_;
  DrawingDb* db_ = nullptr;

 private:
  EngineSession session_;
};

TEST_F(KitConvert, CorpusOfLaterReleasesLoadsSoundAfterTheRewrite) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int converted = 0;
  for (const auto& e : fs::recursive_directory_iterator(RVX_CORPUS_DIR)) {
    // Only the immediate parent folder's name is tested. Files under a folder named "damaged" have
    // their own test, where a refusal is an accepted outcome; here it would be a failure.
    if (!e.is_regular_file() || e.path().parent_path().filename() == "damaged") continue;
    std::string ext = e.path().extension().string();
    if (ext != ".dxf" && ext != ".dwg") continue;
    std::string v = releaseOf(e.path());
    if (!isLaterRelease(v)) continue;
    SCOPED_TRACE(e.path().string() + " " + v);
    bool dwg = ext == ".dwg";
    // A DWG converts exactly when the decoders read its release.
    rvx::dwg::TagError err{};
    // Asks the decoders directly and uses only whether a source came back. That answer decides
    // which outcome is expected below: a refusal for an unreadable file, a sound drawing for a
    // readable one.
    bool readable = rvx::dwg::openTagSource(e.path().c_str(), &err) != nullptr;
    DrawingDb* db = convertAndLoad(e.path().string(), dwg ? "DWG" : "DXF");
    if (!readable) {
      EXPECT_EQ(db, nullptr);
      continue;
    }
    ASSERT_NE(db, nullptr) << "error " << gEngine->errorCode;
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // These two drawings are exempt from the entity count; for the others, a copy that loads
    // soundly but came out empty is still a failure.
    if (e.path().filename() != "dxf_unicode.dxf" && e.path().filename() != "Underlay.dwg") {
      EXPECT_GT(entityCount(db), 0);
    }
    ++converted;
  }
  // Without a lower bound, a corpus folder with few matching files would let the loop skip
  // everything and the test pass having checked nothing.
  EXPECT_GE(converted, 20);
}

TEST_F(KitConvert, Release2000DrawingsComeBackWithTheSameRecords) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::vector<fs::path> files;
  // Files are chosen by the release word in their content, not by extension, so a DXF of another
  // release in the same folder is left out.
  for (const char* sub : {"dxf/ascii", "dwg/R2000_AC1015"})
    for (const auto& e : fs::directory_iterator(fs::path(RVX_CORPUS_DIR) / sub))
      if (releaseOf(e.path()) == "AC1015") files.push_back(e.path());
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    ASSERT_NE(load(f.string()), nullptr);
    // The dump has to be taken as text now, because convertAndLoad closes this drawing before it
    // loads the copy. The type defaults to DWG, so DXF sources also cross from one format to the
    // other here.
    std::string before = dumpBody(db_);
    ASSERT_NE(convertAndLoad(f.string()), nullptr);
    EXPECT_EQ(problems(), std::vector<std::string>{});
    std::string after = dumpBody(db_);
    // Line breaks in text come back in the caret form DXF keeps them in.
    for (size_t at; (at = after.find("^J")) != std::string::npos;) after.replace(at, 2, "\n");
    std::vector<std::string> a = lines(before), b = lines(after);
    // An assertion, not an expectation: the loop below indexes b by the length of a.
    ASSERT_EQ(a.size(), b.size());
    int shown = 0;
    for (size_t k = 0; k < a.size(); ++k) {
      // Three outcomes are accepted for a pair of lines: equal, a dangling owner set to 0, or a
      // longer byte count. Only the first three other differences in a file are printed, but one
      // is enough to fail the test.
      if (a[k] == b[k] || isClearedDanglingOwner(a[k], b[k], before) || isCaretLonger(a[k], b[k])) continue;
      if (++shown <= 3) ADD_FAILURE() << "line " << k << ":\n  before: " << a[k] << "\n  after:  " << b[k];
    }
  }
}

TEST_F(KitConvert, TextComesInTheDrawingCodePage) {
  std::string copy = out("u.dxf");
  // The version and type names are in lower case here and in upper case in the other tests, so
  // this call also covers their being matched without regard to case.
  ASSERT_EQ(ConvertDrawingVersion(fixture("plan_r2018.dxf").c_str(), copy.c_str(), "acad2000", "dxf"), 0);
  std::string text = readFile(copy);
  // The literal is split because a hex escape takes every hex digit after it: written in one
  // piece, the "e" would join \xDF. The bytes F6 and DF are ö and ß in code page 1252; the two
  // characters that page lacks must appear as "\U+" escapes.
  EXPECT_NE(text.find("Gr\xF6\xDF"
                      "e \\U+65E5\\U+672C"),
            std::string::npos);
  // The search includes the padded group code line, so the value has to stand directly under its
  // variable and code, not merely somewhere in the text.
  EXPECT_NE(text.find("$ACADVER\n  1\nAC1015\n"), std::string::npos);
  EXPECT_NE(text.find("$DWGCODEPAGE\n  3\nANSI_1252\n"), std::string::npos);
  ASSERT_NE(load(copy), nullptr);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(entityCount(db_), 6);
}

// A later release's UTF-8 text comes in the drawing's code page wherever in the text its first
// non-ASCII letter stands; ASCII text stays as it is.
TEST(KitDowngrade, TextOfEveryLengthComesInTheCodePage) {
  using rvx::dwgkit::KDrawing;
  using rvx::dwgkit::KRecord;
  using rvx::dwgkit::KTag;
  // Covers each position in each length from 0 to 24. When at equals len no letter is placed and
  // the text stays pure ASCII, so length 0 is tested as well. That makes 1 + 2 + ... + 25 = 325
  // texts.
  for (size_t len = 0; len <= 24; ++len)
    for (size_t at = 0; at <= len; ++at) {
      SCOPED_TRACE("length " + std::to_string(len) + ", letter at " + std::to_string(at));
      std::string ascii(len, 'x');
      // Neighbouring letters differ, so a byte that is lost, doubled or moved shows up in the
      // comparison, which a run of equal letters could hide.
      for (size_t k = 0; k < len; ++k) ascii[k] = char('a' + k % 26);
      std::string utf8 = ascii, want = ascii;
      if (at < len) {
        // The UTF-8 form is one byte longer than the expected text. With length 3 and the letter
        // at 1, "a\xC3\xA9" "c" has to come back as "a\xE9" "c", with what follows the letter
        // moved up by one.
        utf8.replace(at, 1, "\xC3\xA9");  // U+00E9, 0xE9 in code page 1252
        want[at] = '\xE9';
      }
      KDrawing d;
      d.setHeaderText("$ACADVER", 1, "AC1032");
      d.setHeaderText("$DWGCODEPAGE", 3, "ANSI_1252");
      KRecord text;
      text.tags = {KTag::str(0, "TEXT"), KTag::hnd(5, 0x30), KTag::str(1, utf8)};
      d.ensureSection("ENTITIES").records.push_back(text);
      // Works on the drawing in place, so the record is looked up again through the section
      // afterwards; the local text record was copied in and does not change.
      rvx::dwgkit::downgradeToR2000(d, 1252);
      const KRecord& r = d.section("ENTITIES")->records.at(0);
      EXPECT_EQ(r.text(1), want);
    }
}

TEST_F(KitConvert, OneDrawingOfEveryReleaseGivesTheSameRecords) {
  std::string first;
  for (const char* v : {"r2004", "r2007", "r2010", "r2013", "r2018"}) {
    SCOPED_TRACE(v);
    std::string f = fixture((std::string("plan_") + v + ".dxf").c_str()).string();
    ASSERT_NE(convertAndLoad(f), nullptr);
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // The model space as the engine holds it (the header and objects differ between releases;
    // "\U+" escapes keep the letter case each release wrote them in).
    std::vector<std::string> all = lines(dumpBody(db_));
    std::string ents;
    bool in = false;
    for (const std::string& l : all) {
      // A line indented by exactly two blanks is a heading, and its quoted name switches the
      // collecting on or off for the lines below it, until the next such heading.
      if (l.size() > 2 && l[0] == ' ' && l[1] == ' ' && l[2] != ' ')
        in = l.find("\"*Model_Space\"") != std::string::npos;
      else if (in)
        ents += l + "\n";
    }
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which code page bytes above 0x7F can be. Raising the case of everything makes
    // "\U+65e5" and "\U+65E5" equal, at the price of not noticing other changes of case.
    for (char& c : ents) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (first.empty()) {
      first = ents;
    } else {
      EXPECT_EQ(ents, first);
    }
  }
  // Five empty collections would also equal each other, so the reference must be seen to hold at
  // least one real entity.
  EXPECT_NE(first.find("LINE"), std::string::npos);
}

TEST_F(KitConvert, RefusedInputLeavesNoCopy) {
  std::string bad = out("bad.dxf");
  writeFile(bad, "not a drawing at all\n");
  // In order: content that is no drawing, a source that does not exist, a target release the kit
  // does not write, an unknown output type, a target folder that does not exist, an empty source
  // name and an empty copy name. The good fixture is used where only the other arguments should
  // cause the refusal.
  struct Case {
    std::string src, copy, version, type;
  } cases[] = {{bad, out("a.dwg"), "ACAD2000", "DWG"},
               {out("missing.dxf"), out("b.dwg"), "ACAD2000", "DWG"},
               {fixture("plan_r2018.dxf").string(), out("c.dwg"), "ACAD2004", "DWG"},
               {fixture("plan_r2018.dxf").string(), out("d.dxb"), "ACAD2000", "DXB"},
               {fixture("plan_r2018.dxf").string(), out("no/such/folder.dwg"), "ACAD2000", "DWG"},
               {"", out("e.dwg"), "ACAD2000", "DWG"},
               {fixture("plan_r2018.dxf").string(), "", "ACAD2000", "DWG"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertDrawingVersion(c.src.c_str(), c.copy.c_str(), c.version.c_str(), c.type.c_str()), 1) << c.src;
    // An empty copy name gives no path to look for, so that case checks the return value only.
    if (!c.copy.empty()) {
      EXPECT_FALSE(fs::exists(c.copy)) << c.copy;
    }
  }
  EXPECT_EQ(ConvertDrawingVersion(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(KitConvert, DamagedInputConvertsSoundOrFails) {
  std::vector<std::pair<std::string, std::string>> inputs;  // name, bytes
  ASSERT_TRUE(fs::is_directory(fs::path(RVX_CORPUS_DIR) / "dxf/damaged")) << "the corpus is missing";
  for (const auto& e : fs::directory_iterator(fs::path(RVX_CORPUS_DIR) / "dxf/damaged"))
    inputs.emplace_back(e.path().filename().string(), readFile(e.path()));
  std::string good = readFile(fixture("plan_r2018.dxf"));
  // Cuts from the first few bytes up to just before the end, so the text breaks off in different
  // sections. The last one loses only 20 bytes.
  for (size_t cut : {size_t(10), size_t(300), good.size() / 3, good.size() / 2, good.size() - 20})
    inputs.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
  std::string garbled = good;
  // Overwrites one byte in every 997 starting at offset 500, which leaves the beginning of the
  // file as it was and spreads the damage over the rest.
  for (size_t k = 500; k < garbled.size(); k += 997) garbled[k] = '#';
  inputs.emplace_back("garbled", garbled);
  // $CLAYER, $DIMSTYLE and $HANDSEED are followed at once by the next variable or the end of the
  // section, so a reader that takes a value for granted would swallow the next item. The LINE has
  // no handle, and no table defines its layer.
  inputs.emplace_back(
      "header variables without values",
      "0\nSECTION\n2\nHEADER\n9\n$CLAYER\n9\n$DIMSTYLE\n9\n$ACADVER\n1\nAC1018\n9\n$HANDSEED\n"
      "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n");
  // The explicit length is needed because the text starts with a zero byte, at which a plain C
  // string would end. It counts 15 written characters and the literal's own closing zero.
  inputs.emplace_back("binary noise", std::string("\x00\x01\xFF\x7F\x80garbage\n0\n", 16));
  // Later-release DWG with a stretch overwritten and cut short.
  {
    std::string dwg = readFile(fs::path(RVX_CORPUS_DIR) / "dwg/R2004_AC1018/example_2004.dwg");
    // Guards the fixed offsets below: the hole is written up to byte 41999, so a missing or
    // shorter file must stop the test here.
    ASSERT_GT(dwg.size(), 60000u) << "the corpus is missing";
    std::string hole = dwg;
    for (size_t k = 40000; k < 42000; ++k) hole[k] = char(k * 7);
    inputs.emplace_back("2004 DWG with a hole", hole);
    inputs.emplace_back("2004 DWG cut short", dwg.substr(0, dwg.size() / 2));
    inputs.emplace_back("2004 DWG header only", dwg.substr(0, 300));
  }
  int converted = 0;
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    // DWG bytes are stored under the .dxf name too, so the extension is no guide to what the file
    // holds.
    std::string src = out("in.dxf");
    writeFile(src, bytes);
    // A refusal is a valid result here, and convertAndLoad has by then checked that it left no
    // copy. A drawing that does load has to pass the checker in full.
    if (DrawingDb* db = convertAndLoad(src)) {
      (void)db;
      EXPECT_EQ(problems(), std::vector<std::string>{});
      ++converted;
    }
  }
  EXPECT_GE(converted, 3);  // the damaged corpus files and the longer cuts can be rebuilt
}

// ---- the audit, case by case ----

// A sound release-2000 drawing held by the kit.
std::unique_ptr<KDrawing> soundDrawing() {
  std::string bytes = readFile(fixture("plan_r2018.dxf"));
  auto d = readDrawingImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
  downgradeToR2000(*d, 1252);
  // Running the fixing audit once gives a clean baseline, so errors found in the cases below come
  // from the damage they do. SoundDrawingNeedsNoRepair checks that baseline by itself.
  KitAuditInfo info;
  info.setFixErrors(true);
  auditDrawing(*d, info);
  return d;
}

// Gives the first record of the type, and an empty name matches whatever name it has. Names are
// group 2 and compared with their case. The pointer leads into the section's vector, so it must
// not be kept across an insertion or removal there.
KRecord* findRecord(KDrawing& d, const char* section, std::string_view type, std::string_view name = {}) {
  KSection* s = d.section(section);
  if (!s) return nullptr;
  for (KRecord& r : s->records)
    if (r.type() == type && (name.empty() || r.text(2) == name)) return &r;
  return nullptr;
}

// A section that does not exist is left alone without an error, so a case that misspells its name
// would do no damage and fail later on the error count.
void eraseRecords(KDrawing& d, const char* section, std::function<bool(const KRecord&)> pred) {
  if (KSection* s = d.section(section)) std::erase_if(s->records, pred);
}

// Each case damages a fresh sound drawing and then audits it three times: counting only, fixing,
// and fixing again. The expectations run between the second and third audit, and at the end the
// mended drawing is written as DXF and loaded by the engine, so the kit's own verdict is not the
// only one.
TEST_F(KitConvert, AuditRestoresAndMends) {
  struct Case {
    const char* name;
    std::function<void(KDrawing&)> damage;
    std::function<void(KDrawing&)> expect;
  } cases[] = {
      {"layer 0 gone",
       [](KDrawing& d) {
         eraseRecords(d, "TABLES", [](const KRecord& r) { return r.type() == "LAYER" && r.text(2) == "0"; });
       },
       [](KDrawing& d) { EXPECT_NE(findRecord(d, "TABLES", "LAYER", "0"), nullptr); }},
      {"linetype table gone",
       [](KDrawing& d) {
         // Removes the entries and the TABLE record that heads them, so the audit has to bring
         // back the table itself and not just fill an existing one.
         eraseRecords(d, "TABLES", [](const KRecord& r) {
           return r.type() == "LTYPE" || (r.type() == "TABLE" && r.text(2) == "LTYPE");
         });
       },
       [](KDrawing& d) {
         for (const char* n : {"ByBlock", "ByLayer", "Continuous"})
           EXPECT_NE(findRecord(d, "TABLES", "LTYPE", n), nullptr) << n;
         EXPECT_NE(findRecord(d, "TABLES", "TABLE", "LTYPE"), nullptr);
       }},
      {"text style gone",
       [](KDrawing& d) {
         eraseRecords(d, "TABLES", [](const KRecord& r) { return r.type() == "STYLE"; });
         KRecord* text = findRecord(d, "ENTITIES", "TEXT");
         text->tags.push_back(KTag::str(7, "Gone"));
         // Without its layer too: the repair adds a tag and may move the others.
         std::erase_if(text->tags, [](const KTag& t) { return t.code == 8; });
         // Asks for the spare capacity to be given up, so that the next added tag normally makes
         // the vector reallocate. A repair that kept a pointer to the style tag while adding the
         // layer would then write to freed memory.
         text->tags.shrink_to_fit();
       },
       [](KDrawing& d) {
         EXPECT_NE(findRecord(d, "TABLES", "STYLE", "Standard"), nullptr);
         EXPECT_EQ(findRecord(d, "ENTITIES", "TEXT")->text(7), "Standard");
       }},
      {"space blocks gone",
       [](KDrawing& d) {
         // Only the records of blocks whose names begin with '*' go, while the definitions of all
         // blocks go. "Mark" thus keeps its record but loses its definition, and the INSERT that
         // uses it must survive.
         eraseRecords(d, "TABLES", [](const KRecord& r) { return r.type() == "BLOCK_RECORD" && r.text(2)[0] == '*'; });
         eraseRecords(d, "BLOCKS", [](const KRecord&) { return true; });
       },
       [](KDrawing& d) {
         EXPECT_NE(findRecord(d, "TABLES", "BLOCK_RECORD", "*Model_Space"), nullptr);
         EXPECT_NE(findRecord(d, "BLOCKS", "BLOCK", "*Paper_Space"), nullptr);
         // A block record left without its definition gets an empty one.
         EXPECT_NE(findRecord(d, "BLOCKS", "BLOCK", "Mark"), nullptr);
         EXPECT_NE(findRecord(d, "ENTITIES", "INSERT"), nullptr);
       }},
      {"objects gone", [](KDrawing& d) { d.section("OBJECTS")->records.clear(); },
       [](KDrawing& d) {
         // The root dictionary has to be the first record of the section, not just present
         // somewhere in it.
         KRecord& root = d.section("OBJECTS")->records.front();
         EXPECT_EQ(root.type(), "DICTIONARY");
         int layouts = 0;
         for (KRecord& r : d.section("OBJECTS")->records) layouts += r.type() == "LAYOUT";
         EXPECT_EQ(layouts, 2);
       }},
      {"dangling owner and duplicate handle",
       [](KDrawing& d) {
         // Two faults meet in one record: the line's owner leads nowhere, and the circle takes the
         // line's handle. Afterwards the handles must differ and the line must belong to the model
         // space again.
         KRecord* line = findRecord(d, "ENTITIES", "LINE");
         line->find(330)->i = 0xABCDEF;
         findRecord(d, "ENTITIES", "CIRCLE")->setHandle(line->handle());
       },
       [](KDrawing& d) {
         EXPECT_NE(findRecord(d, "ENTITIES", "CIRCLE")->handle(), findRecord(d, "ENTITIES", "LINE")->handle());
         EXPECT_EQ(findRecord(d, "ENTITIES", "LINE")->find(330)->h(),
                   findRecord(d, "TABLES", "BLOCK_RECORD", "*Model_Space")->handle());
       }},
      {"unknown layer, linetype and block",
       [](KDrawing& d) {
         // Three unknown names with three different remedies: the missing layer is created, the
         // linetype tag is dropped from the line, and the INSERT is removed because there is no
         // block to draw.
         findRecord(d, "ENTITIES", "CIRCLE")->find(8)->s = "Nowhere";
         findRecord(d, "ENTITIES", "LINE")->tags.push_back(KTag::str(6, "NoSuchDash"));
         findRecord(d, "ENTITIES", "INSERT")->find(2)->s = "Gone";
       },
       [](KDrawing& d) {
         EXPECT_NE(findRecord(d, "TABLES", "LAYER", "Nowhere"), nullptr);
         EXPECT_EQ(findRecord(d, "ENTITIES", "LINE")->find(6), nullptr);
         EXPECT_EQ(findRecord(d, "ENTITIES", "INSERT"), nullptr);
       }},
      {"linetype name read as a record type, and a repeated layer",
       [](KDrawing& d) {
         auto& recs = d.section("TABLES")->records;
         for (size_t k = 0; k < recs.size(); ++k)
           if (recs[k].type() == "LTYPE" && recs[k].text(2) == "ByBlock") {
             std::erase_if(recs[k].tags, [](const KTag& t) { return t.code == 2; });
             KRecord stray;
             stray.tags.push_back(KTag::str(0, "ByBlock"));
             // The name leaves the LTYPE record and returns as a record of its own right behind
             // it, with the name as its type. The loop stops here, since going on would walk over
             // the records just changed.
             recs.insert(recs.begin() + std::ptrdiff_t(k + 1), stray);
             break;
           }
         // Taken by value, because inserting into recs may move the record that findRecord points
         // at. The copy gets a handle and a spelling of its own, so it repeats the layer only when
         // names are compared without case, and it goes in front of the first layer.
         KRecord layer = *findRecord(d, "TABLES", "LAYER", "Walls");
         layer.setHandle(0x7777);
         layer.find(2)->s = "WALLS";
         auto at = std::find_if(recs.begin(), recs.end(), [](const KRecord& r) { return r.type() == "LAYER"; });
         recs.insert(at, layer);
       },
       [](KDrawing& d) {
         EXPECT_NE(findRecord(d, "TABLES", "LTYPE", "ByBlock"), nullptr);
         EXPECT_EQ(findRecord(d, "TABLES", "ByBlock"), nullptr);
         int walls = 0;
         // Either spelling may be the one that survives; what counts is that exactly one of the
         // two layers is left.
         for (const KRecord& r : d.section("TABLES")->records)
           walls += r.type() == "LAYER" && (r.text(2) == "Walls" || r.text(2) == "WALLS");
         EXPECT_EQ(walls, 1);
       }},
      {"dangling dictionary entry",
       [](KDrawing& d) {
         KRecord& root = d.section("OBJECTS")->records.front();
         // A dictionary entry is a pair of tags, the name in group 3 and then the handle in group
         // 350. This handle belongs to no record, so the name must be gone after the repair.
         root.tags.push_back(KTag::str(3, "LOST"));
         root.tags.push_back(KTag::hnd(350, 0xFEDCBA));
       },
       [](KDrawing& d) {
         for (const KTag& t : d.section("OBJECTS")->records.front().tags) EXPECT_NE(t.s, "LOST");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = soundDrawing();
    c.damage(*d);
    KitAuditInfo counting;
    // This pass must leave the damage in place, because the fixing audit below works on the same
    // drawing and has to find it again.
    auditDrawing(*d, counting);  // fixing off: found, not changed
    EXPECT_GT(counting.errorsFound, 0u);
    EXPECT_EQ(counting.errorsFixed, 0u);
    KitAuditInfo info;
    info.setFixErrors(true);
    auditDrawing(*d, info);
    EXPECT_GT(info.errorsFixed, 0u);
    c.expect(*d);
    // Mended once, the drawing is sound: a second audit finds nothing.
    KitAuditInfo again;
    again.setFixErrors(true);
    auditDrawing(*d, again);
    EXPECT_EQ(again.errorsFound, 0u);
    std::string text;
    rvx::dwg::DxfTextWriter w([&text](const char* p, size_t n) {
      text.append(p, n);
      return true;
    });
    writeDrawing(*d, w);
    // Done by hand because load() takes a path and this text exists only in memory. The old
    // drawing is closed first, as load() would do.
    dbClose(db_);
    db_ = dbLoadDrawingMemory(text.data(), text.size(), "audited.dxf");
    ASSERT_NE(db_, nullptr) << gEngine->errorCode;
    EXPECT_EQ(problems(), std::vector<std::string>{});
  }
}

// Holds up the audit cases above: if the baseline had errors of its own, their check for more than
// zero errors would pass whatever the damage did.
TEST_F(KitConvert, SoundDrawingNeedsNoRepair) {
  auto d = soundDrawing();
  KitAuditInfo info;
  info.setFixErrors(true);
  auditDrawing(*d, info);
  EXPECT_EQ(info.errorsFound, 0u);
}

}  // namespace

namespace {

// For an attribute dx and dy are left at 0 and carry no meaning; for an MTEXT they are the first
// two components of its x axis.
struct TextSeen {
  std::string kind;  // "mtext" or "attrib"
  double x, y, z, dx, dy;
  std::string text;
};

// MTEXT and ATTRIB of the loaded drawing's model space, in file order.
std::vector<TextSeen> textsOf(DrawingDb* db) {
  std::vector<TextSeen> out;
  // Static buffers are shared by all calls, so each entity's values are copied out before the next
  // one overwrites them.
  static EntityHeader h;
  static EntityRecord r;
  // The list keeps its own reading position; without the rewind, a walk made earlier could leave
  // this one starting in the middle or at the end.
  dbRewindEntities(db->modelSpaceEntities);
  while (dbNextEntity(db->modelSpaceEntities, &h, &r)) {
    if (h.kind == ENT_MTEXT) {
      const EntMtext& m = r.mtext;
      // The length is bounded by the array, so a text that fills it without a closing zero is not
      // read past its end.
      std::string text(m.text, strnlen(m.text, sizeof m.text));
      // A long text is held in two parts: the blob has the beginning and m.text the end, so the
      // blob goes in front. Going through c_str() cuts the blob at its first zero byte, which
      // keeps padding out of the joined text.
      if (m.continuation) {
        std::string head(size_t(blobLength(m.continuation)), '\0');
        if (BlobStream* s = blobOpenRead(m.continuation)) {
          blobRead(s, head.data(), int32_t(head.size()));
          blobClose(s);
        }
        text = std::string(head.c_str()) + text;
      }
      out.push_back({"mtext", m.p10[0], m.p10[1], m.p10[2], m.xAxis[0], m.xAxis[1], text});
    } else if (h.kind == ENT_ATTRIB) {
      const EntAttrib& a = r.attrib;
      out.push_back(
          {"attrib", a.p10[0], a.p10[1], a.p10[2], 0, 0, std::string(a.value, strnlen(a.value, sizeof a.value))});
    }
  }
  return out;
}

}  // namespace

// Release 2018 keeps an "Embedded Object" subgroup in MTEXT (columns) and in multi-line
// attributes; the release-2000 copy must not read it as the entity's own data. The MTEXT of the
// corpus drawing colors.dxf stays where ezdxf reads it; a multi-line attribute becomes an MTEXT at
// its place with its lines, and the single-line attribute after it is kept.
TEST_F(KitConvert, EmbeddedObjectsOfRelease2018StayOutOfTheEntity) {
  ASSERT_FALSE(std::string(RVX_CORPUS_DIR).empty()) << "the shared corpus is needed";
  std::ifstream in(fixture("embedded_expected.txt"));
  ASSERT_TRUE(in);
  std::map<std::string, std::vector<TextSeen>> want;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string file;
    TextSeen t{};
    s >> file >> t.kind >> t.x >> t.y;
    if (t.kind == "mtext") s >> t.z >> t.dx >> t.dy;
    // Takes just the one blank between the last number and the text, so getline keeps any further
    // leading blanks as part of the text. The numbers differ by kind: x and y for an attribute, x,
    // y, z, dx and dy for an MTEXT.
    s.get();
    std::getline(s, t.text);
    want[file].push_back(t);
  }
  ASSERT_EQ(want.size(), 2u);
  const std::pair<std::string, fs::path> sources[] = {{"colors", fs::path(RVX_CORPUS_DIR) / "dxf/ascii/colors.dxf"},
                                                      {"fixture", fixture("multiline_attrib_r2018.dxf")}};
  for (const auto& [name, path] : sources) {
    SCOPED_TRACE(name);
    DrawingDb* db = convertAndLoad(path.string(), "DXF");
    ASSERT_NE(db, nullptr) << "error " << gEngine->errorCode;
    std::vector<TextSeen> got;
    for (const TextSeen& t : textsOf(db))
      if (t.kind == "mtext" || !t.text.empty()) got.push_back(t);  // emptied attribute values draw nothing
    const std::vector<TextSeen>& w = want[name];
    // Texts are compared by position, so the counts must agree before the loop indexes both lists,
    // and the order in the expected file must be the order in the model space.
    ASSERT_EQ(got.size(), w.size());
    for (size_t i = 0; i < w.size(); ++i) {
      SCOPED_TRACE(w[i].text);
      EXPECT_EQ(got[i].kind, w[i].kind);
      EXPECT_NEAR(got[i].x, w[i].x, 1e-5);
      EXPECT_NEAR(got[i].y, w[i].y, 1e-5);
      EXPECT_EQ(got[i].text, w[i].text);
      if (w[i].kind == "mtext") {
        EXPECT_NEAR(got[i].z, w[i].z, 1e-5);
        EXPECT_NEAR(got[i].dx, w[i].dx, 1e-5);
        EXPECT_NEAR(got[i].dy, w[i].dy, 1e-5);
      }
    }
  }
}

namespace {

// The values of every group 420 in a DXF text, counted.
std::map<long, int> trueColours(const std::string& text) {
  std::map<long, int> out;
  std::istringstream in(text);
  std::string code, value;
  // DXF alternates a line for the group code with a line for its value, so reading them in pairs
  // keeps a value of 420 from being taken for a code. A last code without a value ends the loop.
  while (std::getline(in, code) && std::getline(in, value)) {
    while (!code.empty() && (code.back() == '\r' || code.back() == ' ')) code.pop_back();
    // atoi alone would accept "420x", so the code must also consist of nothing but digits and
    // blanks. Leading blanks are allowed, since group codes may be padded.
    if (code.find_first_not_of(' ') != std::string::npos && std::atoi(code.c_str()) == 420 &&
        code.find_first_not_of(" 0123456789") == std::string::npos)
      ++out[std::atol(value.c_str())];
  }
  return out;
}

// The group 420 values of the LAYER records of a DXF text, counted.
std::map<long, int> layerTrueColours(const std::string& text) {
  std::map<long, int> out;
  std::istringstream in(text);
  std::string code, value;
  bool inLayer = false;
  while (std::getline(in, code) && std::getline(in, value)) {
    while (!code.empty() && (code.back() == '\r' || code.back() == ' ')) code.pop_back();
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    const int c = std::atoi(code.c_str());
    // Group 0 starts a new record and decides afresh whether it is a layer. The table's own
    // heading names LAYER in group 2 and not in group 0, so it does not switch the counting on.
    if (c == 0)
      inLayer = value.substr(std::min(value.size(), value.find_first_not_of(' '))) == "LAYER";
    else if (inLayer && c == 420)
      ++out[std::atol(value.c_str())];
  }
  return out;
}

}  // namespace

// The true colours of a release 2010 drawing's layers reach its rewrite as the layers' group
// 420, the same values the drawing saved by its author as DXF gives its layers.
TEST_F(KitConvert, TrueColoursOfLayersSurviveTheRewrite) {
  const fs::path dwg = fs::path(RVX_CORPUS_DIR) / "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg";
  const fs::path dxf = fs::path(RVX_CORPUS_DIR) / "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf";
  ASSERT_TRUE(fs::exists(dwg) && fs::exists(dxf)) << "the corpus is missing";
  std::string copy = out("tcl.dxf");
  ASSERT_EQ(ConvertDrawingVersion(dwg.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0);
  const std::map<long, int> want = layerTrueColours(readFile(dxf.string()));
  // Two empty maps would compare equal, so the reference must hold some colours before the
  // comparison means anything.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(layerTrueColours(readFile(copy)), want);
}

// The true colours of a release 2010 drawing's entities reach its rewrite as group 420: the
// same drawing saved by its author as DXF holds those colours at least as often.
TEST_F(KitConvert, TrueColoursOfEntitiesSurviveTheRewrite) {
  const fs::path dwg = fs::path(RVX_CORPUS_DIR) / "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg";
  const fs::path dxf = fs::path(RVX_CORPUS_DIR) / "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf";
  ASSERT_TRUE(fs::exists(dwg) && fs::exists(dxf)) << "the corpus is missing";
  std::string copy = out("tc.dxf");
  ASSERT_EQ(ConvertDrawingVersion(dwg.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0);
  const std::map<long, int> got = trueColours(readFile(copy)), want = trueColours(readFile(dxf.string()));
  // The loop below only looks at colours that did arrive, so a rewrite that lost them all would
  // pass it; at least three different values are required first.
  EXPECT_GE(got.size(), 3u);
  for (const auto& [value, count] : got) {
    auto it = want.find(value);
    ASSERT_NE(it, want.end()) << value;
    // The rewrite may hold a colour less often than the reference, never more often: 5 against 7
    // passes, 7 against 5 fails, and so does a value the reference lacks.
    EXPECT_LE(count, it->second) << value;
  }
  ASSERT_NE(load(copy), nullptr);
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

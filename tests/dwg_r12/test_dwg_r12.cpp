// Drawings of releases 2.5 to 12 decoded into tags: the corpus drawings with their entity counts,
// geometry against a DXF of the same drawing, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "platform/dwg/tags.h"
#include "tests/support/read_file.h"

using namespace rvx::dwg;
namespace fs = std::filesystem;

namespace {

// Flattens a drawing into one list of tags and checks that list. decode() drains the tag source,
// and count(), geometry() and the loops in the tests then walk the list again, following the
// current section by the code 2 tag after a SECTION. The expected values come from the corpus
// manifest, from a DXF of the same drawing read through the same decode(), or from good files with
// a few bytes changed in memory. A missing corpus makes a test fail, not skip.
struct T {
  int code;
  TagType type;
  std::string s;
  double d;
  int64_t i;
};

struct Decoded {
  bool ok = false;
  TagError err = TagError::None;
  bool eof = false;
  std::vector<T> tags;
};

// Without a source the result keeps the error of the opening, with ok false and no tags. Otherwise
// the source's own error replaces it once next() gives false, because that return alone does not
// tell the end of the drawing from a failure halfway.
Decoded decode(const std::string& bytes) {
  Decoded r;
  TagError e = TagError::None;
  auto src = openTagSourceMemory(bytes.data(), bytes.size(), &e);
  r.err = e;
  if (!src) return r;
  // One Tag is filled again by each next(), and the source is gone on return, so each text is
  // copied into a string of its own.
  Tag t;
  while (src->next(t)) r.tags.push_back({t.code, t.type, std::string(t.text()), t.d, t.i});
  r.err = src->error();
  r.ok = r.err == TagError::None;
  r.eof = src->sawEof();
  return r;
}

fs::path corpus() { return fs::path(RVX_CORPUS_DIR); }

// Entity counts of a decoded drawing, in the form the corpus manifest gives them.
struct Counts {
  std::map<std::string, int> space, blocks;
};

// Tells the polyline kinds apart by the flags in code 70, looking no further than the next code 0
// so that a vertex's flags are not taken for the polyline's. Flags of 9 (8 + 1) give POLYLINE3D;
// with none of the bits 8, 16 and 64 set it is POLYLINE2D. Other entities keep their name.
std::string kindName(const std::vector<T>& tags, size_t k) {
  std::string n = tags[k].s;
  if (n == "POLYLINE") {
    int flags = 0;
    for (size_t j = k + 1; j < tags.size() && tags[j].code != 0; ++j)
      if (tags[j].code == 70) flags = int(tags[j].i);
    if (flags & 8) return "POLYLINE3D";
    if (flags & 16) return "POLYLINE_MESH";
    if (flags & 64) return "POLYLINE_PFACE";
    return "POLYLINE2D";
  }
  return n;
}

// An entity of the ENTITIES section goes into both maps, since the manifest's block figures
// include the spaces; one inside a block definition goes into blocks only. BLOCK and ENDBLK switch
// inBlock and are not counted themselves.
Counts count(const std::vector<T>& tags) {
  Counts c;
  std::string section;
  bool inBlock = false;
  for (size_t k = 0; k < tags.size(); ++k) {
    const T& t = tags[k];
    // Block and table names use code 2 as well, so only one directly after a 0 SECTION changes the
    // section.
    if (t.code == 2 && k > 0 && tags[k - 1].code == 0 && tags[k - 1].s == "SECTION") section = t.s;
    if (t.code != 0) continue;
    if (section == "BLOCKS") {
      if (t.s == "BLOCK") {
        inBlock = true;
        continue;
      }
      if (t.s == "ENDBLK") {
        inBlock = false;
        continue;
      }
    }
    // Attributes, vertices and SEQEND belong to the entity before them and the rest is file
    // structure; counting them would inflate the totals.
    if (t.s == "ATTRIB" || t.s == "VERTEX" || t.s == "SEQEND" || t.s == "ENDSEC" || t.s == "SECTION" || t.s == "EOF")
      continue;
    std::string n = kindName(tags, k);
    if (section == "ENTITIES") {
      ++c.space[n];
      ++c.blocks[n];
    } else if (section == "BLOCKS" && inBlock)
      ++c.blocks[n];
  }
  return c;
}

std::string format(const std::map<std::string, int>& m) {
  if (m.empty()) return "(none)";
  std::string s;
  for (auto& [k, v] : m) s += (s.empty() ? "" : ", ") + k + " " + std::to_string(v);
  return s;
}

// Erased records of the entity and block sections, by kind: the manifest's counts include them,
// a decoded drawing (like a DXF of it) does not.
const char* const kRawKinds[25] = {
    "", "LINE",   "POINT",  "CIRCLE", "SHAPE", "", "",           "TEXT", "ARC",    "TRACE",  "",          "SOLID",   "",
    "", "INSERT", "ATTDEF", "",       "",      "", "POLYLINE2D", "",     "3DLINE", "3DFACE", "DIMENSION", "VIEWPORT"};

// Steps from record to record by the 16-bit size at offset 2 and counts those whose type byte has
// its high bit set: 0x81 is type 1, an erased LINE. Types without a name in kRawKinds are passed
// over, and an erased polyline counts as POLYLINE2D whatever its flags. Either map may be null.
void addErased(const std::string& f, size_t start, size_t end, std::map<std::string, int>* a,
               std::map<std::string, int>* b) {
  for (size_t p = start; p + 4 <= end && p + 4 <= f.size();) {
    unsigned type = uint8_t(f[p]);
    unsigned size = uint8_t(f[p + 2]) | unsigned(uint8_t(f[p + 3])) << 8;
    // A size below 4 does not even cover the type and size fields, and a size of 0 would keep the
    // loop on the same record for ever.
    if (size < 4) break;
    // The range test must come before the lookup, as the seven type bits can reach 127 and the
    // table has 25 entries.
    if ((type & 0x80) && (type & 0x7F) < 25 && *kRawKinds[type & 0x7F]) {
      if (a) ++(*a)[kRawKinds[type & 0x7F]];
      if (b) ++(*b)[kRawKinds[type & 0x7F]];
    }
    p += size;
  }
}

// Reads the lowest byte first: 78 56 34 12 gives 0x12345678. There is no bounds check, so the four
// bytes from at must lie inside f.
uint32_t le32(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(f[at + size_t(k)]);
  return v;
}

// The path is relative to the corpus; the two count fields stay as text, to be compared with what
// format() gives.
struct ManifestRow {
  std::string file, space, blocks;
};

// The manifest rows of the pre-R13 DWG folders.
std::vector<ManifestRow> manifestRows() {
  std::vector<ManifestRow> rows;
  std::ifstream f(corpus() / "MANIFEST.md");
  std::string line;
  static const char* const dirs[] = {"dwg/R2.6_AC1003/", "dwg/R9_AC1004/", "dwg/R10_AC1006/", "dwg/R12_AC1009/",
                                     "dwg/pre-R2.5/"};
  while (std::getline(f, line)) {
    bool ours = false;
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    for (const char* d : dirs) ours = ours || line.rfind(std::string("| ") + d, 0) == 0;
    if (!ours) continue;
    ManifestRow r;
    r.file = line.substr(2, line.find(' ', 2) - 2);
    size_t a = line.find("ms+ps: "), b = line.find("; in blocks: ");
    // A row without both count fields gives no expectation and is left out.
    if (a == std::string::npos || b == std::string::npos) continue;
    r.space = line.substr(a + 7, b - a - 7);
    size_t e = line.find(" |", b);
    r.blocks = line.substr(b + 13, e - b - 13);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(DwgR12Corpus, EveryDrawingDecodesWithTheManifestCounts) {
  if (!fs::exists(corpus() / "MANIFEST.md")) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto rows = manifestRows();
  // Guards against a manifest whose layout no longer matches the parsing: with no rows the loop
  // would pass without testing anything.
  ASSERT_GE(rows.size(), 19u);
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.file);
    std::string bytes = readFile(corpus() / row.file);
    ASSERT_FALSE(bytes.empty());
    Decoded d = decode(bytes);
    if (row.file.find("pre-R2.5") != std::string::npos) {
      // Releases before 2.5 are refused by name, never read as something else.
      EXPECT_FALSE(d.ok);
      EXPECT_EQ(d.err, TagError::UnsupportedVersion);
      continue;
    }
    ASSERT_TRUE(d.ok) << tagErrorMessage(d.err);
    EXPECT_TRUE(d.eof);
    Counts c = count(d.tags);
    // The words at 0x14 and 0x18 are the start and end of the entity section. The block section
    // instead has its start at 0x1C and its size in the low 24 bits of 0x20, so the top byte is
    // masked off. Erased block records are added to the block counts alone.
    addErased(bytes, le32(bytes, 0x14), le32(bytes, 0x18), &c.space, &c.blocks);
    addErased(bytes, le32(bytes, 0x1C), le32(bytes, 0x1C) + (le32(bytes, 0x20) & 0xFFFFFF), nullptr, &c.blocks);
    // The manifest's counting tool lists neither TRACE nor 3DLINE (the DXF twin of the R10
    // drawing has the TRACE).
    for (const char* k : {"TRACE", "3DLINE"}) {
      // This has to follow addErased(), which can put the same two kinds back into the maps.
      c.space.erase(k);
      c.blocks.erase(k);
    }
    EXPECT_EQ(format(c.space), row.space);
    EXPECT_EQ(format(c.blocks), row.blocks);
  }
}

namespace {

// Entities of the BLOCKS and ENTITIES sections, in file order: kind with layer and block name,
// and the numeric values.
struct Geo {
  std::string head;
  std::vector<std::pair<int, double>> values;
};

// Starts a new entry at each code 0 except SECTION, so BLOCK, ENDBLK, VERTEX and ENDSEC have
// entries too and the order of the whole stream is compared. Doubles go into values, while layer
// and name extend the head, as in "CIRCLE 8=0". Integers and other strings are dropped, and a
// SHAPE keeps its bare head.
std::vector<Geo> geometry(const std::vector<T>& tags) {
  std::vector<Geo> out;
  std::string section;
  for (size_t k = 0; k < tags.size(); ++k) {
    const T& t = tags[k];
    if (t.code == 2 && k > 0 && tags[k - 1].code == 0 && tags[k - 1].s == "SECTION") section = t.s;
    if (section != "BLOCKS" && section != "ENTITIES") continue;
    if (t.code == 0) {
      if (t.s != "SECTION") out.push_back({t.s, {}});
      continue;
    }
    // The name tag that opens the first of the two sections arrives before any entry exists, and
    // back() needs one.
    if (out.empty()) continue;
    if (t.type == TagType::Double)
      out.back().values.push_back({t.code, t.d});
    else if ((t.code == 2 || t.code == 8) && out.back().head.rfind("SHAPE", 0) != 0)
      out.back().head += " " + std::to_string(t.code) + "=" + t.s;
  }
  return out;
}

}  // namespace

TEST(DwgR12Corpus, GeometryAgreesWithTheDxfOfTheSameDrawing) {
  fs::path dwg = corpus() / "dwg/R10_AC1006/entities.dwg", dxf = corpus() / "dxf/ascii/r10_entities.dxf";
  if (!fs::exists(dwg) || !fs::exists(dxf)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded a = decode(readFile(dwg)), b = decode(readFile(dxf));
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  std::vector<Geo> ga = geometry(a.tags), gb = geometry(b.tags);
  ASSERT_GT(ga.size(), 40u);
  // Entries are paired by index below, so the lists must have equal length before the loop starts;
  // the same holds for the values of each pair.
  ASSERT_EQ(ga.size(), gb.size());
  for (size_t k = 0; k < ga.size(); ++k) {
    SCOPED_TRACE(ga[k].head);
    EXPECT_EQ(ga[k].head, gb[k].head);
    ASSERT_EQ(ga[k].values.size(), gb[k].values.size());
    // The DXF keeps six significant digits.
    for (size_t j = 0; j < ga[k].values.size(); ++j) {
      EXPECT_EQ(ga[k].values[j].first, gb[k].values[j].first);
      // The tolerance grows with the value but never falls below 1e-5: a coordinate of 2500 may
      // differ by 0.025, one of 0.01 by 0.00001.
      EXPECT_NEAR(ga[k].values[j].second, gb[k].values[j].second,
                  1e-5 * std::max(1.0, std::fabs(gb[k].values[j].second)));
    }
  }
}

TEST(DwgR12Decode, HeaderTablesAndSpacesOfARelease12Drawing) {
  fs::path p = corpus() / "dwg/R12_AC1009/ACEB10.dwg";
  if (!fs::exists(p)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded d = decode(readFile(p));
  ASSERT_TRUE(d.ok);
  // Returns the tag right after the variable's name, or null if the name is absent. For a point
  // that is only its first coordinate. The pointer leads into d.tags, which must not change while
  // it is in use.
  auto headerValue = [&](const char* name) -> const T* {
    for (size_t k = 0; k + 1 < d.tags.size(); ++k)
      if (d.tags[k].code == 9 && d.tags[k].s == name) return &d.tags[k + 1];
    return nullptr;
  };
  const T* ver = headerValue("$ACADVER");
  ASSERT_TRUE(ver);
  EXPECT_EQ(ver->s, "AC1009");
  const T* tile = headerValue("$TILEMODE");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->i, 0);
  const T* handling = headerValue("$HANDLING");
  ASSERT_TRUE(handling);
  EXPECT_EQ(handling->i, 1);
  ASSERT_TRUE(headerValue("$HANDSEED"));
  // Tables of the release, each with its records; layer "0" among the layers.
  std::vector<std::string> tables;
  bool layer0 = false;
  std::string table;
  for (size_t k = 0; k + 1 < d.tags.size(); ++k) {
    if (d.tags[k].code == 0 && d.tags[k].s == "TABLE") tables.push_back(table = d.tags[k + 1].s);
    // "LAYER" is both the table's name and the type of its records; asking for code 0 selects the
    // records.
    if (table == "LAYER" && d.tags[k].code == 0 && d.tags[k].s == "LAYER" && d.tags[k + 1].s == "0") layer0 = true;
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE"}));
  EXPECT_TRUE(layer0);
  // Every entity of this drawing has a handle and lies in paper space.
  std::string section;
  size_t entities = 0, withHandle = 0, paper = 0;
  for (size_t k = 0; k < d.tags.size(); ++k) {
    const T& t = d.tags[k];
    if (t.code == 2 && k > 0 && d.tags[k - 1].s == "SECTION") section = t.s;
    if (section != "ENTITIES") continue;
    // Leaving here keeps ENDSEC out of the entity count, which would otherwise exceed the number
    // of handles by one.
    if (t.code == 0 && t.s == "ENDSEC") break;
    if (t.code == 0) {
      ++entities;
      // The handle is expected directly after the type, so one placed later in the entity would
      // not count.
      if (k + 1 < d.tags.size() && d.tags[k + 1].code == 5) ++withHandle;
    }
    if (t.code == 67 && t.i == 1) ++paper;
  }
  EXPECT_GT(entities, 400u);
  EXPECT_EQ(withHandle, entities);
  EXPECT_EQ(paper, entities);
}

TEST(DwgR12Decode, ShapeRefersToItsShapeFile) {
  fs::path p = corpus() / "dwg/R10_AC1006/entities.dwg";
  if (!fs::exists(p)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded d = decode(readFile(p));
  ASSERT_TRUE(d.ok);
  std::string shapeFileHandle, shapeRef;
  // The margin at the end keeps the look ahead to k + 3 inside the list.
  for (size_t k = 0; k + 5 < d.tags.size(); ++k) {
    // 0 STYLE, 5 handle, 2 name, 70 flags (1: shape file), ..., 3 file
    if (d.tags[k].code == 0 && d.tags[k].s == "STYLE" && d.tags[k + 1].code == 5 && d.tags[k + 3].code == 70 &&
        (d.tags[k + 3].i & 1))
      shapeFileHandle = d.tags[k + 1].s;
    if (d.tags[k].code == 0 && d.tags[k].s == "SHAPE")
      for (size_t j = k + 1; j < d.tags.size() && d.tags[j].code != 0; ++j)
        if (d.tags[j].code == 340) shapeRef = d.tags[j].s;
  }
  // Needed beside the comparison below, since two strings that were never filled would be equal as
  // well.
  EXPECT_FALSE(shapeFileHandle.empty());
  EXPECT_EQ(shapeRef, shapeFileHandle);
}

TEST(DwgR12Decode, OlderDrawingsHaveNoPaperSpaceOrHandles) {
  for (const char* f : {"dwg/R2.6_AC1003/dim.dwg", "dwg/R9_AC1004/entities.dwg", "dwg/R10_AC1006/entities.dwg"}) {
    fs::path p = corpus() / f;
    if (!fs::exists(p)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
    SCOPED_TRACE(f);
    Decoded d = decode(readFile(p));
    ASSERT_TRUE(d.ok);
    // Entities carry no handle (STYLE records get one for SHAPE to refer to).
    std::string section;
    for (size_t k = 0; k < d.tags.size(); ++k) {
      const T& t = d.tags[k];
      if (t.code == 2 && k > 0 && d.tags[k - 1].s == "SECTION") section = t.s;
      EXPECT_NE(t.code, 67);
      // Outside the tables this covers the header too, so no header variable of these drawings may
      // carry a code 5 value.
      if (section != "TABLES") {
        EXPECT_NE(t.code, 5);
      }
      EXPECT_FALSE(t.code == 0 && t.s == "VIEWPORT");
    }
  }
}

namespace {

// Overwrites two bytes in place, low byte first, and leaves the length alone, so offsets elsewhere
// in the file stay valid. Both bytes must already exist.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}
// The inverse of le32(), under the same condition that the four bytes exist.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

}  // namespace

// Each case changes one thing in a copy of a good drawing, so the expected code can be put down to
// that change. The closing loop also requires an empty tag list: this damage has to be found
// before the first tag is handed out.
TEST(DwgR12Decode, DamagedFilesFailWithTheirCode) {
  std::string r10 = readFile(corpus() / "dwg/R10_AC1006/entities.dwg");
  std::string r12 = readFile(corpus() / "dwg/R12_AC1009/entities-3d.dwg");
  if (r10.empty() || r12.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  uint32_t entStart = le32(r10, 0x14);
  uint32_t blkStart = le32(r10, 0x1C);
  struct Case {
    const char* what;
    std::string bytes;
    TagError error;
  };
  std::vector<Case> cases;
  cases.push_back({"version word only", r10.substr(0, 12), TagError::Truncated});
  cases.push_back({"cut inside the header variables", r10.substr(0, 0x300), TagError::Truncated});
  // The end address at 0x18 still has its old value and now points past the cut, so the header is
  // blamed and not the length.
  cases.push_back({"cut inside the entities", r10.substr(0, entStart + 10), TagError::BadFileHeader});
  {
    std::string b = r10;
    put16(b, 0x0D, 7);
    cases.push_back({"section count", b, TagError::BadFileHeader});
  }
  {
    std::string b = r10;
    put32(b, 0x18, uint32_t(b.size() + 100));
    cases.push_back({"entities end beyond the file", b, TagError::BadFileHeader});
  }
  {
    std::string b = r10;
    // The low 24 bits are at their maximum, a size of 16777215 bytes.
    put32(b, 0x20, 0x40000000u | 0xFFFFFF);
    cases.push_back({"block section beyond the file", b, TagError::BadFileHeader});
  }
  {
    std::string b = r10;
    // The LAYER entry starts at 0x36 with the record size, followed by the count, so this claims
    // 65535 records.
    put16(b, 0x36 + 2, 0xFFFF);  // LAYER record count
    cases.push_back({"table beyond the file", b, TagError::BadSection});
  }
  {
    std::string b = r10;
    put16(b, 0x36, 3);  // LAYER record size
    cases.push_back({"table record too small", b, TagError::BadSection});
  }
  {
    std::string b = r10;
    put16(b, entStart + 2, 0);
    cases.push_back({"entity of size 0", b, TagError::BadObject});
  }
  {
    std::string b = r10;
    put16(b, entStart + 2, 0xFFF0);
    cases.push_back({"entity beyond its section", b, TagError::BadObject});
  }
  {
    // A JUMP back to itself.
    std::string b = r10;
    // Type 18 with size 8: four bytes of type and size, then the target address at offset 4.
    // Pointing it at entStart would make a reader that follows it blindly never finish.
    b[entStart] = 18;
    put16(b, entStart + 2, 8);
    put32(b, entStart + 4, entStart);
    cases.push_back({"JUMP loop", b, TagError::BadSection});
  }
  {
    std::string b = r10;
    b[entStart] = 18;
    put16(b, entStart + 2, 8);
    put32(b, entStart + 4, 0x20000000u);
    cases.push_back({"JUMP of unknown kind", b, TagError::BadObject});
  }
  {
    std::string b = r10;
    // The BLOCK table's entry begins at 0x2C, ten bytes before the LAYER one, and holds the
    // table's address at offset 6. The block's own address lies 33 bytes into the record; its low
    // 24 bits are set to the maximum.
    put32(b, le32(b, 0x2C + 6) + 1 + 32, 0x40FFFFFFu);  // first BLOCK record's address
    cases.push_back({"block address beyond its section", b, TagError::BadSection});
  }
  {
    // The first block loses its ENDBLK: the walk runs out of its section.
    std::string b = r10;
    for (size_t p = blkStart; p + 4 <= b.size() && p < blkStart + (le32(b, 0x20) & 0xFFFFFF);) {
      unsigned size = uint8_t(b[p + 2]) | unsigned(uint8_t(b[p + 3])) << 8;
      // Each type 13 record met becomes 0x81, which addErased() reads as an erased LINE. Its size
      // is kept, so the records after it are still found.
      if (b[p] == 13) b[p] = char(0x81);
      p += size ? size : 1;
    }
    cases.push_back({"no ENDBLK", b, TagError::Truncated});
  }
  {
    std::string b = r12;
    put16(b, 0x0D, 0);
    cases.push_back({"R12 section count", b, TagError::BadFileHeader});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = decode(c.bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.err, c.error) << tagErrorMessage(d.err);
    EXPECT_TRUE(d.tags.empty());
  }
}

TEST(DwgR12Decode, DamagedEntityIsSkippedWithAWarning) {
  std::string b = readFile(corpus() / "dwg/R12_AC1009/mjs_ARC2.dwg");
  if (b.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  uint32_t entStart = le32(b, 0x14);
  // Makes sure the byte changed next belongs to the ARC; with another entity first, the missing
  // arc would prove nothing.
  ASSERT_EQ(uint8_t(b[entStart]), 8);  // the ARC
  b[entStart + 10] ^= 0x55;            // its CRC no longer matches
  TagError e;
  auto src = openTagSourceMemory(b.data(), b.size(), &e);
  ASSERT_TRUE(src);
  Tag t;
  size_t arcs = 0;
  while (src->next(t))
    if (t.code == 0 && t.text() == "ARC") ++arcs;
  EXPECT_EQ(src->error(), TagError::None);
  EXPECT_EQ(arcs, 0u);
  ASSERT_GE(src->warningCount(), 1u);
  EXPECT_EQ(src->warnings()[0].code, TagError::CrcMismatch);
  // The warning names the start of the record, not the changed byte ten further on.
  EXPECT_EQ(src->warnings()[0].offset, entStart);
}

TEST(DwgR12Decode, EveryCutOfADrawingFailsCleanlyOrEndsTheStream) {
  for (const char* f : {"dwg/R2.6_AC1003/mjs_CIRCLE1.dwg", "dwg/R12_AC1009/mjs_INSERT2.dwg"}) {
    std::string full = readFile(corpus() / f);
    if (full.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
    SCOPED_TRACE(f);
    // Starts at the 12 bytes of the version word case above. The step of 7 is odd, so the cuts
    // fall on both even and odd offsets.
    for (size_t n = 12; n < full.size(); n += 7) {
      Decoded d = decode(full.substr(0, n));
      // decode() also leaves ok false when no source was opened, so the second branch catches a
      // refusal that gives no error code.
      if (d.ok)
        EXPECT_TRUE(d.eof) << n;
      else
        EXPECT_NE(d.err, TagError::None) << n;
    }
  }
}

TEST(DwgR12Corpus, HeaderAgreesWithTheDxfOfTheSameDrawing) {
  fs::path dwg = corpus() / "dwg/R10_AC1006/entities.dwg", dxf = corpus() / "dxf/ascii/r10_entities.dxf";
  if (!fs::exists(dwg) || !fs::exists(dxf)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded a = decode(readFile(dwg)), b = decode(readFile(dxf));
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  // Groups the tags under the variable name before them, up to the first ENDSEC; a point thus has
  // several tags under one name. The tags before the first name, which open the section, are
  // dropped.
  auto header = [](const std::vector<T>& tags) {
    std::map<std::string, std::vector<T>> h;
    std::string name;
    for (const T& t : tags) {
      if (t.code == 0 && t.s == "ENDSEC") break;
      if (t.code == 9)
        name = t.s;
      else if (!name.empty())
        h[name].push_back(t);
    }
    return h;
  };
  auto ha = header(a.tags), hb = header(b.tags);
  size_t compared = 0;
  for (const auto& [name, vb] : hb) {
    // The DXF writer reset the editing timers.
    if (name == "$TDINDWG" || name == "$TDUSRTIMER") continue;
    auto it = ha.find(name);
    // A variable that the DWG side lacks is passed over, so it is the minimum at the end that
    // shows enough of them were compared.
    if (it == ha.end()) continue;
    SCOPED_TRACE(name);
    const std::vector<T>& va = it->second;
    // Release 10 DXF writes the extents in 2D; the DWG holds them in 3D.
    for (size_t k = 0; k < std::min(va.size(), vb.size()); ++k) {
      EXPECT_EQ(va[k].code, vb[k].code);
      // The type on the DXF side decides which field is compared.
      if (vb[k].type == TagType::Double)
        EXPECT_NEAR(va[k].d, vb[k].d, 1e-5 * std::max(1.0, std::fabs(vb[k].d)));
      else if (vb[k].type == TagType::String)
        EXPECT_EQ(va[k].s, vb[k].s);
      else
        EXPECT_EQ(va[k].i, vb[k].i);
    }
    ++compared;
  }
  EXPECT_GT(compared, 100u);
}

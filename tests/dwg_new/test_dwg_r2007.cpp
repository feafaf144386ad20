// DWG 2007 (AC1021): the page compression with its shuffled literals, the Reed-Solomon
// interleaving, the container of the corpus drawings, and the decoded drawings compared with
// the same drawing saved at other releases.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dwg/dwg_r2007.h"
#include "platform/dwg/readers.h"
#include "tests/dwg_new/page_streams.h"
#include "tests/support/corpus_pair.h"
#include "tests/support/tag_util.h"
#include "tests/support/drawing_texts.h"

using namespace rvx::dwg;

namespace {

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Expand expand(const std::vector<uint8_t>& in, size_t room) { return expandWith(dwgDecompress2007, in, room); }

// `text` followed by a copy of `length` bytes from `distance` back, byte by byte.
std::string withCopy(std::string text, size_t distance, size_t length) {
  for (size_t k = 0; k < length; ++k) text += text[text.size() - distance];
  return text;
}

// Nine literals and the first copy of the worked example: "ABCDEFGHI" then "ABCD".
const std::vector<uint8_t> kNine = bytes({0x01, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x41});

TEST(DwgR2007Compression, WorkedExample) {
  auto in = kNine + bytes({0x48, 0x00, 0x12, 0x03, 0x01, 0x5A});
  Expand e = expand(in, 64);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text, "ABCDEFGHIABCDABCDAZ");
}

TEST(DwgR2007Compression, EveryCopyForm) {
  const std::string nine = "ABCDEFGHI";
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;  // after the nine literals
    std::string want;
  };
  const Case cases[] = {
      {"one byte after the opcode", bytes({0x48, 0x00}), withCopy(nine, 9, 4)},
      // An opcode 0xF0-0xFF after a copy stands for 0x00-0x0F: length 2 + 0x13, and 0x10
      // more with the high bit of its second byte.
      {"masked opcode", bytes({0x48, 0x00, 0xF2, 0x08, 0x00}), withCopy(withCopy(nine, 9, 4), 9, 0x15)},
      {"masked opcode, longer", bytes({0x48, 0x00, 0xF2, 0x03, 0x80}), withCopy(withCopy(nine, 9, 4), 4, 0x25)},
      {"three bytes after 0x2X", bytes({0x21, 0x09, 0x00, 0x18}), withCopy(nine, 9, 25)},
      {"four bytes after 0x2X with bit 8", bytes({0x29, 0x08, 0x00, 0x01, 0x00}), withCopy(nine, 9, 1 + 8 + 0x100)},
      {"two bytes after 0x1X, then two literals", bytes({0x15, 0x02, 0x02, 'x', 'y'}), withCopy(nine, 3, 8) + "yx"},
      // A literal run after a copy whose last byte announced none.
      {"run after a copy", bytes({0x48, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
       withCopy(nine, 9, 4) + "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expand e = expand(kNine + c.tail, 512);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.text, c.want);
  }
}

// A literal run of n bytes valued 0, 1, 2, ...: the run's length code, then the bytes.
std::vector<uint8_t> run(size_t n) {
  std::vector<uint8_t> in;
  if (n < 8)
    in = bytes({0x20, 0x00, 0x00, int(n)});  // a 0x2X start carries 1 to 7 literals
  else if (n < 0x17)
    in = {uint8_t(n - 8)};
  else if (n < 0x17 + 0xFF)
    in = {0x0F, uint8_t(n - 0x17)};
  else {
    in = {0x0F, 0xFF};
    size_t rest = n - 0x17 - 0xFF;
    while (rest >= 0xFFFF) {
      in.push_back(0xFF);
      in.push_back(0xFF);
      rest -= 0xFFFF;
    }
    in.push_back(uint8_t(rest & 0xFF));
    in.push_back(uint8_t(rest >> 8));
  }
  for (size_t k = 0; k < n; ++k) in.push_back(uint8_t(k));
  return in;
}

TEST(DwgR2007Compression, LiteralRunsComeOutShuffled) {
  // Output byte k is input byte order[k] (the remainder table of the format notes; whole
  // blocks of 32 go out as 24-31, 16-23, 8-15, 0-7).
  struct Case {
    size_t n;
    std::vector<int> order;
  };
  auto seq = [](int a, int b) {
    std::vector<int> v;
    for (int k = a; k <= b; ++k) v.push_back(k);
    return v;
  };
  auto cat = [](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<int> block = cat({seq(24, 31), seq(16, 23), seq(8, 15), seq(0, 7)});
  auto shifted = [](std::vector<int> v, int by) {
    for (int& x : v) x += by;
    return v;
  };
  const Case cases[] = {
      {1, {0}},
      {3, {2, 1, 0}},
      {6, cat({{5}, seq(1, 4), {0}})},
      {7, cat({{6, 5}, seq(1, 4), {0}})},
      {9, cat({{8}, seq(0, 7)})},
      {14, cat({{13}, seq(9, 12), seq(1, 8), {0}})},
      {17, cat({seq(9, 16), {8}, seq(0, 7)})},
      {19, cat({{18, 17, 16}, seq(8, 15), seq(0, 7)})},
      {22, cat({{21, 20}, seq(16, 19), seq(8, 15), seq(0, 7)})},
      {27, cat({{26, 25}, seq(17, 24), {16}, seq(8, 15), seq(0, 7)})},
      {31, cat({{30}, seq(26, 29), seq(18, 25), seq(10, 17), seq(2, 9), {1, 0}})},
      {32, block},
      {37, cat({block, shifted(cat({{4}, seq(0, 3)}), 32)})},
      {64 + 30,
       cat({block, shifted(block, 32), shifted(cat({{29, 28}, seq(24, 27), seq(16, 23), seq(8, 15), seq(0, 7)}), 64)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(c.order.size(), c.n);
    Expand e = expand(run(c.n), 256);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.text.size(), c.n);
    for (size_t k = 0; k < c.n; ++k) EXPECT_EQ(uint8_t(e.text[k]), c.order[k]) << "output byte " << k;
  }
  // The one- and two-stage length extensions: the bytes all arrive.
  for (size_t n : {size_t(0x17), size_t(0x17 + 0xFE), size_t(0x17 + 0xFF + 3), size_t(0x17 + 0xFF + 0xFFFF + 5)}) {
    SCOPED_TRACE(n);
    Expand e = expand(run(n), n);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.text.size(), n);
    std::multiset<uint8_t> got(e.text.begin(), e.text.end()), want;
    for (size_t k = 0; k < n; ++k) want.insert(uint8_t(k));
    EXPECT_TRUE(got == want);
  }
}

TEST(DwgR2007Compression, MalformedStreamsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    size_t room;
  };
  const Case cases[] = {
      {"copy from before the start", kNine + bytes({0x48, 0x10}), 64},
      {"copy from distance 0", kNine + bytes({0x20, 0x00, 0x00, 0x08}), 64},
      {"literals past the input", bytes({0x05, 'A', 'B'}), 64},
      {"output past its room", kNine + bytes({0x48, 0x00}), 12},
      {"literals past the room", kNine, 8},
      {"a 0x2X start without literals", bytes({0x20, 0x00, 0x00, 0x08, 'A'}), 64},
      {"a first opcode that is no run", bytes({0x35, 0x00}), 64},
      {"an instruction cut short", kNine + bytes({0x12, 0x03}), 64},
      {"a long length cut short", bytes({0x0F, 0xFF, 0xFF}), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(expand(c.in, c.room).ok);
  }
}

TEST(DwgR2007ReedSolomon, DeinterleavesCodeWords) {
  // Three words of k = 4 data bytes: byte j of word i is stored at i + 3 j.
  std::vector<uint8_t> stored(3 * 255, 0xEE);
  const char* words[3] = {"abcd", "efgh", "ijkl"};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 4; ++j) stored[i + 3 * j] = uint8_t(words[i][j]);
  uint8_t out[12];
  dwgDeinterleave(stored.data(), 3, 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), "abcdefghijkl");
}

const char* const kFiles[] = {"dwg/R2007_AC1021/example_2007.dwg", "dwg/R2007_AC1021/ATMOS-DC22S.dwg"};

TEST(DwgR2007Container, CorpusSectionsHoldWhatTheirNamesSay) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  const uint8_t varsStart[4] = {0xCF, 0x7B, 0x1F, 0x23}, classesStart[4] = {0x8D, 0xA1, 0xC4, 0xB8};
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    std::string b = corpusFile(f);
    ASSERT_FALSE(b.empty());
    DwgContainer box;
    TagError err = TagError::None;
    uint64_t pos = 0;
    ASSERT_TRUE(readDwgContainer2007(reinterpret_cast<const uint8_t*>(b.data()), b.size(), false, &box, &err, &pos))
        << int(err) << " at " << pos;
    EXPECT_EQ(box.skippedPages, 0u);
    // Sentinel-framed header and classes: their size field ends 0x26 bytes before the end.
    for (auto [s, start] : {std::pair{&box.header, varsStart}, std::pair{&box.classes, classesStart}}) {
      ASSERT_GE(s->data.size(), 0x26u);
      EXPECT_EQ(std::memcmp(s->data.data(), start, 4), 0) << s->name;
      uint32_t size;
      std::memcpy(&size, s->data.data() + 0x10, 4);
      EXPECT_LE(size + 0x26u, s->data.size()) << s->name;
    }
    // The objects start with 0x0DCA; the object map ends with an empty chunk.
    ASSERT_GE(box.objects.data.size(), 4u);
    EXPECT_EQ(box.objects.data[0] | box.objects.data[1] << 8, 0x0DCA);
    ASSERT_GE(box.handles.data.size(), 2u);
    // The auxiliary header is 123 bytes; the template the measurement after an empty text.
    EXPECT_EQ(box.auxHeader.data.size(), 123u);
    ASSERT_GE(box.templ.data.size(), 6u);
    EXPECT_EQ(box.templ.data[0] | box.templ.data[1] << 8, 1);
    EXPECT_LE(box.templ.data[4], 1);
  }
}

// Every kind of record in the decoded drawing, with 3D polylines apart.
std::map<std::string, int> countKinds(const Collected& c) {
  std::map<std::string, int> n;
  std::string section;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 0 && t.str == "SECTION" && k + 1 < c.tags.size()) section = c.tags[k + 1].str;
    if (t.code == 0 && t.str != "SECTION" && t.str != "ENDSEC" && t.str != "TABLE" && t.str != "ENDTAB" &&
        t.str != "EOF")
      n[t.str]++;
    if (t.code == 100 && t.str == "AcDb3dPolyline") n["POLYLINE3D"]++;
  }
  return n;
}

TEST(DwgR2007, ObjectsByKindEqualTheSameDrawingAtOtherReleases) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Collected d7 = collectFile(corpusDir() + "/dwg/R2007_AC1021/example_2007.dwg");
  ASSERT_EQ(d7.error, TagError::None);
  EXPECT_TRUE(d7.sawEof);
  EXPECT_EQ(d7.warnings, 0u);
  auto n7 = countKinds(d7);
  // Bookkeeping objects whose numbers each save chooses for itself.
  const std::set<std::string> bookkeeping = {"XRECORD", "DICTIONARY", "DICTIONARYVAR",
                                             "APPID",   "DATATABLE",  "CELLSTYLEMAP"};
  for (const char* twin : {"dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg"}) {
    SCOPED_TRACE(twin);
    Collected t = collectFile(corpusDir() + "/" + twin);
    ASSERT_EQ(t.error, TagError::None);
    auto nt = countKinds(t);
    std::set<std::string> kinds;
    for (const auto& [k, v] : n7) kinds.insert(k);
    for (const auto& [k, v] : nt) kinds.insert(k);
    int compared = 0;
    for (const std::string& k : kinds) {
      if (bookkeeping.count(k)) continue;
      EXPECT_EQ(n7[k], nt[k]) << k;
      ++compared;
    }
    EXPECT_GT(compared, 30);
  }
  // The counts the format notes give for this drawing.
  const std::pair<const char*, int> known[] = {
      {"LINE", 68},  {"LWPOLYLINE", 11}, {"INSERT", 10}, {"BLOCK_RECORD", 16}, {"BLOCK", 16},     {"ENDBLK", 16},
      {"SEQEND", 4}, {"SOLID", 15},      {"MTEXT", 18},  {"HATCH", 1},         {"MULTILEADER", 1}};
  for (const auto& [kind, count] : known) EXPECT_EQ(n7[kind], count) << kind;
}

TEST(DwgR2007, SolidsAndTextOfTheSecondDrawing) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Collected c = collectFile(corpusDir() + "/dwg/R2007_AC1021/ATMOS-DC22S.dwg");
  ASSERT_EQ(c.error, TagError::None);
  EXPECT_EQ(c.warnings, 0u);
  auto n = countKinds(c);
  // The corpus manifest's counts (an independent reader's).
  EXPECT_EQ(n["3DSOLID"], 58);
  EXPECT_EQ(n["MTEXT"], 1);
  EXPECT_EQ(n["POLYLINE3D"], 1);
  // Every solid carries its model, converted to text lines.
  int withModel = 0;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    if (c.tags[k].code != 0 || c.tags[k].str != "3DSOLID") continue;
    for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j)
      if (c.tags[j].code == 1) {
        ++withModel;
        break;
      }
  }
  EXPECT_EQ(withModel, 58);
  // The image references name Cyrillic files: UTF-16 arrives as UTF-8.
  int cyrillic = 0;
  for (const OwnedTag& t : c.tags)
    if (t.type == TagType::String &&
        t.str.find("\xD0\xA1\xD1\x85\xD0\xB5\xD0\xBC\xD0\xB0") != std::string::npos)  // "Схема"
      ++cyrillic;
  EXPECT_GE(cyrillic, 4);
}

TEST(DwgR2007, TextsEqualThoseOfThe2018Save) {
  Collected a, b;
  ASSERT_NO_FATAL_FAILURE(
      collectCorpusPair("dwg/R2007_AC1021/example_2007.dwg", "dwg/R2018_AC1032/example_2018.dwg", &a, &b));
  // Either save may spell a character as \U+XXXX (the 2007 save does so for a degree sign):
  // the texts are compared as characters.
  const std::pair<const char*, int> fields[] = {{"TEXT", 1},   {"MTEXT", 1},  {"STYLE", 3},
                                                {"ATTDEF", 2}, {"ATTRIB", 1}, {"DIMSTYLE", 2}};
  for (const auto& [kind, code] : fields) {
    SCOPED_TRACE(kind);
    auto x = textsOf(a, kind, code), y = textsOf(b, kind, code);
    EXPECT_FALSE(x.empty());
    EXPECT_EQ(x, y);
  }
}

TEST(DwgR2007, DamagedFilesFailOrDecodeWithoutCrashing) {
  std::string good = corpusFile("dwg/R2007_AC1021/example_2007.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut in the file header", good.substr(0, 0x300)});
  cases.push_back({"cut after the page map", good.substr(0, good.size() / 3)});
  {
    std::string s = good;
    for (size_t k = 0x80; k < 0x37D; ++k) s[k] = char(s[k] ^ 0x5A);
    cases.push_back({"file header garbled", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collected got = collectMemory(c.bytes);
    EXPECT_NE(got.error, TagError::None);
    EXPECT_TRUE(got.tags.empty());
  }
}

}  // namespace

namespace {

// String values inside the XRECORDs of a decoded drawing.
std::set<std::string> xrecordStrings(const Collected& c) {
  std::set<std::string> out;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    if (c.tags[k].code != 0 || c.tags[k].str != "XRECORD") continue;
    for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j)
      if (c.tags[j].type == TagType::String && c.tags[j].code != 100) out.insert(c.tags[j].str);
  }
  return out;
}

TEST(DwgR2007, Utf16XrecordStringsAndLayerLinetypesEqualOlderSaves) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  // The 2004 save keeps the texts in its code page and more XRECORDs than the later saves: each
  // text of theirs is one of its texts.
  Collected old = collectFile(corpusDir() + "/dwg/R2004_AC1018/example_2004.dwg");
  ASSERT_EQ(old.error, TagError::None);
  std::set<std::string> known = xrecordStrings(old);
  ASSERT_GT(known.size(), 10u);
  for (const char* f : {"dwg/R2007_AC1021/example_2007.dwg", "dwg/R2018_AC1032/example_2018.dwg"}) {
    SCOPED_TRACE(f);
    Collected c = collectFile(corpusDir() + "/" + f);
    ASSERT_EQ(c.error, TagError::None);
    std::set<std::string> got = xrecordStrings(c);
    EXPECT_GT(got.size(), 5u);
    for (const std::string& s : got) EXPECT_TRUE(known.count(s)) << s;
  }
  // Layers name their linetype after their plot style and material handles.
  auto layerLinetypes = [](const Collected& c) {
    std::map<std::string, std::string> out;
    for (size_t k = 0; k < c.tags.size(); ++k) {
      if (c.tags[k].code != 0 || c.tags[k].str != "LAYER") continue;
      std::string name, lt;
      for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j) {
        if (c.tags[j].code == 2) name = c.tags[j].str;
        if (c.tags[j].code == 6) lt = c.tags[j].str;
      }
      out[name] = lt;
    }
    return out;
  };
  const std::pair<const char*, const char*> twins[] = {
      {"dwg/R2007_AC1021/example_2007.dwg", "dxf/ascii/example_2004.dxf"},
      {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf"},
  };
  for (const auto& [dwg, dxf] : twins) {
    SCOPED_TRACE(dwg);
    Collected a = collectFile(corpusDir() + "/" + dwg), b = collectFile(corpusDir() + "/" + dxf);
    ASSERT_EQ(a.error, TagError::None);
    ASSERT_EQ(b.error, TagError::None);
    auto la = layerLinetypes(a), lb = layerLinetypes(b);
    int compared = 0;
    for (const auto& [name, lt] : la) {
      auto it = lb.find(name);
      if (it == lb.end()) continue;
      EXPECT_EQ(lt, it->second) << name;
      ++compared;
    }
    EXPECT_GE(compared, 4);
  }
}

}  // namespace

namespace {

TEST(DwgR2007, HeaderVariablesEqualThe2004Save) {
  Collected a, b;
  ASSERT_NO_FATAL_FAILURE(
      collectCorpusPair("dwg/R2007_AC1021/example_2007.dwg", "dwg/R2004_AC1018/example_2004.dwg", &a, &b));
  auto ha = headerVariables(a), hb = headerVariables(b);
  EXPECT_GE(ha.size(), 200u);
  std::set<std::string> names, differ;
  for (const auto& [k, v] : ha) names.insert(k);
  for (const auto& [k, v] : hb) names.insert(k);
  for (const std::string& k : names)
    if (!(ha[k] == hb[k])) differ.insert(k);
  // Only what every save writes anew: the release, the edit times and the handle seed.
  EXPECT_EQ(differ,
            (std::set<std::string>{"$ACADVER", "$ACADMAINTVER", "$TDUPDATE", "$TDINDWG", "$TDUSRTIMER", "$HANDSEED"}));
  ASSERT_EQ(ha["$FINGERPRINTGUID"].size(), 1u);
  EXPECT_EQ(ha["$FINGERPRINTGUID"][0].str.size(), 38u);
}

}  // namespace

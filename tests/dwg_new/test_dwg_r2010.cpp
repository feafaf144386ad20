// Drawings of 2010, 2013 and 2018 (UTF-16 strings in string streams) from the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "tests/support/corpus_pair.h"
#include "tests/support/tag_util.h"
#include "tests/support/drawing_texts.h"

using namespace rvx::dwg;

namespace {

// Entity counts over every block definition, the spaces included ("in blocks" of the manifest).
std::map<std::string, std::map<std::string, int>> manifestInBlocks(const std::string& corpus) {
  std::map<std::string, std::map<std::string, int>> out;
  std::ifstream f(corpus + "/MANIFEST.md");
  std::string line;
  std::regex row(R"(^\| (dwg/R(2010|2013|2018)_AC10\d\d/[^ ]+) \|.*; in blocks: (.*?)(;| \|))");
  while (std::getline(f, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::stringstream parts(m[3].str());
    std::string part;
    while (std::getline(parts, part, ',')) {
      size_t b = part.find_first_not_of(' '), sp = part.rfind(' ');
      if (b == std::string::npos || sp == std::string::npos || sp <= b) continue;
      out[m[1].str()][part.substr(b, sp - b)] = std::stoi(part.substr(sp + 1));
    }
  }
  return out;
}

std::map<std::string, int> countAll(const Collected& c) {
  std::map<std::string, int> n;
  std::string section;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 0 && t.str == "SECTION" && k + 1 < c.tags.size()) section = c.tags[k + 1].str;
    if (section == "TABLES" && t.code == 0) n[t.str]++;
    if (section != "ENTITIES" && section != "BLOCKS") continue;
    if (t.code == 0) n[t.str]++;
    if (t.code == 100 && t.str == "AcDb3dPolyline") n["POLYLINE3D"]++;
  }
  return n;
}

TEST(DwgR2010, EveryCorpusDrawingDecodesWithTheManifestCounts) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto expected = manifestInBlocks(corpus);
  ASSERT_EQ(expected.size(), 9u);
  // SPLINE (2013 on) and LEADER have a layout not decoded here: those objects are skipped (and
  // counted). The manifest's SECTION is the class entity SECTIONOBJECT.
  const std::set<std::string> notDecoded = {"SECTION"};
  for (const auto& [file, counts] : expected) {
    SCOPED_TRACE(file);
    Collected c = collectFile(corpus + "/" + file);
    ASSERT_EQ(c.error, TagError::None);
    EXPECT_EQ(c.kind, SourceKind::Dwg);
    EXPECT_TRUE(c.sawEof);
    ASSERT_GE(c.tags.size(), 4u);
    EXPECT_EQ(c.tags[2].str, "$ACADVER");
    EXPECT_EQ(c.tags[3].str, file.substr(file.find("AC10"), 6));
    auto got = countAll(c);
    EXPECT_GE(got["LAYER"], 1);
    EXPECT_GE(got["BLOCK"], 2);
    int compared = 0;
    for (const auto& [kind, n] : counts) {
      if (notDecoded.count(kind)) continue;
      EXPECT_EQ(got[kind], n) << kind;
      ++compared;
    }
    EXPECT_GT(compared, 3);
  }
}

TEST(DwgR2010, StringsArriveAsUtf8) {
  // The 2004 and 2018 saves of one drawing hold the same texts; 2018 stores them as UTF-16.
  Collected a, b;
  ASSERT_NO_FATAL_FAILURE(
      collectCorpusPair("dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg", &a, &b));
  // Older releases spell characters outside the code page as \U+XXXX: the texts are compared
  // as characters.
  // (Layer names are not compared: the 2018 save names a light layer "*ADSK_SYSTEM_LIGHTS", the
  // 2004 save "ADSK_SYSTEM_LIGHTS".)
  const std::pair<const char*, int> fields[] = {{"TEXT", 1}, {"MTEXT", 1}, {"STYLE", 3}, {"ATTDEF", 2}};
  for (const auto& [kind, code] : fields) {
    auto x = textsOf(a, kind, code), y = textsOf(b, kind, code);
    EXPECT_FALSE(y.empty()) << kind;
    EXPECT_EQ(x, y) << kind;
  }
}

bool sameValue(const std::vector<OwnedTag>& a, const std::vector<OwnedTag>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].code != b[k].code) return false;
    if (a[k].type == TagType::Double || b[k].type == TagType::Double) {
      if (std::fabs(a[k].d - b[k].d) > 1e-9 * std::max(1.0, std::fabs(b[k].d))) return false;
    } else if (a[k].type == TagType::String || a[k].type == TagType::Handle) {
      // Record names are matched without regard to case, as a drawing matches them.
      if (a[k].str.size() != b[k].str.size() ||
          !std::equal(a[k].str.begin(), a[k].str.end(), b[k].str.begin(),
                      [](char x, char y) { return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y)); }))
        return false;
    } else if (a[k].i != b[k].i) {
      return false;
    }
  }
  return true;
}

// Names whose values differ between the compared headers, and how many values agreed.
std::set<std::string> headerDifferences(const Collected& dwg, const Collected& twin, int* agreed) {
  auto a = headerVariables(dwg), b = headerVariables(twin);
  std::set<std::string> diff;
  *agreed = 0;
  for (const auto& [name, value] : a) {
    auto it = b.find(name);
    if (it == b.end()) continue;
    if (sameValue(value, it->second))
      ++*agreed;
    else
      diff.insert(name);
  }
  return diff;
}

TEST(DwgR2010, HeaderVariablesAgreeWithTheSameDrawingSavedAsDxf) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Collected twin = collectFile(corpus + "/dxf/ascii/acadsharp_sample_AC1018_ascii.dxf");
  ASSERT_EQ(twin.error, TagError::None);
  // Differences that come from the saves, not from the decoding: the release, the editing time
  // and handle seed of each save, its version GUID, the creation and update dates (one hour
  // apart: the DXF gives them in the local time of the machine that saved it); a true colour that the DXF gives as the
  // nearest index colour (the decoder gives 7 for one without an index); the arrowhead block,
  // which DXF names without the underscore of its block record.
  const std::set<std::string> fromTheSaves = {"$ACADVER",     "$ACADMAINTVER", "$TDINDWG",  "$TDUSRTIMER", "$HANDSEED",
                                              "$VERSIONGUID", "$TDCREATE",     "$TDUPDATE", "$CECOLOR",    "$DIMBLK"};
  for (const char* f :
       {"/dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "/dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"}) {
    SCOPED_TRACE(f);
    Collected c = collectFile(corpus + f);
    ASSERT_EQ(c.error, TagError::None);
    int agreed = 0;
    std::set<std::string> diff = headerDifferences(c, twin, &agreed);
    for (const std::string& name : diff) EXPECT_TRUE(fromTheSaves.count(name)) << name << " differs";
    EXPECT_GE(agreed, 190);
    auto h = headerVariables(c);
    // Values that no default would give.
    ASSERT_EQ(h["$PDMODE"].size(), 1u);
    EXPECT_EQ(h["$PDMODE"][0].i, 34);
    EXPECT_EQ(h["$TREEDEPTH"][0].i, 3020);
    ASSERT_EQ(h["$EXTMAX"].size(), 3u);
    EXPECT_NEAR(h["$EXTMAX"][0].d, 1852.185633549592, 1e-9);
    EXPECT_EQ(h["$DIMCLRE"][0].i, 6);
    EXPECT_EQ(h["$FINGERPRINTGUID"][0].str, "{A0188082-9603-0640-B77D-EBCA0988F498}");
    EXPECT_EQ(h["$TEXTSTYLE"][0].str, "Standard");
    // The current dimension style is one of the styles the table holds, as in the DXF.
    EXPECT_EQ(h["$DIMSTYLE"][0].str, "custom_style_ltypes");
    std::multiset<std::string> styles, twinStyles;
    for (auto [from, into] : {std::pair{&c, &styles}, std::pair{&twin, &twinStyles}})
      for (size_t k = 0; k + 1 < from->tags.size(); ++k)
        if (from->tags[k].code == 0 && from->tags[k].str == "DIMSTYLE")
          for (size_t j = k + 1; j < from->tags.size() && from->tags[j].code != 0; ++j)
            if (from->tags[j].code == 2) into->insert(from->tags[j].str);
    EXPECT_EQ(styles, twinStyles);
  }
  // The 2004 and 2018 saves of one drawing: only what each save changes differs (and the
  // depth of the extents, which the 2018 save computed anew).
  Collected a, b;
  ASSERT_NO_FATAL_FAILURE(
      collectCorpusPair("dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg", &a, &b));
  int agreed = 0;
  std::set<std::string> diff = headerDifferences(b, a, &agreed);
  EXPECT_EQ(diff, (std::set<std::string>{"$ACADVER", "$ACADMAINTVER", "$TDUPDATE", "$TDINDWG", "$TDUSRTIMER",
                                         "$HANDSEED", "$EXTMIN", "$EXTMAX"}));
  EXPECT_GE(agreed, 190);
  auto h = headerVariables(b);
  EXPECT_EQ(h["$MEASUREMENT"][0].i, 1);
  EXPECT_NEAR(h["$EXTMIN"][0].d, -2680430.068, 1e-3);
}

TEST(DwgR2010, TruncatedAndDamagedFilesFailCleanly) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string good = readFile(corpus + "/dwg/R2018_AC1032/LiveSection1.dwg");
  ASSERT_FALSE(good.empty());
  for (size_t n : {size_t(0x80), good.size() / 3, good.size() - 0x100}) {
    Collected c = collectMemory(good.substr(0, n));
    EXPECT_NE(c.error, TagError::None) << n;
  }
}

}  // namespace

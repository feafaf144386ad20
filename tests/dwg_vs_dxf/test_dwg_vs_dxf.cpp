// The same drawing as DWG and as DXF (releases R13 to 2000) loads to the same records. The
// corpus pairs were not written by one save: handles, header variables, table and object
// contents differ between the two files. What is compared is every entity of every block,
// with references given by the name of the record they point to, as a multiset per block
// kind. What is left out, and why:
//  - entity handles and extension-dictionary handles: the files number them differently;
//  - numbered anonymous block names ("*D3"): a DWG load numbers them itself;
//  - SHAPE numbers: a DXF names the shape, and the shape file is not in the corpus;
//  - ACIS data sizes: DWG keeps trailing blanks on the SAT lines (the header line and
//    "End-of-ACIS-data"), DXF writers drop them; TS1's DXF is a later save by a newer release
//    (maintenance version 20 against 15) whose ACIS data differs;
//  - DIMENSION text: the DWG decoder gives " " where the DXF of entities-3d has "" (reported);
//  - example_r13: the DXF was saved after the DWG; it holds one more dimension block and an
//    "*X" group block, and the DWG one more paper-space viewport and three class entities
//    (lights and others kept as proxies) the R13 DXF does not hold: those records are listed
//    below;
//  - TS1: the newer DXF writer marks the BLOCK and ENDBLK of "*Paper_Space0" as paper space.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "tests/support/engine_session.h"

namespace {

namespace fs = std::filesystem;

using Bag = std::map<std::string, int>;

// Entity lines of the dump, normalised as the head comment says.
Bag entities(const std::string& dump) {
  // TOLERANCE rows: "^J" in DXF, a line feed in DWG.
  std::string text;
  text.reserve(dump.size());
  for (size_t k = 0; k < dump.size(); ++k) {
    bool caretJ = dump[k] == '^' && k + 1 < dump.size() && dump[k + 1] == 'J';
    text += caretJ ? '\n' : dump[k];
    if (caretJ) ++k;
  }
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  static const std::regex section(R"(^([A-Z_]+)( \d+)?$)"), record(R"(^  ([0-9A-F]+) "([^"]*)\")");
  static const std::regex anon(R"(\*([A-Za-z])\d+)");
  std::map<std::string, std::string> names;
  std::string sec;
  std::smatch m;
  for (const std::string& l : lines) {
    if (std::regex_match(l, m, section))
      sec = m[1];
    else if (std::regex_search(l, m, record) &&
             (sec == "LAYER" || sec == "LTYPE" || sec == "STYLE" || sec == "BLOCKS" || sec == "DIMSTYLE")) {
      std::string n = std::regex_replace(std::string(m[2]), anon, "*$1");
      for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
      names[m[1]] = sec.substr(0, 2) + ":" + n;
    }
  }
  static const std::regex own(R"(^\s+(\S+) [0-9A-F]+ )"), ref(R"(\b(layer|ltype|style|block)=([0-9A-F]+))");
  static const std::regex xdict(R"( xdict=[0-9A-F]+)"), shape(R"(shape=\d+)"), sat(R"(sat=\d+ bytes)");
  static const std::regex dimText(R"(^(DIMENSION .*) "[^"]*"$)");
  Bag out;
  sec.clear();
  for (const std::string& l : lines) {
    if (std::regex_match(l, m, section)) {
      sec = m[1];
      continue;
    }
    if (sec != "BLOCKS" || l.compare(0, 4, "    ") != 0 || l.compare(0, 6, "      ") == 0) continue;
    std::string e = std::regex_replace(l, own, "$1 ");
    std::string r;
    auto it = std::sregex_iterator(e.begin(), e.end(), ref);
    size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
      r += e.substr(last, size_t(it->position()) - last);
      auto n = names.find((*it)[2]);
      r += std::string((*it)[1]) + "=" + (n == names.end() ? "?" : n->second);
      last = size_t(it->position() + it->length());
    }
    r += e.substr(last);
    r = std::regex_replace(r, anon, "*$1");
    r = std::regex_replace(r, xdict, "");
    r = std::regex_replace(r, shape, "shape=?");
    r = std::regex_replace(r, sat, "sat=?");
    r = std::regex_replace(r, dimText, "$1");
    ++out[r];
  }
  return out;
}

std::string dumpOf(const fs::path& p) {
  DrawingDb* db = dbLoadDrawing(p.c_str(), 1, 1);
  if (!db) return "";
  std::string d = dbDumpText(db);
  dbClose(db);
  return d;
}

// Entries of a that b lacks (with their counts).
std::vector<std::string> minus(const Bag& a, const Bag& b) {
  std::vector<std::string> out;
  for (const auto& [k, n] : a) {
    auto it = b.find(k);
    int left = n - (it == b.end() ? 0 : it->second);
    if (left > 0) out.push_back(std::to_string(left) + " " + k);
  }
  return out;
}

class DwgVsDxf : public ::testing::Test {
 protected:
  void SetUp() override { session_.startHandlesAtOne(); }

 private:
  EngineSession session_;
};

TEST_F(DwgVsDxf, CorpusPairsHoldTheSameEntities) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  fs::path c(RVX_CORPUS_DIR);
  struct Pair {
    const char* dwg;
    const char* dxf;
    std::vector<std::string> dwgOnly, dxfOnly;  // records one save has and the other lacks
  } pairs[] = {
      {"dwg/R2000_AC1015/entities-3d.dwg", "dxf/ascii/entities-3d_2000.dxf", {}, {}},
      {"dwg/R2000_AC1015/TS1.dwg",
       "dxf/ascii/TS1_2000.dxf",
       {"1 BLOCK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 \"*Paper_Space0\" base=(0,0,0)",
        "1 ENDBLK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=40"},
       {"1 BLOCK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=41 \"*Paper_Space0\" base=(0,0,0)",
        "1 ENDBLK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=41"}},
      {"dwg/R13_AC1012/example_r13.dwg",
       "dxf/ascii/example_r13.dxf",
       {"1 BLOCK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 \"*PAPER_SPACE0\" base=(0,0,0)",
        "1 PROXY layer=LA:ADSK_SYSTEM_LIGHTS ltype=LT:BYLAYER colour=256 lw=-1 flags=40",
        "1 PROXY layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=256 lw=-1 flags=40",
        "1 PROXY layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 reactors=1",
        "1 VIEWPORT layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 id=1 (133.35,101.6,0) 428.292x228.422"},
       {"1 ARC layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (5929.4,3203.81,0) r=391.261 "
        "4.13768..1.15888",
        "1 ARC layer=LA:TAVOLO_3 ltype=LT:CONTINUOUS colour=0 lw=-1 flags=40 (6268.18,3009.6,0) r=2.33333 "
        "1.07748..4.21908",
        "1 BLOCK layer=LA:0 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 \"*X\" base=(0,0,0)",
        "1 INSERT layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 block=BL:*T (3298.79,839.613,0) "
        "scale=(1,1,1) rot=0",
        "1 INSERT layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=256 lw=-1 flags=40 reactors=1 block=BL:*X (0,0,0) "
        "scale=(1,1,1) rot=0",
        "1 LINE layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (5486.97,2530.12,0) (5715.31,2877.81,0)",
        "1 LINE layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (6247.37,3944.41,0) (6083.27,3562.19,0)",
        "1 MTEXT layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (6272.18,3019.51,0) h=2.5 \"2675,62\"",
        "1 POINT layer=LA:DEFPOINTS ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (5486.63,2529.6,0)",
        "1 POINT layer=LA:DEFPOINTS ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (5929.4,3203.81,0)",
        "1 POINT layer=LA:DEFPOINTS ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (6125.38,2865.17,0)",
        "1 POINT layer=LA:DEFPOINTS ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (6247.61,3944.99,0)",
        "1 SOLID layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (5716.49,2875.05,0) "
        "(5716.95,2875.75,0) (5714.62,2876.77,0) (5714.62,2876.77,0)",
        "1 SOLID layer=LA:TAVOLO_3 ltype=LT:BYLAYER colour=0 lw=-1 flags=40 (6085.89,3561.96,0) "
        "(6086.22,3562.72,0) (6083.76,3563.33,0) (6083.76,3563.33,0)"}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.dwg);
    std::string a = dumpOf(c / p.dwg), b = dumpOf(c / p.dxf);
    ASSERT_FALSE(a.empty()) << gEngine->errorCode;
    ASSERT_FALSE(b.empty()) << gEngine->errorCode;
    Bag x = entities(a), y = entities(b);
    EXPECT_GT(x.size(), 10u);
    EXPECT_EQ(minus(x, y), p.dwgOnly);
    EXPECT_EQ(minus(y, x), p.dxfOnly);
  }
}

}  // namespace

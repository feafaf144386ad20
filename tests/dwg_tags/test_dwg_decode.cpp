// DWG R13-R2000 decoding into the tag stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/dwg/dwg_out.h"
#include "tests/support/corpus_pair.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

struct Entity {
  std::string kind;
  std::vector<OwnedTag> tags;
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// Entities of the ENTITIES section, and of the further paper-space layouts kept in BLOCKS.
struct Drawing {
  std::vector<Entity> entities;
  std::map<std::string, int> layoutCounts;  // model space and every paper space layout
  std::map<std::string, int> allCounts;     // every block definition, the spaces included
  std::map<std::string, int> sections;
};

Drawing split(const Collected& c) {
  Drawing d;
  std::string section, block;
  bool inPaperBlock = false;
  Entity* cur = nullptr;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 0 && t.str == "SECTION" && k + 1 < c.tags.size()) {
      section = c.tags[k + 1].str;
      d.sections[section]++;
      cur = nullptr;
      continue;
    }
    if ((section == "BLOCKS" || section == "ENTITIES") && t.code == 0) {
      d.allCounts[t.str]++;
    }
    if ((section == "BLOCKS" || section == "ENTITIES") && t.code == 100) {
      if (t.str == "AcDb2dPolyline") d.allCounts["POLYLINE2D"]++;
      if (t.str == "AcDb3dPolyline") d.allCounts["POLYLINE3D"]++;
    }
    if (section == "BLOCKS" && t.code == 0) {
      cur = nullptr;
      if (t.str == "BLOCK") {
        for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j)
          if (c.tags[j].code == 2) inPaperBlock = upper(c.tags[j].str).rfind("*PAPER_SPACE", 0) == 0;
      } else if (t.str != "ENDBLK" && t.str != "ENDSEC" && inPaperBlock) {
        d.layoutCounts[t.str]++;
      }
    }
    if (section != "ENTITIES") continue;
    if (t.code == 0) {
      if (t.str == "ENDSEC") {
        cur = nullptr;
        continue;
      }
      d.entities.push_back({t.str, {}});
      cur = &d.entities.back();
      d.layoutCounts[t.str]++;
    } else if (cur) {
      cur->tags.push_back(t);
      if (t.code == 100 && t.str == "AcDb2dPolyline") d.layoutCounts["POLYLINE2D"]++;
      if (t.code == 100 && t.str == "AcDb3dPolyline") d.layoutCounts["POLYLINE3D"]++;
    }
  }
  return d;
}

// Entity counts of the corpus manifest, by file: "ms+ps" (model space and layouts) or
// "in blocks" (every block definition).
std::map<std::string, std::map<std::string, int>> manifestCounts(const std::string& corpus, bool inBlocks) {
  std::map<std::string, std::map<std::string, int>> out;
  std::ifstream f(corpus + "/MANIFEST.md");
  std::string line;
  std::regex row(inBlocks ? R"(^\| (dwg/R(13|14|2000|2004)_AC10\d\d/[^ ]+) \|.*; in blocks: (.*?)(;| \|))"
                          : R"(^\| (dwg/R(13|14|2000|2004)_AC10\d\d/[^ ]+) \|.*\| ms\+ps: (.*?); in blocks)");
  while (std::getline(f, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::stringstream parts(m[3].str());
    std::string part;
    while (std::getline(parts, part, ',')) {
      size_t b = part.find_first_not_of(' ');
      size_t sp = part.rfind(' ');
      if (b == std::string::npos || sp == std::string::npos || sp <= b) continue;
      out[m[1].str()][part.substr(b, sp - b)] = std::stoi(part.substr(sp + 1));
    }
  }
  return out;
}

TEST(DwgDecode, EveryCorpusDrawingOfR13To2004DecodesWithTheManifestCounts) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto expected = manifestCounts(corpus, false);
  auto inBlocks = manifestCounts(corpus, true);
  ASSERT_GE(expected.size(), 23u);
  ASSERT_EQ(inBlocks.size(), expected.size());
  for (const auto& [file, counts] : expected) {
    SCOPED_TRACE(file);
    Collected c = collectFile(corpus + "/" + file);
    ASSERT_EQ(c.error, TagError::None);
    EXPECT_EQ(c.kind, SourceKind::Dwg);
    EXPECT_EQ(c.warnings, 0u);
    EXPECT_TRUE(c.sawEof);
    Drawing d = split(c);
    for (const char* s : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"})
      EXPECT_EQ(d.sections[s], 1) << s;
    for (const auto& [kind, n] : counts) EXPECT_EQ(d.layoutCounts[kind], n) << kind;
    for (const auto& [kind, n] : inBlocks[file]) EXPECT_EQ(d.allCounts[kind], n) << "in blocks: " << kind;
    // The header names the release, and the tables resolve the names entities use.
    ASSERT_GE(c.tags.size(), 6u);
    EXPECT_EQ(c.tags[2].str, "$ACADVER");
    EXPECT_EQ(c.tags[3].str, file.substr(file.find("AC10"), 6));
  }
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

// Geometry groups of an entity: points and the sizes and angles that place it.
std::vector<std::pair<int, double>> geometry(const Entity& e) {
  std::vector<std::pair<int, double>> g;
  for (const OwnedTag& t : e.tags) {
    if (t.type != TagType::Double) continue;
    // MTEXT's direction and extents are optional in DXF.
    bool point = t.code >= 10 && t.code <= 36 && !(e.kind == "MTEXT" && t.code % 10 != 0);
    bool size = (t.code == 40 || t.code == 50 || t.code == 51) &&
                (e.kind == "CIRCLE" || e.kind == "ARC" || e.kind == "TEXT" || e.kind == "MTEXT" || e.kind == "ATTRIB" ||
                 e.kind == "ATTDEF" || e.kind == "INSERT" || e.kind == "SPLINE");
    if (point || size) g.push_back({t.code, t.d});
  }
  return g;
}

// Each DWG of the corpus with its DXF twin (paths below the corpus), both read to the end
// without error, handed to `compare`; a fatal failure in it ends the test, as in a test's body.
template <class Compare>
void forEachTwin(std::initializer_list<std::pair<const char*, const char*>> pairs, Compare compare) {
  for (const auto& [dwg, dxf] : pairs) {
    SCOPED_TRACE(dwg);
    Collected a, b;
    ASSERT_NO_FATAL_FAILURE(collectCorpusPair(dwg, dxf, &a, &b));
    compare(a, b);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(DwgDecode, DwgAndDxfOfTheSameDrawingGiveTheSameGeometry) {
  auto sameGeometry = [](const Collected& a, const Collected& b) {
    Drawing da = split(a), db = split(b);
    ASSERT_EQ(da.entities.size(), db.entities.size());
    int compared = 0;
    for (size_t k = 0; k < da.entities.size(); ++k) {
      const Entity& x = da.entities[k];
      const Entity& y = db.entities[k];
      ASSERT_EQ(x.kind, y.kind) << "entity " << k;
      // DXF closes wipeout outlines with a repeated vertex, the same shape in another form.
      if (x.kind == "WIPEOUT" || x.kind == "ACAD_TABLE" || x.kind == "OLE2FRAME" || x.kind == "HATCH" ||
          x.kind == "MULTILEADER" || x.kind == "VIEWPORT" ||
          // entities of later releases, kept with their common groups only
          x.kind == "ARC_DIMENSION" || x.kind == "LIGHT")
        continue;
      auto gx = geometry(x), gy = geometry(y);
      // DXF writers also spell out default extrusions; compare what both give.
      auto strip = [](std::vector<std::pair<int, double>>& g) {
        std::vector<std::pair<int, double>> r;
        for (auto& p : g)
          if (p.first < 210) r.push_back(p);
        g.swap(r);
      };
      strip(gx);
      strip(gy);
      // Knots and control points of a spline stored by fit points are derived; with a fit
      // tolerance the two writers derive them differently. The fit points are compared.
      auto derived = [](std::vector<std::pair<int, double>>& g) {
        bool fit = false;
        for (auto& p : g) fit |= p.first == 11;
        if (!fit) return;
        std::vector<std::pair<int, double>> r;
        for (auto& p : g)
          if (p.first % 10 != 0) r.push_back(p);
        g.swap(r);
      };
      if (x.kind == "SPLINE") {
        derived(gx);
        derived(gy);
      }
      ASSERT_EQ(gx.size(), gy.size()) << "entity " << k << " " << x.kind;
      for (size_t j = 0; j < gx.size(); ++j) {
        EXPECT_EQ(gx[j].first, gy[j].first) << k << " " << x.kind;
        EXPECT_TRUE(near(gx[j].second, gy[j].second))
            << k << " " << x.kind << " code " << gx[j].first << ": " << gx[j].second << " vs " << gy[j].second;
      }
      ++compared;
    }
    EXPECT_GT(compared, 5);
  };
  forEachTwin({{"dwg/R2000_AC1015/TS1.dwg", "dxf/ascii/TS1_2000.dxf"},
               {"dwg/R2000_AC1015/entities-3d.dwg", "dxf/ascii/entities-3d_2000.dxf"},
               {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf"}},
              sameGeometry);
}

TEST(DwgDecode, HeaderVariablesMatchTheDxfTwin) {
  // Times the DXF writers keep in another clock, what changes with every save, and names
  // whose case the DXF writer changed. The 2004 drawing stores $XCLIPFRAME 1 where its DXF
  // twin (a boolean group there) says 0.
  const std::set<std::string> volatileVars = {"$HANDSEED", "$TDINDWG",  "$TDUSRTIMER",  "$TDCREATE",
                                              "$TDUPDATE", "$CMLSTYLE", "$DWGCODEPAGE", "$XCLIPFRAME"};
  auto sameHeader = [&](const Collected& a, const Collected& b) {
    auto va = headerVariables(a), vb = headerVariables(b);
    int same = 0;
    for (const auto& [name, tags] : vb) {
      auto it = va.find(name);
      if (it == va.end() || volatileVars.count(name)) continue;
      ASSERT_EQ(it->second.size(), tags.size()) << name;
      for (size_t k = 0; k < tags.size(); ++k) {
        const OwnedTag& x = it->second[k];
        const OwnedTag& y = tags[k];
        EXPECT_EQ(x.code, y.code) << name;
        if (x.type == TagType::Double)
          EXPECT_TRUE(near(x.d, y.d)) << name << " " << x.d << " vs " << y.d;
        else
          EXPECT_TRUE(x == y) << name << ": " << describe(x) << " vs " << describe(y);
      }
      ++same;
    }
    EXPECT_GT(same, 150);
  };
  forEachTwin({{"dwg/R2000_AC1015/entities-3d.dwg", "dxf/ascii/entities-3d_2000.dxf"},
               {"dwg/R13_AC1012/example_r13.dwg", "dxf/ascii/example_r13.dxf"},
               {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf"}},
              sameHeader);
}

TEST(DwgDecode, R13DrawingAndItsDxfHaveTheSameNativeEntities) {
  // The DXF twin of this drawing was written by a program that turned its class-based
  // entities into other kinds, so only the native kinds are compared, by count.
  Collected a, b;
  ASSERT_NO_FATAL_FAILURE(collectCorpusPair("dwg/R13_AC1012/example_r13.dwg", "dxf/ascii/example_r13.dxf", &a, &b));
  std::map<std::string, int> ca, cb;
  for (const Entity& e : split(a).entities) ca[e.kind]++;
  for (const Entity& e : split(b).entities) cb[e.kind]++;
  for (const char* k : {"LINE",      "ARC",   "POLYLINE", "VERTEX",  "SEQEND",    "TEXT",   "MTEXT",
                        "DIMENSION", "SOLID", "3DFACE",   "ELLIPSE", "SPLINE",    "POINT",  "MLINE",
                        "RAY",       "XLINE", "REGION",   "3DSOLID", "TOLERANCE", "ATTDEF", "WIPEOUT"})
    EXPECT_EQ(ca[k], cb[k]) << k;
  EXPECT_GT(ca["VERTEX"], 3000);
  // Its splines are stored by fit points with end tangents; the control points made from
  // them are the ones the DXF writer made.
  std::vector<Entity> sa, sb;
  for (const Entity& e : split(a).entities)
    if (e.kind == "SPLINE") sa.push_back(e);
  for (const Entity& e : split(b).entities)
    if (e.kind == "SPLINE") sb.push_back(e);
  ASSERT_EQ(sa.size(), sb.size());
  ASSERT_FALSE(sa.empty());
  int exact = 0;
  for (size_t k = 0; k < sa.size(); ++k) {
    // With a fit tolerance the writer's curve only comes near its points; ours goes through
    // them, so only splines without one can agree to the last digit.
    double tol = 0;
    for (const OwnedTag& t : sa[k].tags)
      if (t.code == 44) tol = t.d;
    if (tol > 1e-9) continue;
    ++exact;
    auto ga = geometry(sa[k]), gb = geometry(sb[k]);
    ASSERT_EQ(ga.size(), gb.size()) << k;
    for (size_t j = 0; j < ga.size(); ++j) {
      EXPECT_EQ(ga[j].first, gb[j].first);
      EXPECT_TRUE(near(ga[j].second, gb[j].second)) << ga[j].first << ": " << ga[j].second << " vs " << gb[j].second;
    }
  }
  EXPECT_GT(exact, 0);
}

TEST(DwgDecode, OtherReleasesAreRefused) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const char* f : {"dwg/pre-R2.5/r2.10_entities.dwg"}) {
    Collected c = collectFile(corpus + "/" + f);
    EXPECT_EQ(c.error, TagError::UnsupportedVersion) << f;
    EXPECT_TRUE(c.tags.empty());
  }
}

std::string corpusBytes(const char* rel) {
  std::string corpus = corpusDir();
  return corpus.empty() ? std::string() : readFile(corpus + "/" + rel);
}

TEST(DwgDecode, DamagedFileStructureFailsWithItsCode) {
  std::string good = corpusBytes("dwg/R2000_AC1015/entities-3d.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
  };
  struct Case {
    const char* what;
    std::string bytes;
    TagError error;
  };
  std::vector<Case> cases;
  cases.push_back({"only the version", good.substr(0, 6), TagError::Truncated});
  cases.push_back({"cut in the locators", good.substr(0, 0x30), TagError::Truncated});
  {
    std::string s = good;
    put32(s, 0x15, 40);
    cases.push_back({"locator count", s, TagError::BadFileHeader});
  }
  {
    std::string s = good;
    put32(s, 0x19 + 1, uint32_t(s.size()));  // record 0 (header variables) beyond the end
    cases.push_back({"header variables outside the file", s, TagError::BadFileHeader});
  }
  {
    std::string s = good;
    uint32_t addr = uint32_t(uint8_t(s[0x1A])) | uint32_t(uint8_t(s[0x1B])) << 8 | uint32_t(uint8_t(s[0x1C])) << 16 |
                    uint32_t(uint8_t(s[0x1D])) << 24;
    put32(s, addr + 16, 0x7FFFFFF0);  // section size far beyond the file
    cases.push_back({"header variables size", s, TagError::BadSection});
  }
  cases.push_back({"cut before the object map", good.substr(0, good.size() / 2), TagError::BadFileHeader});
  {
    std::string s = good;
    std::memcpy(&s[0], "AC1016", 6);
    cases.push_back({"unknown release", s, TagError::UnsupportedVersion});
  }
  for (const Case& k : cases) {
    Collected c = collectMemory(k.bytes);
    EXPECT_EQ(c.error, k.error) << k.what;
    EXPECT_TRUE(c.tags.empty()) << k.what;
  }
}

TEST(DwgDecode, CorruptObjectsAreSkippedAndReported) {
  std::string good = corpusBytes("dwg/R2000_AC1015/TS1.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Collected base = collectMemory(good);
  ASSERT_EQ(base.error, TagError::None);
  ASSERT_EQ(base.warnings, 0u);
  // A flipped byte anywhere in the object data is either caught by a CRC (the object is left
  // out and reported) or lies in unused space and changes nothing: never a silent change.
  int reported = 0;
  for (int k = 1; k < 40; ++k) {
    size_t at = good.size() / 3 + size_t(k) * (good.size() / 3) / 40;
    std::string s = good;
    s[at] = char(s[at] ^ 0x5A);
    Collected c = collectMemory(s);
    if (c.error != TagError::None) {
      // Only the sections the whole file depends on may fail it.
      EXPECT_TRUE(c.error == TagError::BadSection || c.error == TagError::BadFileHeader) << at;
      ++reported;
      continue;
    }
    if (c.warnings) {
      ++reported;
      EXPECT_LT(c.tags.size(), base.tags.size() + 1) << at;
    } else {
      ASSERT_EQ(c.tags.size(), base.tags.size()) << at;
      for (size_t j = 0; j < c.tags.size(); ++j) ASSERT_EQ(c.tags[j], base.tags[j]) << at;
    }
  }
  EXPECT_GT(reported, 0);
}

TEST(DwgDecode, TruncatedFilesFailOrReportCleanly) {
  std::string good = corpusBytes("dwg/R14_AC1014/ixmilia_R14.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (size_t n = 0; n < good.size(); n += good.size() / 97 + 1) {
    Collected c = collectMemory(good.substr(0, n));
    // Short files are not drawings at all, or fail on a named structure.
    if (n < 6)
      EXPECT_EQ(c.kind, SourceKind::TextDxf) << n;
    else
      EXPECT_NE(c.error, TagError::None) << n;
  }
}

TEST(DwgDecode, SatTextDecodes) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Collected c = collectFile(corpus + "/dwg/R2000_AC1015/TS1.dwg");
  ASSERT_EQ(c.error, TagError::None);
  Drawing d = split(c);
  bool found = false;
  for (const Entity& e : d.entities) {
    if (e.kind != "3DSOLID") continue;
    std::string sat;
    for (const OwnedTag& t : e.tags) {
      if (t.code != 1 && t.code != 3) continue;
      std::string line = t.str;
      satDecode(line.data(), line.size());
      sat += line;
      if (t.code == 1) sat += '\n';
    }
    // A SAT file: a header line with the version, then records ended by '#'. (This drawing,
    // as its DXF twin, carries no "End-of-ACIS-data" line.)
    int version = std::atoi(sat.c_str());
    EXPECT_GE(version, 103);
    EXPECT_LE(version, 700);
    EXPECT_NE(sat.find("\nbody $"), std::string::npos);
    ASSERT_GE(sat.size(), 3u);
    EXPECT_EQ(sat.substr(sat.size() - 3), " #\n");
    found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace

// Names and subclass markers met again share one copy of their text; texts that land on the same
// slot of the recent-texts table (same length, same letters where the slot looks) keep their own.
TEST(DwgTagOut, TextsMetAgainShareACopyAndLookAlikesKeepTheirOwn) {
  std::vector<OTag> tags;
  std::string pool;
  RecentTexts recent;
  TagOut out(tags, pool, &recent);
  // "LINE"/"LONE" and "AcDbLine"/"AcDbLune" differ only in a letter the slot ignores.
  const std::vector<std::pair<int, std::string>> written = {
      {0, "LINE"},
      {100, "AcDbEntity"},
      {100, "AcDbLine"},
      {0, "LONE"},
      {100, "AcDbEntity"},
      {100, "AcDbLune"},
      {0, "LINE"},
      {100, "AcDbLine"},
      {1, "LINE"},
      {0, std::string(41, 'X')},
      {0, std::string(41, 'X')},
  };
  for (const auto& [code, text] : written) out.s(code, std::string_view(text));
  ASSERT_EQ(tags.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    const OTag& t = tags[k];
    ASSERT_EQ(t.type, TagType::String);
    EXPECT_EQ(t.code, written[k].first);
    ASSERT_LE(size_t(t.off) + t.len, pool.size());
    EXPECT_EQ(std::string(pool, t.off, t.len), written[k].second) << "tag " << k;
  }
  // A marker written again straight after itself takes no more room.
  size_t before = pool.size();
  out.s(100, std::string_view("AcDbCircle"));
  out.s(100, std::string_view("AcDbCircle"));
  EXPECT_EQ(pool.size(), before + 10);
  EXPECT_EQ(tags[tags.size() - 1].off, tags[tags.size() - 2].off);
}

// Names and markers of constant tables are found again by address: every tag still reads its own
// text when many of them share the table's slots, and after the pool has been cut back (a failed
// object's texts dropped) a name gets a copy of its own again instead of what now lies there.
TEST(DwgTagOut, FixedTextsReadTheirOwnTextAfterSlotsAreSharedAndThePoolIsCut) {
  static const char* const names[] = {"LINE",
                                      "ARC",
                                      "CIRCLE",
                                      "VERTEX",
                                      "POLYLINE",
                                      "SEQEND",
                                      "INSERT",
                                      "ATTRIB",
                                      "TEXT",
                                      "MTEXT",
                                      "AcDbEntity",
                                      "AcDbLine",
                                      "AcDbCircle",
                                      "AcDbArc",
                                      "AcDbVertex",
                                      "AcDb2dVertex",
                                      "AcDb3dPolylineVertex",
                                      "AcDbPolyFaceMeshVertex",
                                      "AcDbFaceRecord",
                                      "AcDbBlockReference",
                                      "AcDbText",
                                      "AcDbMText",
                                      "SOLID",
                                      "TRACE",
                                      "3DFACE",
                                      "POINT",
                                      "ELLIPSE",
                                      "SPLINE",
                                      "REGION",
                                      "3DSOLID",
                                      "BODY",
                                      "RAY",
                                      "XLINE",
                                      "LEADER",
                                      "TOLERANCE",
                                      "MLINE",
                                      "HATCH",
                                      "IMAGE",
                                      "WIPEOUT",
                                      "DICTIONARY",
                                      "LAYER",
                                      "LTYPE",
                                      "STYLE",
                                      "VIEW",
                                      "UCS",
                                      "VPORT",
                                      "APPID",
                                      "DIMSTYLE",
                                      "BLOCK_RECORD",
                                      "AcDbSymbolTableRecord",
                                      "AcDbLayerTableRecord",
                                      "AcDbLinetypeTableRecord",
                                      "AcDbTextStyleTableRecord",
                                      "AcDbViewTableRecord",
                                      "AcDbUCSTableRecord",
                                      "AcDbViewportTableRecord",
                                      "AcDbRegAppTableRecord",
                                      "AcDbDimStyleTableRecord",
                                      "AcDbBlockTableRecord",
                                      "AcDbDictionary",
                                      "XRECORD",
                                      "GROUP",
                                      "MLINESTYLE",
                                      "IMAGEDEF",
                                      "IMAGEDEF_REACTOR",
                                      "RASTERVARIABLES",
                                      "DICTIONARYVAR",
                                      "ACDBPLACEHOLDER",
                                      "LAYOUT",
                                      "PLOTSETTINGS",
                                      "AcDbPlotSettings",
                                      "AcDbLayout"};
  const size_t n = sizeof names / sizeof names[0];
  std::vector<OTag> tags;
  std::string pool;
  RecentTexts recent;
  TagOut out(tags, pool, &recent);
  std::vector<std::pair<int, const char*>> written;
  for (size_t round = 0; round < 3; ++round)
    for (size_t k = 0; k < n; ++k) {
      const char* v = names[(k * 7 + round * 3) % n];
      int code = (k + round) % 3 == 0 ? 100 : (k + round) % 3 == 1 ? 0 : 2;  // 2: never kept
      out.fixed(code, v);
      written.push_back({code, v});
    }
  ASSERT_EQ(tags.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    EXPECT_EQ(tags[k].code, written[k].first);
    EXPECT_EQ(std::string(pool, tags[k].off, tags[k].len), written[k].second) << "tag " << k;
  }
  // Written again straight after itself, a name takes no more room.
  out.fixed(0, names[0]);
  size_t before = pool.size();
  out.fixed(0, names[0]);
  EXPECT_EQ(pool.size(), before);
  // A cut that keeps a name's copy keeps it in use: the name takes no more room afterwards.
  out.fixed(100, names[5]);
  size_t kept = pool.size();
  out.s(1, std::string_view("dropped with its object"));
  pool.resize(kept);
  tags.pop_back();
  recent.poolCut(kept);
  out.fixed(0, names[5]);
  EXPECT_EQ(pool.size(), kept);
  EXPECT_EQ(std::string(pool, tags.back().off, tags.back().len), names[5]);
  // Cut the pool back to nothing and fill it with other letters: the names must not read those.
  tags.clear();
  pool.clear();
  recent.poolCut(0);
  out.s(1, std::string_view(std::string(pool.capacity() + 64, '#')));
  for (size_t k = 0; k < n; ++k) out.fixed(k % 2 ? 0 : 100, names[k]);
  ASSERT_EQ(tags.size(), n + 1);
  for (size_t k = 0; k < n; ++k) EXPECT_EQ(std::string(pool, tags[k + 1].off, tags[k + 1].len), names[k]);
}

// Binary ACIS to SAT: the models of corpus drawings of 2004 to 2018 against the SAT text of
// their DXF twins, the modeller reading the result, and damaged data refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "solids/render/solid_draw.h"
#include "tests/dwg_acis/acis_util.h"

using namespace rvx::dwg;

namespace {

bool isNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

bool patterned(const std::string& name) {
  static const char* const names[] = {"body", "lump",   "shell", "subshell", "wire",  "face",
                                      "loop", "coedge", "edge",  "vertex",   "point", "pcurve"};
  for (const char* n : names)
    if (name == n) return true;
  auto ends = [&name](const char* s) {
    size_t k = std::strlen(s);
    return name.size() >= k && name.compare(name.size() - k, k, s) == 0;
  };
  return ends("-curve") || ends("-surface");
}

// A record of an ACIS 7.0+ text in the 600 layout: without the history number that follows the
// attribute pointer and, for topology and geometry, the pattern pointer after it; counted
// strings without their '@'.
std::vector<std::string> asVersion600(std::vector<std::string> r) {
  if (r.size() >= 3 && r[1][0] == '$' && r[2][0] != '$') {
    bool pattern = patterned(r[0]) && r.size() >= 4 && r[3][0] == '$';
    r.erase(r.begin() + 2, r.begin() + (pattern ? 4 : 3));
  }
  for (std::string& t : r)
    if (t.size() > 1 && t[0] == '@') t.erase(0, 1);
  return r;
}

// Records equal token by token, numbers within 1e-9 (relative to their size).
void expectSameRecords(const SatRecords& got, const SatRecords& want) {
  ASSERT_EQ(got.records.size(), want.records.size());
  for (size_t k = 0; k < got.records.size(); ++k) {
    const auto& g = got.records[k];
    const auto& w = want.records[k];
    ASSERT_EQ(g.size(), w.size()) << "record " << k << " " << (g.empty() ? "" : g[0]);
    for (size_t j = 0; j < g.size(); ++j) {
      double a, b;
      if (isNumber(g[j], &a) && isNumber(w[j], &b))
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << "record " << k << " " << g[0] << " field " << j;
      else
        EXPECT_EQ(g[j], w[j]) << "record " << k << " " << g[0] << " field " << j;
    }
  }
}

struct Twin {
  const char* dwg;
  const char* dxf;
  uint64_t handle;
};

const Twin kTwins[] = {
    // Inline binary models (2004, 2010) and models in the data store (2013, 2018).
    {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf", 0x2E1},
    {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf", 0x176},
    {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf", 0x37D},
    {"dwg/R2018_AC1032/example_2018.dwg", "dxf/ascii/example_2004.dxf", 0x2E1},
    {"dwg/R2018_AC1032/example_2018.dwg", "dxf/ascii/example_2004.dxf", 0x176},
    {"dwg/R2018_AC1032/example_2018.dwg", "dxf/ascii/example_2004.dxf", 0x37D},
    {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD65},
    {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD69},
    {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD6A},
    {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD65},
    {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD69},
    {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 0xD6A},
};

TEST(AcisBinary, CorpusModelsMatchTheirDxfTwins) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const Twin& t : kTwins) {
    SCOPED_TRACE(std::string(t.dwg) + " handle " + std::to_string(t.handle));
    std::string got = satOfEntity(acisCorpus() + "/" + t.dwg, t.handle);
    std::string want = satOfEntity(acisCorpus() + "/" + t.dxf, t.handle);
    ASSERT_FALSE(got.empty());
    ASSERT_FALSE(want.empty());
    SatRecords g = splitSat(got), w = splitSat(want);
    // A version the modeller reads, a header it takes whole, the end marker last.
    ASSERT_GE(g.header.size(), 4u);
    EXPECT_EQ(g.header[0], "600");
    EXPECT_EQ(std::stoi(g.header[1]), int(g.records.size()) - 1);
    EXPECT_EQ(g.records.back(), std::vector<std::string>{"End-of-ACIS-data"});
    // The twins' DXF writer leaves the end marker out.
    g.records.pop_back();
    if (!w.records.empty() && w.records.back() == std::vector<std::string>{"End-of-ACIS-data"}) w.records.pop_back();
    // The converter of text models gives the same records from the twin.
    std::string legacy;
    ASSERT_TRUE(acisSatTextToLegacy(want, &legacy));
    SatRecords l = splitSat(legacy);
    EXPECT_EQ(l.header[0], "600");
    ASSERT_EQ(l.records.back(), std::vector<std::string>{"End-of-ACIS-data"});
    l.records.pop_back();
    expectSameRecords(l, g);
    for (auto& r : w.records) r = asVersion600(r);
    expectSameRecords(g, w);
  }
}

struct Drawn {
  std::string sat;
  size_t pos = 0;
  int polylines = 0, vertices = 0;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
};

int readSat(char* buf, int max, void* u) {
  Drawn* d = static_cast<Drawn*>(u);
  size_t n = std::min(size_t(max), d->sat.size() - d->pos);
  std::memcpy(buf, d->sat.data() + d->pos, n);
  d->pos += n;
  return int(n);
}
int beginLine(int, void* u) {
  static_cast<Drawn*>(u)->polylines++;
  return 0;
}
int endLine(void*) { return 0; }
int vertex(double x, double y, double z, void* u) {
  Drawn* d = static_cast<Drawn*>(u);
  d->vertices++;
  const double p[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    d->lo[k] = std::min(d->lo[k], p[k]);
    d->hi[k] = std::max(d->hi[k], p[k]);
  }
  return 0;
}

// The box of the model's "point" records.
void pointBox(const SatRecords& s, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e300;
    hi[k] = -1e300;
  }
  for (const auto& r : s.records) {
    if (r.empty() || r[0] != "point" || r.size() < 5) continue;
    for (int k = 0; k < 3; ++k) {
      double v = std::stod(r[r.size() - 3 + k]);
      lo[k] = std::min(lo[k], v);
      hi[k] = std::max(hi[k], v);
    }
  }
}

TEST(AcisBinary, TheModellerDrawsTheConvertedModels) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const char* file : {"dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg"}) {
    for (uint64_t h : {0x2E1, 0x176, 0x37D}) {
      SCOPED_TRACE(std::string(file) + " handle " + std::to_string(h));
      Drawn d;
      d.sat = satOfEntity(acisCorpus() + "/" + file, h);
      ASSERT_FALSE(d.sat.empty());
      SolidContext ctx{readSat, beginLine, endLine, vertex, &d, 16, 4, 0, 0};
      acisDrawSolid(&ctx);
      EXPECT_GT(d.polylines, 0);
      EXPECT_GT(d.vertices, 0);
      // Every edge of these boxes and plates is straight: the ink spans the model's points.
      double lo[3], hi[3];
      pointBox(splitSat(d.sat), lo, hi);
      for (int k = 0; k < 3; ++k) {
        double tol = 1e-6 * std::max(1.0, hi[k] - lo[k]);
        EXPECT_NEAR(d.lo[k], lo[k], tol) << "axis " << k;
        EXPECT_NEAR(d.hi[k], hi[k], tol) << "axis " << k;
      }
    }
  }
}

// A small model written tag by tag.
struct Builder {
  std::vector<uint8_t> b;
  explicit Builder(const char* magic = "ACIS BinaryFile", int32_t version = 21800) {
    b.assign(magic, magic + 15);
    for (int32_t v : {version, 0, 1, 0}) u32(uint32_t(v));
    str("Autodesk AutoCAD");
    str("ASM 1.0");
    str("");
    for (double d : {1.0, 1e-6, 1e-10}) dbl(d);
  }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  }
  void f64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int k = 0; k < 8; ++k) b.push_back(uint8_t(u >> (8 * k)));
  }
  void dbl(double d) {
    b.push_back(0x06);
    f64(d);
  }
  void str(const std::string& s) {
    b.push_back(0x07);
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  void ident(const std::string& s, uint8_t tag = 0x0D) {
    b.push_back(tag);
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  void ptr(int32_t v) {
    b.push_back(0x0C);
    u32(uint32_t(v));
  }
  void lng(int32_t v) {
    b.push_back(0x04);
    u32(uint32_t(v));
  }
  void pos(double x, double y, double z) {
    b.push_back(0x13);
    for (double d : {x, y, z}) f64(d);
  }
  void tag(uint8_t t) { b.push_back(t); }
  // A record's head: its name (the parts of a derived name first: {"test", "attrib"} is
  // "test-attrib"), the attribute pointer -1, the history number -1 where the layout has one,
  // then `pointers`.
  void head(std::initializer_list<const char*> name, std::initializer_list<int32_t> pointers, bool history = true) {
    size_t k = 0;
    for (const char* part : name) ident(part, ++k < name.size() ? 0x0E : 0x0D);
    ptr(-1);
    if (history) lng(-1);
    for (int32_t p : pointers) ptr(p);
  }
  // The end marker: "End-of-ACIS-data", or "End-of-ASM-data" for the ASM form.
  void end(const char* product = "ACIS") {
    ident("End", 0x0E);
    ident("of", 0x0E);
    ident(product, 0x0E);
    ident("data");
  }
};

constexpr size_t kEndSize = 21;  // the tags of "End-of-ACIS-data"

// body, then a point record with a subtype block and a string.
Builder smallModel() {
  Builder m;
  m.head({"body"}, {-1, -1, -1, -1});
  m.tag(0x11);
  m.head({"point"}, {-1});
  m.pos(1, 2.5, -3);
  m.tag(0x11);
  m.head({"test", "attrib"}, {-1, -1, 1});
  m.tag(0x0F);
  m.ident("ref");
  m.lng(7);
  m.tag(0x0A);
  m.tag(0x10);
  m.str("two words");
  m.tag(0x11);
  m.end();
  return m;
}

TEST(AcisBinary, SmallModelTextAndLength) {
  Builder m = smallModel();
  size_t modelSize = m.b.size();
  m.b.push_back(0xC7);  // what follows the model in a DWG entity
  std::string sat;
  size_t used = 0;
  AcisError err;
  ASSERT_TRUE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err)) << acisErrorMessage(err);
  EXPECT_EQ(used, modelSize);
  EXPECT_EQ(sat,
            "600 3 1 0\n"
            "16 Autodesk AutoCAD 7 ASM 1.0 1 -\n"
            "1 9.9999999999999995e-07 1e-10\n"
            "body $-1 $-1 $-1 $-1 #\n"
            "point $-1 1 2.5 -3 #\n"
            "test-attrib $-1 $-1 $-1 $1 { ref 7 T } 9 two words #\n"
            "End-of-ACIS-data\n");
}

TEST(AcisBinary, DamagedModelsAreRefused) {
  Builder good = smallModel();
  std::string sat;
  size_t used = 0;
  AcisError err;
  // Every cut short of the end marker is truncated data, never a crash or a partial text.
  for (size_t n = 0; n < good.b.size(); ++n) {
    sat = "stale";
    EXPECT_FALSE(acisBinaryToSat(good.b.data(), n, &sat, &used, &err)) << n;
    EXPECT_TRUE(sat.empty());
    EXPECT_EQ(err, n < 15 ? AcisError::NotBinary : AcisError::Truncated) << n;
  }
  auto expectRefused = [&](const Builder& m, AcisError want) {
    sat = "stale";
    EXPECT_FALSE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err));
    EXPECT_EQ(err, want) << acisErrorMessage(err);
    EXPECT_TRUE(sat.empty());
  };
  struct HeaderCase {
    const char* what;
    void (*damage)(Builder&);
    AcisError want;
  } headers[] = {
      {"bad magic", [](Builder& m) { m.b[0] = 'X'; }, AcisError::NotBinary},
      {"version out of range",
       [](Builder& m) {
         m.b[15] = 0;
         m.b[16] = 0;
       },
       AcisError::BadHeader},
      {"header string missing", [](Builder& m) { m.b[31] = 0x06; }, AcisError::BadHeader},
  };
  for (const HeaderCase& c : headers) {
    SCOPED_TRACE(c.what);
    Builder m = smallModel();
    c.damage(m);
    expectRefused(m, c.want);
  }
  // Damaged data after the model's records, then the end marker where `ended`.
  struct RecordCase {
    const char* what;
    void (*records)(Builder&);
    bool ended;
    AcisError want;
  } records[] = {
      {"unknown tag", [](Builder& m) { m.tag(0x7F); }, true, AcisError::BadTag},
      {"closing brace first",
       [](Builder& m) {
         m.ident("x");
         m.tag(0x10);
         m.tag(0x11);
       },
       true, AcisError::BadTag},
      {"open brace left open",
       [](Builder& m) {
         m.ident("x");
         m.tag(0x0F);
         m.tag(0x11);
       },
       true, AcisError::BadTag},
      {"nesting without end",
       [](Builder& m) {
         m.ident("x");
         for (int k = 0; k < 100; ++k) m.tag(0x0F);
       },
       false, AcisError::TooDeep},
      {"string longer than the data",
       [](Builder& m) {
         m.ident("x");
         m.tag(0x09);
         m.u32(0xFFFFFFF0u);
       },
       false, AcisError::Truncated},
      {"record without a name", [](Builder& m) { m.ptr(3); }, false, AcisError::BadTag},
  };
  for (const RecordCase& c : records) {
    SCOPED_TRACE(c.what);
    Builder m = smallModel();
    m.b.resize(m.b.size() - kEndSize);  // before the end marker
    c.records(m);
    if (c.ended) m.end();
    expectRefused(m, c.want);
  }
}

TEST(AcisBinary, StringsStayOnTheirLineAndPrintable) {
  Builder m;
  m.head({"name", "attrib"}, {-1, -1, -1});
  m.str(std::string("a\nb\x01\xE9") + "c");
  m.b.push_back(0x08);
  m.b.push_back(0x2C);
  m.b.push_back(0x01);  // 300 characters
  m.b.insert(m.b.end(), 300, 'x');
  m.tag(0x11);
  m.end();
  std::string sat;
  size_t used = 0;
  AcisError err;
  ASSERT_TRUE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err)) << acisErrorMessage(err);
  EXPECT_NE(sat.find("name-attrib $-1 $-1 $-1 $-1 6 a?b??c\n200 " + std::string(200, 'x') + " #\n"), std::string::npos)
      << sat;
  for (char c : sat) EXPECT_TRUE(c == '\n' || (c >= 32 && c <= 126));
}

TEST(AcisText, DamagedTextIsRefusedAndOldTextKept) {
  std::string sat = "stale";
  const char* bad[] = {
      "",
      "not sat",
      "20800 1 1 0\n16 Autodesk AutoCAD",
      "20800 1 1 0\n3 abc 1 x 1 y\n1 1e-6 1e-10\nbody $-1 -1 $-1\n",
      "20800 1 1 0\n3 abc 1 x 1 y\n1 1e-6 1e-10\nbody $-1 -1 $-1 { #\nEnd-of-ACIS-data\n",
      "20800 1 1 0\n3 abc 1 x 1 y\n1 1e-6 1e-10\nedge $-1 @99 short #\nEnd-of-ACIS-data\n",
      "99 1 1 0\n",
  };
  for (const char* t : bad) {
    EXPECT_FALSE(acisSatTextToLegacy(t, &sat)) << t;
    EXPECT_TRUE(sat.empty());
  }
  const char* old = "400 1 1 0\n3 abc 1 x 1 y\n1 1e-6 1e-10\nbody $-1 $1 $-1 $-1 #\nEnd-of-ACIS-data\n";
  ASSERT_TRUE(acisSatTextToLegacy(old, &sat));
  EXPECT_EQ(sat, old);
  ASSERT_TRUE(
      acisSatTextToLegacy("21500 9 1 0\n3 abc 1 x 0\n1 1e-6 1e-10\n-0 vertex $-1 -1 $-1 $4 0 $5 #\n"
                          "edge $-1 -1 $-1 $1 0 $2 1.5 $3 $4 forward @7 unknown #\nEnd-of-ASM-data\n",
                          &sat));
  EXPECT_EQ(sat,
            "600 2 1 0\n3 abc 1 x 1 -\n1 9.9999999999999995e-07 1e-10\nvertex $-1 $4 $5 #\n"
            "edge $-1 $1 0 $2 1.5 $3 $4 forward 7 unknown #\nEnd-of-ACIS-data\n");
}

TEST(AcisText, HeaderStringsCountedEitherWay) {
  // Libraries write the header strings as the records do ("@26 ezdxf ..."), CAD programs bare;
  // a count of 0 is an empty string, not the next word.
  const char* headers[] = {
      "700 0 1 0 \n@26 ezdxf v0.18.1 ACIS Builder @12 ACIS 32.0 NT @24 Thu Dec 17 10:42:25 2026 \n",
      "700 0 1 0\n26 ezdxf v0.18.1 ACIS Builder 12 ACIS 32.0 NT 24 Thu Dec 17 10:42:25 2026\n",
      "700 0 1 0\n@26 ezdxf v0.18.1 ACIS Builder 12 ACIS 32.0 NT @0 \n",
  };
  for (const char* h : headers) {
    SCOPED_TRACE(h);
    std::string sat;
    ASSERT_TRUE(acisSatTextToLegacy(std::string(h) + "1 9.9999999999999995e-007 1e-010 \n"
                                                     "body $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\n",
                                    &sat));
    EXPECT_EQ(sat.substr(0, 10), "600 2 1 0\n");
    EXPECT_NE(sat.find("\nbody $-1 $1 $-1 $-1 #\nlump $-1 $-1 $-1 $0 #\n"), std::string::npos) << sat;
  }
}

TEST(AcisBinary, OldVersionsKeepTheirLayout) {
  // Before 7.0 nothing is left out, and before 200 the header has no strings.
  Builder m("ACIS BinaryFile", 106);
  m.head({"body"}, {2});
  m.tag(0x11);
  m.end();
  std::string sat;
  size_t used = 0;
  AcisError err;
  ASSERT_TRUE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err)) << acisErrorMessage(err);
  EXPECT_EQ(sat, "106 1 1 0\nbody $-1 -1 $2 #\nEnd-of-ACIS-data\n");
}

TEST(AcisBinary, AsmFormEndsWithItsOwnMarkerAndKeepsLinesShort) {
  Builder m("ASM BinaryFile4", 22300);
  m.head({"spline", "surface"}, {-1});
  for (int k = 0; k < 40; ++k) m.pos(k * 1.0 / 3, k, -k);
  m.tag(0x11);
  m.end("ASM");
  std::string sat;
  size_t used = 0;
  AcisError err;
  ASSERT_TRUE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err)) << acisErrorMessage(err);
  EXPECT_EQ(used, m.b.size());
  size_t lines = 0, start = 0;
  for (size_t k = 0; k < sat.size(); ++k) {
    if (sat[k] != '\n') continue;
    EXPECT_LE(k - start, 240u);
    start = k + 1;
    ++lines;
  }
  EXPECT_GT(lines, 5u);
  SatRecords r = splitSat(sat);
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].size(), 2u + 120u);  // name, attribute pointer, 40 positions
  EXPECT_EQ(r.records[0][0], "spline-surface");
}

// ASM writers give a transform its whole field list as one text of tag 0x12 (a 4-byte length);
// the text stands in the record as its fields, not as a counted string.
TEST(AcisBinary, LiteralTextStandsAsTheRecordsFields) {
  struct Case {
    std::string literal, line;
  } cases[] = {
      {"1 0 0 0 1 0 0 0 1 5 6 7 1 no_rotate no_reflect no_shear ",
       "transform $-1 1 0 0 0 1 0 0 0 1 5 6 7 1 no_rotate no_reflect no_shear #"},
      // Line ends and tabs are blanks; a "#" would end the record and a control byte a line.
      {"0.5\t2\r\n3  #  a\x01"
       "b",
       "transform $-1 0.5 2 3 ? a?b #"},
      {"", "transform $-1 #"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Builder m("ASM BinaryFile4", 21800);
    m.head({"body"}, {-1, -1, 1}, false);
    m.tag(0x11);
    m.head({"transform"}, {}, false);
    m.tag(0x12);
    m.u32(uint32_t(c.literal.size()));
    m.b.insert(m.b.end(), c.literal.begin(), c.literal.end());
    m.tag(0x11);
    m.end("ASM");
    std::string sat;
    size_t used = 0;
    AcisError err;
    ASSERT_TRUE(acisBinaryToSat(m.b.data(), m.b.size(), &sat, &used, &err)) << acisErrorMessage(err);
    EXPECT_NE(sat.find("\nbody $-1 $-1 $-1 $1 #\n" + c.line + "\nEnd-of-ACIS-data\n"), std::string::npos) << sat;
  }
}

}  // namespace

TEST(AcisLineCuts, PiecesEndBeforeASpaceAndKeepCountedStringsWhole) {
  std::string words;
  for (int k = 0; k < 120; ++k) words += "1.25 ";
  words += "#";
  std::string counted = "attrib $-1 @300 " + std::string(150, 'a') + " " + std::string(149, 'b') + " $2 #";
  struct Case {
    std::string line;
    size_t wantCuts;
  } cases[] = {{"short line #", 0}, {words, 2}, {std::string(300, 'x'), 0}, {counted, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    std::vector<size_t> cuts = acisLineCuts(c.line, 255);
    EXPECT_EQ(cuts.size(), c.wantCuts);
    size_t start = 0;
    cuts.push_back(c.line.size());
    for (size_t cut : cuts) {
      ASSERT_GT(cut, start);
      if (cut < c.line.size()) {
        EXPECT_EQ(c.line[cut], ' ');
      }
      if (c.line.size() - start > 255 && cut - start > 255) {
        // Only a piece with no allowed cut inside the limit may be longer.
        std::string_view piece(c.line.data() + start, cut - start);
        EXPECT_TRUE(piece.find(' ', 1) == std::string_view::npos || piece.find('@') != std::string_view::npos);
      }
      start = cut;
    }
  }
  // The counted string is not cut inside: no cut falls within its 300 characters.
  size_t from = counted.find("@300") + 5, to = from + 300;
  for (size_t cut : acisLineCuts(counted, 255)) EXPECT_TRUE(cut <= from || cut >= to) << cut;
}

// Solids, regions and bodies of DXF files of 2004 and later: their ACIS text of a later version
// comes out of the kit in the layout the modeller reads, and the solid draws; a model that cannot
// be read leaves its entity without a model and the rewrite goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_repair.h"
#include "solids/sat/sat_parser.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/model_images.h"
#include "tests/support/read_file.h"

using namespace rvx::dwgkit;

namespace {

// The models of a text DXF's solids, regions and bodies, read back as the engine reads them:
// carets undone, each line decoded and ended.
std::vector<std::string> modelsOf(const std::vector<Pair>& pairs, size_t* solids = nullptr) {
  std::vector<std::string> out;
  bool in = false, has = false;
  if (solids) *solids = 0;
  for (const Pair& x : pairs) {
    if (x.code == "0") {
      in = x.value == "3DSOLID" || x.value == "REGION" || x.value == "BODY";
      has = false;
      if (in && solids) ++*solids;
      continue;
    }
    if (!in || (x.code != "1" && x.code != "3")) continue;
    if (!has) out.emplace_back();
    has = true;
    std::string line;
    for (size_t k = 0; k < x.value.size(); ++k) {
      char c = x.value[k];
      if (c == '^' && k + 1 < x.value.size() && x.value[k + 1] == ' ') ++k;
      line.push_back(c);
    }
    rvx::dwg::satDecode(line.data(), line.size());
    out.back() += line + "\n";
  }
  return out;
}

// The modeller's verdict on a model: a body read, or why not.
int parseModel(const std::string& sat, bool* body) {
  std::stringbuf buf(sat);
  satParser p(&buf);
  int r = p.parse();
  *body = r == satParser::kSuccess && p.firstBody() != nullptr;
  return r;
}

class KitSolids : public ::testing::Test {
 protected:
  ProcessResult run(const std::string& in, const std::string& out) { return images.convert(in, out); }
  std::vector<Pair> convert(const std::string& src, const std::string& name) {
    std::string copy = tree.at(name);
    EXPECT_EQ(ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0) << src;
    return dxfPairs(readFile(copy));
  }
  ModelImages images;
  TempTree& tree = images.tree;
};

std::string corpus(const char* rel) { return std::string(RVX_CORPUS_DIR) + "/" + rel; }

TEST_F(KitSolids, LaterModelsComeOutInTheLayoutTheModellerReads) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Case {
    const char* file;
    size_t models;
    bool transformed;  // a model places its body with a transform
  } cases[] = {
      {"dxf/ascii/example_2004.dxf", 3, false},
      {"dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 3, true},
      {"dxf/binary/acadsharp_sample_AC1018_binary.dxf", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> before = modelsOf(dxfPairs(readFile(corpus(c.file))));
    size_t solids = 0;
    std::vector<Pair> copy = convert(corpus(c.file), "copy.dxf");
    std::vector<std::string> models = modelsOf(copy, &solids);
    // Long lines are cut into pieces a group holds (carets add to the text, not the line).
    bool in = false;
    for (const Pair& x : copy) {
      if (x.code == "0") in = x.value == "3DSOLID" || x.value == "REGION" || x.value == "BODY";
      size_t carets = 0;
      for (size_t k = 0; k + 1 < x.value.size(); ++k) carets += x.value.compare(k, 2, "^ ") == 0;
      if (in && (x.code == "1" || x.code == "3")) {
        EXPECT_LE(x.value.size() - carets, 255u);
      }
    }
    if (std::string(c.file).find("/ascii/") != std::string::npos) {
      ASSERT_EQ(before.size(), c.models);
      bool body = false;
      EXPECT_EQ(parseModel(before[0], &body), satParser::kBadVersion);  // as the file holds it
    }
    EXPECT_EQ(solids, c.models);
    ASSERT_EQ(models.size(), c.models);
    bool transformed = false;
    for (const std::string& m : models) {
      EXPECT_EQ(m.compare(0, 4, "600 "), 0) << m.substr(0, 40);
      bool body = false;
      EXPECT_EQ(parseModel(m, &body), satParser::kSuccess);
      EXPECT_TRUE(body);
      transformed |= m.find("\ntransform ") != std::string::npos || m.find(" transform ") != std::string::npos;
    }
    EXPECT_EQ(transformed, c.transformed);
  }
}

// The copy's solids alone in a drawing framed on this box; without their model lines when
// `withModel` is false.
std::string soloSolids(const std::vector<Pair>& copy, bool withModel, const char* lo[2], const char* hi[2]) {
  std::vector<Pair> out = {{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$ACADVER"}, {"1", "AC1015"},  {"9", "$EXTMIN"},
                           {"10", lo[0]},    {"20", lo[1]},   {"30", "0"},       {"9", "$EXTMAX"}, {"10", hi[0]},
                           {"20", hi[1]},    {"30", "0"},     {"0", "ENDSEC"},   {"0", "SECTION"}, {"2", "ENTITIES"}};
  bool solid = false, inEntities = false;
  for (const Pair& x : copy) {
    if (x.code == "2" && (x.value == "ENTITIES" || x.value == "BLOCKS")) inEntities = x.value == "ENTITIES";
    if (x.code == "0") solid = inEntities && x.value == "3DSOLID";
    if (solid && (withModel || (x.code != "1" && x.code != "3"))) out.push_back(x);
  }
  out.push_back({"0", "ENDSEC"});
  out.push_back({"0", "EOF"});
  return dxfText(out);
}

TEST_F(KitSolids, ConvertedSolidDrawsWhereItIs) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::vector<Pair> copy = convert(corpus("dxf/ascii/example_2004.dxf"), "copy.dxf");
  // The solid spans 2229..4238 by 13562..14170; the drawing's saved view lies elsewhere.
  const char* lo[2] = {"2200", "13300"};
  const char* hi[2] = {"4300", "14400"};
  std::string bmp[2];
  for (int with = 0; with < 2; ++with) {
    std::string dxf = tree.at("solo" + std::to_string(with) + ".dxf");
    bmp[with] = tree.at("solo" + std::to_string(with) + ".bmp");
    std::ofstream(dxf) << soloSolids(copy, with == 1, lo, hi);
    ProcessResult r = run(dxf, bmp[with]);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  InkComparison ink = compareInk(bmp[1], bmp[0]);
  ASSERT_FALSE(ink.with.empty());
  ASSERT_EQ(ink.without.size(), ink.with.size());
  EXPECT_GT(ink.addedCount, 500u);  // the solid's edges across the page
  EXPECT_EQ(ink.lost, 0u);
}

TEST_F(KitSolids, DamagedModelLeavesTheSolidWithoutIt) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::vector<Pair> src = dxfPairs(readFile(corpus("dxf/ascii/example_2004.dxf")));
  // The first model cut in the middle of its fifth line: the text ends inside a record.
  std::vector<Pair> cut;
  bool solid = false;
  int lines = 0;
  for (const Pair& x : src) {
    if (x.code == "0") solid = x.value == "3DSOLID" && lines == 0;
    if (solid && (x.code == "1" || x.code == "3")) {
      ++lines;
      if (lines > 5) continue;
      if (lines == 5) {
        cut.push_back({x.code, x.value.substr(0, x.value.size() / 2)});
        continue;
      }
    }
    cut.push_back(x);
  }
  ASSERT_GT(lines, 5);
  std::string in = tree.at("cut.dxf");
  std::ofstream(in) << dxfText(cut);
  size_t solids = 0, solidsBefore = 0;
  size_t modelsBefore = modelsOf(cut, &solidsBefore).size();
  std::vector<Pair> copy = convert(in, "copy.dxf");
  std::vector<std::string> models = modelsOf(copy, &solids);
  EXPECT_EQ(models.size() + 1, modelsBefore);  // the others are converted
  EXPECT_EQ(solids, solidsBefore);             // the entity stays
  size_t before = 0, after = 0;
  for (const Pair& x : cut) before += x.code == "0" && x.value == "LINE";
  for (const Pair& x : copy) after += x.code == "0" && x.value == "LINE";
  EXPECT_GT(before, 0u);
  EXPECT_EQ(after, before);  // and so does the rest of the drawing
  // The program goes on to an image.
  ProcessResult r = run(in, tree.at("cut.png"));
  EXPECT_EQ(r.status, 0) << r.err;
}

// The model of a drawing read from text keeps its carets escaped, one read raw does not; the
// record's other tags keep their place; a model of the older layout stays as it was.
TEST(KitSolidLines, CaretsAndPlace) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  // The lines of the first solid of a 2004 drawing, as the text holds them.
  std::vector<std::string> text;
  bool solid = false, first = true;
  for (const Pair& x : dxfPairs(readFile(corpus("dxf/ascii/acadsharp_sample_AC1018_ascii.dxf")))) {
    if (x.code == "0") {
      if (solid && !text.empty()) first = false;
      solid = first && x.value == "3DSOLID";
    }
    if (solid && x.code == "1") text.push_back(x.value);
  }
  ASSERT_FALSE(text.empty());
  size_t carets = 0;
  for (const std::string& l : text) carets += l.find("^ ") != std::string::npos;
  ASSERT_GT(carets, 0u);
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "decoded strings" : "text strings");
    KDrawing d;
    d.rawStrings = raw;
    KSection& s = d.ensureSection("ENTITIES");
    KRecord r;
    r.tags.push_back(KTag::str(0, "3DSOLID"));
    r.tags.push_back(KTag::str(100, "AcDbModelerGeometry"));
    r.tags.push_back(KTag::num(70, 1));
    for (const std::string& l : text) {
      std::string t;
      for (size_t k = 0; k < l.size(); ++k) {
        t.push_back(l[k]);
        if (raw && l[k] == '^' && k + 1 < l.size() && l[k + 1] == ' ') ++k;
      }
      r.tags.push_back(KTag::str(1, t));
    }
    r.tags.push_back(KTag::str(8, "0"));
    s.records.push_back(r);
    SolidModelResult res = convertSolidModels(d);
    EXPECT_EQ(res.converted, 1u);
    EXPECT_EQ(res.dropped, 0u);
    const KRecord& o = d.section("ENTITIES")->records[0];
    std::string back;
    for (const KTag& t : o.tags) {
      if (t.code != 1 && t.code != 3) continue;
      std::string v;
      for (size_t k = 0; k < t.s.size(); ++k) {
        v.push_back(t.s[k]);
        if (!raw && t.s[k] == '^') {
          ASSERT_EQ(t.s[k + 1], ' ');
          ++k;
        }
      }
      rvx::dwg::satDecode(v.data(), v.size());
      back += v + "\n";
    }
    EXPECT_EQ(back.compare(0, 4, "600 "), 0) << back;
    EXPECT_EQ(o.tags.back().code, 8);  // the tags after the model keep their place
    bool body = false;
    EXPECT_EQ(parseModel(back, &body), satParser::kSuccess);
  }
  KDrawing old;
  KRecord r;
  r.tags = {KTag::str(0, "REGION"), KTag::str(1, "noo m n m"), KTag::str(1, "garbage that is not read")};
  old.ensureSection("BLOCKS").records.push_back(r);
  SolidModelResult res = convertSolidModels(old);
  EXPECT_EQ(res.converted + res.dropped, 0u);
  EXPECT_EQ(old.section("BLOCKS")->records[0].tags.size(), 3u);
}

TEST(KitSolidLines, LongLinesAreCutBetweenWords) {
  std::string line = "spline-surface $-1 ";
  for (int k = 0; k < 40; ++k) line += "1.2345678901234567 ";
  line += "@40 a counted string with spaces in it!! ";
  for (int k = 0; k < 40; ++k) line += "-7.6543210987654321 ";
  line += "#";
  const std::string word(300, 'x');
  struct Case {
    std::string line;
    size_t pieces;
  } cases[] = {{line, 7}, {"short line #", 1}, {word, 1}, {"a " + word + " b", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 30));
    std::vector<KTag> tags;
    modelLineTags(c.line, true, tags);
    ASSERT_EQ(tags.size(), c.pieces);
    std::string joined, spaced;
    for (size_t k = 0; k < tags.size(); ++k) {
      EXPECT_EQ(tags[k].code, k == 0 ? 1 : 3);
      if (tags[k].s.find('x') == std::string::npos) {
        EXPECT_LE(tags[k].s.size(), 255u);
      }
      if (k) {
        EXPECT_EQ(tags[k].s[0], ' ');  // each cut lies before a space
      }
      joined += tags[k].s;
      spaced += std::string(tags[k].s) + "\n";
    }
    EXPECT_EQ(joined, c.line);  // pieces joined end to end give the line back
    // Read as the engine reads them (a line end after each piece), the counted string stays whole.
    size_t at = c.line.find("@40 ");
    if (at != std::string::npos) {
      EXPECT_NE(spaced.find(c.line.substr(at, 44)), std::string::npos);
    }
  }
  std::vector<KTag> tags;
  modelLineTags("a^b", false, tags);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].s, "a^ b");
}

}  // namespace

namespace {

// The binary models of the ACDSDATA section of a text DXF (as ezdxf writes it), by handle.
std::map<std::string, std::string> storedModels(const std::vector<Pair>& pairs) {
  std::map<std::string, std::string> out;
  bool record = false;
  std::string property, handle, bytes;
  auto flush = [&] {
    if (record && !handle.empty() && !bytes.empty()) out[handle] = bytes;
    handle.clear();
    bytes.clear();
  };
  for (const Pair& x : pairs) {
    if (x.code == "0") {
      flush();
      record = x.value == "ACDSRECORD";
    } else if (x.code == "2") {
      property = x.value;
    } else if (record && x.code == "320") {
      handle = x.value;
    } else if (record && x.code == "310" && property == "ASM_Data") {
      for (size_t k = 0; k + 1 < x.value.size(); k += 2)
        bytes.push_back(char(std::stoi(x.value.substr(k, 2), nullptr, 16)));
    }
  }
  flush();
  return out;
}

}  // namespace

TEST_F(KitSolids, ModelsOfTheDataStoreSectionGoToTheirEntities) {
  const std::string dir = std::string(RVX_SOURCE_DIR) + "/tests/regen_solids/fixtures/releases/";
  for (const char* year : {"2013", "2018"}) {
    SCOPED_TRACE(year);
    std::vector<Pair> in = dxfPairs(readFile(dir + "solids_" + year + ".dxf"));
    ASSERT_EQ(storedModels(in).size(), 5u);
    std::vector<Pair> out = convert(dir + "solids_" + year + ".dxf", std::string("copy") + year + ".dxf");
    size_t solids = 0;
    std::vector<std::string> models = modelsOf(out, &solids);
    EXPECT_EQ(solids, 5u);
    ASSERT_EQ(models.size(), 5u);
    for (const std::string& m : models) {
      bool body = false;
      EXPECT_EQ(parseModel(m, &body), satParser::kSuccess) << m;
      EXPECT_TRUE(body);
    }
    bool section = false;
    for (size_t k = 0; k + 1 < out.size(); ++k) section |= out[k].code == "2" && out[k].value == "ACDSDATA";
    EXPECT_FALSE(section);  // release 2000 has no data store
  }
}

TEST(KitSolidLines, DataStoreRecordsThatHoldNoModel) {
  const std::string path = std::string(RVX_SOURCE_DIR) + "/tests/regen_solids/fixtures/releases/solids_2018.dxf";
  std::map<std::string, std::string> stored = storedModels(dxfPairs(readFile(path)));
  ASSERT_FALSE(stored.empty());
  const std::string model = stored.begin()->second;
  struct Case {
    const char* what;
    std::string bytes;
    int64_t count;
    bool handle;
    uint64_t entity;
    size_t converted, dropped;
  } cases[] = {
      {"sound", model, int64_t(model.size()), true, 0x2A, 1, 0},
      {"chunks longer than the count", model + "junk", int64_t(model.size()), true, 0x2A, 1, 0},
      {"chunks short of the count", model.substr(0, 40), int64_t(model.size()), true, 0x2A, 0, 0},
      {"no handle", model, int64_t(model.size()), false, 0x2A, 0, 0},
      {"another entity's handle", model, int64_t(model.size()), true, 0x2B, 0, 0},
      {"not a binary model", std::string(64, 'x'), 64, true, 0x2A, 0, 1},
      {"cut inside a record", model.substr(0, model.size() / 2), int64_t(model.size() / 2), true, 0x2A, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KDrawing d;
    KRecord solid;
    solid.tags = {KTag::str(0, "3DSOLID"),
                  KTag::hnd(5, c.entity),
                  KTag::str(100, "AcDbEntity"),
                  KTag::str(8, "0"),
                  KTag::str(100, "AcDbModelerGeometry"),
                  KTag::num(290, 1),
                  KTag::str(2, "{GUID}"),
                  KTag::str(100, "AcDb3dSolid")};
    d.ensureSection("ENTITIES").records.push_back(solid);
    KRecord rec;
    rec.tags = {KTag::str(0, "ACDSRECORD"), KTag::num(90, 1), KTag::str(2, "AcDbDs::ID"), KTag::num(280, 10)};
    if (c.handle) rec.tags.push_back(KTag::hnd(320, 0x2A));
    rec.tags.push_back(KTag::str(2, "ASM_Data"));
    rec.tags.push_back(KTag::num(280, 15));
    rec.tags.push_back(KTag::num(94, c.count));
    for (size_t k = 0; k < c.bytes.size(); k += 127) {
      KTag chunk = KTag::str(310, c.bytes.substr(k, 127));
      chunk.type = rvx::dwg::TagType::Binary;
      rec.tags.push_back(chunk);
    }
    d.ensureSection("ACDSDATA").records.push_back(rec);
    SolidModelResult res = convertSolidModels(d);
    EXPECT_EQ(res.converted, c.converted);
    EXPECT_EQ(res.dropped, c.dropped);
    EXPECT_EQ(d.section("ACDSDATA"), nullptr);
    const KRecord& o = d.section("ENTITIES")->records[0];
    if (c.converted) {
      // The version the release-2000 layout wants, then the model, after the subclass marker.
      ASSERT_GT(o.tags.size(), 7u);
      EXPECT_TRUE(o.tags[4].is(100, "AcDbModelerGeometry"));
      EXPECT_EQ(o.tags[5].code, 70);
      EXPECT_EQ(o.tags[6].code, 1);
      std::string first(o.tags[6].s);
      rvx::dwg::satDecode(first.data(), first.size());
      EXPECT_EQ(first.compare(0, 4, "600 "), 0) << first;
    } else {
      for (const KTag& t : o.tags) EXPECT_FALSE(t.code == 1 || t.code == 3);
    }
  }
}

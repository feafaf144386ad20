// The data store of DWG 2013 and later: the models of the corpus drawings found under their
// entities' handles, and a hand-made section with damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/dwg_datastore.h"
#include "tests/dwg_acis/acis_util.h"

using namespace rvx::dwg;

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(DataStore, CorpusModelsByHandle) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Case {
    const char* file;
    std::vector<uint64_t> handles;
  } cases[] = {
      {"dwg/R2018_AC1032/example_2018.dwg", {0x176, 0x2E1, 0x37D}},
      {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", {0xD65, 0xD69, 0xD6A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string f = acisReadFile(acisCorpus() + "/" + c.file);
    DwgDataStore ds;
    ASSERT_TRUE(dwgReadDataStore(bytesOf(f), f.size(), &ds));
    EXPECT_TRUE(ds.present);
    ASSERT_EQ(ds.acis.size(), c.handles.size());
    for (uint64_t h : c.handles) {
      auto it = ds.acis.find(h);
      ASSERT_NE(it, ds.acis.end()) << h;
      std::string sat;
      size_t used = 0;
      AcisError err;
      EXPECT_TRUE(acisBinaryToSat(it->second.data(), it->second.size(), &sat, &used, &err)) << acisErrorMessage(err);
      EXPECT_LE(used, it->second.size());
    }
  }
  // Releases before 2013 keep their models in the entities: no section, no error.
  std::string f = acisReadFile(acisCorpus() + "/dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg");
  DwgDataStore ds;
  EXPECT_TRUE(dwgReadDataStore(bytesOf(f), f.size(), &ds));
  EXPECT_FALSE(ds.present);
  EXPECT_TRUE(ds.acis.empty());
}

TEST(DataStore, DamagedFilesGiveNoModelAndNoCrash) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string f = acisReadFile(acisCorpus() + "/dwg/R2018_AC1032/example_2018.dwg");
  // The damage below is only worth something on a file whose whole gives its models.
  ASSERT_FALSE(f.empty()) << "the corpus drawing dwg/R2018_AC1032/example_2018.dwg is missing";
  {
    DwgDataStore whole;
    ASSERT_TRUE(dwgReadDataStore(bytesOf(f), f.size(), &whole));
    ASSERT_FALSE(whole.acis.empty());
  }
  for (size_t cut = 0; cut < f.size(); cut += 1009) {
    DwgDataStore ds;
    dwgReadDataStore(bytesOf(f), cut, &ds);
    for (auto& [h, v] : ds.acis) EXPECT_TRUE(acisIsBinary(v.data(), v.size()));
  }
  // A flipped byte in every page of the file: a page that fails its checksum is not used.
  for (size_t at = 0x100; at < f.size(); at += 251) {
    std::string g = f;
    g[at] = char(g[at] ^ 0x5A);
    DwgDataStore ds;
    dwgReadDataStore(bytesOf(g), g.size(), &ds);
    for (auto& [h, v] : ds.acis) EXPECT_TRUE(acisIsBinary(v.data(), v.size()));
  }
}

// A section with one model (handle 0xAB) and one picture (0xCD), laid out as the files have it.
struct Section {
  std::vector<uint8_t> b;
  size_t dataAt = 0, datidxAt = 0, segidxAt = 0x80;
  void u32(size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
  }
  void segment(size_t at, const char* name, uint32_t index, uint32_t size) {
    if (b.size() < at + size) b.resize(at + size);
    b[at] = 0xAC;
    b[at + 1] = 0xD5;
    std::memcpy(&b[at + 2], name, 6);
    u32(at + 8, index);
    u32(at + 16, size);
  }
  Section(const std::vector<uint8_t>& model) {
    b.assign(0x80, 0);
    std::memcpy(b.data(), "jard", 4);
    u32(24, uint32_t(segidxAt));
    u32(40, 2);
    datidxAt = segidxAt + 0x60;
    dataAt = datidxAt + 0x50;
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    uint32_t dataSize = uint32_t(0x30 + 40 + 4 + model.size() + 4 + sizeof png);
    segment(segidxAt, "segidx", 1, 0x60);
    const uint32_t segs[4][2] = {
        {0, 0}, {uint32_t(segidxAt), 0x60}, {uint32_t(datidxAt), 0x50}, {uint32_t(dataAt), dataSize}};
    for (int k = 0; k < 4; ++k) {
      u32(segidxAt + 0x30 + 12 * k, segs[k][0]);
      u32(segidxAt + 0x30 + 12 * k + 8, segs[k][1]);
    }
    segment(datidxAt, "datidx", 2, 0x50);
    u32(datidxAt + 0x30, 2);
    const uint32_t idx[2][3] = {{3, 0, 5}, {3, 20, 5}};
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j) u32(datidxAt + 0x38 + 12 * k + 4 * j, idx[k][j]);
    segment(dataAt, "_data_", 3, dataSize);
    size_t p = dataAt + 0x30;
    const uint32_t recs[2][5] = {{20, 1, 0xAB, 0, 0}, {20, 1, 0xCD, 0, uint32_t(4 + model.size())}};
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 5; ++j) u32(p + 20 * k + 4 * j, recs[k][j]);
    p += 40;
    u32(p, uint32_t(model.size()));
    std::memcpy(&b[p + 4], model.data(), model.size());
    p += 4 + model.size();
    u32(p, sizeof png);
    std::memcpy(&b[p + 4], png, sizeof png);
  }
};

std::vector<uint8_t> tinyModel() {
  std::string m = "ACIS BinaryFile";
  m.append(16, '\0');
  return std::vector<uint8_t>(m.begin(), m.end());
}

TEST(DataStore, HandMadeSection) {
  Section s(tinyModel());
  DwgDataStore ds;
  ASSERT_TRUE(dwgParseDataStore(s.b.data(), s.b.size(), &ds));
  ASSERT_EQ(ds.acis.size(), 1u);  // the picture is no model
  EXPECT_EQ(ds.acis.at(0xAB), tinyModel());

  struct Case {
    const char* what;
    void (*damage)(Section&);
    bool parses;  // else the whole section is refused
    bool kept;    // the model is still read from its data segment
  } cases[] = {
      {"record size", [](Section& s) { s.u32(s.dataAt + 0x30, 24); }, true, false},
      {"data offset past the segment", [](Section& s) { s.u32(s.dataAt + 0x30 + 16, 0x7FFFFFF0); }, true, false},
      {"item length past the segment", [](Section& s) { s.u32(s.dataAt + 0x30 + 40, 0xFFFFFFF0u); }, true, false},
      // A damaged data index loses no model: every data segment is read on its own too.
      {"record offset past the table", [](Section& s) { s.u32(s.datidxAt + 0x38 + 4, 36); }, true, true},
      {"record in a segment that is not data", [](Section& s) { s.u32(s.datidxAt + 0x38, 2); }, true, true},
      {"segment index past the table", [](Section& s) { s.u32(s.datidxAt + 0x38, 9999); }, true, true},
      {"not a data store", [](Section& s) { s.b[0] = 'X'; }, false, false},
      {"segment index offset past the end", [](Section& s) { s.u32(24, 0xFFFFFF00u); }, false, false},
      {"data index of another name", [](Section& s) { s.u32(40, 1); }, false, false},
      {"data index count too large", [](Section& s) { s.u32(s.datidxAt + 0x30, 1000000); }, false, false},
      {"segment size past the end", [](Section& s) { s.u32(s.segidxAt + 0x30 + 12 * 2 + 8, 0x7FFFFFFF); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Section d(tinyModel());
    c.damage(d);
    DwgDataStore out;
    EXPECT_EQ(dwgParseDataStore(d.b.data(), d.b.size(), &out), c.parses);
    EXPECT_EQ(out.acis.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(out.acis[0xAB], tinyModel());
    }
  }
  // Every cut of the section: refused or read, never past its end.
  for (size_t n = 0; n < s.b.size(); ++n) {
    DwgDataStore out;
    dwgParseDataStore(s.b.data(), n, &out);
    for (auto& [h, v] : out.acis) EXPECT_EQ(v, tinyModel());
  }
}

}  // namespace

namespace {

TEST(DataStore, EverySegmentOfDataIsRead) {
  // A second data segment after the first, with its own record and model (handle 0xEF), that
  // the data index does not name: its model is read as well as the first segment's.
  Section s(tinyModel());
  std::vector<uint8_t> other = tinyModel();
  other.back() = 7;  // a model of its own
  size_t at = s.b.size();
  uint32_t size = uint32_t(0x30 + 20 + 4 + other.size());
  s.segment(at, "_data_", 4, size);
  const uint32_t rec[5] = {20, 1, 0xEF, 0, 0};
  for (int j = 0; j < 5; ++j) s.u32(at + 0x30 + 4 * j, rec[j]);
  s.u32(at + 0x30 + 20, uint32_t(other.size()));
  std::memcpy(&s.b[at + 0x30 + 24], other.data(), other.size());
  DwgDataStore ds;
  ASSERT_TRUE(dwgParseDataStore(s.b.data(), s.b.size(), &ds));
  ASSERT_EQ(ds.acis.size(), 2u);
  EXPECT_EQ(ds.acis.at(0xAB), tinyModel());
  EXPECT_EQ(ds.acis.at(0xEF), other);
  // A segment that claims more than the section holds ends the walk, not the read.
  s.u32(at + 16, 0x7FFFFFFF);
  DwgDataStore cut;
  ASSERT_TRUE(dwgParseDataStore(s.b.data(), s.b.size(), &cut));
  EXPECT_EQ(cut.acis.size(), 1u);
}

}  // namespace

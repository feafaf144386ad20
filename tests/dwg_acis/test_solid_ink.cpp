// End to end: every drawing that holds solids, regions or bodies, and drawings of each DXF
// release written by ezdxf with a box, a cylinder, a sphere, a torus and a region, converts with
// the solids on the page: its image differs from the image of the same drawing with those
// entities erased.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dwgkit/kit_convert.h"
#include "tests/dwg_acis/acis_util.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/model_images.h"

namespace {

class SolidInk : public ::testing::Test {
 protected:
  // Pixels inked in the image of `with` and not in the image of `without`.
  size_t solidInk(const std::string& with, const std::string& without, const std::string& tag) {
    std::string a = tree.at(tag + "_with.bmp"), b = tree.at(tag + "_without.bmp");
    ProcessResult ra = images.convert(with, a), rb = images.convert(without, b);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_NE(ra.out.find("Completed"), std::string::npos) << ra.out;
    // Model texts of every version are read in their own layout, without complaints.
    EXPECT_EQ(ra.err.find("Syntax error"), std::string::npos) << ra.err;
    EXPECT_EQ(ra.err.find("Bad face orientation"), std::string::npos) << ra.err;
    EXPECT_EQ(ra.err.find("*** ERROR"), std::string::npos) << ra.err;
    InkComparison ink = compareInk(a, b);
    EXPECT_FALSE(ink.with.empty());
    EXPECT_EQ(ink.with.size(), ink.without.size());
    return ink.addedCount;
  }
  ModelImages images;
  TempTree& tree = images.tree;
};

bool isModelRecord(const std::string& t) { return t == "3DSOLID" || t == "REGION" || t == "BODY"; }

// The DXF text without its solids, regions and bodies.
std::string erased(const std::string& dxf) {
  std::vector<Pair> kept;
  bool drop = false;
  for (const Pair& p : dxfPairs(dxf)) {
    if (p.code == "0") drop = isModelRecord(p.value);
    if (!drop) kept.push_back(p);
  }
  return dxfText(kept);
}

TEST_F(SolidInk, EzdxfDrawingsOfEveryRelease) {
  const std::string dir = std::string(RVX_SOURCE_DIR) + "/tests/regen_solids/fixtures/releases/";
  for (const char* year : {"2000", "2004", "2010", "2013", "2018"}) {
    SCOPED_TRACE(year);
    std::string with = dir + "solids_" + year + ".dxf", without = dir + "solids_" + year + "_erased.dxf";
    EXPECT_GT(solidInk(with, without, year), 1000u);
  }
}

TEST_F(SolidInk, CorpusDrawingsHoldingSolids) {
  ASSERT_FALSE(acisCorpus().empty()) << "the corpus is missing";
  const char* files[] = {
      "dwg/R13_AC1012/example_r13.dwg",
      "dwg/R14_AC1014/acadsharp_sample_AC1014.dwg",
      "dwg/R2000_AC1015/TS1.dwg",
      "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg",
      "dwg/R2004_AC1018/example_2004.dwg",
      "dwg/R2007_AC1021/ATMOS-DC22S.dwg",
      "dwg/R2007_AC1021/example_2007.dwg",
      "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg",
      "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg",
      "dwg/R2018_AC1032/example_2018.dwg",
      "dxf/ascii/TS1_2000.dxf",
      "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf",
      "dxf/ascii/example_2004.dxf",
      "dxf/ascii/example_r13.dxf",
      "dxf/ascii/torus_r2000.dxf",
      "dxf/binary/acadsharp_sample_AC1018_binary.dxf",
  };
  int n = 0;
  for (const char* f : files) {
    SCOPED_TRACE(f);
    std::string src = acisCorpus() + "/" + f, tag = "c" + std::to_string(n++);
    std::string text = acisReadFile(src);
    ASSERT_FALSE(text.empty());
    std::string with = src;
    if (std::string(f).rfind("dxf/ascii/", 0) != 0) {
      // DWG and binary DXF: the program draws the release-2000 copy the kit makes, so the
      // solids are erased from that copy.
      with = tree.at(tag + "_copy.dxf");
      ASSERT_EQ(ConvertDrawingVersion(src.c_str(), with.c_str(), "ACAD2000", "DXF"), 0);
      text = acisReadFile(with);
    }
    std::string without = tree.at(tag + "_erased.dxf");
    std::ofstream(without, std::ios::binary) << erased(text);
    EXPECT_GT(solidInk(with, without, tag), 0u);
  }
}

}  // namespace

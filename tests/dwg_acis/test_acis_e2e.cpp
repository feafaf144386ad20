// End to end: the solid of a 2004 (model in the entity) and a 2018 drawing (model in the data
// store) reaches the image. The drawings' saved view does not show the solid, so the solid of
// the release-2000 copy, the one the program loads, is also drawn alone: with its model there is
// ink, without it none, and both releases and the DXF twin give the same ink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/dxf_pairs.h"
#include "tests/dwg_acis/acis_util.h"
#include "tests/support/model_images.h"

namespace {

class AcisEndToEnd : public ::testing::Test {
 protected:
  ProcessResult run(const std::string& in, const std::string& out) { return images.convert(in, out); }
  ModelImages images;
  TempTree& tree = images.tree;
};

// A drawing of release 2000 holding only the copy's 3DSOLID, its tags as the kit wrote them;
// `withModel` false drops its SAT lines, as the copy was before models were converted.
std::string soloSolid(const std::vector<Pair>& copy, bool withModel) {
  // Extents around the solid's points (2229..4238 by 13562..14170), which frame the page.
  std::vector<Pair> out = {{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$ACADVER"}, {"1", "AC1015"},  {"9", "$EXTMIN"},
                           {"10", "2200"},   {"20", "13300"}, {"30", "0"},       {"9", "$EXTMAX"}, {"10", "4300"},
                           {"20", "14400"},  {"30", "4"},     {"0", "ENDSEC"},   {"0", "SECTION"}, {"2", "ENTITIES"}};
  bool solid = false;
  for (const Pair& x : copy) {
    if (x.code == "0") solid = x.value == "3DSOLID";
    if (solid && (withModel || (x.code != "1" && x.code != "3"))) out.push_back(x);
  }
  out.push_back({"0", "ENDSEC"});
  out.push_back({"0", "EOF"});
  return dxfText(out);
}

TEST_F(AcisEndToEnd, SolidInkFromTheConvertedModel) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::vector<bool> masks[2], bare;
  const char* files[2] = {"dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(files[k]);
    std::string src = acisCorpus() + "/" + files[k];
    std::string png = tree.at("out" + std::to_string(k) + ".png");
    ProcessResult r = run(src, png);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Completed"), std::string::npos) << r.out;
    EXPECT_GT(acisReadFile(png).size(), 1000u);

    // The copy the program loads, its solid drawn alone (the saved view lies elsewhere).
    std::string copy = tree.at("copy" + std::to_string(k) + ".dxf");
    ASSERT_EQ(ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0);
    std::vector<Pair> pairs = dxfPairs(acisReadFile(copy));
    std::string with = tree.at("with" + std::to_string(k) + ".dxf"),
                without = tree.at("without" + std::to_string(k) + ".dxf");
    std::ofstream(with) << soloSolid(pairs, true);
    std::ofstream(without) << soloSolid(pairs, false);
    std::string withBmp = tree.at("with" + std::to_string(k) + ".bmp"),
                withoutBmp = tree.at("without" + std::to_string(k) + ".bmp");
    ASSERT_EQ(run(with, withBmp).status, 0);
    ASSERT_EQ(run(without, withoutBmp).status, 0);
    InkComparison ink = compareInk(withBmp, withoutBmp);
    ASSERT_FALSE(ink.with.empty());
    ASSERT_EQ(ink.with.size(), ink.without.size());
    if (k == 0) bare = ink.without;
    masks[k] = ink.added;
    EXPECT_GT(ink.addedCount, 500u);  // the solid's edges across the page
    EXPECT_EQ(ink.lost, 0u);
  }
  // The DXF twin's model (ACIS text of a later version, brought to the layout the modeller
  // reads) drawn alone the same way gives the same ink too.
  {
    std::string legacy;
    ASSERT_TRUE(
        rvx::dwg::acisSatTextToLegacy(satOfEntity(acisCorpus() + "/dxf/ascii/example_2004.dxf", 0x2E1), &legacy));
    rvx::dwg::satDecode(legacy.data(), legacy.size());  // into the stored form
    std::vector<Pair> twin = {
        {"0", "3DSOLID"}, {"5", "2E1"}, {"100", "AcDbEntity"}, {"8", "Tavolo 3"}, {"100", "AcDbModelerGeometry"},
        {"70", "1"}};
    std::istringstream lines(legacy);
    for (std::string line; std::getline(lines, line);) {
      std::string escaped;
      for (char c : line) {
        escaped.push_back(c);
        if (c == '^') escaped.push_back(' ');
      }
      twin.push_back({"1", escaped});
    }
    std::string in = tree.at("twin.dxf"), bmp = tree.at("twin.bmp");
    std::ofstream(in) << soloSolid(twin, true);
    ASSERT_EQ(run(in, bmp).status, 0);
    std::vector<bool> t = inkMask(acisReadFile(bmp));
    ASSERT_EQ(t.size(), masks[0].size());
    size_t differ = 0, ink = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      bool solid = t[i] && !bare[i];
      differ += solid != masks[0][i];
      ink += solid;
    }
    EXPECT_GT(ink, 500u);
    EXPECT_LE(differ, ink / 100);
  }
  // The model of the entity and the model of the data store give the same ink.
  ASSERT_EQ(masks[0].size(), masks[1].size());
  size_t differ = 0, ink = 0;
  for (size_t i = 0; i < masks[0].size(); ++i) {
    differ += masks[0][i] != masks[1][i];
    ink += masks[0][i];
  }
  EXPECT_LE(differ, ink / 100);
}

}  // namespace

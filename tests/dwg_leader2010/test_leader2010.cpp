// LEADER entities of 2010 and later against the same drawing saved as release 2000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tag_util.h"

namespace {

// The leader-specific groups of every LEADER (from its AcDbLeader marker up to the next
// entity or any extended data), in file order.
std::vector<std::vector<OwnedTag>> leaders(const std::string& file) {
  Collected c = collectFile(corpusDir() + "/" + file);
  EXPECT_EQ(c.error, rvx::dwg::TagError::None) << file;
  return subclassGroups(c.tags, "LEADER", "AcDbLeader");
}

std::vector<OwnedTag> without(const std::vector<OwnedTag>& s, std::vector<int> codes) {
  std::vector<OwnedTag> v;
  for (const OwnedTag& t : s) {
    bool drop = false;
    for (int c : codes) drop = drop || t.code == c;
    if (!drop) v.push_back(t);
  }
  return v;
}

const char* const kR2000 = "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg";

TEST(DwgLeader2010, Release2000LeaderKeepsItsFields) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto old = leaders(kR2000);
  ASSERT_EQ(old.size(), 1u);
  const auto& l = old[0];
  EXPECT_EQ(groupValues(l, 71), std::vector<double>{1});  // arrowhead
  EXPECT_EQ(groupValues(l, 72), std::vector<double>{0});  // straight segments
  EXPECT_EQ(groupValues(l, 73), std::vector<double>{0});  // MTEXT annotation
  EXPECT_EQ(groupValues(l, 76), std::vector<double>{3});
  auto bh = groupValues(l, 40), bw = groupValues(l, 41);
  ASSERT_EQ(bh.size(), 1u);
  ASSERT_EQ(bw.size(), 1u);
  EXPECT_NEAR(bh[0], 1.844821309997273, 1e-9);
  EXPECT_NEAR(bw[0], 16.37400410337938, 1e-9);
  auto x = groupValues(l, 10), y = groupValues(l, 20);
  ASSERT_EQ(x.size(), 3u);
  ASSERT_EQ(y.size(), 3u);
  EXPECT_NEAR(x[0], 717.8687154323397, 1e-9);
  EXPECT_NEAR(y[1], 48.53878603809858, 1e-9);
  EXPECT_NEAR(x[2], 740.3987500252849, 1e-9);
}

// 2010 and 2013 decode to the same vertices, flags, dimension style, annotation and
// directions as release 2000; only the annotation box size is not kept by the later files.
TEST(DwgLeader2010, LaterReleasesMatchRelease2000) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto old = leaders(kR2000);
  ASSERT_EQ(old.size(), 1u);
  for (const char* file :
       {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"}) {
    SCOPED_TRACE(file);
    auto neu = leaders(file);
    ASSERT_EQ(neu.size(), 1u);
    EXPECT_EQ(without(neu[0], {40, 41}), without(old[0], {40, 41}));
    EXPECT_EQ(groupValues(neu[0], 10).size(), 3u);
    bool annotation = false;
    for (const OwnedTag& t : neu[0]) annotation = annotation || (t.code == 340 && t.h == 0x513);
    EXPECT_TRUE(annotation);
  }
}

}  // namespace

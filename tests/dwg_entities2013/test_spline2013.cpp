// SPLINE entities of 2013 and later against the same drawings saved by earlier releases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tag_util.h"

namespace {

// The spline-specific groups of every SPLINE (from its AcDbSpline marker up to any extended
// data), in file order.
std::vector<std::vector<OwnedTag>> splines(const std::string& file) {
  Collected c = collectFile(corpusDir() + "/" + file);
  EXPECT_EQ(c.error, rvx::dwg::TagError::None) << file;
  return subclassGroups(c.tags, "SPLINE", "AcDbSpline");
}

TEST(DwgSpline2013, ControlPointSplineMatchesTheEarlierRelease) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto old = splines("dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg");
  auto neu = splines("dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg");
  ASSERT_EQ(old.size(), 2u);
  ASSERT_EQ(neu.size(), 2u);
  // Flags, degree, counts, tolerances, knots and control points, group for group.
  EXPECT_EQ(neu[0], old[0]);
  EXPECT_EQ(groupValues(neu[0], 72), std::vector<double>{8});
  EXPECT_EQ(groupValues(neu[0], 73), std::vector<double>{4});
  EXPECT_EQ(groupValues(neu[0], 40), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

// The second spline: 2010 keeps its control points only, 2013 its two fit points and end
// tangents. The fit points are the ends of the 2010 curve and the tangents its end
// derivatives (a single span on [0, 1]: 3 (P1 - P0) and 3 (P3 - P2)); the control points
// the decoder adds are the 2010 ones.
TEST(DwgSpline2013, FitPointSplineMatchesTheEarlierCurve) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto old = splines("dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg");
  auto neu = splines("dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg");
  ASSERT_EQ(old.size(), 2u);
  ASSERT_EQ(neu.size(), 2u);
  const auto& s = neu[1];
  EXPECT_EQ(groupValues(s, 70), std::vector<double>{8});
  EXPECT_EQ(groupValues(s, 71), std::vector<double>{3});
  EXPECT_EQ(groupValues(s, 74), std::vector<double>{2});
  EXPECT_EQ(groupValues(s, 44), std::vector<double>{1e-10});
  auto ox = groupValues(old[1], 10), oy = groupValues(old[1], 20);
  ASSERT_EQ(ox.size(), 4u);
  ASSERT_EQ(oy.size(), 4u);
  auto fx = groupValues(s, 11), fy = groupValues(s, 21);
  ASSERT_EQ(fx.size(), 2u);
  ASSERT_EQ(fy.size(), 2u);
  EXPECT_DOUBLE_EQ(fx[0], ox[0]);
  EXPECT_DOUBLE_EQ(fy[0], oy[0]);
  EXPECT_DOUBLE_EQ(fx[1], ox[3]);
  EXPECT_DOUBLE_EQ(fy[1], oy[3]);
  auto t0x = groupValues(s, 12), t0y = groupValues(s, 22), t1x = groupValues(s, 13), t1y = groupValues(s, 23);
  ASSERT_EQ(t0x.size(), 1u);
  ASSERT_EQ(t1x.size(), 1u);
  EXPECT_NEAR(t0x[0], 3 * (ox[1] - ox[0]), 1e-9);
  EXPECT_NEAR(t0y[0], 3 * (oy[1] - oy[0]), 1e-9);
  EXPECT_NEAR(t1x[0], 3 * (ox[3] - ox[2]), 1e-9);
  EXPECT_NEAR(t1y[0], 3 * (oy[3] - oy[2]), 1e-9);
  // Control points and knots derived from the fit data give the 2010 curve back.
  EXPECT_EQ(groupValues(s, 72), std::vector<double>{8});
  EXPECT_EQ(groupValues(s, 73), std::vector<double>{4});
  EXPECT_EQ(groupValues(s, 40), groupValues(old[1], 40));
  auto cx = groupValues(s, 10), cy = groupValues(s, 20), cz = groupValues(s, 30), oz = groupValues(old[1], 30);
  ASSERT_EQ(cx.size(), 4u);
  ASSERT_EQ(cy.size(), 4u);
  ASSERT_EQ(cz.size(), 4u);
  ASSERT_EQ(oz.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(cx[k], ox[k], 1e-9);
    EXPECT_NEAR(cy[k], oy[k], 1e-9);
    EXPECT_NEAR(cz[k], oz[k], 1e-9);
  }
}

// Fit-point splines of 2018 against the same drawing of 2004: fit data and the control points
// and knots derived from it agree group for group.
TEST(DwgSpline2013, FitPointSplinesOf2018MatchThe2004Drawing) {
  if (corpusDir().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto old = splines("dwg/R2004_AC1018/example_2004.dwg");
  auto neu = splines("dwg/R2018_AC1032/example_2018.dwg");
  ASSERT_EQ(old.size(), 2u);
  ASSERT_EQ(neu.size(), 2u);
  const size_t fits[] = {6, 5};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(neu[k], old[k]);
    EXPECT_EQ(groupValues(neu[k], 11).size(), fits[k]);
    EXPECT_EQ(groupValues(neu[k], 10).size(), fits[k] + 2);  // a cubic through them
    EXPECT_EQ(groupValues(neu[k], 40).size(), fits[k] + 6);
  }
}

}  // namespace

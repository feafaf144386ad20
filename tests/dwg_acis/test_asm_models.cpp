// Models that 2013 and later DXF keep in the data store (ACDSDATA), as ezdxf and CAD programs
// write them: converted to SAT and drawn where their data puts them; a model with a record that
// does not read draws nothing, and the modeller's complaint goes where its caller routes it.
// Also the isolines of the solids of a reported drawing, which must stay inside their solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "solids/geom/diagnostics.h"
#include "solids/render/solid_draw.h"
#include "tests/dwg_acis/acis_util.h"

using namespace rvx::dwg;

namespace {

std::string asmFixture(const char* name) {
  return std::string(RVX_SOURCE_DIR) + "/tests/regen_solids/fixtures/asm/" + name;
}

struct Drawing {
  std::string sat;
  size_t pos = 0;
  std::vector<std::array<double, 3>> vertices;
  int unreadable = -1;
};

int readSat(char* buf, int max, void* u) {
  Drawing* d = static_cast<Drawing*>(u);
  size_t n = std::min(size_t(max), d->sat.size() - d->pos);
  std::memcpy(buf, d->sat.data() + d->pos, n);
  d->pos += n;
  return int(n);
}
int begin(int, void*) { return 0; }
int end(void*) { return 0; }
int vertex(double x, double y, double z, void* u) {
  static_cast<Drawing*>(u)->vertices.push_back({x, y, z});
  return 0;
}

Drawing draw(std::string sat) {
  Drawing d;
  d.sat = std::move(sat);
  SolidContext ctx{readSat, begin, end, vertex, &d, 16, 4, 0, 4};
  acisDrawSolid(&ctx);
  d.unreadable = ctx.unreadable;
  return d;
}

// The SAT text of the model the data store of `path` keeps for its only entity of `kind`.
std::string storedSat(const std::string& path, const char* kind) {
  std::vector<uint64_t> handles = entityHandles(path, kind);
  EXPECT_EQ(handles.size(), 1u) << kind;
  if (handles.size() != 1) return "";
  std::string bytes = dataStoreModelOf(path, handles[0]);
  EXPECT_FALSE(bytes.empty()) << kind;
  std::string sat;
  size_t used = 0;
  AcisError err = AcisError::None;
  EXPECT_TRUE(acisBinaryToSat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &sat, &used, &err))
      << acisErrorMessage(err);
  return sat;
}

TEST(AsmModels, TransformsPlaceTheBoxAndTheSquare) {
  // The generator's models: corners in the model's own frame and the translation of its
  // transform (make_asm_fixtures.py).
  struct Case {
    const char* kind;
    std::array<double, 3> lo, hi, move;
  } cases[] = {
      {"3DSOLID", {-5, -10, -15}, {5, 10, 15}, {105, 60, 15}},
      {"REGION", {0, 0, 0}, {20, 10, 0}, {130, 50, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Drawing d = draw(storedSat(asmFixture("box_region_2018.dxf"), c.kind));
    EXPECT_EQ(d.unreadable, 0);
    ASSERT_FALSE(d.vertices.empty());
    // Every edge is straight: the lines reach the placed corners and go no farther.
    for (int k = 0; k < 3; ++k) {
      double lo = 1e300, hi = -1e300;
      for (const auto& v : d.vertices) {
        lo = std::min(lo, v[k]);
        hi = std::max(hi, v[k]);
      }
      EXPECT_NEAR(lo, c.lo[k] + c.move[k], 1e-9) << "axis " << k;
      EXPECT_NEAR(hi, c.hi[k] + c.move[k], 1e-9) << "axis " << k;
    }
  }
}

TEST(AsmModels, TheReportedSphereLiesOnItsSurface) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string sat = storedSat(acisCorpus() + "/dxf/ascii/xref_sphere.dxf", "3DSOLID");
  // Centre and radius from the model's own sphere record: "sphere-surface $-1 x y z r ...".
  SatRecords s = splitSat(sat);
  const std::vector<std::string>* sphere = nullptr;
  for (const auto& r : s.records)
    if (!r.empty() && r[0] == "sphere-surface") sphere = &r;
  ASSERT_NE(sphere, nullptr) << sat;
  ASSERT_GE(sphere->size(), 6u);
  double c[3] = {std::stod((*sphere)[2]), std::stod((*sphere)[3]), std::stod((*sphere)[4])};
  double r = std::stod((*sphere)[5]);
  ASSERT_GT(r, 0);
  Drawing d = draw(sat);
  EXPECT_EQ(d.unreadable, 0);
  ASSERT_GT(d.vertices.size(), 8u);
  double far = 0;
  for (const auto& v : d.vertices) {
    double dist =
        std::sqrt((v[0] - c[0]) * (v[0] - c[0]) + (v[1] - c[1]) * (v[1] - c[1]) + (v[2] - c[2]) * (v[2] - c[2]));
    EXPECT_NEAR(dist, r, 1e-4 * r);
    far = std::max(far, std::fabs(dist - r));
  }
  EXPECT_LT(far, 1e-4 * r);
}

TEST(AsmModels, ARecordThatDoesNotReadLeavesTheModelUndrawn) {
  std::string sat = storedSat(asmFixture("unreadable_2018.dxf"), "3DSOLID");
  ASSERT_NE(sat.find("transform"), std::string::npos);
  std::ostringstream routed;
  std::ostream* before = acisRouteDiagnostics(&routed);
  testing::internal::CaptureStderr();
  Drawing d = draw(sat);
  std::string err = testing::internal::GetCapturedStderr();
  acisRouteDiagnostics(before);
  EXPECT_EQ(d.unreadable, 1);
  EXPECT_TRUE(d.vertices.empty());
  EXPECT_EQ(err, "");
  EXPECT_NE(routed.str().find("Syntax error"), std::string::npos) << routed.str();
}

// The four solids of a reported drawing: boxes with a slot, a wedge, a bore and a bent hole
// (a torus face between two plane faces). Everything drawn stays inside the box of the model's
// points, which are the solid's corners.
TEST(SolidIsolines, StayInsideTheirSolids) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string path = acisCorpus() + "/dxf/ascii/3dsolids.dxf";
  std::vector<uint64_t> handles = entityHandles(path, "3DSOLID");
  ASSERT_EQ(handles.size(), 4u);
  for (uint64_t h : handles) {
    SCOPED_TRACE("handle " + std::to_string(h));
    std::string text = satOfEntity(path, h);
    std::string sat;
    ASSERT_TRUE(acisSatTextToLegacy(text, &sat));
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const auto& r : splitSat(sat).records) {
      if (r.empty() || r[0] != "point" || r.size() < 5) continue;
      for (int k = 0; k < 3; ++k) {
        double v = std::stod(r[r.size() - 3 + k]);
        lo[k] = std::min(lo[k], v);
        hi[k] = std::max(hi[k], v);
      }
    }
    Drawing d = draw(sat);
    EXPECT_EQ(d.unreadable, 0);
    ASSERT_FALSE(d.vertices.empty());
    size_t outside = 0;
    for (const auto& v : d.vertices)
      for (int k = 0; k < 3; ++k)
        if (v[k] < lo[k] - 1e-6 * (hi[k] - lo[k] + 1) || v[k] > hi[k] + 1e-6 * (hi[k] - lo[k] + 1)) {
          ++outside;
          break;
        }
    EXPECT_EQ(outside, 0u) << "of " << d.vertices.size() << " vertices";
  }
}

}  // namespace

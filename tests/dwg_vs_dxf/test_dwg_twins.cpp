// Corpus DWGs of every release, read through the DWG kit, against DXF saves of the same drawing
// (their twins: the same handles, written by the CAD program itself). The twins are read as
// plain DXF groups; what the kit hands the engine must give every entity the colour its twin
// gives it (the index, group 62, and the RGB of a true colour, group 420; a gradient fill its
// colours), and every entity of the 2013 and 2018 DWGs the twin's geometry.
//
// What the twins cannot settle, and why:
//  - a layer given only as RGB: release 2007 and later DWGs store no index beside it, and the CAD
//    program's own choice of index for a DXF is not always the nearest one (RGB 125,33,79 is
//    index 247 in the twin, (76,38,47), where 245, (127,63,79), is nearer): the index must be
//    the twin's or the one nearest to the RGB, the RGB itself the twin's;
//  - entities the two saves hold in different forms (the listed ones below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/aci_rgb.h"
#include "platform/dwg/dwg_colors.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "solids/acis/acis_entity.h"

namespace {

namespace fs = std::filesystem;
using rvx::dwg::Tag;
using rvx::dwg::TagError;
using rvx::dwg::TagSource;
using rvx::dwg::TagType;

struct Value {
  int code = 0;
  TagType type = TagType::String;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

struct Record {
  std::string type;
  std::vector<Value> tags;

  // The record's own colour: groups of the entity part (before the second subclass marker).
  int64_t group(int code, int64_t absent) const {
    int markers = 0;
    for (const Value& v : tags) {
      if (v.code == 100 && ++markers == 2) break;
      if (v.code == code) return v.i;
    }
    return absent;
  }
  // The first group of the code anywhere in the record.
  const Value* any(int code) const {
    for (const Value& v : tags)
      if (v.code == code) return &v;
    return nullptr;
  }
  int colour() const { return int(group(62, 256)); }
  int64_t rgb() const { return group(420, -1); }
};

struct Drawing {
  std::map<uint64_t, Record> entities;   // of the ENTITIES and BLOCKS sections, by handle
  std::map<std::string, Record> layers;  // by name
  bool read = false;
};

Drawing collect(TagSource& src) {
  Drawing out;
  std::string section;
  Record cur;
  bool inRecord = false;
  auto finish = [&] {
    if (!inRecord) return;
    inRecord = false;
    if (cur.type == "LAYER" && section == "TABLES") {
      for (const Value& v : cur.tags)
        if (v.code == 2) {
          out.layers[v.s] = cur;
          break;
        }
      return;
    }
    if (section != "ENTITIES" && section != "BLOCKS") return;
    for (const Value& v : cur.tags)
      if (v.code == 5) {
        out.entities[v.type == TagType::Handle ? uint64_t(v.i) : std::stoull(v.s, nullptr, 16)] = cur;
        break;
      }
  };
  Tag t;
  bool sectionName = false;
  while (src.next(t)) {
    if (t.code == 0) {
      finish();
      std::string type(t.str, t.len);
      sectionName = type == "SECTION";
      cur = Record{type, {}};
      inRecord = !sectionName && type != "ENDSEC" && type != "EOF";
      continue;
    }
    if (sectionName && t.code == 2) {
      section.assign(t.str, t.len);
      sectionName = false;
      continue;
    }
    if (!inRecord) continue;
    Value v;
    v.code = t.code;
    v.type = t.type;
    if (t.type == TagType::String || t.type == TagType::Binary)
      v.s.assign(t.str, t.len);
    else if (t.type == TagType::Double)
      v.d = t.d;
    else if (t.type == TagType::Handle)
      v.i = int64_t(t.h);
    else
      v.i = t.i;
    cur.tags.push_back(std::move(v));
  }
  finish();
  out.read = src.error() == TagError::None;
  return out;
}

Drawing twin(const fs::path& dxf) {
  TagError err{};
  auto src = rvx::dwg::openTagSource(dxf.c_str(), &err);
  if (!src) return {};
  return collect(*src);
}

Drawing throughKit(const fs::path& dwg) {
  auto src = ConvertDrawingToTags(dwg.c_str(), "DWG");
  if (!src) return {};
  return collect(*src);
}

std::string hex(uint64_t h) {
  std::ostringstream o;
  o << std::hex << std::uppercase << h;
  return o.str();
}

// The index nearest to an RGB by distance in RGB, over the device's own colour table.
int nearestIndex(int64_t rgb) {
  int best = 7;
  long bestDistance = -1;
  for (int i = 1; i < 256; ++i) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      long a = long(rvx::dwg::kAciRgb[i] >> shift & 0xFF) - long(rgb >> shift & 0xFF);
      d += a * a;
    }
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// The gradient groups of a HATCH: kind, colour count, then each colour's index and RGB.
std::string gradientOf(const Record& r) {
  std::ostringstream o;
  for (const Value& v : r.tags)
    if (v.code == 450 || v.code == 453 || v.code == 63 || v.code == 421)
      o << v.code << "=" << v.i << " ";
    else if (v.code == 470)
      o << "470=" << v.s << " ";
  return o.str();
}

fs::path corpus(const char* rel) { return fs::path(RVX_CORPUS_DIR) / rel; }

struct Twins {
  const char* dwg;
  const char* dxf;
  size_t atLeast;  // entities both files hold
  // Releases before 2004 hold no true colour and no gradient fill: there the index is the
  // twin's and a gradient fill is a solid fill of the gradient's first colour.
  bool trueColours = true;
};

const Twins kTwins[] = {
    {"dwg/R14_AC1014/acadsharp_sample_AC1014.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 300, false},
    {"dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 300, false},
    {"dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 300},
    {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 300},
    {"dwg/R2013_AC1027/gh109_1.dwg", "dxf/ascii/gh109_1_2013.dxf", 300},
    {"dwg/R13_AC1012/example_r13.dwg", "dxf/ascii/example_r13.dxf", 200, false},
    {"dwg/R2004_AC1018/example_2004.dwg", "dxf/ascii/example_2004.dxf", 200},
    {"dwg/R2007_AC1021/example_2007.dwg", "dxf/ascii/example_2004.dxf", 200},
    {"dwg/R2018_AC1032/example_2018.dwg", "dxf/ascii/example_2004.dxf", 200},
    {"dwg/R2000_AC1015/entities-3d.dwg", "dxf/ascii/entities-3d_2000.dxf", 15, false},
    {"dwg/R2000_AC1015/TS1.dwg", "dxf/ascii/TS1_2000.dxf", 50, false},
};

TEST(DwgTwins, EveryEntityHasTheColourOfItsTwin) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int trueColours = 0, gradients = 0;
  for (const Twins& p : kTwins) {
    SCOPED_TRACE(p.dwg);
    Drawing a = throughKit(corpus(p.dwg)), b = twin(corpus(p.dxf));
    ASSERT_TRUE(a.read);
    ASSERT_TRUE(b.read);
    size_t both = 0;
    std::vector<std::string> wrong;
    for (const auto& [h, want] : b.entities) {
      auto it = a.entities.find(h);
      if (it == a.entities.end()) continue;
      const Record& got = it->second;
      ++both;
      const bool gradient = want.type == "HATCH" && want.any(450) && want.any(450)->i;
      const int colour = gradient && !p.trueColours && want.any(63) ? int(want.any(63)->i) : want.colour();
      const int64_t rgb = p.trueColours ? want.rgb() : -1;
      if (got.colour() != colour || got.rgb() != rgb)
        wrong.push_back(want.type + " " + hex(h) + ": " + std::to_string(got.colour()) + "/" +
                        std::to_string(got.rgb()) + ", twin " + std::to_string(colour) + "/" + std::to_string(rgb));
      if (p.trueColours && rgb >= 0) ++trueColours;
      if (p.trueColours && gradient) {
        ++gradients;
        if (gradientOf(got) != gradientOf(want))
          wrong.push_back("HATCH " + hex(h) + " gradient " + gradientOf(got) + ", twin " + gradientOf(want));
      }
    }
    EXPECT_GE(both, p.atLeast);
    EXPECT_EQ(wrong, std::vector<std::string>{});
    for (const auto& [name, want] : b.layers) {
      auto it = a.layers.find(name);
      if (it == a.layers.end()) continue;
      const Record& got = it->second;
      EXPECT_EQ(got.rgb(), p.trueColours ? want.rgb() : -1) << "layer " << name;
      if (want.rgb() >= 0 && got.rgb() >= 0 && want.colour() != got.colour())
        EXPECT_EQ(std::abs(got.colour()), nearestIndex(want.rgb())) << "layer " << name;
      else
        EXPECT_EQ(got.colour(), want.colour()) << "layer " << name;
    }
  }
  // The twins hold entities in true colours and gradient fills: the checks above met them.
  EXPECT_GE(trueColours, 20);
  EXPECT_GE(gradients, 4);
}

// The numbers of an entity's geometry both writers give alike: its points of groups 10/20/30
// (a polyline's vertices, a text's insertion, a hatch's boundary points) in their order, the
// second points of groups 11/21/31 of the kinds that always write them, and the radius of a
// circle or an arc.
std::vector<std::pair<int, double>> geometryOf(const Record& r) {
  const bool second = r.type == "LINE" || r.type == "DIMENSION" || r.type == "ELLIPSE" || r.type == "3DFACE" ||
                      r.type == "SOLID" || r.type == "RAY" || r.type == "XLINE";
  const bool radius = r.type == "CIRCLE" || r.type == "ARC";
  std::vector<std::pair<int, double>> out;
  for (const Value& v : r.tags) {
    if (v.type != TagType::Double) continue;
    if (v.code == 10 || v.code == 20 || v.code == 30 || (second && (v.code == 11 || v.code == 21 || v.code == 31)) ||
        (radius && v.code == 40))
      out.emplace_back(v.code, v.d);
  }
  return out;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Kinds a release-2000 copy holds without their geometry (it has no such entity; they are
// drawn from their proxy graphics).
bool keptAsGraphics(const std::string& type) {
  for (const char* t : {"MESH", "ACAD_TABLE", "MULTILEADER", "ARC_DIMENSION", "LIGHT", "PDFUNDERLAY"})
    if (type == t) return true;
  return false;
}

TEST(DwgTwins, EveryEntityOfThe2013And2018DwgsHasTheGeometryOfItsTwin) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  // Entities whose two saves differ (every DWG save of the drawing, from 2000 or 2004 on, gives
  // what the DWG gives here): the DXF writer adds the end of the leader's hook line as a
  // vertex; the DXF holds the spline fitted anew.
  struct Case {
    const char* dwg;
    const char* dxf;
    size_t atLeast;
    std::vector<uint64_t> savedApart;
  } cases[] = {
      {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf", 300, {0x512}},
      {"dwg/R2013_AC1027/gh109_1.dwg", "dxf/ascii/gh109_1_2013.dxf", 300, {}},
      {"dwg/R2018_AC1032/example_2018.dwg", "dxf/ascii/example_2004.dxf", 200, {0x894}},
  };
  for (const Case& p : cases) {
    SCOPED_TRACE(p.dwg);
    Drawing a = throughKit(corpus(p.dwg)), b = twin(corpus(p.dxf));
    ASSERT_TRUE(a.read);
    ASSERT_TRUE(b.read);
    size_t both = 0;
    std::vector<std::string> wrong;
    for (const auto& [h, want] : b.entities) {
      auto it = a.entities.find(h);
      if (it == a.entities.end() || it->second.type != want.type || keptAsGraphics(want.type)) continue;
      if (std::find(p.savedApart.begin(), p.savedApart.end(), h) != p.savedApart.end()) continue;
      ++both;
      auto g = geometryOf(it->second), w = geometryOf(want);
      bool same = g.size() == w.size();
      for (size_t k = 0; same && k < g.size(); ++k) same = g[k].first == w[k].first && near(g[k].second, w[k].second);
      if (!same) {
        std::ostringstream o;
        o.precision(12);
        o << want.type << " " << hex(h) << ":";
        for (auto& [c, v] : g) o << " " << c << "=" << v;
        o << " | twin:";
        for (auto& [c, v] : w) o << " " << c << "=" << v;
        wrong.push_back(o.str());
      }
    }
    EXPECT_GE(both, p.atLeast);
    EXPECT_EQ(wrong, std::vector<std::string>{});
  }
}

// Polylines whose vertices carry ids (flag 1024, 2010 on): the vertices another reader finds in
// lc_dynblock_r2018.dwg's polyline ABD (they once came out as numbers past 1e67).
TEST(DwgTwins, PolylineVerticesWithIdsAreRead) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Drawing a = throughKit(corpus("dwg/R2018_AC1032/lc_dynblock_r2018.dwg"));
  ASSERT_TRUE(a.read);
  auto it = a.entities.find(0xABD);
  ASSERT_NE(it, a.entities.end());
  EXPECT_EQ(it->second.type, "LWPOLYLINE");
  const double want[] = {22.69, 8.99, 20.25, 8.45, 22.69, 8.26};
  auto g = geometryOf(it->second);
  ASSERT_EQ(g.size(), 6u);
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(g[k].second, want[k], 0.005) << k;
  // Every polyline of both dynamic-block drawings stays where drawings of metres and
  // millimetres lie (the largest real coordinates there are some 4.5e6).
  for (const char* rel : {"dwg/R2018_AC1032/lc_dynblock_r2018.dwg", "dwg/R2018_AC1032/ldwg_Dynblocks_2018.dwg"}) {
    SCOPED_TRACE(rel);
    Drawing d = throughKit(corpus(rel));
    ASSERT_TRUE(d.read);
    size_t polylines = 0;
    for (const auto& [h, r] : d.entities) {
      if (r.type != "LWPOLYLINE") continue;
      ++polylines;
      for (const auto& [code, v] : geometryOf(r)) EXPECT_LT(std::fabs(v), 1e8) << hex(h) << " group " << code;
    }
    EXPECT_GT(polylines, 40u);
  }
}

}  // namespace

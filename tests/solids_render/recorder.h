// Records what the modeller sends through a SolidContext: one group per begin .. end.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solids/render/solid_draw.h"

// Feeds a SAT text to acisDrawSolid through a SolidContext and keeps the begin, vertex and end
// calls that come back as groups of points. The constructor installs the callbacks, draw() runs
// the entry, and a test then reads the groups directly or through withMode(). Neither the read
// position nor the groups are reset, so use a new recorder for each draw.
struct Group {
  int mode = 0;
  std::vector<aPoint> points;
  bool ended = false;
};

struct SolidRecorder {
  std::string text;
  size_t offset = 0;
  int maxAsked = 0;
  std::vector<Group> groups;
  SolidContext ctx{};

  explicit SolidRecorder(std::string sat, int samples = 8, int isolines = 4, int level = 0, int nurbsIsolines = 0)
      : text(std::move(sat)) {
    // Hands out the text in pieces: 1200 characters with max 512 give 512, 512, 176 and then 0.
    ctx.readCallback = [](char* buf, int max, void* u) {
      auto* r = static_cast<SolidRecorder*>(u);
      if (max > r->maxAsked) r->maxAsked = max;
      size_t n = std::min(static_cast<size_t>(max), r->text.size() - r->offset);
      r->text.copy(buf, n, r->offset);
      r->offset += n;
      return static_cast<int>(n);
    };
    ctx.beginCallback = [](int mode, void* u) {
      auto* r = static_cast<SolidRecorder*>(u);
      r->groups.push_back(Group{mode, {}, false});
      return 0;
    };
    ctx.endCallback = [](void* u) {
      auto* r = static_cast<SolidRecorder*>(u);
      if (!r->groups.empty()) r->groups.back().ended = true;
      return 0;
    };
    ctx.vertexCallback = [](double x, double y, double z, void* u) {
      auto* r = static_cast<SolidRecorder*>(u);
      if (!r->groups.empty()) r->groups.back().points.emplace_back(x, y, z);
      return 0;
    };
    // The callbacks cast this pointer back, so a copied recorder would still read from and record
    // into its source.
    ctx.userData = this;
    ctx.curveSamples = samples;
    ctx.isolineCount = isolines;
    ctx.toleranceLevel = level;
    ctx.nurbsIsolineCount = nurbsIsolines;
  }
  int draw() { return acisDrawSolid(&ctx); }
  // The pointers refer into groups and dangle once it grows or the recorder goes away.
  std::vector<const Group*> withMode(int mode) const {
    std::vector<const Group*> out;
    for (const Group& g : groups)
      if (g.mode == mode) out.push_back(&g);
    return out;
  }
};

inline std::string readFixture(const char* name) {
  std::ifstream in(std::string(RVX_SOLID_FIXTURES) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

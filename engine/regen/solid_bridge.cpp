// Solids, regions and bodies: their SAT text goes to the solid modeller, whose polylines come
// back through callbacks and are drawn with the line primitive.
#include "engine/regen/solid_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/entity.h"
#include "engine/regen/curves.h"
#include "engine/regen/line.h"
#include "engine/regen/views.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "platform/dwg/acis_binary.h"
#include "solids/geom/diagnostics.h"
#include "solids/render/solid_draw.h"

namespace {

// The modeller's own diagnostic texts never reach the program's standard error: what the user
// learns of a solid is the drawing's note that its model could not be read. For the span of one
// call into the modeller they go to a stream without a buffer, which drops them.
class ModellerDiagnosticsHeld {
 public:
  ModellerDiagnosticsHeld() : mBefore(acisRouteDiagnostics(&mDropped)) {}
  ~ModellerDiagnosticsHeld() { acisRouteDiagnostics(mBefore); }
  ModellerDiagnosticsHeld(const ModellerDiagnosticsHeld&) = delete;
  ModellerDiagnosticsHeld& operator=(const ModellerDiagnosticsHeld&) = delete;

 private:
  std::ostream mDropped{nullptr};
  std::ostream* mBefore;
};

// The model text handed to the modeller. Text of ACIS 7.0 and later (what current programs and
// libraries write into DXF of every release) is first rewritten into the record layout the
// modeller reads, the same rewrite the DWG kit applies to the drawings it converts.
struct SatReader {
  std::string text;
  size_t at = 0;
};

bool satLoad(MemBlob* blob, SatReader* r) {
  int32_t n = blobLength(blob);
  if (n <= 0) return false;
  BlobStream* s = blobOpenRead(blob);
  if (!s) return false;
  r->text.resize(size_t(n));
  bool ok = blobRead(s, r->text.data(), n) != 0;
  blobClose(s);
  if (!ok) return false;
  size_t k = r->text.find_first_not_of(" \t\r\n");
  if (k != std::string::npos && r->text[k] >= '0' && r->text[k] <= '9' &&
      std::strtol(r->text.c_str() + k, nullptr, 10) >= 700) {
    std::string legacy;
    // A text the rewrite refuses goes to the modeller as it is, which refuses it in turn.
    if (rvx::dwg::acisSatTextToLegacy(r->text, &legacy)) r->text.swap(legacy);
  }
  return true;
}

int satRead(SatReader* r, char* buffer, int maxBytes) {
  if (maxBytes <= 0 || r->at >= r->text.size()) return 0;
  size_t n = std::min(size_t(maxBytes), r->text.size() - r->at);
  std::memcpy(buffer, r->text.data() + r->at, n);
  r->at += n;
  return int(n);
}

// ---- solids drawn through the line primitive ----

struct SatSolidUser {
  SolidLineArgs* line;
  SatReader reader;
  int32_t quality;  // the entity's curve quality (0: chords by size on the device)
};

// The points of the current group; one solid is drawn at a time.
struct SatSolidPoints {
  double (*points)[3];
  int32_t count;
  int32_t free;
  int mode;
  uint8_t failed;
};
SatSolidPoints gSatPoints;
// Whether the last solid handed to the modeller had a model it could read.
bool gSatUnreadable = false;

void satPointsRelease() {
  std::free(gSatPoints.points);
  gSatPoints.points = nullptr;
  gSatPoints.count = gSatPoints.free = 0;
}

int satSolidRead(char* buffer, int maxBytes, void* user) {
  return satRead(&static_cast<SatSolidUser*>(user)->reader, buffer, maxBytes);
}

int satSolidBegin(int mode, void*) {
  satPointsRelease();
  gSatPoints.mode = mode;
  return 0;
}

int satSolidVertex(double x, double y, double z, void*) {
  if (gSatPoints.free == 0) {
    int32_t want = gSatPoints.count + 128;
    if (want < gSatPoints.count) {  // the count cannot grow further
      gSatPoints.failed = 1;
      return 0;
    }
    void* grown = std::realloc(gSatPoints.points, size_t(want) * sizeof *gSatPoints.points);
    if (!grown) {
      gSatPoints.failed = 1;
      return 0;
    }
    gSatPoints.points = static_cast<double(*)[3]>(grown);
    gSatPoints.free = 128;
  }
  double* p = gSatPoints.points[gSatPoints.count++];
  p[0] = x;
  p[1] = y;
  p[2] = z;
  gSatPoints.free--;
  return 0;
}

void satSolidLine(SolidLineArgs* a, double* from, double* to) {
  regenDrawLine(a->db, from, to, a->block, a->viewports, a->linetype, a->linetypeDb, a->wide, a->serial, a->total);
}

int satSolidEnd(void* user) {
  SolidLineArgs* a = static_cast<SatSolidUser*>(user)->line;
  int32_t n = gSatPoints.count;
  if (gSatPoints.mode == 3) {
    for (int32_t i = 0; i + 1 < n; ++i) satSolidLine(a, gSatPoints.points[i], gSatPoints.points[i + 1]);
  } else if (gSatPoints.mode == 1) {
    for (int32_t i = 0; i + 1 < n; i += 2) satSolidLine(a, gSatPoints.points[i], gSatPoints.points[i + 1]);
  }
  satPointsRelease();
  gSatPoints.mode = 0;
  return 0;
}

// ---- region outlines collected as 2D point lists ----

struct Pt2 {
  double x, y;
};

struct BoundaryUser {
  SatReader reader;
  std::vector<std::vector<Pt2>> lists;
  int mode = 0;
};

int satBoundaryRead(char* buffer, int maxBytes, void* user) {
  return satRead(&static_cast<BoundaryUser*>(user)->reader, buffer, maxBytes);
}

void satBoundaryNewList(BoundaryUser* u) { u->lists.emplace_back(); }

int satBoundaryBegin(int mode, void* user) {
  auto* u = static_cast<BoundaryUser*>(user);
  u->mode = mode;
  satBoundaryNewList(u);
  return 0;
}

int satBoundaryVertex(double x, double y, double, void* user) {
  auto* u = static_cast<BoundaryUser*>(user);
  if (u->lists.empty() || (u->mode == 1 && u->lists.back().size() >= 2)) satBoundaryNewList(u);
  u->lists.back().push_back({x, y});
  return 0;
}

int satBoundaryEnd(void*) { return 0; }

bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b) + 1) * 1e-6; }
bool samePoint(const Pt2& a, const Pt2& b) { return nearlyEqual(a.x, b.x) && nearlyEqual(a.y, b.y); }

// Joins lists whose ends meet into longer ones.
void satBoundaryJoin(std::vector<std::vector<Pt2>>& lists) {
  std::vector<bool> gone(lists.size(), false);
  for (size_t l = 0; l < lists.size(); ++l) {
    if (gone[l] || lists[l].empty()) continue;
    std::vector<Pt2>& L = lists[l];
    for (size_t k = 0; k < lists.size(); ++k) {
      if (k == l || gone[k] || lists[k].empty()) continue;
      std::vector<Pt2>& K = lists[k];
      if (samePoint(K.back(), L.front())) {
        K.insert(K.end(), L.begin() + 1, L.end());
      } else if (samePoint(K.back(), L.back())) {
        for (size_t i = L.size() - 1; i-- > 0;) K.push_back(L[i]);
      } else {
        continue;
      }
      gone[l] = true;  // satBoundaryRemove
      break;
    }
  }
  std::vector<std::vector<Pt2>> kept;
  for (size_t l = 0; l < lists.size(); ++l)
    if (!gone[l] && !lists[l].empty()) kept.push_back(std::move(lists[l]));
  lists.swap(kept);
}

// The direction a viewport looks along, in the coordinates its matrix takes (the solid's own):
// the one that does not move a point on the device, so the cross product of the matrix's
// device x and y columns. Zero for a matrix that flattens the drawing.
void viewportDirection(const Mat4 m, double d[3]) {
  double x[3] = {m[0][0], m[1][0], m[2][0]}, y[3] = {m[0][1], m[1][1], m[2][1]};
  d[0] = x[1] * y[2] - x[2] * y[1];
  d[1] = x[2] * y[0] - x[0] * y[2];
  d[2] = x[0] * y[1] - x[1] * y[0];
  double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(l > 0) || !std::isfinite(l)) {
    d[0] = d[1] = d[2] = 0;
    return;
  }
  for (int k = 0; k < 3; ++k) d[k] /= l;
}

bool sameDirection(const double a[3], const double b[3]) {
  double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-18;
}

int satArcSegments(double radius, double sweep, void* user) {
  const SolidLineArgs* a = static_cast<SatSolidUser*>(user)->line;
  const RegenState* st = a->db ? a->db->regenState : nullptr;
  return curveArcSegments(st, sweep, radius, static_cast<SatSolidUser*>(user)->quality);
}

}  // namespace

int regenDrawSatSolid(SolidRequest* request, int32_t*) {
  gSatUnreadable = true;
  if (!request || !request->sat) return 0;
  SatSolidUser user{&request->line, {}, request->curveQuality < 0 ? 0 : request->curveQuality};
  if (!satLoad(request->sat, &user.reader)) return 0;
  SolidContext ctx{};
  ctx.readCallback = satSolidRead;
  ctx.beginCallback = satSolidBegin;
  ctx.endCallback = satSolidEnd;
  ctx.vertexCallback = satSolidVertex;
  ctx.userData = &user;
  ctx.curveSamples = user.quality;
  ctx.isolineCount = 4;
  ctx.toleranceLevel = 0;
  ctx.nurbsIsolineCount = 4;
  ctx.arcSegments = satArcSegments;
  gSatPoints.failed = 0;

  // Outlines depend on the direction of view, so viewports that look along different
  // directions get the solid drawn once each, with the others masked.
  DrawingDb* db = request->line.db;
  RegenState* st = db ? db->regenState : nullptr;
  Mat4* viewports = request->line.viewports;
  int first = 0, last = 0;
  if (st && viewports) regenViewportRange(db, &first, &last);
  double dirs[REGEN_MAX_VIEWPORTS][3] = {};
  int group[REGEN_MAX_VIEWPORTS];
  int groups = 0;
  double groupDir[REGEN_MAX_VIEWPORTS][3] = {};
  for (int v = first; v < last; ++v) {
    group[v] = -1;
    if (!regenViewportDrawable(st, v)) continue;
    viewportDirection(viewports[v], dirs[v]);
    for (int g = 0; g < groups && group[v] < 0; ++g)
      if (sameDirection(groupDir[g], dirs[v])) group[v] = g;
    if (group[v] < 0) {
      std::memcpy(groupDir[groups], dirs[v], sizeof dirs[v]);
      group[v] = groups++;
    }
  }
  int r = 0;
  gSatUnreadable = false;
  ModellerDiagnosticsHeld held;
  if (groups <= 1) {
    if (groups == 1) std::memcpy(ctx.viewDir, groupDir[0], sizeof ctx.viewDir);
    r = acisDrawSolid(&ctx);
    gSatUnreadable = ctx.unreadable != 0;
    satPointsRelease();  // a group the modeller left open
    return r;
  }
  uint8_t saved[sizeof st->viewportMask];
  std::memcpy(saved, st->viewportMask, sizeof saved);
  for (int g = 0; g < groups; ++g) {
    std::memcpy(st->viewportMask, saved, sizeof saved);
    for (int v = first; v < last; ++v)
      if (group[v] != g) st->viewportMask[v >> 3] = uint8_t(st->viewportMask[v >> 3] | (1u << (v & 7)));
    std::memcpy(ctx.viewDir, groupDir[g], sizeof ctx.viewDir);
    user.reader.at = 0;
    r = acisDrawSolid(&ctx);
    gSatUnreadable = gSatUnreadable || ctx.unreadable != 0;
    satPointsRelease();
  }
  std::memcpy(st->viewportMask, saved, sizeof saved);
  return r;
}

int regenDrawSolid(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* linetype,
                   DrawingDb* linetypeDb, const EntityHeader* header, MemBlob* sat) {
  RegenState* st = db->regenState;
  if (st) ++st->entitySerial;
  SolidRequest req{};
  req.sat = sat;
  req.line = {db, block, viewports, linetype, linetypeDb, nullptr, st ? st->entitySerial : 0, 0.0};
  req.curveQuality = header ? curveQuality(header) : 0;
  int32_t word = 0;
  if (!gDevice->solidRenderer) return 0;
  return gDevice->solidRenderer(&req, &word);
}

void regenDrawSolidEntity(RegenWalk* w) {
  EntityRecord* r = w->record;
  MemBlob* sat = w->header->kind >= ENT_FIRST_CLASS_KIND ? r->proxy.blob3 : r->solid.sat;
  gSatUnreadable = false;
  regenDrawSolid(w->db, w->block, w->viewports, w->linetype, w->linetypeDb, w->header, sat);
  if (gSatUnreadable && gDevice->solidRenderer == regenDrawSatSolid) {
    const char* kind = w->header->kind == ENT_REGION    ? "REGION"
                       : w->header->kind == ENT_BODY    ? "BODY"
                       : w->header->kind == ENT_3DSOLID ? "3DSOLID"
                                                        : "class-based solid";
    engNote((std::string("the model of a ") + kind + " could not be read; it is not drawn").c_str());
  }
}

int16_t regionBoundaryFromSat(DrawingDb*, const EntityRecord* record, BlobStream* out, int32_t quality) {
  if (!record || !record->solid.sat || !out) return 0;
  BoundaryUser user;
  if (!satLoad(record->solid.sat, &user.reader)) return 0;
  SolidContext ctx{};
  ctx.readCallback = satBoundaryRead;
  ctx.beginCallback = satBoundaryBegin;
  ctx.endCallback = satBoundaryEnd;
  ctx.vertexCallback = satBoundaryVertex;
  ctx.userData = &user;
  ctx.curveSamples = quality < 0 ? 0 : quality;
  ctx.isolineCount = 4;
  ctx.toleranceLevel = 0;
  ctx.nurbsIsolineCount = 0;
  {
    ModellerDiagnosticsHeld held;
    acisDrawSolid(&ctx);
  }

  satBoundaryJoin(user.lists);
  int16_t ok = 1;
  auto put = [&](const Pt2& p) {
    double v[2] = {p.x, p.y};
    if (!blobWritePoint2(out, v)) ok = 0;
  };
  for (const auto& L : user.lists) {
    for (const Pt2& p : L) put(p);
    if (!samePoint(L.back(), L.front())) put(L.back());
  }
  // Back through the contours' starting points, so the whole output is one ring.
  for (size_t i = user.lists.size(); i-- > 1;) put(user.lists[i - 1].front());
  return ok;
}

// Solids, regions and bodies: their SAT text goes to the solid modeller, whose polylines come
// back through callbacks and are drawn with the line primitive.
#include "engine/regen/solid_bridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/entity.h"
#include "engine/regen/curves.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "solids/render/solid_draw.h"

namespace {

struct SatReader {
  BlobStream* stream;
  int32_t left;
};

int satRead(SatReader* r, char* buffer, int maxBytes) {
  if (!r->stream || maxBytes <= 0 || r->left <= 0) return 0;
  int32_t n = maxBytes < r->left ? maxBytes : r->left;
  if (!blobRead(r->stream, buffer, n)) return 0;
  r->left -= n;
  return int(n);
}

// ---- solids drawn through the line primitive ----

struct SatSolidUser {
  SolidLineArgs* line;
  SatReader reader;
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

}  // namespace

int regenDrawSatSolid(SolidRequest* request, int32_t*) {
  gSatUnreadable = true;
  if (!request || !request->sat) return 0;
  BlobStream* s = blobOpenRead(request->sat);
  if (!s) return 0;
  SatSolidUser user{&request->line, {s, blobLength(request->sat)}};
  SolidContext ctx{};
  ctx.readCallback = satSolidRead;
  ctx.beginCallback = satSolidBegin;
  ctx.endCallback = satSolidEnd;
  ctx.vertexCallback = satSolidVertex;
  ctx.userData = &user;
  ctx.curveSamples = request->curveQuality < 0 ? 0 : request->curveQuality;
  ctx.isolineCount = 4;
  ctx.toleranceLevel = 0;
  ctx.nurbsIsolineCount = 0;
  gSatPoints.failed = 0;
  int r = acisDrawSolid(&ctx);
  gSatUnreadable = ctx.unreadable != 0;
  satPointsRelease();  // a group the modeller left open
  blobClose(s);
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
    const char* kind = w->header->kind == ENT_REGION ? "REGION"
                       : w->header->kind == ENT_BODY ? "BODY"
                       : w->header->kind == ENT_3DSOLID ? "3DSOLID"
                                                        : "class-based solid";
    engNote((std::string("the model of a ") + kind + " could not be read; it is not drawn").c_str());
  }
}

int16_t regionBoundaryFromSat(DrawingDb*, const EntityRecord* record, BlobStream* out, int32_t quality) {
  if (!record || !record->solid.sat || !out) return 0;
  BlobStream* s = blobOpenRead(record->solid.sat);
  if (!s) return 0;
  BoundaryUser user;
  user.reader = {s, blobLength(record->solid.sat)};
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
  acisDrawSolid(&ctx);
  blobClose(s);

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

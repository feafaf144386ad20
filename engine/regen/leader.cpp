// LEADER entities: path, arrowhead (an arrow block of the drawing or a built-in shape), hook line
// and underline, sized and coloured by the leader's dimension style and its overrides.
#include "engine/regen/leader.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/dispatch.h"
#include "engine/regen/fill.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/spline.h"
#include "engine/regen/walk.h"
#include "engine/text/text_draw.h"
#include "engine/core/error_codes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The continuous linetype that arrowheads are drawn with: the drawing's first linetype.
void plainLinetype(const RegenState* st, LinetypeRecord* lt) {
  std::memset(static_cast<void*>(lt), 0, sizeof *lt);
  lt->handle = st->firstLinetypeHandle;
}

// One segment with its own serial, so each starts its own dash pattern.
void segment(RegenWalk* w, const double a[3], const double b[3], const LinetypeRecord* lt, DrawingDb* ltDb) {
  RegenState* st = w->db->regenState;
  double p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
  ++st->entitySerial;
  regenDrawLine(w->db, p, q, w->block, w->viewports, lt, ltDb, nullptr, st->entitySerial, 0.0);
}

// Arrow outlines ignore the leader's own linetype. Without memory for the record this one segment
// is reported and left out, and the arrow goes on.
void arrowSegment(RegenWalk* w, const double a[3], const double b[3]) {
  LinetypeRecord* lt = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
  if (!lt) {
    engReportNoMemory(ENG_ERR_LEADER_ARRAYS);
    return;
  }
  plainLinetype(w->db->regenState, lt);
  segment(w, a, b, lt, w->db);
  hostFree(lt);
}

double distance(const double a[3], const double b[3]) {
  double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Arrow names, compared without regard to case, for which a straight leader keeps running to its
// first vertex. Spline leaders are shortened regardless of this list.
bool skipsAdvance(const char* name) {
  for (const char* n : {"_NONE", "_OBLIQUE", "_ARCHTICK", "_DOTSMALL", "_INTEGRAL"})
    if (engCompareNoCase(name, n) == 0) return true;
  return false;
}

}  // namespace

// Moves the point in place along the line to the target: from (0,0,0) towards (10,0,0) by 2 gives
// (2,0,0). Coinciding points give no direction and leave it unmoved. The distance is not limited,
// so one longer than the gap passes the target.
void leaderAdvancePoint(double point[3], const double towards[3], double dist) {
  double d[3] = {towards[0] - point[0], towards[1] - point[1], towards[2] - point[2]};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0.0)) return;
  for (int k = 0; k < 3; ++k) point[k] += dist * d[k] / len;
}

// Draws the arrow from segments and fills, and may move first to where the leader line should
// begin. The caller passes its own path point for that, so the line drawn afterwards starts behind
// the arrow.
void leaderDrawBuiltinArrow(RegenWalk* w, double first[3], const double next[3], const char* name, double half,
                            int16_t spline) {
  int16_t kind = 8;
  dimArrowKindFromName(name, &kind);
  double s = 2.0 * half;
  // Kinds 6 and 8 have no shape here. A first segment shorter than two arrow lengths gets no arrow
  // either: with half = 1.25, s is 2.5 and at least 5 is needed.
  if (kind == 6 || kind == 8 || distance(first, next) < 2.0 * s) return;
  double A[3] = {first[0], first[1], first[2]};
  double d[4] = {next[0] - A[0], next[1] - A[1], next[2] - A[2], 1.0};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) d[k] /= len;
  const EntityHeader* h = w->header;
  double N[3] = {0.0, 0.0, 1.0};
  if (h->flags & ENT_FLAG_EXTRUSION) std::memcpy(N, h->extrusion, sizeof N);
  double p[4];
  // p lies across the leader within the entity's plane; with the normal along Z and the leader
  // along X it is Y.
  engCrossNormalised(N, d, p);
  double B[3], W1[3], W2[3];
  // Gives a point a units along the leader and b units across it, so the shapes below need no
  // angles.
  auto along = [&](double out[3], const double from[3], double a, double b) {
    for (int k = 0; k < 3; ++k) out[k] = from[k] + a * d[k] + b * p[k];
  };
  switch (kind) {
    // A head of length s and width s / 3: with s = 6, B is 6 along the leader and the corners lie
    // 1 to either side.
    case 0:
    case 1:
    case 2:
      along(B, A, s, 0.0);
      along(W1, B, 0.0, s / 6.0);
      along(W2, B, 0.0, -s / 6.0);
      break;
    case 3:
    case 4:
      // For the round shapes A is the centre, and B is where the leader crosses the circle of
      // radius s / 2.
      along(B, A, s / 2.0, 0.0);
      break;
    case 5:
      // A wider head whose half width is half its length: with s = 3, B lies 2.777777 along and
      // the corners about 1.389 to either side.
      along(B, A, s * 2.777777 / 3.0, 0.0);
      along(W1, B, 0.0, s * 2.777777 / 6.0);
      along(W2, B, 0.0, -s * 2.777777 / 6.0);
      break;
    default:  // 7, oblique
      // The two ends lie opposite each other about A, at 45 degrees to the leader, so A is the
      // middle of the stroke.
      along(W1, A, s / 2.0, s / 2.0);
      along(W2, A, -s / 2.0, -s / 2.0);
      break;
  }
  // These kinds get a closed outline. For the oblique one the three segments fall on the same
  // stroke.
  if (kind == 0 || kind == 1 || kind == 7) {
    arrowSegment(w, A, W1);
    arrowSegment(w, W1, W2);
    arrowSegment(w, W2, A);
  } else if (kind == 2 || kind == 5) {
    // Open heads have the two sides only, without a line across the back.
    arrowSegment(w, A, W1);
    arrowSegment(w, W2, A);
  }
  // The quad's last corner is repeated, which makes it a triangle.
  if (kind == 0) regenFillQuad(w->db, A, W1, W2, W2, w->viewports);
  if (kind == 3 || kind == 4) {
    int32_t n = 4 * engGetArcQuality();
    // An arc quality of zero or less would give no circle at all, so 30 segments are used instead.
    if (n <= 0) n = 30;
    double r = s / 2.0, prev[3];
    along(prev, A, 0.0, r);
    for (int32_t i = 1; i <= n; ++i) {
      double t = 2.0 * kPi * i / n, q[3];
      // At angle 0 this is the point r across the leader, the same as the starting prev, so the
      // circle closes at i = n. Kind 3 is filled as a fan of triangles from the centre.
      along(q, A, std::sin(t) * r, std::cos(t) * r);
      arrowSegment(w, prev, q);
      if (kind == 3) regenFillQuad(w->db, A, prev, q, q, w->viewports);
      std::memcpy(prev, q, sizeof prev);
    }
  }
  // Filled, closed and round shapes would have the line running through them, so the line begins
  // at B. Open heads move it only for splines, and the oblique stroke does not move it.
  if (kind == 0 || kind == 1 || kind == 3 || kind == 4 || ((kind == 2 || kind == 5) && spline))
    std::memcpy(first, B, sizeof B);
}

// Picks one of four ways: no arrow, too little room, the drawing's block or a built-in shape. The
// built-in routine shortens the leader itself; the other ways do so at the end of this one.
void leaderDrawArrow(RegenWalk* w, double first[3], const double next[3], const DbHandle* arrowBlock, double half,
                     int16_t spline) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  double s = 2.0 * half;
  BlockHeader* block = static_cast<BlockHeader*>(hostMalloc(sizeof(BlockHeader)));
  if (!block) {
    engReportNoMemory(ENG_ERR_LEADER_ARRAYS);
    return;
  }
  char name[512] = {0};
  if (!dbHandleIsNull(*arrowBlock) && dbSeekBlock(db, arrowBlock, block)) {
    std::memcpy(name, block->name, sizeof name);
    name[sizeof name - 1] = 0;
  }
  double advance = 0.0;
  bool doAdvance = true;
  if (std::strcmp(name, "_NONE") == 0) {
    // Takes effect for splines only, as a straight leader with this name is not advanced below:
    // with half = 1.25 a spline starts 1.25 further on.
    advance = half;
  } else if (distance(first, next) < 2.0 * s) {
    doAdvance = false;
  } else {
    DbHandle found{};
    // A missing name, an unknown block or one without entities falls back to the built-in shape.
    // The name is a copy, so it is still valid after the block header is freed.
    if (!name[0] || !dbFindBlockByName(db, name, &found) || !dbSeekBlock(db, &found, block) || !block->entities) {
      hostFree(block);
      leaderDrawBuiltinArrow(w, first, next, name, half, spline);
      return;
    }
    // The block entities reuse the engine's entity buffers: keep the leader's own.
    EntityHeader* h = w->header;
    auto* savedHeader = static_cast<EntityHeader*>(hostMalloc(sizeof(EntityHeader)));
    auto* savedRecord = static_cast<EntityRecord*>(hostMalloc(sizeof(EntityRecord)));
    auto* lt = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
    MemBlob* chain = blobCreate(4096);
    if (!savedHeader || !savedRecord || !lt || !chain) {
      hostFree(savedHeader);
      hostFree(savedRecord);
      hostFree(lt);
      if (chain) blobDestroy(chain);
      hostFree(block);
      engReportNoMemory(ENG_ERR_LEADER_ARRAYS);
      return;
    }
    std::memcpy(static_cast<void*>(savedHeader), h, sizeof *h);
    std::memcpy(static_cast<void*>(savedRecord), w->record, sizeof *savedRecord);
    plainLinetype(st, lt);
    Mat4 M;
    std::memcpy(M, w->block, sizeof M);
    matTranslate(first, M);
    // Points from the second vertex to the tip, so the block's X axis faces outwards: a tip at
    // (0,0) and next at (10,0) give (-10,0).
    double D[4] = {first[0] - next[0], first[1] - next[1], first[2] - next[2], 1.0};
    if (h->flags & ENT_FLAG_EXTRUSION) {
      Mat4 inv, t;
      std::memcpy(inv, gEngine->extrusionMatrix, sizeof inv);
      matInvert(inv);
      // The origin goes through the same inverse and is subtracted, so a translation in the matrix
      // drops out and D remains a direction. The angle is then measured in the entity's own plane.
      double origin[4] = {0, 0, 0, 1}, o[4], e[4];
      matTransformPoint(D, inv, e);
      matTransformPoint(origin, inv, o);
      for (int k = 0; k < 3; ++k) D[k] = e[k] - o[k];
      matMultiply(gEngine->extrusionMatrix, M, t);
      std::memcpy(M, t, sizeof M);
    }
    matRotateZ(engVectorAngle(D), M);
    // The block is scaled by the full arrow length, so one unit in it becomes s.
    matScale(s, s, s, M);
    DbHandle savedLayer = st->insertLayerHandle;
    uint8_t savedPass = st->paperPass;
    double savedCurve = st->curveScale;
    // The block's entities are drawn as an insert on the leader's layer. This value, the paper
    // pass and the curve scale are changed or exposed to the nested walk, so they are restored
    // after it.
    st->insertLayerHandle = h->layer;
    if (h->flags & ENT_FLAG_PAPER) st->paperPass = 1;
    st->xrefInsert = 0;
    regenChainAppend(chain, "");
    // The leader's own walk has to go on from its place in the list, so the cursor is kept across
    // the nested walk.
    DbListLink* cursor = dbListCurrent(w->list);
    dbRewindEntities(block->entities);
    regenDrawEntities(db, block->entities, M, w->colour, lt, nullptr, 0, int16_t(w->depth + 1), w->refNumber,
                      st->viewportMask, chain, nullptr, 1, w->trueColour);
    dbListSetCursor(w->list, cursor);
    st->curveScale = savedCurve;
    blobDestroy(chain);
    st->insertLayerHandle = savedLayer;
    // The caller still works with the leader's header and record, which the block's entities have
    // overwritten by now.
    std::memcpy(static_cast<void*>(h), savedHeader, sizeof *h);
    std::memcpy(static_cast<void*>(w->record), savedRecord, sizeof *savedRecord);
    st->paperPass = savedPass;
    hostFree(savedHeader);
    hostFree(savedRecord);
    hostFree(lt);
    advance = s;
  }
  if (doAdvance && (spline || !skipsAdvance(name))) leaderAdvancePoint(first, next, advance);
  hostFree(block);
  // The arrow's entities may have left another colour on the device; the rest of the leader needs
  // its own again.
  regenSendWalkColour(w);
}

int16_t regenDrawLeader(RegenWalk* w, EntLeader* r) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntityHeader* h = w->header;
  DimLeaderValues dv;
  dimReadStyleOverrides(db, h, &dv, &r->dimStyle);
  // Colour 0 leaves the walk's colour as it is, 256 takes the layer's, and other values are used
  // directly.
  if (dv.colour != 0) {
    w->colour = dv.colour == 256 ? w->layer.colour : dv.colour;
    // A number from the file that no device colour has is drawn in 7.
    if (w->colour < 0 || w->colour > 255) w->colour = 7;
    // The true colour is taken only along with a layer colour that was in range; after the
    // fallback to 7 it would contradict the number.
    w->trueColour = dv.colour == 256 && w->colour == w->layer.colour && (w->layer.trueColour & LAYER_TRUE_COLOUR_SET)
                        ? REGEN_TRUE_COLOUR_SET | (w->layer.trueColour & 0xFFFFFF)
                        : 0;
    regenSetColor(db, w->colour);
    if (w->trueColour) regenSendTrueColor(db, w->trueColour & 0xFFFFFF);
  }
  double scale = dv.scale;
  if (scale == 0.0) {
    scale = 1.0;
    // With a zero scale, a model space leader seen through a sheet's viewport is sized against the
    // sheet: a scale of 10 for viewport 0 and 0.5 for viewport 1 give 20. Otherwise the scale
    // stays 1.
    if (st->paperSpace && !(h->flags & ENT_FLAG_PAPER) && !st->paperPass && st->viewportsInUse > 1 &&
        st->viewports[1].linetypeScale != 0.0)
      scale = st->viewports[0].linetypeScale / st->viewports[1].linetypeScale;
  }
  // Length of the line under the text: a gap of 0.5 at scale 2 with a text width of 7 gives 8. The
  // width itself is not scaled.
  double hook = (dv.textPlacement != 0 && r->textWidth != 0.0) ? dv.gap * scale + r->textWidth : 0.0;
  double half = dv.arrowSize / 2.0 * scale;
  double s = 2.0 * half;
  // Everything the walk needs is copied out first: an arrow block reuses the entity buffers.
  const uint8_t arrowFlag = r->arrowhead, hookFlag = r->hookline, hookDir = r->hookDirection;
  const uint16_t annotationType = uint16_t(r->creation);
  const DbHandle annotation = r->annotation;
  double horiz[3];
  std::memcpy(horiz, r->horizDirection, sizeof horiz);
  int32_t count = uint16_t(r->vertexCount);
  if (r->vertices) {
    // A vertex takes 24 bytes, three doubles. A count of 10 with only 72 bytes stored is cut to 3,
    // so the array is not sized by a false count.
    int32_t stored = blobLength(r->vertices) / 24;
    if (count > stored) count = stored;
  } else {
    count = 0;
  }
  // Three vertices already make a curve: only one or two stay straight on a spline path.
  bool splinePath = (r->pathType & 1) && count >= 3;
  if (splinePath && count > 32000) count = 32000;  // the spline's fit count is 16-bit
  // The fit arrays of the spline path: count + 17 points, filled from index 1.
  int32_t cap = splinePath ? count + 17 : (count > 0 ? count : 1);
  auto* pts = static_cast<double*>(hostMalloc(sizeof(double) * 3 * size_t(cap)));
  if (!pts) {
    engReportNoMemory(ENG_ERR_LEADER_ARRAYS);
    return 0;
  }
  int32_t got = 0;
  if (count > 0) {
    BlobStream* in = blobOpenRead(r->vertices);
    if (in) {
      double* dst = splinePath ? pts + 3 : pts;
      while (got < count && blobReadPoint3(in, dst + 3 * got)) ++got;
      blobClose(in);
    }
  }
  // From here on, count is the number of points really read, so a short blob does not bring unset
  // memory into the path.
  count = got;
  bool arrowDrawn = false;
  if (!splinePath) {
    if (count > 0) {
      double P[3], prev[3];
      std::memcpy(P, pts, sizeof P);
      for (int32_t k = 0; k + 1 < count; ++k) {
        std::memcpy(prev, P, sizeof prev);
        std::memcpy(P, pts + 3 * (k + 1), sizeof P);
        // The hook line adds a corner one arrow length from the last vertex. With P = (10,5),
        // horiz = (1,0,0), s = 2 and hookDir 0, H is (8,5), and the path goes to H and then to P.
        if (k == count - 2 && hookFlag) {
          double d = hookDir ? 1.0 : -1.0, H[3];
          for (int c = 0; c < 3; ++c) H[c] = P[c] + d * s * horiz[c];
          // With two vertices the first segment is also the last, so the arrow has to point along
          // the line to H and not to P. The flag keeps the test below from drawing it twice.
          if (k == 0 && arrowFlag && !arrowDrawn) {
            leaderDrawArrow(w, prev, H, &dv.arrowBlock, half, 0);
            arrowDrawn = true;
          }
          segment(w, prev, H, w->linetype, w->linetypeDb);
          std::memcpy(prev, H, sizeof prev);
        }
        if (k == 0 && arrowFlag && !arrowDrawn) {
          // May move prev, so the segment has to be drawn after it.
          leaderDrawArrow(w, prev, P, &dv.arrowBlock, half, 0);
          arrowDrawn = true;
        }
        segment(w, prev, P, w->linetype, w->linetypeDb);
      }
      // Runs on from the last vertex, opposite to the hook corner: with P = (10,5), hookDir 0 and
      // hook = 8 it ends at (18,5). A single vertex draws no path but still gets this line.
      if (hook != 0.0 && annotationType == 0) {
        double e = hookDir ? -1.0 : 1.0, U[3];
        for (int c = 0; c < 3; ++c) U[c] = P[c] + e * hook * horiz[c];
        segment(w, P, U, w->linetype, w->linetypeDb);
      }
    }
  } else {
    // Index 1 holds the first vertex; the last vertex may get a point before it.
    int32_t n = count;
    double* last = pts + 3 * count;
    double* prev = pts + 3 * (count - 1);
    // Comes before the fit arrays are filled, because it moves the first point and the curve must
    // start there.
    if (arrowFlag) leaderDrawArrow(w, pts + 3, pts + 6, &dv.arrowBlock, half, 1);
    // A steep end gets a point that flattens the curve towards the text: from (0,0) to (4,4) with
    // s = 1 the slope is 1 and the added point is (3,3.5). Equal x values are left out, as the
    // slope would divide by zero.
    if (last[0] != prev[0] && std::fabs((last[1] - prev[1]) / (last[0] - prev[0])) > 0.75) {
      double sx = last[0] > prev[0] ? 1.0 : -1.0, sy = last[1] > prev[1] ? 1.0 : -1.0;
      double extra[3] = {last[0] - s * sx, last[1] - half * sy, last[2]};
      // The last vertex moves up one place before its old slot is overwritten. The spare room in
      // the array covers the extra point.
      std::memcpy(pts + 3 * (count + 1), last, 3 * sizeof(double));
      std::memcpy(last, extra, sizeof extra);
      ++n;
    }
    // The fit points of a cubic through them, in the spline code's three coordinate arrays.
    double* fit[3];
    for (int c = 0; c < 3; ++c) fit[c] = static_cast<double*>(hostMalloc(sizeof(double) * size_t(cap)));
    if (!fit[0] || !fit[1] || !fit[2]) {
      for (double* f : fit) hostFree(f);
      hostFree(pts);
      engReportNoMemory(ENG_ERR_LEADER_ARRAYS);
      return 0;
    }
    for (int32_t k = 0; k < cap; ++k)
      for (int c = 0; c < 3; ++c) fit[c][k] = k >= 1 && k <= n ? pts[3 * k + c] : 0.0;
    EntSpline sp{};
    sp.degree = 3;
    // Fits 16 bits, as at most 32000 vertices and one added point are counted.
    sp.fitCount = int16_t(n);
    // One serial for the whole curve, unlike the straight segments, which each take their own.
    ++st->entitySerial;
    curveDrawSpline(db, &sp, w->block, w->viewports, fit[0], fit[1], fit[2], w->linetype, w->linetypeDb,
                    engGetArcQuality(), nullptr, nullptr);
  }
  hostFree(pts);
  // A negative gap asks for a frame around the annotation. The request is left in gText for the
  // text code, with the gap unscaled; a leader without a frame clears it, so an earlier request
  // does not carry over.
  if (dv.gap < 0.0 && annotationType == 0 && !dbHandleIsNull(annotation)) {
    gText.frameRequest = annotation;
    gText.frameGap = std::fabs(dv.gap);
  } else {
    gText.frameRequest = DbHandle{};
  }
  return 1;
}

void regenDrawLeaderEntity(RegenWalk* w) { regenDrawLeader(w, &w->record->leader); }

// MLINE entities. The vertex blob holds, per vertex, the vertex, the segment direction and the
// miter direction (three points), then per element a counted list of distances (the element's
// offset along the miter, its start along the direction, then dash ends and starts) and a counted
// list of area-fill distances that are not used.
#include "engine/regen/mline.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/regen/curves.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/core/error_codes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Linetypes of one draw: the layer's, the BYBLOCK one, continuous, then one per style entry.
constexpr int kLayerLt = 0, kBlockLt = 1, kPlainLt = 2, kFirstStyleLt = 3;
constexpr int kMaxStyleEntries = 256;

struct Element {
  int16_t colour;  // resolved and mapped; -1: not sent
  bool visible;    // false: the element resolves to an off layer
  const LinetypeRecord* linetype;
  // P starts at the vertex, moves to the miter joint and then to the run's start, which S keeps;
  // prevS is S of the vertex before. L is the last point the dash walk reached, and savedL is L
  // after vertex 0, where a closed multiline ends.
  double P[3], L[3], S[3], prevS[3], savedL[3];
  // Pen state at L: true when the next vertex must join L to its miter joint.
  bool on;
};

void plainLinetype(const RegenState* st, LinetypeRecord* lt) {
  std::memset(static_cast<void*>(lt), 0, sizeof *lt);
  lt->handle = st->firstLinetypeHandle;
}

// BYBLOCK and BYLAYER resolved; numbers outside the colour map are not looked up.
int16_t resolveColour(int16_t c, int16_t byBlock, int16_t layer) {
  // One level only: a BYBLOCK colour of 256 is not resolved again and ends up as 7 in mapped. A
  // negative layer colour passes through and marks an off layer.
  if (c == 0)
    c = byBlock;
  else if (c == 256)
    c = layer;
  return c;
}

int16_t mapped(int16_t c) {
  if (c < 0) return -1;
  if (c > 255) return 7;
  return c == 0 ? 0 : engColorMap[c];
}

void sendColour(DrawingDb* db, int16_t c) {
  if (c >= 0) regenSetColor(db, c);
}

void line(RegenWalk* w, const double a[3], const double b[3], const LinetypeRecord* lt) {
  RegenState* st = w->db->regenState;
  double p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
  ++st->entitySerial;
  regenDrawLine(w->db, p, q, w->block, w->viewports, lt, w->linetypeDb, nullptr, st->entitySerial, 0.0);
}

// The frame of a half circle over a-b: origin at the midpoint, angle 0 pointing at a, in the
// entity's plane, then the block transform. Also gives the radius.
void capFrame(RegenWalk* w, const double a[3], const double b[3], Mat4 F, double* radius) {
  // For a = (0,2), b = (0,-2) without extrusion the radius is 2 and the turn pi/2, so (2,0,0) in F
  // lands on a.
  double C[3], A[4];
  for (int k = 0; k < 3; ++k) {
    C[k] = (a[k] + b[k]) / 2.0;
    A[k] = a[k] - C[k];
  }
  A[3] = 0.0;
  *radius = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
  std::memcpy(F, w->block, sizeof(Mat4));
  matTranslate(C, F);
  if (w->header->flags & ENT_FLAG_EXTRUSION) {
    Mat4 t, inv;
    matMultiply(gEngine->extrusionMatrix, F, t);
    std::memcpy(F, t, sizeof t);
    // The direction to a in the entity's plane (a vector: no translation).
    std::memcpy(inv, gEngine->extrusionMatrix, sizeof inv);
    inv[3][0] = inv[3][1] = inv[3][2] = 0.0;
    matInvert(inv);
    double e[4];
    matTransformPoint(A, inv, e);
    std::memcpy(A, e, 3 * sizeof(double));
  }
  const double origin[3] = {0, 0, 0};
  matRotateZ(regenPointAngle(origin, A), F);
}

// One frame-to-viewport matrix per viewport, and at least one even when the walk has none. The
// caller frees the array; null means memory ran out.
Mat4* arcMatrices(RegenWalk* w, const Mat4 F) {
  RegenState* st = w->db->regenState;
  int n = w->nviewports > 0 ? w->nviewports : 1;
  auto* m = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(n)));
  if (!m) return nullptr;
  for (int v = 0; v < n; ++v) matMultiply(F, st->viewports[v].matrix, m[v]);
  return m;
}

}  // namespace

// Writes one 16-byte entry: two shorts, an int and a double. regenDrawMline divides the table's
// length by 16 and reads the fields in this order, so both must change together.
int16_t mlineWriteStyleElement(BlobStream* s, const MlineStyleElement* e) {
  if (!s) {
    if (gEngine) gEngine->errorCode = ENG_ERR_XDATA_NULL_WRITER;
    return 0;
  }
  int16_t ok = blobWriteShort(s, e->colour);
  ok = ok && blobWriteShort(s, e->linetype);
  ok = ok && blobWriteInt(s, 0);
  ok = ok && blobWriteDouble(s, e->offset);
  return ok ? 1 : 0;
}

// Picks quadrants as atan2 does, from above -pi up to pi, except that coinciding points give
// -pi/2. For p = (-1,-1) and c at the origin, atan gives pi/4 and the left-half shift makes it
// -3pi/4.
double regenPointAngle(const double c[3], const double p[3]) {
  if (p[0] == c[0]) return p[1] > c[1] ? kPi / 2 : -kPi / 2;
  double a = std::atan((p[1] - c[1]) / (p[0] - c[0]));
  if (c[0] > p[0]) a = c[1] > p[1] ? a - kPi : a + kPi;
  return a;
}

// Two quarter arcs meet at the top of the cap, so each half takes the colour of the end it
// touches: ca at a, cb at b. sign 1 sweeps from a to b counter-clockwise in the frame, -1
// clockwise.
int16_t mlineDrawRoundCap(RegenWalk* w, const double a[3], const double b[3], double sign, int16_t ca, int16_t cb) {
  DrawingDb* db = w->db;
  Mat4 F;
  double r;
  capFrame(w, a, b, F, &r);
  Mat4* arcs = arcMatrices(w, F);
  auto* lt = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
  if (!arcs || !lt) {
    hostFree(arcs);
    hostFree(lt);
    engReportNoMemory(ENG_ERR_MLINE_ARC_MATRICES);
    return 0;
  }
  plainLinetype(db->regenState, lt);
  const double origin[3] = {0, 0, 0};
  sendColour(db, ca);
  curveDrawArc(db, origin, 0.0, sign * kPi / 2, r, F, arcs, 1, 0, lt, db, nullptr, nullptr, 1.0);
  sendColour(db, cb);
  curveDrawArc(db, origin, sign * kPi / 2, sign * kPi, r, F, arcs, 1, 0, lt, db, nullptr, nullptr, 1.0);
  hostFree(lt);
  hostFree(arcs);
  return 1;
}

int16_t mlineFillRoundCap(RegenWalk* w, const double a[3], const double b[3], double sign, int16_t fillColour) {
  DrawingDb* db = w->db;
  Mat4 F;
  double r;
  capFrame(w, a, b, F, &r);
  Mat4* arcs = arcMatrices(w, F);
  if (!arcs) {
    engReportNoMemory(ENG_ERR_MLINE_DISC_MEMORY);
    return 0;
  }
  sendColour(db, mapped(fillColour));
  // The arc quality, as the outline over it uses.
  int32_t q = curveQuality(w->header);
  int32_t n = q > 0 ? 4 * q : curveCircleSegments(db->regenState, r);
  // At least one step keeps the division below defined. A quality of 8 gives 32 segments to the
  // circle and 16 steps of pi/16 here.
  int32_t half = n / 2 > 0 ? n / 2 : 1;
  double step = sign * kPi / half;
  const double origin[3] = {0, 0, 0};
  double cur[3] = {r, 0, 0};
  for (int32_t i = 0; i < half; ++i) {
    double t = step * (i + 1);
    double next[3] = {r * std::cos(t), r * std::sin(t), 0};
    // The centre fills two corners, turning each quad into a triangle of a fan.
    regenFillQuad(db, origin, cur, origin, next, arcs);
    std::memcpy(cur, next, sizeof cur);
  }
  hostFree(arcs);
  return 1;
}

// Resolves each element's colour and linetype once, then walks the vertex blob up to twice: pass 0
// sends the fills, pass 1 the lines drawn over them. Nothing to draw counts as success; 0 means
// memory ran out before drawing began.
int16_t regenDrawMline(RegenWalk* w, const EntMline* m) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  int32_t N = m->elementCount, V = m->vertexCount;
  if (N <= 0 || V <= 0 || !m->vertices) return 1;
  // One vertex needs 72 bytes and 4 per element: a count the blob cannot hold is not believed.
  int32_t blobBytes = blobLength(m->vertices);
  // The 72 bytes are the three points and the 4 are the two counts; the 64-bit product cannot
  // overflow, and passing this test bounds the element array below.
  if (int64_t(N) * 4 + 72 > blobBytes) return 1;

  ObjectHeader oh{};
  auto* style = static_cast<ObjectRecord*>(hostMalloc(sizeof(ObjectRecord)));
  if (!style) {
    engReportNoMemory(ENG_ERR_MLINE_ELEMENT_LINETYPES);
    return 0;
  }
  std::memset(static_cast<void*>(style), 0, sizeof *style);
  // Kept when the style is not found: no fill, caps or joints, and each element BYLAYER.
  int16_t styleFlags = 0, fillColour = 256;
  MemBlob* table = nullptr;
  if (dbSeekObject(db, &m->style, &oh, style)) {
    styleFlags = style->mlineStyle.flags;
    fillColour = style->mlineStyle.fillColour;
    table = style->mlineStyle.elements;
  }
  bool closed = (m->flags & MLINE_CLOSED) != 0;
  // A closed multiline has no ends, so its cap flags go before the vertex walk tests them.
  if (closed)
    styleFlags &= ~(MLSTYLE_START_SQUARE | MLSTYLE_START_INNER | MLSTYLE_START_ROUND | MLSTYLE_END_SQUARE |
                    MLSTYLE_END_INNER | MLSTYLE_END_ROUND);
  if (m->flags & MLINE_NO_START_CAPS) styleFlags &= ~(MLSTYLE_START_SQUARE | MLSTYLE_START_INNER | MLSTYLE_START_ROUND);
  if (m->flags & MLINE_NO_END_CAPS) styleFlags &= ~(MLSTYLE_END_SQUARE | MLSTYLE_END_INNER | MLSTYLE_END_ROUND);
  const bool fill = (styleFlags & MLSTYLE_FILL) != 0;

  int32_t entries = table ? blobLength(table) / 16 : 0;
  if (entries > N) entries = N;
  if (entries > kMaxStyleEntries) entries = kMaxStyleEntries;
  auto* lts = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord) * size_t(kFirstStyleLt + entries)));
  auto* el = static_cast<Element*>(hostMalloc(sizeof(Element) * size_t(N)));
  // Per-element parameters of one vertex: at most what the blob can hold.
  auto* params = static_cast<double*>(hostMalloc(sizeof(double) * size_t(blobBytes / 8 + 1)));
  if (!lts || !el || !params) {
    hostFree(lts);
    hostFree(el);
    hostFree(params);
    hostFree(style);
    engReportNoMemory(ENG_ERR_MLINE_ELEMENT_LINETYPES);
    return 0;
  }
  const LayerRecord& layer = w->layer;
  const int16_t layerColour = layer.colour, byBlockColour = w->byBlockColour;
  plainLinetype(st, &lts[kPlainLt]);
  {
    DrawingDb* ldb = layer.linetypeDb ? layer.linetypeDb : db;
    if (dbHandleIsNull(layer.linetype) || !tblFindLinetype(ldb, &layer.linetype, &lts[kLayerLt]))
      plainLinetype(st, &lts[kLayerLt]);
  }
  if (w->byBlockLinetype)
    lts[kBlockLt] = *w->byBlockLinetype;
  else
    plainLinetype(st, &lts[kBlockLt]);
  int32_t linetypeCount = tblCountLinetypes(db);
  BlobStream* ts = entries > 0 ? blobOpenRead(table) : nullptr;
  for (int32_t e = 0; e < N; ++e) {
    Element& x = el[e];
    std::memset(static_cast<void*>(&x), 0, sizeof x);
    MlineStyleElement se{256, MLINE_LTYPE_BYLAYER, 0.0};
    int32_t spare = 0;
    // Elements past the end of the style's table keep BYLAYER.
    if (ts && e < entries &&
        !(blobReadShort(ts, &se.colour) && blobReadShort(ts, &se.linetype) && blobReadInt(ts, &spare) &&
          blobReadDouble(ts, &se.offset))) {
      // A short table drops the stream, so the elements after this one keep the defaults of se.
      blobClose(ts);
      ts = nullptr;
    }
    int16_t c = resolveColour(se.colour, byBlockColour, layerColour);
    // An invisible element is still walked, because its points bound the fills towards its
    // neighbours.
    x.visible = c >= 0;
    x.colour = mapped(c);
    if (se.linetype == MLINE_LTYPE_BYBLOCK) {
      x.linetype = &lts[kBlockLt];
    } else if (se.linetype == MLINE_LTYPE_BYLAYER) {
      x.linetype = &lts[kLayerLt];
    } else if (e < entries && se.linetype >= 0 && se.linetype < linetypeCount) {
      LinetypeRecord* rec = &lts[kFirstStyleLt + e];
      // The style stores a position in the table, reached by stepping from the start: linetype 2
      // takes three reads, each overwriting rec.
      tblRewindLinetypes(db);
      bool found = true;
      for (int32_t k = 0; k <= se.linetype && found; ++k) found = tblNextLinetype(db, rec) != 0;
      x.linetype = found ? rec : &lts[kPlainLt];
    } else {
      x.linetype = &lts[kPlainLt];  // no such linetype: continuous
    }
  }
  if (ts) blobClose(ts);
  const int16_t fillSent = mapped(resolveColour(fillColour, byBlockColour, layerColour));

  for (int pass = fill ? 0 : 1; pass <= 1; ++pass) {
    BlobStream* s = blobOpenRead(m->vertices);
    if (!s) break;
    int32_t v = 0;
    bool complete = true;
    for (; v < V && complete; ++v) {
      double X[3], D[3], M[3];
      // Ending here leaves complete true but v below V, which is why the closing step tests both.
      if (!blobReadPoint3(s, X) || !blobReadPoint3(s, D) || !blobReadPoint3(s, M)) break;
      bool last = v == V - 1;
      for (int32_t e = 0; e < N; ++e) {
        Element& x = el[e];
        int16_t np = 0, nf = 0;
        if (!blobReadShort(s, &np) || np < 0 || !blobReadDoubles(s, params, np)) {
          complete = false;
          break;
        }
        std::memcpy(x.prevS, x.S, sizeof x.prevS);
        sendColour(db, x.colour);
        std::memcpy(x.P, X, sizeof X);
        if (np >= 1)
          for (int k = 0; k < 3; ++k) x.P[k] += params[0] * M[k];
        // Finishes the previous segment: its pen was still down, so it runs to this vertex's
        // joint, before P moves on to the start of the next run.
        if (pass == 1 && v > 0 && x.on && x.visible) line(w, x.L, x.P, x.linetype);
        if (np >= 2)
          for (int k = 0; k < 3; ++k) x.P[k] += params[1] * D[k];
        std::memcpy(x.S, x.P, sizeof x.S);
        if (fill && v > 0 && e > 0) {
          sendColour(db, fillSent);
          // Corners go in as two pairs, the previous vertex's and then this one's. Element e - 1
          // was updated earlier in this loop, so its prevS and S belong to the same segment.
          if (pass == 0) regenFillQuad(db, el[e - 1].prevS, x.prevS, el[e - 1].S, x.S, w->viewports);
          sendColour(db, x.colour);
        }
        std::memcpy(x.L, x.S, sizeof x.L);
        bool pen = true;
        double from[3];
        std::memcpy(from, x.L, sizeof from);
        // Distances are measured from S, not from each other. With 0, 3, 4, 9 after the offset,
        // lines run 0 to 3 and 4 to 9 and the pen ends up; with 0, 3, 4 it ends down at 4 and the
        // next vertex draws on from there.
        for (int16_t k = 2; k < np; ++k) {
          for (int c = 0; c < 3; ++c) x.L[c] = x.S[c] + params[k] * D[c];
          if (pass == 1 && pen && x.visible) line(w, from, x.L, x.linetype);
          pen = !pen;
          std::memcpy(from, x.L, sizeof from);
        }
        x.on = pen;
        // The area-fill list is read to move the stream to the next element; it overwrites params,
        // so it must follow the dash walk.
        if (!blobReadShort(s, &nf) || nf < 0 || !blobReadDoubles(s, params, nf)) {
          complete = false;
          break;
        }
      }
      if (!complete) break;
      Element& e0 = el[0];
      Element& en = el[N - 1];
      // Joints are for inner vertices; the first and last get a line across only through their
      // square-cap flags.
      if (((styleFlags & MLSTYLE_JOINTS) && v > 0 && !last) || (v == 0 && (styleFlags & MLSTYLE_START_SQUARE)) ||
          (last && (styleFlags & MLSTYLE_END_SQUARE))) {
        double Q[3];
        for (int k = 0; k < 3; ++k) Q[k] = (e0.P[k] + en.P[k]) / 2.0;
        sendColour(db, e0.colour);
        if (pass == 1) {
          line(w, e0.P, Q, &lts[kPlainLt]);
          line(w, Q, en.P, &lts[kPlainLt]);
        }
        sendColour(db, en.colour);
      }
      // With e0 at (0,1) and en at (0,-1), sign 1 bulges to -x and -1 to +x, so start and end caps
      // turn away from a line running along +x.
      double sign = v == 0 ? 1.0 : -1.0;
      if ((v == 0 && (styleFlags & MLSTYLE_START_ROUND)) || (last && (styleFlags & MLSTYLE_END_ROUND))) {
        if (pass == 1)
          mlineDrawRoundCap(w, e0.P, en.P, sign, e0.colour, en.colour);
        else if (fill)
          mlineFillRoundCap(w, e0.P, en.P, sign, fillSent);
      }
      if (((v == 0 && (styleFlags & MLSTYLE_START_INNER)) || (last && (styleFlags & MLSTYLE_END_INNER))) && N > 3) {
        // Pairs inwards from the second element: N = 5 joins 1 with 3 and leaves 2 alone, N = 6
        // joins 1 with 4 and 2 with 3.
        for (int32_t i = 1, j = N - 2; i < N / 2; ++i, --j)
          if (pass == 1) mlineDrawRoundCap(w, el[i].P, el[j].P, sign, el[i].colour, el[j].colour);
        if (pass == 0 && fill) mlineFillRoundCap(w, el[1].P, el[N - 2].P, sign, fillSent);
      }
      // Kept before later vertices overwrite L; the closing edge ends at these points.
      if (v == 0)
        for (int32_t e = 0; e < N; ++e) std::memcpy(el[e].savedL, el[e].L, sizeof el[e].savedL);
    }
    blobClose(s);
    // A blob that ended early leaves the multiline open where it ended.
    if (closed && complete && v == V) {
      for (int32_t e = 0; e < N; ++e) {
        Element& x = el[e];
        if (pass == 1) {
          sendColour(db, x.colour);
          if (x.visible) line(w, x.L, x.savedL, x.linetype);
        } else if (e > 0) {
          sendColour(db, fillSent);
          regenFillQuad(db, x.L, el[e - 1].L, x.savedL, el[e - 1].savedL, w->viewports);
        }
      }
    }
  }
  hostFree(params);
  hostFree(el);
  hostFree(lts);
  hostFree(style);
  return 1;
}

void regenDrawMlineEntity(RegenWalk* w) { regenDrawMline(w, &w->record->mline); }

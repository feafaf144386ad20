// POINT entities: a dot, a PDMODE mark, or both, sized by PDSIZE.
#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/regen/curves.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/core/error_codes.h"

namespace {

// What the strokes of one mark share. The matrices and location are borrowed from
// regenDrawPointEntity and must outlive the struct.
struct PointMark {
  DrawingDb* db;
  Mat4* matrices;
  const double* location;
  double cosA, sinA;  // the mark turns by minus the point's angle
  const LinetypeRecord* linetype;
  DrawingDb* linetypeDb;
};

// Turns p about the location in the xy plane and leaves z alone. For a point angle of 90 degrees
// cosA is 0 and sinA is -1, so an offset of (1, 0) becomes (0, -1).
void rotateMarkPoint(const PointMark& m, double p[3]) {
  double dx = p[0] - m.location[0], dy = p[1] - m.location[1];
  p[0] = m.location[0] + dx * m.cosA - dy * m.sinA;
  p[1] = m.location[1] + dx * m.sinA + dy * m.cosA;
}

void drawPointMark(const PointMark& m, double x1, double y1, double x2, double y2) {
  RegenState* st = m.db->regenState;
  double a[3] = {x1, y1, m.location[2]}, b[3] = {x2, y2, m.location[2]};
  rotateMarkPoint(m, a);
  rotateMarkPoint(m, b);
  ++st->entitySerial;
  Mat4 none;
  matSetIdentity(none);
  regenDrawLine(m.db, a, b, none, m.matrices, m.linetype, m.linetypeDb, nullptr, st->entitySerial, 0.0);
}

}  // namespace

void regenDrawPointEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  const HeaderVars* hv = db->headerVars;
  EntityHeader* h = w->header;
  const int16_t pdmode = hv ? hv->PDMODE : 0;
  // PDMODE 1 draws nothing at all, not even the DEFPOINTS dot, because this test comes first.
  // Without header variables the mode is 0, a plain dot.
  if (pdmode == 1 || !st) return;
  double location[3];
  std::memcpy(location, w->record->point.p10, sizeof location);
  Mat4* matrices = w->viewports;
  Mat4 transform;
  std::memcpy(transform, w->block, sizeof(Mat4));
  Mat4* own = nullptr;
  if (h->flags & ENT_FLAG_EXTRUSION) {
    // The location is applied after the block transform, then the point's own plane.
    Mat4 W, E;
    std::memcpy(W, w->block, sizeof(Mat4));
    for (int k = 0; k < 3; ++k) W[3][k] += location[k];
    matFromExtrusion(h->extrusion, E);
    matMultiply(E, W, transform);
    // Room for at least one matrix, so that a count of zero never asks for an empty block.
    own = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(w->nviewports > 0 ? w->nviewports : 1)));
    if (!own) {
      engReportNoMemory(ENG_ERR_POINT_MATRICES_MEMORY);
      return;
    }
    for (int v = 0; v < w->nviewports; ++v) matMultiply(transform, st->viewports[v].matrix, own[v]);
    matrices = own;
    // The transform now carries the location; leaving it here as well would apply it twice.
    location[0] = location[1] = location[2] = 0.0;
  }
  const bool defpoints = std::strcmp(w->layer.name, "DEFPOINTS") == 0;
  // An odd PDMODE drops the dot: 2 draws dot and cross, 3 the diagonal cross alone. On DEFPOINTS
  // the dot is drawn whatever the mode and the mark is left out. The dot itself is a line of zero
  // length.
  if (!(pdmode & 1) || defpoints) {
    ++st->entitySerial;
    double a[3] = {location[0], location[1], location[2]}, b[3] = {location[0], location[1], location[2]};
    regenDrawLine(db, a, b, transform, matrices, w->linetype, w->linetypeDb, nullptr, st->entitySerial, 0.0);
  }
  if (!defpoints && pdmode != 0) {
    double size = 0.0;
    bool sized = true;
    const double pdsize = hv ? hv->PDSIZE : 0.0;
    double viewHeight = 0.0;
    // A relative size needs a view height: viewport 0 in model space, viewport 1 in paper space
    // when exactly two are in use. Otherwise only a positive PDSIZE, which is absolute, still
    // gives a mark.
    if (!st->paperSpace)
      viewHeight = st->viewports[0].viewHeight;
    else if (st->viewportsInUse == 2)
      viewHeight = st->viewports[1].viewHeight;
    else
      sized = false;
    if (pdsize > 0) {
      size = pdsize;
      sized = true;
    } else if (pdsize < 0) {
      // With a view height of 100, a PDSIZE of -5 gives 2.5 and a PDSIZE of 0 gives 2.
      size = pdsize * -0.005 * viewHeight;
    } else {
      size = 0.02 * viewHeight;
    }
    if (sized && std::isfinite(size)) {
      const double S = size, half = S * 0.5, x = location[0], y = location[1];
      const double theta = w->record->point.angle;
      // Turned by minus the angle (2 pi - theta, without the rounding of 2 pi).
      const double turn = -(std::isfinite(theta) ? theta : 0.0);
      PointMark m{db, matrices, location, std::cos(turn), std::sin(turn), w->linetype, w->linetypeDb};
      // The low three bits choose the figure, and 32 and 64 add to it: 34 is the cross of 2 inside
      // a circle.
      switch (pdmode & 7) {
        case 2:
          drawPointMark(m, x, y - S, x, y + S);
          drawPointMark(m, x - S, y, x + S, y);
          break;
        case 3: {
          // The factor is 1/sqrt(2), so each diagonal arm is S long, like the arms of the upright
          // cross.
          const double d = S * 0.7071067811865476;
          drawPointMark(m, x - d, y - d, x + d, y + d);
          drawPointMark(m, x - d, y + d, x + d, y - d);
          break;
        }
        case 4:
          drawPointMark(m, x, y, x, y + half);
          break;
        default:
          break;
      }
      if (pdmode & 32)
        curveDrawArc(db, location, 0.0, CURVE_TWO_PI, half, transform, matrices, 1, 0, w->linetype, w->linetypeDb,
                     nullptr, nullptr, h->ltscale);
      // A square of side S, which turns with the point's angle as the other strokes do.
      if (pdmode & 64) {
        drawPointMark(m, x - half, y + half, x + half, y + half);
        drawPointMark(m, x + half, y + half, x + half, y - half);
        drawPointMark(m, x + half, y - half, x - half, y - half);
        drawPointMark(m, x - half, y - half, x - half, y + half);
      }
    }
  }
  if (own) hostFree(own);
}

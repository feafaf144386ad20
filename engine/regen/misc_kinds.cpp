#include "engine/regen/misc_kinds.h"

#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/regen/clip.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"

void regenDrawViewportEntity(DrawingDb* db, const double a[3], const double b[3], const Mat4 block, Mat4* viewports) {
  RegenState* st = db->regenState;
  double c[5][3] = {{a[0], a[1], a[2]}, {b[0], a[1], a[2]}, {b[0], b[1], a[2]}, {a[0], b[1], a[2]}, {a[0], a[1], a[2]}};
  ++st->entitySerial;
  for (int i = 0; i < 4; ++i)
    regenDrawLine(db, c[i], c[i + 1], block, viewports, nullptr, db, nullptr, st->entitySerial, 0.0);
}

void regenTextPlacement(const double insert[3], const double direction[3], const Mat4 base, Mat4 out, double scale) {
  const EntityHeader* h = gEngine->currentHeader;
  double dir[3] = {direction[0], direction[1], direction[2]};
  Mat4 ext;
  bool extruded = h && (h->flags & ENT_FLAG_EXTRUSION);
  if (extruded) {
    matFromExtrusion(h->extrusion, ext);
    Mat4 inv;
    std::memcpy(inv, ext, sizeof inv);
    if (regenInvertMatrix(inv)) {
      double o[3] = {0, 0, 0}, d[3], oo[3];
      matTransformPoint3(dir, inv, d);
      matTransformPoint3(o, inv, oo);
      for (int k = 0; k < 3; ++k) dir[k] = d[k] - oo[k];
    }
  }
  double angle = engVectorAngle(dir);
  std::memcpy(out, base, sizeof(Mat4));
  matTranslate(insert, out);
  if (extruded) {
    Mat4 t;
    matMultiply(ext, out, t);
    std::memcpy(out, t, sizeof t);
  }
  matRotateZ(angle, out);
  if (scale != 1.0) matScale(scale, scale, scale, out);
}

/*
 * Draws viewport frames, builds text placement matrices and reads whole files into blobs. The
 * placement code takes the current entity's plane from gEngine, which must be set before the call.
 */
#include "engine/regen/misc_kinds.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/regen/clip.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"

// All corners use a's z, b's being ignored, and the four sides share one serial.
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
      // Subtracting the origin's image removes any translation, leaving a pure direction.
      for (int k = 0; k < 3; ++k) dir[k] = d[k] - oo[k];
    }
  }
  double angle = engVectorAngle(dir);
  // Each step multiplies on the left, so the last one acts first: text is scaled, rotated, tilted
  // into its plane, moved to insert, then sent through base.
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

MemBlob* regenReadFileBlob(const char* path) {
  HostFile f = path && *path ? hostFopenRead(path) : nullptr;
  if (!f) return nullptr;
  constexpr int32_t kLimit = 16 * 1024 * 1024;
  MemBlob* blob = hostFileLength(f) <= kLimit ? blobCreate(4096) : nullptr;
  BlobStream* w = blob ? blobOpenWrite(blob) : nullptr;
  bool ok = w != nullptr;
  char piece[512];
  int32_t total = 0;
  while (ok) {
    size_t n = hostFread(piece, 1, sizeof piece, f);
    if (n == 0) break;
    total += int32_t(n);
    // Counted again while reading, in case the stream holds more than its reported length; exactly
    // 16 MB still passes.
    ok = total <= kLimit && blobWrite(w, piece, int32_t(n));
  }
  // An empty file thus gives a blob of one zero byte, which the caller owns.
  if (ok) ok = blobWrite(w, "", 1);  // the contents end as a string
  if (w) blobCloseWrite(w);
  hostFclose(f);
  if (!ok && blob) {
    blobDestroy(blob);
    return nullptr;
  }
  return blob;
}

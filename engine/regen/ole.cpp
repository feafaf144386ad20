/*
 * Turns a stored OLE frame entity into picture areas for the host. The entity's data is a 128-byte
 * head holding four 3D corners, followed by the object's bytes, which are copied to a blob of
 * their own and handed to the host for rendering. The picture that comes back is offered once per
 * drawable viewport, with the frame projected by that viewport's matrix and clipped to its
 * rectangle. Blobs made along the way are destroyed before the entity routine returns.
 */
#include "engine/regen/ole.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

constexpr int32_t kHeadSize = 128;

// NaN gives 0 and values beyond the 32-bit range stop at its ends, because converting such a
// double directly is undefined.
int32_t toInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  return int32_t(x);
}

// One viewport: the corners as given (crosswise order p1, p2, p3, p4 goes out p1, p2, p4, p3).
void pictureInViewport(DrawingDb* db, const double* p1, const double* p2, const double* p3, const double* p4,
                       const Mat4 m, int v, PictureAreaRecord* record) {
  const double* corners[4] = {p1, p2, p4, p3};
  double pts[8];
  for (int i = 0; i < 4; ++i) {
    const double* c = corners[i];
    pts[2 * i] = c[0] * m[0][0] + c[1] * m[1][0] + c[2] * m[2][0] + m[3][0];
    pts[2 * i + 1] = c[0] * m[0][1] + c[1] * m[1][1] + c[2] * m[2][1] + m[3][1];
  }
  // Taken before the loop below compacts pts in place, which can overwrite the third corner.
  record->firstX = toInt(pts[0]), record->firstY = toInt(pts[1]);
  record->secondX = toInt(pts[4]), record->secondY = toInt(pts[5]);
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    // Compares with the last point kept, so a run of equal corners collapses to one; n never
    // passes i, so no unread corner is overwritten.
    if (n > 0 && std::fabs(pts[2 * i] - pts[2 * n - 2]) < 1e-10 && std::fabs(pts[2 * i + 1] - pts[2 * n - 1]) < 1e-10)
      continue;
    pts[2 * n] = pts[2 * i], pts[2 * n + 1] = pts[2 * i + 1];
    ++n;
  }
  // The ring closes implicitly, so a last point equal to the first is dropped too. Fewer than
  // three left means no area and no call.
  if (n > 1 && std::fabs(pts[0] - pts[2 * n - 2]) < 1e-10 && std::fabs(pts[1] - pts[2 * n - 1]) < 1e-10) --n;
  if (n < 3) return;
  double out[2 * 16];
  int32_t k = regenClipPolygonToRect(pts, n, db->regenState->viewports[v].clipRect, out);
  if (k < 3) return;
  DevPoint dp[16];
  if (k > 16) k = 16;
  // The 0.1 added before truncation lifts values just under a whole pixel: 41.95 becomes 42, while
  // 41.5 stays 41.
  for (int32_t i = 0; i < k; ++i) dp[i] = {toInt(out[2 * i] + 0.1), toInt(out[2 * i + 1] + 0.1)};
  record->pointCount = k;
  record->points = dp;
  gDevice->pictureArea(record, db->userValue);
  // dp lives only for this call, and the record is reused for the next viewport.
  record->points = nullptr;
}

}  // namespace

int16_t regenFillQuadPicture(DrawingDb* db, const double c1[3], const double c2[3], const double c3[3],
                             const double c4[3], Mat4* viewports, MemBlob* picture, int32_t length) {
  RegenState* st = db->regenState;
  if (!st || !viewports || !gDevice->pictureArea) return 1;
  PictureAreaRecord record{};
  record.picture = picture;
  record.pictureLength = length;
  int first, last;
  regenViewportRange(db, &first, &last);
  // c4 and c3 are swapped here because the callee swaps them back, so the ring goes out as c1, c2,
  // c3, c4.
  for (int v = first; v < last; ++v)
    if (regenViewportDrawable(st, v)) pictureInViewport(db, c1, c2, c4, c3, viewports[v], v, &record);
  return 1;
}

void regenDrawOle2FrameEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  const EntOle2Frame& ole = w->record->ole;
  if (!gDevice->pictureArea || !gDevice->ole2Frame || !ole.data) return;
  double corners[4][3] = {};
  MemBlob* object = nullptr;
  BlobStream* in = blobOpenRead(ole.data);
  if (!in) return;
  const int32_t total = blobLength(ole.data);
  bool ok = true;
  if (total > kHeadSize) {
    uint8_t skip[30];
    // 2 + 12 * 8 + 30 bytes make up the 128 of kHeadSize, which leaves the stream at the first
    // object byte.
    ok = blobRead(in, skip, 2) && blobReadDoubles(in, &corners[0][0], 12) && blobRead(in, skip, 30);
    object = ok ? blobCreate(4096) : nullptr;
    BlobStream* out = object ? blobOpenWrite(object) : nullptr;
    if (out) {
      uint8_t chunk[512];
      // Copies in pieces of at most 512 bytes: 1300 object bytes go as 512, 512 and 276. A failed
      // read or write ends the loop, and the partial object is not shown.
      for (int32_t left = total - kHeadSize; left > 0 && ok;) {
        int32_t n = left < 512 ? left : 512;
        ok = blobRead(in, chunk, n) && blobWrite(out, chunk, n);
        left -= n;
      }
      blobCloseWrite(out);
    } else {
      ok = false;
    }
  }
  blobClose(in);
  // Without a head the frame has no corners: nothing is asked of the host.
  if (ok && object) {
    MemBlob* picture = nullptr;
    gDevice->ole2Frame(object, &picture, db->userValue);
    if (picture) {
      regenFillQuadPicture(db, corners[0], corners[1], corners[2], corners[3], w->viewports, picture,
                           blobLength(picture));
      // The picture received from the callback is destroyed here, after the last viewport has used
      // it.
      blobDestroy(picture);
    }
  }
  if (object) blobDestroy(object);
}

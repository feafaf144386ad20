// TrueType glyphs: the device gives the outline, the engine fills, outlines or measures it.
#include "engine/text/truetype.h"

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/regen/hatch.h"
#include "engine/text/shape.h"
#include "engine/text/text.h"

// Filled glyphs go through the hatch fill, which takes closed outlines as they come.
TextFillContoursFn textFillContoursHook = hatchFillContours;

void textDrawTrueTypeGlyph(GlyphDrawState* state, uint16_t code, TrueTypeFontRequest* request, DrawingDb* db,
                           Mat4* matrices, int16_t, double* box, const Mat4* boxMatrix, uint8_t,
                           uint8_t penVisible) {
  if (!gDevice || !gDevice->glyphOutline || !state) return;
  GlyphOutlineReply reply{};
  if (gDevice->glyphOutline(code, &state->penX, request, &reply, db ? db->userValue : nullptr) != 0) return;
  uint16_t count = static_cast<uint16_t>(reply.contourCount);
  if (!reply.contours || !reply.pointCounts) count = 0;

  auto eachSegment = [&](auto&& fn) {
    for (uint16_t i = 0; i < count; ++i) {
      if (!reply.contours[i]) continue;
      BlobStream* s = blobOpenRead(reply.contours[i]);
      if (!s) continue;
      for (int k = 1; k < reply.pointCounts[i]; ++k) {
        double seg[4];
        if (!blobReadDoubles(s, seg, 4)) break;
        double a[3] = {seg[0], seg[1], 0}, b[3] = {seg[2], seg[3], 0};
        fn(a, b);
      }
      blobClose(s);
    }
  };
  if (box && boxMatrix) eachSegment([&](const double* a, const double* b) { textGrowExtents(a, b, box, boxMatrix); });
  if (penVisible && count) {
    if ((reply.flags & GLYPH_REPLY_FILL) && textFillContoursHook) {
      textFillContoursHook(db, matrices, count, reply.pointCounts, reply.contours);
    } else if (reply.flags & (GLYPH_REPLY_OUTLINE | GLYPH_REPLY_FILL)) {
      // Without a fill routine a filled glyph is at least outlined.
      if (TextLineFn line = textLineHook())
        eachSegment([&](const double* a, const double* b) { line(db, a, b, matrices); });
    }
  }
  if (reply.flags & GLYPH_REPLY_ENGINE_FREES) {
    for (uint16_t i = 0; reply.contours && i < static_cast<uint16_t>(reply.contourCount); ++i)
      if (reply.contours[i]) blobDestroy(reply.contours[i]);
    if (reply.contours) hostFreeChecked(reply.contours);
    if (reply.pointCounts) hostFreeChecked(reply.pointCounts);
  }
  state->penX += reply.advance;
}

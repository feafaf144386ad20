// TrueType glyphs: the device gives the outline, the engine fills, outlines or measures it.
#include "engine/text/truetype.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/codepage.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/regen/hatch.h"
#include "engine/text/font.h"
#include "engine/text/shape.h"
#include "engine/text/text.h"
#include "engine/core/error_codes.h"

// Filled glyphs go through the hatch fill, which takes closed outlines as they come.
TextFillContoursFn textFillContoursHook = hatchFillContours;

namespace {

// Grows box by every point of the outline as the matrix places it, as growing it by both ends of
// each segment does: a segment starts where the one before it ended, and a point the box has
// just taken changes nothing, so each point is placed once; only x and y are worked out, by the
// same sums as a whole point's.
void growByOutline(const GlyphOutlineReply& reply, uint16_t count, double* box, const Mat4& m) {
  for (uint16_t i = 0; i < count; ++i) {
    if (!reply.contours[i]) continue;
    BlobStream* s = blobOpenRead(reply.contours[i]);
    if (!s) continue;
    double last[2];
    bool any = false;
    auto grow = [&](const double* p) {
      if (any && std::memcmp(p, last, sizeof last) == 0) return;
      std::memcpy(last, p, sizeof last);
      any = true;
      const double x = p[0] * m[0][0] + p[1] * m[1][0] + 0.0 * m[2][0] + 1.0 * m[3][0];
      const double y = p[0] * m[0][1] + p[1] * m[1][1] + 0.0 * m[2][1] + 1.0 * m[3][1];
      if (x < box[0]) box[0] = x;
      if (y < box[1]) box[1] = y;
      if (x > box[4]) box[4] = x;
      if (y > box[5]) box[5] = y;
    };
    // The segments that lie whole in the loaded chunk are read as a run; one that crosses into
    // the next chunk by itself.
    for (int k = 1; k < reply.pointCounts[i];) {
      constexpr int kRun = 64;
      double seg[4 * kRun];
      int run = s->available / 32;
      run = run > kRun ? kRun : run;
      run = run > reply.pointCounts[i] - k ? reply.pointCounts[i] - k : run;
      if (run < 1) run = 1;
      if (!blobReadDoubles(s, seg, 4 * run)) break;
      for (int j = 0; j < run; ++j) {
        grow(seg + 4 * j);
        grow(seg + 4 * j + 2);
      }
      k += run;
    }
    blobClose(s);
  }
}

}  // namespace

void textDrawTrueTypeGlyph(GlyphDrawState* state, uint16_t code, TrueTypeFontRequest* request, DrawingDb* db,
                           Mat4* matrices, int16_t, double* box, const Mat4* boxMatrix, uint8_t, uint8_t penVisible) {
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
  if (box && boxMatrix) growByOutline(reply, count, box, *boxMatrix);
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

namespace {

// The ink height of the stand-in's ideograph U+570B (a full, square character that the Chinese,
// Japanese and Korean code pages all hold), in outline units.
double standInIdeographHeight(DrawingDb* db, FontRecord* standIn, TextGlyphFn glyph) {
  uint16_t reference = 0;
  double box[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
  if (cpFromUnicode(0x570B, standIn->standInCodePage, &reference) && reference > 255) {
    GlyphDrawState m{};
    m.mainFont = standIn;
    Mat4 id;
    matSetIdentity(id);
    glyph(&m, reference, &standIn->trueTypeRequest, db, nullptr, 0, box, &id, 0, 0);
  }
  double h = box[5] - box[1];
  // A face without that character: its capitals' height (1000) stands in.
  return h > 0 && std::isfinite(h) ? h : 1000;
}

}  // namespace

void textDrawStandInGlyph(DrawingDb* db, uint16_t code, FontRecord* standIn, GlyphDrawState* st, double* box,
                          const Mat4* boxMatrix) {
  TextGlyphFn glyph = textGlyphHook();
  if (!glyph || !standIn || !st) return;
  if (!(standIn->standInHeight > 0)) standIn->standInHeight = standInIdeographHeight(db, standIn, glyph);
  double unit = st->mainFont ? fontAboveUnit(st->mainFont) : 1;
  double s = unit / standIn->standInHeight;
  // The glyph's outline units into the text's font units, at the pen.
  Mat4 place;
  matSetIdentity(place);
  place[0][0] = place[1][1] = s;
  place[3][0] = st->penX;
  place[3][1] = st->penY;
  Mat4* matrices = nullptr;
  uint16_t count = gText.view.viewportCount ? gText.view.viewportCount : 1;
  if (st->matrices) {
    matrices = static_cast<Mat4*>(hostMalloc(count * sizeof(Mat4)));
    if (!matrices) {
      engReportNoMemory(ENG_ERR_GLYPH_MATRICES);
      return;
    }
    for (uint16_t i = 0; i < count; ++i) matMultiply(place, st->matrices[i], matrices[i]);
  }
  Mat4 boxPlace;
  if (boxMatrix) matMultiply(place, *boxMatrix, boxPlace);
  GlyphDrawState g = *st;
  g.penX = g.penY = 0;
  g.matrices = matrices;
  g.mainFont = standIn;
  // While a text is measured the line primitive is withdrawn: the glyph is then not filled.
  uint8_t visible = st->penVisible && textLineHook() ? 1 : 0;
  glyph(&g, code, &standIn->trueTypeRequest, db, matrices, 0, box, boxMatrix ? &boxPlace : nullptr, 0, visible);
  st->penX += s * g.penX;
  hostFree(matrices);
}

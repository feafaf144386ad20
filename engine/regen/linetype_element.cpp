/*
 * Draws one shape or text element of a linetype at a given point, for a single viewport.
 * regenDrawLinetypeElement finds the style and font, builds the glyph matrix from block, position,
 * size, rotation and offset, and passes it to drawString, which draws character by character.
 * While the glyphs run, the shared target set and the current header's thickness and kind are
 * altered, then put back.
 */
#include "engine/regen/linetype_element.h"

#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/regen/regen_state.h"
#include "engine/text/font.h"
#include "engine/text/shape.h"
#include "engine/text/text_style.h"
#include "engine/core/error_codes.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Working storage for one call, taken from the heap as a single block and freed at the common
// exit. An empty face is passed to fontFind as null.
struct ElementStyle {
  StyleRecord record;
  TextStyleInfo info;
  char face[512];
};

// Glyph strokes run through the text line hook with these matrices; only viewport v may take them.
int16_t drawString(DrawingDb* db, int16_t v, FontRecord* font, const char* string, Mat4* matrices) {
  RegenState* st = db->regenState;
  uint8_t savedTargets[8];
  std::memcpy(savedTargets, st->targetSet, sizeof savedTargets);
  // Only the matrix of viewport v is filled in, the others being zero, so the remaining viewports
  // must be shut out. The saved set is restored even when a glyph is missing.
  std::memset(st->targetSet, 0, sizeof st->targetSet);
  st->targetSet[v >> 3] = uint8_t(1u << (v & 7));
  GlyphDrawState state{};
  state.penVisible = 1;
  state.matrices = matrices;
  state.mainFont = font;
  state.scaleX = state.scaleY = 1.0;
  int16_t ok = 1;
  FontRecord* current = font;
  // Bytes are read unsigned so that codes from 128 up stay positive. The font found for one
  // character is where the search for the next one starts.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(string); *c; ++c) {
    FontRecord* f = fontSelectGlyph(db, current, nullptr, *c, 1);
    if (!f) {
      ok = 0;
      break;
    }
    current = f;
    shxDrawShape(db, *c, f, &state, 0, nullptr, nullptr);
  }
  std::memcpy(st->targetSet, savedTargets, sizeof savedTargets);
  return ok;
}

}  // namespace

int16_t regenDrawLinetypeElement(DrawingDb* db, int16_t v, const double position[3], const Mat4 block, double lineScale,
                                 double angle, const LinetypeElement* el, const char* text, DrawingDb* hostDb) {
  RegenState* st = db ? db->regenState : nullptr;
  if (!st || !el || v < 0 || v >= REGEN_MAX_VIEWPORTS) return 0;
  auto* style = static_cast<ElementStyle*>(hostMalloc(sizeof(ElementStyle)));
  if (!style) {
    engReportNoMemory(ENG_ERR_LINETYPE_ELEMENT_MATRICES);
    return 0;
  }
  int16_t result = 0;
  Mat4* matrices = nullptr;
  bool found = tblFindStyle(db, &el->style, &style->record) != 0;
  // An external reference's element may name a style only its host drawing has.
  if (!found && hostDb && hostDb != db) found = tblFindStyle(hostDb, &el->style, &style->record) != 0;
  FontRecord* font = nullptr;
  if (found) {
    textStyleFromRecord(&style->record, &style->info, style->face);
    font = fontFind(db, style->record.fontFile, 55, gEngine->builtinSimplex, style->face[0] ? style->face : nullptr,
                    style->info.styleKey);
  }
  // A missing shape file draws nothing rather than a substitute shape; a text takes any font.
  if (font && !text && (font == gEngine->builtinSimplex || fontIsFallback(font)))
    fontNoteShapesNotDrawn(style->record.fontFile);
  if (font && !((font == gEngine->builtinSimplex || fontIsFallback(font)) && !text)) {
    const bool trueType = fontBaseKind(font) == FONT_KIND_TRUETYPE;
    // Text is scaled by the font's above value and by a non-zero style height; a shape uses the
    // element scale alone. Scale 3, above 6, height 0.2 and line scale 10 give k 0.1 and size 1.
    double k = el->scale;
    bool sized = true;
    if (text) {
      // A font without a height value cannot size the text: the element is skipped.
      if (font->above == 0)
        sized = false;
      else
        k /= font->above;
      if (style->record.height != 0.0) k *= style->record.height;
    }
    const double size = lineScale * k;
    // A zero size is refused because the thickness is divided by it below.
    if (sized && std::isfinite(size) && size != 0.0) {
      Mat4 M;
      std::memcpy(M, block, sizeof(Mat4));
      matTranslate(position, M);
      matScale(size, size, size, M);
      // Unequal x and y diagonal entries are averaged: 2 and 4 both become 3.
      if (M[0][0] != M[1][1]) M[0][0] = M[1][1] = (M[0][0] + M[1][1]) / 2;
      EntityHeader* h = gEngine->currentHeader;
      if (h && (h->flags & ENT_FLAG_EXTRUSION) && !trueType) {
        Mat4 E, T;
        matFromExtrusion(h->extrusion, E);
        // Negating the first two rows is a half turn about the extrusion axis.
        for (int c = 0; c < 4; ++c) E[0][c] = -E[0][c], E[1][c] = -E[1][c];
        matMultiply(E, M, T);
        std::memcpy(M, T, sizeof(Mat4));
      }
      // The direction lies a quarter turn ahead of the angle passed in: angle 0 puts an x offset
      // along positive y. With flag bit 1 the element's rotation is used alone.
      const double dir = angle + kHalfPi;
      matRotateZ((el->flags & 1) ? el->rotation : dir + el->rotation, M);
      // Offsets follow the line's direction even with an absolute rotation.
      const double c = std::cos(dir), s = std::sin(dir);
      const double off[3] = {(el->xOffset * c - el->yOffset * s) * lineScale,
                             (el->xOffset * s + el->yOffset * c) * lineScale, 0.0};
      // Added to the translation row after scaling, so offsets grow with the line scale and not
      // with the glyph size.
      for (int j = 0; j < 3; ++j) M[3][j] += off[0] * block[0][j] + off[1] * block[1][j] + off[2] * block[2][j];
      // The array is indexed by viewport number, so it has full length although one entry is used.
      matrices = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * REGEN_MAX_VIEWPORTS));
      if (!matrices) {
        engReportNoMemory(ENG_ERR_LINETYPE_ELEMENT_MATRICES);
      } else {
        std::memset(matrices, 0, sizeof(Mat4) * REGEN_MAX_VIEWPORTS);
        matMultiply(M, st->viewports[v].matrix, matrices[v]);
        // Only the low byte of the shape number is used; if that is 0, the string is empty and
        // nothing is drawn.
        char shape[2] = {char(uint8_t(el->shapeNumber & 0xFF)), 0};
        const char* string = text ? text : shape;
        double savedThickness = h ? h->thickness : 0.0;
        int16_t savedKind = h ? h->kind : 0;
        if (h) {
          // The glyph matrix scales z by size, so dividing first keeps the drawn thickness: 0.5 at
          // size 0.25 becomes 2. The header is shared, hence the restore after drawing.
          h->thickness /= size;
          h->kind = ENT_TEXT;  // glyph strokes are never dashed
        }
        result = drawString(db, v, font, string, matrices);
        if (h) {
          h->thickness = savedThickness;
          h->kind = savedKind;
        }
      }
    }
  }
  if (matrices) hostFree(matrices);
  hostFree(style);
  return result;
}

// What text drawing needs from the regeneration, and the text engine's own engine-wide state.
// The regeneration publishes its line and arc primitives in EngineState::publishedLine and
// ::publishedArc (and textDrawTrueTypeGlyph in ::glyphRoutine) with the signatures below; the
// text code calls them through these types. While a text is only measured the line primitive is
// removed and the arc primitive replaced by textArcExtents.
#pragma once
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct FontRecord;
struct TrueTypeFontRequest;
struct GlyphDrawState;

// Extents box: {minX, minY, 0, 1, maxX, maxY, 0, 1}.
using TextBox = double[8];

// Line primitive: draws start-end (font units of the text) once per used viewport through the
// text's per-viewport matrices.
using TextLineFn = void (*)(DrawingDb* db, const double start[3], const double end[3], Mat4* matrices);
// Arc primitive: the counter-clockwise arc from start to end angle (end above start); draws it
// when penDown is set, grows box (mapped by boxMatrix) when both are given and tracking is set.
using TextArcFn = void (*)(DrawingDb* db, const double centre[3], double start, double end, double radius,
                           Mat4* matrices, int16_t penDown, int16_t tracking, double* box, const Mat4* boxMatrix,
                           double factor);
// TrueType glyph routine (textDrawTrueTypeGlyph).
using TextGlyphFn = void (*)(GlyphDrawState* state, uint16_t code, TrueTypeFontRequest* request, DrawingDb* db,
                             Mat4* matrices, int16_t vertical, double* box, const Mat4* boxMatrix, uint8_t lineBits,
                             uint8_t penVisible);

// What the regeneration tells text drawing about the current layout (its RegenState fields).
struct TextViewSetup {
  uint16_t viewportCount;        // matrices in viewportMatrices (at least 1 when drawing)
  const Mat4* viewportMatrices;  // per viewport, drawing to device
  uint8_t modelSpace;            // 1: the layout is model space
  uint8_t singleViewport;        // 1: only matrix 0 is used
  double curveScale;             // multiplied by a text's scale while its glyphs are drawn
};

// The text style as text drawing reads it (the STYLE record with its xdata resolved).
struct TextStyleInfo {
  DbHandle handle;
  uint8_t genFlags;      // 2 backwards, 4 upside down
  uint8_t styleFlags;    // 1 shape file, 4 vertical
  const char* fontFile;  // may be null or empty
  const char* bigFontFile;
  double widthFactor;
  double oblique;        // radians
  const char* faceName;  // TrueType face from the xdata (group 1000), or null
  int32_t styleKey;      // from the xdata (group 1071), -1 when none
};

constexpr int TEXT_STACK_SIZE = 5;
constexpr int TEXT_MAX_SHAPE_DEPTH = 16;

// Engine-wide state of the text code.
struct TextEngineState {
  int16_t penDown;
  double stackX[TEXT_STACK_SIZE];
  double stackY[TEXT_STACK_SIZE];
  int16_t stackTop;        // -1 empty
  int32_t advanceExtents;  // set while fit-aligned text is measured
  int16_t shapeDepth;      // nesting of subshapes being drawn
  TextViewSetup view;
  // MTEXT switches.
  uint8_t formatCodes;  // 1: inline codes are read
  uint8_t wrapping;
  DbHandle frameRequest;  // pending leader frame (null handle when none)
  double frameGap;
  uint8_t toleranceMode;
  int32_t dbcsBreak;  // every double-byte character is a break opportunity
};
extern TextEngineState gText;

inline TextLineFn textLineHook() { return reinterpret_cast<TextLineFn>(gEngine->publishedLine); }
inline TextArcFn textArcHook() { return reinterpret_cast<TextArcFn>(gEngine->publishedArc); }
inline TextGlyphFn textGlyphHook() { return reinterpret_cast<TextGlyphFn>(gEngine->glyphRoutine); }

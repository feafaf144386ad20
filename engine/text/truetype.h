// TrueType glyphs, drawn from the outlines the device hands back.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct GlyphDrawState;
struct TrueTypeFontRequest;

// Reply flags.
constexpr uint32_t GLYPH_REPLY_OUTLINE = 1;
constexpr uint32_t GLYPH_REPLY_FILL = 2;
constexpr uint32_t GLYPH_REPLY_ENGINE_FREES = 4;

// The device's answer to one glyph request. Each contour blob holds (pointCounts[i] - 1)
// segments of two points {x, y} as doubles, in font units including the pen origin given.
struct GlyphOutlineReply {
  double advance;
  MemBlob** contours;
  uint32_t contourCount;  // low 16 bits used
  uint16_t* pointCounts;
  uint32_t flags;
};

// Fill routine for the contours of a glyph (the regeneration's hatchFillContours).
using TextFillContoursFn = void (*)(DrawingDb* db, Mat4* matrices, uint16_t contourCount,
                                    const uint16_t* pointCounts, MemBlob** contours);
extern TextFillContoursFn textFillContoursHook;

// Draws one glyph through the device's glyph-outline slot; published in EngineState::glyphRoutine.
void textDrawTrueTypeGlyph(GlyphDrawState* state, uint16_t code, TrueTypeFontRequest* request, DrawingDb* db,
                           Mat4* matrices, int16_t vertical, double* box, const Mat4* boxMatrix,
                           uint8_t lineBits, uint8_t penVisible);

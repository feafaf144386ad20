// TrueType glyphs, drawn from the outlines the device hands back.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct FontRecord;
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
using TextFillContoursFn = void (*)(DrawingDb* db, Mat4* matrices, uint16_t contourCount, const uint16_t* pointCounts,
                                    MemBlob** contours);
extern TextFillContoursFn textFillContoursHook;

// Draws one glyph through the device's glyph-outline slot; published in EngineState::glyphRoutine.
void textDrawTrueTypeGlyph(GlyphDrawState* state, uint16_t code, TrueTypeFontRequest* request, DrawingDb* db,
                           Mat4* matrices, int16_t vertical, double* box, const Mat4* boxMatrix, uint8_t lineBits,
                           uint8_t penVisible);

// Draws (or, while the line primitive is withdrawn, measures) one double-byte character of a
// missing big font with its TrueType stand-in at the pen of a shape-font text: the stand-in's
// ideographs stand as high as the text's capitals (the main font's above), and the pen moves on
// by the glyph's advance at that scale.
void textDrawStandInGlyph(DrawingDb* db, uint16_t code, FontRecord* standIn, GlyphDrawState* st, double* box,
                          const Mat4* boxMatrix);

// Single-line text (TEXT, ATTRIB, ATTDEF and the texts of other entities): drawing, measuring
// and the small helpers measuring uses.
#pragma once
#include <cstdint>
#include <string>

#include "engine/regen/matrix.h"
#include "engine/text/shape.h"
#include "engine/text/text_draw.h"

// The text part of the entity record.
struct TextParams {
  double height;
  double rotation;
  double widthFactor;
  double oblique;
  uint8_t genFlags;    // 2 backwards, 4 upside down
  uint8_t horizAlign;  // 5 fit
  double align2[3];
};

// Draws text at insert; minHeight is the drawing length below which a box stands in. 1, or 0
// when the per-viewport matrices could not be had (error 258). params is changed in place.
int16_t textDrawString(DrawingDb* db, const double insert[3], const char* text, const TextStyleInfo* style,
                       TextParams* params, const Mat4 entityMatrix, double minHeight);
int16_t textDrawGlyphs(DrawingDb* db, const char* text, GlyphDrawState* state, double bigScale, double* box,
                       const Mat4* boxMatrix, int16_t measureOnly);
uint16_t textNextChar(const char** cursor, uint8_t mainKind, const GlyphDrawState* state, int16_t codePage,
                      int16_t* selectFlags, uint8_t* lineBits);
// Extents of text in its own frame: 1, or 0 with error 296 (no font) or 297 (no big font).
int16_t textMeasure(DrawingDb* db, const char* text, const TextParams* params, int16_t vertical, const char* fontFile,
                    const char* bigFontFile, int16_t useDefault, double box[8], double* descent);
void textGrowExtents(const double a[3], const double b[3], double* box, const Mat4* matrix);
void textArcExtents(DrawingDb* db, const double centre[3], double start, double end, double radius, Mat4* matrices,
                    int16_t penDown, int16_t tracking, double* box, const Mat4* boxMatrix, double factor);
int16_t textAngleIsVertical(double angle);
// The oblique angle made safe: non-finite values give 0, the angle is taken into (-pi, pi],
// and a slant steeper than 85 degrees is dropped.
double textNormaliseOblique(double angle);
// Number of display characters (a \U+ or \M+ sequence and a double-byte pair count as one).
int16_t textCountChars(const char* text, int16_t codePage);
// Per-viewport matrices of a text: glyph matrix times each used viewport matrix. Caller frees
// with hostFree. Null with the error code set when memory runs out.
Mat4* textViewportMatrices(const Mat4 glyphMatrix, int32_t errorCode);
// The drawing's code page number (DWGCODEPAGE), 0 without header.
int16_t textCodePage(DrawingDb* db);
// A name or text of the drawing (in its code page, with \U+ escapes) as UTF-8, for file names
// and messages. A byte the code page does not map becomes '?'; in a drawing whose code page has
// no table, valid UTF-8 is kept and other bytes are read as Latin-1.
std::string textToUtf8(DrawingDb* db, const char* text);

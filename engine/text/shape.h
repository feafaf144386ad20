// Glyph selection and the shape byte-code interpreter.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"
#include "engine/text/font.h"
#include "engine/text/text_draw.h"

// The drawing state of one text, carried through all its glyphs (also used by SHAPE entities
// and complex linetype shapes).
struct GlyphDrawState {
  double penX, penY;   // font units of the text's frame
  uint8_t styleFlags;  // 4: vertical text
  uint8_t penVisible;  // 0: measure only
  Mat4* matrices;      // per-viewport, font units to device
  FontRecord* mainFont;
  FontRecord* bigFont;  // may be null
  double scaleX, scaleY;
  uint16_t unitHeight;     // the main font's above
  FontRecord* bigStandIn;  // TrueType face drawing the double-byte characters of a missing big font
};

// Select flags.
constexpr int16_t GLYPH_IN_CODEPAGE = 1;
constexpr int16_t GLYPH_FORCE_BIG = 2;
constexpr int16_t GLYPH_NO_ESCAPE_TEST = 4;
constexpr int16_t GLYPH_NO_BIG = 8;

// The font whose reader now stands at the glyph of code, or null.
FontRecord* fontSelectGlyph(DrawingDb* db, FontRecord* mainFont, FontRecord* bigFont, uint16_t code, int16_t flags);
uint8_t shxNextByte(FontRecord* font);
int32_t shxGetPosition(const FontRecord* font);
void shxSetPosition(FontRecord* font, int32_t position);
// Draws one glyph; line bits 1 overline, 2 underline, 4 strike-through.
void shxDrawShape(DrawingDb* db, uint16_t code, FontRecord* font, GlyphDrawState* state, uint8_t lineBits, double* box,
                  const Mat4* boxMatrix);
// The code the big-font stand-in draws for a character, or 0 when the character is not one of the
// missing big font's: a double-byte code as read from the text, or a Unicode ideograph (\U+)
// that the stand-in's code page holds.
uint16_t textStandInCode(const GlyphDrawState* st, uint16_t code, int16_t selectFlags);
uint16_t fontDegreeCode(uint8_t kind);
uint16_t fontPlusMinusCode(uint8_t kind);
uint16_t fontDiameterCode(uint8_t kind);
// True when the font's escape ranges hold the lead byte.
bool fontInEscapeRange(const FontRecord* big, uint16_t lead);
// The unit for scale divisions: the font's above value, 1 when the file gave none.
double fontAboveUnit(const FontRecord* font);

// A shape of the shape-file styles by its name (for complex linetypes): 1 with the style's
// handle and the shape number, else 0 with both cleared. Answers are cached per drawing.
int16_t shxFindShapeByName(DrawingDb* db, const char* name, const TextStyleInfo* styles, int styleCount,
                           DbHandle* styleOut, uint16_t* numberOut);
// Forgets the drawing's cached shape names (its fonts are being freed).
void shxForgetShapeNames(const DrawingDb* db);

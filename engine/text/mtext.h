// MTEXT: paragraph text with inline format codes, wrapped at a reference width, placed by its
// attachment point. Laid out twice: a measuring pass, then a drawing pass.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"
#include "engine/text/shape.h"
#include "engine/text/text_draw.h"

// The MTEXT entity's fields as the layout reads and writes them.
struct MtextParams {
  double insert[3];
  double height;          // nominal
  double refWidth;        // wrap width
  uint8_t attachment;     // 1..9
  uint8_t direction;      // 3 vertical
  double measuredHeight;  // written by the measuring pass
  double measuredWidth;
  int16_t spacingStyle;  // 1 at least, other exactly
  double spacingFactor;
  const char* contents;
  // Columns: type 0 none, 1 static, 2 dynamic. Static columns keep their count; dynamic ones
  // with an automatic height take as many as the text needs. A column is `columnWidth` wide
  // (the wrap width), `columnGutter` apart from the next, and as high as `definedHeight` or,
  // with manual heights, its own entry of `columnHeights` (0: no limit).
  uint8_t columnType;
  uint8_t columnAutoHeight;
  int16_t columnCount;
  double columnWidth;
  double columnGutter;
  double definedHeight;
  const double* columnHeights;
  int16_t columnHeightCount;
  int16_t measuredColumns;  // written by the measuring pass
};

// Token kinds besides the format letters F H T Q W A and the braces.
constexpr int16_t MTEXT_TOKEN_CHAR = 0;
constexpr int16_t MTEXT_TOKEN_BREAK = 80;
constexpr int16_t MTEXT_TOKEN_COLOR = 'C';  // colour in `color`, kept apart from character codes
// The column break \N: the text goes on at the top of the next column.
constexpr int16_t MTEXT_TOKEN_COLUMN = 'N';
// Paragraph properties (\p...;): the paragraph alignment in `alignment` (MTEXT_PARA_*, or
// MTEXT_PARA_KEEP when the code does not set it); indents and tab stops are read past.
constexpr int16_t MTEXT_TOKEN_PARAGRAPH = 'p';
constexpr uint8_t MTEXT_PARA_DEFAULT = 0;  // by the attachment point
constexpr uint8_t MTEXT_PARA_LEFT = 1;
constexpr uint8_t MTEXT_PARA_CENTRE = 2;
constexpr uint8_t MTEXT_PARA_RIGHT = 3;
constexpr uint8_t MTEXT_PARA_KEEP = 0xFF;

// Private character codes.
constexpr uint16_t MTEXT_NBSP = 0xE000;
constexpr uint16_t MTEXT_OVERLINE_ON = 0xE201;
constexpr uint16_t MTEXT_OVERLINE_OFF = 0xE202;
constexpr uint16_t MTEXT_UNDERLINE_ON = 0xE203;
constexpr uint16_t MTEXT_UNDERLINE_OFF = 0xE204;
constexpr uint16_t MTEXT_STACK = 0xE206;
constexpr uint16_t MTEXT_STRIKE_ON = 0xE207;
constexpr uint16_t MTEXT_STRIKE_OFF = 0xE208;

constexpr int MTEXT_FONT_NAME = 128;
constexpr int MTEXT_STACK_DEPTH = 8;

struct MtextToken {
  int16_t kind;
  double value;
  uint8_t relative;
  char fontName[MTEXT_FONT_NAME];
  uint8_t alignment;
  int32_t color;
};

struct MtextFormat {
  double widthFactor;
  double oblique;
  double height;
  double heightScale;
  double tracking;  // factor - 1
  double alignOffset;
  const char* lineStart;
  uint8_t lineBits;   // 1 overline, 2 underline, 4 strike-through
  uint8_t paraAlign;  // MTEXT_PARA_*
  int16_t alignment;
  int16_t color;
  FontRecord* mainFont;
  FontRecord* bigFont;
  FontRecord* bigStandIn;  // draws the double-byte characters when the big font is missing
  uint8_t wrappedStart;
};

// Colour routine (the regeneration's regenSetColor): a change of the drawing colour.
using TextSetColorFn = void (*)(DrawingDb* db, int16_t color);
extern TextSetColorFn textSetColorHook;
// The index colour (1..255) nearest to a true colour 0xRRGGBB, for the \c code.
int16_t mtextNearestAci(uint32_t rgb);

int16_t mtextDrawEntity(DrawingDb* db, MtextParams* mt, const TextStyleInfo* style, const Mat4 entityMatrix,
                        int16_t entityColor, int16_t layerColor, int16_t blockColor, int16_t formatCodes);
int16_t mtextDrawPass(DrawingDb* db, MtextParams* mt, const TextStyleInfo* style, const Mat4 entityMatrix,
                      int16_t entityColor, int16_t layerColor, int16_t blockColor, int16_t pass, double* width,
                      double* height, double box[8]);
// One token from the cursor: 0 at the end of the text.
int16_t mtextNextToken(DrawingDb* db, const char** cursor, uint8_t fontKind, const FontRecord* bigFont,
                       const FontRecord* mainFont, uint16_t* code, MtextToken* token, int16_t* selectFlags,
                       const FontRecord* bigStandIn = nullptr);

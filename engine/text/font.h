// Font records: one per font the engine draws text with (the two built-in shape fonts made at
// engine start, and the fonts a drawing's text styles name, kept in the drawing's font list).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"

struct DrawingDb;
struct MemBlob;
struct BlobStream;

// Kind byte: one of the first six values, plus the two marks.
constexpr uint8_t FONT_KIND_SHAPE_127_248 = 1;
constexpr uint8_t FONT_KIND_SHAPE_10 = 2;
constexpr uint8_t FONT_KIND_SHAPE_11 = 4;
constexpr uint8_t FONT_KIND_BIG = 8;
constexpr uint8_t FONT_KIND_UNIFONT = 0x10;
constexpr uint8_t FONT_KIND_TRUETYPE = 0x20;
constexpr uint8_t FONT_KIND_GDT = 0x40;
constexpr uint8_t FONT_KIND_SIMPLEX6 = 0x80;

// Masks of wanted kinds.
constexpr int16_t FONT_WANT_SHAPE = 23;
constexpr int16_t FONT_WANT_MAIN = 55;

constexpr int FONT_PAGE_SIZE = 8192;
// Paths and names are held in full up to this size; longer ones are refused as missing.
constexpr int FONT_NAME_SIZE = 512;
constexpr int FONT_MAX_ESCAPE_RANGES = 200;
constexpr int FONT_BIG_ENTRY = 5;

// What the engine asks the host about a TrueType face; the host writes the file into faceName.
struct TrueTypeFontRequest {
  char faceName[512];
  char altFaceName[512];
  int32_t styleKey;  // bold 0x2000000, italic 0x1000000, charset << 8, pitch and family; -1 shape fonts
  int32_t matchMode;
};

// Shape index entry: code and absolute offset of the shape in the font's data.
using FontShapeEntry = BuiltinShapeIndex;

// One page of a shape font's data.
struct FontPage {
  int32_t fileOffset;
  int32_t bytesRead;
  uint8_t* data;
};

struct FontEscapeRange {
  uint16_t first;
  uint16_t last;
};

struct FontRecord {
  FontRecord* next;
  char path[FONT_NAME_SIZE];         // resolved file, upper-cased
  char requestName[FONT_NAME_SIZE];  // as requested, ".SHX" added for shape fonts
  TrueTypeFontRequest trueTypeRequest;
  uint8_t kind;
  uint16_t above;
  uint16_t below;
  uint16_t firstCode;
  uint16_t lastCode;
  uint16_t shapeCount;
  int16_t modes;
  uint8_t bigHeight;
  uint8_t bigWidth;
  uint16_t bigHeaderWord;
  uint16_t bigIndexCount;
  uint16_t escapeRangeCount;
  FontEscapeRange escapeRanges[FONT_MAX_ESCAPE_RANGES];
  int32_t bigIndexStart;
  int32_t bigIndexStart2;
  int32_t bigDataStart;
  uint8_t* bigIndex;  // big fonts: 5-byte index entries
  FontShapeEntry* shapeIndex;
  uint16_t shapeIndexCount;
  // Read position of the glyph being drawn.
  int16_t page;
  int16_t offsetInPage;
  int32_t blobPosition;
  int16_t pageCount;
  FontPage* pages;
  MemBlob* bigData;
  BlobStream* bigReader;
  // A TrueType face standing in for a missing big font: the code page of its double-byte codes
  // and the height of its ideographs in outline units (0 until measured).
  int16_t standInCodePage;
  double standInHeight;
};

// The kind without its two marks.
inline uint8_t fontBaseKind(const FontRecord* f) {
  return static_cast<uint8_t>(f->kind & ~(FONT_KIND_GDT | FONT_KIND_SIMPLEX6));
}

// The program's fallback shape font (its file name, as the font-file finder answers it for a
// shape font the machine lacks). It draws the letters of texts; it has none of the shapes of a
// shape file, so SHAPE entities and linetype shapes do not take it.
constexpr char FONT_FALLBACK_FILE[] = "rvxfallback.shx";
// True when the record was read from the fallback shape font's file.
bool fontIsFallback(const FontRecord* f);
// Says that the shape file a SHAPE or a linetype's shape needs is missing and its shapes are not
// drawn (nothing can stand in for the shapes of a shape file), and keeps its name, in lower case
// and without folders, for fontTakeShapeFilesNotDrawn.
void fontNoteShapesNotDrawn(const char* fileName);
// The names kept since the last call, once each; the list is emptied.
std::vector<std::string> fontTakeShapeFilesNotDrawn();

// Makes the two built-in records over the engine's shape tables: 1, or 0 with error 293.
int16_t fontCreateBuiltins();
// Frees the two built-in records; the shape tables stay with the initialisation data.
void fontFreeBuiltins();
// Frees every font record of the drawing and forgets its missing fonts.
void fontFreeAll(DrawingDb* db);

// True when fontFind with the same arguments would answer from what the drawing already knows
// (a font loaded or found missing before, a built-in one, none asked for): no font is sought on
// the machine then, and no substitution or missing font is noted. Loads nothing.
bool fontIsSettled(DrawingDb* db, const char* name, int16_t wanted, const char* altName, int32_t styleKey);
// The font of a text style's file name (or TrueType face), loaded on first use; dflt when none.
FontRecord* fontFind(DrawingDb* db, const char* name, int16_t wanted, FontRecord* dflt, const char* altName,
                     int32_t styleKey);
// Fills request and asks the host's TrueType resolver; pathOut (FONT_NAME_SIZE bytes) is empty
// when nothing resolved.
void fontResolveTrueType(DrawingDb* db, const char* name, const char* altName, int32_t styleKey, int16_t suffixes,
                         char* pathOut, TrueTypeFontRequest* request);
// The TrueType face that draws the double-byte characters of a big font the machine lacks: a CJK
// face of the big font's own code page (known by its name) or else of the drawing's double-byte
// code page; null when neither tells one, or no face is installed. Loaded once per drawing.
FontRecord* fontFindBigStandIn(DrawingDb* db, const char* bigFontName);
// The Windows code page (932, 936, 949, 950) of a big font known by its file name, else 0.
uint16_t fontBigFontCodePage(const char* bigFontName);
int16_t fontIsMissing(const DrawingDb* db, const char* name);
void fontNoteMissing(DrawingDb* db, const char* name);
FontRecord* fontFindByRequest(DrawingDb* db, const char* requestName, int32_t key);
FontRecord* fontFindByPath(DrawingDb* db, const char* path, int32_t key);
// Appends ".shx" unless there is an extension, then upper-cases; name holds FONT_NAME_SIZE bytes.
void fontAddShxExtension(char* name);

// Readers over an open font file. Each answers 1 on success.
int16_t shxReadSignature(HostFile file, FontRecord* font);
int16_t shxReadShapeHeader(HostFile file, FontRecord* font);
int16_t shxReadShapeIndex(HostFile file, FontRecord* font, int32_t fileLength, int32_t* infoOffset);
int16_t shxReadBigFontHeader(HostFile file, FontRecord* font);
int16_t shxReadBigFontIndex(HostFile file, FontRecord* font, int32_t fileLength, int32_t* infoOffset);

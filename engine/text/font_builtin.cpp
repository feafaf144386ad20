// The built-in fonts SIMPLEX and GDT, made at engine start over the shape tables of the
// initialisation data file, and the release of a drawing's fonts.
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "engine/text/shape.h"
#include "engine/core/error_codes.h"

namespace {

FontRecord* makeBuiltin(const char* name, uint8_t kind, int shapes, BuiltinShapeIndex* index, uint8_t* data,
                        int32_t dataSize) {
  auto* font = static_cast<FontRecord*>(hostMalloc(sizeof(FontRecord)));
  if (!font) return nullptr;
  std::memset(font, 0, sizeof(FontRecord));
  font->pages = static_cast<FontPage*>(hostMalloc(sizeof(FontPage)));
  if (!font->pages) {
    hostFree(font);
    return nullptr;
  }
  std::strncpy(font->path, name, FONT_NAME_SIZE - 1);
  font->trueTypeRequest.styleKey = -1;
  font->kind = kind;
  font->above = 21;
  font->below = 6;
  font->modes = 2;
  font->firstCode = 0;
  font->lastCode = 258;
  font->shapeCount = static_cast<uint16_t>(shapes);
  // The index offsets count from the start of the data block, which is page 0.
  font->shapeIndex = index;
  font->shapeIndexCount = static_cast<uint16_t>(shapes);
  font->pageCount = 1;
  font->pages[0] = {0, dataSize, data};
  return font;
}

void freeBuiltin(FontRecord* font) {
  if (!font) return;
  hostFree(font->pages);
  hostFree(font);
}

}  // namespace

int16_t fontCreateBuiltins() {
  EngineState* e = gEngine;
  if (!e) return 0;
  e->builtinSimplex = makeBuiltin("SIMPLEX.SHX", FONT_KIND_SHAPE_11, ENG_SIMPLEX_SHAPES, e->simplexIndex,
                                  e->simplexData, ENG_SIMPLEX_DATA);
  if (e->builtinSimplex) {
    e->builtinGdt = makeBuiltin("GDT.SHX", FONT_KIND_GDT | FONT_KIND_SHAPE_11, ENG_GDT_SHAPES, e->gdtIndex, e->gdtData,
                                ENG_GDT_DATA);
    if (e->builtinGdt) return 1;
    freeBuiltin(e->builtinSimplex);
    e->builtinSimplex = nullptr;
  }
  engReportNoMemory(ENG_ERR_BUILTIN_FONTS);
  return 0;
}

void fontFreeBuiltins() {
  EngineState* e = gEngine;
  if (!e) return;
  freeBuiltin(e->builtinSimplex);
  freeBuiltin(e->builtinGdt);
  e->builtinSimplex = nullptr;
  e->builtinGdt = nullptr;
}

void fontFreeAll(DrawingDb* db) {
  if (!db) return;
  shxForgetShapeNames(db);
  FontRecord* font = db->fontList;
  while (font) {
    FontRecord* next = font->next;
    // The two top bits of the kind are marks; the rest says what the record owns.
    uint8_t kind = font->kind & static_cast<uint8_t>(~(FONT_KIND_GDT | FONT_KIND_SIMPLEX6));
    if (kind == FONT_KIND_BIG) {
      blobClose(font->bigReader);
      blobDestroy(font->bigData);
      hostFree(font->bigIndex);
    } else if (kind != FONT_KIND_TRUETYPE) {
      hostFree(font->shapeIndex);
      for (int i = 0; font->pages && i < font->pageCount; ++i) hostFree(font->pages[i].data);
      hostFree(font->pages);
    }
    hostFree(font);
    font = next;
  }
  db->fontList = nullptr;
  db->missingFontCount = 0;
  db->missingFontNext = 0;
}

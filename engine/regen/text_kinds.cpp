// TEXT, ATTDEF, ATTRIB, MTEXT and SHAPE entities through the text code.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/misc_kinds.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/text_realign.h"
#include "engine/regen/walk.h"
#include "engine/text/font.h"
#include "engine/text/mtext.h"
#include "engine/text/shape.h"
#include "engine/text/text.h"
#include "engine/text/text_style.h"
#include "engine/core/error_codes.h"

namespace {

// The column layout of an MTEXT, from its "ACAD" extended data: between
// ACAD_MTEXT_COLUMN_INFO_BEGIN and _END pairs of a 1070 key and its value (75 type, 79 automatic
// height, 76 count, 48 width, 49 gutter, 50 the number of manual heights followed by that many
// 1040 heights), and the defined height under key 46 between ACAD_MTEXT_DEFINED_HEIGHT_BEGIN and
// _END. Release 2018 keeps the same data in the entity; the DWG kit's copy carries it this way.
struct MtextColumns {
  // These zero defaults are what the text code receives when the xdata holds no column section,
  // since the reader touches a field only when it meets that field's key.
  uint8_t type = 0, autoHeight = 0;
  int16_t count = 0, heightCount = 0;
  double width = 0, gutter = 0, definedHeight = 0;
  // heightCount is the number of entries in use, at most 64; the rest stay 0.
  double heights[64] = {};
};

// Walks the xdata as a flat run of items and fills only the fields whose keys turn up, so the
// caller must pass a defaulted structure. Two item buffers are needed because the key in one has
// to survive reading the value that follows it into the other.
void readMtextColumns(RegenWalk* w, MtextColumns* out) {
  const EntityHeader* h = w->header;
  const DbHandle acad = w->db->regenState->acadAppId;
  if (!h->xdata || dbHandleIsNull(acad)) return;
  auto* item = static_cast<XdataItem*>(hostMalloc(sizeof(XdataItem)));
  auto* value = static_cast<XdataItem*>(hostMalloc(sizeof(XdataItem)));
  // If either buffer cannot be allocated the stream stays null, the walk is skipped and the
  // columns keep their defaults.
  BlobStream* s = item && value ? blobOpenRead(h->xdata) : nullptr;
  if (s) {
    bool inAcad = false;
    int section = 0;  // 1 column info, 2 defined height
    while (xdReadItem(s, item)) {
      // A 1001 item starts another application's data. Resetting the section here keeps a section
      // without an end marker from running on into it.
      if (item->code == 1001) {
        inAcad = dbHandleCompare(item->v.handle, acad) == 0;
        section = 0;
        continue;
      }
      if (!inAcad) continue;
      if (item->code == 1000) {
        const char* t = item->v.text;
        // A string other than the two BEGIN markers sets the section to 0, which is how both END
        // markers close theirs.
        section = std::strcmp(t, "ACAD_MTEXT_COLUMN_INFO_BEGIN") == 0      ? 1
                  : std::strcmp(t, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN") == 0 ? 2
                                                                           : 0;
        continue;
      }
      // The order of the tests matters: the value is consumed only once the item is known to be a
      // key inside a section. The items 1070 = 75, 1070 = 2 therefore give type 2 in a single pass
      // of the loop.
      if (!section || item->code != 1070 || !xdReadItem(s, value)) continue;
      const int16_t key = item->v.i16;
      const bool real = value->code == 1040 && std::isfinite(value->v.real);
      // A value of another type counts as 0, so key 75 followed by a real number yields type 0.
      const int16_t n = value->code == 1070 ? value->v.i16 : 0;
      if (section == 2) {
        if (key == 46 && real) out->definedHeight = value->v.real;
        continue;
      }
      switch (key) {
        case 75:
          out->type = uint8_t(n == 1 || n == 2 ? n : 0);
          break;
        case 79:
          out->autoHeight = n ? 1 : 0;
          break;
        case 76:
          out->count = n > 0 ? n : 0;
          break;
        case 48:
          // A value that is not a finite real leaves the width as it was.
          if (real) out->width = value->v.real;
          break;
        case 49:
          if (real) out->gutter = value->v.real;
          break;
        case 50:
          // With n = 3 exactly three heights are read, because i < n is tested before the read,
          // and the next key stays in the stream for the outer loop. Heights past the 64th are
          // still read, to move beyond them, but not stored. A non-finite height is stored as 0 so
          // that the later ones keep their positions.
          for (int16_t i = 0; i < n && xdReadItem(s, value) && value->code == 1040; ++i)
            if (out->heightCount < 64)
              out->heights[out->heightCount++] = std::isfinite(value->v.real) ? value->v.real : 0;
          break;
        default:
          break;
      }
    }
    blobClose(s);
  }
  hostFree(item);
  hostFree(value);
}

// Per-viewport world-to-device matrices in one array, as the text code reads them.
Mat4 gViewMatrices[REGEN_MAX_VIEWPORTS];

// Must run before each draw through the text code: gText.view keeps a pointer to the shared array,
// not a copy, and the next call overwrites its contents. The walk's viewport count must not exceed
// REGEN_MAX_VIEWPORTS.
void prepareTextView(RegenWalk* w) {
  RegenState* st = w->db->regenState;
  int n = w->nviewports;
  for (int v = 0; v < n; ++v) std::memcpy(gViewMatrices[v], st->viewports[v].matrix, sizeof(Mat4));
  gText.view.viewportCount = uint16_t(n);
  gText.view.viewportMatrices = gViewMatrices;
  gText.view.modelSpace = st->paperSpace ? 0 : 1;
  gText.view.singleViewport = n <= 1 ? 1 : 0;
  gText.view.curveScale = st->curveScale;
}

// The entity's matrix: its own extrusion (when stored) before the block transform.
void entityMatrix(RegenWalk* w, Mat4 out) {
  if (w->header->flags & ENT_FLAG_EXTRUSION)
    matMultiply(gEngine->extrusionMatrix, w->block, out);
  else
    std::memcpy(out, w->block, sizeof(Mat4));
}

// A style record with the info derived from it and the buffer for its face name. The callers
// allocate it raw, so nothing in it may be read before a lookup has succeeded.
struct Style {
  StyleRecord record;
  TextStyleInfo info;
  char face[512];
};

// A null handle stands for the style named "Standard". On false, info and face have not been
// filled and the caller draws nothing.
bool findStyle(DrawingDb* db, DbHandle handle, Style* s) {
  if (dbHandleIsNull(handle)) tblFindStyleByName(db, "Standard", &handle);
  if (!tblFindStyle(db, &handle, &s->record)) return false;
  textStyleFromRecord(&s->record, &s->info, s->face);
  return true;
}

// The vertical justification has no place in TextParams and travels separately, as the vJust
// argument of placeJustified.
TextParams paramsOf(const TextPlacement& p) {
  TextParams t{};
  t.height = p.height;
  t.rotation = p.rotation;
  t.widthFactor = p.widthFactor;
  t.oblique = p.oblique;
  t.genFlags = p.generation;
  t.horizAlign = p.hJust;
  t.align2[0] = p.align[0];
  t.align2[1] = p.align[1];
  return t;
}

// A justified text is placed from its alignment point. CAD stores the insertion point it computed
// from that point; libraries often store the alignment point in both places, or 0,0. So the
// insertion point is computed from the measured text and used wherever the stored one is not it
// (aligned and fit texts are always sized between their two points).
void placeJustified(DrawingDb* db, const char* text, double insert[3], TextParams* params, uint8_t vJust,
                    const Style* s) {
  // Left-aligned baseline text is placed by its insertion point alone, so there is nothing to
  // measure.
  if (params->horizAlign == 0 && vJust == 0) return;
  // An empty big font name is passed on as null, meaning none.
  const char* big = s->info.bigFontFile && *s->info.bigFontFile ? s->info.bigFontFile : nullptr;
  double computed[3] = {insert[0], insert[1], insert[2]};
  // The realignment works on copies, so a text that cannot be measured, or whose stored point is
  // close enough, keeps the caller's values exactly.
  TextParams p = *params;
  if (!regenTextRealign(db, text, computed, &p, vJust, s->info.fontFile, big, s->info.genFlags)) return;
  // A thousandth of the text height: for a height of 2.5 the stored point may differ by up to
  // 0.0025 on each axis and still stand.
  double tolerance = 1e-3 * std::fabs(params->height);
  bool sized = params->horizAlign == 3 || params->horizAlign == 5;
  // Aligned (3) and fit (5) texts take the result whatever the distance, because their height or
  // width factor and their rotation change as well. The comparisons are written negated so that a
  // NaN coordinate counts as a mismatch.
  if (gDevice->textRealign || sized || !(std::fabs(computed[0] - insert[0]) <= tolerance) ||
      !(std::fabs(computed[1] - insert[1]) <= tolerance)) {
    *params = p;
    insert[0] = computed[0];
    insert[1] = computed[1];
  }
}

// Justification comes first because it settles the insertion point, height, width factor and
// rotation that the draw call then uses. The new point is written back through insert, which for
// the callers here is the point in the entity's own record.
void drawString(RegenWalk* w, double insert[3], const char* text, const TextPlacement& place) {
  DrawingDb* db = w->db;
  Style* s = static_cast<Style*>(hostMalloc(sizeof(Style)));
  if (!s) {
    engReportNoMemory(ENG_ERR_STYLE_BUFFER_MEMORY);
    return;
  }
  if (findStyle(db, place.style, s)) {
    TextParams params = paramsOf(place);
    placeJustified(db, text, insert, &params, place.vJust, s);
    prepareTextView(w);
    // The text code takes the entity's object coordinate system itself (header flag and the
    // engine's extrusion matrix): only the block transform is passed on.
    textDrawString(db, insert, text, &s->info, &params, w->block, db->regenState->threeUnits);
  }
  hostFree(s);
}

}  // namespace

// Answers false when in doubt: no memory, no such style, or a style with a big font.
bool regenTextStyleSettled(DrawingDb* db, DbHandle style) {
  Style* s = static_cast<Style*>(hostMalloc(sizeof(Style)));
  if (!s) return false;
  bool settled = false;
  if (findStyle(db, style, s)) {
    const TextStyleInfo& i = s->info;
    bool big = i.bigFontFile && i.bigFontFile[0];
    // As the text is drawn, and as a justified one is measured first.
    settled = !big && fontIsSettled(db, i.fontFile, FONT_WANT_MAIN, i.faceName, i.styleKey) &&
              fontIsSettled(db, i.fontFile, FONT_WANT_MAIN, nullptr, -1);
  }
  hostFree(s);
  return settled;
}

void regenDrawTextEntity(RegenWalk* w) {
  EntText& t = w->record->text;
  // The record's buffer may be full to its last byte, so a terminator is forced before the text is
  // used as a string.
  t.text[sizeof t.text - 1] = 0;
  drawString(w, t.p10, t.text, t.place);
}

void regenDrawAttdef(RegenWalk* w) {
  const HeaderVars* hv = w->db->headerVars;
  EntAttdef& a = w->record->attdef;
  a.tag[sizeof a.tag - 1] = 0;
  a.value[sizeof a.value - 1] = 0;
  // Without header variables ATTMODE counts as 1, its normal setting.
  int16_t attmode = hv ? hv->ATTMODE : 1;
  if (w->depth > 0 || w->refNumber > 0) {
    // Inside a block reference only a constant definition (flag 2) that is not invisible (flag 1)
    // shows its value; variable ones appear through the ATTRIB entities of the reference. Outside
    // a block the tag is drawn instead.
    if ((a.flags & 2) && !(a.flags & 1) && (attmode == 1 || attmode == 2)) drawString(w, a.p10, a.value, a.place);
    return;
  }
  drawString(w, a.p10, a.tag, a.place);
}

void regenDrawAttrib(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntityHeader* h = w->header;
  const HeaderVars* hv = db->headerVars;
  EntAttrib& a = w->record->attrib;
  a.value[sizeof a.value - 1] = 0;
  // BYBLOCK (0), or BYLAYER (256) on layer 0, takes the colour of the insert the attribute belongs
  // to. It has to be sent before the text is drawn.
  if ((dbHandleCompare(h->layer, st->layerZeroHandle) == 0 && h->colour == 256) || h->colour == 0) {
    w->colour = w->insertColour;
    w->trueColour = w->insertTrueColour;
    regenSendWalkColour(w);
  }
  int16_t attmode = hv ? hv->ATTMODE : 1;
  // ATTMODE 2 shows the attribute regardless of its flags, 1 hides those with the invisible flag,
  // and 0 hides them all.
  if (attmode == 2 || (attmode == 1 && !(a.flags & 1))) drawString(w, a.p10, a.value, a.place);
}

// Brings both kinds to one EntMtext, joins the contents into one string, builds the placement
// matrix and then draws. The strings and arrays that mt points to belong to this function and must
// outlive the draw call.
void regenDrawMtextEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  EntityHeader* h = w->header;
  // MTEXT itself, or RTEXT as an MTEXT whose contents are the file its text names.
  EntMtext m{};
  MemBlob* fileContents = nullptr;
  int16_t formatCodes = 1;
  if (h->kind == ENT_MTEXT) {
    m = w->record->mtext;
  } else {
    EntRtext& rt = w->record->rtext;
    rt.text[sizeof rt.text - 1] = 0;
    if (gDevice->supportFileFinder) {
      char* answer = db->regenState->xrefName;
      // Emptied first, so a finder that writes nothing leaves an empty file name rather than one
      // from an earlier lookup in this shared buffer.
      answer[0] = 0;
      gDevice->supportFileFinder(rt.text, answer, db->userValue);
      answer[sizeof db->regenState->xrefName - 1] = 0;
      // The copy stops one byte short, which preserves the terminator set above.
      std::strncpy(rt.text, answer, sizeof rt.text - 1);
    }
    std::memcpy(m.p10, rt.p10, sizeof m.p10);
    m.xAxis[0] = std::cos(rt.rotation);
    m.xAxis[1] = std::sin(rt.rotation);
    m.height = rt.height;
    m.attachment = 1;
    m.direction = 1;
    m.lineSpacingStyle = 1;
    m.lineSpacingFactor = 1.0;
    m.style = rt.style;
    // This blob belongs to the function, unlike the continuation of a real MTEXT, which belongs to
    // the record and is not destroyed here.
    fileContents = regenReadFileBlob(rt.text);
    m.continuation = fileContents;
    formatCodes = (rt.flags & 2) ? 1 : 0;
  }
  m.text[sizeof m.text - 1] = 0;
  std::string contents;
  if (m.continuation) {
    int32_t n = blobLength(m.continuation);
    if (n > 0) {
      contents.resize(size_t(n));
      BlobStream* s = blobOpenRead(m.continuation);
      if (s) {
        blobRead(s, contents.data(), n);
        blobClose(s);
      }
      // Cuts the string at its first zero byte; otherwise the text appended below would sit behind
      // a terminator and be lost to c_str(). A four-byte blob "abc" plus zero becomes length 3,
      // and a blob that could not be opened, still all zeros, becomes length 0.
      contents.resize(std::strlen(contents.c_str()));
    }
  }
  // Released before the early returns below, so no path leaks it.
  if (fileContents) blobDestroy(fileContents);
  // The continuation holds the leading part of a long text, so the record's own text goes after
  // it. For an RTEXT that text is empty and the file alone remains.
  contents += m.text;
  Style* s = static_cast<Style*>(hostMalloc(sizeof(Style)));
  if (!s) {
    engReportNoMemory(ENG_ERR_STYLE_BUFFER_MEMORY);
    return;
  }
  if (!findStyle(db, m.style, s)) {
    hostFree(s);
    return;
  }
  MtextParams mt{};
  double insert[3] = {m.p10[0], m.p10[1], m.p10[2]};
  Mat4 base;
  std::memcpy(base, w->block, sizeof base);
  // The two shifts cancel: with a dimension point at x = 3, an insertion at 10 becomes 13 and the
  // matrix takes the 3 off again.
  if (gDevice->dispatcherFlag) {
    double t[3] = {-gDevice->dimensionPoint[0], -gDevice->dimensionPoint[1], -gDevice->dimensionPoint[2]};
    matTranslate(t, base);
    for (int k = 0; k < 3; ++k) insert[k] += gDevice->dimensionPoint[k];
  }
  double dir[3] = {m.xAxis[0], m.xAxis[1], m.xAxis[2]};
  // A zero direction has no angle, so the text falls back to the X axis.
  if (dir[0] == 0 && dir[1] == 0 && dir[2] == 0) dir[0] = 1.0;
  // The result goes into the device's mtextPlacement, which the draw call below reads.
  regenTextPlacement(insert, dir, base, gDevice->mtextPlacement, 1.0);
  mt.height = m.height;
  mt.refWidth = m.refWidth;
  mt.attachment = m.attachment;
  mt.direction = m.direction;
  mt.spacingStyle = m.lineSpacingStyle;
  mt.spacingFactor = m.lineSpacingFactor;
  mt.contents = contents.c_str();
  MtextColumns* columns = nullptr;
  if (h->kind == ENT_MTEXT && h->xdata) {
    // Running out of memory here is not an error: the text is drawn without column data.
    columns = static_cast<MtextColumns*>(hostMalloc(sizeof(MtextColumns)));
    if (columns) {
      *columns = MtextColumns{};
      readMtextColumns(w, columns);
      mt.columnType = columns->type;
      mt.columnAutoHeight = columns->autoHeight;
      mt.columnCount = columns->count;
      mt.columnWidth = columns->width;
      mt.columnGutter = columns->gutter;
      mt.definedHeight = columns->definedHeight;
      // Points into the columns block, which is why that is freed only after the draw.
      mt.columnHeights = columns->heights;
      mt.columnHeightCount = columns->heightCount;
    }
  }
  prepareTextView(w);
  mtextDrawEntity(db, &mt, &s->info, gDevice->mtextPlacement, w->colour, w->layer.colour, w->byBlockColour,
                  formatCodes);
  hostFree(columns);
  hostFree(s);
}

// Builds one matrix from the inside out: each step acts before those already in V, so the glyph is
// scaled, slanted, rotated and moved, and only then goes through extrusion and block.
void regenDrawShapeEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  EntShape& sh = w->record->shape;
  Mat4 V;
  entityMatrix(w, V);
  matTranslate(sh.p10, V);
  if (sh.rotation != 0.0) matRotateZ(sh.rotation, V);
  double a = sh.oblique;
  if (a != 0.0 && std::isfinite(a)) {
    // An oblique angle stored as a full-turn value is brought back below a right angle: 350
    // degrees becomes -10.
    if (a > 1.5707963267948966) a -= 6.283185307179586;
    double t = std::tan(a);
    // Adds a share of the X row to the Y row, so a point at height 1 moves sideways by the
    // tangent, by 1 for 45 degrees.
    for (int k = 0; k < 4; ++k) V[1][k] += t * V[0][k];
  }
  matScale(sh.widthFactor * sh.size, sh.size, 1.0, V);
  Style* s = static_cast<Style*>(hostMalloc(sizeof(Style)));
  if (!s) {
    engReportNoMemory(ENG_ERR_SHAPE_MATRICES_MEMORY);
    return;
  }
  // Unlike text, a shape has no "Standard" to fall back on: an unknown style draws nothing.
  if (tblFindStyle(db, &sh.style, &s->record)) {
    FontRecord* font = fontFind(db, s->record.fontFile, 55, gEngine->builtinSimplex, nullptr, -1);
    // A shape number has meaning only in its own font file, so a substitute font is noted and not
    // drawn from.
    if (font && (font == gEngine->builtinSimplex || fontIsFallback(font))) fontNoteShapesNotDrawn(s->record.fontFile);
    if (font && font != gEngine->builtinSimplex && !fontIsFallback(font)) {
      prepareTextView(w);
      Mat4* mats = textViewportMatrices(V, 239);
      if (mats) {
        GlyphDrawState state{};
        state.penVisible = 1;
        state.matrices = mats;
        state.scaleX = state.scaleY = 1.0;
        gText.penDown = 1;
        gEngine->glyphState = -1;
        // Drawing goes on with the record returned here rather than the one looked up; null means
        // nothing is drawn.
        FontRecord* f = fontSelectGlyph(db, font, nullptr, uint16_t(sh.shapeNumber), 0);
        if (f) {
          state.mainFont = f;
          shxDrawShape(db, uint16_t(sh.shapeNumber), f, &state, 0, nullptr, nullptr);
        }
        hostFree(mats);
      }
    }
  }
  hostFree(s);
}

// TOLERANCE entities. Rows run to a line feed (or "^J" in drawings read from DXF), compartments
// to "%%v"; each row box is twice the text height high, each compartment's text starts half a
// height after the line before it and is followed, half a height after its end, by a separator.
#include "engine/regen/tolerance.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/misc_kinds.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/text/mtext.h"
#include "engine/text/text_style.h"

namespace {

// Per-viewport world-to-device matrices, as the text code reads them.
Mat4 gTolViewMatrices[REGEN_MAX_VIEWPORTS];

// Fills the same gText.view as the other text entities but points it at this file's array, so it
// has to run again for each tolerance before any text is drawn.
void prepareTextView(RegenWalk* w) {
  RegenState* st = w->db->regenState;
  int n = w->nviewports;
  for (int v = 0; v < n; ++v) std::memcpy(gTolViewMatrices[v], st->viewports[v].matrix, sizeof(Mat4));
  gText.view.viewportCount = uint16_t(n);
  gText.view.viewportMatrices = gTolViewMatrices;
  gText.view.modelSpace = st->paperSpace ? 0 : 1;
  gText.view.singleViewport = n <= 1 ? 1 : 0;
  gText.view.curveScale = st->curveScale;
}

// -1 tells sendColour to send nothing. Anything above 255 becomes 7, so BYLAYER (256) must be
// resolved before it gets here.
int16_t mapped(int16_t c) {
  if (c < 0) return -1;
  if (c > 255) return 7;
  return engColorMap[c];
}

void sendColour(DrawingDb* db, int16_t c) {
  int16_t m = mapped(c);
  if (m >= 0) regenSetColor(db, m);
}

// The DSTYLE overrides of the entity's "ACAD" xdata.
void applyOverrides(RegenWalk* w, ToleranceStyle* out) {
  // Overwrites only the values whose key is present with a value of the expected type; the rest
  // keep what the dimension style gave.
  DrawingDb* db = w->db;
  const EntityHeader* h = w->header;
  const DbHandle acad = db->regenState->acadAppId;
  if (!h->xdata || dbHandleIsNull(acad)) return;
  auto* item = static_cast<XdataItem*>(hostMalloc(sizeof(XdataItem)));
  auto* value = static_cast<XdataItem*>(hostMalloc(sizeof(XdataItem)));
  BlobStream* s = item && value ? blobOpenRead(h->xdata) : nullptr;
  if (!s) {
    hostFree(item);
    hostFree(value);
    return;
  }
  bool inAcad = false;
  while (xdReadItem(s, item)) {
    if (item->code == 1001) {
      inAcad = dbHandleCompare(item->v.handle, acad) == 0;
      continue;
    }
    if (!inAcad || item->code != 1000 || std::strcmp(item->v.text, "DSTYLE") != 0) continue;
    // Reads the opening brace into item and drops it, since the loop below would take that 1002
    // for the closing one.
    if (!xdReadItem(s, item)) break;  // the opening brace
    // Key and value pairs run up to the closing brace, the next 1002 in key position.
    while (xdReadItem(s, item) && item->code != 1002) {
      if (item->code != 1070) continue;
      int16_t key = item->v.i16;
      if (!xdReadItem(s, value)) break;
      switch (key) {
        case 140:
          if (value->code == 1040) out->height = value->v.real;
          break;
        case 147:
          // The sign of the gap carries a separate meaning in dimension styles, so only its size
          // is kept: -0.09 gives 0.09.
          if (value->code == 1040) out->gap = std::fabs(value->v.real);
          break;
        case 40:
          if (value->code == 1040 && value->v.real > 1e-12) out->scale = value->v.real;
          break;
        case 176:
          if (value->code == 1070) out->lineColour = value->v.i16;
          break;
        case 178:
          if (value->code == 1070) out->textColour = value->v.i16;
          break;
        case 340:
          if (value->code == 1005) out->textStyle = value->v.handle;
          break;
        default:
          break;
      }
    }
    // Only the first DSTYLE list is used.
    break;
  }
  blobClose(s);
  hostFree(item);
  hostFree(value);
}

// The next row end of text from p: its length, and the separator's length (0 at the end).
size_t rowLength(const char* p, bool caretBreaks, size_t* sep) {
  // For "A^JB" with caretBreaks the result is 1 with a separator of 2; for "A" followed by a line
  // feed it is 1 and 1. Looking at p[i + 1] stays inside the string because p[i] is not its
  // terminator.
  for (size_t i = 0; p[i]; ++i) {
    if (p[i] == '\n') {
      *sep = 1;
      return i;
    }
    if (caretBreaks && p[i] == '^' && p[i + 1] == 'J') {
      *sep = 2;
      return i;
    }
  }
  *sep = 0;
  return std::strlen(p);
}

}  // namespace

void tolViewportMatrices(DrawingDb* db, const Mat4 matrix, Mat4* out) {
  RegenState* st = db->regenState;
  int first = 0, end = 1;
  regenViewportRange(db, &first, &end);
  // Slots are indexed by viewport number, and those outside the range are left untouched, which is
  // why regenDrawTolerance clears the array first.
  for (int v = first; v < end && v < REGEN_MAX_VIEWPORTS; ++v) matMultiply(matrix, st->viewports[v].matrix, out[v]);
}

void tolReadStyle(DrawingDb* db, RegenWalk* w, const EntTolerance* r, ToleranceStyle* out) {
  std::memset(out, 0, sizeof *out);
  out->scale = 1.0;
  auto* ds = static_cast<DimStyleRecord*>(hostMalloc(sizeof(DimStyleRecord)));
  if (ds) {
    // The last record stands when none matches; an empty table leaves zeroed values.
    bool any = false;
    int32_t n = tblCountDimStyles(db);
    // The table keeps its own reading position, so it is rewound to make the search start at the
    // first record.
    tblRewindDimStyles(db);
    for (int32_t i = 0; i < n && tblNextDimStyle(db, ds); ++i) {
      any = true;
      if (dbHandleCompare(ds->handle, r->dimStyle) == 0) break;
    }
    if (any) {
      if (ds->DIMSCALE > 1e-12) out->scale = ds->DIMSCALE;
      out->lineColour = ds->DIMCLRD;
      out->textColour = ds->DIMCLRT;
      out->textStyle = ds->DIMTXSTY;
      out->height = ds->DIMTXT;
      out->gap = std::fabs(ds->DIMGAP);
    }
    hostFree(ds);
  }
  // Comes last so that the entity's overrides win, and runs even when the record buffer could not
  // be allocated.
  applyOverrides(w, out);
}

// Switches the header to TOLERANCE for the line and to TEXT afterwards, so the compartment text
// that follows is handled as text. The kind is not restored to its earlier value.
void tolDrawFrameLine(RegenWalk* w, const double a[3], const double b[3], const Mat4 element, Mat4* viewports,
                      const ToleranceStyle* style) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  w->header->kind = ENT_TOLERANCE;
  sendColour(db, style->lineColour);
  // A new serial for each line makes it a piece of its own.
  ++st->entitySerial;
  double p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
  regenDrawLine(db, p, q, element, viewports, w->linetype, w->linetypeDb, nullptr, st->entitySerial, 0.0);
  sendColour(db, style->textColour);
  w->header->kind = ENT_TEXT;
}

void regenDrawTolerance(RegenWalk* w, EntTolerance* r) {
  DrawingDb* db = w->db;
  r->text[sizeof r->text - 1] = 0;
  const char* text = r->text;
  // Five separators with nothing between them are an empty frame and draw nothing.
  if (std::strcmp(text, "%%v%%v%%v%%v%%v") == 0) return;
  // At least one matrix is allocated even when the walk reports no viewports.
  int nv = w->nviewports > 0 ? w->nviewports : 1;
  auto* vps = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(nv)));
  auto* styleRecord = static_cast<StyleRecord*>(hostMalloc(sizeof(StyleRecord)));
  auto* face = static_cast<char*>(hostMalloc(512));
  if (!vps || !styleRecord || !face) {
    hostFree(vps);
    hostFree(styleRecord);
    hostFree(face);
    if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
    return;
  }
  std::memset(static_cast<void*>(vps), 0, sizeof(Mat4) * size_t(nv));
  w->header->kind = ENT_TEXT;
  ToleranceStyle ts;
  tolReadStyle(db, w, r, &ts);
  std::memset(static_cast<void*>(styleRecord), 0, sizeof *styleRecord);
  // A failed lookup leaves a zeroed record, whose height of 0 makes the frame use the height from
  // the dimension style.
  if (!tblFindStyle(db, &ts.textStyle, styleRecord))
    std::memset(static_cast<void*>(styleRecord), 0, sizeof *styleRecord);
  TextStyleInfo info;
  face[0] = 0;
  textStyleFromRecord(styleRecord, &info, face);
  // 0 is BYBLOCK and 256 BYLAYER; both are replaced by real colours before the first colour is
  // sent.
  if (ts.lineColour == 0)
    ts.lineColour = w->byBlockColour;
  else if (ts.lineColour == 256)
    ts.lineColour = w->layer.colour;
  if (ts.textColour == 0)
    ts.textColour = w->byBlockColour;
  else if (ts.textColour == 256)
    ts.textColour = w->layer.colour;

  Mat4 T, I;
  matSetIdentity(I);
  // The dimension scale goes into T, so all the coordinates below are in unscaled units.
  regenTextPlacement(r->p10, r->direction, w->block, T, ts.scale);
  tolViewportMatrices(db, T, vps);
  sendColour(db, ts.textColour);
  prepareTextView(w);
  // Shared state of the text code: the row loop is left only at its end or by break, so the reset
  // after it is reached.
  gText.toleranceMode = 1;

  const double H = ts.height;
  const bool caretBreaks = dbGetFileKind(db) != 0;
  // As large as the entity's text, so a row and its terminator fit.
  auto* row = static_cast<char*>(hostMalloc(sizeof r->text));
  double Y = 0, B = 0, R = 0, rowRight = 0;
  bool first = true;
  const char* p = text;
  while (row) {
    size_t sep = 0, n = rowLength(p, caretBreaks, &sep);
    std::memcpy(row, p, n);
    row[n] = 0;
    double x = 0.0;
    // With H = 2 the first row has Y = 1, its top at 2 and its bottom B at -2. The second then
    // gets Y = -3, top -2 and bottom -6, sharing an edge with the first.
    Y = first ? H / 2 : B - H / 2;
    double A[3] = {x, Y + H / 2, 0}, C[3] = {x, Y - 1.5 * H, 0}, D[3] = {A[0], A[1], 0}, E[3] = {A[0], A[1], 0};
    tolDrawFrameLine(w, A, C, I, vps, &ts);
    x += H / 2;
    B = Y - 1.5 * H;
    for (char* c = row; *c;) {
      char* bar = std::strstr(c, "%%v");
      size_t len = bar ? size_t(bar - c) : std::strlen(c);
      // Empty compartments take no width and get no separator, so "a%%v%%vb" gives two boxes.
      if (len > 0) {
        char saved = c[len];
        c[len] = 0;
        double height = H, baseline = Y;
        if (styleRecord->height != 0.0) {
          // A fixed height in the text style is absolute, while T scales by ts.scale: 5 at scale 2
          // is passed as 2.5 and comes out as 5.
          height = ts.scale != 0.0 ? styleRecord->height / ts.scale : styleRecord->height;
          // Sets the top of the first row's text half its height above the middle of the row.
          if (first) baseline = (A[1] + C[1]) / 2 + height / 2;
        }
        MtextParams mt{};
        mt.height = height;
        // A width no text reaches keeps a compartment on one line.
        mt.refWidth = 1e300;
        mt.attachment = 1;
        mt.direction = 1;
        mt.contents = c;
        Mat4 M;
        std::memcpy(M, T, sizeof M);
        const double at[3] = {x, baseline, 0};
        matTranslate(at, M);
        mtextDrawEntity(db, &mt, &info, M, w->colour, w->layer.colour, w->byBlockColour, 1);
        c[len] = saved;
        // The draw call fills in measuredWidth; a value that is not finite or near the huge
        // reference width counts as 0.
        double width = std::isfinite(mt.measuredWidth) && mt.measuredWidth < 1e299 ? mt.measuredWidth : 0.0;
        // With H = 2 and a text 6 wide starting at x = 1, the separator falls at 8 and the next
        // text starts at 9.
        x += width + H / 2;
        const double top[3] = {x, A[1], 0}, bottom[3] = {x, C[1], 0};
        tolDrawFrameLine(w, top, bottom, I, vps, &ts);
        // E follows the last separator, so after the loop it marks the right end of the row.
        std::memcpy(E, top, sizeof E);
        x += H / 2;
      }
      c += len;
      if (bar) c += 3;
    }
    rowRight = E[0];
    // This line is also the bottom of the row above, so it must cover the wider of the two: 20 if
    // that row ended at 20 and this one at 12.
    if (!first && E[0] < R) E[0] = R;
    tolDrawFrameLine(w, D, E, T, vps, &ts);
    // Keeps the row's own right end, not the widened one, for the next row's comparison.
    R = rowRight;
    first = false;
    if (!sep) break;
    p += n + sep;
  }
  gText.toleranceMode = 0;
  // Each row draws only its top edge, so the last one needs its bottom closed here.
  const double b0[3] = {0, B, 0}, b1[3] = {rowRight, B, 0};
  if (row)
    tolDrawFrameLine(w, b0, b1, T, vps, &ts);
  else if (gEngine->outOfMemoryHook)
    gEngine->outOfMemoryHook(2);
  hostFree(row);
  hostFree(face);
  hostFree(styleRecord);
  hostFree(vps);
}

void regenDrawToleranceEntity(RegenWalk* w) { regenDrawTolerance(w, &w->record->tolerance); }

/*
 * Filters what goes to the device: a colour number or lineweight is passed on only when it differs
 * from the last one recorded in the drawing's RegenState. regenResetDeviceMemory belongs at the
 * start of a draw, since it clears that record and the pen position. The polygon relays call the
 * host's function and then set the pen to the first point, while regenCountPrimitive yields to the
 * host at intervals.
 */
#include "engine/regen/device_protocol.h"

#include "engine/core/drawing.h"
#include "engine/regen/display_list.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"

void regenSetColor(DrawingDb* db, int16_t color) {
  RegenState* st = db->regenState;
  if (color == -1) {
    if (st) st->lastColor = -1;
    return;
  }
  // Without a state there is no record to compare with, so the colour is sent each time.
  if ((!st || color != st->lastColor) && gDevice && gDevice->setColor) gDevice->setColor(color, db->userValue);
  if (st) st->lastColor = color;
}

namespace {
RegenTrueColorFn gTrueColorSink = nullptr;
}  // namespace

void regenSetTrueColorSink(RegenTrueColorFn sink) { gTrueColorSink = sink; }
RegenTrueColorFn regenTrueColorSink() { return gTrueColorSink; }

void regenSendTrueColor(DrawingDb* db, uint32_t rgb) {
  if (!gTrueColorSink) return;
  gTrueColorSink(rgb & 0xFFFFFF, db->userValue);
  // A recording keeps it with what follows, for its replays.
  if (gDevice && gDevice->setColor == &regenDlSetColor) regenDlTrueColor(rgb);
  if (db->regenState) db->regenState->lastColor = -1;
}

void regenSetLineweight(DrawingDb* db, int16_t lineweight) {
  if (!gDevice) return;
  // Compared after conversion, so two lineweights in a row that come to the same device width are
  // sent once.
  int32_t width = gDevice->rawLineweights ? int32_t(lineweight) : int32_t(regenLineweightToDevice(db, lineweight));
  RegenState* st = db->regenState;
  if (!gDevice->setLineweight || (st && width == st->lastLineweight)) return;
  gDevice->setLineweight(width, db->userValue);
  if (st) st->lastLineweight = width;
}

void regenResetDeviceMemory(DrawingDb* db) {
  if (RegenState* st = db->regenState) {
    st->lastColor = -1;
    st->lastColorAux = -1;
    st->lastLineweight = -1;
    st->primitiveCount = 0;
  }
  if (gDevice) {
    gDevice->penX = REGEN_PEN_UNSET;
    gDevice->penY = REGEN_PEN_UNSET;
  }
}

void regenCountPrimitive(DrawingDb* db) {
  RegenState* st = db->regenState;
  if (!st) return;
  // Primitives of a nested drawing count towards its owner's total, so the yield interval covers
  // both together.
  RegenState* top = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  if (++top->primitiveCount < regenYieldInterval) return;
  top->primitiveCount = 0;
  if (gDevice && gDevice->yield) gDevice->yield(db->userValue);
}

// The relays keep the whole 32-bit first point: canvases wider than 32767 pixels are real.
void regenPolygonThunk(const DevIndexRange* range, const DevPoint* points, void* user) {
  if (!gDevice) return;
  if (gDevice->hostPolygon) gDevice->hostPolygon(range, points, user);
  if (range && points) {
    gDevice->penX = points[range->first].x;
    gDevice->penY = points[range->first].y;
  }
}

void regenPolyPolygonThunk(const DevPoint* points, const uint16_t* counts, int32_t n, void* user) {
  if (!gDevice) return;
  if (gDevice->hostPolyPolygon) gDevice->hostPolyPolygon(points, counts, n, user);
  if (points && n > 0) {
    gDevice->penX = points[0].x;
    gDevice->penY = points[0].y;
  }
}

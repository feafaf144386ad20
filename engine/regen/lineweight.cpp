/*
 * Turns lineweight codes into millimetres and then into device widths. A code is looked up in one
 * fixed table, whose positions also index the custom widths of the loaded plot styles; model space
 * then scales by the device, paper space by the plot's units.
 */
#include "engine/regen/lineweight.h"

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/regen_state.h"

const int16_t LINEWEIGHT_INDEX_TABLE[LINEWEIGHT_COUNT] = {0,  5,  9,  10, 13, 15, 18,  20,  25,  30,  35,  40,  45, 50,
                                                          53, 60, 65, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

static int positionOf(int16_t code) {
  for (int i = 0; i < LINEWEIGHT_COUNT; ++i)
    if (LINEWEIGHT_INDEX_TABLE[i] == code) return i;
  return -1;
}

int16_t plotLineweightFromIndex(int32_t index) {
  return index >= 1 && index <= LINEWEIGHT_COUNT ? LINEWEIGHT_INDEX_TABLE[index - 1] : 0;
}

// An unlisted code takes custom width 0 when plot styles are loaded, 0.0 mm otherwise; a listed 25
// without them gives 0.25.
int16_t plotLineweightToMm(DrawingDb* db, int16_t code, double* mm) {
  const RegenState* st = db ? db->regenState : nullptr;
  int pos = positionOf(code);
  if (st && st->plotStyles) {
    *mm = st->plotStyles->customLineweights[pos < 0 ? 0 : pos];
    return 1;
  }
  *mm = pos < 0 ? 0.0 : code / 100.0;
  return 1;
}

double regenLineweightToDevice(DrawingDb* db, int16_t code) {
  double w = 0.0;
  plotLineweightToMm(db, code, &w);
  const RegenState* st = db ? db->regenState : nullptr;
  if (!st || !st->paperSpace) {
    // A negative device scale leaves the width in millimetres.
    if (gDevice && gDevice->lineweightScale >= 0.0) w *= gDevice->lineweightScale;
    return w;
  }
  switch (st->plotSettings.paperUnits) {
    case 0:
      return w / 25.4 * st->viewports[0].lineweightFactor;
    case 1:
      return w * st->viewports[0].lineweightFactor;
    default:
      return w * (gDevice ? gDevice->plotUnitScale : 1.0);
  }
}

// A bound on the work that drawing one drawing may cost. Every entity walked and every segment or
// polygon sent towards the device spends one unit, eight shape-font steps one more. A hostile drawing
// (blocks that insert the next block ten times at each of seven levels, a shape font whose
// subshapes call each other twice per level) would otherwise draw for hours; real drawings stay
// far below the bound. Once it is spent the walk and the shape interpreter stop, and the host
// reports the drawing as too complex instead of writing a partial image.
#pragma once
#include <cstdint>

struct WorkBudget {
  uint64_t spent;
  uint64_t limit;  // 0: unbounded
  uint8_t exceeded;
  // The most that measuring a page spent of its own allowance (the same bound) since the start:
  // with `spent`, what the drawing cost where it was stopped.
  uint64_t measured;
  // Steps the shape-font interpreter took since the start, counted or not.
  uint64_t shapeSteps;
};

extern WorkBudget gWorkBudget;

// The bound the application gives each drawing: a floor, and so many units more per byte of
// the drawing's file. The floor lets a small file draw a couple of million lines through nested
// blocks (about sixteen units a line, over the passes that measure and draw the page) and a
// few hundred thousand texts; a fan-out to ten million lines passes it at a quarter of its
// course. A unit costs from tens of nanoseconds (a glyph's stroke) to about a microsecond.
constexpr uint64_t kDrawingWorkLimit = 40000000;
constexpr uint64_t kWorkPerInputByte = 8;
// Steps of the shape-font interpreter that spend one unit (a power of two).
constexpr long kShapeStepsPerUnit = 8;

// Starts a new count with the given bound (0: unbounded).
void engBudgetStart(uint64_t limit);
// Spends units; false once the bound is passed (the entity walk is then told to stop).
bool engBudgetSpendSlow(uint64_t units);
inline bool engBudgetSpend(uint64_t units = 1) {
  gWorkBudget.spent += units;
  if (gWorkBudget.limit == 0 || gWorkBudget.spent <= gWorkBudget.limit) return true;
  return engBudgetSpendSlow(0);
}
inline bool engBudgetExceeded() { return gWorkBudget.exceeded != 0; }

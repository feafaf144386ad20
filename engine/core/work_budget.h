// A bound on the work that drawing one drawing may cost. Every entity walked, every segment or
// polygon sent towards the device and every shape-font step spends one unit. A hostile drawing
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
};

extern WorkBudget gWorkBudget;

// The bound the application gives each drawing: a floor, and so many units more per byte of
// the drawing's file. The densest real drawings at hand spend under half a unit per byte and
// about a million units in all; a unit costs about a microsecond.
constexpr uint64_t kDrawingWorkLimit = 10000000;
constexpr uint64_t kWorkPerInputByte = 8;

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

#include "engine/core/work_budget.h"

#include "engine/core/device.h"

WorkBudget gWorkBudget = {0, 0, 0, 0, 0};

void engBudgetStart(uint64_t limit) {
  gWorkBudget.spent = 0;
  gWorkBudget.limit = limit;
  gWorkBudget.exceeded = 0;
  gWorkBudget.measured = 0;
  gWorkBudget.shapeSteps = 0;
}

bool engBudgetSpendSlow(uint64_t units) {
  gWorkBudget.spent += units;
  if (gWorkBudget.limit == 0 || gWorkBudget.spent <= gWorkBudget.limit) return true;
  gWorkBudget.exceeded = 1;
  // Every level of the walk checks this flag after each entity.
  regenContinue = 0;
  return false;
}

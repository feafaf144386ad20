// Measuring a layout without generating what can be bounded cheaply. The measured extents are the
// box of every point the layout sends to the sheet's viewport; an entity whose cheap box (its
// boundary, its text cells, its block's kept box: never smaller than what it draws) lies inside
// the extents already measured adds nothing to them and need not be generated. The measuring
// draw gathers: entities of the layout's own blocks whose box reaches beyond the extents so far
// are put aside; when the draw is over, those still reaching beyond are generated in a second,
// finishing draw that reads only them. What comes out is the box the full draw gives.
#pragma once
#include <cstdint>

struct DrawingDb;
struct DbList;
struct DrawOrderItem;
struct RegenWalk;

// Brackets a measuring draw: gather (1) puts entities aside, finish (0) draws only those left.
void regenMeasureSkipBegin(int gather);
void regenMeasureSkipEnd();
// After the gathering draw: keeps what was put aside and still reaches beyond the measured
// extents of the drawing; how many.
int32_t regenMeasureLeftOver(DrawingDb* db);

// In the finishing draw, the entities left over of a list the walk reads at the top of the layout
// (not through an insert), those reaching furthest out first, for the walk to read instead of the whole
// list (hostMalloc'ed, possibly of none); null when the walk reads the list as it is.
DrawOrderItem* regenMeasureFinishItems(DrawingDb* db, DbList* list, int16_t depth, int16_t nested, int32_t* count);

// Asked by the walk for its current entity while a layout is measured: true when the entity need
// not be generated (the walk goes on to the next one).
bool regenMeasureSkips(RegenWalk* w);

// On unless a caller turns it off (0) for this process: the tests and benches compare measures
// made with and without it.
void regenSetMeasureSkipping(int on);
// Entities passed over by their box, and put aside then generated, since the last reset.
uint64_t regenMeasureSkippedCount();
uint64_t regenMeasureFinishedCount();
void regenResetMeasureCounts();

// Checks the invariants a finished load must leave in a drawing and says what is broken: list
// links and counts, index registration of every record, the table order rules, the space
// blocks, the references of entities, the insert and viewport lists, the root dictionary and
// the handle seed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DrawingDb;

// Appends one line per broken invariant; returns how many were found (0: the drawing is sound).
int32_t dbCheckDrawing(DrawingDb* db, std::vector<std::string>* problems);

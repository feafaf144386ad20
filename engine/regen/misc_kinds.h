// Viewport frames and the placement matrix of texts.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;

// The frame of a paper-space viewport from corner a to corner b, always continuous.
void regenDrawViewportEntity(DrawingDb* db, const double a[3], const double b[3], const Mat4 block, Mat4* viewports);
// The placement of a text at insert along direction: base, pre-translated to the insertion point,
// turned into the entity's plane and rotated to the direction, scaled when scale is not 1.
void regenTextPlacement(const double insert[3], const double direction[3], const Mat4 base, Mat4 out, double scale);
// The whole file read into a blob in pieces of 512 bytes; null when it cannot be opened or memory
// runs out. Files above 16 MB are refused.
MemBlob* regenReadFileBlob(const char* path);

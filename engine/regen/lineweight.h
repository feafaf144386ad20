// Lineweight codes (hundredths of a millimetre) to millimetres and to device pen widths.
#pragma once
#include <cstdint>

struct DrawingDb;

constexpr int LINEWEIGHT_COUNT = 27;
extern const int16_t LINEWEIGHT_INDEX_TABLE[LINEWEIGHT_COUNT];

// Always 1; *mm receives the width.
int16_t plotLineweightToMm(DrawingDb* db, int16_t code, double* mm);
double regenLineweightToDevice(DrawingDb* db, int16_t code);
// A plot style's lineweight index (1..27) as a code; 0 outside the list.
int16_t plotLineweightFromIndex(int32_t index);

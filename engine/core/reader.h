// What the engine core calls in the drawing-file reader.
#pragma once
#include <cstdint>

// Reads n bytes of the file being loaded into buffer: 1, or 0 when they are not there.
int16_t fileReadBytes(void* buffer, int32_t n);

struct DrawingDb;
// Loads the drawing at path into a new DrawingDb; null on failure (errorCode tells why).
DrawingDb* dbLoadDrawing(const char* path, int16_t option1, int16_t option2);

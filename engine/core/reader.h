// What the engine core calls in the drawing-file reader.
#pragma once
#include <cstdint>

// Reads n bytes of the file being loaded into buffer: 1, or 0 when they are not there.
int16_t fileReadBytes(void* buffer, int32_t n);

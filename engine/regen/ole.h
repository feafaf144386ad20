// OLE2FRAME pictures: the host renders the OLE object, the engine hands back its clipped frame.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/regen/matrix.h"

struct MemBlob;

// What the picture-area slot receives, once per viewport that shows the frame.
struct PictureAreaRecord {
  MemBlob* picture;
  int32_t pictureLength;
  int32_t firstX, firstY;  // device corners of the frame (first and third), unclipped
  int32_t secondX, secondY;
  int32_t pointCount;  // the frame clipped to the viewport
  const DevPoint* points;
};

// The frame given in ring order (c1..c4) with the picture, to every drawable viewport. Always 1.
int16_t regenFillQuadPicture(DrawingDb* db, const double c1[3], const double c2[3], const double c3[3],
                             const double c4[3], Mat4* viewports, MemBlob* picture, int32_t length);

// Draws the proxy graphics of a class-based entity straight from its stream during
// regeneration (entities of drawings that were not exploded after their load).
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct LinetypeRecord;
struct EntityHeader;

// 1 when the stream was drawn; 0 when there is no stream or it could not be drawn.
int16_t regenDrawProxyGraphics(DrawingDb* db, MemBlob* graphics, const Mat4 block, Mat4* viewports,
                               const LinetypeRecord* linetype, DrawingDb* hostDb, int16_t byBlockColour,
                               int16_t layerColour, EntityHeader* header);

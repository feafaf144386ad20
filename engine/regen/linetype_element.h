// The shapes and texts of complex linetypes, placed where the dash loop completes their element.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeElement;

// Draws element's shape (text null) or text at position in viewport v only. angle is the line's
// direction minus pi/2. 1 when drawn; 0 when the style, font or a glyph is missing or memory ran out.
int16_t regenDrawLinetypeElement(DrawingDb* db, int16_t v, const double position[3], const Mat4 block, double lineScale,
                                 double angle, const LinetypeElement* element, const char* text, DrawingDb* hostDb);

// Text styles as text drawing reads them: the STYLE record with its TrueType face from xdata.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/text/text_draw.h"

struct DrawingDb;
struct StyleRecord;

// A TextStyleInfo over a STYLE record. The face name (xdata group 1000) goes into faceBuffer
// (512 bytes) and the style key (group 1071) into the key; the last item of each group wins,
// without them the face is empty and the key -1. The info points into the record.
void textStyleFromRecord(const StyleRecord* record, TextStyleInfo* out, char* faceBuffer);
// The style of handle, or the drawing's first style when it has no such style: 1, 0 when the
// drawing has no style at all.
int16_t textFindStyle(DrawingDb* db, const DbHandle* handle, StyleRecord* out);
// shxFindShapeByName over the drawing's own text styles.
int16_t shxFindShapeInDrawing(DrawingDb* db, const char* name, DbHandle* styleOut, uint16_t* numberOut);

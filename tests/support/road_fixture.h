// The fixture drawing of the main road, built in code the way the reader leaves a release-2000
// DXF: LINE, CIRCLE, ARC, LWPOLYLINE, INSERT and MINSERT in model space; a layout "Layout1" with
// the sheet, one viewport onto the model and a paper-space line.
#pragma once
#include <string>

#include "tests/support/drawing_builder.h"

struct RoadFixture {
  explicit RoadFixture(bool viewportsFirst = false);

  DrawingBuilder b{7, 1};
  DbHandle blockB, layoutModel, layoutPaper;

  // Adds an entity of kind to list after fill has set its record; returns its handle.
  template <class Fill>
  DbHandle add(DbList* list, int16_t kind, Fill fill, bool paper = false);
};

// Selects the layout (null: model space) as the application does and draws it into a recorder.
std::string drawLayout(DrawingDb* db, const DbHandle* layoutBlock, int tileMode);

// Work records of the drawing walk's steps. They run to kilobytes and some steps sit on the
// recursive walk (block inserts, external references), so they live in the regen state of the
// drawing being drawn rather than on the stack: each drawing's walk has its own set.
#pragma once

#include "engine/core/blocks.h"
#include "engine/core/entity.h"
#include "engine/core/tables.h"
#include "engine/regen/matrix.h"
#include "engine/regen/views.h"

struct RegenWork {
  // Layout set-up: layers thawed, the layout's viewports read.
  LayerRecord layoutLayer;
  EntityHeader layoutHeader;
  EntityRecord layoutRecord;
  BlockHeader layoutBlock;
  VportRecord layoutVport;
  // An INSERT's spatial filter, read when the clip is entered.
  ObjectHeader xclipHeader;
  ObjectRecord xclipObject;
  // The scratch text style of a proxy graphic's text, and the viewport matrices its text is
  // drawn through (the text module keeps a pointer to them while it draws).
  StyleRecord proxyTextStyle;
  Mat4 proxyTextViews[REGEN_MAX_VIEWPORTS];
};

// Builds drawings in code for the record tests: the skeleton a finished load leaves (layer 0,
// Continuous/ByBlock/ByLayer, Standard styles, ACAD, *ACTIVE, the two space blocks, the root
// dictionary with its six entries, classes for the class-based kinds) and helpers to add more.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "tests/support/engine_session.h"
#include "tests/support/handles.h"

// Short names for the handle helpers: the record tests spell out many handles.
inline DbHandle H(uint64_t v) { return testHandle(v); }
inline uint64_t U(const DbHandle& h) { return handleValue(h); }

// A new blob holding the text's bytes (without its terminator).
MemBlob* blobWith(const char* text);

class RecordsTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A drawing with the full skeleton; handles below 0x100 are the skeleton's.
  DrawingDb* makeDrawing();
  // An empty drawing (lists only) with header variables.
  DrawingDb* makeBareDrawing();

  DbHandle next();  // a fresh handle from the drawing's seed
  DbHandle addLayer(const char* name, int16_t colour = 7);
  DbHandle addLinetype(const char* name);
  DbHandle addStyle(const char* name);
  DbHandle addAppId(const char* name);
  DbHandle addDimStyle(const char* name);
  DbHandle addVport(const char* name);
  DbHandle addClass(const char* dxfName, int slot);
  // A block header with BLOCK and ENDBLK entities; its entity list in *list when asked.
  DbHandle addBlock(const char* name, DbList** list = nullptr);
  DbHandle addDictionary(const DbHandle& owner);
  // Adds {name, target} to the dictionary object with that handle.
  void dictAdd(const DbHandle& dict, const char* name, const DbHandle& target);
  DbHandle addObject(int16_t kind, ObjectRecord* record = nullptr);
  // An entity of the kind with default values, stored at the end of the list.
  DbHandle addEntity(DbList* list, int16_t kind, EntityHeader* header = nullptr, EntityRecord* record = nullptr);

  DrawingDb* db = nullptr;
  DbHandle layer0{}, continuous{}, standardStyle{}, acad{}, standardDim{}, rootDict{}, plotStyleNormal{};

 private:
  EngineSession session_;
  DrawingDb* extra_ = nullptr;
};

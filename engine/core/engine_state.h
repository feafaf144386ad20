// The engine's one global record. Everything that is not part of one drawing lives here;
// gEngine is null while the engine is not started.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct FontRecord;
struct DrawingDb;
struct EntityHeader;
struct EntityRecord;

using EngFontFileFinder = int (*)(char* nameInOut, char* pathOut, void* user);
using EngTrueTypeResolver = int (*)(void* request, void* user);
using EngMissingFontHook = void (*)(const char* name, void* user);
using EngOutOfMemoryHook = void (*)(int code);
using EngProgressHook = void (*)(int percent);
using EngReaderEntityHook = void (*)(EntityHeader*, EntityRecord*);
using EngRoutine = void (*)();

// One index entry of a built-in shape table: shape number and offset into the shape data.
struct BuiltinShapeIndex {
  uint16_t number;
  int32_t offset;
};

struct EngineState {
  FontRecord* builtinSimplex;
  FontRecord* builtinGdt;
  uint8_t loadContinue;
  int32_t errorCode;
  DbHandle errorHandle;
  EngMissingFontHook missingFontHook;
  EngFontFileFinder fontFileFinder;
  EngTrueTypeResolver trueTypeResolver;
  EngOutOfMemoryHook outOfMemoryHook;
  EngProgressHook readerProgressHook;
  EngProgressHook loadProgressHook;
  EngReaderEntityHook readerEntityHook;
  EngRoutine publishedLine;
  EngRoutine publishedArc;
  EngRoutine glyphRoutine;
  int32_t entityFreeHook;

  // Built-in shape tables read from the data file.
  BuiltinShapeIndex* simplexIndex;
  uint8_t* simplexData;
  BuiltinShapeIndex* gdtIndex;
  uint8_t* gdtData;

  DbHandle nullHandle;
  DbHandle firstHandle;

  // File-reading buffers of the drawing-file reader.
  uint8_t* readBuffer32a;
  uint8_t* readBuffer32b;
  uint8_t* readBuffer128a;
  uint8_t* readBuffer128b;

  // Reader operation tables, installed by the reader's installers.
  const void* dwgReaderTable;
  const void* dxfReaderTable;
  void* readerState;

  EntityHeader* currentHeader;
  EntityRecord* currentRecord;

  int16_t textNesting;  // text layout nesting counter; the entity dispatcher sets it to -1
  int16_t glyphState;   // glyph state word of the text code
  double extrusionMatrix[4][4];

  int16_t permissiveLoad;
  int16_t readerOptions[4];
  int16_t lenientPacking;
  int16_t drawingCodePage;
  DbHandle highestHandle;
  int32_t dwgReaderOption;
  int32_t xdataStringMode;
  double pfbHeightFactor;
  int32_t textFlag;
};

extern EngineState* gEngine;

// Stores an allocation failure: the code in errorCode and the out-of-memory hook told with 2.
void engReportNoMemory(int32_t code);

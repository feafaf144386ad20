// The engine's one global record. Everything that is not part of one drawing lives here;
// gEngine is null while the engine is not started.
#pragma once
#include <cstdint>

#include "engine/core/codepage.h"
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

  // The initialisation data file: its path, kept to read code-page tables on first use, and
  // the file offsets of the tables (negative: the slot has none).
  char dataFilePath[512];
  int32_t dataFileLength;
  int32_t codePageOffsets[CP_SLOT_COUNT];
  uint8_t codePageState[CP_SLOT_COUNT];  // CP_SLOT_NOT_LOADED, CP_SLOT_LOADED, CP_SLOT_FAILED
  CodePageTable codePages[CP_SLOT_COUNT];
};

extern EngineState* gEngine;

// Sizes of the built-in shape tables in the initialisation data file.
constexpr int ENG_SIMPLEX_SHAPES = 100;
constexpr int ENG_SIMPLEX_DATA = 4998;
constexpr int ENG_GDT_SHAPES = 103;
constexpr int ENG_GDT_DATA = 4832;

// Size of the path buffers of the default file finder: out paths must hold this many bytes.
constexpr int ENG_FINDER_PATH = 256;

// Stores an allocation failure: the code in errorCode and the out-of-memory hook told with 2.
void engReportNoMemory(int32_t code);

// Starts the engine on the initialisation data file at path: 1, or 0 with the error code in
// *code (284 no memory for the state or the host refused to start, 9..12 reader buffers,
// 182 data file missing, 183 data file malformed, 293 built-in fonts). A started engine
// stays as it is and answers 1.
int16_t engStart(const char* path, int16_t* code);
void engStop();

// The out-of-memory hook that engStart installs; empty unless a host sets one.
void engSetDefaultOutOfMemoryHook(EngOutOfMemoryHook hook);
void engSetFontFileFinder(EngFontFileFinder finder);
void engSetTrueTypeResolver(EngTrueTypeResolver resolver);
void engSetLoadProgressCallback(EngProgressHook hook);
void engSetEntityFreeHook(int32_t value);

// Finds a support file named by a drawing: as named, then its base name in the current folder,
// then the name below each folder of the environment variable ACAD (';'-separated; ':' too
// unless it ends a drive letter). pathOut (ENG_FINDER_PATH bytes) receives the answer, or the
// name itself when nothing exists. Returns 1 when a file was found.
int engDefaultFileFinder(char* name, char* pathOut, void* user);
void engUpperCaseMbcs(char* name, int16_t codePage);

int8_t dbHandleLength(const DbHandle& handle);
int16_t dbHandleIncrement(DbHandle& handle);
// Index of a version word "AC1002".."AC1015" (0..7), -1 for any other text.
int16_t dbVersionIndex(const char* version);

// The loaded drawing's version code (index of its version word) and file kind (0 DWG, 1 DXF,
// 2 binary DXF); 1 from dbIsLegacyVersion when the drawing is older than AC1009 or flag is set.
int16_t dbIsLegacyVersion(const DrawingDb* db, int16_t flag);
int16_t dbGetFileKind(const DrawingDb* db);
int16_t dbGetFileVersion(const DrawingDb* db);

// The type number the loaded drawing gives each class-based kind; 0 when it has no such class.
uint16_t dbClassTypeArcAlignedText(const DrawingDb* db);
uint16_t dbClassTypeWipeout(const DrawingDb* db);
uint16_t dbClassTypeRText(const DrawingDb* db);
uint16_t dbClassTypeHatch(const DrawingDb* db);
uint16_t dbClassTypeImage(const DrawingDb* db);
uint16_t dbClassTypeLwPolyline(const DrawingDb* db);
uint16_t dbClassTypeOle2Frame(const DrawingDb* db);
uint16_t dbClassTypeXrecord(const DrawingDb* db);
uint16_t dbClassTypeDimAssoc(const DrawingDb* db);
uint16_t dbClassTypeIdBuffer(const DrawingDb* db);
uint16_t dbClassTypeSortEntsTable(const DrawingDb* db);
uint16_t dbClassTypeDictionaryVar(const DrawingDb* db);
uint16_t dbClassTypeImageDef(const DrawingDb* db);
uint16_t dbClassTypeImageDefReactor(const DrawingDb* db);
uint16_t dbClassTypeRasterVariables(const DrawingDb* db);
uint16_t dbClassTypeSpatialFilter(const DrawingDb* db);
uint16_t dbClassTypeLayerIndex(const DrawingDb* db);
uint16_t dbClassTypeSpatialIndex(const DrawingDb* db);
uint16_t dbClassTypeObjectPtr(const DrawingDb* db);
uint16_t dbClassTypeDictionaryWithDefault(const DrawingDb* db);
uint16_t dbClassTypePlaceholder(const DrawingDb* db);
uint16_t dbClassTypeLayout(const DrawingDb* db);
uint16_t dbClassTypePlotSettings(const DrawingDb* db);
uint16_t dbClassTypeVbaProject(const DrawingDb* db);
uint16_t dbClassTypeWipeoutVariables(const DrawingDb* db);

double engVectorAngle(const double* v);
uint8_t engIsOffHorizontal(const double* a, const double* b);

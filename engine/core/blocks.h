// Block headers (one per block, each owning its entity list), the block-name index, the
// CLASS records and the object list (dictionaries, groups, multiline styles, class objects).
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct DbList;
struct DbListLink;
struct MemBlob;

struct BlockHeader {
  DbHandle owner;
  DbHandle layout;
  MemBlob* xdata;
  uint8_t flags;
  char name[512];
  int16_t secondFlag;  // -1 in a new record
  DbHandle handle;
  int32_t ownedCount;
  MemBlob* owned;
  DbList* entities;
  uint8_t readerByte;  // set when the block is erased
  DbHandle xdict;
  int32_t reactorCount;
  MemBlob* reactors;
  MemBlob* inserts;  // 8-byte handles of the INSERTs that reference the block
};

// One CLASS record of the drawing (added by the reader with dbListAddCopy, no handle).
struct ClassRecord {
  int16_t number;
  uint16_t proxyFlags;  // bit 15: not drawn natively / not yet used
  char dxfName[256];
  char cppName[256];
  char appName[256];
  uint8_t wasProxy;
  uint8_t isEntity;
  int32_t instanceCount;
};

// Object kinds that are not classes.
constexpr int16_t OBJ_DICTIONARY = ' ';
constexpr int16_t OBJ_MLINESTYLE = '!';
constexpr int16_t OBJ_GROUP = '$';

struct ObjectHeader {
  DbHandle handle;
  int16_t kind;
  MemBlob* xdata;
  MemBlob* reactors;
  int32_t reactorCount;
  DbHandle owner;
  DbHandle xdict;
};

// DICTIONARY and ACDBDICTIONARYWDFLT (which also keeps its default entry).
struct ObjDictionary {
  int32_t count;
  MemBlob* entries;  // DictEntry items
  int16_t cloning;
  int16_t hardOwner;
  DbHandle defaultEntry;
};
struct ObjGroup {
  char description[512];
  int32_t count;
  int16_t unnamed;
  int16_t selectable;
  MemBlob* members;
};
struct ObjMlineStyle {
  char name[512];
  int16_t flags;
  char description[512];
  int16_t fillColour;
  double startAngle;
  double endAngle;
  uint8_t elementCount;
  MemBlob* elements;  // 16 bytes per element
};
struct ObjXrecord {
  int32_t count;
  MemBlob* data;  // result buffers
  int16_t cloning;
};
struct ObjDictionaryVar {
  int16_t schema;
  char value[256];
};
struct ObjWords {  // IDBUFFER, OBJECT_PTR, VBA_PROJECT
  int32_t count;
  MemBlob* blob;
};
struct ObjSortents {
  DbHandle block;
  int32_t count;
  MemBlob* entities;
  MemBlob* sortHandles;
};
struct ObjIndex {  // LAYER_INDEX, SPATIAL_INDEX
  double timestamp[2];
  int32_t count;
  MemBlob* blob1;
  MemBlob* blob2;
};
struct ObjSpatialFilter {
  int32_t pointCount;
  MemBlob* points;  // 2D points
  double normal[3];
  double origin[3];
  int16_t displayBoundary;
  int16_t frontClip;
  int16_t backClip;
  double frontDistance;
  double backDistance;
  double inverseBlock[12];
  double clipTransform[12];
};
struct ObjImageDef {
  int32_t classVersion;
  double size[2];
  char fileName[512];
  uint8_t loaded;
  uint8_t resolutionUnits;
  double pixelSize[2];
};
struct ObjImageDefReactor {
  int32_t classVersion;
  MemBlob* reactors;
};
struct ObjRasterVariables {
  int32_t classVersion;
  int16_t frame;
  int16_t quality;
  int16_t units;
};
struct ObjSmall {  // ACDBPLACEHOLDER, WIPEOUTVARIABLES
  int16_t frame;
};
struct ObjDimAssoc {
  DbHandle dimension;
  int32_t associativity;
  uint8_t transSpace;
  uint8_t rotatedType;
};
struct ObjPlotSettings {
  char pageName[512];
  char printer[512];
  char paperSize[512];
  char plotView[512];
  char styleSheet[512];
  double margins[4];
  double paper[2];
  double origin[2];
  double windowMin[2];
  double windowMax[2];
  double scaleNumerator;
  double scaleDenominator;
  double scaleFactor;
  int16_t flags;
  int16_t paperUnits;
  int16_t rotation;
  int16_t plotType;
  int16_t standardScale;
  int16_t shadeMode;
  double paperImageOrigin[2];
};
struct ObjLayout {
  char name[512];
  int16_t flags;
  int16_t tabOrder;
  ObjPlotSettings plot;
  double limMin[2];
  double limMax[2];
  double insBase[3];
  double extMin[3];
  double extMax[3];
  double elevation;
  double ucsOrigin[3];
  double ucsXAxis[3];
  double ucsYAxis[3];
  int16_t orthoType;
  DbHandle blockRecord;
  DbHandle lastViewport;
  DbHandle ucs;
  DbHandle baseUcs;
};
struct ObjOther {
  int32_t count;
  MemBlob* blob1;
  MemBlob* blob2;
  int32_t flags;
};

union ObjectRecord {
  ObjDictionary dictionary;
  ObjGroup group;
  ObjMlineStyle mlineStyle;
  ObjXrecord xrecord;
  ObjDictionaryVar dictionaryVar;
  ObjWords words;
  ObjSortents sortents;
  ObjIndex index;
  ObjSpatialFilter spatialFilter;
  ObjImageDef imageDef;
  ObjImageDefReactor imageDefReactor;
  ObjRasterVariables rasterVariables;
  ObjSmall small;
  ObjDimAssoc dimAssoc;
  ObjPlotSettings plotSettings;
  ObjLayout layout;
  ObjOther other;
};

// What an object kind is in this drawing.
enum ObjectClass {
  OBJC_DICTIONARY,
  OBJC_GROUP,
  OBJC_MLINESTYLE,
  OBJC_XRECORD,
  OBJC_DICTIONARYVAR,
  OBJC_WORDS,
  OBJC_SORTENTS,
  OBJC_INDEX,
  OBJC_DICTWDFLT,
  OBJC_SPATIAL_FILTER,
  OBJC_IMAGEDEF,
  OBJC_IMAGEDEF_REACTOR,
  OBJC_RASTERVARIABLES,
  OBJC_PLACEHOLDER,
  OBJC_WIPEOUTVARIABLES,
  OBJC_DIMASSOC,
  OBJC_LAYOUT,
  OBJC_PLOTSETTINGS,
  OBJC_OTHER,
};
ObjectClass dbObjectClass(const DrawingDb* db, int16_t kind);
uint16_t dbObjectRecordSize(const DrawingDb* db, int16_t kind);

// Block headers.
int16_t dbRewindBlocks(DrawingDb* db);
int16_t dbNextBlock(DrawingDb* db, BlockHeader* record);
int32_t dbCountBlocks(DrawingDb* db);
int16_t dbSeekBlock(DrawingDb* db, const DbHandle* handle, BlockHeader* record);
int16_t dbFindBlockByName(DrawingDb* db, const char* name, DbHandle* handle);
DbList* dbFindBlockEntry(DrawingDb* db, const DbHandle* handle);
int32_t dbBlockEntityCount(DrawingDb* db, const DbHandle* handle);
int16_t dbReplaceBlock(DrawingDb* db, const BlockHeader* record);
int16_t dbAddBlock(DrawingDb* db, BlockHeader* record);
int16_t dbDeleteBlock(DrawingDb* db, const DbHandle* handle);
void dbMarkBlockIndexDirty(DrawingDb* db);
void dbResetBlockIndex(DrawingDb* db);
int16_t dbBuildBlockIndex(DrawingDb* db, int32_t count);
void dbFreeBlockIndex(DrawingDb* db);
// The last block-header node dbNextBlock read (the reader's working note).
DbListLink* dbLastBlockNodeRead();

// Finds the node registered under handle and checks that it belongs to list: 0 with the node,
// else 303 (not registered) or 304 (another list's node).
int16_t dbLocateRecord(DrawingDb* db, DbList* list, const DbHandle* handle, DbListLink** node);

// Insert lists: add the INSERT handle to / remove it from the block header's insert blob.
int16_t dbBlockAddInsert(DrawingDb* db, const DbHandle* block, const DbHandle* insert);
int16_t dbBlockRemoveInsert(DrawingDb* db, const DbHandle* block, const DbHandle* insert);

// Objects.
int16_t dbRewindObjects(DrawingDb* db);
int16_t dbNextObject(DrawingDb* db, ObjectHeader* header, ObjectRecord* record);
int16_t dbSeekObject(DrawingDb* db, const DbHandle* handle, ObjectHeader* header, ObjectRecord* record);
int16_t dbAddObject(DrawingDb* db, const ObjectHeader* header, const ObjectRecord* record);
int16_t dbReplaceObject(DrawingDb* db, const ObjectHeader* header, const ObjectRecord* record);
int16_t dbFreeObjectBlobs(DrawingDb* db, ObjectHeader* header, ObjectRecord* record);

// CLASS records, found by DXF name (case-insensitive).
int16_t dbFindClassByName(DrawingDb* db, const char* name, ClassRecord* record);
// The CLASS record of that number (an entity's class-based kind).
int16_t dbFindClassByNumber(DrawingDb* db, int16_t number, ClassRecord* record);
int16_t dbUpdateClassRecord(DrawingDb* db, const ClassRecord* record);
// The class-kind slot names, in the order of DrawingDb::classKinds.
const char* dbClassSlotName(int slot);

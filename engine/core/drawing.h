// One loaded drawing held in memory, with everything it owns.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/core/handle_index.h"
#include "engine/core/node_store.h"
#include "engine/core/header_vars.h"
#include "engine/core/list.h"

struct FontRecord;
struct RegenState;
struct MemBlob;

constexpr int DB_MAX_XREFS = 512;
constexpr int DB_MISSING_FONT_SLOTS = 5;
constexpr int DB_CLASS_KIND_COUNT = 25;
// The class names of the slots, in slot order.
extern const char* const kClassSlotNames[DB_CLASS_KIND_COUNT];
constexpr int DB_READER_BLOB_COUNT = 6;

// Slots of DrawingDb::classKinds.
enum DbClassKind {
  DB_CLASS_OLE2FRAME,
  DB_CLASS_HATCH,
  DB_CLASS_LWPOLYLINE,
  DB_CLASS_IMAGE,
  DB_CLASS_RTEXT,
  DB_CLASS_ARCALIGNEDTEXT,
  DB_CLASS_WIPEOUT,
  DB_CLASS_XRECORD,
  DB_CLASS_IDBUFFER,
  DB_CLASS_DICTIONARYVAR,
  DB_CLASS_IMAGEDEF,
  DB_CLASS_IMAGEDEF_REACTOR,
  DB_CLASS_RASTERVARIABLES,
  DB_CLASS_SPATIAL_FILTER,
  DB_CLASS_SORTENTSTABLE,
  DB_CLASS_LAYER_INDEX,
  DB_CLASS_SPATIAL_INDEX,
  DB_CLASS_OBJECT_PTR,
  DB_CLASS_ACDBDICTIONARYWDFLT,
  DB_CLASS_ACDBPLACEHOLDER,
  DB_CLASS_LAYOUT,
  DB_CLASS_VBA_PROJECT,
  DB_CLASS_WIPEOUTVARIABLES,
  DB_CLASS_PLOTSETTINGS,
  DB_CLASS_DIMASSOC,
};

// File kinds.
constexpr uint8_t DB_FILE_DWG = 0;
constexpr uint8_t DB_FILE_DXF = 1;
constexpr uint8_t DB_FILE_BINARY_DXF = 2;

// Declared table counts (the reader's own bookkeeping).
enum DbTableCount {
  DB_COUNT_LAYER,
  DB_COUNT_STYLE,
  DB_COUNT_VIEW,
  DB_COUNT_VPORT,
  DB_COUNT_UCS,
  DB_COUNT_LTYPE,
  DB_COUNT_DIMSTYLE,
  DB_COUNT_APPID,
  DB_COUNT_BLOCK,
  DB_COUNT_VPENTHDR,
  DB_TABLE_COUNT_SLOTS
};

struct BlockNameEntry {
  DbHandle handle;
  char* name;  // heap copy
};

struct DrawingDb {
  // Reader's notes on the file being read.
  int32_t readerFileLength;
  uint8_t readerFileShort;

  DrawingDb* xrefs[DB_MAX_XREFS];  // drawings loaded for the external references
  char fileName[256];
  int16_t xrefCount;

  HeaderVars* headerVars;

  // Fonts: names not found (never sought again while open) and the loaded font records.
  char missingFonts[DB_MISSING_FONT_SLOTS][256];
  int16_t missingFontCount;
  int16_t missingFontNext;
  FontRecord* fontList;

  RegenState* regenState;

  // Table-control and special handles.
  DbHandle blockControl;
  DbHandle layerControl;
  DbHandle styleControl;
  DbHandle linetypeControl;
  DbHandle viewControl;
  DbHandle ucsControl;
  DbHandle vportControl;
  DbHandle appIdControl;
  DbHandle dimStyleControl;
  DbHandle vpEntHdrControl;
  DbHandle modelSpaceBlock;
  DbHandle paperSpaceBlock;
  DbHandle byBlockLinetype;
  DbHandle byLayerLinetype;
  DbHandle dictionaries[3];

  void* userValue;  // passed unchanged to every device callback

  IndexCacheEntry indexCache[INDEX_CACHE_SIZE];
  uint16_t classKinds[DB_CLASS_KIND_COUNT];
  IndexNode* indexRoot;
  IndexNode indexRootImage;
  IndexLastPath indexLastPath;

  uint8_t loadOption;

  DbList* modelSpaceEntities;
  DbList* paperSpaceEntities;

  int32_t declaredCounts[DB_TABLE_COUNT_SLOTS];
  uint8_t fileKind;
  int16_t versionCode;

  // Record lists (created in the order LAYER, LTYPE, UCS, VIEW, VPORT, vp-entity headers,
  // DIMSTYLE, APPID, block headers, CLASS, STYLE, objects).
  DbList* layers;
  DbList* linetypes;
  DbList* ucs;
  DbList* views;
  DbList* vports;
  DbList* vpEntHeaders;
  DbList* dimStyles;
  DbList* appIds;
  DbList* blockHeaders;
  DbList* styles;
  DbList* classes;
  DbList* objects;

  BlockNameEntry* blockNames;  // sorted by name, case-insensitive
  uint16_t blockNameCount;
  int16_t blockNamesDirty;

  DbHandle handleSeed;

  MemBlob* pendingArrowheads;
  int32_t pendingArrowheadCount;

  int32_t classDataLength;
  void* classData;

  DbHandle chosenLayout;

  NodeStore nodeStore;  // the entity nodes
  // Per class slot, the kind whose CLASS record dbClassMarkUsed or dbAddObject last found marked
  // used (0: none); forgotten whenever a CLASS record is written or added.
  uint16_t classMarkedUsed[DB_CLASS_KIND_COUNT];

  // Reader working area. Blobs 0 and 1 sit beside the block-name index, 2 to 4 are further
  // work blobs, 5 is the last one released.
  void* readerFile;
  const void* readerHandlers;
  int32_t readerProgress[4];
  int32_t readerSections[16];
  MemBlob* readerBlobs[DB_READER_BLOB_COUNT];
  void* readerWork;
};

DrawingDb* dbCreate();
int16_t dbClose(DrawingDb* db);
int16_t dbGetHeaderVarsCopy(DrawingDb* db, HeaderVars* buffer);
int16_t dbSetHeaderVarsCopy(DrawingDb* db, const HeaderVars* buffer);
HeaderVars* dbGetHeaderVars(DrawingDb* db);

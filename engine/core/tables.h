// Symbol tables: one record list per table, every record registered in the handle index.
// Names are 512-byte fields compared without regard to ASCII case.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/core/table_free.h"

struct DrawingDb;
struct DbList;
struct DbListLink;
struct MemBlob;

constexpr uint32_t LAYER_TRUE_COLOUR_SET = 0x01000000u;

struct LayerRecord {
  DbHandle owner;
  int16_t colour;  // negative when the layer is off
  uint8_t flags;   // bit 0 frozen
  int16_t field16;
  char name[512];
  DbHandle linetype;
  DbHandle handle;
  DbHandle xdict;
  MemBlob* xdata;
  uint8_t freezeMask[8];  // bit i of byte i/8: frozen in viewport i
  DrawingDb* linetypeDb;
  DrawingDb* secondDb;
  int32_t reactorCount;
  MemBlob* reactors;
  DbHandle spare;
  int16_t plotFlag;
  int16_t lineweight;
  DbHandle plotStyle;
  uint32_t trueColour;  // 0x01RRGGBB when the layer has a true colour (group 420), else 0
};

constexpr int LTYPE_MAX_ELEMENTS = 15;
struct LinetypeElement {
  double length;
  int16_t shapeNumber;
  double scale;
  double rotation;
  double xOffset;
  double yOffset;
  DbHandle style;
  int16_t flags;
  int16_t textOffset;  // into the record's text area
};
struct LinetypeRecord {
  DbHandle owner;
  char name[512];
  char description[512];
  uint8_t alignment;
  uint8_t flags;
  int16_t field16;
  int16_t dashCount;
  double patternLength;
  LinetypeElement elements[LTYPE_MAX_ELEMENTS];
  DbHandle handle;
  DbHandle xdict;
  char textArea[256];
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

struct StyleRecord {
  DbHandle owner;
  char bigFont[512];
  uint8_t erased;
  uint8_t generation;
  uint8_t flags;
  int16_t field16;
  char name[512];
  char fontFile[512];
  double oblique;
  double height;
  double widthFactor;
  double lastHeight;
  DbHandle handle;
  DbHandle xdict;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

struct ViewTableRecord {  // a VIEW table record
  DbHandle owner;
  double backClip;
  double center[2];
  double direction[3];
  uint8_t flags;
  int16_t field16;
  double frontClip;
  double height;
  double lens;
  char name[512];
  double target[3];
  double twist;
  int16_t viewMode;
  double width;
  int16_t renderMode;
  int16_t ucsFlag;
  double ucsOrigin[3];
  double ucsXAxis[3];
  double ucsYAxis[3];
  int16_t orthoType;
  double elevation;
  DbHandle ucs345;
  DbHandle ucs346;
  DbHandle handle;
  DbHandle xdict;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

struct VportRecord {
  DbHandle owner;
  uint8_t flags;
  int16_t field16;
  char name[512];
  double lowerLeft[2];
  double upperRight[2];
  double snapBase[2];
  double snapSpacing[2];
  double gridSpacing[2];
  double viewCenter[2];
  double direction[3];
  double target[3];
  double twist;
  double height;
  int16_t viewMode;
  int16_t circleSides;
  int16_t fastZoom;
  int16_t ucsIcon;
  double aspect;
  double backClip;
  double frontClip;
  int16_t gridOn;
  double lens;
  int16_t snapIsoPair;
  int16_t snapOn;
  double snapAngle;
  int16_t snapStyle;
  int16_t renderMode;
  int16_t ucsFlag;
  double ucsOrigin[3];
  double ucsXAxis[3];
  double ucsYAxis[3];
  int16_t orthoType;
  double elevation;
  DbHandle ucs345;
  DbHandle ucs346;
  DbHandle handle;
  DbHandle xdict;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

struct UcsRecord {
  DbHandle owner;
  uint8_t flags;
  int16_t field16;
  char name[512];
  double origin[3];
  double xAxis[3];
  double yAxis[3];
  DbHandle handle;
  DbHandle xdict;
  int16_t orthoType;
  int16_t ortho71;
  double elevation;
  DbHandle baseUcs;
  double orthoOrigin[3];
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

struct AppIdRecord {
  DbHandle owner;
  int16_t field16;
  uint8_t flags;
  char name[512];
  DbHandle handle;
  DbHandle xdict;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

// An arrow block named by a DIMSTYLE: the name (old files) or the handle.
struct DimBlockRef {
  char name[32];
  DbHandle handle;
};

struct DimStyleRecord {
  DbHandle owner;
  uint8_t flags;
  int16_t field16;
  char name[512];
  int16_t DIMADEC;
  uint8_t DIMALT;
  uint8_t DIMALTD;
  double DIMALTF;
  double DIMALTRND;
  char DIMAPOST[16];
  double DIMASZ;
  int16_t DIMAZIN;
  DimBlockRef DIMBLK;
  DimBlockRef DIMBLK1;
  DimBlockRef DIMBLK2;
  double DIMCEN;
  int16_t DIMCLRD;
  int16_t DIMCLRE;
  int16_t DIMCLRT;
  double DIMDLE;
  double DIMDLI;
  double DIMEXE;
  double DIMEXO;
  double DIMGAP;
  double DIMLFAC;
  uint8_t DIMLIM;
  char DIMPOST[16];
  double DIMRND;
  uint8_t DIMSAH;
  double DIMSCALE;
  uint8_t DIMSE1;
  uint8_t DIMSE2;
  double DIMTFAC;
  uint8_t DIMTIH;
  double DIMTM;
  uint8_t DIMTOH;
  uint8_t DIMTOFL;
  uint8_t DIMTOL;
  double DIMTP;
  double DIMTSZ;
  double DIMTXT;
  double DIMTVP;
  uint8_t DIMSOXD;
  uint8_t DIMTAD;
  uint8_t DIMTIX;
  uint8_t DIMZIN;
  int16_t DIMALTTD;
  uint8_t DIMALTTZ;
  int16_t DIMALTU;
  uint8_t DIMALTZ;
  int16_t DIMAUNIT;
  int16_t DIMDEC;
  uint8_t DIMFIT;
  uint8_t DIMJUST;
  uint8_t DIMSD1;
  uint8_t DIMSD2;
  int16_t DIMTDEC;
  uint8_t DIMTOLJ;
  uint8_t DIMTZIN;
  int16_t DIMUNIT;  // also DIMLUNIT
  uint8_t DIMUPT;
  int16_t DIMFRAC;
  int16_t DIMDSEP;
  int16_t DIMTMOVE;
  DbHandle DIMLDRBLK;
  int16_t DIMLWD;
  int16_t DIMLWE;
  DbHandle handle;  // 105
  DbHandle DIMTXSTY;
  DbHandle xdict;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
};

// One paper-space VIEWPORT: its node, its handle and its viewport-entity-header handle.
struct VpEntRecord {
  DbListLink* node;
  DbHandle viewport;
  DbHandle header;
};

// Table operations. next: 1, or 0 at the end. find: 1, else 0 with 303/304/305.
// byName: 1 with the handle, 0 (handle zero); the cursor is kept. replace: 1, else 303/304.
int16_t tblRewindLayers(DrawingDb* db);
int16_t tblNextLayer(DrawingDb* db, LayerRecord* r);
// Changes made to table records since the engine started (replaced, added or removed): a copy
// of a record taken at one count is still current while the count stands.
uint64_t tblChangeCount();
int16_t tblFindLayer(DrawingDb* db, const DbHandle* h, LayerRecord* r);
int16_t tblFindLayerByName(DrawingDb* db, const char* name, DbHandle* h);
int16_t tblReplaceLayer(DrawingDb* db, const LayerRecord* r);
int32_t tblCountLayers(DrawingDb* db);
int16_t tblAddLayer(DrawingDb* db, const LayerRecord* r);

int16_t tblRewindLinetypes(DrawingDb* db);
int16_t tblNextLinetype(DrawingDb* db, LinetypeRecord* r);
int16_t tblFindLinetype(DrawingDb* db, const DbHandle* h, LinetypeRecord* r);
int16_t tblFindLinetypeByName(DrawingDb* db, const char* name, DbHandle* h);
int16_t tblReplaceLinetype(DrawingDb* db, const LinetypeRecord* r);
int32_t tblCountLinetypes(DrawingDb* db);
int16_t tblAddLinetype(DrawingDb* db, const LinetypeRecord* r);
int16_t tblDeleteLinetype(DrawingDb* db, const DbHandle* h);

int16_t tblRewindStyles(DrawingDb* db);
int16_t tblNextStyle(DrawingDb* db, StyleRecord* r);
int16_t tblFindStyle(DrawingDb* db, const DbHandle* h, StyleRecord* r);
int16_t tblFindStyleByName(DrawingDb* db, const char* name, DbHandle* h);
int16_t tblReplaceStyle(DrawingDb* db, const StyleRecord* r);
int32_t tblCountStyles(DrawingDb* db);

int16_t tblRewindDimStyles(DrawingDb* db);
int16_t tblNextDimStyle(DrawingDb* db, DimStyleRecord* r);
int16_t tblFindDimStyle(DrawingDb* db, const DbHandle* h, DimStyleRecord* r);
int16_t tblReplaceDimStyle(DrawingDb* db, const DimStyleRecord* r);
int32_t tblCountDimStyles(DrawingDb* db);

int16_t tblRewindAppIds(DrawingDb* db);
int16_t tblNextAppId(DrawingDb* db, AppIdRecord* r);
int16_t tblFindAppId(DrawingDb* db, const DbHandle* h, AppIdRecord* r);
int16_t tblFindAppIdByName(DrawingDb* db, const char* name, DbHandle* h);
int32_t tblCountAppIds(DrawingDb* db);

int16_t tblRewindVports(DrawingDb* db);
int16_t tblNextVport(DrawingDb* db, VportRecord* r);
int32_t tblCountVports(DrawingDb* db);

int16_t tblRewindUcs(DrawingDb* db);
int16_t tblNextUcs(DrawingDb* db, UcsRecord* r);

// Adds a record of any registered table at its end (the reader's path for STYLE, VIEW, ...).
int16_t tblAppendRecord(DrawingDb* db, DbList* list, const DbHandle* handle, const void* record, uint16_t size);

// Releases the twelve list heads without their nodes (clean-up after a failed load).
int16_t dbFreeTableHeads(DrawingDb* db);

// Entity records: the common header and the kind-specific record of the current entity, and
// the compact stored form that entity lists hold (only non-default header values, the record
// cut to its kind's fixed part plus any trailing text).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct DbList;
struct DbListLink;
struct MemBlob;

// Entity kind codes. Codes 498 and above are class-based kinds whose numbers each drawing assigns.
enum EntityKind : int16_t {
  ENT_LINE = 1,
  ENT_POINT = 2,
  ENT_CIRCLE = 3,
  ENT_SHAPE = 4,
  ENT_ELLIPSE = 5,
  ENT_SPLINE = 6,
  ENT_TEXT = 7,
  ENT_ARC = 8,
  ENT_TRACE = 9,
  ENT_REGION = 10,
  ENT_SOLID = 11,
  ENT_BLOCK = 12,
  ENT_ENDBLK = 13,
  ENT_INSERT = 14,
  ENT_ATTDEF = 15,
  ENT_ATTRIB = 16,
  ENT_SEQEND = 17,
  ENT_POLYLINE = 19,
  ENT_VERTEX = 20,
  ENT_3DLINE = 21,
  ENT_3DFACE = 22,
  ENT_DIMENSION = 23,
  ENT_VIEWPORT = 24,
  ENT_3DSOLID = 25,
  ENT_RAY = 26,
  ENT_XLINE = 27,
  ENT_MTEXT = 28,
  ENT_LEADER = 29,
  ENT_TOLERANCE = 30,
  ENT_MLINE = 31,
  ENT_BODY = 35,
};
constexpr int16_t ENT_FIRST_CLASS_KIND = 498;

// Header flags.
constexpr uint8_t ENT_FLAG_PAPER = 0x01;
constexpr uint8_t ENT_FLAG_EXTRUSION = 0x02;
constexpr uint8_t ENT_FLAG_INVISIBLE = 0x04;
constexpr uint8_t ENT_FLAG_PROXY_CLIP = 0x08;
constexpr uint8_t ENT_FLAG_CLIP_BOUNDARY = 0x10;
constexpr uint8_t ENT_FLAG_PLOT_BYBLOCK = 0x20;
constexpr uint8_t ENT_FLAG_PLOT_BYLAYER = 0x40;

struct EntityHeader {
  int16_t kind;
  DbHandle handle;
  DbHandle layer;
  DbHandle linetype;
  DbHandle xdict;
  double thickness;
  int16_t colour;
  double extrusion[3];
  double ltscale;
  uint8_t flags;
  int16_t lineweight;
  int32_t extraWord;
  MemBlob* xdata;
  int32_t reactorCount;
  MemBlob* reactors;
  DbHandle plotStyle;
};

// The placement block shared by TEXT, ATTDEF and ATTRIB.
struct TextPlacement {
  double height;
  double rotation;
  double widthFactor;
  double oblique;
  uint8_t generation;
  uint8_t hJust;
  uint8_t vJust;
  double align[2];
  DbHandle style;
};

struct EntLine {  // LINE, 3DLINE, RAY, XLINE
  double p10[3];
  double p11[3];
};
struct EntPoint {
  double p10[3];
  double angle;
};
struct EntCircle {
  double center[3];
  double radius;
};
struct EntArc {
  double center[3];
  double radius;
  double startAngle;
  double endAngle;
};
struct EntShape {
  double p10[3];
  double size;
  int16_t shapeNumber;
  double rotation;
  double widthFactor;
  double oblique;
  DbHandle style;
};
struct EntEllipse {
  double center[3];
  double majorAxis[3];
  double ratio;
  double startParam;
  double endParam;
};
struct EntSpline {
  int16_t degree;
  int16_t flags;
  int16_t knotCount;
  int16_t controlCount;
  int16_t fitCount;
  double knotTolerance;
  double controlTolerance;
  double fitTolerance;
  double startTangent[3];
  double endTangent[3];
  MemBlob* data;
};
constexpr size_t ENT_TEXT_CAPACITY = 2048;
struct EntText {
  double p10[3];
  TextPlacement place;
  char text[ENT_TEXT_CAPACITY];
};
struct EntQuad {  // TRACE, SOLID
  double corner[4][3];
};
struct EntFace {  // 3DFACE
  double corner[4][3];
  int16_t invisibleEdges;
};
struct EntSolid {  // REGION, 3DSOLID, BODY
  MemBlob* sat;
  MemBlob* second;
  uint8_t flag;
};
struct EntBlock {
  double base[3];
  char name[512];
  char xrefPath[512];
};
struct EntInsert {
  int16_t attribsFollow;
  double p10[3];
  double scale[3];
  double rotation;
  double rowSpacing;
  double columnSpacing;
  int16_t rows;
  int16_t columns;
  DbHandle block;
};
constexpr size_t ENT_ATTR_STRING = 1024;
struct EntAttdef {
  double p10[3];
  uint8_t flags;
  int16_t fieldLength;
  TextPlacement place;
  char prompt[ENT_ATTR_STRING];
  char tag[ENT_ATTR_STRING];
  char value[ENT_ATTR_STRING];
};
struct EntAttrib {
  double p10[3];
  uint8_t flags;
  int16_t fieldLength;
  TextPlacement place;
  char tag[513];
  char value[ENT_ATTR_STRING];
};
struct EntPolyline {
  double elevation;
  double startWidth;
  double endWidth;
  int16_t curveType;
  int16_t mDensity;
  int16_t nDensity;
  int16_t mCount;
  int16_t nCount;
  int16_t flags;
};
struct EntVertex {
  double p10[3];
  int16_t flags;
  double startWidth;
  double endWidth;
  int16_t startWidthGiven;
  int16_t endWidthGiven;
  double bulge;
  double tangent;
  int16_t indexCount;
  int16_t index[4];
};
struct EntDimension {
  int16_t clonePoint;
  double p12[3];
  uint8_t type;
  double p16[3];
  double p13[3];
  double p14[3];
  double p15[3];
  double leaderLength;
  double angle;
  double textRotation;
  double oblique;
  double textMid[3];
  double defPoint[3];
  double horizDirection;
  int16_t attachment;
  int16_t lineSpacingStyle;
  double lineSpacingFactor;
  double measurement;
  DbHandle block;
  DbHandle dimStyle;
  double angle54;
  char text[ENT_TEXT_CAPACITY];
};
struct EntViewport {
  MemBlob* layers;
  int32_t layerCount;
  int16_t field1;
  int16_t status;
  double center[3];
  double width;
  double height;
  int16_t id;
  int16_t field2;
  DbHandle handleField;
  DbHandle clipBoundary;
  int32_t statusFlags;
  int16_t renderMode;
  char text1[512];
  int16_t ucsPerViewport;
  int16_t ucsIcon;
  double ucsOrigin[3];
  double ucsXAxis[3];
  double ucsYAxis[3];
  int16_t orthoType;
  double elevation;
  DbHandle ucs345;
  DbHandle handle340;
  double target[3];
  double direction[3];
  double twist;
  double viewHeight;
  double viewCenter[2];
  double lens;
  double frontClip;
  double backClip;
  int16_t circleSides;
  double snapSpacing[2];
  double gridSpacing[2];
  double snapAngle;
  double snapBase[2];
  DbHandle vpEntHeader;
  char text2[512];  // not stored
};
struct EntMtext {
  double p10[3];
  double xAxis[3];
  double height;
  double refWidth;
  uint8_t attachment;
  uint8_t direction;
  int16_t lineSpacingStyle;
  double lineSpacingFactor;
  DbHandle style;
  MemBlob* continuation;
  char text[ENT_TEXT_CAPACITY];
};
struct EntLeader {
  int16_t vertexCount;
  uint8_t pathType;
  uint8_t arrowhead;
  uint8_t hookDirection;
  uint8_t hookline;
  int16_t creation;
  int16_t colour;
  double textHeight;
  double textWidth;
  double annotationOffset[3];
  double horizDirection[3];
  double blockOffset[3];
  DbHandle annotation;
  DbHandle dimStyle;
  MemBlob* vertices;
};
struct EntTolerance {
  double p10[3];
  double direction[3];
  DbHandle dimStyle;
  uint8_t reserved[8];
  char text[ENT_TEXT_CAPACITY];
};
struct EntMline {
  double scale;
  int16_t justification;
  int16_t flags;
  int16_t elementCount;
  int32_t vertexCount;
  double start[3];
  DbHandle style;
  MemBlob* vertices;
};
struct EntOle2Frame {
  int16_t version;
  int16_t oleType;
  int16_t tileMode;
  uint8_t flag;  // 1 in a new record
  double upperLeft[3];
  double lowerRight[3];
  int32_t dataLength;
  MemBlob* data;
};
struct EntLwPolyline {
  int32_t vertexCount;
  uint16_t flags;
  double constantWidth;
  double elevation;
  MemBlob* vertices;
};
struct EntHatch {
  double elevation;
  char patternName[512];
  int16_t solidFill;
  int16_t style;
  int16_t patternType;
  int16_t associative;
  double patternAngle;
  double patternScale;
  int16_t patternDouble;
  MemBlob* boundary;
  uint32_t loopCount;
  MemBlob* patternLines;
  uint16_t patternLineCount;
  int32_t seedCount;
  MemBlob* seeds;
  MemBlob* extra;
};
struct EntImage {  // IMAGE and, without imageData, WIPEOUT
  double insertion[3];
  double u[3];
  double v[3];
  double size[2];  // pixels
  uint8_t clipState;
  int16_t clipKind;
  int16_t displayFlags;
  int16_t brightness;
  int16_t contrast;
  int16_t fade;
  int32_t clipCount;
  double clipRect[4];
  MemBlob* clipVertices;
  MemBlob* clip2;
  DbHandle imageDef;
  DbHandle imageDefReactor;
  void* imageData;
};
struct EntRtext {
  double p10[3];
  double extrusion[3];
  double rotation;
  double height;
  int16_t flags;
  DbHandle style;
  char text[1024];
  MemBlob* contents;
};
struct EntArcText {
  char text[512];
  char font[512];
  char bigFont[512];
  char styleName[512];
  double center[3];
  double radius;
  double widthFactor;
  double height;
  double charSpacing;
  double offsetFromArc;
  double rightOffset;
  double leftOffset;
  double startAngle;
  double endAngle;
  int16_t colour;
  int16_t flags;
  int16_t alignment;
  DbHandle style;
  DbHandle arc;
  MemBlob* graphics;
};
struct EntProxy {  // any other class-based kind
  int32_t classId;
  int32_t flags;
  MemBlob* blob1;
  int32_t blob2Flag;  // blob2 is owned only when this is not 0
  MemBlob* blob2;
  MemBlob* blob3;
  MemBlob* blob4;
};

constexpr size_t ENTITY_RECORD_SIZE = sizeof(EntAttdef);

struct EntityRecord {
  union {
    uint8_t raw[ENTITY_RECORD_SIZE];
    EntLine line;
    EntPoint point;
    EntCircle circle;
    EntArc arc;
    EntShape shape;
    EntEllipse ellipse;
    EntSpline spline;
    EntText text;
    EntQuad quad;
    EntFace face;
    EntSolid solid;
    EntBlock block;
    EntInsert insert;
    EntAttdef attdef;
    EntAttrib attrib;
    EntPolyline polyline;
    EntVertex vertex;
    EntDimension dimension;
    EntViewport viewport;
    EntMtext mtext;
    EntLeader leader;
    EntTolerance tolerance;
    EntMline mline;
    EntOle2Frame ole;
    EntLwPolyline lwpolyline;
    EntHatch hatch;
    EntImage image;
    EntRtext rtext;
    EntArcText arcText;
    EntProxy proxy;
  };
};

// The stored node: link, then this prefix, then the variable part, then the record bytes.
constexpr size_t ENT_NODE_KIND = 0;
constexpr size_t ENT_NODE_HANDLE = 2;
constexpr size_t ENT_NODE_FLAGS = 10;
constexpr size_t ENT_NODE_PRESENCE_A = 11;
constexpr size_t ENT_NODE_PRESENCE_B = 12;
constexpr size_t ENT_NODE_VARLEN = 13;
constexpr size_t ENT_NODE_PREFIX = 15;

// Presence bits of byte A and B.
constexpr uint8_t ENT_HAS_THICKNESS = 0x01;
constexpr uint8_t ENT_HAS_COLOUR = 0x02;
constexpr uint8_t ENT_HAS_EXTRUSION = 0x04;
constexpr uint8_t ENT_HAS_XDATA = 0x08;
constexpr uint8_t ENT_HAS_LTSCALE = 0x10;
constexpr uint8_t ENT_HAS_EXTRA = 0x20;
constexpr uint8_t ENT_HAS_REACTORS = 0x40;
constexpr uint8_t ENT_HAS_XDICT = 0x80;
constexpr uint8_t ENT_HAS_PLOTSTYLE = 0x01;

// Fixed part of a kind's record in the stored form: the bytes before any trailing text. -1 for
// codes that name no kind (which store no record); class kinds by the drawing's numbers.
int32_t dbEntityFixedSize(const DrawingDb* db, int16_t kind);
// Record bytes the stored form keeps for this entity (texts included); 0 for unknown kinds.
uint16_t dbEntityStoredSize(const DrawingDb* db, const EntityRecord* record, int16_t kind);

int16_t dbRewindEntities(DbList* list);
int16_t dbUnpackEntity(DbListLink* node, EntityHeader* header, EntityRecord* record, uint8_t** recordStart,
                       DbListLink** next);
int16_t dbNextEntity(DbList* list, EntityHeader* header, EntityRecord* record);
int16_t dbReadEntityByHandle(DrawingDb* db, DbList* list, const DbHandle* handle, EntityHeader* header,
                             EntityRecord* record);
// Links the stored form into the list by mode (-1 front, -2 end, -3 before node); does not
// register the handle and does not touch the block's insert list (see dbNoteInsert).
DbListLink* dbPackEntity(DrawingDb* db, DbList* list, const EntityHeader* header, const EntityRecord* record,
                         int16_t mode, DbListLink* node);
// Reads the kind and handle of a stored node without unpacking it.
int16_t dbEntityNodeKind(DbListLink* node, int16_t* kind, DbHandle* handle);

// Header plot-style flags for DXF groups 380 (type; -1 when absent) and 390 (handle given):
// BYLAYER (0x40) for type 0 or no type and no handle, BYBLOCK (0x20) for type 1 only, neither
// for a named style (2) or a style by handle (3, or a 390 handle without a type).
uint8_t dbPlotStyleFlags(int16_t type380, bool handle390);

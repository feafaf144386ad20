// Proxy graphics streams: the drawing commands that a class-based entity carries for readers
// that do not know its class. A stream is an 8-byte head followed by commands of
// {int32 size (head included), int32 opcode, operands}, all little-endian.
#pragma once
#include "platform/dwg/aci_rgb.h"
#include <cstdint>

#include "engine/core/blocks.h"

struct BlobStream;
struct MemBlob;

enum ProxyOpcode : int32_t {
  PROXY_OP_EXTENTS = 1,
  PROXY_OP_CIRCLE = 2,
  PROXY_OP_CIRCLE_3P = 3,
  PROXY_OP_ARC = 4,
  PROXY_OP_ARC_3P = 5,
  PROXY_OP_POLYLINE = 6,
  PROXY_OP_POLYGON = 7,
  PROXY_OP_MESH = 8,
  PROXY_OP_SHELL = 9,
  PROXY_OP_TEXT = 10,
  PROXY_OP_TEXT2 = 11,
  PROXY_OP_XLINE = 12,
  PROXY_OP_RAY = 13,
  PROXY_OP_COLOR = 14,
  PROXY_OP_LAYER = 16,
  PROXY_OP_LINETYPE = 18,
  PROXY_OP_MARKER = 19,
  PROXY_OP_FILL = 20,
  PROXY_OP_TRUE_COLOR = 22,
  PROXY_OP_LINEWEIGHT = 23,
  PROXY_OP_LINETYPE_SCALE = 24,
  PROXY_OP_THICKNESS = 25,
  PROXY_OP_PLOT_STYLE = 26,
  PROXY_OP_PUSH_CLIP = 27,
  PROXY_OP_POP_CLIP = 28,
  PROXY_OP_PUSH_MATRIX = 29,
  PROXY_OP_PUSH_MATRIX_NORMAL = 30,
  PROXY_OP_POP_MATRIX = 31,
  PROXY_OP_POLYLINE_NORMAL = 32,
  // Texts whose strings are UTF-16: read into the fields of PROXY_OP_TEXT and PROXY_OP_TEXT2,
  // their characters beyond ASCII written as \U+XXXX.
  PROXY_OP_UNICODE_TEXT = 36,
  PROXY_OP_UNICODE_TEXT2 = 38,
};

// The colour method in the top byte of a PROXY_OP_TRUE_COLOR value (the low 24 bits are an RGB
// or, for the index method, the colour number in the low byte).
constexpr uint8_t PROXY_COLOUR_BYLAYER = rvx::dwg::kColourByLayer;
constexpr uint8_t PROXY_COLOUR_BYBLOCK = rvx::dwg::kColourByBlock;
constexpr uint8_t PROXY_COLOUR_RGB = rvx::dwg::kColourRgb;
constexpr uint8_t PROXY_COLOUR_INDEX = rvx::dwg::kColourByIndex;
constexpr uint8_t PROXY_COLOUR_FOREGROUND = rvx::dwg::kColourForeground;

constexpr int PROXY_TEXT_CAPACITY = 1024;
constexpr int PROXY_FONT_CAPACITY = 512;
constexpr int16_t PROXY_LINETYPE_BYLAYER = 32767;
constexpr int16_t PROXY_LINETYPE_BYBLOCK = 32766;

// One decoded command. Which fields hold what depends on the opcode:
//  points[0..2]: EXTENTS min, max; CIRCLE centre, normal; CIRCLE_3P / ARC_3P the three points;
//    ARC centre, normal, start direction; XLINE / RAY the two points; TEXT / TEXT2 position,
//    normal, direction; PUSH_MATRIX_NORMAL the normal.
//  count: the point count of POLYLINE, POLYGON, POLYLINE_NORMAL and the vertex count of SHELL.
//  rows, columns: MESH. value, value2: COLOR, LAYER, LINETYPE, MARKER, FILL, LINEWEIGHT, PLOT_STYLE.
//  real: LINETYPE_SCALE, THICKNESS. value: TRUE_COLOR too (method byte and RGB as stored;
//  trueColor holds its red, green and blue).
// The clip boundary blob of PUSH_CLIP belongs to whoever handles the command.
struct ProxyCommand {
  int32_t opcode;
  int32_t next;
  double points[3][3];
  double radius;
  double sweep;
  int32_t arcKind;
  int32_t count;
  int32_t rows;
  int32_t columns;
  int32_t value;
  int32_t value2;
  double real;
  uint8_t trueColor[3];
  double matrix[4][4];
  double height;
  double widthFactor;
  double oblique;
  double tracking;
  int32_t length;
  uint8_t raw;
  uint8_t backwards;
  uint8_t upsideDown;
  uint8_t vertical;
  uint8_t underline;
  uint8_t overline;
  char text[PROXY_TEXT_CAPACITY];
  char font[PROXY_FONT_CAPACITY];
  char bigFont[PROXY_FONT_CAPACITY];
  ObjSpatialFilter clip;
};

struct ProxyMesh {
  int32_t edgeCount;
  int32_t faceCount;
  double* vertices;
  int16_t* edgeColours;
  int16_t* faceColours;
  int16_t* edgeLayers;
  int16_t* edgeLinetypes;
  int16_t* faceLayers;
  int32_t* edgeVisibility;
  int32_t* faceVisibility;
};

struct ProxyShell {
  int32_t edgeCount;
  int32_t faceCount;
  int32_t listLength;
  int32_t* faceList;
  int32_t vertexCount;
  double* vertices;
  int16_t* edgeColours;
  int16_t* faceColours;
  int16_t* edgeLayers;
  int16_t* edgeLinetypes;
  int16_t* faceLayers;
  int32_t* edgeVisibility;
  int32_t* faceVisibility;
};

// What a colour command (PROXY_OP_COLOR, or PROXY_OP_TRUE_COLOR by its method) asks for: a
// colour number (0 BYBLOCK, 256 BYLAYER, 1..255 an index) and, for an RGB, rgb = 0x01RRGGBB
// beside the index nearest to it. False for a method that names no colour (none).
struct ProxyColour {
  int32_t number;
  uint32_t rgb;
};
bool proxyCommandColour(const ProxyCommand& c, ProxyColour* out);
// The same for a method byte and its 24 bits as entities store them (MULTILEADER, MPOLYGON).
bool proxyMethodColour(uint32_t methodRgb, ProxyColour* out);

// Whether a stream holds anything to draw (a geometric or text command).
bool proxyStreamDraws(MemBlob* graphics);

int16_t proxySkipStreamHeader(BlobStream* s);
// The next command; 0 at the end of the stream and for a command that cannot be decoded
// (a size below 8 or past the data's end also ends the stream).
int16_t proxyReadCommand(BlobStream* s, ProxyCommand* cmd);
int16_t proxyReadPoint3d(BlobStream* s, double* point);
// Bytes consumed (terminator and pad included); 0 when the data ends before the terminator.
int16_t proxyReadPaddedString(BlobStream* s, char* buffer, int32_t size);
int16_t proxyReadInt32(BlobStream* s, int32_t* value);
int16_t proxyReadShortArray(BlobStream* s, int32_t n, int16_t* values);
int16_t proxyReadIntArray(BlobStream* s, int32_t n, int32_t* values);
int16_t proxySkipInts(BlobStream* s, int32_t n);
int16_t proxySkipPoints(BlobStream* s, int32_t n);
int16_t proxyReadMesh(BlobStream* s, int32_t m, int32_t n, ProxyMesh* mesh);
int16_t proxyReadShell(BlobStream* s, int32_t vertexCount, ProxyShell* shell);
void proxyFreeMesh(ProxyMesh* mesh);
void proxyFreeShell(ProxyShell* shell);

// The counter-clockwise sweep (start, end) of an arc through three points given by their angles
// about the centre, in the point order of a three-point arc command.
void proxyArcSweep(double a1, double a2, double a3, double* start, double* end);

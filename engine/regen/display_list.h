// Display-list recording and the polygon relays that stand in front of the host's polygon slots.
// While a recording is made, regeneration draws on a virtual device of at most 32000 units; the
// back-end in the device slots files every primitive into one of 85 buckets of a quadtree over
// an 8 x 8 grid of 4096-unit cells and forwards it, mapped, to the host's own callbacks. A later
// view that the recording can serve is drawn by replaying the buckets it shows.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/regen/matrix.h"
#include "engine/regen/views.h"

struct BlobStream;
struct DrawingDb;
struct RegenState;

// Relays of slots 2 and 3: call the host's slot 23 / 24, then move the pen to the first point.
void regenPolygonThunk(const DevIndexRange* range, const DevPoint* points, void* user);
void regenPolyPolygonThunk(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);

// Buckets 0-63 hold one cell, 64-79 2 x 2 cells, 80-83 4 x 4 cells, 84 everything.
constexpr int DL_BUCKETS = 85;
constexpr int DL_ROOT_BUCKET = 84;
constexpr int32_t DL_VIRTUAL_SIZE = 32000;

// Bucket stream opcodes. An attribute record's flags: 1 a colour byte follows, 2 a lineweight
// byte, 4 three bytes R, G, B of a true colour that stands in for the colour number until the
// next colour byte.
constexpr uint8_t DL_OP_ATTRIBUTES = 0x80;
constexpr uint8_t DL_OP_POLYGON = 0x40;
constexpr uint8_t DL_OP_ESCAPE = 0x20;
constexpr uint8_t DL_OP_MOVE = 0x01;
constexpr uint8_t DL_OP_LINE = 0x02;
constexpr uint8_t DL_OP_ABSOLUTE = 0x04;
constexpr uint8_t DL_OP_X = 0x08;
constexpr uint8_t DL_OP_Y = 0x10;

struct DisplayListBucket {
  MemBlob* blob;
  BlobStream* stream;
  int16_t lastX, lastY;
  int16_t lastColour;
  int32_t lastLineweight;
  uint32_t lastTrueColour;
};

struct DisplayListState {
  int32_t devX0, devY0, devX1, devY1;  // the real device rectangle
  int32_t devWidth, devHeight;
  int16_t virtX, virtY;  // virtual extents
  ViewRecord recordedView;
  Mat4 recordedMatrix;
  int32_t winX, winY, winFarX, winFarY, winWidth, winHeight;  // visible window of the virtual plane
  int16_t colour;
  int32_t lineweight;
  uint32_t trueColour;       // REGEN_TRUE_COLOUR_SET | 0xRRGGBB beside colour, or 0
  int16_t curX, curY;        // current point, virtual
  int32_t penX, penY;        // current point mapped to the device
  int16_t replayX, replayY;  // pen of the host during a replay
  uint8_t inPolygon;
  int polygonBucket;
  DisplayListBucket buckets[DL_BUCKETS];
};

// Fills the 64 x 64 cell-pair table (4096 bytes): entry 64 a + b is the smallest bucket holding
// cells a and b.
void regenBuildCellPairTable(uint8_t* table);
// The cell of a virtual point; points off the grid are filed in its border cells.
int dlCellOf(int32_t x, int32_t y);
// The smallest bucket holding buckets a and b.
int dlCommonBucket(int a, int b);

// Slot switching and bucket lifetime.
void regenUseDisplayList(DrawingDb* db);
void regenUseHostDevice(DrawingDb* db);
void regenDlReset(DrawingDb* db);
void dlInitBuckets(DrawingDb* db);
void dlFreeBuckets(DrawingDb* db);
void dlClearBuckets(DrawingDb* db);
void regenFreeDisplayList(DrawingDb* db);

// The back-end in the device slots while recording.
void regenDlMoveTo(int32_t x, int32_t y, void* user);
void regenDlLineTo(int32_t x, int32_t y, void* user);
void regenDlPolygon(const DevIndexRange* range, const DevPoint* points, void* user);
void regenDlPolyPolygon(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
int16_t regenDlSetColor(int16_t colour, void* user);
// A true colour (0xRRGGBB) for what follows, until the next colour number; kept with the
// primitives recorded after it.
void regenDlTrueColor(uint32_t rgb);
void regenDlSetLineweight(int32_t width, void* user);
void regenDlRasterStream(const uint8_t* buffer, int32_t length, void* user);

// Views and replay.
void dlSetVirtualDevice(DrawingDb* db, const DevRect* rect, DevRect* out);
void dlSaveRecordingView(DrawingDb* db, const ViewRecord* view);
void dlViewCorner(DrawingDb* db, const ViewRecord* view, double out[2], double f);
void dlViewCorners(DrawingDb* db, const ViewRecord* view, double lower[2], double upper[2]);
void dlSetVisibleWindow(DrawingDb* db, const ViewRecord* view);
// 0 when the view can be served from the recording, 1 when a new recording is needed.
int16_t viewFitsDisplayList(DrawingDb* db, const ViewRecord* view);
int16_t regenReplayDisplayList(DrawingDb* db);
void dlVisibleBuckets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t visible[DL_BUCKETS]);
// The replay order of the buckets.
extern const uint8_t kDlReplayOrder[DL_BUCKETS];
// Cohen-Sutherland against 0..X, 0..Y of the virtual extents, out through host slots 21 and 22.
int16_t dlClipSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* user);
// Sutherland-Hodgman against the device rectangle (a clockwise ring is reversed first): the
// clipped points (count in *outCount) in out, which holds 4 n + 16 points; 0 when fewer than 3
// are left.
int16_t dlClipPolygon(int32_t n, DevPoint* points, int32_t* outCount, DevPoint* out);

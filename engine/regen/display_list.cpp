// The display list: buckets of the virtual plane, the recording back-end in the device slots, and
// the replay of a recording for a view it can serve.
#include "engine/regen/display_list.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/contour.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/core/error_codes.h"

// Parents stand before their children: 84 is first, and 68, for example, comes just before its
// cells 17, 25, 24 and 16. Records in the larger buckets are therefore drawn beneath those in the
// cells they cover, whatever order they were recorded in.
const uint8_t kDlReplayOrder[DL_BUCKETS] = {
    84, 80, 68, 17, 25, 24, 16, 64, 8,  0,  1,  9,  65, 10, 2,  3,  11, 69, 19, 27, 26, 18, 81, 70, 21, 29, 28, 20, 66,
    12, 4,  5,  13, 67, 14, 6,  7,  15, 71, 23, 31, 30, 22, 83, 75, 46, 38, 39, 47, 79, 55, 63, 62, 54, 78, 53, 61, 60,
    52, 74, 44, 36, 37, 45, 82, 73, 42, 34, 35, 43, 77, 51, 59, 58, 50, 76, 49, 57, 56, 48, 72, 40, 32, 33, 41};

namespace {

// The buckets in tree order: position 0 is the root, the parent of position i is (i - 1) / 4.
const uint8_t kTreeOrder[DL_BUCKETS] = {
    84, 80, 81, 82, 83, 64, 65, 68, 69, 66, 67, 70, 71, 72, 73, 76, 77, 74, 75, 78, 79, 0,  1,  8,  9,  2,  3,  10, 11,
    16, 17, 24, 25, 18, 19, 26, 27, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23, 30, 31, 32, 33, 40, 41, 34,
    35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

// The drawing whose state the back-end records into and replays from.
DrawingDb* gDlDrawing = nullptr;

int treePosition(int bucket) {
  for (int i = 0; i < DL_BUCKETS; ++i)
    if (kTreeOrder[i] == bucket) return i;
  // An unknown bucket counts as the root, whose area covers the whole plane.
  return 0;
}

// Null until regenDlReset or regenReplayDisplayList names a drawing, and again once dlFreeBuckets
// has freed that drawing's buckets. The recording slots test for this and then record nothing.
DisplayListState* current() { return gDlDrawing && gDlDrawing->regenState ? &gDlDrawing->regenState->dl : nullptr; }

int16_t clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Virtual to device: integer arithmetic, division truncating.
int32_t mapX(const DisplayListState* d, int32_t x) {
  // With winX 8192, winWidth 16384 and devWidth 1024, x = 12288 gives 4096 * 1024 / 16384 = 256.
  // The product is taken in 64 bits, and an empty window maps to 0 instead of dividing by zero.
  return d->winWidth ? int32_t(int64_t(x - d->winX) * d->devWidth / d->winWidth) : 0;
}
int32_t mapY(const DisplayListState* d, int32_t y) {
  return d->winHeight ? int32_t(int64_t(y - d->winY) * d->devHeight / d->winHeight) : 0;
}

void writeByte(DisplayListBucket* b, uint8_t v) {
  // A bucket without a stream drops the byte silently; the failure was reported when openBucket
  // could not open it.
  if (b->stream) blobWriteByte(b->stream, v);
}
void writeShort(DisplayListBucket* b, int16_t v) {
  if (b->stream) blobWriteShort(b->stream, v);
}

// Buckets are created on first use, so an untouched one costs no blob. The result is never null,
// but its stream may be, which the write helpers tolerate.
DisplayListBucket* openBucket(DisplayListState* d, int index) {
  if (index < 0 || index >= DL_BUCKETS) index = DL_ROOT_BUCKET;
  DisplayListBucket* b = &d->buckets[index];
  // A bucket that has a blob but no stream was closed by regenFreeDisplayList. It is not reopened,
  // so later records for it are dropped until dlClearBuckets starts afresh.
  if (!b->blob && !b->stream) {
    b->blob = blobCreate(4096);
    b->stream = b->blob ? blobOpenWrite(b->blob) : nullptr;
    if (!b->stream) engReportNoMemory(ENG_ERR_NO_MEMORY);
  }
  return b;
}

// Writes what differs from the attributes last written to this same bucket. Buckets are replayed
// separately and in another order than they were recorded, so one bucket can't rely on attributes
// stored in another. In a fresh bucket, colour 1 and lineweight 0 give flags 3 and the bytes 1 and
// 0.
void attributeHeader(DisplayListState* d, DisplayListBucket* b) {
  uint8_t flags = 0;
  const bool trueChanged = d->trueColour != b->lastTrueColour;
  // Leaving a true colour takes the colour number again, though it did not change.
  if (d->colour != b->lastColour || (trueChanged && !d->trueColour)) flags |= 1;
  if (d->lineweight != b->lastLineweight) flags |= 2;
  // A device may take its pen's colour from the number again on either change: the true colour
  // follows every attribute record while it is in force.
  if (d->trueColour && (trueChanged || flags)) flags |= 4;
  if (!flags) return;
  writeByte(b, DL_OP_ATTRIBUTES);
  writeByte(b, flags);
  if (flags & 1) writeByte(b, uint8_t(d->colour));
  if (flags & 2) writeByte(b, uint8_t(d->lineweight));
  if (flags & 4) {
    // Red, green, blue, in the order replayBucket puts them together again. The
    // REGEN_TRUE_COLOUR_SET mark is not stored; flag 4 stands for it.
    writeByte(b, uint8_t(d->trueColour >> 16));
    writeByte(b, uint8_t(d->trueColour >> 8));
    writeByte(b, uint8_t(d->trueColour));
  }
  b->lastColour = d->colour;
  b->lastLineweight = d->lineweight;
  b->lastTrueColour = d->trueColour;
}

// A move or line record for (x, y) against the bucket's last point.
void writePoint(DisplayListBucket* b, uint8_t op, int16_t x, int16_t y) {
  // An axis that did not change is left out, and a change within 127 either way takes one signed
  // byte instead of a two-byte absolute value. From (100,100), a line to (150,40) stores the
  // offsets 50 and -60 in three bytes with its opcode; a line to (100,400) stores just y, as the
  // absolute 400.
  int32_t dx = x - b->lastX, dy = y - b->lastY;
  bool small = dx >= -127 && dx <= 127 && dy >= -127 && dy <= 127;
  if (dx == 0 && dy == 0) {
    // A move to the same point needs no record, but a zero-length line does, or a dot would vanish
    // from the recording.
    if (op == DL_OP_LINE) {
      writeByte(b, 0x12);
      writeByte(b, 0);
    }
  } else if (dx == 0) {
    writeByte(b, uint8_t(op | DL_OP_Y | (small ? 0 : DL_OP_ABSOLUTE)));
    if (small)
      writeByte(b, uint8_t(int8_t(dy)));
    else
      writeShort(b, y);
  } else if (dy == 0) {
    writeByte(b, uint8_t(op | DL_OP_X | (small ? 0 : DL_OP_ABSOLUTE)));
    if (small)
      writeByte(b, uint8_t(int8_t(dx)));
    else
      writeShort(b, x);
  } else if (small) {
    writeByte(b, uint8_t(op | DL_OP_X | DL_OP_Y));
    writeByte(b, uint8_t(int8_t(dx)));
    writeByte(b, uint8_t(int8_t(dy)));
  } else {
    writeByte(b, uint8_t(op | DL_OP_X | DL_OP_Y | DL_OP_ABSOLUTE));
    writeShort(b, x);
    writeShort(b, y);
  }
  b->lastX = x;
  b->lastY = y;
}

// The smallest bucket that holds both points. Without the table, two points in different cells go
// to the root, which is still correct but is replayed for more windows.
int pairBucket(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  int a = dlCellOf(ax, ay), b = dlCellOf(bx, by);
  uint8_t* t = gDevice ? gDevice->cellPairTable : nullptr;
  return t ? t[64 * a + b] : (a == b ? a : DL_ROOT_BUCKET);
}

// The buffer belongs to gDevice and is reused: the points hold until the next call, and callers
// must not free them. Null means the shortage has already been reported.
DevPoint* scratchPoints(int32_t n) {
  if (!regenBufferReserve(&gDevice->displayListBuffer, uint32_t(sizeof(DevPoint)) * uint32_t(n > 0 ? n : 1))) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return nullptr;
  }
  return static_cast<DevPoint*>(gDevice->displayListBuffer.data);
}

}  // namespace

int dlCellOf(int32_t x, int32_t y) {
  // Clamped to the grid: a coordinate off the plane would otherwise name a bucket past 84.
  int32_t cx = x < 0 ? 0 : (x > 32767 ? 7 : x / 4096);
  // x = 5000, y = 9000 gives column 1, row 2 and so cell 17.
  int32_t cy = y < 0 ? 0 : (y > 32767 ? 7 : y / 4096);
  return int(8 * cy + cx);
}

// The table needs 64 * 64 bytes. Cells are numbered by row, 8 to a row; 64 to 79 are the 2 x 2
// groups, 80 to 83 the quadrants and 84 the root. Cells 0 and 9 share group 64, cells 9 and 17
// share quadrant 80, while the touching cells 27 and 36 lie in different quadrants and get the
// root.
void regenBuildCellPairTable(uint8_t* table) {
  if (!table) return;
  for (int a = 0; a < 64; ++a) {
    int ax = a % 8, ay = a / 8;
    for (int b = 0; b < 64; ++b) {
      int bx = b % 8, by = b / 8;
      uint8_t v = DL_ROOT_BUCKET;
      if (a == b)
        v = uint8_t(a);
      else if (ax / 2 == bx / 2 && ay / 2 == by / 2)
        v = uint8_t(64 + 4 * (ay / 2) + ax / 2);
      else if (ax / 4 == bx / 4 && ay / 4 == by / 4)
        v = uint8_t(80 + 2 * (ay / 4) + ax / 4);
      table[64 * a + b] = v;
    }
  }
}

// Finds the nearest common ancestor for buckets of any size, where the pair table knows just the
// 64 cells.
int dlCommonBucket(int a, int b) {
  if (a < 0 || a >= DL_BUCKETS || b < 0 || b >= DL_BUCKETS) return DL_ROOT_BUCKET;
  int pa = treePosition(a), pb = treePosition(b);
  while (pa != pb) {
    if (pa == 0 || pb == 0) return DL_ROOT_BUCKET;
    // A parent's position is smaller than its child's, so raising the larger one can't step past
    // the common ancestor. For buckets 64 and 17 the positions 5 and 30 go to 5 and 7, then 5 and
    // 1, then 1 and 1, which is bucket 80.
    if (pa > pb)
      pa = (pa - 1) / 4;
    else
      pb = (pb - 1) / 4;
  }
  return kTreeOrder[pa];
}

// ---- Slots and buckets ----

void regenUseDisplayList(DrawingDb* db) {
  // Fills the slots with the recorders, which also draw through the host slots as they record. It
  // doesn't choose the drawing; regenDlReset does. displayListZoom comes from dlSetVirtualDevice,
  // so that must have run before.
  DeviceCallbacks* d = gDevice;
  d->moveTo = &regenDlMoveTo;
  d->lineTo = &regenDlLineTo;
  d->polygon = &regenDlPolygon;
  d->polyPolygon = &regenDlPolyPolygon;
  d->setColor = &regenDlSetColor;
  d->rasterStream = &regenDlRasterStream;
  d->setLineweight = &regenDlSetLineweight;
  if (db->regenState) db->regenState->drawScale = db->regenState->displayListZoom;
}

void regenUseHostDevice(DrawingDb* db) {
  DeviceCallbacks* d = gDevice;
  d->moveTo = d->hostMoveTo;
  d->lineTo = d->hostLineTo;
  d->setColor = d->hostSetColor;
  d->rasterStream = d->hostRasterStream;
  d->pictureArea = d->hostPictureArea;
  d->imageDraw = d->hostImageDraw;
  d->setLineweight = d->hostSetLineweight;
  // The polygon slots get the thunks and not hostPolygon and hostPolyPolygon, unlike the other
  // slots, which take the host's functions directly.
  d->polygon = &regenPolygonThunk;
  d->polyPolygon = &regenPolyPolygonThunk;
  if (db->regenState) db->regenState->drawScale = 1.0;
}

// Overwrites the blob and stream pointers without freeing them, so a bucket in use must go through
// dlFreeBuckets first, as dlClearBuckets does.
void dlInitBuckets(DrawingDb* db) {
  if (!db->regenState) return;
  for (DisplayListBucket& b : db->regenState->dl.buckets) {
    b.blob = nullptr;
    b.stream = nullptr;
    // Far off the plane, so the first point on it differs by more than 127 on both axes and is
    // written absolute. Replay starts from (0,0) and would misplace a relative first record.
    b.lastX = b.lastY = -10000;
    // Values that make the first attribute header in the bucket carry both colour and lineweight.
    b.lastColour = -32000;
    b.lastLineweight = -32000;
    b.lastTrueColour = 0;
  }
}

void dlFreeBuckets(DrawingDb* db) {
  if (!db->regenState) return;
  for (DisplayListBucket& b : db->regenState->dl.buckets) {
    if (b.stream) blobCloseWrite(b.stream);
    if (b.blob) blobDestroy(b.blob);
    b.blob = nullptr;
    b.stream = nullptr;
  }
  // Otherwise the recorders would go on writing into a drawing whose buckets are gone. Recording
  // after dlClearBuckets thus needs regenDlReset again.
  if (gDlDrawing == db) gDlDrawing = nullptr;
}

void dlClearBuckets(DrawingDb* db) {
  dlFreeBuckets(db);
  dlInitBuckets(db);
}

// Ends recording but keeps the blobs: the streams are closed and the recording can still be
// replayed. dlFreeBuckets releases the blobs.
void regenFreeDisplayList(DrawingDb* db) {
  if (!db->regenState) return;
  for (DisplayListBucket& b : db->regenState->dl.buckets) {
    if (b.stream) blobCloseWrite(b.stream);
    b.stream = nullptr;
  }
}

// Must come before recording, as it makes db the drawing the slots write to. Colour and lineweight
// keep their values, and recorded bytes stay; the next record in a bucket just starts from an
// absolute point again.
void regenDlReset(DrawingDb* db) {
  gDlDrawing = db;
  DisplayListState* d = current();
  if (!d) return;
  for (DisplayListBucket& b : d->buckets) b.lastX = b.lastY = -10000;
  d->replayX = d->replayY = 0;
  d->inPolygon = 0;
  d->trueColour = 0;
  // Puts the host's pen where replayX and replayY say it is; dlClipSegment leaves out a move when
  // it believes the pen is already there.
  if (gDevice->hostMoveTo) gDevice->hostMoveTo(0, 0, db->userValue);
}

// ---- Recording ----

void regenDlMoveTo(int32_t x, int32_t y, void*) {
  DisplayListState* d = current();
  if (!d) return;
  // Nothing is recorded yet. The bucket depends on the line that follows, so regenDlLineTo writes
  // the move into that bucket if it is needed. penX and penY keep the mapped position for drawing
  // at once.
  d->curX = clamp16(x);
  d->curY = clamp16(y);
  d->penX = clamp16(mapX(d, d->curX));
  d->penY = clamp16(mapY(d, d->curY));
}

void regenDlLineTo(int32_t x, int32_t y, void* user) {
  DisplayListState* d = current();
  if (!d) return;
  int16_t vx = clamp16(x), vy = clamp16(y);
  DisplayListBucket* b;
  if (!d->inPolygon) {
    // Chosen by both ends, so the bucket's area covers the whole segment: from (1000,1000) to
    // (5000,1000) the cells are 0 and 1, and the record goes to bucket 64.
    b = openBucket(d, pairBucket(vx, vy, d->curX, d->curY));
    attributeHeader(d, b);
  } else {
    // Inside a polygon the bucket was fixed and opened beforehand. An attribute header or a line
    // to the host here would break up the figure, so both are left out.
    b = &d->buckets[d->polygonBucket];
  }
  // Consecutive lines in one bucket join without a move. When a polyline changes bucket, the new
  // one last stood elsewhere and needs its own start point.
  if (b->lastX != d->curX || b->lastY != d->curY) writePoint(b, DL_OP_MOVE, d->curX, d->curY);
  if (!d->inPolygon) {
    int32_t mx = clamp16(mapX(d, vx)), my = clamp16(mapY(d, vy));
    dlClipSegment(d->penX, d->penY, mx, my, user);
    d->penX = mx;
    d->penY = my;
  }
  writePoint(b, DL_OP_LINE, vx, vy);
  d->curX = vx;
  d->curY = vy;
}

// Records the ring range->first to range->last, both included, between two polygon marks in a
// single bucket, then passes the mapped ring to the host in one call.
void regenDlPolygon(const DevIndexRange* range, const DevPoint* points, void* user) {
  DisplayListState* d = current();
  if (!d || !range || !points || range->last < range->first) return;
  int first = range->first, last = range->last;
  int bucket = first < last ? pairBucket(points[first].x, points[first].y, points[first + 1].x, points[first + 1].y)
                            : pairBucket(points[first].x, points[first].y, points[first].x, points[first].y);
  // Widens the bucket until it covers the edges so far. The closing edge needs no test, since both
  // of its ends are already covered. With bucket 64, an edge from cell 9 to cell 18 gives 80, and
  // the common bucket is 80.
  for (int i = first + 1; i < last; ++i) {
    int c = pairBucket(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    bucket = (bucket > 63 || c > 63 || !gDevice->cellPairTable) ? dlCommonBucket(bucket, c)
                                                                : gDevice->cellPairTable[64 * bucket + c];
  }
  DisplayListBucket* b = openBucket(d, bucket);
  attributeHeader(d, b);
  // Taken from the bucket really opened, because openBucket turns a bad index into the root. It
  // must be set before inPolygon sends the lines there.
  d->polygonBucket = int(b - d->buckets);
  d->inPolygon = 1;
  writeByte(b, DL_OP_POLYGON);
  regenDlMoveTo(points[first].x, points[first].y, user);
  for (int i = first + 1; i <= last; ++i) regenDlLineTo(points[i].x, points[i].y, user);
  // Closes the ring. It also supplies the first point when the bucket's last point was already
  // there and no move was written: replay then begins with the second point and receives the first
  // one here.
  regenDlLineTo(points[first].x, points[first].y, user);
  writeByte(b, DL_OP_POLYGON);
  d->inPolygon = 0;
  int32_t n = last - first + 1;
  DevPoint* mapped = scratchPoints(n);
  if (mapped) {
    for (int32_t i = 0; i < n; ++i)
      mapped[i] = {clamp16(mapX(d, points[first + i].x)), clamp16(mapY(d, points[first + i].y))};
    DevIndexRange r{0, int16_t(n - 1)};
    if (gDevice->hostPolygon) gDevice->hostPolygon(&r, mapped, user);
  }
  // Lines inside a polygon leave the mapped penX and penY alone, so this move brings them up to
  // date for the next line. gDevice->penX and penY below take plane coordinates, not mapped ones.
  regenDlMoveTo(points[first].x, points[first].y, user);
  gDevice->penX = points[first].x;
  gDevice->penY = points[first].y;
}

// Holds several rings between one pair of marks; the move at the start of a ring is what separates
// them on replay. It goes to the root bucket without testing the extent, so it is replayed for any
// window that touches the plane.
void regenDlPolyPolygon(const DevPoint* points, const uint16_t* counts, int32_t rings, void* user) {
  DisplayListState* d = current();
  if (!d || !points || !counts || rings <= 0) return;
  DisplayListBucket* b = openBucket(d, DL_ROOT_BUCKET);
  attributeHeader(d, b);
  d->polygonBucket = DL_ROOT_BUCKET;
  d->inPolygon = 1;
  writeByte(b, DL_OP_POLYGON);
  int32_t total = 0;
  for (int32_t r = 0; r < rings; ++r) total += counts[r];
  DevPoint* mapped = scratchPoints(total);
  int32_t at = 0;
  for (int32_t r = 0; r < rings; ++r) {
    for (int32_t k = 0; k < counts[r]; ++k, ++at) {
      if (k == 0)
        regenDlMoveTo(points[at].x, points[at].y, user);
      else
        regenDlLineTo(points[at].x, points[at].y, user);
      // at runs on through the rings, since the points lie one ring after another and counts alone
      // divides them.
      if (mapped) mapped[at] = {mapX(d, points[at].x), mapY(d, points[at].y)};
    }
  }
  writeByte(b, DL_OP_POLYGON);
  d->inPolygon = 0;
  if (mapped && gDevice->hostPolyPolygon) gDevice->hostPolyPolygon(mapped, counts, rings, user);
  regenDlMoveTo(points[0].x, points[0].y, user);
  gDevice->penX = points[0].x;
  gDevice->penY = points[0].y;
}

// Writes no record; attributeHeader stores the colour with the next figure, in the bucket that
// figure goes to. Setting a number cancels the true colour, so regenDlTrueColor has to be called
// after this and not before.
int16_t regenDlSetColor(int16_t colour, void* user) {
  DisplayListState* d = current();
  if (d) {
    d->colour = colour;
    d->trueColour = 0;
  }
  return gDevice->hostSetColor ? gDevice->hostSetColor(colour, user) : colour;
}

void regenDlTrueColor(uint32_t rgb) {
  // The mark keeps true black, whose 24 bits are 0, apart from 0 for no true colour.
  if (DisplayListState* d = current()) d->trueColour = REGEN_TRUE_COLOUR_SET | (rgb & 0xFFFFFF);
}

void regenDlSetLineweight(int32_t width, void* user) {
  DisplayListState* d = current();
  if (!d) return;
  // Width 32 with winWidth 8192 and devWidth 1024 becomes 4. The scaled value is also the one
  // recorded, and replayBucket hands it on without scaling it again.
  d->lineweight = gDevice->rawLineweights || !d->winWidth ? width : int32_t(int64_t(width) * d->devWidth / d->winWidth);
  if (gDevice->hostSetLineweight) gDevice->hostSetLineweight(d->lineweight, user);
}

namespace {

// The stream holds its numbers low byte first. Building them byte by byte works at any alignment
// and on any machine's byte order.
double readDouble(const uint8_t* p) {
  uint64_t u = 0;
  for (int k = 0; k < 8; ++k) u |= uint64_t(p[k]) << (8 * k);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

void writeDouble(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int k = 0; k < 8; ++k) p[k] = uint8_t(u >> (8 * k));
}

int32_t readInt(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Maps the device points of a raster command stream in place and hands it to slot 26.
void mapRasterStream(uint8_t* s, int32_t length, void* user) {
  DisplayListState* d = current();
  if (!d) return;
  // pending counts the data items that follow a 0x02000000 command, and depth, taken from the last
  // 0x01000000 command, gives their size: eight to a byte when it is 2, otherwise three bytes for
  // one. Ten items take 2 bytes or 30.
  int32_t at = 0, pending = 0, depth = 0;
  double sx = d->winWidth ? double(d->devWidth) / d->winWidth : 1.0;
  double sy = d->winHeight ? double(d->devHeight) / d->winHeight : 1.0;
  while (at < length) {
    if (pending > 0) {
      at += depth == 2 ? (pending + 7) / 8 : 3 * pending;
      pending = 0;
      continue;
    }
    if (length - at < 4) break;
    int32_t word = readInt(s + at);
    at += 4;
    if (word == 0x01000000) {
      if (length - at < 12) break;
      depth = readInt(s + at + 8);
      at += 12;
    } else if (word == 0x02000000) {
      if (length - at < 96 + 4 + 16) break;
      // Two blocks of 48 bytes, each beginning with an x and y position as doubles. They are moved
      // by the window's origin and scaled; the rest of the block stays as it is.
      for (int item = 0; item < 2; ++item) {
        uint8_t* p = s + at + 48 * item;
        writeDouble(p, (readDouble(p) - d->winX) * sx);
        writeDouble(p + 8, (readDouble(p + 8) - d->winY) * sy);
      }
      at += 96;
      pending = readInt(s + at);
      if (pending < 0) pending = 0;
      at += 4;
      // This pair is scaled but not shifted by the window's origin, unlike the positions above.
      writeDouble(s + at, readDouble(s + at) * sx);
      writeDouble(s + at + 8, readDouble(s + at + 8) * sy);
      at += 16;
    } else if (word != 0x03000000) {
      // An unknown word or a cut-off command ends the mapping, as the length of what follows isn't
      // known. The buffer still goes to the host, with the part before it mapped.
      break;
    }
  }
  if (gDevice->hostRasterStream) gDevice->hostRasterStream(s, length, user);
}

}  // namespace

void regenDlRasterStream(const uint8_t* buffer, int32_t length, void* user) {
  DisplayListState* d = current();
  // The record stores the length in 16 bits, hence the limit. 40000 is written as -25536 and
  // replayBucket reads it back through uint16_t as 40000.
  if (!d || !buffer || length <= 0 || length > 65535) return;
  DisplayListBucket* b = openBucket(d, DL_ROOT_BUCKET);
  writeByte(b, DL_OP_ESCAPE);
  writeByte(b, 0);
  writeShort(b, int16_t(uint16_t(length)));
  if (b->stream) blobWrite(b->stream, buffer, length);
  auto* copy = static_cast<uint8_t*>(hostMalloc(size_t(length)));
  if (!copy) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return;
  }
  // Mapping works in place, so it gets a copy. The caller's buffer stays untouched, and the
  // recording holds plane coordinates that a replay can map for its own window.
  std::memcpy(copy, buffer, size_t(length));
  mapRasterStream(copy, length, user);
  hostFree(copy);
}

// ---- Views ----

void dlSetVirtualDevice(DrawingDb* db, const DevRect* rect, DevRect* out) {
  RegenState* st = db->regenState;
  if (!st || !rect) return;
  DisplayListState* d = &st->dl;
  d->devX0 = rect->x0, d->devY0 = rect->y0, d->devX1 = rect->x1, d->devY1 = rect->y1;
  d->devWidth = rect->x1 - rect->x0;
  d->devHeight = rect->y1 - rect->y0;
  // At least 1, so that an empty rectangle doesn't divide by zero below.
  int32_t w = d->devWidth > 0 ? d->devWidth : 1, h = d->devHeight > 0 ? d->devHeight : 1;
  // The longer side gets the full DL_VIRTUAL_SIZE and the shorter one its share, which keeps the
  // proportions: a device of 1000 by 500 gives a plane half as high as it is wide.
  if (w < h) {
    d->virtX = int16_t(int64_t(w) * DL_VIRTUAL_SIZE / h);
    d->virtY = DL_VIRTUAL_SIZE;
  } else {
    d->virtX = DL_VIRTUAL_SIZE;
    d->virtY = int16_t(int64_t(h) * DL_VIRTUAL_SIZE / w);
  }
  if (out) *out = DevRect{0, 0, d->virtX, d->virtY};
  st->displayListZoom = d->devWidth / double(DL_VIRTUAL_SIZE);
}

// Call it once viewports[0].matrix is that of the recorded view. dlViewCorner uses the copy to
// place later views on the plane, when the viewport's own matrix may have changed.
void dlSaveRecordingView(DrawingDb* db, const ViewRecord* view) {
  RegenState* st = db->regenState;
  if (!st) return;
  st->dl.recordedView = *view;
  std::memcpy(st->dl.recordedMatrix, st->viewports[0].matrix, sizeof(Mat4));
}

void dlViewCorner(DrawingDb* db, const ViewRecord* v, double out[2], double f) {
  // Right = up x direction, screen up = direction x right, both normalised.
  double right[4], up[4];
  vecCross(v->up, v->viewDir, right);
  double lr = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  // An up vector parallel to the view direction gives a zero cross product; the axis then stays
  // zero instead of becoming NaN.
  if (lr > 0)
    for (int k = 0; k < 3; ++k) right[k] /= lr;
  vecCross(v->viewDir, right, up);
  double lu = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  if (lu > 0)
    for (int k = 0; k < 3; ++k) up[k] /= lu;
  double p[4] = {0, 0, 0, 1}, q[4];
  // f is a fraction of the view's size measured from its target: -0.5 gives the lower left corner
  // and 0.5 the upper right one.
  for (int k = 0; k < 3; ++k) p[k] = v->target[k] + f * v->width * right[k] + f * v->height * up[k];
  matTransformPoint(p, db->regenState->dl.recordedMatrix, q);
  out[0] = q[0];
  out[1] = q[1];
}

void dlViewCorners(DrawingDb* db, const ViewRecord* view, double lower[2], double upper[2]) {
  dlViewCorner(db, view, lower, -0.5);
  dlViewCorner(db, view, upper, 0.5);
}

// Sets the part of the plane that mapX, mapY and the replay work with. It needs the matrix kept by
// dlSaveRecordingView.
void dlSetVisibleWindow(DrawingDb* db, const ViewRecord* view) {
  RegenState* st = db->regenState;
  if (!st) return;
  double lo[2], hi[2];
  dlViewCorners(db, view, lo, hi);
  DisplayListState* d = &st->dl;
  // Converting NaN or infinity to an integer is undefined in C++, so such a corner becomes 0.
  auto to16 = [](double v) { return clamp16(std::isfinite(v) ? int64_t(std::trunc(v)) : 0); };
  d->winX = to16(lo[0]);
  d->winY = to16(lo[1]);
  d->winFarX = to16(hi[0]);
  d->winFarY = to16(hi[1]);
  d->winWidth = d->winFarX - d->winX;
  d->winHeight = d->winFarY - d->winY;
}

// Returns 0 when the recording can serve the view and 1 when it can't, or when there is no regen
// state. Mind the sense when calling it.
int16_t viewFitsDisplayList(DrawingDb* db, const ViewRecord* v) {
  RegenState* st = db->regenState;
  if (!st) return 1;
  const DisplayListState* d = &st->dl;
  const ViewRecord& r = d->recordedView;
  // Compared exactly: the recording is a flat projection, so a view from any other direction, or
  // one that is turned, can't be made from it.
  for (int k = 0; k < 3; ++k)
    if (v->viewDir[k] != r.viewDir[k] || v->up[k] != r.up[k]) return 1;
  if (!(r.width > 0) || !(r.height > 0)) return 1;
  // Limits zooming in. Past this ratio the window has fewer plane units across than the device has
  // units, and the recording would look coarse.
  if (d->devWidth / double(DL_VIRTUAL_SIZE) > v->width / r.width) return 1;
  if (d->devHeight / double(DL_VIRTUAL_SIZE) > v->height / r.height) return 1;
  double lo[2], hi[2];
  dlViewCorners(db, v, lo, hi);
  if (lo[0] < 0 || lo[1] < 0) return 1;
  // One unit of tolerance, so that rounding doesn't refuse the recorded view itself at the plane's
  // far edges.
  if (hi[0] > d->virtX + 1 || hi[1] > d->virtY + 1) return 1;
  return 0;
}

// ---- Replay ----

void dlVisibleBuckets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t visible[DL_BUCKETS]) {
  // A visible cell also marks its group, its quadrant and the root, since figures crossing cell
  // borders are stored there. A window of x 5000 to 9000 and y 0 to 1000 touches cells 1 and 2 and
  // marks 1, 2, 64, 65, 80 and 84. A window wholly off the plane marks nothing.
  std::memset(visible, 0, DL_BUCKETS);
  int16_t ox = clamp16(x0), oy = clamp16(y0), fx = clamp16(x1), fy = clamp16(y1);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      int32_t cx0 = 4096 * c, cy0 = 4096 * r;
      if (cx0 <= fx && cx0 + 4095 >= ox && cy0 <= fy && cy0 + 4095 >= oy) {
        visible[8 * r + c] = 1;
        visible[64 + 4 * (r / 2) + c / 2] = 1;
        visible[80 + 2 * (r / 4) + c / 4] = 1;
        visible[DL_ROOT_BUCKET] = 1;
      }
    }
}

// Clips to 0..virtX by 0..virtY, edges included, and draws what remains through the host. Returns
// 1 when part of the segment lay inside, 0 when none did.
int16_t dlClipSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* user) {
  DisplayListState* d = current();
  if (!d) return 0;
  const int32_t X = d->virtX, Y = d->virtY;
  auto code = [&](int32_t x, int32_t y) {
    return (x < 0 ? 1 : 0) | (x > X ? 2 : 0) | (y < 0 ? 4 : 0) | (y > Y ? 8 : 0);
  };
  for (int guard = 0; guard < 8; ++guard) {
    int c0 = code(x0, y0), c1 = code(x1, y1);
    // Both ends lie beyond the same edge, so nothing can show.
    if (c0 & c1) return 0;
    if (!c0 && !c1) {
      void* u = user;
      // The host's pen is already at the start, so a connected line goes out without a move.
      // replayX and replayY must follow every host move for this to hold.
      if (x0 == d->replayX && y0 == d->replayY) {
        if (!(x1 == d->replayX && y1 == d->replayY) && gDevice->hostLineTo) gDevice->hostLineTo(x1, y1, u);
      } else {
        if (gDevice->hostMoveTo) gDevice->hostMoveTo(x0, y0, u);
        if (gDevice->hostLineTo) gDevice->hostLineTo(x1, y1, u);
      }
      d->replayX = clamp16(x1);
      d->replayY = clamp16(y1);
      return 1;
    }
    // Puts the end that lies outside first, so one set of formulas will do. The line may then be
    // drawn from its far end, and replayX and replayY hold the end where drawing really stopped.
    if (!c0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      std::swap(c0, c1);
    }
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // The divisor can't be zero: the other end isn't beyond the same edge, or the test above would
    // have returned. From (-50,0) to (50,100) the left edge gives y0 = 0 + (0 - 100) * -50 / 100 =
    // 50, so the line starts at (0,50).
    if (c0 & 8) {
      x0 = int32_t(x0 + (Y - y0) * dx / dy);
      y0 = Y;
    } else if (c0 & 4) {
      x0 = int32_t(x0 + (int64_t(x0) - x1) * y0 / dy);
      y0 = 0;
    } else if (c0 & 2) {
      y0 = int32_t(y0 + (X - x0) * dy / dx);
      x0 = X;
    } else {
      y0 = int32_t(y0 + (int64_t(y0) - y1) * x0 / dx);
      x0 = 0;
    }
  }
  return 0;
}

// Clips a ring against the four device edges in turn, each working on the result of the one
// before. out must have room for 4n + 16 points, and the result lies at its start. pts may be
// reversed in place. Returns 0 with a count of 0 when fewer than three points remain.
int16_t dlClipPolygon(int32_t n, DevPoint* pts, int32_t* outCount, DevPoint* out) {
  DisplayListState* d = current();
  *outCount = 0;
  if (!d || n < 3) return 0;
  int64_t cross = (int64_t(pts[1].x) - pts[0].x) * (int64_t(pts[2].y) - pts[1].y) -
                  (int64_t(pts[1].y) - pts[0].y) * (int64_t(pts[2].x) - pts[1].x);
  if (cross < 0)
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(pts[i], pts[j]);
  const int32_t x0 = d->devX0, y0 = d->devY0, x1 = d->devX1, y1 = d->devY1;
  const DevPoint edges[4][2] = {{{x0, y1}, {x0, y0}}, {{x0, y0}, {x1, y0}}, {{x1, y0}, {x1, y1}}, {{x1, y1}, {x0, y1}}};
  // Two halves of the scratch: the input of each edge and its output.
  const int32_t cap = 2 * n + 8;
  DevPoint* a = out;
  DevPoint* b = out + cap;
  std::memcpy(a, pts, sizeof(DevPoint) * size_t(n));
  int32_t count = n;
  for (const auto& e : edges) {
    const double ex = double(e[1].x) - e[0].x, ey = double(e[0].y) - e[1].y;
    const double c = -double(e[0].x) * ey - double(e[0].y) * ex;
    // Zero on the edge's line and positive on the inner side, in doubles so that the products
    // can't overflow.
    auto f = [&](const DevPoint& p) { return ex * p.y + ey * p.x + c; };
    int32_t m = 0;
    for (int32_t i = 0; i < count && m < cap; ++i) {
      const DevPoint& p = a[i];
      const DevPoint& q = a[(i + 1) % count];
      double fp = f(p), fq = f(q);
      if (fp >= 0) b[m++] = p;
      // A point exactly on the edge is kept above and adds no crossing, which avoids doubling it.
      // Each end is weighted by the other's distance: for x0 = 0 and a device height of 100, p =
      // (-10,0) and q = (30,40) give 1000 and 3000, and so the crossing (0,10).
      if ((fp > 0 && fq < 0) || (fp < 0 && fq > 0)) {
        double ap = std::fabs(fp), aq = std::fabs(fq);
        if (m < cap) b[m++] = {int32_t((aq * p.x + ap * q.x) / (ap + aq)), int32_t((aq * p.y + ap * q.y) / (ap + aq))};
      }
    }
    if (m < 3) return 0;
    std::memcpy(a, b, sizeof(DevPoint) * size_t(m));
    count = m;
  }
  *outCount = count;
  return 1;
}

namespace {

// Replays one bucket through the host slots.
// ring holds ringCap points, scratch 4 ringCap + 16 and outAll 2 ringCap + 8.
void replayBucket(DrawingDb* db, MemBlob* blob, DevPoint* ring, int32_t ringCap, DevPoint* scratch, DevPoint* outAll) {
  DisplayListState* d = current();
  void* user = db->userValue;
  BlobStream* s = blobOpenRead(blob);
  if (!s) return;
  int32_t remaining = blobLength(blob);
  // Pen, colour and lineweight start from fixed values, because the bucket replayed before this
  // one may have left the host with others.
  if (gDevice->hostMoveTo) gDevice->hostMoveTo(0, 0, user);
  d->replayX = d->replayY = 0;
  int16_t lastColour = 7;
  bool trueInForce = false;
  const RegenTrueColorFn trueSink = regenTrueColorSink();
  if (gDevice->hostSetColor) gDevice->hostSetColor(7, user);
  int32_t lastWeight = -1;
  if (gDevice->hostSetLineweight) {
    gDevice->hostSetLineweight(0, user);
    lastWeight = 0;
  }
  int32_t x = 0, y = 0, penX = 0, penY = 0;
  bool collecting = false;
  int32_t points = 0, rings = 0;
  uint16_t ringCounts[256];
  int32_t records = 0;
  uint8_t op;
  while (remaining > 0 && blobReadByte(s, &op)) {
    --remaining;
    if (op & DL_OP_ATTRIBUTES) {
      uint8_t flags = 0, v = 0;
      if (!blobReadByte(s, &flags)) break;
      --remaining;
      if ((flags & 1) && blobReadByte(s, &v)) {
        --remaining;
        // With a true colour in force the number is sent even if it is the same as before, since
        // the host's pen no longer shows it.
        if ((v != lastColour || trueInForce) && gDevice->hostSetColor) gDevice->hostSetColor(v, user);
        lastColour = v;
        trueInForce = false;
      }
      if ((flags & 2) && blobReadByte(s, &v)) {
        --remaining;
        if (v != lastWeight && gDevice->hostSetLineweight) gDevice->hostSetLineweight(v, user);
        lastWeight = v;
      }
      if (flags & 4) {
        uint8_t rgb[3];
        if (!blobRead(s, rgb, 3)) break;
        remaining -= 3;
        if (trueSink) trueSink(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2], user);
        trueInForce = true;
      }
    } else if (op & DL_OP_POLYGON) {
      // The same mark opens and closes a figure. Between the two, points are gathered into ring
      // instead of being drawn.
      if (!collecting) {
        collecting = true;
        points = rings = 0;
      } else {
        collecting = false;
        if (rings == 1) {
          int32_t n = 0;
          if (dlClipPolygon(points, ring, &n, scratch) && n >= 3 && gDevice->hostPolygon) {
            DevIndexRange r{0, int16_t(n - 1)};
            gDevice->hostPolygon(&r, scratch, user);
          }
        } else if (rings > 1 && gDevice->hostPolyPolygon) {
          // Each ring clipped to the device on its own.
          int32_t total = 0, kept = 0, at = 0;
          uint16_t counts[256];
          for (int32_t r = 0; r < rings; ++r) {
            int32_t n = 0;
            if (dlClipPolygon(ringCounts[r], ring + at, &n, scratch) && n >= 3 && total + n <= 2 * ringCap + 8) {
              std::memcpy(outAll + total, scratch, sizeof(DevPoint) * size_t(n));
              total += n;
              counts[kept++] = uint16_t(n);
            }
            // Moves on by the ring's recorded size, also when clipping dropped it, so that the
            // next ring is read from its own first point.
            at += ringCounts[r];
          }
          if (kept) gDevice->hostPolyPolygon(outAll, counts, kept, user);
        }
      }
    } else if (op & (DL_OP_MOVE | DL_OP_LINE)) {
      // An axis without its bit keeps its value. x and y stay in plane coordinates and are mapped
      // afresh for each point, so rounding doesn't build up along a run of relative records.
      if (op & DL_OP_ABSOLUTE) {
        int16_t v = 0;
        if ((op & DL_OP_X) && blobReadShort(s, &v)) x = v, remaining -= 2;
        if ((op & DL_OP_Y) && blobReadShort(s, &v)) y = v, remaining -= 2;
      } else {
        uint8_t v = 0;
        if ((op & DL_OP_X) && blobReadByte(s, &v)) x += int8_t(v), --remaining;
        if ((op & DL_OP_Y) && blobReadByte(s, &v)) y += int8_t(v), --remaining;
      }
      int32_t mx = mapX(d, x), my = mapY(d, y);
      if (collecting) {
        // A move starts a ring. The first record of a figure does so too when it is a line, which
        // happens when the bucket already stood at the start point and regenDlLineTo left the move
        // out.
        if ((op & DL_OP_MOVE) || rings == 0) {
          if (rings < 256) ringCounts[rings++] = 0;
        }
        if (points < ringCap && rings > 0) {
          ring[points++] = {mx, my};
          ++ringCounts[rings - 1];
        }
      } else if (op & DL_OP_MOVE) {
        penX = mx, penY = my;
      } else {
        dlClipSegment(penX, penY, mx, my, user);
        penX = mx, penY = my;
      }
    } else if (op & DL_OP_ESCAPE) {
      uint8_t kind = 0;
      int16_t len = 0;
      if (!blobReadByte(s, &kind) || kind != 0 || !blobReadShort(s, &len)) break;
      int32_t n = uint16_t(len);
      auto* buf = static_cast<uint8_t*>(hostMalloc(size_t(n > 0 ? n : 1)));
      if (!buf) {
        engReportNoMemory(ENG_ERR_NO_MEMORY);
        break;
      }
      if (blobRead(s, buf, n)) mapRasterStream(buf, n, user);
      hostFree(buf);
      // The kind byte and the two length bytes make 3; the opcode was counted when it was read.
      remaining -= 3 + n;
    } else {
      break;  // not a record of ours
    }
    if (gDevice->yield && ++records >= regenYieldInterval) {
      records = 0;
      gDevice->yield(user);
    }
  }
  blobClose(s);
}

}  // namespace

// Draws for the window last set by dlSetVisibleWindow. Returns 1 when the visible buckets were
// gone through, 0 without regen state or when working storage ran out.
int16_t regenReplayDisplayList(DrawingDb* db) {
  gDlDrawing = db;
  DisplayListState* d = current();
  if (!d) return 0;
  uint8_t visible[DL_BUCKETS];
  dlVisibleBuckets(d->winX, d->winY, d->winFarX, d->winFarY, visible);
  int64_t total = 0;
  int32_t largest = 0;
  for (int i = 0; i < DL_BUCKETS; ++i)
    if (visible[i] && d->buckets[i].blob) {
      int32_t n = blobLength(d->buckets[i].blob);
      total += n;
      if (n > largest) largest = n;
    }
  // A ring has at most one point per 2 bytes of its bucket.
  int32_t ringCap = largest / 2 + 4;
  auto* ring = static_cast<DevPoint*>(hostMalloc(sizeof(DevPoint) * size_t(ringCap)));
  auto* scratch = static_cast<DevPoint*>(hostMalloc(sizeof(DevPoint) * (size_t(4 * ringCap) + 16)));
  auto* outAll = static_cast<DevPoint*>(hostMalloc(sizeof(DevPoint) * (size_t(2 * ringCap) + 8)));
  if (!ring || !scratch || !outAll) {
    hostFree(ring);
    hostFree(scratch);
    hostFree(outAll);
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return 0;
  }
  // Reports come about every twentieth of the bytes. With a total of 1000 the first threshold is
  // 50; a bucket of 120 bytes reports 12 and moves it to 150. A step of at least 1 lets the loop
  // that raises the threshold end.
  int64_t done = 0, step = total / 20 > 0 ? total / 20 : 1, threshold = total / 20;
  for (uint8_t index : kDlReplayOrder) {
    if (!visible[index] || !d->buckets[index].blob) continue;
    replayBucket(db, d->buckets[index].blob, ring, ringCap, scratch, outAll);
    done += blobLength(d->buckets[index].blob);
    if (gDevice->progress && total > 0 && done >= threshold) {
      gDevice->progress(int32_t(done * 100 / total), db->userValue);
      while (threshold <= done) threshold += step;
    }
  }
  hostFree(ring);
  hostFree(scratch);
  hostFree(outAll);
  if (gDevice->progress) gDevice->progress(100, db->userValue);
  return 1;
}

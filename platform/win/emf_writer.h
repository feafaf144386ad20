// Recording side of an enhanced-metafile device context: collects records and writes the file
// with its header when the context is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// Record types written here.
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYGON = 3,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_EOF = 14,
  EMR_SETMAPMODE = 17,
  EMR_SETPOLYFILLMODE = 19,
  EMR_MOVETOEX = 27,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_LINETO = 54,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_POLYGON16 = 86,
  EMR_POLYPOLYGON16 = 91,
};

constexpr uint32_t kEmfStockObject = 0x80000000u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr uint32_t kEmfHeaderBytes = 108;
constexpr uint32_t kPatCopy = 0x00F00021u;

// The reference device every metafile is recorded against.
constexpr int kRefPixelsX = 1024;
constexpr int kRefPixelsY = 768;
constexpr int kRefMillimetresX = 271;
constexpr int kRefMillimetresY = 203;
constexpr int kRefDpi = 96;

struct EmfRecorder {
  std::string path;
  FILE* file = nullptr;
  std::vector<uint8_t> data;  // records after the header
  uint32_t records = 0;
  bool hasBounds = false;
  int64_t boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;  // inclusive
  bool hasFrame = false;
  RECT frame = {0, 0, 0, 0};
  // The reference device the header states: pixels and millimetres (and micrometres) of its
  // surface. Readers map device units to the frame by their ratio.
  int32_t refPixelsX = kRefPixelsX, refPixelsY = kRefPixelsY;
  int32_t refMillimetresX = kRefMillimetresX, refMillimetresY = kRefMillimetresY;
  int32_t refMicrometresX = kRefMillimetresX * 1000, refMicrometresY = kRefMillimetresY * 1000;
  // Set when an object was selected since the last move or line: the next line states its
  // start again, for readers that end a path at every change of pen.
  bool restatePosition = false;
  // Handle-table slots: the object held in each; slot 0 belongs to the metafile itself.
  std::vector<uint64_t> slots = std::vector<uint64_t>(1, ~0ull);
};

// Opens the file (path may be null for a metafile in memory). False when it cannot be created.
bool emfOpen(EmfRecorder& rec, const char* path, const RECT* frame);
// Records against a reference device of dotsPerInch instead of the screen, so that the page's
// pixels and the frame agree at that resolution. False for a resolution out of 1..100000.
bool emfSetResolution(EmfRecorder& rec, int dotsPerInch);
// A record of 32-bit parameters (mapping, fill mode, moves, lines, select, delete).
void emfRecord(EmfRecorder& rec, uint32_t type, std::initializer_list<int32_t> params);
void emfRecordClip(EmfRecorder& rec, const RECT* deviceClip);
void emfRecordCreatePen(EmfRecorder& rec, uint32_t slot, uint32_t style, int32_t width, COLORREF color);
void emfRecordCreateBrush(EmfRecorder& rec, uint32_t slot, uint32_t style, COLORREF color);
// Drawing records carry their bounds in device units (inclusive).
void emfRecordPolygon(EmfRecorder& rec, const RECT& bounds, const POINT* points, int count);
void emfRecordPolyPolygon(EmfRecorder& rec, const RECT& bounds, const POINT* points, const INT* counts, int polygons);
// A pattern fill of the current brush over a logical rectangle (x, y, width, height).
void emfRecordPatBlt(EmfRecorder& rec, const RECT& bounds, int32_t x, int32_t y, int32_t w, int32_t h);
// Adds an inclusive device rectangle to the accumulated bounds.
void emfAddBounds(EmfRecorder& rec, int64_t left, int64_t top, int64_t right, int64_t bottom);
// Lowest free handle-table slot (never 0).
uint32_t emfTakeSlot(EmfRecorder& rec, uint64_t object);
// Appends EOF, builds the header and writes the file. False (file removed) on a write failure.
bool emfFinish(EmfRecorder& rec, std::vector<uint8_t>& bytes);
// Closes and removes the file of a metafile that is thrown away.
void emfAbandon(EmfRecorder& rec);

// Converts enhanced-metafile bytes into Windows-metafile bytes. False when the input is not a
// metafile this converter understands.
bool emfConvertToWmf(const uint8_t* emf, size_t size, std::vector<uint8_t>& wmf);

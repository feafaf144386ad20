/*
 * Builds an enhanced metafile in memory and, when a path was given, writes it out. Record calls
 * append to one byte vector: a begin step leaves the size open, the fields follow, and an end step
 * pads, fills in the size and counts the record. The header goes in front last, because its
 * bounds, byte size, record count and handle count are known only after the closing record. Device
 * bounds and handle slots are kept apart from the records, so a caller that draws must also add
 * its bounds.
 */
#include "platform/win/emf_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/win/le_bytes.h"

namespace {

// Starts a record and returns its offset; emfEnd fills in the size.
size_t emfBegin(EmfRecorder& rec, uint32_t type) {
  size_t at = rec.data.size();
  lePut32(rec.data, type);
  lePut32(rec.data, 0);
  return at;
}

// Pads before measuring, so the stored size covers the padding. A record with one parameter comes
// to 12 bytes: type, size, value.
void emfEnd(EmfRecorder& rec, size_t at) {
  while ((rec.data.size() - at) % 4) rec.data.push_back(0);
  leSet32(rec.data, at + 4, (uint32_t)(rec.data.size() - at));
  ++rec.records;
}

// The casts keep the low 32 bits without clamping, so wide coordinates must be clamped by the
// caller, as emfFinish does with the bounds.
void putRect(std::vector<uint8_t>& out, int64_t l, int64_t t, int64_t r, int64_t b) {
  lePut32(out, (uint32_t)(int32_t)l);
  lePut32(out, (uint32_t)(int32_t)t);
  lePut32(out, (uint32_t)(int32_t)r);
  lePut32(out, (uint32_t)(int32_t)b);
}

// One coordinate outside 16 bits decides for the entire record, since it holds points of one size.
// No points at all counts as fitting.
bool fits16(const POINT* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i].x < -32768 || p[i].x > 32767 || p[i].y < -32768 || p[i].y > 32767) return false;
  return true;
}

// small must be the answer of fits16 for the same points, or the narrowing would drop high bits. A
// point then takes 4 bytes, otherwise 8.
void putPoints(std::vector<uint8_t>& out, const POINT* p, size_t n, bool small) {
  for (size_t i = 0; i < n; ++i) {
    if (small) {
      lePut16(out, (uint16_t)(int16_t)p[i].x);
      lePut16(out, (uint16_t)(int16_t)p[i].y);
    } else {
      lePut32(out, (uint32_t)p[i].x);
      lePut32(out, (uint32_t)p[i].y);
    }
  }
}

int32_t toHundredthsMm(int64_t pixels, int mm, int px) {
  return (int32_t)std::llround((double)pixels * mm * 100.0 / px);
}

}  // namespace

bool emfOpen(EmfRecorder& rec, const char* path, const RECT* frame) {
  if (path) {
    // Never written through a link planted at the name.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    rec.file = fdopen(fd, "wb");
    if (!rec.file) {
      close(fd);
      return false;
    }
    rec.path = path;
  }
  if (frame) {
    rec.hasFrame = true;
    rec.frame = *frame;
  }
  return true;
}

bool emfSetResolution(EmfRecorder& rec, int dpi) {
  // At 600 the device is 6000 pixels over 254 mm. The upper limit gives 1,000,000 pixels, well
  // inside 32 bits.
  if (dpi < 1 || dpi > 100000) return false;
  // A device of ten inches square: its pixel and millimetre sizes are whole numbers whose ratio
  // is exactly the resolution.
  rec.refPixelsX = rec.refPixelsY = dpi * 10;
  rec.refMillimetresX = rec.refMillimetresY = 254;
  rec.refMicrometresX = rec.refMicrometresY = 254000;
  return true;
}

void emfRecord(EmfRecorder& rec, uint32_t type, std::initializer_list<int32_t> params) {
  size_t at = emfBegin(rec, type);
  for (int32_t v : params) lePut32(rec.data, (uint32_t)v);
  emfEnd(rec, at);
}

void emfRecordClip(EmfRecorder& rec, const RECT* clip) {
  constexpr uint32_t kRgnCopy = 5;
  size_t at = emfBegin(rec, EMR_EXTSELECTCLIPRGN);
  // Copy mode with zero bytes of region data takes the clip away.
  if (!clip) {
    lePut32(rec.data, 0);
    lePut32(rec.data, kRgnCopy);
  } else {
    lePut32(rec.data, 32 + 16);  // RGNDATA: header and one rectangle
    lePut32(rec.data, kRgnCopy);
    lePut32(rec.data, 32);  // header size
    lePut32(rec.data, 1);   // rectangles
    lePut32(rec.data, 1);   // count
    lePut32(rec.data, 16);  // bytes of rectangles
    // The rectangle goes in twice: first as the region's bounding box, which ends the header, then
    // as its one rectangle.
    putRect(rec.data, clip->left, clip->top, clip->right, clip->bottom);
    putRect(rec.data, clip->left, clip->top, clip->right, clip->bottom);
  }
  emfEnd(rec, at);
}

void emfRecordCreatePen(EmfRecorder& rec, uint32_t slot, uint32_t style, int32_t width, COLORREF color) {
  emfRecord(rec, EMR_CREATEPEN, {(int32_t)slot, (int32_t)style, width, 0, (int32_t)color});
}

void emfRecordCreateBrush(EmfRecorder& rec, uint32_t slot, uint32_t style, COLORREF color) {
  emfRecord(rec, EMR_CREATEBRUSHINDIRECT, {(int32_t)slot, (int32_t)style, (int32_t)color, 0});
}

void emfRecordPolygon(EmfRecorder& rec, const RECT& bounds, const POINT* points, int count) {
  bool small = fits16(points, (size_t)count);
  size_t at = emfBegin(rec, small ? EMR_POLYGON16 : EMR_POLYGON);
  putRect(rec.data, bounds.left, bounds.top, bounds.right, bounds.bottom);
  lePut32(rec.data, (uint32_t)count);
  putPoints(rec.data, points, (size_t)count, small);
  emfEnd(rec, at);
}

void emfRecordPolyPolygon(EmfRecorder& rec, const RECT& bounds, const POINT* points, const INT* counts, int polygons) {
  // Counts 3 and 4 give a total of 7, so points must hold 7 entries, ring after ring; the counts
  // precede them in the record.
  size_t total = 0;
  for (int i = 0; i < polygons; ++i) total += (size_t)counts[i];
  bool small = fits16(points, total);
  size_t at = emfBegin(rec, small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
  putRect(rec.data, bounds.left, bounds.top, bounds.right, bounds.bottom);
  lePut32(rec.data, (uint32_t)polygons);
  lePut32(rec.data, (uint32_t)total);
  for (int i = 0; i < polygons; ++i) lePut32(rec.data, (uint32_t)counts[i]);
  putPoints(rec.data, points, total, small);
  emfEnd(rec, at);
}

void emfRecordPatBlt(EmfRecorder& rec, const RECT& bounds, int32_t x, int32_t y, int32_t w, int32_t h) {
  size_t at = emfBegin(rec, EMR_BITBLT);
  putRect(rec.data, bounds.left, bounds.top, bounds.right, bounds.bottom);
  lePut32(rec.data, (uint32_t)x);
  lePut32(rec.data, (uint32_t)y);
  lePut32(rec.data, (uint32_t)w);
  lePut32(rec.data, (uint32_t)h);
  lePut32(rec.data, kPatCopy);
  lePut32(rec.data, 0);  // xSrc
  lePut32(rec.data, 0);  // ySrc
  // Identity source transform (six floats).
  const float xf[6] = {1, 0, 0, 1, 0, 0};
  for (float f : xf) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof f);
    memcpy(&bits, &f, 4);
    lePut32(rec.data, bits);
  }
  lePut32(rec.data, 0);                              // background colour of the source
  lePut32(rec.data, 0);                              // colour usage
  for (int i = 0; i < 4; ++i) lePut32(rec.data, 0);  // no source bitmap
  emfEnd(rec, at);
}

void emfAddBounds(EmfRecorder& rec, int64_t l, int64_t t, int64_t r, int64_t b) {
  // An inverted rectangle is an empty one, such as a shape clipped away entirely, and must not
  // widen the bounds.
  if (l > r || t > b) return;
  if (!rec.hasBounds) {
    rec.hasBounds = true;
    rec.boundsLeft = l, rec.boundsTop = t, rec.boundsRight = r, rec.boundsBottom = b;
    return;
  }
  rec.boundsLeft = std::min(rec.boundsLeft, l);
  rec.boundsTop = std::min(rec.boundsTop, t);
  rec.boundsRight = std::max(rec.boundsRight, r);
  rec.boundsBottom = std::max(rec.boundsBottom, b);
}

uint32_t emfTakeSlot(EmfRecorder& rec, uint64_t object) {
  // A zero marks a slot whose object was deleted. With slots {own, A, 0, C} the next two objects
  // get 2 and then 4, so the table grows only when no slot is free.
  for (size_t i = 1; i < rec.slots.size(); ++i) {
    if (rec.slots[i] == 0) {
      rec.slots[i] = object;
      return (uint32_t)i;
    }
  }
  rec.slots.push_back(object);
  return (uint32_t)(rec.slots.size() - 1);
}

bool emfFinish(EmfRecorder& rec, std::vector<uint8_t>& bytes) {
  size_t at = emfBegin(rec, EMR_EOF);
  lePut32(rec.data, 0);   // palette entries
  lePut32(rec.data, 16);  // offset of the (empty) palette
  lePut32(rec.data, 20);  // size of this record, repeated last
  emfEnd(rec, at);

  // Right below left says that nothing was drawn.
  int64_t bl = 0, bt = 0, br = -1, bb = -1;
  if (rec.hasBounds) {
    auto clamp32 = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    bl = clamp32(rec.boundsLeft), bt = clamp32(rec.boundsTop);
    br = clamp32(rec.boundsRight), bb = clamp32(rec.boundsBottom);
  }
  RECT frame;
  if (rec.hasFrame) {
    frame = rec.frame;
  } else if (rec.hasBounds) {
    // From the bounds through the reference device, inclusive like the bounds.
    frame.left = toHundredthsMm(bl, rec.refMillimetresX, rec.refPixelsX);
    frame.top = toHundredthsMm(bt, rec.refMillimetresY, rec.refPixelsY);
    // The inclusive edge is moved to its exclusive side before scaling and back after: a right
    // edge of 1023 gives 1024 pixels, 27100, then 27099. The sum is 64-bit, so it cannot overflow
    // at the clamp limit.
    frame.right = toHundredthsMm(br + 1, rec.refMillimetresX, rec.refPixelsX) - 1;
    frame.bottom = toHundredthsMm(bb + 1, rec.refMillimetresY, rec.refPixelsY) - 1;
  } else {
    frame = {0, 0, -1, -1};
  }

  if (rec.data.size() > UINT32_MAX - kEmfHeaderBytes) {  // the header could not state the size
    emfAbandon(rec);
    return false;
  }
  bytes.clear();
  bytes.reserve(kEmfHeaderBytes + rec.data.size());
  lePut32(bytes, EMR_HEADER);
  lePut32(bytes, kEmfHeaderBytes);
  putRect(bytes, bl, bt, br, bb);
  putRect(bytes, frame.left, frame.top, frame.right, frame.bottom);
  lePut32(bytes, kEmfSignature);
  lePut32(bytes, 0x10000);  // version
  lePut32(bytes, (uint32_t)(kEmfHeaderBytes + rec.data.size()));
  lePut32(bytes, rec.records + 1);
  lePut16(bytes, (uint32_t)rec.slots.size());
  lePut16(bytes, 0);  // reserved
  lePut32(bytes, 0);  // description characters
  lePut32(bytes, 0);  // description offset
  lePut32(bytes, 0);  // palette entries
  lePut32(bytes, (uint32_t)rec.refPixelsX);
  lePut32(bytes, (uint32_t)rec.refPixelsY);
  lePut32(bytes, (uint32_t)rec.refMillimetresX);
  lePut32(bytes, (uint32_t)rec.refMillimetresY);
  lePut32(bytes, 0);  // pixel format size
  lePut32(bytes, 0);  // pixel format offset
  lePut32(bytes, 0);  // no OpenGL records
  lePut32(bytes, (uint32_t)rec.refMicrometresX);
  lePut32(bytes, (uint32_t)rec.refMicrometresY);
  bytes.insert(bytes.end(), rec.data.begin(), rec.data.end());
  rec.data.clear();
  rec.data.shrink_to_fit();

  if (!rec.file) return true;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), rec.file) == bytes.size();
  // fclose comes first in the expression so that it runs after a failed write too; it also reports
  // errors from buffered data.
  ok = (fclose(rec.file) == 0) && ok;
  // Clearing the pointer makes a later emfAbandon do nothing, so a finished file is not removed
  // when its context is deleted.
  rec.file = nullptr;
  if (!ok) remove(rec.path.c_str());
  return ok;
}

void emfAbandon(EmfRecorder& rec) {
  if (rec.file) {
    fclose(rec.file);
    rec.file = nullptr;
    remove(rec.path.c_str());
  }
}

// IMAGE entities. Without image slots (the conversion application) only the frame is drawn. A
// device with slots 16 and 17 gets the picture decoded from BMP bytes and streamed as raster
// commands, one row piece per visible part of each pixel row in each viewport.
#include "engine/regen/image.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/regen/clip.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/core/error_codes.h"

namespace {

// Turns an IMAGE entity into raster commands and a frame, and a WIPEOUT into a background-coloured
// fill. An image draw looks up its definition, has the device load the file when the entity holds
// no cached bytes, checks the BMP headers, expands 4-bit and run-length data to one index per
// byte, and sends row pieces through one buffer to the device. The header check must come before
// expansion and pixel reads, because both rely on its size and offset limits. The clip outline
// serves both the clipping of pixels and the drawn frame.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Rounds up to a multiple of four, so 5 pixels take 8 bytes and 8 pixels stay at 8.
// imgExpandIndexed writes with this stride and streamPixels hands the same one to Picture, so the
// two must agree.
int32_t indexedStride(int32_t width) { return (width + 3) & ~3; }

// Row length in the file for the bit count.
int64_t fileStride(int32_t width, int16_t bits) { return ((int64_t(width) * bits + 31) >> 5) << 2; }

// The picture, ready to be read pixel by pixel.
struct Picture {
  const BmpInfo* info;
  const uint8_t* rows;  // bottom row first
  int64_t stride;
  int16_t bits;  // 1, 8 (one index per byte) or 24
  int32_t rowsAvailable;
};

// Counts y from the bottom of the picture. A position outside it leaves rgb black instead of
// reading memory, which lets drawScaled ask for pixels at the row ends.
void pixelOf(const Picture& pic, int32_t x, int32_t y, uint8_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  const BmpInfo* info = pic.info;
  if (x < 0 || y < 0 || x >= info->width || y >= info->height) return;
  // A top-down file stores its top row first, so in a picture 10 rows high y = 0 is stored row 9.
  int32_t row = info->topDown ? info->height - 1 - y : y;
  if (row >= pic.rowsAvailable) return;
  const uint8_t* r = pic.rows + pic.stride * row;
  if (pic.bits == 1) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20. The palette is
    // not consulted, so a set bit is white and a clear one black.
    uint8_t v = (r[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    rgb[0] = rgb[1] = rgb[2] = v;
  } else if (pic.bits == 8) {
    uint8_t i = r[x];
    // An index past the palette stays black; the entries beyond paletteLength were not read from
    // the file.
    if (i >= info->paletteLength) return;
    uint32_t c = info->palette[i];
    rgb[0] = uint8_t(c >> 16), rgb[1] = uint8_t(c >> 8), rgb[2] = uint8_t(c);
  } else {
    const uint8_t* p = r + 3 * int64_t(x);
    // The file stores blue, green, red; the stream wants red first.
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
  }
}

// The command buffer: sent through slot 17 whenever an append brings it to the flush mark.
struct Stream {
  DrawingDb* db;
  // Borrowed from streamPixels, which allocates IMG_STREAM_BUFFER bytes and frees them after the
  // last flush.
  uint8_t* buffer;
  int32_t fill;
};

void flush(Stream* s) {
  // Blocks end wherever the flush mark falls, even between the fields of one row piece, so the
  // receiver has to treat successive blocks as one byte stream.
  if (s->fill > 0 && gDevice->rasterStream) gDevice->rasterStream(s->buffer, s->fill, s->db->userValue);
  s->fill = 0;
}

void append(Stream* s, const void* bytes, int32_t n) {
  // Copies before checking for space. That holds because fill is below 16001 on entry and the
  // largest append here is 48 bytes, so it reaches at most 16048 of 32768. A caller with large
  // blocks would break this.
  std::memcpy(s->buffer + s->fill, bytes, size_t(n));
  s->fill += n;
  if (s->fill >= IMG_STREAM_FLUSH) flush(s);
}

void appendInt(Stream* s, int32_t v) {
  // Lowest byte first whatever the host's byte order: IMG_CMD_PIECE goes out as 00 00 00 02.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  append(s, b, 4);
}

void putDouble(uint8_t* out, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int k = 0; k < 8; ++k) out[k] = uint8_t(u >> (8 * k));
}

// Items A and B of a row piece: device point, pixel position, row, fraction, colour.
void appendItem(Stream* s, double dx, double dy, double px, double row, double frac, const uint8_t rgb[3]) {
  // Five doubles and three colour bytes fill 43 of the 48 bytes; zeroing the array gives the last
  // five a fixed value.
  uint8_t item[48] = {0};
  putDouble(item, dx);
  putDouble(item + 8, dy);
  putDouble(item + 16, px);
  putDouble(item + 24, row);
  putDouble(item + 32, frac);
  std::memcpy(item + 40, rgb, 3);
  append(s, item, 48);
}

void appendDouble(Stream* s, double d) {
  uint8_t b[8];
  putDouble(b, d);
  append(s, b, 8);
}

// Here y counts up from the bottom row, as in pixelOf. imgPixelToDrawing counts down from the top,
// so the two must not be swapped.
void toDrawing(const EntImage* im, double x, double y, double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = im->insertion[k] + x * im->u[k] + y * im->v[k];
}

// Points are row vectors, with the translation in m[3]. There is no perspective division, so
// lengths along a row stay proportional, which drawScaled depends on.
void toDevice(const double p[3], const Mat4 m, double out[2]) {
  out[0] = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
  out[1] = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
}

// One pixel row between image x0 and x1 through viewport v.
void drawScaled(RegenWalk* w, Stream* s, const Picture& pic, const EntImage* im, double x0, double x1, int32_t y, int v,
                WorkBuffer* pieces) {
  double a[3], b[3], start[2], end[2];
  toDrawing(im, x0, y, a);
  toDrawing(im, x1, y, b);
  toDevice(a, w->viewports[v], start);
  toDevice(b, w->viewports[v], end);
  double ddx = end[0] - start[0], ddy = end[1] - start[1];
  double deviceSq = ddx * ddx + ddy * ddy;
  // A row that collapses to a point would divide by zero in scale below. The negated test also
  // rejects NaN.
  if (!(deviceSq > 0.0)) return;
  // Clipping may cut the row into several pieces, each stored as four doubles: start x, y and end
  // x, y.
  int32_t n = regenClipSegment(w->db, start, end, int16_t(v), pieces);
  // Squared pixels per squared device unit, so one square root converts a device distance to
  // pixels. A 100-pixel row across 200 units gives 0.25; a piece starting 30 units in has sp = 900
  // and begins at pixel sqrt(225) = 15.
  double scale = (x1 - x0) * (x1 - x0) / deviceSq;
  const int32_t width = pic.info->width;
  for (int32_t i = 0; i < n; ++i) {
    const double* piece = static_cast<const double*>(pieces->data) + 4 * i;
    const double p[2] = {piece[0], piece[1]}, q[2] = {piece[2], piece[3]};
    double sp = (p[0] - start[0]) * (p[0] - start[0]) + (p[1] - start[1]) * (p[1] - start[1]);
    double eq = (end[0] - q[0]) * (end[0] - q[0]) + (end[1] - q[1]) * (end[1] - q[1]);
    double xs = x0 + std::sqrt(sp * scale), xe = x1 - std::sqrt(eq * scale);
    double fs = std::floor(xs), ce = std::ceil(xe);
    // Whole pixels strictly between the two end columns. With xs = 2.3 and xe = 6.5, fs is 2 and
    // ce is 7, so count is 4 and the run below sends columns 3 to 6.
    int32_t count = int32_t(ce - fs) - 1;
    if (count < 0) count = 0;
    uint8_t rgb[3];
    appendInt(s, IMG_CMD_PIECE);
    pixelOf(pic, int32_t(fs > 0 ? fs : 0), y, rgb);
    appendItem(s, p[0], p[1], fs, y, xs - fs, rgb);
    // At the full row end ce equals width, one past the last column, so the colour is taken from
    // width - 1 while the item still carries ce.
    pixelOf(pic, int32_t(ce < width ? ce : width - 1), y, rgb);
    appendItem(s, q[0], q[1], ce, y, ce - xs, rgb);
    appendInt(s, count);
    double span = xe - xs;
    // Device step for one pixel along the row; a piece without pixel length gets a zero step
    // instead of a division by zero.
    appendDouble(s, span != 0.0 ? (q[0] - p[0]) / span : 0.0);
    appendDouble(s, span != 0.0 ? (q[1] - p[1]) / span : 0.0);
    int32_t from = int32_t(std::ceil(xs));
    // One bit per pixel, highest bit first, matching the format word 2 in the header command. Ten
    // pixels make two bytes, the second with its low six bits zero.
    if (pic.bits == 1) {
      uint8_t byte = 0;
      for (int32_t k = 0; k < count; ++k) {
        pixelOf(pic, from + k, y, rgb);
        if (rgb[0]) byte |= uint8_t(0x80 >> (k & 7));
        if ((k & 7) == 7 || k == count - 1) {
          append(s, &byte, 1);
          byte = 0;
        }
      }
    } else {
      for (int32_t k = 0; k < count; ++k) {
        pixelOf(pic, from + k, y, rgb);
        append(s, rgb, 3);
      }
    }
  }
}

// The clip outline in drawing points: a rectangle as its four corners, a polygon as its vertices.
MemBlob* clipOutline(const EntImage* im) {
  MemBlob* out = blobCreate(1024);
  BlobStream* s = out ? blobOpenWrite(out) : nullptr;
  // A blob whose write stream can't be opened is destroyed here, so null leaves nothing to
  // release. Otherwise the caller owns the returned blob.
  if (!s) {
    if (out) blobDestroy(out);
    return nullptr;
  }
  auto put = [&](double x, double y) {
    double p[3] = {x, y, 0};
    imgPixelToDrawing(p, im);
    blobWritePoint3(s, p);
  };
  if (im->clipKind == 1) {
    const double* r = im->clipRect;
    // The rectangle holds two opposite corners; this order walks round the edge, so that joining
    // neighbours does not draw diagonals.
    put(r[0], r[1]);
    put(r[2], r[1]);
    put(r[2], r[3]);
    put(r[0], r[3]);
  } else if (im->clipVertices) {
    BlobStream* in = blobOpenRead(im->clipVertices);
    double xy[2];
    for (int32_t k = 0; in && k < im->clipCount && blobReadPoint2(in, xy); ++k) put(xy[0], xy[1]);
    if (in) blobClose(in);
  }
  blobCloseWrite(s);
  return out;
}

// The frame or clip outline: a closed outline in the colour that 7 maps to, never dashed.
void drawFrame(RegenWalk* w, const EntImage* im) {
  double corners[4][3];
  double* pts = &corners[0][0];
  int32_t n = 0;
  MemBlob* outline = nullptr;
  if (im->clipState && (im->displayFlags & 4)) {
    outline = clipOutline(im);
    // Each point is three doubles, 24 bytes. The blob's length is used instead of clipCount
    // because reading the vertices may have stopped early.
    int32_t stored = outline ? blobLength(outline) / 24 : 0;
    pts = stored > 0 ? static_cast<double*>(hostMalloc(sizeof(double) * 3 * size_t(stored))) : nullptr;
    BlobStream* in = pts ? blobOpenRead(outline) : nullptr;
    while (in && n < stored && blobReadPoint3(in, pts + 3 * n)) ++n;
    if (in) blobClose(in);
    if (outline) blobDestroy(outline);
    if (!pts) return;
  } else {
    const double c[4][2] = {{0, 0}, {im->size[0], 0}, {im->size[0], im->size[1]}, {0, im->size[1]}};
    for (n = 0; n < 4; ++n) {
      double p[3] = {c[n][0], c[n][1], 0};
      imgPixelToDrawing(p, im);
      std::memcpy(corners[n], p, sizeof p);
    }
  }
  DrawingDb* db = w->db;
  regenSetColor(db, engColorMap[7]);
  // The points are already in drawing coordinates, so the block transform is replaced by identity.
  Mat4 id;
  matSetIdentity(id);
  // The modulo joins the last point back to the first. With fewer than two points there is no edge
  // to draw.
  for (int32_t k = 0; n > 1 && k < n; ++k) {
    double a[3], b[3];
    std::memcpy(a, pts + 3 * k, sizeof a);
    std::memcpy(b, pts + 3 * ((k + 1) % n), sizeof b);
    regenDrawLine(db, a, b, id, w->viewports, nullptr, db, nullptr, 0, 0);
  }
  // pts refers either to the local corners or to the heap copy of the clip outline; only the
  // latter may be freed.
  if (pts != &corners[0][0]) hostFree(pts);
}

// Decodes the cached BMP and streams its rows in every viewport the image goes to; 1 when
// pixels were streamed.
int16_t streamPixels(RegenWalk* w, EntImage* im) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  MemBlob* cache = static_cast<MemBlob*>(im->imageData);
  int32_t n = blobLength(cache);
  if (n <= 0) return 0;
  // The blob is copied into one contiguous block, because the header reader and the pixel access
  // address it by offset.
  auto* bytes = static_cast<uint8_t*>(hostMalloc(size_t(n)));
  auto* info = static_cast<BmpInfo*>(hostMalloc(sizeof(BmpInfo)));
  uint8_t* buffer = static_cast<uint8_t*>(hostMalloc(IMG_STREAM_BUFFER));
  if (!bytes || !info || !buffer) {
    hostFree(bytes);
    hostFree(info);
    hostFree(buffer);
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return 0;
  }
  BlobStream* in = blobOpenRead(cache);
  bool ok = in && blobRead(in, bytes, n);
  if (in) blobClose(in);
  uint8_t* expanded = nullptr;
  Picture pic{info, nullptr, 0, 0, 0};
  if (ok && imgReadBmpHeader(bytes, n, info)) {
    // Run-length and 4-bit data can't be read by pixelOf, so they become 8-bit rows. Other
    // pictures are read in place, which is why bytes must live until the last row is sent.
    if (info->compression != 0 || info->bitCount == 4) {
      expanded = imgExpandIndexed(bytes, n, info);
      if (expanded) pic = {info, expanded, indexedStride(info->width), 8, info->height};
    } else {
      int64_t stride = fileStride(info->width, info->bitCount);
      pic = {info, bytes + info->dataOffset, stride, info->bitCount, info->height};
    }
  }
  int16_t streamed = 0;
  if (pic.rows) {
    MemBlob* outline = (im->clipState && (im->displayFlags & 4)) ? clipOutline(im) : nullptr;
    // The outline stays pushed for all viewports and is popped before its blob is destroyed.
    if (outline) regenPushClip(st, outline, w->viewports);
    if (st->rasterFrame) gDevice->clipActive |= 1;
    Stream s{db, buffer, 0};
    WorkBuffer pieces{nullptr, 0};
    int first = 0, end = 1;
    regenViewportRange(db, &first, &end);
    for (int v = first; v < end; ++v) {
      if (!regenViewportDrawable(st, v)) continue;
      // Each drawable viewport receives the whole picture again, starting with its own header:
      // command, width, height and pixel format.
      appendInt(&s, IMG_CMD_HEADER);
      appendInt(&s, info->width);
      appendInt(&s, info->height);
      appendInt(&s, info->bitCount == 1 ? 2 : 0);
      // Rows go out from top to bottom, since y counts from the bottom.
      for (int32_t y = info->height - 1; y >= 0; --y) {
        appendInt(&s, IMG_CMD_ROW);
        drawScaled(w, &s, pic, im, 0.0, info->width, y, v, &pieces);
      }
    }
    // Sends what is left below the flush mark; without it the tail of the last rows would be lost
    // when the buffer is freed.
    flush(&s);
    hostFree(pieces.data);
    if (outline) {
      regenPopClip(st);
      blobDestroy(outline);
    }
    gDevice->clipActive &= uint8_t(~1);
    streamed = 1;
  }
  hostFree(expanded);
  hostFree(buffer);
  hostFree(info);
  hostFree(bytes);
  return streamed;
}

}  // namespace

void imgPixelToDrawing(double point[3], const EntImage* im) {
  // Flips y, which comes in counted down from the top: at height 100, y = 0 becomes 99 steps of V
  // and y = 99 becomes 0. Both inputs are saved first because the loop overwrites point; the
  // incoming point[2] is ignored.
  double x = point[0], y = im->size[1] - 1.0 - point[1];
  for (int k = 0; k < 2; ++k) point[k] = im->insertion[k] + x * im->u[k] + y * im->v[k];
  point[2] = im->insertion[2] + x * im->u[2] + y * im->v[2];
}

int16_t imgReadBmpHeader(const uint8_t* b, int32_t n, BmpInfo* info) {
  std::memset(info, 0, sizeof *info);
  // Set before the first test, so that each early return reports a failure; it is cleared after
  // the last check.
  info->error = 1;
  if (!b || n < 2) return 0;
  uint16_t sig = le16(b);
  if (sig != 19778) {
    if (sig == 16706 || sig == 18755 || sig == 20547 || sig == 17225 || sig == 21584) info->error = 2;
    return 0;
  }
  if (n < 18) return 0;
  int64_t offset = le32(b + 10);
  int32_t size = int32_t(le32(b + 14));
  // A size field above the signed range turns negative and is refused by the lower bound.
  if (size < 12 || size > 64 || 14 + size > n) return 0;
  const uint8_t* h = b + 14;
  int64_t width, height;
  int32_t planes, bits, compression = 0;
  int64_t palette;
  int entryBytes;
  if (size == 12) {
    width = le16(h + 4);
    height = int16_t(le16(h + 6));
    planes = le16(h + 8);
    bits = le16(h + 10);
    // The palette length follows from the gap between headers and pixels, not from a count field:
    // an offset of 794 gives (794 - 26) / 3 = 256 entries.
    palette = (offset - 26) / 3;
    entryBytes = 3;
  } else {
    // The compression field occupies bytes 16 to 19 of this header, so a shorter one can't be
    // read.
    if (size < 20) return 0;
    width = int32_t(le32(h + 4));
    height = int32_t(le32(h + 8));
    planes = le16(h + 12);
    bits = le16(h + 14);
    compression = int32_t(le32(h + 16));
    // Four bytes an entry: offset 1078 with a 40-byte header gives 1024 >> 2 = 256.
    palette = (offset - size - 14) >> 2;
    entryBytes = 4;
  }
  (void)planes;
  bool topDown = height < 0;
  if (topDown) height = -height;
  // Sizes, the data offset and the palette are checked against the file.
  if (width <= 0 || height <= 0 || width * height > IMG_MAX_PIXELS) return 0;
  // Keeps the pixel data behind the headers and inside the file. The palette lies in the gap
  // before offset, so this also bounds the palette reads below.
  if (offset < 14 + size || offset > n) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  if (compression == 1 && bits != 8) return 0;
  if (compression == 2 && bits != 4) return 0;
  if (compression > 2 || compression < 0 || (compression != 0 && topDown)) return 0;
  if (palette < 0) palette = 0;
  if (palette > 256) palette = 256;
  if (bits == 24) palette = 0;
  info->width = int32_t(width);
  info->height = int32_t(height);
  info->topDown = topDown ? 1 : 0;
  info->bitCount = int16_t(bits);
  info->compression = compression;
  info->headerSize = size;
  info->dataOffset = int32_t(offset);
  info->paletteLength = int32_t(palette);
  for (int32_t i = 0; i < palette; ++i) {
    const uint8_t* e = b + 14 + size + int64_t(i) * entryBytes;
    info->palette[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  // Uncompressed rows must all be present, since they are later read without a length check.
  // Compressed data has no length known beforehand; imgExpandIndexed checks its end while
  // decoding.
  if (compression == 0 && offset + fileStride(info->width, info->bitCount) * height > n) return 0;
  info->error = 0;
  return 1;
}

uint8_t* imgExpandIndexed(const uint8_t* b, int32_t n, const BmpInfo* info) {
  const int32_t w = info->width, h = info->height, stride = indexedStride(w);
  auto* out = static_cast<uint8_t*>(hostMalloc(size_t(stride) * size_t(h)));
  if (!out) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return nullptr;
  }
  // Pixels that the run-length data skips or does not reach keep index 0.
  std::memset(out, 0, size_t(stride) * size_t(h));
  const uint8_t* p = b + info->dataOffset;
  const uint8_t* e = b + n;
  if (info->compression == 0) {
    // 4-bit rows: two pixels a byte, high nibble first.
    int64_t src = fileStride(w, 4);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* r = p + src * y;
      uint8_t* o = out + int64_t(stride) * y;
      for (int32_t x = 0; x < w; ++x) o[x] = (x & 1) ? (r[x >> 1] & 15) : (r[x >> 1] >> 4);
    }
    return out;
  }
  const bool rle4 = info->compression == 2;
  int32_t x = 0, y = 0;
  // Every pixel lands inside the picture; runs past a row's end are cut there.
  auto put = [&](uint8_t v) {
    if (x < w && y < h) out[int64_t(stride) * y + x] = v;
    ++x;
  };
  // Codes come in byte pairs. A non-zero first byte repeats the second; a zero one makes the
  // second an escape: 0 ends the row, 1 ends the picture, 2 moves the position, and larger values
  // announce that many literal pixels.
  while (p + 1 < e && y < h) {
    uint8_t count = p[0], value = p[1];
    p += 2;
    if (count) {
      // In RLE4 the two nibbles alternate: count 5 with value 0x37 writes 3, 7, 3, 7, 3.
      for (int k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 1 >= e) break;
      x += p[0];
      y += p[1];
      p += 2;
    } else {
      // Literal runs are padded to an even number of bytes. Five RLE4 pixels need three bytes and
      // take four; three RLE8 pixels also take four.
      int32_t bytes = rle4 ? ((value + 3) >> 2) * 2 : value + (value & 1);
      // A run cut off by the end of the data yields the pixels it still has, and p stops exactly
      // at e.
      if (e - p < bytes) bytes = int32_t(e - p);
      for (int k = 0; k < value; ++k) {
        int32_t at = rle4 ? k >> 1 : k;
        if (at >= bytes) break;
        put(rle4 ? ((k & 1) ? (p[at] & 15) : (p[at] >> 4)) : p[at]);
      }
      p += bytes;
    }
  }
  return out;
}

int16_t imgDrawImage(RegenWalk* w, EntImage* im) {
  // im is the image part of the walk's current record, which is stored back with the cache.
  DrawingDb* db = w->db;
  ObjectHeader oh{};
  auto* def = static_cast<ObjectRecord*>(hostMalloc(sizeof(ObjectRecord)));
  if (!def) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return 0;
  }
  if (!dbSeekObject(db, &im->imageDef, &oh, def) || uint16_t(oh.kind) != dbClassTypeImageDef(db) ||
      dbClassTypeImageDef(db) == 0) {
    hostFree(def);
    return 0;
  }
  // The name is a fixed-size array, so the terminator is forced before it is used as a string.
  def->imageDef.fileName[sizeof def->imageDef.fileName - 1] = 0;
  if (!im->imageData && gDevice->imageLoad && gDevice->rasterStream) {
    MemBlob* cache = nullptr;
    gDevice->imageLoad(def->imageDef.fileName, &cache, db->userValue);
    if (cache) {
      im->imageData = cache;
      // The update can move the list's cursor, so the walk's position is saved and put back.
      // Storing the record keeps the loaded bytes with the entity, and a later draw skips the
      // load.
      DbListLink* at = dbListCurrent(w->list);
      dbUpdateEntity(db, w->list, &w->header->handle, w->header, w->record);
      dbListSetCursor(w->list, at);
    }
  }
  hostFree(def);
  if (im->imageData && gDevice->rasterStream) streamPixels(w, im);
  if (db->regenState->rasterFrame || !im->imageData || !gDevice->rasterStream) drawFrame(w, im);
  return 1;
}

void regenDrawImageEntity(RegenWalk* w) { imgDrawImage(w, &w->record->image); }

void regenDrawWipeoutEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  const EntImage* im = &w->record->image;
  // The stored boundary counts pixel widths from the left edge and pixel heights from the
  // bottom edge, so a point is the insertion plus that many U and V: a wipeout is one pixel
  // whose U and V span the whole area, and any shift by a pixel would move all of it.
  std::vector<double> pts;
  auto put = [&](double x, double y) {
    for (int k = 0; k < 3; ++k) pts.push_back(im->insertion[k] + x * im->u[k] + y * im->v[k]);
  };
  // A rectangle needs its two corners and a polygon three vertices; otherwise pts stays short and
  // the full image area is used below.
  if (im->clipKind == 1 && im->clipCount >= 2) {
    const double* r = im->clipRect;
    put(r[0], r[1]);
    put(r[2], r[1]);
    put(r[2], r[3]);
    put(r[0], r[3]);
  } else if (im->clipVertices && im->clipCount >= 3) {
    BlobStream* in = blobOpenRead(im->clipVertices);
    double xy[2];
    // The limit keeps the point count within uint16_t, in which it is passed to the fill; 65536
    // points would wrap to 0.
    for (int32_t k = 0; in && k < im->clipCount && k < 65535 && blobReadPoint2(in, xy); ++k) put(xy[0], xy[1]);
    if (in) blobClose(in);
  }
  // Nine doubles are three points, the least that encloses an area. A partly read boundary below
  // that is discarded.
  if (pts.size() < 9) {
    pts.clear();
    put(0, 0);
    put(im->size[0], 0);
    put(im->size[0], im->size[1]);
    put(0, im->size[1]);
  }
  for (double v : pts)
    if (!std::isfinite(v)) return;
  const uint16_t count = uint16_t(pts.size() / 3);
  // Remembered before the background colour is set, so that the frame and later drawing get the
  // entity's colour back.
  const int16_t entityColour = st ? st->lastColor : -1;
  regenSetColor(db, DEV_COLOR_BACKGROUND);
  regenFillPolyPolygon(db, reinterpret_cast<const double(*)[3]>(pts.data()), &count, 1, w->viewports);
  if (entityColour != -1)
    regenSetColor(db, entityColour);
  else
    regenSetColor(db, -1);
  if (!st || st->wipeoutFrame != 1) return;
  Mat4 id;
  matSetIdentity(id);
  for (uint16_t k = 0; k < count; ++k) {
    double a[3], b[3];
    std::memcpy(a, &pts[3 * k], sizeof a);
    std::memcpy(b, &pts[3 * ((k + 1) % count)], sizeof b);
    ++st->entitySerial;
    regenDrawLine(db, a, b, id, w->viewports, nullptr, db, nullptr, st->entitySerial, 0);
  }
}

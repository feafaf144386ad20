/*
 * Keeps a blob's bytes in a list of chunks and moves them through a buffer of one chunk. Opening
 * copies the blob's descriptor into the stream, reads and writes work on that copy, and closing
 * stores it back. Writers append the buffer to the list whenever it fills and once more at the
 * write close, so every chunk but the last is full and an offset divided by the chunk size finds
 * its chunk. Readers load chunks in turn through the list's cursor. The typed calls build on
 * blobWrite and blobRead.
 */
#include "engine/core/blob.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "engine/core/error_codes.h"

namespace {

// Leaves the stream in read mode with nothing remaining, so each opener must finish the setup:
// blobOpenRead rewinds it, the write openers switch the mode and copy the descriptor again.
BlobStream* openStream(MemBlob* blob) {
  if (!blob || blob->chunkSize <= 0) return nullptr;
  auto* s = static_cast<BlobStream*>(hostMalloc(sizeof(BlobStream)));
  if (!s) {
    engReportNoMemory(ENG_ERR_BLOB_MEMORY);
    return nullptr;
  }
  s->buffer = static_cast<uint8_t*>(hostMalloc(size_t(blob->chunkSize)));
  if (!s->buffer) {
    hostFree(s);
    engReportNoMemory(ENG_ERR_BLOB_MEMORY);
    return nullptr;
  }
  s->desc = *blob;
  s->owner = blob;
  s->mode = 0;
  s->position = 0;
  s->available = 0;
  s->remaining = 0;
  return s;
}

// Until this write-back the blob itself does not show the length reached by the stream. The owner
// must outlive the stream.
void closeStream(BlobStream* s) {
  hostFree(s->buffer);
  *s->owner = s->desc;
  hostFree(s);
}

// Shifts make the result independent of the host's byte order: 0x1234 in 2 bytes becomes 34 12.
void putLe(uint8_t* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}
uint64_t getLe(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

uint64_t doubleBits(double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  return v;
}
double bitsDouble(uint64_t v) {
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// Loads the cursor chunk of a read stream into its buffer.
bool loadChunk(BlobStream* s) {
  // The last chunk may be short: with 44 bytes remaining and chunks of 128, only 44 are requested.
  // This relies on remaining standing at a chunk start; it goes down as bytes are consumed, not
  // here.
  int32_t size = s->remaining < s->desc.chunkSize ? s->remaining : s->desc.chunkSize;
  if (dbListReadNext(s->desc.chunks, s->buffer, uint16_t(size)) != 1) return false;
  s->position = 0;
  s->available = int16_t(size);
  return true;
}

}  // namespace

MemBlob* blobCreate(int16_t chunkSize) {
  if (chunkSize <= 0) {
    gEngine->errorCode = ENG_ERR_BLOB_MEMORY;
    return nullptr;
  }
  auto* blob = static_cast<MemBlob*>(hostMalloc(sizeof(MemBlob)));
  if (!blob) {
    engReportNoMemory(ENG_ERR_BLOB_MEMORY);
    return nullptr;
  }
  blob->tag = BLOB_TAG;
  blob->chunks = nullptr;
  blob->length = 0;
  blob->chunkSize = chunkSize;
  return blob;
}

int16_t blobDestroy(MemBlob* blob) {
  if (!blob) return 0;
  if (blob->chunks) dbListDestroy(blob->chunks);
  hostFree(blob);
  return 1;
}

int32_t blobLength(const MemBlob* blob) { return blob ? blob->length : 0; }

int16_t blobPatch(MemBlob* blob, int32_t offset, const void* source, int16_t n) {
  if (!blob || !blob->chunks || !source || offset < 0 || n < 0) return 0;
  // Widened to 64 bits because offset + n could overflow near INT32_MAX.
  if (int64_t(offset) + n > blob->length) return 0;
  const int32_t cs = blob->chunkSize;
  DbListLink* node = dbListFirst(blob->chunks);
  // With chunks of 128, offset 300 skips two nodes and starts at byte 44 of the third.
  for (int32_t k = offset / cs; k > 0 && node; --k) {
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  int32_t within = offset % cs;
  auto* src = static_cast<const uint8_t*>(source);
  while (n > 0 && node) {
    int32_t m = cs - within < n ? cs - within : n;
    hostMemCopy(reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE + within, src, uint16_t(m));
    src += m;
    n = int16_t(n - m);
    within = 0;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return n == 0 ? 1 : 0;
}

BlobStream* blobOpenWrite(MemBlob* blob) {
  BlobStream* s = openStream(blob);
  if (!s) return nullptr;
  // Created before the old list is destroyed, so a failure here leaves the blob's content as it
  // was.
  DbList* fresh = dbListCreate();
  if (!fresh) {
    hostFree(s->buffer);
    hostFree(s);
    return nullptr;
  }
  // The old content goes now, so the blob never points at freed chunks.
  if (blob->chunks) dbListDestroy(blob->chunks);
  blob->chunks = fresh;
  blob->length = 0;
  // openStream copied the descriptor with the old list; without this second copy the close would
  // put that freed list back into the blob.
  s->desc = *blob;
  s->position = 0;
  s->mode = 1;
  return s;
}

// Takes the last chunk off the list and continues it in the buffer, because a short chunk in the
// middle would break the offset arithmetic. Such a stream must end with blobCloseAppend or
// blobCloseWrite: blobClose drops the buffer, and the removed chunk's bytes with it.
BlobStream* blobOpenAppend(MemBlob* blob) {
  if (!blob) return nullptr;
  // A blob written empty has nothing to reopen: start it like one never written.
  int32_t chunkCount = dbListCount(blob->chunks);
  if (!blob->chunks || chunkCount == 0 || blob->length <= 0) return blobOpenWrite(blob);
  // Length 300 in three chunks of 128 leaves 300 - 256 = 44 bytes in the last one.
  int32_t lastSize = blob->length - int32_t(blob->chunkSize) * (chunkCount - 1);
  if (lastSize <= 0 || lastSize > blob->chunkSize) return nullptr;  // not a blob we wrote
  BlobStream* s = openStream(blob);
  if (!s) return nullptr;
  DbListLink* last = dbListPopLast(blob->chunks);
  if (!last) {
    blobClose(s);
    return nullptr;
  }
  hostMemCopy(s->buffer, reinterpret_cast<uint8_t*>(last) + DB_LIST_LINK_SIZE, uint16_t(lastSize));
  hostFreeChecked(last);
  blob->length -= lastSize;
  s->desc = *blob;
  // If the last chunk was full, position equals the chunk size. The next blobWrite then copies
  // nothing at first, appends the chunk and goes on with an empty buffer.
  s->position = int16_t(lastSize);
  s->mode = 1;
  return s;
}

BlobStream* blobOpenRead(MemBlob* blob) {
  BlobStream* s = openStream(blob);
  if (!s) return nullptr;
  blobRewind(s);
  return s;
}

int16_t blobCloseWrite(BlobStream* s) {
  if (!s) return 0;
  int16_t ok = 1;
  if (s->mode == 1 && s->position > 0) {
    // The stream goes either way: the blob keeps what was stored before the failure.
    ok = dbListAppendData(s->buffer, uint16_t(s->position), s->desc.chunks) ? 1 : 0;
    if (ok) s->desc.length += s->position;
    s->position = 0;
  }
  closeStream(s);
  return ok;
}

int16_t blobCloseAppend(BlobStream* s) { return blobCloseWrite(s); }

// Does not append buffered bytes, so a write stream closed this way loses its unfinished chunk.
int16_t blobClose(BlobStream* s) {
  if (!s) return 0;
  closeStream(s);
  return 1;
}

// Zero available makes the next read load the first chunk. The cursor belongs to the list, not to
// the stream, so two readers open on one blob would move each other's place.
int16_t blobRewind(BlobStream* s) {
  if (!s) return 0;
  s->remaining = s->desc.chunks ? s->desc.length : 0;
  s->available = 0;
  s->position = 0;
  s->mode = 0;
  if (s->desc.chunks) dbListRewind(s->desc.chunks);
  return 1;
}

int16_t blobSeek(BlobStream* s, int32_t offset) {
  if (!s || offset < 0) return 0;
  const int32_t length = s->desc.chunks ? s->desc.length : 0;
  if (offset > length) return 0;
  const int32_t cs = s->desc.chunkSize;
  const int32_t consumed = length - s->remaining;
  // A target inside the loaded chunk needs no reload. With length 300, chunks of 128 and 150 bytes
  // consumed, 106 are available; seeking to 200 gives 106 + 150 - 200 = 56 available, position 72
  // and 100 remaining. Zero available is excluded because consumed may then point into a chunk not
  // yet loaded.
  if (s->available != 0 && offset / cs == consumed / cs) {
    s->available = int16_t(s->available + consumed - offset);
    s->position = int16_t(offset % cs);
    s->remaining = length - offset;
    return 1;
  }
  blobRewind(s);
  for (int32_t k = offset / cs; k > 0; --k) {
    if (dbListReadNext(s->desc.chunks, nullptr, 0) != 1) return 0;
    s->remaining -= cs;
  }
  if (s->remaining > 0) {
    if (!loadChunk(s)) return 0;
    s->position = int16_t(offset % cs);
    s->available = int16_t(s->available - s->position);
    s->remaining -= s->position;
  }
  return 1;
}

// For a reader this is the whole length, not the place reached; blobReadOffset gives that.
int32_t blobTell(const BlobStream* s) {
  if (!s) return 0;
  return s->mode == 1 ? s->desc.length + s->position : s->desc.length;
}

int32_t blobReadOffset(const BlobStream* s) { return s ? s->desc.length - s->remaining : 0; }

// ---- writers ----

int16_t blobWrite(BlobStream* s, const void* source, int32_t n) {
  if (!s || s->mode != 1 || n < 0) return 0;
  auto* src = static_cast<const uint8_t*>(source);
  const int32_t cs = s->desc.chunkSize;
  // With chunks of 128 and position 120, 20 bytes are split: 8 fill and append the chunk, 12 start
  // the next. After a failure the parts already taken stay in the stream.
  while (n > 0) {
    int32_t m = cs - s->position < n ? cs - s->position : n;
    std::memcpy(s->buffer + s->position, src, size_t(m));
    s->position = int16_t(s->position + m);
    src += m;
    n -= m;
    if (s->position == cs) {
      if (s->desc.length > INT32_MAX - cs) return 0;
      if (!dbListAppendData(s->buffer, uint16_t(cs), s->desc.chunks)) return 0;
      s->desc.length += cs;
      s->position = 0;
    }
  }
  return 1;
}

int16_t blobWriteByte(BlobStream* s, uint8_t value) {
  // The byte that would fill the chunk is left to blobWrite, which does the append. It also
  // refuses a null or reading stream.
  if (s && s->mode == 1 && s->position < s->desc.chunkSize - 1) {
    s->buffer[s->position++] = value;
    return 1;
  }
  return blobWrite(s, &value, 1);
}

int16_t blobWriteShort(BlobStream* s, int16_t value) {
  uint8_t b[2];
  putLe(b, uint16_t(value), 2);
  return blobWrite(s, b, 2);
}
int16_t blobWriteInt16(BlobStream* s, const int16_t* value) { return blobWriteShort(s, *value); }

int16_t blobWriteInt(BlobStream* s, int32_t value) {
  uint8_t b[4];
  putLe(b, uint32_t(value), 4);
  return blobWrite(s, b, 4);
}
int16_t blobWriteInt32(BlobStream* s, const int32_t* value) { return blobWriteInt(s, *value); }

int16_t blobWriteDouble(BlobStream* s, double value) {
  uint8_t b[8];
  putLe(b, doubleBits(value), 8);
  return blobWrite(s, b, 8);
}

int16_t blobWriteHandle(BlobStream* s, const DbHandle* handle) { return blobWrite(s, handle->b, 8); }

int16_t blobWritePoint2(BlobStream* s, const double* point) {
  uint8_t b[16];
  putLe(b, doubleBits(point[0]), 8);
  putLe(b + 8, doubleBits(point[1]), 8);
  return blobWrite(s, b, 16);
}

int16_t blobWritePoint(BlobStream* s, const double* point) {
  for (int i = 0; i < 3; ++i)
    if (!blobWriteDouble(s, point[i])) return 0;
  return 1;
}

int16_t blobWritePoint3(BlobStream* s, const double* point) {
  uint8_t b[24];
  for (int i = 0; i < 3; ++i) putLe(b + 8 * i, doubleBits(point[i]), 8);
  return blobWrite(s, b, 24);
}

int16_t blobWriteCountedString(BlobStream* s, const char* text) {
  size_t n = std::strlen(text);
  if (n > 32767) return 0;  // the count is 16-bit
  // The count goes first and no terminating zero is stored: "AB" becomes 02 00 41 42.
  if (!blobWriteShort(s, int16_t(n))) return 0;
  return blobWrite(s, text, int32_t(n));
}

int16_t blobWriteHandleChecked(BlobStream* s, const DbHandle* handle) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_WRITER;
    return 0;
  }
  return blobWriteHandle(s, handle);
}

int16_t blobCopyFromFile(BlobStream* s, int32_t n) {
  uint8_t piece[512];
  while (n > 0) {
    int32_t k = n < 512 ? n : 512;
    if (!fileReadBytes(piece, k)) return 0;
    if (!blobWrite(s, piece, k)) return 0;
    n -= k;
  }
  return 1;
}

// ---- readers ----

int16_t blobRead(BlobStream* s, void* destination, int32_t n) {
  if (!s || s->mode != 0 || n < 0) return 0;
  // A request for more than remains fails before a byte is consumed. A read of 0 bytes also fails
  // once nothing remains.
  if (s->remaining == 0 || s->remaining < n) return 0;
  auto* dst = static_cast<uint8_t*>(destination);
  while (n > 0) {
    if (s->available == 0 && !loadChunk(s)) return 0;
    int32_t m = s->available < n ? s->available : n;
    std::memcpy(dst, s->buffer + s->position, size_t(m));
    dst += m;
    n -= m;
    s->available = int16_t(s->available - m);
    s->position = int16_t(s->position + m);
    s->remaining -= m;
  }
  return 1;
}

int16_t blobReadByte(BlobStream* s, uint8_t* out) {
  if (!s || s->mode != 0 || s->remaining == 0) return 0;
  if (s->available == 0) return blobRead(s, out, 1);
  *out = s->buffer[s->position++];
  s->available--;
  s->remaining--;
  return 1;
}

// Steps back within the loaded chunk, so it works right after a blobReadByte but not at the
// chunk's start. The value goes into the buffer; the stored chunk stays as it is.
int16_t blobUnreadByte(BlobStream* s, uint8_t value) {
  if (!s || s->position <= 0) return 0;
  s->buffer[--s->position] = value;
  s->available++;
  s->remaining++;
  return 1;
}

int16_t blobReadInt16(BlobStream* s, int16_t* out) {
  uint8_t b[2];
  if (!blobRead(s, b, 2)) return 0;
  *out = int16_t(uint16_t(getLe(b, 2)));
  return 1;
}
int16_t blobReadShort(BlobStream* s, int16_t* out) {
  *out = 0;
  return blobReadInt16(s, out);
}

int16_t blobReadInt32(BlobStream* s, int32_t* out) {
  uint8_t b[4];
  if (!blobRead(s, b, 4)) return 0;
  *out = int32_t(uint32_t(getLe(b, 4)));
  return 1;
}
int16_t blobReadInt(BlobStream* s, int32_t* out) {
  *out = 0;
  return blobReadInt32(s, out);
}

int16_t blobReadDouble(BlobStream* s, double* out) {
  uint8_t b[8];
  if (!blobRead(s, b, 8)) return 0;
  *out = bitsDouble(getLe(b, 8));
  return 1;
}

int16_t blobReadDoubles(BlobStream* s, double* out, int32_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // A run that lies whole in the loaded chunk is the stored bytes themselves (glyph outlines and
  // vertex arrays are read this way, four or more values at a time).
  if (s && s->mode == 0 && count > 0 && count <= s->available / 8) {
    const int32_t n = 8 * count;
    // Segments, four values, are most of the reads: a copy of known size needs no call.
    if (count == 4)
      std::memcpy(out, s->buffer + s->position, 32);
    else
      std::memcpy(out, s->buffer + s->position, size_t(n));
    s->available = int16_t(s->available - n);
    s->position = int16_t(s->position + n);
    s->remaining -= n;
    return 1;
  }
#endif
  // Also covers a value split between two chunks, which blobRead joins. On failure the earlier
  // values are already consumed.
  for (int32_t i = 0; i < count; ++i)
    if (!blobReadDouble(s, out + i)) return 0;
  return 1;
}

int16_t blobReadHandle(BlobStream* s, DbHandle* out) { return blobRead(s, out->b, 8); }

int16_t blobReadHandleChecked(BlobStream* s, DbHandle* out) {
  if (!s) {
    gEngine->errorCode = ENG_ERR_XDATA_NULL_READER;
    return 0;
  }
  return blobReadHandle(s, out);
}

int16_t blobReadPoint2(BlobStream* s, double* out) {
  // Read in one piece, so too few remaining bytes consume nothing, while blobReadPoint may already
  // have taken a coordinate.
  uint8_t b[16];
  if (!blobRead(s, b, 16)) return 0;
  out[0] = bitsDouble(getLe(b, 8));
  out[1] = bitsDouble(getLe(b + 8, 8));
  return 1;
}

int16_t blobReadPoint(BlobStream* s, double* out) {
  for (int i = 0; i < 3; ++i)
    if (!blobReadDouble(s, out + i)) return 0;
  return 1;
}

int16_t blobReadPoint3(BlobStream* s, double* out) {
  uint8_t b[24];
  if (!blobRead(s, b, 24)) return 0;
  for (int i = 0; i < 3; ++i) out[i] = bitsDouble(getLe(b + 8 * i, 8));
  return 1;
}

int16_t blobReadCountedString(BlobStream* s, char* buffer, int16_t max) {
  int16_t n = 0;
  if (!blobReadInt16(s, &n)) return 0;
  // The count is already consumed when it is refused; the text stays unread.
  if (n < 0 || n > max) {
    if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(5);
    return 0;
  }
  if (!blobRead(s, buffer, n)) {
    buffer[0] = 0;
    return 0;
  }
  buffer[n] = 0;
  return 1;
}

int16_t blobReadLine(BlobStream* s, char* buffer, int16_t capacity, int16_t* lineEnd) {
  *lineEnd = 0;
  if (!s || capacity <= 0) return 0;
  buffer[0] = 0;
  if (s->remaining == 0) return 0;
  // One byte of the capacity stays for the terminating zero.
  int16_t count = 0;
  bool ended = false;
  // A line longer than the capacity comes in parts: *lineEnd stays 0 and the next call continues
  // the same line.
  while (count < capacity - 1) {
    uint8_t c;
    if (!blobReadByte(s, &c)) break;
    buffer[count++] = char(c);
    if (c == 13 || c == 10) {
      ended = true;
      break;
    }
  }
  if (ended) {
    *lineEnd = 1;
    uint8_t c;
    // A byte that is not part of the line end goes back for the next call. The unread works
    // because the read just moved position past that byte.
    if (blobReadByte(s, &c) && c != 13 && c != 10) blobUnreadByte(s, c);
    buffer[count - 1] = 0;
  } else {
    buffer[count] = 0;
  }
  return count;
}

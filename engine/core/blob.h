// Memory blobs: growable byte streams stored as a list of fixed-size chunks. A caller opens a
// stream on a blob, reads or writes values in order, and closes it; the close writes the
// stream's state back into the blob. Values are little-endian; handles keep their byte order.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/core/list.h"

constexpr int16_t BLOB_TAG = 0x1278;

struct MemBlob {
  int16_t tag;
  DbList* chunks;  // null until first written
  int32_t length;
  int16_t chunkSize;
};

struct BlobStream {
  MemBlob desc;  // working copy, written back at close
  uint8_t* buffer;
  MemBlob* owner;
  uint8_t mode;  // 1 writing, 0 reading
  int16_t position;
  int16_t available;
  int32_t remaining;
};

MemBlob* blobCreate(int16_t chunkSize);
int16_t blobDestroy(MemBlob* blob);
int32_t blobLength(const MemBlob* blob);
// Overwrites n stored bytes from offset; 0 when the range is not inside the stored bytes.
int16_t blobPatch(MemBlob* blob, int32_t offset, const void* source, int16_t n);

BlobStream* blobOpenWrite(MemBlob* blob);
BlobStream* blobOpenAppend(MemBlob* blob);
BlobStream* blobOpenRead(MemBlob* blob);
int16_t blobCloseWrite(BlobStream* s);
int16_t blobCloseAppend(BlobStream* s);
int16_t blobClose(BlobStream* s);
int16_t blobRewind(BlobStream* s);
int16_t blobSeek(BlobStream* s, int32_t offset);
int32_t blobTell(const BlobStream* s);
int32_t blobReadOffset(const BlobStream* s);

int16_t blobWrite(BlobStream* s, const void* source, int32_t n);
int16_t blobWriteByte(BlobStream* s, uint8_t value);
int16_t blobWriteShort(BlobStream* s, int16_t value);
int16_t blobWriteInt16(BlobStream* s, const int16_t* value);
int16_t blobWriteInt(BlobStream* s, int32_t value);
int16_t blobWriteInt32(BlobStream* s, const int32_t* value);
int16_t blobWriteDouble(BlobStream* s, double value);
int16_t blobWriteHandle(BlobStream* s, const DbHandle* handle);
int16_t blobWritePoint2(BlobStream* s, const double* point);
int16_t blobWritePoint(BlobStream* s, const double* point);
int16_t blobWritePoint3(BlobStream* s, const double* point);
// 0 for texts longer than 32767 bytes.
int16_t blobWriteCountedString(BlobStream* s, const char* text);
int16_t blobWriteHandleChecked(BlobStream* s, const DbHandle* handle);
// n bytes of the drawing file being read; 0 when the file or the blob fails.
int16_t blobCopyFromFile(BlobStream* s, int32_t n);

int16_t blobRead(BlobStream* s, void* destination, int32_t n);
int16_t blobReadByte(BlobStream* s, uint8_t* out);
int16_t blobUnreadByte(BlobStream* s, uint8_t value);
int16_t blobReadShort(BlobStream* s, int16_t* out);
int16_t blobReadInt16(BlobStream* s, int16_t* out);
int16_t blobReadInt(BlobStream* s, int32_t* out);
int16_t blobReadInt32(BlobStream* s, int32_t* out);
int16_t blobReadDouble(BlobStream* s, double* out);
int16_t blobReadDoubles(BlobStream* s, double* out, int32_t count);
int16_t blobReadHandle(BlobStream* s, DbHandle* out);
int16_t blobReadHandleChecked(BlobStream* s, DbHandle* out);
int16_t blobReadPoint2(BlobStream* s, double* out);
int16_t blobReadPoint(BlobStream* s, double* out);
int16_t blobReadPoint3(BlobStream* s, double* out);
// Reads a counted string into buffer (max + 1 bytes), zero-terminated.
int16_t blobReadCountedString(BlobStream* s, char* buffer, int16_t max);
// Reads one text line into buffer; capacity counts the terminating zero, which is always
// written. Returns the bytes consumed (line end included); *lineEnd is 1 when a line end ended it.
int16_t blobReadLine(BlobStream* s, char* buffer, int16_t capacity, int16_t* lineEnd);

/*
 * Decodes a recorded graphics stream: an 8-byte header, then commands that each start with their
 * size and opcode. proxyReadCommand reads one head and its operands into a ProxyCommand;
 * polylines, polygons, meshes and shells only give their counts there, and the body is left in the
 * stream for proxyReadPoint3d, proxyReadMesh or proxyReadShell. The BlobStream's read position is
 * the state the functions share, so a caller seeks to cmd->next before it asks for the next
 * command. proxyStreamDraws runs that loop to learn whether anything would be drawn, and the
 * colour and arc helpers turn decoded operands into values for drawing.
 */
#include "engine/regen/proxy_stream.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/error_codes.h"
#include "engine/text/mtext.h"

namespace {

// Returns 0 so that the public readers can report a null stream and fail in one statement; the
// error code is set only while an engine exists.
int16_t noStream() {
  if (gEngine) gEngine->errorCode = ENG_ERR_XDATA_NULL_READER;
  return 0;
}

// blobTell gives the end of the data here, not the read position, so the difference is what can
// still be read.
int32_t bytesLeft(const BlobStream* s) { return blobTell(s) - blobReadOffset(s); }

int16_t readDouble(BlobStream* s, double* v) { return blobReadDouble(s, v); }

// Reads a padded string; *terminated tells whether its 0 byte was found. Returns the bytes consumed.
int32_t readPadded(BlobStream* s, char* buffer, int32_t size, bool* terminated) {
  // used counts every byte taken, stored only those that fit. A string longer than the buffer is
  // cut but still consumed to its end, so the operands after it are read from the right place.
  // Padding is counted from the string's first byte: "abc" takes 4 bytes with its 0, "abcd" takes
  // 5 and 3 more of padding.
  int32_t used = 0, stored = 0;
  *terminated = false;
  uint8_t c = 0;
  while (blobReadByte(s, &c)) {
    ++used;
    if (c == 0) {
      *terminated = true;
      break;
    }
    if (stored < size - 1) buffer[stored++] = char(c);
  }
  // The buffer is terminated even when the data ended early; such a string gets no padding skipped
  // and *terminated stays false.
  if (size > 0) buffer[stored] = 0;
  if (*terminated) {
    while (used % 4 != 0 && blobReadByte(s, &c)) ++used;
  }
  return used;
}

int16_t readFlagInt(BlobStream* s, uint8_t* flag) {
  int32_t v = 0;
  if (!blobReadInt32(s, &v)) return 0;
  *flag = v != 0 ? 1 : 0;
  return 1;
}

// Null is a failure only when *failed is set, since an empty array also gives null. The flag is
// never cleared here, so one test after several calls covers them all.
void* allocArray(size_t bytes, int32_t code, bool* failed) {
  if (bytes == 0) return nullptr;
  void* p = hostMalloc(bytes);
  if (!p) {
    engReportNoMemory(code);
    *failed = true;
  }
  return p;
}

// Clip record of PUSH_CLIP, laid out like a SPATIAL_FILTER object; the reader seeks to next afterwards.
void readClip(BlobStream* s, ProxyCommand* cmd) {
  ObjSpatialFilter& c = cmd->clip;
  // Clears without releasing, so the points of an earlier clip must be destroyed by the caller
  // before the same ProxyCommand is read into again.
  std::memset(&c, 0, sizeof c);
  blobReadPoint(s, c.normal);
  blobReadPoint(s, c.origin);
  int32_t n = 0;
  blobReadInt32(s, &n);
  const int32_t room = cmd->next - blobReadOffset(s);
  // A point takes two doubles, 16 bytes. The product is formed in 64 bits so that a huge count
  // cannot wrap around and pass the test; 32767 is what pointCount can hold.
  if (n > 0 && n <= 32767 && int64_t(n) * 16 <= room) {
    c.points = blobCreate(4096);
    BlobStream* w = c.points ? blobOpenWrite(c.points) : nullptr;
    if (w) {
      double p[2];
      int32_t k = 0;
      for (; k < n && blobReadDouble(s, &p[0]) && blobReadDouble(s, &p[1]); ++k) blobWritePoint2(w, p);
      blobCloseWrite(w);
      // k is the number of points really read, which is below n when the data ends early.
      c.pointCount = int16_t(k);
    } else {
      if (c.points) blobDestroy(c.points);
      c.points = nullptr;
      // Without a blob to keep them in, the points are still read past, because the two matrices
      // follow them.
      for (int32_t k = 0; k < 2 * n; ++k) {
        double d;
        if (!blobReadDouble(s, &d)) break;
      }
    }
  }
  double first[16] = {}, second[16] = {};
  blobReadDoubles(s, first, 16);
  blobReadDoubles(s, second, 16);
  // The stream's second matrix becomes inverseBlock and its first clipTransform. Each goes from 4
  // rows of 4 to 3 rows of 4 by transposing, which drops the last column: second[12] lands in
  // inverseBlock[3], while second[3] is not used.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) {
      c.inverseBlock[k * 4 + r] = second[r * 4 + k];
      c.clipTransform[k * 4 + r] = first[r * 4 + k];
    }
  int32_t v = 0;
  if (blobReadInt32(s, &v)) c.frontClip = v != 0;
  v = 0;
  if (blobReadInt32(s, &v)) c.backClip = v != 0;
  blobReadDouble(s, &c.frontDistance);
  blobReadDouble(s, &c.backDistance);
  c.displayBoundary = 1;
}

// Reads a zero-terminated UTF-16 string padded to 4 bytes into buffer: ASCII as it is, other
// characters as \\U+XXXX (the escape the text drawers take), at most `units` of them when that
// is not negative. False when the data ends before the terminator.
bool readPaddedUtf16(BlobStream* s, char* buffer, int32_t size, int32_t units) {
  // used counts bytes, for the padding; taken counts characters, for the limit; stored counts
  // buffer bytes, of which one character can take seven.
  int32_t used = 0, stored = 0, taken = 0;
  bool terminated = false;
  uint8_t lo = 0, hi = 0;
  auto put = [&](const char* p, int32_t n) {
    // A piece goes in whole or not at all, so an escape is never cut in the middle. With size 8
    // and 3 bytes stored, a 7-byte escape is dropped but a plain letter still fits.
    if (stored + n > size - 1) return;
    std::memcpy(buffer + stored, p, size_t(n));
    stored += n;
  };
  while (blobReadByte(s, &lo) && blobReadByte(s, &hi)) {
    used += 2;
    uint32_t u = uint32_t(hi) << 8 | lo;
    if (u == 0) {
      terminated = true;
      break;
    }
    // Past the limit the characters are still consumed up to the terminator, so the stream ends at
    // the same place whatever units is.
    if (units >= 0 && taken >= units) continue;
    ++taken;
    // Control characters below 0x20 match none of the branches: they count towards units but store
    // nothing.
    if (u >= 0x20 && u < 0x80) {
      const char c = char(u);
      put(&c, 1);
    } else if (u >= 0xD800 && u < 0xE000) {
      put("?", 1);  // a half of a pair beyond the basic plane: no glyph to give
    } else if (u >= 0x80) {
      char esc[16];
      // The character 0xE9 becomes \U+00E9, always at least four hex digits.
      std::snprintf(esc, sizeof esc, "\\U+%04X", unsigned(u));
      put(esc, int32_t(std::strlen(esc)));
    }
  }
  if (size > 0) buffer[stored] = 0;
  while (terminated && used % 4 != 0 && blobReadByte(s, &lo)) ++used;
  return terminated;
}

// The UTF-16 texts, read into the fields of the 8-bit ones: 36 as PROXY_OP_TEXT, 38 as
// PROXY_OP_TEXT2 (its font file, after the face's weight, slant, character set and pitch and its face name,
// stands in for the file name of TEXT2).
int16_t readUnicodeText(BlobStream* s, ProxyCommand* cmd) {
  auto pt = [&](int i) { return blobReadPoint(s, cmd->points[i]); };
  if (!(pt(0) && pt(1) && pt(2))) return 0;
  // A ProxyCommand is reused from one command to the next, so both names are cleared here; the
  // first of the two opcodes carries none, and a short second one may lack them.
  cmd->font[0] = 0;
  cmd->bigFont[0] = 0;
  if (cmd->opcode == PROXY_OP_UNICODE_TEXT) {
    if (!(readDouble(s, &cmd->height) && readDouble(s, &cmd->widthFactor) && readDouble(s, &cmd->oblique) &&
          readPaddedUtf16(s, cmd->text, PROXY_TEXT_CAPACITY, -1)))
      return 0;
    blobSeek(s, cmd->next);
    return 1;
  }
  // The length counts characters; it is applied while the string is read.
  const int32_t textAt = blobReadOffset(s);
  // The length comes after the string, so the first pass only has to find where the string ends,
  // and the text is read again once the length is known.
  if (!readPaddedUtf16(s, cmd->text, PROXY_TEXT_CAPACITY, -1)) return 0;
  if (!(blobReadInt32(s, &cmd->length) && readFlagInt(s, &cmd->raw) && readDouble(s, &cmd->height) &&
        readDouble(s, &cmd->widthFactor) && readDouble(s, &cmd->oblique) && readDouble(s, &cmd->tracking) &&
        readFlagInt(s, &cmd->backwards) && readFlagInt(s, &cmd->upsideDown) && readFlagInt(s, &cmd->vertical) &&
        readFlagInt(s, &cmd->underline) && readFlagInt(s, &cmd->overline)))
    return 0;
  const int32_t after = blobReadOffset(s);
  // Cutting the finished buffer at length, as PROXY_OP_TEXT2 does, would not work here: one
  // character above 0x7F fills seven bytes, so a length of 2 would leave half an escape. A
  // negative length keeps the whole text of the first pass.
  if (cmd->length >= 0) {
    blobSeek(s, textAt);
    readPaddedUtf16(s, cmd->text, PROXY_TEXT_CAPACITY, cmd->length);
    // Goes back behind the flags, since the second pass left the position just after the string.
    blobSeek(s, after);
  }
  int32_t skip = 0;
  // Steps over five integers that are not kept, stopping early when the data ends.
  for (int i = 0; i < 5 && blobReadInt32(s, &skip); ++i) {
  }
  // Face name, then font file; either may be missing in a short command.
  if (readPaddedUtf16(s, cmd->bigFont, PROXY_FONT_CAPACITY, -1) && blobReadOffset(s) < cmd->next)
    readPaddedUtf16(s, cmd->font, PROXY_FONT_CAPACITY, -1);
  // bigFont was only a scratch buffer for the face name, which had to be read to reach the font
  // file.
  cmd->bigFont[0] = 0;
  // A file name holds no escapes.
  if (std::strchr(cmd->font, '\\')) cmd->font[0] = 0;
  blobSeek(s, cmd->next);
  return 1;
}

// Every geometric operand read of a command whose failure ends the stream.
int16_t readOperands(BlobStream* s, ProxyCommand* cmd, int32_t start, int32_t size) {
  auto pt = [&](int i) { return blobReadPoint(s, cmd->points[i]); };
  // Reads a point count and accepts it only if that many points of 24 bytes fit before cmd->next:
  // 10 points need 240 bytes. The points themselves stay unread, with the stream at the first of
  // them.
  auto counted = [&]() {
    if (!blobReadInt32(s, &cmd->count)) return int16_t(0);
    // The points must lie inside the command.
    const int32_t room = cmd->next - blobReadOffset(s);
    if (cmd->count < 0 || int64_t(cmd->count) * 24 > room) return int16_t(0);
    return int16_t(1);
  };
  switch (cmd->opcode) {
    // The reads are not checked, so a short extents command does not end the stream, unlike a
    // short circle or arc.
    case PROXY_OP_EXTENTS:
      pt(0);
      pt(1);
      return 1;
    case PROXY_OP_CIRCLE:
      return pt(0) && readDouble(s, &cmd->radius) && pt(1);
    case PROXY_OP_CIRCLE_3P:
      return pt(0) && pt(1) && pt(2);
    case PROXY_OP_ARC:
      return pt(0) && readDouble(s, &cmd->radius) && pt(1) && pt(2) && readDouble(s, &cmd->sweep) &&
             blobReadInt32(s, &cmd->arcKind);
    case PROXY_OP_ARC_3P:
      return pt(0) && pt(1) && pt(2) && blobReadInt32(s, &cmd->arcKind);
    case PROXY_OP_POLYLINE:
    case PROXY_OP_POLYGON:
    case PROXY_OP_POLYLINE_NORMAL:
      return counted();
    // Only the dimensions are taken; the vertices and the edge and face data follow and are what
    // proxyReadMesh expects at the read position.
    case PROXY_OP_MESH:
      return blobReadInt32(s, &cmd->rows) && blobReadInt32(s, &cmd->columns);
    case PROXY_OP_SHELL:
      return blobReadInt32(s, &cmd->count);
    case PROXY_OP_TEXT: {
      if (!(pt(0) && pt(1) && pt(2) && readDouble(s, &cmd->height) && readDouble(s, &cmd->widthFactor) &&
            readDouble(s, &cmd->oblique)))
        return 0;
      bool ok = false;
      readPadded(s, cmd->text, PROXY_TEXT_CAPACITY, &ok);
      return ok ? 1 : 0;
    }
    case PROXY_OP_TEXT2: {
      if (!(pt(0) && pt(1) && pt(2))) return 0;
      bool ok = false;
      // 72 is the three points already read, 24 bytes each; used follows the operand bytes so that
      // the rest of the command can be skipped.
      int32_t used = 72 + readPadded(s, cmd->text, PROXY_TEXT_CAPACITY, &ok);
      if (!ok) return 0;
      if (!(blobReadInt32(s, &cmd->length) && readFlagInt(s, &cmd->raw) && readDouble(s, &cmd->height) &&
            readDouble(s, &cmd->widthFactor) && readDouble(s, &cmd->oblique) && readDouble(s, &cmd->tracking) &&
            readFlagInt(s, &cmd->backwards) && readFlagInt(s, &cmd->upsideDown) && readFlagInt(s, &cmd->vertical) &&
            readFlagInt(s, &cmd->underline) && readFlagInt(s, &cmd->overline)))
        return 0;
      // 60 is the length and raw flag (8), four doubles (32) and five flags (20).
      used += 60;
      used += readPadded(s, cmd->font, PROXY_FONT_CAPACITY, &ok);
      if (!ok) return 0;
      used += readPadded(s, cmd->bigFont, PROXY_FONT_CAPACITY, &ok);
      if (!ok) return 0;
      // The stored length cuts the text; lengths beyond the buffer keep what it holds.
      if (cmd->length >= 0) {
        // Keeps the 0 inside the buffer. A length beyond the text but within the buffer changes
        // nothing, because the string's own 0 comes first.
        int32_t cut = cmd->length < PROXY_TEXT_CAPACITY - 1 ? cmd->length : PROXY_TEXT_CAPACITY - 1;
        cmd->text[cut] = 0;
      }
      // size includes the 8 bytes of the head, which used does not, so the loop stops at
      // cmd->next.
      uint8_t b;
      while (used < size - 8 && blobReadByte(s, &b)) ++used;
      (void)start;
      return 1;
    }
    case PROXY_OP_XLINE:
    case PROXY_OP_RAY:
      return pt(0) && pt(1);
    case PROXY_OP_COLOR:
    case PROXY_OP_LAYER:
    case PROXY_OP_MARKER:
    case PROXY_OP_FILL:
      return blobReadInt32(s, &cmd->value);
    case PROXY_OP_LINETYPE:
      if (!blobReadInt32(s, &cmd->value)) return 0;
      if (cmd->value == -1)
        cmd->value = PROXY_LINETYPE_BYLAYER;
      else if (cmd->value == -2)
        cmd->value = PROXY_LINETYPE_BYBLOCK;
      return 1;
    case PROXY_OP_TRUE_COLOR: {
      uint8_t method = 0;
      cmd->value = 0;
      // The three colour bytes fill the low 24 bits, first byte lowest, and the method goes on
      // top, the layout proxyMethodColour takes apart. Bytes 0x10, 0x20, 0x30 give 0x302010 below
      // the method.
      if (blobRead(s, cmd->trueColor, 3) && blobReadByte(s, &method))
        cmd->value = int32_t(uint32_t(method) << 24 | uint32_t(cmd->trueColor[2]) << 16 |
                             uint32_t(cmd->trueColor[1]) << 8 | cmd->trueColor[0]);
      blobSeek(s, cmd->next);
      return 1;
    }
    case PROXY_OP_UNICODE_TEXT:
    case PROXY_OP_UNICODE_TEXT2:
      return readUnicodeText(s, cmd);
    case PROXY_OP_LINEWEIGHT:
      blobReadInt32(s, &cmd->value);
      return 1;
    case PROXY_OP_LINETYPE_SCALE:
    case PROXY_OP_THICKNESS:
      blobReadDouble(s, &cmd->real);
      return 1;
    case PROXY_OP_PLOT_STYLE:
      blobReadInt32(s, &cmd->value);
      blobReadInt32(s, &cmd->value2);
      return 1;
    case PROXY_OP_PUSH_CLIP:
      // The clip's point blob now belongs to whoever reads the commands, who has to destroy it;
      // see the loop in proxyStreamDraws.
      readClip(s, cmd);
      blobSeek(s, cmd->next);
      return 1;
    case PROXY_OP_PUSH_MATRIX: {
      // The stream keeps the matrix for column vectors, row by row: its translation is the
      // fourth column. The engine maps row vectors, so the stored matrix is taken transposed.
      double stored[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      blobReadDoubles(s, stored, 16);
      // The translation in stored[3], stored[7] and stored[11] ends up in matrix[3][0] to
      // matrix[3][2], the fourth row.
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) cmd->matrix[k][r] = stored[r * 4 + k];
      return 1;
    }
    case PROXY_OP_PUSH_MATRIX_NORMAL:
      pt(0);
      blobSeek(s, cmd->next);
      return 1;
    case PROXY_OP_POP_CLIP:
    case PROXY_OP_POP_MATRIX:
      return 1;
    default:  // 15, 17, 21: nothing to decode
      blobSeek(s, cmd->next);
      return 1;
  }
}

}  // namespace

// Fewer than 8 bytes still give 1; the first proxyReadCommand then finds no data and returns 0.
int16_t proxySkipStreamHeader(BlobStream* s) {
  if (!s) return noStream();
  uint8_t b;
  for (int i = 0; i < 8 && blobReadByte(s, &b); ++i) {
  }
  return 1;
}

// Returns 0 at the end of the data as well as for a bad head or operands that cannot be read, so a
// loop simply runs until 0. After a 1 the position may still be inside the command, and the caller
// seeks to cmd->next. size counts its own head: a command of size 32 at offset 8 has next at 40.
int16_t proxyReadCommand(BlobStream* s, ProxyCommand* cmd) {
  if (!s) return noStream();
  const int32_t start = blobReadOffset(s);
  const int32_t length = blobTell(s);
  if (start >= length) return 0;
  int32_t size = 0, opcode = 0;
  if (!blobReadInt32(s, &size) || !blobReadInt32(s, &opcode)) return 0;
  // A size that cannot hold its own head, or that runs past the data, ends the stream.
  if (size < 8 || size > length - start) return 0;
  cmd->opcode = opcode;
  cmd->next = start + size;
  // An opcode outside the known range is skipped by its size and still returns 1, so that the
  // commands after it are reached.
  if (opcode < 1 || (opcode > 32 && opcode != PROXY_OP_UNICODE_TEXT && opcode != PROXY_OP_UNICODE_TEXT2)) {
    blobSeek(s, cmd->next);
    return 1;
  }
  return readOperands(s, cmd, start, size);
}

int16_t proxyReadPoint3d(BlobStream* s, double* point) {
  if (!s) return noStream();
  return blobReadPoint(s, point);
}

int16_t proxyReadPaddedString(BlobStream* s, char* buffer, int32_t size) {
  if (!s) return noStream();
  bool ok = false;
  int32_t used = readPadded(s, buffer, size, &ok);
  if (!ok) return 0;
  // The count is capped to fit the 16-bit result. It cannot be 0 here, since the terminator alone
  // is one byte, so 0 always means failure.
  return int16_t(used > 32767 ? 32767 : used);
}

int16_t proxyReadInt32(BlobStream* s, int32_t* value) {
  if (!s) return noStream();
  return blobReadInt32(s, value);
}

int16_t proxyReadShortArray(BlobStream* s, int32_t n, int16_t* values) {
  // Only the low 16 bits of the count are used, so 65536 reads nothing. The mesh and shell readers
  // refuse more than 65535 edges or faces, so their counts pass unchanged.
  n &= 0xFFFF;
  for (int32_t i = 0; i < n; ++i)
    if (!blobReadInt16(s, &values[i])) return 0;
  // An odd number of shorts is padded to 4 bytes: 3 values take 6 bytes and 2 of padding. Data
  // that ends before the padding is not a failure.
  if (n & 1) {
    int16_t pad;
    blobReadInt16(s, &pad);
  }
  return 1;
}

int16_t proxyReadIntArray(BlobStream* s, int32_t n, int32_t* values) {
  n &= 0xFFFF;
  for (int32_t i = 0; i < n; ++i)
    if (!blobReadInt32(s, &values[i])) return 0;
  return 1;
}

int16_t proxySkipInts(BlobStream* s, int32_t n) {
  int32_t v;
  for (int32_t i = 0; i < n; ++i)
    if (!blobReadInt32(s, &v)) return 0;
  return 1;
}

int16_t proxySkipPoints(BlobStream* s, int32_t n) {
  double p[3];
  for (int32_t i = 0; i < n; ++i)
    if (!blobReadPoint(s, p)) return 0;
  return 1;
}

namespace {

// Reads the edge, face and vertex data shared by meshes and shells. The arrays are returned
// through the pointers; failures release nothing (the caller frees the whole body).
int16_t readBodyData(BlobStream* s, int32_t e, int32_t f, int32_t v, int32_t code, int16_t** edgeColours,
                     int16_t** edgeLayers, int16_t** edgeLinetypes, int32_t** edgeVisibility, int16_t** faceColours,
                     int16_t** faceLayers, int32_t** faceVisibility, int32_t* edgeCount) {
  bool failed = false;
  int32_t flags = 0;
  // Three flag words come in turn, for edges, faces and vertices, each followed at once by the
  // arrays its bits announce. Those arrays carry no lengths of their own, so they must be read or
  // skipped in exactly this order.
  if (!blobReadInt32(s, &flags)) return 0;
  *edgeCount = 0;
  // A word with no low bits set means no edge data, and *edgeCount then stays 0 even though the
  // body has edges.
  if (flags & 0xFFFF) {
    *edgeCount = e;
    if (flags & 0x01) *edgeColours = static_cast<int16_t*>(allocArray(size_t(e) * 2, code, &failed));
    if (!failed && (flags & 0x02)) *edgeLayers = static_cast<int16_t*>(allocArray(size_t(e) * 2, code, &failed));
    if (!failed && (flags & 0x04)) *edgeLinetypes = static_cast<int16_t*>(allocArray(size_t(e) * 2, code, &failed));
    if (!failed && (flags & 0x40)) *edgeVisibility = static_cast<int32_t*>(allocArray(size_t(e) * 4, code, &failed));
    // Arrays already allocated hang on the caller's structure through the pointers, so its free
    // function releases them.
    if (failed) return 0;
    if ((flags & 0x01) && !proxyReadShortArray(s, e, *edgeColours)) return 0;
    if ((flags & 0x02) && !proxyReadShortArray(s, e, *edgeLayers)) return 0;
    if ((flags & 0x04) && !proxyReadShortArray(s, e, *edgeLinetypes)) return 0;
    // Values of bit 0x20 are not kept, but must be read past to reach the visibility.
    if ((flags & 0x20) && !proxySkipInts(s, e)) return 0;
    if ((flags & 0x40) && !proxyReadIntArray(s, e, *edgeVisibility)) return 0;
  }
  if (!blobReadInt32(s, &flags)) return 0;
  if (flags & 0xFFFF) {
    if (flags & 0x01) *faceColours = static_cast<int16_t*>(allocArray(size_t(f) * 2, code, &failed));
    if (!failed && (flags & 0x02)) *faceLayers = static_cast<int16_t*>(allocArray(size_t(f) * 2, code, &failed));
    if (!failed && (flags & 0x40)) *faceVisibility = static_cast<int32_t*>(allocArray(size_t(f) * 4, code, &failed));
    if (failed) return 0;
    if ((flags & 0x01) && !proxyReadShortArray(s, f, *faceColours)) return 0;
    if ((flags & 0x02) && !proxyReadShortArray(s, f, *faceLayers)) return 0;
    if ((flags & 0x20) && !proxySkipInts(s, f)) return 0;
    if ((flags & 0x80) && !proxySkipPoints(s, f)) return 0;
    if ((flags & 0x40) && !proxyReadIntArray(s, f, *faceVisibility)) return 0;
  }
  if (!blobReadInt32(s, &flags)) return 0;
  // Nothing about vertices is kept; points and a single integer are only skipped, to leave the
  // stream behind the body.
  if (flags & 0xFFFF) {
    if ((flags & 0x80) && !proxySkipPoints(s, v)) return 0;
    if ((flags & 0x400) && !proxySkipInts(s, 1)) return 0;
  }
  return 1;
}

}  // namespace

int16_t proxyReadMesh(BlobStream* s, int32_t m, int32_t n, ProxyMesh* mesh) {
  // Cleared before any test, so the mesh can be given to proxyFreeMesh after every kind of
  // failure.
  std::memset(mesh, 0, sizeof *mesh);
  if (!s) return noStream();
  // Counts beyond the 16-bit limits, or a body larger than the data left, are refused.
  if (m < 1 || n < 1 || m > 32767 || n > 32767) return 0;
  // Counts for a grid of m by n vertices, in 64 bits because the product can pass 32 bits. With m
  // = 3 and n = 4 there are 12 vertices, 9 + 8 = 17 edges and 6 faces.
  const int64_t v = int64_t(m) * n;
  const int64_t e = int64_t(n - 1) * m + int64_t(m - 1) * n;
  const int64_t f = int64_t(n - 1) * (m - 1);
  // 65535 is the largest count the array readers take without masking it. The vertex test keeps a
  // false size from causing a large allocation.
  if (e > 65535 || f > 65535 || v * 24 > bytesLeft(s)) return 0;
  bool failed = false;
  mesh->vertices = static_cast<double*>(allocArray(size_t(v) * 24, 250, &failed));
  if (failed) return 0;
  if (!blobReadDoubles(s, mesh->vertices, int32_t(v * 3))) {
    proxyFreeMesh(mesh);
    return 0;
  }
  mesh->faceCount = int32_t(f);
  if (!readBodyData(s, int32_t(e), int32_t(f), int32_t(v), 251, &mesh->edgeColours, &mesh->edgeLayers,
                    &mesh->edgeLinetypes, &mesh->edgeVisibility, &mesh->faceColours, &mesh->faceLayers,
                    &mesh->faceVisibility, &mesh->edgeCount)) {
    proxyFreeMesh(mesh);
    return 0;
  }
  return 1;
}

int16_t proxyReadShell(BlobStream* s, int32_t vertexCount, ProxyShell* shell) {
  std::memset(shell, 0, sizeof *shell);
  if (!s) return noStream();
  if (vertexCount < 0 || vertexCount > 32767 || int64_t(vertexCount) * 24 > bytesLeft(s)) return 0;
  bool failed = false;
  shell->vertexCount = vertexCount;
  shell->vertices = static_cast<double*>(allocArray(size_t(vertexCount) * 24, 252, &failed));
  if (failed) return 0;
  int32_t length = 0;
  // The tests run left to right: the length is read only after the vertices, and checked against
  // the bytes then left before anything is allocated for it.
  if (!blobReadDoubles(s, shell->vertices, vertexCount * 3) || !blobReadInt32(s, &length) || length < 0 ||
      length > 32767 || int64_t(length) * 4 > bytesLeft(s)) {
    proxyFreeShell(shell);
    return 0;
  }
  shell->listLength = length;
  shell->faceList = static_cast<int32_t*>(allocArray(size_t(length) * 4, 253, &failed));
  if (failed || !proxyReadIntArray(s, length, shell->faceList)) {
    proxyFreeShell(shell);
    return 0;
  }
  // Every group must lie inside the list.
  int64_t e = 0, f = 0;
  // The list is made of groups, a count and then that many entries. A negative count adds edges
  // but no face: 4,0,1,2,3,-3,4,5,6 gives 7 edges and 1 face. A count of 0 still moves on by one,
  // so the loop ends.
  for (int32_t i = 0; i < length;) {
    const int32_t c = shell->faceList[i];
    // INT32_MIN has no positive counterpart, so it becomes INT32_MAX, which the next test always
    // refuses.
    const int32_t a = c == INT32_MIN ? INT32_MAX : (c < 0 ? -c : c);
    if (a > length - i - 1) {
      proxyFreeShell(shell);
      return 0;
    }
    e += a;
    if (c >= 0) ++f;
    i += a + 1;
  }
  if (e > 65535 || f > 65535) {
    proxyFreeShell(shell);
    return 0;
  }
  shell->faceCount = int32_t(f);
  if (!readBodyData(s, int32_t(e), int32_t(f), vertexCount, 254, &shell->edgeColours, &shell->edgeLayers,
                    &shell->edgeLinetypes, &shell->edgeVisibility, &shell->faceColours, &shell->faceLayers,
                    &shell->faceVisibility, &shell->edgeCount)) {
    proxyFreeShell(shell);
    return 0;
  }
  // Replaces the value from readBodyData, which is 0 without edge data; a shell always reports its
  // real number of edges, a mesh does not.
  shell->edgeCount = int32_t(e);
  return 1;
}

// Releases the arrays but not the structure, which has to be cleared or filled by proxyReadMesh
// beforehand. Clearing it afterwards means a second call finds only nulls.
void proxyFreeMesh(ProxyMesh* mesh) {
  if (!mesh) return;
  for (void* p : {static_cast<void*>(mesh->vertices), static_cast<void*>(mesh->edgeColours),
                  static_cast<void*>(mesh->faceColours), static_cast<void*>(mesh->edgeLayers),
                  static_cast<void*>(mesh->edgeLinetypes), static_cast<void*>(mesh->faceLayers),
                  static_cast<void*>(mesh->edgeVisibility), static_cast<void*>(mesh->faceVisibility)})
    if (p) hostFree(p);
  std::memset(mesh, 0, sizeof *mesh);
}

void proxyFreeShell(ProxyShell* shell) {
  if (!shell) return;
  for (void* p : {static_cast<void*>(shell->faceList), static_cast<void*>(shell->vertices),
                  static_cast<void*>(shell->edgeColours), static_cast<void*>(shell->faceColours),
                  static_cast<void*>(shell->edgeLayers), static_cast<void*>(shell->edgeLinetypes),
                  static_cast<void*>(shell->faceLayers), static_cast<void*>(shell->edgeVisibility),
                  static_cast<void*>(shell->faceVisibility)})
    if (p) hostFree(p);
  std::memset(shell, 0, sizeof *shell);
}

// Gives the arc from a1 to a3 that passes through a2, as a start and a larger end. All three
// angles are first raised together by full turns until none is negative, which keeps their order.
// The end can exceed a full turn.
void proxyArcSweep(double a1, double a2, double a3, double* start, double* end) {
  constexpr double kTwoPi = 6.283185307179586;
  while (a1 < 0 || a2 < 0 || a3 < 0) a1 += kTwoPi, a2 += kTwoPi, a3 += kTwoPi;
  double s, e;
  if (a1 == a3)
    s = e = a1;
  else if (a1 < a3) {
    // For 0, 1, 2 the middle lies between the ends and the arc is 0 to 2. For 0, 4, 2 it does not,
    // so the arc runs the other way round, from 2 to 6.28.
    if (a1 < a2 && a2 < a3)
      s = a1, e = a3;
    else
      s = a3, e = a1 + kTwoPi;
  } else {
    if (a1 > a2 && a2 > a3)
      s = a3, e = a1;
    else
      s = a1, e = a3 + kTwoPi;
  }
  *start = s;
  *end = e;
}

// A plain colour command gives its number as it is; a true colour goes through its method byte.
// For other opcodes the result is false and out->number is left alone.
bool proxyCommandColour(const ProxyCommand& c, ProxyColour* out) {
  out->rgb = 0;
  if (c.opcode == PROXY_OP_COLOR) {
    out->number = c.value;
    return true;
  }
  if (c.opcode != PROXY_OP_TRUE_COLOR) return false;
  return proxyMethodColour(uint32_t(c.value), out);
}

bool proxyMethodColour(uint32_t v, ProxyColour* out) {
  out->rgb = 0;
  switch (uint8_t(v >> 24)) {
    case PROXY_COLOUR_BYLAYER:
      out->number = 256;
      return true;
    case PROXY_COLOUR_BYBLOCK:
      out->number = 0;
      return true;
    case PROXY_COLOUR_INDEX:
      out->number = int32_t(v & 0xFF);
      return true;
    case PROXY_COLOUR_FOREGROUND:
      out->number = 7;
      return true;
    case PROXY_COLOUR_RGB:
      out->number = mtextNearestAci(v & 0xFFFFFF);
      // The top byte marks rgb as present, so that black, 0x01000000, differs from the 0 that
      // means no rgb. The number still holds the nearest indexed colour.
      out->rgb = 0x01000000u | (v & 0xFFFFFF);
      return true;
    default:
      return false;  // none, or a method of no colour
  }
}

// Stops at the first command that would draw, judging by counts and text without decoding bodies.
// A null blob, a failed open or a failed allocation all give false.
bool proxyStreamDraws(MemBlob* graphics) {
  if (!graphics) return false;
  BlobStream* s = blobOpenRead(graphics);
  if (!s) return false;
  bool draws = false;
  auto* cmd = static_cast<ProxyCommand*>(hostMalloc(sizeof(ProxyCommand)));
  if (cmd && proxySkipStreamHeader(s)) {
    std::memset(static_cast<void*>(cmd), 0, sizeof *cmd);
    while (!draws && proxyReadCommand(s, cmd)) {
      switch (cmd->opcode) {
        case PROXY_OP_CIRCLE:
        case PROXY_OP_CIRCLE_3P:
        case PROXY_OP_ARC:
        case PROXY_OP_ARC_3P:
        case PROXY_OP_XLINE:
        case PROXY_OP_RAY:
          draws = true;
          break;
        case PROXY_OP_POLYLINE:
        case PROXY_OP_POLYGON:
        case PROXY_OP_POLYLINE_NORMAL:
        case PROXY_OP_SHELL:
          draws = cmd->count > 0;
          break;
        case PROXY_OP_MESH:
          draws = cmd->rows > 0 && cmd->columns > 0;
          break;
        case PROXY_OP_TEXT:
        case PROXY_OP_TEXT2:
        case PROXY_OP_UNICODE_TEXT:
        case PROXY_OP_UNICODE_TEXT2:
          // An empty string, or one cut to nothing by its length, does not count as drawing.
          draws = cmd->text[0] != 0;
          break;
        default:
          break;
      }
      // This loop owns the points readClip created; they are destroyed before the next command can
      // clear the clip and lose them.
      if (cmd->opcode == PROXY_OP_PUSH_CLIP && cmd->clip.points) blobDestroy(cmd->clip.points);
      cmd->clip.points = nullptr;
      // Polyline points and mesh or shell bodies were not read, so the next head is reached only
      // by this seek.
      if (!draws) blobSeek(s, cmd->next);
    }
  }
  if (cmd) hostFree(cmd);
  blobClose(s);
  return draws;
}

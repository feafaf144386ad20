// Finding and loading fonts: SHX shape files (1.0, 1.1), unicode shape files, big fonts and
// TrueType faces named by the host, with the drawing's font list as cache and a ring of names
// that were not found.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/blob.h"
#include "engine/core/codepage.h"
#include "engine/core/drawing.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "engine/core/error_codes.h"

namespace {

// The most bytes of a signature that are read; the buffer has one more for the terminator.
constexpr int kSignatureMax = 41;

bool contains(const char* text, const char* what) { return std::strstr(text, what) != nullptr; }

// Copies the whole string or nothing. A shortened path could name a different file, so callers
// treat false as no answer. With a capacity of 512, a string of 511 characters fits and one of 512
// does not.
bool copyBounded(char* dst, const char* src, size_t capacity) {
  size_t n = std::strlen(src);
  if (n >= capacity) return false;
  std::memcpy(dst, src, n + 1);
  return true;
}

// Built from single bytes, so neither the machine's byte order nor alignment matters: 0x34 0x12
// gives 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t le32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would
  // overflow a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool readExact(HostFile f, void* buffer, size_t n) { return hostFread(buffer, 1, n, f) == n; }

void* allocOrReport(size_t n, int32_t code) {
  void* p = hostMalloc(n);
  if (!p) engReportNoMemory(code);
  return p;
}

// Also takes a half-built record. That relies on the loader zeroing the record first, so members
// not reached yet are null and pageCount is 0. It does not unlink the record, so it is for records
// not yet in the drawing's list.
void freeRecord(FontRecord* f) {
  if (!f) return;
  if (f->bigReader) blobClose(f->bigReader);
  if (f->bigData) blobDestroy(f->bigData);
  hostFree(f->bigIndex);
  hostFree(f->shapeIndex);
  if (f->pages) {
    for (int i = 0; i < f->pageCount; ++i) hostFree(f->pages[i].data);
    hostFree(f->pages);
  }
  hostFree(f);
}

int16_t codePage() { return gEngine ? gEngine->drawingCodePage : 0; }

void* userOf(DrawingDb* db) { return db ? db->userValue : nullptr; }

bool equalNoCaseAscii(const char* a, const char* b) { return engCompareNoCase(a, b) == 0; }

// Accepts both kinds of separator and returns a pointer into the argument, not a copy. A path
// ending in a separator gives an empty string.
const char* lastComponent(const char* path) {
  const char* p = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') p = c + 1;
  return p;
}

// The key of a TrueType name's suffixes ("|b1|i0|c0|p34"); cuts the name at its first '|'.
bool parseSuffixes(char* name, int32_t* key) {
  // Without a '|' the caller's key stays untouched.
  if (!std::strchr(name, '|')) return false;
  int32_t k = 0;
  bool any = false;
  for (char* p = name; *p; ++p) {
    if (*p != '|' || !p[1]) continue;
    char c = p[1];
    const char* arg = p + 2;
    if (c == 'b' && *arg) {
      any = true;
      // This sets the key where the other suffixes add to it, so 'b' has to come first.
      // "|b1|i1|c134|p34" gives 0x2000000 + 0x1000000 + 0x8600 + 0x22 = 0x3008622.
      k = (*arg == '0') ? 0 : 0x2000000;
    } else if (c == 'i' && *arg) {
      any = true;
      if (*arg != '0') k += 0x1000000;
    } else if (c == 'c' || c == 'p') {
      any = true;
      long v = 0;
      // Reading stops once the value reaches 0x10000, so a long run of digits cannot overflow; of
      // the value, the low byte is kept.
      for (const char* d = arg; *d >= '0' && *d <= '9' && v < 0x10000; ++d) v = v * 10 + (*d - '0');
      k += (c == 'c') ? static_cast<int32_t>((v & 0xFF) << 8) : static_cast<int32_t>(v & 0xFF);
    }
  }
  // The key starts from 0 whenever a '|' is present.
  *key = k;
  // The name is cut only if a suffix was recognised. A '|' followed by something else leaves the
  // name whole, although the key has been reset to 0.
  if (any) *std::strchr(name, '|') = 0;
  return any;
}

// A name that fails this test is sought as a shape file first; fontFind can still turn to the
// TrueType faces afterwards.
bool isTrueTypeName(const char* name) {
  return contains(name, "|b") || contains(name, ".ttc") || contains(name, ".TTC") || contains(name, ".ttf") ||
         contains(name, ".TTF");
}

// Font information at offset: name, then above/below/modes or the big-font fields.
void readFontInfo(HostFile f, FontRecord* font, int32_t offset, int32_t length) {
  // An offset outside the file leaves the fields at the zeros the record was made with.
  if (offset < 0 || offset >= length || hostFseek(f, offset, 0) != 0) return;
  int c;
  // Skips the font's name up to its zero byte; a negative value means that the file ended first.
  while ((c = hostGetc(f)) > 0) {
  }
  if (c < 0) return;
  uint8_t b[5];
  if (!readExact(f, b, 5)) return;
  if (fontBaseKind(font) == FONT_KIND_BIG) {
    font->bigHeight = b[0] ? b[0] : 8;
    // Two layouts are told apart by the second byte. The bytes 8, 6, 2 mean height 8, width 6,
    // modes 2, while 16, 0, 2, 12 mean height 16, modes 2, width 12.
    if (b[1]) {
      font->bigWidth = b[1];
      font->modes = b[2];
    } else {
      font->modes = b[2];
      font->bigWidth = b[3];
    }
  } else {
    font->above = b[0];
    font->below = b[1];
    font->modes = b[2];
  }
}

// Tells the user about a font the drawing names that is drawn with a stand-in instead.
void noteFontStandIn(const char* name, bool trueType, const char* what) {
  std::string text = std::string(trueType ? "TrueType font " : "shape font ") + name + " " + what +
                     "; its text is drawn with a stand-in font";
  engNote(text.c_str());
}

}  // namespace

// Sets the kind from the signature text and leaves the file just behind it, where the header
// readers expect to start. It therefore has to be the first read after opening.
int16_t shxReadSignature(HostFile file, FontRecord* font) {
  char sig[kSignatureMax + 1] = {};
  size_t n = hostFread(sig, 1, 24, file);
  if (n != 24) return 0;
  // If the 24th byte is not the 0x1A end mark, further bytes are read one at a time up to the mark
  // or the size limit.
  if (static_cast<uint8_t>(sig[23]) != 0x1A) {
    while (n < static_cast<size_t>(kSignatureMax)) {
      int c = hostGetc(file);
      if (c < 0) return 0;
      sig[n++] = static_cast<char>(c);
      if (c == 0x1A) break;
    }
  }
  // Embedded zero bytes would hide the rest from the substring tests.
  for (size_t i = 0; i < n; ++i)
    if (sig[i] == 0) sig[i] = ' ';
  sig[n] = 0;
  // The order of the tests matters: "unifont 1.0" also contains "1.0", so testing the bare version
  // first would take a unicode font for a plain shape font.
  if (contains(sig, "bigfont"))
    font->kind = FONT_KIND_BIG;
  else if (contains(sig, "unifont 1.0"))
    font->kind = FONT_KIND_UNIFONT;
  else if (contains(sig, "1.0"))
    font->kind = FONT_KIND_SHAPE_10;
  else if (contains(sig, "1.1"))
    font->kind = FONT_KIND_SHAPE_11;
  else
    return 0;
  return 1;
}

int16_t shxReadShapeHeader(HostFile file, FontRecord* font) {
  uint8_t b[6];
  // A unicode shape file has only a count here, so firstCode and lastCode stay 0.
  if (fontBaseKind(font) == FONT_KIND_UNIFONT) {
    if (!readExact(file, b, 2)) return 0;
    font->shapeCount = le16(b);
    return 1;
  }
  if (!readExact(file, b, 6)) return 0;
  font->firstCode = le16(b);
  font->lastCode = le16(b + 2);
  font->shapeCount = le16(b + 4);
  return 1;
}

// Builds the table of codes and absolute file offsets that glyphs are looked up in, and gives the
// offset of the font information, the entry with code 0, or -1 if there is none. It needs
// shapeCount and kind from the earlier readers. On failure the index stays with the record, for
// the caller to free.
int16_t shxReadShapeIndex(HostFile file, FontRecord* font, int32_t fileLength, int32_t* infoOffset) {
  *infoOffset = -1;
  uint16_t n = font->shapeCount;
  font->shapeIndexCount = 0;
  // Room for at least one entry is asked for, so a count of 0 does not become a request for zero
  // bytes.
  font->shapeIndex = static_cast<FontShapeEntry*>(allocOrReport((n ? n : 1) * sizeof(FontShapeEntry), 267));
  if (!font->shapeIndex) return 0;
  uint16_t kept = 0;
  if (fontBaseKind(font) == FONT_KIND_UNIFONT) {
    // In this kind of file each shape's code and length stand right before its data, so the index
    // is built by hopping from shape to shape.
    for (uint16_t i = 0; i < n; ++i) {
      uint8_t b[4];
      // A file that ends early is not an error: the shapes found so far are kept.
      if (!readExact(file, b, 4)) break;
      int32_t offset = hostFtell(file);
      uint16_t code = le16(b);
      // The length is read as signed, so 0xFFFF becomes -1 and ends the loop below instead of
      // moving the position backwards.
      int32_t count = static_cast<int16_t>(le16(b + 2));
      if (i == 0 && code == 0) *infoOffset = offset;
      // The entry is stored before the length is checked, so a last shape that runs past the end
      // of the file is still listed.
      if (offset < fileLength) font->shapeIndex[kept++] = {code, offset};
      if (count < 0 || offset + count > fileLength || hostFseek(file, offset + count, 0) != 0) break;
    }
  } else {
    // Here all codes and lengths come first in one table and the data follows, so the offsets have
    // to be summed up.
    auto* raw = static_cast<uint8_t*>(allocOrReport((n ? n : 1) * 4u, 268));
    if (!raw) return 0;
    if (!readExact(file, raw, n * 4u)) {
      hostFree(raw);
      return 0;
    }
    int32_t indexEnd = hostFtell(file);
    int32_t offset = 0;
    int counted = 0;
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t code = le16(raw + 4 * i);
      int32_t count = static_cast<int16_t>(le16(raw + 4 * i + 2));
      if (code == 127 || code == 248) ++counted;
      // With the table ending at 100 and lengths of 10, 12 and 8, the shapes start at 100, 110 and
      // 122.
      int32_t at = indexEnd + offset;
      if (code == 0) *infoOffset = at;
      // Shapes that start beyond the file are left out.
      if (at < fileLength) font->shapeIndex[kept++] = {code, at};
      if (count > 0) offset += count;
    }
    hostFree(raw);
    // The kind changes when the codes 127 and 248 together were counted twice. The new kind is
    // also in the mask of shape kinds, so later look-ups still accept the record.
    if (counted == 2) font->kind = FONT_KIND_SHAPE_127_248;
  }
  // The glyph search is a binary search; a file out of order would hide glyphs.
  std::stable_sort(font->shapeIndex, font->shapeIndex + kept,
                   [](const FontShapeEntry& a, const FontShapeEntry& b) { return a.number < b.number; });
  // Can be less than shapeCount, as entries beyond the file were dropped. Among equal codes the
  // file's order is kept.
  font->shapeIndexCount = kept;
  return 1;
}

// Reads three words and then the escape ranges. All ranges have to be consumed, even those not
// kept, because the index begins right after them.
int16_t shxReadBigFontHeader(HostFile file, FontRecord* font) {
  uint8_t b[6];
  if (!readExact(file, b, 6)) return 0;
  font->bigHeaderWord = le16(b);
  font->bigIndexCount = le16(b + 2);
  uint16_t ranges = le16(b + 4);
  font->escapeRangeCount = 0;
  for (uint16_t i = 0; i < ranges; ++i) {
    uint8_t r[4];
    if (!readExact(file, r, 4)) return 0;
    // Ranges beyond the table's room are read past and not kept.
    if (i < FONT_MAX_ESCAPE_RANGES) font->escapeRanges[font->escapeRangeCount++] = {le16(r), le16(r + 2)};
  }
  return 1;
}

// Must directly follow the header reader, since the current position is taken as the start of the
// index. Each 8-byte file entry is packed into 5 bytes: two code bytes and a 24-bit offset counted
// from the data start.
int16_t shxReadBigFontIndex(HostFile file, FontRecord* font, int32_t fileLength, int32_t* infoOffset) {
  *infoOffset = -1;
  uint16_t m = font->bigIndexCount;
  font->bigIndexStart = hostFtell(file);
  font->bigIndexStart2 = font->bigIndexStart;
  // An index at 40 with 200 entries puts the data start at 40 + 1600 = 1640.
  font->bigDataStart = font->bigIndexStart + 8 * static_cast<int32_t>(m);
  font->bigIndex = static_cast<uint8_t*>(allocOrReport((m ? m : 1) * static_cast<size_t>(FONT_BIG_ENTRY), 270));
  if (!font->bigIndex) return 0;
  // Entries skipped below stay zero, and so carry code 0.
  std::memset(font->bigIndex, 0, (m ? m : 1) * static_cast<size_t>(FONT_BIG_ENTRY));
  for (uint16_t i = 0; i < m; ++i) {
    uint8_t e[8];
    if (!readExact(file, e, 8)) return 0;
    int32_t offset = le32(e + 4);
    uint8_t* out = font->bigIndex + FONT_BIG_ENTRY * i;
    // Code 0 stands for the font information. Its offset is kept as an absolute file position,
    // unlike those of the glyphs.
    if (e[0] == 0 && e[1] == 0) {
      if (offset != 0) *infoOffset = offset;
      continue;
    }
    // The offset is the file's word: any 32-bit value, so the distance is taken in 64 bits
    // (an offset of 0x80000000 less the data start would overflow a 32-bit subtraction).
    int64_t rel = static_cast<int64_t>(offset) - font->bigDataStart;
    if (offset >= fileLength || rel < 0) continue;  // points outside the data: left empty
    rel &= 0xFFFFFF;
    out[0] = e[0];
    out[1] = e[1];
    // Stored low byte first: a distance of 0x012345 becomes 0x45, 0x23, 0x01.
    out[2] = static_cast<uint8_t>(rel);
    out[3] = static_cast<uint8_t>(rel >> 8);
    out[4] = static_cast<uint8_t>(rel >> 16);
  }
  return 1;
}

// Compares the name exactly, including letter case, so callers must ask with the same spelling
// they noted.
int16_t fontIsMissing(const DrawingDb* db, const char* name) {
  if (!db || !name) return 0;
  int count = std::clamp<int>(db->missingFontCount, 0, DB_MISSING_FONT_SLOTS);
  for (int i = 0; i < count; ++i)
    if (std::strncmp(db->missingFonts[i], name, sizeof db->missingFonts[i]) == 0) return 1;
  return 0;
}

// The slots form a ring: once all are in use, the oldest name is overwritten and that font will be
// sought again when next asked for.
void fontNoteMissing(DrawingDb* db, const char* name) {
  if (!db || !name) return;
  if (db->missingFontNext < 0 || db->missingFontNext >= DB_MISSING_FONT_SLOTS) db->missingFontNext = 0;
  char* slot = db->missingFonts[db->missingFontNext];
  std::strncpy(slot, name, sizeof db->missingFonts[0] - 1);
  slot[sizeof db->missingFonts[0] - 1] = 0;
  db->missingFontNext = static_cast<int16_t>((db->missingFontNext + 1) % DB_MISSING_FONT_SLOTS);
  if (db->missingFontCount < DB_MISSING_FONT_SLOTS) ++db->missingFontCount;
}

// Both name and key must match, since bold and regular of one face are separate records. Shape
// fonts have the key -1. The comparison respects letter case, so a shape font's name must have
// gone through fontAddShxExtension.
FontRecord* fontFindByRequest(DrawingDb* db, const char* requestName, int32_t key) {
  for (FontRecord* f = db ? db->fontList : nullptr; f; f = f->next)
    if (std::strcmp(f->requestName, requestName) == 0 && f->trueTypeRequest.styleKey == key) return f;
  return nullptr;
}

// Finds a file already loaded under another name. Paths are stored in upper case, so the argument
// must be in upper case too.
FontRecord* fontFindByPath(DrawingDb* db, const char* path, int32_t key) {
  for (FontRecord* f = db ? db->fontList : nullptr; f; f = f->next)
    if (std::strcmp(f->path, path) == 0 && f->trueTypeRequest.styleKey == key) return f;
  return nullptr;
}

void fontAddShxExtension(char* name) {
  size_t n = std::strlen(name);
  // Only a dot four places from the end counts as an extension, with at least one character before
  // it: "TXT" becomes "TXT.SHX", and "a.shx" only changes case. A name without room for the
  // addition is left as it is.
  if (!(n >= 5 && name[n - 4] == '.') && n + 4 < static_cast<size_t>(FONT_NAME_SIZE)) std::strcat(name, ".shx");
  engUpperCaseMbcs(name, codePage());
}

void fontResolveTrueType(DrawingDb* db, const char* name, const char* altName, int32_t styleKey, int16_t suffixes,
                         char* pathOut, TrueTypeFontRequest* request) {
  // An empty path is the sign of failure; without a resolver and a glyph routine the function
  // stops here and leaves request untouched.
  pathOut[0] = 0;
  if (!gEngine || !gEngine->trueTypeResolver || !gEngine->glyphRoutine) return;
  std::memset(request, 0, sizeof *request);
  request->styleKey = styleKey;
  if (suffixes) {
    // A name that came with suffixes is handed over as the alternative face name, and faceName
    // starts out empty.
    copyBounded(request->altFaceName, name, sizeof request->altFaceName);
  } else {
    copyBounded(request->faceName, name, sizeof request->faceName);
    if (altName) copyBounded(request->altFaceName, altName, sizeof request->altFaceName);
  }
  gEngine->trueTypeResolver(request, userOf(db));
  // The host has written into both buffers, so they are terminated before being read as strings.
  request->faceName[sizeof request->faceName - 1] = 0;
  request->altFaceName[sizeof request->altFaceName - 1] = 0;
  // If faceName is empty the alternative is used, which may still be the name put there before the
  // call.
  const char* answer = request->faceName[0] ? request->faceName : request->altFaceName;
  if (!copyBounded(pathOut, answer, FONT_NAME_SIZE)) pathOut[0] = 0;
}

bool fontIsSettled(DrawingDb* db, const char* name, int16_t wanted, const char* altName, int32_t styleKey) {
  // The same steps as fontFind's up to its look-up of the fonts loaded.
  if (!gEngine || !db) return true;
  // These steps must be kept in line with fontFind: if they drift apart, the answer no longer
  // foretells what fontFind will do.
  if (!name) name = "";
  if (altName && !altName[0]) altName = nullptr;
  if (!name[0] && !altName) return true;
  if (std::strlen(name) >= static_cast<size_t>(FONT_NAME_SIZE) - 5 ||
      (altName && std::strlen(altName) >= static_cast<size_t>(FONT_NAME_SIZE)))
    return true;
  char request[FONT_NAME_SIZE];
  std::strcpy(request, name);
  int32_t key = styleKey;
  bool trueType = altName != nullptr || isTrueTypeName(name);
  if (trueType) parseSuffixes(request, &key);
  if (fontIsMissing(db, name) || (altName && fontIsMissing(db, altName))) return true;
  if (!trueType) fontAddShxExtension(request);
  if (!trueType && (equalNoCaseAscii(request, "gdt.shx") || equalNoCaseAscii(name, "gdt"))) return true;
  FontRecord* hit = fontFindByRequest(db, request, trueType ? key : -1);
  // A loaded record of an unwanted kind does not settle the matter, because fontFind would go on
  // searching.
  return hit && (hit->kind & wanted);
}

// Tries the cheap answers first: names known to be missing, the built-in GDT font, and fonts
// loaded under the same request. Then the file is located, looked up again by path, and finally
// loaded and appended to the drawing's list, which owns it. Not every failure returns dflt: a big
// font with an unreadable header or index gives null, and a shape font whose header, index or
// pages fail gives the built-in SIMPLEX.
FontRecord* fontFind(DrawingDb* db, const char* name, int16_t wanted, FontRecord* dflt, const char* altName,
                     int32_t styleKey) {
  if (!gEngine || !db) return dflt;
  if (!name) name = "";
  if (altName && !altName[0]) altName = nullptr;
  if (!name[0] && !altName) return dflt;
  // Over-long names cannot name a font we could hold: treated as missing.
  if (std::strlen(name) >= static_cast<size_t>(FONT_NAME_SIZE) - 5 ||
      (altName && std::strlen(altName) >= static_cast<size_t>(FONT_NAME_SIZE)))
    return dflt;

  // A working copy, since the suffix and extension steps rewrite it. The length test leaves at
  // most 506 characters, so ".shx" and the terminator still fit into 512.
  char request[FONT_NAME_SIZE];
  std::strcpy(request, name);
  int32_t key = styleKey;
  bool trueType = altName != nullptr || isTrueTypeName(name);
  bool suffixes = false;
  if (trueType) suffixes = parseSuffixes(request, &key);

  // Missing fonts are noted by the name as the drawing gives it, before any rewriting, which is
  // also how they are looked up.
  const char* missingName = name[0] ? name : altName;
  if (fontIsMissing(db, name) || (altName && fontIsMissing(db, altName))) return dflt;

  if (!trueType) fontAddShxExtension(request);
  if (!trueType && (equalNoCaseAscii(request, "gdt.shx") || equalNoCaseAscii(name, "gdt")))
    return gEngine->builtinGdt ? gEngine->builtinGdt : dflt;

  if (FontRecord* hit = fontFindByRequest(db, request, trueType ? key : -1)) {
    // A record of another kind is passed over, for example a big font when a shape font is wanted.
    if (hit->kind & wanted) return hit;
  }

  char path[FONT_NAME_SIZE] = {};
  TrueTypeFontRequest ttRequest{};
  if (trueType) {
    fontResolveTrueType(db, request, altName, key, suffixes, path, &ttRequest);
  } else if (gEngine->fontFileFinder) {
    char finderName[FONT_NAME_SIZE];
    std::strcpy(finderName, request);
    char found[FONT_NAME_SIZE * 2] = {};
    gEngine->fontFileFinder(finderName, found, userOf(db));
    found[sizeof found - 1] = 0;
    // An answer too long for the path counts as no answer.
    if (!copyBounded(path, found, sizeof path)) path[0] = 0;
    // A name with no shape file is tried as a TrueType face if the caller accepts one:
    // FONT_WANT_MAIN (55) includes the TrueType bit 32, FONT_WANT_SHAPE (23) does not.
    if ((!path[0] || hostAccess(path, 0) != 0) && (wanted & FONT_KIND_TRUETYPE) && !contains(name, ".PFB")) {
      trueType = true;
      // Starts again from the original name and key, because request has gained ".SHX" by now and
      // a face would not be found under that.
      std::strcpy(request, name);
      key = styleKey;
      suffixes = parseSuffixes(request, &key);
      fontResolveTrueType(db, request, altName, key, suffixes, path, &ttRequest);
    }
  } else {
    // The name itself is the path; it keeps its letter case for the file system.
    std::strcpy(path, name);
    size_t n = std::strlen(path);
    if (!(n >= 5 && path[n - 4] == '.')) std::strcat(path, ".shx");
  }

  if (!path[0]) {
    if (equalNoCaseAscii(name, "amgdt.shx") || equalNoCaseAscii(name, "amgdt"))
      return gEngine->builtinGdt ? gEngine->builtinGdt : dflt;
    fontNoteMissing(db, missingName);
    // A shape font sought among the TrueType faces too is still named as a shape font.
    noteFontStandIn(missingName, altName != nullptr || isTrueTypeName(name), "not found");
    if (gEngine->missingFontHook) gEngine->missingFontHook(request, userOf(db));
    return dflt;
  }
  if (!trueType && std::strchr(path, '.') && !contains(path, ".shx") && !contains(path, ".SHX")) {
    fontNoteMissing(db, missingName);
    noteFontStandIn(missingName, false, "is not a shape font file");
    return dflt;
  }
  // The fallback shape font holds no big-font codes: a big font answered with it is missing.
  if (!trueType && wanted == FONT_KIND_BIG) {
    // Only the path is looked at by the test, so an otherwise empty record is enough.
    FontRecord probe{};
    std::strcpy(probe.path, path);
    if (fontIsFallback(&probe)) {
      fontNoteMissing(db, missingName);
      noteFontStandIn(missingName, false, "not found");
      return dflt;
    }
  }
  // The record keeps the upper-cased path; the file is opened by the path as found.
  char openPath[FONT_NAME_SIZE];
  std::strcpy(openPath, path);
  engUpperCaseMbcs(path, codePage());

  // Shape fonts ignore the style key, so one file is loaded once whatever style asks for it.
  int32_t recordKey = trueType ? key : -1;
  if (FontRecord* hit = fontFindByPath(db, path, recordKey)) {
    if (hit->kind & wanted) return hit;
  }

  HostFile file = nullptr;
  if (!trueType) {
    file = hostFopenRead(openPath);
    if (!file) {
      if (gEngine->missingFontHook) gEngine->missingFontHook(request, userOf(db));
      fontNoteMissing(db, missingName);
      noteFontStandIn(missingName, false, "not found");
      return dflt;
    }
  }

  auto* font = static_cast<FontRecord*>(allocOrReport(sizeof(FontRecord), 293));
  if (!font) {
    if (file) hostFclose(file);
    return dflt;
  }
  // freeRecord depends on this: the failure exits below hand it records that are only partly
  // filled.
  std::memset(font, 0, sizeof *font);
  if (trueType) {
    font->trueTypeRequest = ttRequest;
    font->trueTypeRequest.styleKey = key;
    font->kind = FONT_KIND_TRUETYPE;
    font->above = 1000;
  } else {
    // The signature decides the kind, and the kind decides which header and index readers may
    // follow.
    if (!shxReadSignature(file, font) || !(font->kind & wanted)) {
      fontNoteMissing(db, missingName);
      noteFontStandIn(missingName, false, "cannot be read as a shape font");
      freeRecord(font);
      hostFclose(file);
      return dflt;
    }
    font->trueTypeRequest.styleKey = -1;
  }
  std::strcpy(font->path, path);
  std::strcpy(font->requestName, request);

  if (!trueType) {
    // The length is the bound against which the readers check the offsets found in the file.
    int32_t length = hostFileLength(file);
    int32_t info = -1;
    if (fontBaseKind(font) == FONT_KIND_BIG) {
      // The two readers share the file position, so the index can only be read after the header.
      if (!shxReadBigFontHeader(file, font) || !shxReadBigFontIndex(file, font, length, &info)) {
        freeRecord(font);
        hostFclose(file);
        return nullptr;
      }
      // The shape data, from the data start to the end, into a blob.
      auto* buffer = static_cast<uint8_t*>(allocOrReport(4096, 293));
      font->bigData = buffer ? blobCreate(4096) : nullptr;
      BlobStream* w = font->bigData ? blobOpenWrite(font->bigData) : nullptr;
      bool ok = w != nullptr && hostFseek(file, font->bigDataStart, 0) == 0;
      while (ok) {
        size_t got = hostFread(buffer, 1, 4096, file);
        if (got == 0) break;
        if (!blobWrite(w, buffer, static_cast<int32_t>(got))) ok = false;
      }
      if (w) blobCloseWrite(w);
      hostFree(buffer);
      if (ok) font->bigReader = blobOpenRead(font->bigData);
      // One test covers all the steps above, since any failure leaves the reader null. Memory
      // trouble is reported only if the buffer was obtained, because a failed buffer has already
      // been reported.
      if (!font->bigReader) {
        if (buffer) engReportNoMemory(ENG_ERR_BUILTIN_FONTS);
        freeRecord(font);
        hostFclose(file);
        return nullptr;
      }
    } else {
      if (!shxReadShapeHeader(file, font) || !shxReadShapeIndex(file, font, length, &info)) {
        freeRecord(font);
        hostFclose(file);
        return gEngine->builtinSimplex;
      }
      // 20000 bytes give 20000 / 8192 + 1 = 3 pages. An exact multiple gets one more page with no
      // bytes in it. The cap keeps the count within the 16-bit pageCount.
      int32_t pageCount = length / FONT_PAGE_SIZE + 1;
      if (pageCount > 0x7FFF) pageCount = 0x7FFF;
      font->pages = static_cast<FontPage*>(allocOrReport(pageCount * sizeof(FontPage), 293));
      if (!font->pages) {
        freeRecord(font);
        hostFclose(file);
        return gEngine->builtinSimplex;
      }
      // Zeroed and counted before loading, so that a failure halfway frees the pages read so far
      // and meets null for the rest.
      std::memset(font->pages, 0, pageCount * sizeof(FontPage));
      font->pageCount = static_cast<int16_t>(pageCount);
      // Pages start at the beginning of the file, header included, so the absolute offsets of the
      // index apply directly: offset 10000 is byte 1808 of page 1.
      hostFseek(file, 0, 0);
      for (int i = 0; i < pageCount; ++i) {
        FontPage& p = font->pages[i];
        p.fileOffset = i * FONT_PAGE_SIZE;
        p.data = static_cast<uint8_t*>(allocOrReport(FONT_PAGE_SIZE, 293));
        if (!p.data) {
          freeRecord(font);
          hostFclose(file);
          return gEngine->builtinSimplex;
        }
        p.bytesRead = static_cast<int32_t>(hostFread(p.data, 1, FONT_PAGE_SIZE, file));
      }
    }
    if (info >= 0) readFontInfo(file, font, info, length);
    hostFclose(file);
  }

  // Appended at the end of the list.
  FontRecord** tail = &db->fontList;
  while (*tail) tail = &(*tail)->next;
  *tail = font;
  // The mark is added to the kind without replacing it, so tests of the base kind must mask it
  // off.
  if (equalNoCaseAscii(lastComponent(font->path), "SIMPLEX6.SHX")) font->kind |= FONT_KIND_SIMPLEX6;
  return font;
}

namespace {
// Shared by all drawings; it is emptied only when the names are taken.
std::vector<std::string> gShapeFilesNotDrawn;
}  // namespace

void fontNoteShapesNotDrawn(const char* fileName) {
  if (!fileName || !fileName[0]) return;
  std::string name = lastComponent(fileName);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name.find('.') == std::string::npos) name += ".shx";
  // Said once per drawing: a linetype asks for its shape at every dash.
  for (const std::string& n : gShapeFilesNotDrawn)
    if (n == name) return;
  engNote(("shape file " + name + " is missing; its shapes are not drawn").c_str());
  // Beyond 256 names nothing more is stored, so the list cannot grow without limit.
  if (gShapeFilesNotDrawn.size() < 256) gShapeFilesNotDrawn.push_back(name);
}

std::vector<std::string> fontTakeShapeFilesNotDrawn() {
  std::vector<std::string> out;
  // The swap hands over the names and leaves the kept list empty in one step.
  out.swap(gShapeFilesNotDrawn);
  return out;
}

// Compares the end of the path without regard to case, because records hold their paths in upper
// case and the constant is in lower case.
bool fontIsFallback(const FontRecord* f) {
  if (!f) return false;
  size_t n = strnlen(f->path, sizeof f->path), k = sizeof FONT_FALLBACK_FILE - 1;
  if (n < k) return false;
  for (size_t i = 0; i < k; ++i) {
    char a = f->path[n - k + i], b = FONT_FALLBACK_FILE[i];
    if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
    if (a != b) return false;
  }
  // The match must be the whole last component: a longer file name that merely ends in the same
  // letters is not the fallback.
  return n == k || f->path[n - k - 1] == '/' || f->path[n - k - 1] == '\\';
}

namespace {

// The big fonts CAD programs ship, by the code page of their double-byte codes.
struct KnownBigFont {
  const char* stem;
  uint16_t codePage;
};
// File names without folder or extension; the comparison ignores letter case.
const KnownBigFont kKnownBigFonts[] = {
    {"gbcbig", 936},   {"hztxt", 936},  {"chineset", 950}, {"bigfont", 932}, {"extfont", 932},
    {"extfont2", 932}, {"whgtxt", 949}, {"whgdtxt", 949},  {"whtgtxt", 949}, {"whtmtxt", 949},
};

// Gives the Windows character set number for a double-byte code page. 0 tells the caller that the
// page is not one of these four.
int charsetOfCodePage(uint16_t cp) {
  switch (cp) {
    case 932:
      return 128;
    case 936:
      return 134;
    case 949:
      return 129;
    case 950:
      return 136;
    default:
      return 0;
  }
}

}  // namespace

// Folder and extension are removed before the look-up, so a path ending in "GBCBIG.SHX" gives 936.
uint16_t fontBigFontCodePage(const char* bigFontName) {
  if (!bigFontName) return 0;
  std::string stem = lastComponent(bigFontName);
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  for (const KnownBigFont& k : kKnownBigFonts)
    if (equalNoCaseAscii(stem.c_str(), k.stem)) return k.codePage;
  return 0;
}

FontRecord* fontFindBigStandIn(DrawingDb* db, const char* bigFontName) {
  if (!gEngine || !db || !bigFontName || !bigFontName[0]) return nullptr;
  uint16_t windowsCp = fontBigFontCodePage(bigFontName);
  if (!windowsCp) {
    int16_t drawingCp = db->headerVars ? db->headerVars->DWGCODEPAGE : 0;
    // The variable is used as a table index, so it is checked against the table's range first.
    if (drawingCp >= 0 && drawingCp < CP_NUMBER_COUNT) windowsCp = cpTable[drawingCp].windowsCodePage;
  }
  int charset = charsetOfCodePage(windowsCp);
  if (!charset) return nullptr;
  // The request is the big font's file name in lower case: the face finder answers a file
  // name it cannot find with a substitute of the character set.
  std::string file = lastComponent(bigFontName);
  if (file.size() >= 200) return nullptr;
  for (char& c : file)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (file.find('.') == std::string::npos) file += ".shx";
  // The character set sits in bits 8 to 15 of a style key: 134 gives 0x8600.
  int32_t key = charset << 8;
  std::string marker = file + "|cjk";
  if (fontIsMissing(db, marker.c_str())) return nullptr;
  if (FontRecord* hit = fontFindByRequest(db, marker.c_str(), key)) return hit;

  char path[FONT_NAME_SIZE] = {};
  TrueTypeFontRequest request{};
  fontResolveTrueType(db, file.c_str(), nullptr, key, 0, path, &request);
  // The path alone proves nothing, since faceName went in filled with the file name. altFaceName
  // went in empty, so text in it can only come from the host and shows that a face was found.
  if (!path[0] || !request.altFaceName[0]) {
    fontNoteMissing(db, marker.c_str());
    return nullptr;
  }
  auto* font = static_cast<FontRecord*>(allocOrReport(sizeof(FontRecord), 293));
  if (!font) return nullptr;
  std::memset(font, 0, sizeof *font);
  font->trueTypeRequest = request;
  font->trueTypeRequest.styleKey = key;
  font->kind = FONT_KIND_TRUETYPE;
  font->above = 1000;
  font->standInCodePage = cpFromWindowsCodePage(windowsCp);
  copyBounded(font->path, path, sizeof font->path);
  engUpperCaseMbcs(font->path, codePage());
  copyBounded(font->requestName, marker.c_str(), sizeof font->requestName);
  FontRecord** tail = &db->fontList;
  while (*tail) tail = &(*tail)->next;
  *tail = font;
  return font;
}

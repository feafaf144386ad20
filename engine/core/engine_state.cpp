// The engine's global record, its start and stop, and the small helpers every part shares.
#include "engine/core/engine_state.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/core/initdata.h"
#include "engine/text/font.h"
#include "engine/core/error_codes.h"

EngineState* gEngine = nullptr;

namespace {

// Kept outside the engine record so that it can be set before engStart and outlasts engStop.
// engStart copies it, so a change reaches only the next start.
EngOutOfMemoryHook gDefaultOutOfMemoryHook = nullptr;

constexpr size_t BIG_READ_BUFFER = 131072;
constexpr size_t SMALL_READ_BUFFER = 32768;

// Releases the reader buffers and the record of a start that got this far, and tells the host.
void releaseStart(EngineState* e, bool hostStarted) {
  // Buffers the start did not get to are still null from the clearing in engStart.
  hostFree(e->readBuffer32b);
  hostFree(e->readBuffer32a);
  hostFree(e->readBuffer128b);
  hostFree(e->readBuffer128a);
  gEngine = nullptr;
  hostFree(e);
  // The same hook serves start and release; by this call gEngine is already null, while at the
  // start it points at the record.
  if (hostStarted) hostInitHook();
}

// The code is passed by value, so it survives the freeing of the record it may have been read
// from.
int16_t failStart(EngineState* e, bool hostStarted, int16_t code, int16_t* out) {
  releaseStart(e, hostStarted);
  if (out) *out = code;
  return 0;
}

}  // namespace

// Does nothing while there is no engine record, so a failure to allocate the record itself reaches
// only the caller of engStart.
void engReportNoMemory(int32_t code) {
  if (!gEngine) return;
  gEngine->errorCode = code;
  if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
}

int16_t engStart(const char* path, int16_t* code) {
  if (gEngine) {
    if (code) *code = ENG_OK;
    return 1;
  }
  auto* e = static_cast<EngineState*>(hostMalloc(sizeof(EngineState)));
  if (!e) {
    if (code) *code = ENG_ERR_ENGINE_STATE;
    return 0;
  }
  std::memset(e, 0, sizeof(EngineState));
  // The hooks are set and gEngine is published before the steps below, so a failed buffer
  // allocation can already be reported through engReportNoMemory.
  e->fontFileFinder = engDefaultFileFinder;
  e->outOfMemoryHook = gDefaultOutOfMemoryHook;
  gEngine = e;

  // A host that cannot start has no error code of its own; the caller still needs one.
  if (!hostInitHook()) return failStart(e, false, ENG_ERR_ENGINE_STATE, code);

  struct {
    uint8_t** buffer;
    size_t size;
    int16_t code;
  } const buffers[] = {{&e->readBuffer128a, BIG_READ_BUFFER, ENG_ERR_READ_BUFFER_128A},
                       {&e->readBuffer128b, BIG_READ_BUFFER, ENG_ERR_READ_BUFFER_128B},
                       {&e->readBuffer32a, SMALL_READ_BUFFER, ENG_ERR_READ_BUFFER_32A},
                       {&e->readBuffer32b, SMALL_READ_BUFFER, ENG_ERR_READ_BUFFER_32B}};
  // Each buffer has its own error code, stored before the attempt. If the third allocation fails,
  // the first two are freed by releaseStart and the fourth is never tried.
  for (const auto& b : buffers) {
    e->errorCode = b.code;
    *b.buffer = static_cast<uint8_t*>(hostMalloc(b.size));
    if (!*b.buffer) {
      engReportNoMemory(b.code);
      return failStart(e, true, b.code, code);
    }
  }

  // The reason for a failure is taken from errorCode here, before failStart frees the record.
  if (!initReadDataFile(path)) return failStart(e, true, static_cast<int16_t>(e->errorCode), code);
  if (!fontCreateBuiltins()) {
    // The data file has been read by now, so its tables must go while the record that points at
    // them still exists.
    initReleaseTables();
    return failStart(e, true, ENG_ERR_BUILTIN_FONTS, code);
  }

  e->errorCode = ENG_OK;
  e->permissiveLoad = 0;
  e->readerOptions[0] = 0;
  e->readerOptions[1] = 0;
  e->readerOptions[2] = 0;
  e->readerOptions[3] = 1;
  std::memset(e->nullHandle.b, 0, 8);
  std::memset(e->firstHandle.b, 0, 8);
  // Handles are stored with the highest byte first, so a 1 in b[7] makes this the handle with
  // value 1.
  e->firstHandle.b[7] = 1;
  e->drawingCodePage = 0;
  e->dwgReaderOption = 1;
  e->xdataStringMode = 0;
  e->pfbHeightFactor = 0.5;
  e->textFlag = 0;
  if (code) *code = ENG_OK;
  return 1;
}

// Harmless when the engine is not started. The tables and built-in fonts are released while
// gEngine still points at the record; only then is it cleared and freed.
void engStop() {
  EngineState* e = gEngine;
  if (!e) return;
  initReleaseTables();
  hostFree(e->readBuffer128a);
  hostFree(e->readBuffer128b);
  hostFree(e->readBuffer32a);
  hostFree(e->readBuffer32b);
  fontFreeBuiltins();
  gEngine = nullptr;
  hostFree(e);
  hostInitHook();
}

void engSetDefaultOutOfMemoryHook(EngOutOfMemoryHook hook) { gDefaultOutOfMemoryHook = hook; }

// Like the setters below, this is lost when no engine is started. The value lives in the record,
// so it has to be set after engStart and again after every restart.
void engSetFontFileFinder(EngFontFileFinder finder) {
  if (gEngine) gEngine->fontFileFinder = finder;
}

void engSetTrueTypeResolver(EngTrueTypeResolver resolver) {
  if (gEngine) gEngine->trueTypeResolver = resolver;
}

void engSetLoadProgressCallback(EngProgressHook hook) {
  if (gEngine) gEngine->loadProgressHook = hook;
}

void engSetEntityFreeHook(int32_t value) {
  if (gEngine) gEngine->entityFreeHook = value;
}

namespace {

// Cuts silently: a text of 300 bytes becomes 255 and a terminator, so out must hold
// ENG_FINDER_PATH bytes.
void copyBounded(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(ENG_FINDER_PATH)) n = ENG_FINDER_PATH - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Names stay as the drawing wrote them: the host hooks read '\' and '/' alike, and turning
// '/' into '\' would make every Linux path fail.
int engDefaultFileFinder(char* name, char* pathOut, void*) {
  if (!name || !pathOut) return 0;
  copyBounded(pathOut, name);
  if (hostAccess(name, 0) == 0) return 1;

  // Ends up behind the last separator of either kind: "fonts\txt.shx" gives "txt.shx". A name with
  // no separator leaves it null and one that ends in a separator leaves it empty; both skip this
  // probe.
  const char* base = nullptr;
  for (const char* p = name; *p; ++p)
    if (isSeparator(*p)) base = p + 1;
  if (base && *base && hostAccess(base, 0) == 0) {
    copyBounded(pathOut, base);
    return 1;
  }
  // A name with a colon, such as a drive path, cannot be joined to a folder. pathOut already holds
  // the name from the first copy.
  if (std::strchr(name, ':')) return 0;

  const char* acad = std::getenv("ACAD");
  if (!acad) return 0;
  size_t nameLength = std::strlen(name);
  char candidate[ENG_FINDER_PATH];
  const char* p = acad;
  while (*p) {
    // One folder: up to ';', or up to ':' unless that colon ends a drive letter ("C:\fonts").
    const char* start = p;
    while (*p && *p != ';') {
      // For example "C:\fonts;/usr/share:/opt" splits into "C:\fonts", "/usr/share" and "/opt":
      // the first colon follows a single letter at the start of its folder, the second does not.
      if (*p == ':' && !(p - start == 1 && ((*start >= 'A' && *start <= 'Z') || (*start >= 'a' && *start <= 'z'))))
        break;
      ++p;
    }
    size_t folderLength = static_cast<size_t>(p - start);
    // Steps over the separator but not over the end of the text. Two separators in a row give an
    // empty folder, which is skipped.
    if (*p) ++p;
    if (folderLength == 0) continue;
    bool slash = isSeparator(start[folderLength - 1]);
    // The length without the terminator: "/fonts" and "txt.shx" give 6 + 1 + 7 = 14. A total equal
    // to the buffer size would leave no room for the terminator, hence the >= below.
    size_t total = folderLength + (slash ? 0 : 1) + nameLength;
    if (total >= sizeof candidate) continue;
    std::memcpy(candidate, start, folderLength);
    if (!slash) candidate[folderLength++] = '/';
    // The whole name is joined, folders included, and the extra byte brings its terminator along.
    std::memcpy(candidate + folderLength, name, nameLength + 1);
    if (hostAccess(candidate, 0) == 0) {
      copyBounded(pathOut, candidate);
      return 1;
    }
  }
  copyBounded(pathOut, name);
  return 0;
}

// Works in place and changes only the single bytes a to z; accented letters keep their case.
void engUpperCaseMbcs(char* name, int16_t codePage) {
  if (!name) return;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(name); *p; ++p) {
    if (cpIsLeadByte(*p, codePage)) {
      // The trail byte of a double-byte character may look like a letter; it is not one.
      if (!p[1]) break;
      // Lands on the trail byte, and the loop's own step then passes it. The break above stops a
      // lead byte at the end of the text from carrying the loop past the terminator.
      ++p;
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 'a' + 'A');
    }
  }
}

// Counts the bytes left after the leading zeros: a handle ending in 01 2C has length 2, and the
// null handle has length 0.
int8_t dbHandleLength(const DbHandle& handle) {
  int8_t length = 8;
  for (int i = 0; i < 8 && handle.b[i] == 0; ++i) --length;
  return length;
}

// Adds one from the last byte upwards, going on only while a byte wraps to 0: 00 FF becomes 01 00.
// Returns 0 when all eight bytes wrapped, which leaves the null handle.
int16_t dbHandleIncrement(DbHandle& handle) {
  for (int i = 7; i >= 0; --i) {
    if (++handle.b[i] != 0) return 1;
  }
  return 0;
}

// The table order is the meaning of versionCode: dbIsLegacyVersion compares with 4, the position
// of AC1009, so entries must not be moved.
int16_t dbVersionIndex(const char* version) {
  static const char* const versions[] = {"AC1002", "AC1003", "AC1004", "AC1006",
                                         "AC1009", "AC1012", "AC1014", "AC1015"};
  if (!version) return -1;
  for (int16_t i = 0; i < 8; ++i)
    if (std::strcmp(version, versions[i]) == 0) return i;
  return -1;
}

// With flag 0 a null drawing is not legacy, but one whose versionCode is still 0 from dbCreate is.
int16_t dbIsLegacyVersion(const DrawingDb* db, int16_t flag) {
  return (flag != 0 || (db && db->versionCode < 4)) ? 1 : 0;
}

// A null drawing gives 0, the same answer as a DWG file.
int16_t dbGetFileKind(const DrawingDb* db) { return db ? db->fileKind : 0; }
int16_t dbGetFileVersion(const DrawingDb* db) { return db ? db->versionCode : 0; }

#define RVX_CLASS_TYPE(accessor, slot) \
  uint16_t accessor(const DrawingDb* db) { return db ? db->classKinds[slot] : 0; }
// Name and slot are paired by hand here, and a wrong pair would still compile.
RVX_CLASS_TYPE(dbClassTypeArcAlignedText, DB_CLASS_ARCALIGNEDTEXT)
RVX_CLASS_TYPE(dbClassTypeWipeout, DB_CLASS_WIPEOUT)
RVX_CLASS_TYPE(dbClassTypeRText, DB_CLASS_RTEXT)
RVX_CLASS_TYPE(dbClassTypeHatch, DB_CLASS_HATCH)
RVX_CLASS_TYPE(dbClassTypeImage, DB_CLASS_IMAGE)
RVX_CLASS_TYPE(dbClassTypeLwPolyline, DB_CLASS_LWPOLYLINE)
RVX_CLASS_TYPE(dbClassTypeOle2Frame, DB_CLASS_OLE2FRAME)
RVX_CLASS_TYPE(dbClassTypeXrecord, DB_CLASS_XRECORD)
RVX_CLASS_TYPE(dbClassTypeDimAssoc, DB_CLASS_DIMASSOC)
RVX_CLASS_TYPE(dbClassTypeIdBuffer, DB_CLASS_IDBUFFER)
RVX_CLASS_TYPE(dbClassTypeSortEntsTable, DB_CLASS_SORTENTSTABLE)
RVX_CLASS_TYPE(dbClassTypeDictionaryVar, DB_CLASS_DICTIONARYVAR)
RVX_CLASS_TYPE(dbClassTypeImageDef, DB_CLASS_IMAGEDEF)
RVX_CLASS_TYPE(dbClassTypeImageDefReactor, DB_CLASS_IMAGEDEF_REACTOR)
RVX_CLASS_TYPE(dbClassTypeRasterVariables, DB_CLASS_RASTERVARIABLES)
RVX_CLASS_TYPE(dbClassTypeSpatialFilter, DB_CLASS_SPATIAL_FILTER)
RVX_CLASS_TYPE(dbClassTypeLayerIndex, DB_CLASS_LAYER_INDEX)
RVX_CLASS_TYPE(dbClassTypeSpatialIndex, DB_CLASS_SPATIAL_INDEX)
RVX_CLASS_TYPE(dbClassTypeObjectPtr, DB_CLASS_OBJECT_PTR)
RVX_CLASS_TYPE(dbClassTypeDictionaryWithDefault, DB_CLASS_ACDBDICTIONARYWDFLT)
RVX_CLASS_TYPE(dbClassTypePlaceholder, DB_CLASS_ACDBPLACEHOLDER)
RVX_CLASS_TYPE(dbClassTypeLayout, DB_CLASS_LAYOUT)
RVX_CLASS_TYPE(dbClassTypePlotSettings, DB_CLASS_PLOTSETTINGS)
RVX_CLASS_TYPE(dbClassTypeVbaProject, DB_CLASS_VBA_PROJECT)
RVX_CLASS_TYPE(dbClassTypeWipeoutVariables, DB_CLASS_WIPEOUTVARIABLES)
#undef RVX_CLASS_TYPE

double engVectorAngle(const double* v) {
  double x = v[0], y = v[1];
  // Avoids the division by zero; a vector of zero length also lands here and gives +90 degrees.
  if (x == 0.0) return y >= 0.0 ? M_PI / 2 : -M_PI / 2;
  double a = std::atan(y / x);
  // atan covers only the right half-plane, so the left half is moved by 180 degrees: (-1, 1) gives
  // -45 + 180 = 135, and (-1, -1) gives 45 - 180 = -135. A vector pointing straight left gives
  // -180.
  if (x < 0.0) return y > 0.0 ? a + M_PI : a - M_PI;
  return a;
}

// Tells whether the line from a to b, seen in x and y only, leans more than 15 degrees from the
// horizontal. A step of (10, 2) is about 11 degrees and gives 0; (10, 3) is about 17 and gives 1.
// Coincident points count as vertical and give 1.
uint8_t engIsOffHorizontal(const double* a, const double* b) {
  const double low = 0.2617993877991494;   // 15 degrees
  const double high = 2.8797932657906435;  // 165 degrees
  double d[2] = {b[0] - a[0], b[1] - a[1]};
  double angle = engVectorAngle(d);
  if (angle >= -low && angle <= low) return 0;
  // The same band for lines that run to the left, whose angles lie near +180 or -180 degrees;
  // swapping a and b therefore does not change the answer for distinct points.
  if (angle >= high || angle <= -high) return 0;
  return 1;
}

// Load entry points: release rules, the tag stream into memory, the order of the fill steps,
// progress and clean-up of a failed load.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include "engine/core/drawing_notes.h"
#include "engine/core/engine_state.h"
#include "engine/core/handle_index.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/table_free.h"
#include "engine/core/tables.h"
#include "engine/regen/arrowheads.h"
#include "engine/core/error_codes.h"
#include "platform/dwg/readers.h"
#include "platform/dwg/regular_file.h"

using rvx::dwg::Tag;
using rvx::dwg::TagError;
using rvx::dwg::TagSource;
using rvx::dwg::TagType;

namespace {

// The file being loaded, for fileReadBytes: its image, or its descriptor when it is streamed.
const uint8_t* gFileData = nullptr;
int gFileFd = -1;
size_t gFileSize = 0;
size_t gFilePos = 0;

struct FileImage {
  FileImage(const uint8_t* d, size_t n, int fd) {
    gFileData = d;
    gFileFd = fd;
    gFileSize = n;
    gFilePos = 0;
  }
  ~FileImage() {
    gFileData = nullptr;
    gFileFd = -1;
    gFileSize = gFilePos = 0;
  }
};

int dwgVersionIndex(const char* w) {
  static const char* const words[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009", "AC1012", "AC1014", "AC1015"};
  for (int i = 0; i < 8; ++i)
    if (std::memcmp(w, words[i], 6) == 0) return i;
  if (std::memcmp(w, "AC1013", 6) == 0) return 6;
  if (std::memcmp(w, "AC1500", 6) == 0) return 7;
  return -1;
}

void (*gOpenedHook)(const char*) = nullptr;
void (*gBetweenPassesHook)(const char*) = nullptr;
int16_t gLastLoadChanged = 0;
bool gKeepDwgEntities = false;
bool gDwgTagsOneByOne = false;

// The bytes of a file, read into memory at once. A mapped file could be cut short by another
// process while it is read, and touching the lost pages would end this one; read bytes stay.
// A regular file gives at most the length it had when it was opened (less when it is cut
// meanwhile); pipes and the like are read to their end.
struct FileBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  void* block = nullptr;  // anonymous memory holding a regular file's bytes
  size_t blockSize = 0;

  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { release(); }
  void release() {
    if (block) munmap(block, blockSize);
    block = nullptr;
    blockSize = 0;
    data = nullptr;
    size = 0;
  }

  // 0 when read, else the error code: READ_ERR_CANNOT_OPEN, or 2 when there is no memory for it.
  int32_t open(const char* path) {
    // Only regular files of a bounded size: a FIFO would block, a device never end.
    int64_t length = 0;
    int fd = rvx::openRegularForRead(path, nullptr, &length);
    if (fd < 0) return READ_ERR_CANNOT_OPEN;
    int32_t code = 0;
    if (gOpenedHook) gOpenedHook(path);
    if (length > 0) code = readRegular(fd, size_t(length));
    ::close(fd);
    return code;
  }

  // The same from an open descriptor of a regular file of that length, read from its start.
  int32_t readRegular(int fd, size_t length) {
    if (lseek(fd, 0, SEEK_SET) != 0) return READ_ERR_CANNOT_OPEN;
    // Fresh anonymous memory in large pages where the system gives them: a drawing of tens of
    // megabytes then costs few page faults.
    void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return 2;
    block = m;
    blockSize = length;
    if (length >= (size_t(4) << 20)) madvise(m, length, MADV_HUGEPAGE);
    auto* bytes = static_cast<uint8_t*>(m);
    size_t got = 0;
    while (got < length) {
      ssize_t n = ::read(fd, bytes + got, length - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return READ_ERR_CANNOT_OPEN;
      if (n == 0) break;  // cut short since it was opened
      got += size_t(n);
    }
    data = bytes;
    size = got;
    return 0;
  }
};

bool isDwg(const uint8_t* d, size_t n) { return n >= 6 && d[0] == 'A' && d[1] == 'C'; }

// Release rule of a DWG word: 0 to read it, else the error code.
int32_t dwgWordError(const uint8_t* d) {
  const char* w = reinterpret_cast<const char*>(d);
  if (std::memcmp(w, "AC1018", 6) == 0) return READ_ERR_R2004;
  int idx = dwgVersionIndex(w);
  if (idx < 0) return READ_ERR_VERSION;
  if (std::memcmp(w, "AC1013", 6) == 0 && !gEngine->permissiveLoad) return READ_ERR_VERSION;
  return 0;
}

// The error a DXF gets for the release its $ACADVER names (as dxfVersionIndex and the load read
// it), 0 when this reader reads it.
int32_t dxfVersionRefusal(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() != 6) return READ_ERR_VERSION;
  if (v == "AC1018") return READ_ERR_R2004;
  std::string word(v);
  int idx = dwgVersionIndex(word.c_str());
  return idx == -1 || (idx >= 0 && idx < 4) ? READ_ERR_VERSION : 0;
}

// $ACADVER of a DXF image without reading it all: -2 when absent.
int dxfVersionIndex(rvx::reader::Reader& r) {
  const auto& h = r.sections[rvx::reader::SEC_HEADER];
  if (!h.present) return -2;
  for (size_t i = h.begin; i + 1 < h.end; ++i)
    if (r.tags[i].code == 9 && r.str(r.tags[i]) == "$ACADVER") {
      std::string v = r.text(r.tags[i + 1]);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v.size() != 6) return -1;
      if (v == "AC1018") return -3;
      return dwgVersionIndex(v.c_str());
    }
  return -2;
}

}  // namespace

namespace rvx::reader {

int64_t Reader::asIntOther(const RTag& t) const {
  switch (TagType(t.type)) {
    case TagType::Int16:
    case TagType::Int32:
    case TagType::Int64:
    case TagType::Bool:
      return t.i;
    case TagType::Double:
      return (t.d > 2e9 || t.d < -2e9 || t.d != t.d) ? 0 : int64_t(t.d);
    case TagType::Handle:
      return int64_t(handleValue(t));
    default: {
      int64_t v = 0;
      auto s = str(t);
      const char* p = s.data();
      size_t n = s.size();
      rvx::dwg::trimBlanks(p, n);
      if (rvx::dwg::parseDxfInt(p, n, &v)) return v;
      double d = 0;
      if (rvx::dwg::parseDxfDouble(p, n, &d) && d < 2e9 && d > -2e9) return int64_t(d);
      return 0;
    }
  }
}

double Reader::asDoubleOther(const RTag& t) const {
  switch (TagType(t.type)) {
    case TagType::Double:
      return t.d == t.d ? t.d : 0.0;
    case TagType::Int16:
    case TagType::Int32:
    case TagType::Int64:
    case TagType::Bool:
      return double(t.i);
    default: {
      double d = 0;
      auto s = str(t);
      const char* p = s.data();
      size_t n = s.size();
      rvx::dwg::trimBlanks(p, n);
      if (rvx::dwg::parseDxfDouble(p, n, &d) && d == d) return d;
      return 0.0;
    }
  }
}

std::string_view Reader::strOther(const RTag& t) const {
  if (t.type == TagType::Binary) return std::string_view(textBase + t.off, t.len);
  if (t.type == TagType::Handle) return handleText(t);
  return {};
}

std::string_view Reader::handleText(const RTag& t) const {
  if (t.spare == kTextHandle) return std::string_view(arena.data() + t.off, t.len);
  char hex[16];
  const size_t n = rvx::dwg::upperHex(t.h, hex);
  constexpr size_t kChunk = 4096;
  if (handleTexts.empty() || kChunk - handleTextsUsed < n) {
    handleTexts.push_back(std::make_unique<char[]>(kChunk));
    handleTextsUsed = 0;
  }
  char* at = handleTexts.back().get() + handleTextsUsed;
  std::memcpy(at, hex, n);
  handleTextsUsed += n;
  return std::string_view(at, n);
}

uint64_t Reader::asHandle(const RTag& t) const {
  if (TagType(t.type) == TagType::Handle) return handleValue(t);
  uint64_t v = 0;
  auto s = str(t);
  const char* p = s.data();
  size_t n = s.size();
  rvx::dwg::trimBlanks(p, n);
  return rvx::dwg::parseHexHandle(p, n, &v) ? v : 0;
}

bool Reader::tick(size_t at) {
  // Tags after the streamed section stand behind its share of the work.
  if (entitiesStreamed && at >= streamAt) at += streamUnits;
  return report(at);
}

bool Reader::tickStream(uint64_t done) {
  size_t unit = streamBytes ? size_t(double(done) / double(streamBytes) * double(streamUnits)) : 0;
  return report(streamAt + (unit < streamUnits ? unit : streamUnits));
}

bool Reader::report(size_t at) {
  if (!gEngine->loadContinue) return false;
  size_t pct = progressTotal ? (at * 100 / progressTotal) : 100;
  int step = int(pct / 4) * 4;
  if (step > 100) step = 100;
  if (step > progressDone) {
    progressDone = step;
    if (gEngine->loadProgressHook) gEngine->loadProgressHook(step);
  }
  return gEngine->loadContinue != 0;
}

std::string upperName(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

void copyField(char* dst, size_t cap, std::string_view s) {
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

DbHandle readerNewHandle(Reader& r) {
  DbHandle h{};
  for (int guard = 0; guard < 1000000; ++guard) {
    if (!dbNextHandle(r.db, &h)) return DbHandle{};
    if (!dbIndexFind(r.db, &h, r.db->indexRoot)) return h;
  }
  return DbHandle{};
}

DbHandle readerRecordHandle(Reader& r, uint64_t fileHandle) {
  if (fileHandle == 0 || !r.hasHandles) return readerNewHandle(r);
  DbHandle h = toHandle(fileHandle);
  // Records mostly come in handle order: a handle above every one registered since the load
  // began cannot be taken yet, and needs no search.
  if (fileHandle > fromHandle(gEngine->highestHandle)) return h;
  if (!dbIndexFind(r.db, &h, r.db->indexRoot)) return h;
  // Used twice: the later record gets a new handle; references keep naming the first.
  DbHandle n = readerNewHandle(r);
  r.remap.emplace(fileHandle, fromHandle(n));
  return n;
}

DbHandle readerFileHandle(Reader& r, uint64_t fileHandle, bool* unsearched) {
  *unsearched = false;
  if (fileHandle == 0 || !r.hasHandles || fileHandle > fromHandle(gEngine->highestHandle))
    return readerRecordHandle(r, fileHandle);
  *unsearched = true;
  return toHandle(fileHandle);
}

DbHandle readerHandleTaken(Reader& r, uint64_t fileHandle) {
  DbHandle n = readerNewHandle(r);
  if (!dbHandleIsNull(n)) r.remap.emplace(fileHandle, fromHandle(n));
  return n;
}

DbHandle readerRef(Reader&, uint64_t fileHandle) {
  if (fileHandle == 0) return DbHandle{};
  return toHandle(fileHandle);
}

}  // namespace rvx::reader

using namespace rvx::reader;

namespace {

// Keeps the tags of the source; false on a stream error (error code set). With `stream`, the
// records of the first ENTITIES section are passed over (their handles still count for the
// handle seed) and readerEntities reads them again from the file, its image or (a DWG) the
// same source gone back to them.
bool collectTags(TagSource& src, Reader& r, bool stream) {
  Tag t;
  bool afterSection = false;
  uint32_t poll = 0;
  // A DXF's release is known once its header names it: one this reader refuses is refused
  // there, rather than after the rest of the file has been read only to be dropped.
  enum { BeforeHeader, InHeader, VersionNext, Done } version = r.dwg ? Done : BeforeHeader;
  while (src.next(t)) {
    if ((++poll & 1023) == 0 && !gEngine->loadContinue) {
      gEngine->errorCode = READ_ERR_STOPPED;
      return false;
    }
    if (!readerKeepTag(r, t)) {
      gEngine->errorCode = READ_ERR_DAMAGED;
      return false;
    }
    if (version != Done) {
      if (version == VersionNext) {
        version = Done;
        if (t.type == rvx::dwg::TagType::String)
          if (int32_t refused = dxfVersionRefusal(t.text())) {
            gEngine->errorCode = refused;
            return false;
          }
      } else if (version == BeforeHeader) {
        if (afterSection && t.code == 2 && t.text() == "HEADER") version = InHeader;
      } else if (t.code == 9 && t.text() == "$ACADVER") {
        version = VersionNext;
      } else if (t.code == 0 && (t.text() == "ENDSEC" || t.text() == "SECTION" || t.text() == "EOF")) {
        version = Done;
      }
    }
    bool section = t.code == 0 && t.text() == "SECTION";
    if (stream && afterSection && !r.entitiesStreamed && t.code == 2 && t.text() == "ENTITIES") {
      r.entitiesResume = src.resumePoint(&r.entitiesAt);
      // A DWG's records are handed out again by the same source; one that cannot go back
      // keeps them with the rest.
      if ((r.dwg || r.rewindable) && !r.entitiesResume) stream = false;
    }
    if (stream && afterSection && !r.entitiesStreamed && t.code == 2 && t.text() == "ENTITIES") {
      r.entitiesStreamed = true;
      r.streamAt = r.own.size();
      uint64_t from = src.position();
      bool ended = src.skipSection(t, &r.highest);
      r.streamEnded = ended;
      r.streamBytes = src.position() - from;
      r.streamUnits = size_t(r.streamBytes / 16);
      // A DWG counts the records' tags themselves, as when they are kept.
      rvx::dwg::TagResume after;
      if ((r.dwg || r.rewindable) && src.resumePoint(&after) && after.given > r.entitiesAt.given)
        r.streamUnits = size_t(after.given - r.entitiesAt.given - (ended ? 1 : 0));
      if (!ended) break;
      if (!readerKeepTag(r, t)) {
        gEngine->errorCode = READ_ERR_DAMAGED;
        return false;
      }
      section = t.code == 0 && t.text() == "SECTION";
    }
    afterSection = section;
  }
  r.showOwn();
  if (src.error() != TagError::None) {
    gEngine->errorCode = READ_ERR_DAMAGED;
    return false;
  }
  return true;
}

// collectTags for a source that holds its tags: they are copied as they stand (16 bytes each,
// their texts left in the source's pool), in runs, with the same passes over the ENTITIES
// section, the same checks, the same resume point and the same progress shares.
bool collectHeldTags(const TagSource& src, Reader& r, bool stream) {
  const rvx::dwg::HeldTags& h = r.held;
  r.textBase = h.pool;
  uint64_t total = 0;
  for (size_t k = 0; k < h.runCount; ++k) total += h.runs[k].second - h.runs[k].first;
  r.heldTotal = total;
  r.heldSize = src.size();
  size_t run = 0;
  uint32_t at = h.runCount ? h.runs[0].first : 0, end = h.runCount ? h.runs[0].second : 0;
  uint32_t copyFrom = at;
  uint64_t given = 0;
  auto flush = [&](uint32_t upTo) {
    if (upTo > copyFrom) r.own.insert(r.own.end(), h.tags + copyFrom, h.tags + upTo);
    copyFrom = upTo;
  };
  // Moves to the next run once this one is done; false at the end of the tags.
  auto settle = [&]() {
    while (at == end) {
      flush(end);
      if (++run >= h.runCount) return false;
      at = copyFrom = h.runs[run].first;
      end = h.runs[run].second;
    }
    return true;
  };
  bool afterSection = false;
  uint32_t poll = 0;
  while (settle()) {
    // The rest of this run up to the ENTITIES section's name, with a local cursor (the one above
    // is shared with settle). Only groups 0 and 2 can start or name a section.
    uint32_t k = at;
    bool entities = false;
    for (const RTag* tags = h.tags; k < end; ++k) {
      if ((++poll & 1023) == 0 && !gEngine->loadContinue) {
        gEngine->errorCode = READ_ERR_STOPPED;
        return false;
      }
      const RTag& t = tags[k];
      if (t.code != 0 && t.code != 2) {
        afterSection = false;
        continue;
      }
      if (stream && afterSection && !r.entitiesStreamed && t.code == 2 && r.str(t) == "ENTITIES") {
        entities = true;
        break;
      }
      afterSection = t.code == 0 && r.str(t) == "SECTION";
    }
    given += k - at;
    at = k;
    if (entities) {
      ++at;  // the name is kept
      ++given;
      flush(at);
      r.entitiesResume = true;
      r.entitiesAt.kind = rvx::dwg::SourceKind::Dwg;
      r.entitiesAt.offset = at;
      r.entitiesAt.line = run;
      r.entitiesAt.given = given;
      r.entitiesStreamed = true;
      r.streamAt = r.own.size();
      // Passes over the records up to the tag that ends the section, which is kept.
      bool ended = false;
      for (;;) {
        copyFrom = at;  // nothing of the section is kept
        if (!settle()) break;
        // The rest of this run, with a local cursor (the one above is shared with settle).
        uint32_t k = at;
        uint64_t highest = r.highest;
        for (const RTag* tags = h.tags; k < end; ++k) {
          const RTag& s = tags[k];
          if (s.code == 0 && (r.str(s) == "ENDSEC" || r.str(s) == "SECTION" || r.str(s) == "EOF")) {
            ended = true;
            break;
          }
          if ((s.code == 5 || s.code == 105) && s.type == TagType::Handle && s.h > highest) highest = s.h;
        }
        r.highest = highest;
        given += k - at;
        at = k;
        if (ended) break;
      }
      copyFrom = at;
      const uint64_t after = ended ? given + 1 : given;
      r.streamBytes = r.heldPosition(after) - r.heldPosition(r.entitiesAt.given);
      r.streamUnits = size_t(after - r.entitiesAt.given - (ended ? 1 : 0));
      if (!ended) break;
      const RTag& last = h.tags[at++];
      ++given;
      afterSection = r.str(last) == "SECTION";
    }
  }
  flush(at);
  r.showOwn();
  return true;
}

void findSections(Reader& r) {
  static const char* const names[SEC_COUNT] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
  size_t n = r.tags.size();
  for (size_t i = 0; i < n; ++i) {
    if (!(r.tags[i].code == 0 && r.str(r.tags[i]) == "SECTION")) continue;
    if (i + 1 >= n || r.tags[i + 1].code != 2) continue;
    std::string_view name = r.str(r.tags[i + 1]);
    size_t e = i + 2;
    while (e < n && !(r.tags[e].code == 0 &&
                      (r.str(r.tags[e]) == "ENDSEC" || r.str(r.tags[e]) == "SECTION" || r.str(r.tags[e]) == "EOF")))
      ++e;
    for (int s = 0; s < SEC_COUNT; ++s)
      if (name == names[s] && !r.sections[s].present) {
        r.sections[s].present = true;
        r.sections[s].begin = i + 2;
        r.sections[s].end = e;
      } else if (name == names[s] && s == SEC_ENTITIES) {
        // A damaged file may hold its entities in two sections; none of them is dropped.
        Range more;
        more.present = true;
        more.begin = i + 2;
        more.end = e;
        r.moreEntities.push_back(more);
      }
    i = e > i ? e - 1 : i;
  }
}

// The highest handle the file gives its records, so that new handles never collide.
void scanHandles(Reader& r) {
  uint64_t hi = r.highest;
  for (const RTag& t : r.own)
    if (t.code == 5 || t.code == 105) {
      uint64_t v = r.asHandle(t);
      if (v > hi) hi = v;
    }
  r.highest = hi;
}

DrawingDb* fail(DrawingDb* db, bool started) {
  int32_t code = gEngine->errorCode ? gEngine->errorCode : READ_ERR_DAMAGED;
  if (db) {
    if (started)
      dbClose(db);
    else {
      dbFreeTableHeads(db);
      hostFree(db);
    }
  }
  gEngine->errorCode = code;
  return nullptr;
}

int16_t gLastLoadCutShort = 0;

// Opens a stream over the whole of a file being loaded (a descriptor of its own, from the
// start); null with errno's reason when it cannot.
std::FILE* fileStream(int fd) {
  int d = dup(fd);
  if (d < 0) return nullptr;
  std::FILE* f = lseek(d, 0, SEEK_SET) == 0 ? fdopen(d, "rb") : nullptr;
  if (!f) ::close(d);
  return f;
}

DrawingDb* loadTags(Reader& r, std::unique_ptr<TagSource> src, bool stream, uint8_t fileKind, const uint8_t* data,
                    size_t size, const char* name);

// Loads from the bytes of a file, or (fd not -1) from the file itself: a DXF is then streamed
// twice from its descriptor instead of being held in memory.
// A DWG held in `owned` is let go once it is decoded.
DrawingDb* loadImage(const uint8_t* data, size_t size, const char* name, int fd = -1, uint64_t fileSize = 0,
                     FileBytes* owned = nullptr) {
  gEngine->errorCode = ENG_OK;
  gLastLoadCutShort = 0;
  gLastLoadChanged = 0;
  gEngine->loadContinue = 1;  // the host clears it (from the progress hook) to stop the load
  std::memset(&gEngine->highestHandle, 0, sizeof gEngine->highestHandle);
  if (gEngine->loadProgressHook) gEngine->loadProgressHook(0);

  Reader r;
  TagError terr = TagError::None;
  std::unique_ptr<TagSource> src;
  uint8_t fileKind = DB_FILE_DXF;
  if (fd >= 0) {
    std::FILE* f = fileStream(fd);
    if (!f) {
      gEngine->errorCode = READ_ERR_CANNOT_OPEN;
      return nullptr;
    }
    src = rvx::dwg::openTagSourceFile(f, fileSize, &terr);
    if (src && src->kind() == rvx::dwg::SourceKind::BinaryDxf) fileKind = DB_FILE_BINARY_DXF;
  } else if (isDwg(data, size)) {
    int32_t e = dwgWordError(data);
    if (e) {
      gEngine->errorCode = e;
      return nullptr;
    }
    r.dwg = true;
    r.version = dwgVersionIndex(reinterpret_cast<const char*>(data));
    fileKind = DB_FILE_DWG;
    src = rvx::dwg::makeDwgSource(data, size, &terr);
  } else {
    src = rvx::dwg::openTagSourceMemory(data, size, &terr);
    if (src && src->kind() == rvx::dwg::SourceKind::BinaryDxf) fileKind = DB_FILE_BINARY_DXF;
  }
  if (!src) {
    gEngine->errorCode = READ_ERR_DAMAGED;
    return nullptr;
  }
  // The file's bytes: a DWG is decoded by now and needs them no more.
  if (r.dwg && owned) {
    owned->release();
    data = nullptr;
    size = 0;
  }
  r.image = data;
  r.imageSize = size;
  r.fileFd = fd;
  r.fileSize = fileSize;
  r.fileName = name;
  if (fd >= 0) r.fileStamp = readerFileStamp(fd);
  if (!r.dwg) r.own.reserve(fd >= 0 ? 4096 : size / 64 + 64);
  return loadTags(r, std::move(src), !r.dwg || !gKeepDwgEntities, fileKind, data, size, name);
}

// The load from a tag source. stream: the ENTITIES section is read again from the file (or its
// image) when it is filled instead of being kept.
DrawingDb* loadTags(Reader& r, std::unique_ptr<TagSource> src, bool stream, uint8_t fileKind, const uint8_t* data,
                    size_t size, const char* name) {
  // A source that holds its tags is read in place; it then lives as long as the reader.
  if (!gDwgTagsOneByOne && src->heldTags(&r.held)) {
    if (!collectHeldTags(*src, r, stream)) return nullptr;
  } else if (!collectTags(*src, r, stream)) {
    return nullptr;
  }
  gLastLoadCutShort = !r.dwg && !src->sawEof() && !src->endedAfterClosedSection() ? 1 : 0;
  if (!r.dwg && src->endedAfterClosedSection()) engNote(TagSource::kMissingEofNote);
  // Objects of a DWG that could not be decoded are passed over by the decoder; the user hears
  // of them once the drawing has loaded.
  size_t unreadableObjects = 0;
  bool moreUnreadable = src->warningCount() > src->keptWarnings();
  for (size_t i = 0; i < src->keptWarnings(); ++i) {
    const rvx::dwg::TagWarning& warning = src->warnings()[i];
    if (warning.code == TagError::BadObject || warning.handle != 0) ++unreadableObjects;
  }
  if (r.held.tags)
    r.heldSource = std::move(src);
  else if ((r.dwg || r.rewindable) && r.entitiesStreamed)
    r.entitySource = std::move(src);
  src.reset();
  findSections(r);
  if (!r.dwg) {
    int v = dxfVersionIndex(r);
    if (v == -3) {
      gEngine->errorCode = READ_ERR_R2004;
      return nullptr;
    }
    if (v == -1 || (v >= 0 && v < 4)) {
      gEngine->errorCode = READ_ERR_VERSION;
      return nullptr;
    }
    // R12 files may hold only an ENTITIES section and no version at all.
    r.version = v == -2 ? 4 : v;
    r.versionUnstated = v == -2;
    if (!r.sections[SEC_ENTITIES].present && !r.sections[SEC_HEADER].present) {
      gEngine->errorCode = READ_ERR_DAMAGED;
      return nullptr;
    }
  }
  scanHandles(r);
  r.progressTotal = r.own.size() + r.streamUnits;
  if (!r.progressTotal) r.progressTotal = 1;

  DrawingDb* db = dbCreate();
  if (!db) return nullptr;
  r.db = db;
  db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  db->modelSpaceEntities = dbListCreate();
  db->paperSpaceEntities = dbListCreate();
  if (!db->headerVars || !db->modelSpaceEntities || !db->paperSpaceEntities) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return fail(db, true);
  }
  std::memset(db->headerVars, 0, sizeof(HeaderVars));
  copyField(db->fileName, sizeof db->fileName, name ? name : "");
  db->fileKind = fileKind;
  db->versionCode = int16_t(r.version);
  dbResetBlockIndex(db);
  dbSetHandleSeed(db, &gEngine->firstHandle);
  if (dbHandleIsNull(db->handleSeed)) {
    DbHandle one = toHandle(1);
    dbSetHandleSeed(db, &one);
  }

  FileImage image(data, r.fileFd >= 0 ? size_t(r.fileSize) : size, r.fileFd);
  const int32_t allocFailures = hostAllocFailures();
  bool ok = false;
  try {
    ok = readerHeader(r) && readerClasses(r);
    if (ok) {
      uint64_t start = r.highest + 1;
      if (r.handSeed > start) start = r.handSeed;
      DbHandle seed = toHandle(start ? start : 1);
      dbSetHandleSeed(db, &seed);
    }
    ok = ok && readerObjects(r) && readerTables(r) && readerBlockHeaders(r) && readerBlocks(r) && readerEntities(r) &&
         readerFixups(r);
    if (ok) {
      arrowCreateAllBlocks(db);
      dbMarkBlockIndexDirty(db);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory in the reader's own working data: what was built so far goes with the drawing.
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return fail(db, true);
  }
  if (!ok) {
    if (!gEngine->loadContinue) gEngine->errorCode = READ_ERR_STOPPED;
    return fail(db, true);
  }
  // Record services that ran out of memory may have left a record out and gone on: the
  // drawing is then incomplete, so the load fails.
  if (hostAllocFailures() != allocFailures) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return fail(db, true);
  }
  if (gEngine->loadProgressHook && r.progressDone < 100) gEngine->loadProgressHook(100);
  if (unreadableObjects) {
    std::string text = std::to_string(unreadableObjects) + (moreUnreadable ? " or more" : "") +
                       (unreadableObjects == 1 && !moreUnreadable ? " damaged object" : " damaged objects") +
                       " (entities or table records) skipped as unreadable";
    engNote(text.c_str());
  }
  gEngine->errorCode = ENG_OK;
  return db;
}

}  // namespace

int16_t fileReadBytes(void* buffer, int32_t n) {
  if ((!gFileData && gFileFd < 0) || n < 0 || size_t(n) > gFileSize - gFilePos) return 0;
  if (gFileData) {
    std::memcpy(buffer, gFileData + gFilePos, size_t(n));
  } else {
    auto* to = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < size_t(n)) {
      ssize_t k = pread(gFileFd, to + got, size_t(n) - got, off_t(gFilePos + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return 0;
      got += size_t(k);
    }
  }
  gFilePos += size_t(n);
  return 1;
}

void readerTestSetOpenedHook(void (*hook)(const char*)) { gOpenedHook = hook; }
void readerTestSetBetweenPassesHook(void (*hook)(const char*)) { gBetweenPassesHook = hook; }

namespace rvx::reader {

Reader::FileStamp readerFileStamp(int fd) {
  Reader::FileStamp s;
  struct stat st;
  if (fstat(fd, &st) != 0) return s;
  s.size = uint64_t(st.st_size);
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.modifiedSec = st.st_mtim.tv_sec;
  s.modifiedNsec = st.st_mtim.tv_nsec;
  s.changedSec = st.st_ctim.tv_sec;
  s.changedNsec = st.st_ctim.tv_nsec;
  return s;
}

void readerBetweenPasses(const Reader& r) {
  if (gBetweenPassesHook && r.fileName) gBetweenPassesHook(r.fileName);
}

bool readerFileChanged() {
  gLastLoadChanged = 1;
  gEngine->errorCode = READ_ERR_CHANGED;
  return false;
}

}  // namespace rvx::reader
void readerTestKeepDwgEntities(bool keep) { gKeepDwgEntities = keep; }
void readerTestTakeDwgTagsOneByOne(bool oneByOne) { gDwgTagsOneByOne = oneByOne; }

void handleSwapBytes(uint8_t* handle) {
  for (int i = 0; i < 4; ++i) {
    uint8_t t = handle[i];
    handle[i] = handle[7 - i];
    handle[7 - i] = t;
  }
}

namespace {
const char kDxfReaders[] = "dxf";
const char kDwgReaders[] = "dwg";
}  // namespace

void fileInstallDxfReaders() { gEngine->dxfReaderTable = kDxfReaders; }
void fileInstallDwgReaders() { gEngine->dwgReaderTable = kDwgReaders; }

int32_t dbDwgReleaseRefusal(const uint8_t* head, size_t n) {
  if (!head || !isDwg(head, n)) return 0;
  // The permissive switch only widens what is read; without an engine the strict rule holds.
  if (std::memcmp(head, "AC1013", 6) == 0) return gEngine && gEngine->permissiveLoad ? 0 : READ_ERR_VERSION;
  return dwgWordError(head);
}

int16_t dbLastLoadCutShort() { return gLastLoadCutShort; }
int16_t dbLastLoadFileChanged() { return gLastLoadChanged; }

int16_t dbCheckFileVersion(const char* path) {
  std::FILE* f = rvx::fopenRegularForRead(path);
  if (!f) {
    gEngine->errorCode = READ_ERR_CANNOT_OPEN;
    return 1;
  }
  uint8_t head[64] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (isDwg(head, n)) {
    const char* w = reinterpret_cast<const char*>(head);
    if (dwgVersionIndex(w) < 0 && std::memcmp(w, "AC1018", 6) != 0) return -1;
    return 0;
  }
  // DXF: the version is in the header; read the file's tags as far as $ACADVER, as a stream.
  int64_t length = 0;
  int fd = rvx::openRegularForRead(path, nullptr, &length);
  if (fd < 0) {
    gEngine->errorCode = READ_ERR_CANNOT_OPEN;
    return 1;
  }
  if (gOpenedHook) gOpenedHook(path);
  std::FILE* stream = fileStream(fd);
  ::close(fd);
  if (!stream) {
    gEngine->errorCode = READ_ERR_CANNOT_OPEN;
    return 1;
  }
  TagError err = TagError::None;
  std::unique_ptr<TagSource> src;
  try {
    src = rvx::dwg::openTagSourceFile(stream, uint64_t(length), &err);
  } catch (const std::bad_alloc&) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    gEngine->errorCode = ENG_ERR_NO_MEMORY;
    return 1;
  }
  if (!src) return 0;
  Tag t;
  bool wantValue = false;
  int guard = 0;
  while (src->next(t) && ++guard < 100000) {
    if (wantValue) {
      std::string v(t.text());
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (v == "AC1018") return 0;  // answered by the load (309)
      int idx = v.size() == 6 ? dwgVersionIndex(v.c_str()) : -1;
      return (idx < 4) ? -1 : 0;
    }
    if (t.code == 9 && t.text() == "$ACADVER") wantValue = true;
    if (t.code == 0 && (t.text() == "ENDSEC" || t.text() == "EOF")) break;
  }
  return 0;
}

DrawingDb* dbLoadDrawingMemory(const void* data, size_t size, const char* name) {
  try {
    return loadImage(static_cast<const uint8_t*>(data), size, name);
  } catch (const std::bad_alloc&) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return nullptr;
  }
}

DrawingDb* dbLoadDrawingTags(std::unique_ptr<rvx::dwg::TagSource> tags, const char* name) {
  try {
    gEngine->errorCode = ENG_OK;
    gLastLoadCutShort = 0;
    gEngine->loadContinue = 1;
    std::memset(&gEngine->highestHandle, 0, sizeof gEngine->highestHandle);
    if (gEngine->loadProgressHook) gEngine->loadProgressHook(0);
    if (!tags || tags->kind() == rvx::dwg::SourceKind::Dwg) {
      gEngine->errorCode = READ_ERR_DAMAGED;
      return nullptr;
    }
    Reader r;
    uint8_t kind = tags->kind() == rvx::dwg::SourceKind::BinaryDxf ? DB_FILE_BINARY_DXF : DB_FILE_DXF;
    // No file image to read the entities again from: a source that can go back to them hands
    // them out again for the fill, so that they are not kept as tags beside its own drawing;
    // any other keeps them with the other sections.
    r.rewindable = true;
    // Room for every tag at once: only what is kept is ever touched, and a list grown step by
    // step would hold two copies of itself while it grows.
    r.own.reserve(size_t(tags->size()) + 64);
    return loadTags(r, std::move(tags), true, kind, nullptr, 0, name);
  } catch (const std::bad_alloc&) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return nullptr;
  }
}

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

DrawingDb* dbLoadDrawing(const char* path, int16_t, int16_t) {
  try {
    // Only regular files of a bounded size: a FIFO would block, a device never end.
    Descriptor file;
    int64_t length = 0;
    file.fd = path ? rvx::openRegularForRead(path, nullptr, &length) : -1;
    if (file.fd < 0) {
      gEngine->errorCode = READ_ERR_CANNOT_OPEN;
      return nullptr;
    }
    if (gOpenedHook) gOpenedHook(path);
    // A DWG is read whole (its objects are reached through offsets all over the file); a DXF is
    // read as a stream, so that no copy of a large file is held while its drawing is built.
    uint8_t head[8] = {};
    ssize_t got = length > 0 ? pread(file.fd, head, sizeof head, 0) : 0;
    if (got < 0) {
      gEngine->errorCode = READ_ERR_CANNOT_OPEN;
      return nullptr;
    }
    if (!isDwg(head, size_t(got))) return loadImage(nullptr, 0, path, file.fd, uint64_t(length));
    // A release this reader refuses is refused by its word, before the whole file is read.
    if (int32_t refused = dwgWordError(head)) {
      gEngine->errorCode = refused;
      return nullptr;
    }
    FileBytes data;
    int32_t code = length > 0 ? data.readRegular(file.fd, size_t(length)) : 0;
    if (code == 2) engReportNoMemory(ENG_ERR_NO_MEMORY);
    if (code) {
      gEngine->errorCode = code;
      return nullptr;
    }
    return loadImage(data.data, data.size, path, -1, 0, &data);
  } catch (const std::bad_alloc&) {
    engReportNoMemory(ENG_ERR_NO_MEMORY);
    return nullptr;
  }
}

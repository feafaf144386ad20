// Groups every record kind shares: extended data, reactors and extension dictionaries, and
// the class numbers of class-based kinds.
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/list.h"
#include "engine/core/reader/reader_common.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/xdata.h"

namespace rvx::reader {

// Turns the groups that records of every kind share into blobs, handles and class numbers.
// readerXdata and readerApplication102 take the caller's index by reference and leave it on the
// first tag they did not consume, so the caller's loop goes on from there. Class numbers start at
// 500: readerClasses numbers the entries of the CLASSES section in file order, and readerClassKind
// adds a class on demand when a name has no number yet. Both go through addClass, which keeps the
// class list, the name map, the slots and classCount in step.
MemBlob* readerXdata(Reader& r, size_t& i, size_t end) {
  MemBlob* blob = nullptr;
  BlobStream* s = nullptr;
  XdataItem& item = r.work->readerXdataItem;
  try {
    while (i < end && r.tags[i].code >= 1000 && r.tags[i].code <= 1071) {
      const RTag& t = r.tags[i];
      // The item is scratch shared by all calls, so the first 16 bytes are cleared of what the
      // previous item left there.
      std::memset(&item, 0, 16);
      item.code = int16_t(t.code);
      bool ok = true;
      int c = t.code;
      if (c == 1001) {
        item.v.handle = readerAppId(r, r.str(t));
      } else if (c == 1003) {
        item.v.handle = readerLayer(r, r.str(t));
      } else if (c == 1005) {
        item.v.handle = toHandle(r.asHandle(t));
      } else if (c == 1000) {
        copyField(item.v.text, 256, r.str(t));
      } else if (c == 1002) {
        item.v.control = r.str(t).find('}') != std::string_view::npos ? '}' : '{';
      } else if (c == 1004) {
        std::string_view bytes = r.str(t);
        // A chunk is cut at 255 bytes: one of 300 is stored as its first 255, with length 255.
        size_t n = bytes.size() < 255 ? bytes.size() : 255;
        std::memcpy(item.v.bytes, bytes.data(), n);
        item.length = int16_t(n);
      } else if (c >= 1010 && c <= 1013) {
        item.v.point[0] = r.asDouble(t);
        item.v.point[1] = item.v.point[2] = 0;
        // For a 1011, y must be a 1021 right behind and z a 1031; ++i consumes them, and one that
        // is left out stays 0.
        if (i + 1 < end && r.tags[i + 1].code == c + 10) item.v.point[1] = r.asDouble(r.tags[++i]);
        if (i + 1 < end && r.tags[i + 1].code == c + 20) item.v.point[2] = r.asDouble(r.tags[++i]);
      } else if (c >= 1040 && c <= 1042) {
        item.v.real = r.asDouble(t);
      } else if (c == 1070) {
        item.v.i16 = int16_t(r.asInt(t));
      } else if (c == 1071) {
        item.v.i32 = int32_t(r.asInt(t));
      } else {
        ok = false;  // 1020..1033 alone, 1006..1009: not items
      }
      ++i;
      if (!ok) continue;
      // The blob is made at the first usable item, so a record with none returns null instead of
      // an empty blob.
      if (!blob) {
        blob = blobCreate(1024);
        s = blob ? blobOpenWrite(blob) : nullptr;
        if (!s) {
          if (blob) blobDestroy(blob);
          return nullptr;
        }
      }
      if (!xdWriteItem(s, &item)) break;
    }
  } catch (...) {
    // Out of memory in the names looked up: the half-made blob goes.
    if (s) blobCloseWrite(s);
    if (blob) blobDestroy(blob);
    throw;
  }
  if (s) blobCloseWrite(s);
  return blob;
}

void readerApplication102(Reader& r, size_t& i, size_t end, MemBlob** reactors, int32_t* count, DbHandle* xdict) {
  std::string_view name = r.str(r.tags[i]);
  bool isReactors = name == "{ACAD_REACTORS";
  bool isXdict = name == "{ACAD_XDICTIONARY";
  ++i;
  BlobStream* s = nullptr;
  // A missing closing 102 does no more than end the group at the next record's 0.
  while (i < end && r.tags[i].code != 102 && r.tags[i].code != 0) {
    const RTag& t = r.tags[i];
    if (isXdict && t.code == 360 && xdict) *xdict = readerRef(r, r.asHandle(t));
    if (isReactors && t.code == 330 && reactors && count) {
      if (!*reactors) {
        *reactors = blobCreate(256);
        *count = 0;
      }
      // Opened once a call and for appending, so a second reactors group in the same record adds
      // to the handles of the first.
      if (*reactors && !s) s = blobOpenAppend(*reactors);
      DbHandle h = readerRef(r, r.asHandle(t));
      // Only a handle really written is counted, which keeps count equal to what the blob holds.
      if (s && blobWriteHandle(s, &h)) ++*count;
    }
    ++i;
  }
  if (s) blobCloseAppend(s);
  if (i < end && r.tags[i].code == 102) ++i;  // the closing "}"
}

static void setSlot(Reader& r, const std::string& upper, int16_t kind) {
  for (int slot = 0; slot < DB_CLASS_KIND_COUNT; ++slot) {
    const char* n = dbClassSlotName(slot);
    if (n && upperName(n) == upper) r.db->classKinds[slot] = uint16_t(kind);
  }
}

int16_t readerFindClassKind(Reader& r, std::string_view dxfName) {
  auto it = r.classKinds.find(upperName(dxfName));
  return it == r.classKinds.end() ? 0 : it->second;
}

static int16_t addClass(Reader& r, const ClassRecord& c) {
  uint8_t image[DB_LIST_LINK_SIZE + sizeof(ClassRecord)];
  std::memset(image, 0, DB_LIST_LINK_SIZE);
  std::memcpy(image + DB_LIST_LINK_SIZE, &c, sizeof c);
  std::memset(r.db->classMarkedUsed, 0, sizeof r.db->classMarkedUsed);
  // The name map, the slots and the count change only after the list has taken the copy, so a
  // refused class uses up no number.
  if (!dbListAddCopy(image, sizeof image, r.db->classes, DB_LIST_ADD_END, nullptr)) return 0;
  std::string u = upperName(c.dxfName);
  r.classKinds.emplace(u, c.number);
  setSlot(r, u, c.number);
  ++r.classCount;
  return c.number;
}

int16_t readerClassKind(Reader& r, const char* dxfName, bool isEntity) {
  int16_t k = readerFindClassKind(r, dxfName);
  if (k) return k;
  // Keeps numbers within int16_t: the highest count let through is 32266, which gives class 32766.
  if (r.classCount >= 32767 - 500) return 0;
  ClassRecord& c = r.work->readerClassKindC;
  std::memset(&c, 0, sizeof c);
  c.number = int16_t(500 + r.classCount);
  copyField(c.dxfName, sizeof c.dxfName, dxfName);
  std::string cpp = std::string("AcDb") + dxfName;
  copyField(c.cppName, sizeof c.cppName, cpp);
  copyField(c.appName, sizeof c.appName, "ObjectDBX Classes");
  c.isEntity = isEntity ? 1 : 0;
  return addClass(r, c);
}

bool readerClasses(Reader& r) {
  static constexpr auto kClassFields =
      fieldTable<ClassRecord>(READER_FIELD(ClassRecord, 1, dxfName), READER_FIELD(ClassRecord, 2, cppName),
                              READER_FIELD(ClassRecord, 3, appName), READER_FIELD(ClassRecord, 90, proxyFlags),
                              READER_FIELD(ClassRecord, 91, instanceCount), READER_FIELD(ClassRecord, 280, wasProxy),
                              READER_FIELD(ClassRecord, 281, isEntity));
  const Range& sec = r.sections[SEC_CLASSES];
  if (!sec.present) return true;
  ClassRecord& c = r.work->readerClassesC;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    if (r.str(r.tags[i]) == "CLASS") {
      std::memset(&c, 0, sizeof c);
      size_t k = i + 1;
      for (GroupCursor cur{r, k, e}; k < e; ++k) readerField(cur, kClassFields, c);
      // A name given twice keeps its first number.
      if (c.dxfName[0] && !readerFindClassKind(r, c.dxfName) && r.classCount < 32767 - 500) {
        c.number = int16_t(500 + r.classCount);
        if (!addClass(r, c)) return false;
      }
    }
    i = e;
  }
  return true;
}

}  // namespace rvx::reader

// What every drawing holds after a load, whatever the file gave: the root dictionary and its
// entries, layouts, block contents, header names resolved to handles, dictionary entries that
// name records, and the handle seed.
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/core/handle_index.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"

namespace rvx::reader {
namespace {

// Registers a record under a fresh handle with the given owner. The struct copy shares any blob
// pointers in rec, and a failure frees them here, so the caller must not free them again. On
// success out receives the new handle; naming the record in a dictionary is a separate dictPut
// call.
bool addObject(Reader& r, int16_t kind, ObjectRecord* rec, const DbHandle& owner, DbHandle* out) {
  ObjectHeader& h = r.work->addObjectH;
  ObjectRecord& o = r.work->addObjectO;
  h.kind = kind;
  if (rec) {
    o = *rec;
    dbInitObjectRecord(r.db, &h, &o);
    // The caller's values are assigned again after the init call, so they win over whatever
    // defaults it put in the record.
    o = *rec;
  } else {
    dbInitObjectRecord(r.db, &h, &o);
  }
  h.handle = readerNewHandle(r);
  h.owner = owner;
  if (dbHandleIsNull(h.handle) || !dbAddObject(r.db, &h, &o)) {
    dbFreeObjectBlobs(r.db, &h, &o);
    return false;
  }
  *out = h.handle;
  return true;
}

// Looks name up in the dictionary object dict; adds target under it when asked and missing.
bool dictGet(Reader& r, const DbHandle& dict, const char* name, DbHandle* found) {
  // This only reads. A missing record, a record that is not a dictionary and an unknown name all
  // give the same false. The scratch pair belongs to this function alone, so a call does not
  // disturb records its callers hold in their own scratch.
  ObjectHeader& h = r.work->dictGetH;
  ObjectRecord& o = r.work->dictGetO;
  if (!dbSeekObject(r.db, &dict, &h, &o)) return false;
  ObjectClass cls = dbObjectClass(r.db, h.kind);
  if (cls != OBJC_DICTIONARY && cls != OBJC_DICTWDFLT) return false;
  return xdDictLookup(r.db, &o.dictionary, name, found) != 0;
}

// An entry that already has this name keeps its old handle and the call still returns true;
// subDictionary rewrites the blob itself when a handle must change. Unlike dictGet, the class of
// the record is not checked, so dict must name a dictionary.
bool dictPut(Reader& r, const DbHandle& dict, const char* name, const DbHandle& target) {
  ObjectHeader& h = r.work->dictPutH;
  ObjectRecord& o = r.work->dictPutO;
  if (!dbSeekObject(r.db, &dict, &h, &o)) return false;
  if (!xdDictAdd(r.db, &o.dictionary, name, &target)) return true;  // already there
  return dbReplaceObject(r.db, &h, &o) != 0;
}

// The entry name of the root, made as a dictionary when missing or not a dictionary.
bool subDictionary(Reader& r, const char* name, DbHandle* out) {
  DbHandle h{};
  if (dictGet(r, r.rootDict, name, &h)) {
    ObjectHeader& oh = r.work->subDictionaryOh;
    ObjectRecord& o = r.work->subDictionaryO;
    // The entry alone is not enough: its handle must lead to a record, and that record must be one
    // of the two dictionary classes. Otherwise a new dictionary is made below.
    if (dbSeekObject(r.db, &h, &oh, &o)) {
      ObjectClass cls = dbObjectClass(r.db, oh.kind);
      if (cls == OBJC_DICTIONARY || cls == OBJC_DICTWDFLT) {
        *out = h;
        return true;
      }
    }
  }
  // The new dictionary is registered before the root refers to it, so the root never gets a handle
  // without a record.
  if (!addObject(r, OBJ_DICTIONARY, nullptr, r.rootDict, &h)) return false;
  // A stale entry of that name is replaced by rewriting the root without it.
  ObjectHeader& rh = r.work->subDictionaryRh;
  ObjectRecord& ro = r.work->subDictionaryRo;
  // With no output handle the lookup only asks whether the name exists. If it does, the entry
  // failed the test above, and dictPut would leave its old handle in place.
  if (dbSeekObject(r.db, &r.rootDict, &rh, &ro) && xdDictLookup(r.db, &ro.dictionary, name, nullptr)) {
    // Rebuild the entries with the new handle.
    MemBlob* fresh = blobCreate(2048);
    BlobStream* w = fresh ? blobOpenWrite(fresh) : nullptr;
    BlobStream* rd = ro.dictionary.entries ? blobOpenRead(ro.dictionary.entries) : nullptr;
    DictEntry e;
    int32_t n = 0;
    if (w && rd) {
      while (n < ro.dictionary.count && xdReadDictEntry(rd, &e)) {
        // Entries are copied in their stored order and only the handle of the matching name
        // changes. The comparison ignores case, so an entry spelled "acad_group" is matched by
        // "ACAD_GROUP".
        if (engCompareNoCase(e.name, name) == 0) e.handle = h;
        xdWriteDictEntry(w, &e);
        ++n;
      }
    }
    if (rd) blobClose(rd);
    if (w) blobCloseWrite(w);
    if (ro.dictionary.entries) blobDestroy(ro.dictionary.entries);
    ro.dictionary.entries = fresh;
    // The count is the number of entries actually copied, which keeps it in step with the new blob
    // if reading stopped early.
    ro.dictionary.count = n;
    if (!dbReplaceObject(r.db, &rh, &ro)) return false;
  } else if (!dictPut(r, r.rootDict, name, h)) {
    return false;
  }
  *out = h;
  return true;
}

// Drops dictionary entries that name no registered record.
void pruneDictionaries(Reader& r) {
  // Works in two passes: the first walk only collects the handles of dictionaries, the second
  // seeks each one and may rewrite it. No record is replaced while the walk is still running, and
  // both passes can share one scratch pair.
  ObjectHeader& h = r.work->pruneDictionariesH;
  ObjectRecord& o = r.work->pruneDictionariesO;
  DictEntry e;
  std::vector<DbHandle> dicts;
  dbRewindObjects(r.db);
  while (dbNextObject(r.db, &h, &o)) {
    ObjectClass cls = dbObjectClass(r.db, h.kind);
    if (cls == OBJC_DICTIONARY || cls == OBJC_DICTWDFLT) dicts.push_back(h.handle);
  }
  for (const DbHandle& d : dicts) {
    if (!dbSeekObject(r.db, &d, &h, &o)) continue;
    if (!o.dictionary.entries) continue;
    std::vector<DictEntry> keep;
    bool dropped = false;
    // The stored count serves only as a size hint here. A negative count, or one such as 70000,
    // reserves nothing and the vector grows as entries are really read.
    keep.reserve(size_t(o.dictionary.count > 0 && o.dictionary.count < 65536 ? o.dictionary.count : 0));
    BlobStream* rd = blobOpenRead(o.dictionary.entries);
    int32_t n = 0;
    // Growing the vector can throw, so the read stream is closed before the exception travels on.
    try {
      while (rd && n < o.dictionary.count && xdReadDictEntry(rd, &e)) {
        ++n;
        if (!dbHandleIsNull(e.handle) && dbIndexFind(r.db, &e.handle, r.db->indexRoot))
          keep.push_back(e);
        else
          dropped = true;
      }
    } catch (...) {
      if (rd) blobClose(rd);
      throw;
    }
    if (rd) blobClose(rd);
    // A count that disagrees with the blob also forces a rewrite. With a count of 5 and 3 readable
    // entries, n ends at 3, and the record is stored again with at most 3 entries even if all of
    // those are valid.
    if (n != o.dictionary.count) dropped = true;
    if (!dropped) continue;
    // A dictionary left with no entries gets a null blob and a count of 0, a form the null test at
    // the top of this loop skips.
    MemBlob* fresh = keep.empty() ? nullptr : blobCreate(2048);
    BlobStream* w = fresh ? blobOpenWrite(fresh) : nullptr;
    for (DictEntry& k : keep)
      if (w) xdWriteDictEntry(w, &k);
    if (w) blobCloseWrite(w);
    blobDestroy(o.dictionary.entries);
    o.dictionary.entries = fresh;
    o.dictionary.count = int32_t(keep.size());
    dbReplaceObject(r.db, &h, &o);
  }
}

// Makes sure layouts exist and that the blocks they name point back to them. It needs
// r.layoutDict, which readerRootDictionary fills in.
bool ensureLayouts(Reader& r) {
  ObjectHeader& h = r.work->ensureLayoutsH;
  ObjectRecord& o = r.work->ensureLayoutsO;
  if (!dbSeekObject(r.db, &r.layoutDict, &h, &o)) return false;
  // Layouts that exist: the block records they name point back to them.
  bool any = false;
  // Pairs are gathered first and applied at the end, so existing layouts and newly made ones go
  // through the same linking loop.
  std::vector<std::pair<DbHandle, DbHandle>> links;  // block, layout
  dbRewindObjects(r.db);
  // A kind of zero means the class has no number in this database; the walk is then skipped and
  // the layouts are made below.
  int16_t layoutKind = int16_t(r.db->classKinds[DB_CLASS_LAYOUT]);
  while (layoutKind && dbNextObject(r.db, &h, &o))
    if (h.kind == layoutKind) {
      any = true;
      if (!dbHandleIsNull(o.layout.blockRecord)) links.push_back({o.layout.blockRecord, h.handle});
    }
  // Defaults are made only when there is no layout at all. A drawing with a single layout does not
  // get a second one.
  if (!any) {
    layoutKind = readerClassKind(r, "LAYOUT", false);
    if (!layoutKind) return false;
    // Pass 0 makes "Model" with tab 0 on the model space block, and pass 1 makes "Layout1" with
    // tab 1 on the paper space block.
    for (int space = 0; space < 2; ++space) {
      ObjectRecord& lr = r.work->ensureLayoutsLr;
      std::memset(&lr, 0, sizeof lr);
      ObjectHeader& lh = r.work->ensureLayoutsLh;
      lh.kind = layoutKind;
      dbInitObjectRecord(r.db, &lh, &lr);
      copyField(lr.layout.name, 512, space ? "Layout1" : "Model");
      lr.layout.tabOrder = int16_t(space);
      lr.layout.blockRecord = space ? r.db->paperSpaceBlock : r.db->modelSpaceBlock;
      DbHandle made{};
      if (!addObject(r, layoutKind, &lr, r.layoutDict, &made)) return false;
      // lr is still intact after addObject, which works on its own copy, so its name and block can
      // be used again here and in the link.
      if (!dictPut(r, r.layoutDict, lr.layout.name, made)) return false;
      links.push_back({lr.layout.blockRecord, made});
    }
  }
  BlockHeader& b = r.work->ensureLayoutsB;
  // Links are applied in order, so if two layouts name the same block, the later one stays in the
  // block header. Blocks that cannot be found are passed over, and headers that already agree are
  // not rewritten.
  for (auto& [block, layout] : links) {
    if (!dbSeekBlock(r.db, &block, &b)) continue;
    if (dbHandleCompare(b.layout, layout) == 0) continue;
    b.layout = layout;
    dbReplaceBlock(r.db, &b);
  }
  return true;
}

// Gives each block with an empty entity list its opening and closing entities, so the count goes
// from 0 to 2. Model and paper space are left out. Handles are collected first, so nothing is
// appended during the block walk.
bool completeBlocks(Reader& r) {
  BlockHeader& b = r.work->completeBlocksB;
  std::vector<DbHandle> empty;
  dbRewindBlocks(r.db);
  while (dbNextBlock(r.db, &b))
    if (b.entities && dbListCount(b.entities) == 0 && b.entities != r.db->modelSpaceEntities &&
        b.entities != r.db->paperSpaceEntities)
      empty.push_back(b.handle);
  for (const DbHandle& bh : empty) {
    if (!dbSeekBlock(r.db, &bh, &b)) continue;
    EntityHeader& eh = r.work->completeBlocksEh;
    EntityRecord& er = r.work->completeBlocksEr;
    eh.kind = ENT_BLOCK;
    dbInitEntityRecord(r.db, &eh, &er);
    // The length comes from the destination array, so the name array in the block header must be
    // at least that long.
    std::memcpy(er.block.name, b.name, sizeof er.block.name);
    eh.handle = readerNewHandle(r);
    if (!dbAppendEntity(r.db, b.entities, &eh, &er)) return false;
    // The same scratch pair is reused, so it is initialised again for the new kind and takes its
    // own handle. It must be appended second to close the block.
    eh.kind = ENT_ENDBLK;
    dbInitEntityRecord(r.db, &eh, &er);
    eh.handle = readerNewHandle(r);
    if (!dbAppendEntity(r.db, b.entities, &eh, &er)) return false;
  }
  return true;
}

}  // namespace

// Must run before readerFixups, because it sets the dictionary handles used there. A root is
// created only when the object list is empty, which makes it the first object, with a null owner;
// otherwise r.rootDict is used as it stands.
bool readerRootDictionary(Reader& r) {
  if (dbListCount(r.db->objects) == 0) {
    DbHandle root{};
    if (!addObject(r, OBJ_DICTIONARY, nullptr, DbHandle{}, &root)) return false;
    r.rootDict = root;
  }
  DbHandle group{}, mline{}, plotSettings{}, wipeout{};
  if (!subDictionary(r, "ACAD_GROUP", &group) || !subDictionary(r, "ACAD_MLINESTYLE", &mline) ||
      !subDictionary(r, "ACAD_LAYOUT", &r.layoutDict) || !subDictionary(r, "ACAD_PLOTSETTINGS", &plotSettings) ||
      !subDictionary(r, "ACAD_PLOTSTYLENAME", &r.plotStyleDict) || !subDictionary(r, "ACAD_WIPEOUT_VARS", &wipeout))
    return false;
  r.mlineDict = mline;
  DbHandle h{};
  if (!dictGet(r, mline, "Standard", &h) || !dbIndexFind(r.db, &h, r.db->indexRoot)) {
    ObjectRecord& ms = r.work->readerRootDictionaryMs;
    std::memset(&ms, 0, sizeof ms);
    copyField(ms.mlineStyle.name, 512, "Standard");
    ms.mlineStyle.flags = 0;
    ms.mlineStyle.fillColour = 256;
    // Both angles are half of pi, that is 90 degrees in radians.
    ms.mlineStyle.startAngle = ms.mlineStyle.endAngle = 1.5707963267948966;
    ms.mlineStyle.elementCount = 2;
    ms.mlineStyle.elements = blobCreate(256);
    BlobStream* s = ms.mlineStyle.elements ? blobOpenWrite(ms.mlineStyle.elements) : nullptr;
    // One element is written per pass, so the number of offsets here must match elementCount, and
    // the field order must stay as it is for the element data to be read back.
    for (double off : {0.5, -0.5}) {
      if (!s) break;
      blobWriteShort(s, 256);
      blobWriteShort(s, 32767);
      blobWriteInt(s, 0);
      blobWriteDouble(s, off);
    }
    if (s) blobCloseWrite(s);
    if (!addObject(r, OBJ_MLINESTYLE, &ms, mline, &h)) return false;
    if (!dictPut(r, mline, "Standard", h)) return false;
    // The key is in upper case because readerResolveHeaderNames searches with upperName. An entry
    // already under that key is left alone by emplace.
    r.mlineStyles.emplace("STANDARD", h);
  }
  if (!dictGet(r, r.plotStyleDict, "Normal", &h) || !dbIndexFind(r.db, &h, r.db->indexRoot)) {
    int16_t kind = readerClassKind(r, "ACDBPLACEHOLDER", false);
    if (!kind) return false;
    ObjectRecord& ph = r.work->readerRootDictionaryPh;
    std::memset(&ph, 0, sizeof ph);
    if (!addObject(r, kind, &ph, r.plotStyleDict, &h)) return false;
    if (!dictPut(r, r.plotStyleDict, "Normal", h)) return false;
  }
  r.plotStyleNormal = h;
  // The slots are fixed: 0 holds the root, 1 the layouts and 2 the plot styles.
  for (int i = 0; i < 3; ++i) r.db->dictionaries[i] = i == 0 ? r.rootDict : i == 1 ? r.layoutDict : r.plotStyleDict;
  return true;
}

// Turns each name held in the header into a handle stored beside it. An unresolved name is not an
// error: its handle becomes null and the function still returns true.
bool readerResolveHeaderNames(Reader& r) {
  HeaderVars* v = r.db->headerVars;
  int count = 0;
  const HeaderVarInfo* table = headerVarTable(&count);
  for (int i = 0; i < count; ++i) {
    const HeaderVarInfo& info = table[i];
    if (info.type != HeaderVarType::NAME && info.type != HeaderVarType::BLOCK) continue;
    const char* name = reinterpret_cast<const char*>(v) + info.offset;
    // The scan is bounded by the size of the field, so a name that fills it without a terminator
    // does not run into the next variable.
    size_t n = strnlen(name, info.type == HeaderVarType::BLOCK ? 512 : size_t(info.capacity) + 1);
    std::string_view s(name, n);
    std::string var = info.name;
    DbHandle h{};
    if (info.type == HeaderVarType::BLOCK)
      h = readerBlock(r, s);
    else if (var == "CLAYER")
      h = readerLayer(r, s.empty() ? std::string_view("0") : s);
    else if (var == "CELTYPE") {
      std::string u = upperName(s);
      // BYBLOCK is matched in any case and taken from the database directly; other names,
      // including an empty one, go to readerLinetype.
      h = u == "BYBLOCK" ? r.db->byBlockLinetype : readerLinetype(r, s);
    } else if (var == "TEXTSTYLE" || var == "DIMTXSTY")
      h = readerStyle(r, s.empty() ? std::string_view("Standard") : s);
    else if (var == "DIMSTYLE")
      h = readerDimStyle(r, s.empty() ? std::string_view("Standard") : s);
    else if (var == "CMLSTYLE") {
      auto it = r.mlineStyles.find(upperName(s.empty() ? std::string_view("Standard") : s));
      if (it != r.mlineStyles.end()) h = it->second;
    } else {
      // Variables not handled above are looked up as UCS names.
      auto it = r.ucs.find(upperName(s));
      if (it != r.ucs.end()) h = it->second;
    }
    std::memcpy(reinterpret_cast<char*>(v) + info.handleOffset, &h, sizeof h);
  }
  return true;
}

// Arrow blocks that DIMSTYLE records name (R12 and R13 files give names, not handles).
void resolveDimStyleBlocks(Reader& r) {
  // Styles are listed first and changed afterwards, so the table walk is finished before a record
  // is replaced.
  DimStyleRecord& ds = r.work->resolveDimStyleBlocksDs;
  std::vector<DbHandle> styles;
  tblRewindDimStyles(r.db);
  while (tblNextDimStyle(r.db, &ds)) styles.push_back(ds.handle);
  for (const DbHandle& h : styles) {
    if (!tblFindDimStyle(r.db, &h, &ds)) continue;
    bool changed = false;
    for (DimBlockRef* ref : {&ds.DIMBLK, &ds.DIMBLK1, &ds.DIMBLK2}) {
      // The last byte is forced to zero before the name is used as a C string. References with a
      // blank name or with a handle already set are then skipped, so a handle from the file is
      // never overridden.
      ref->name[sizeof ref->name - 1] = 0;
      if (!ref->name[0] || !dbHandleIsNull(ref->handle)) continue;
      ref->handle = readerBlock(r, ref->name);
      changed = changed || !dbHandleIsNull(ref->handle);
    }
    if (changed) tblReplaceDimStyle(r.db, &ds);
  }
}

// The order matters. Layouts are made and entered before pruning, so their entries have registered
// records by then, and the seed comes last because the earlier steps can take new handles.
bool readerFixups(Reader& r) {
  if (!completeBlocks(r)) return false;
  resolveDimStyleBlocks(r);
  if (!ensureLayouts(r)) return false;
  pruneDictionaries(r);
  readerResolveHeaderNames(r);
  // Seed above every handle: the file's $HANDSEED or the highest registered handle + 1.
  uint64_t hi = fromHandle(gEngine->highestHandle) + 1;
  // The largest of three values wins. With a highest handle of 1F, a file seed of 10 and a
  // database seed of 15, all in hex, hi is 20 and the seed becomes 20.
  uint64_t seed = r.handSeed > hi ? r.handSeed : hi;
  uint64_t cur = fromHandle(r.db->handleSeed);
  if (cur > seed) seed = cur;
  DbHandle sh = toHandle(seed);
  dbSetHandleSeed(r.db, &sh);
  return true;
}

}  // namespace rvx::reader

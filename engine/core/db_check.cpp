/*
 * Walks a drawing database and reports every broken link, handle or cross reference it meets, as a
 * count and, if wanted, as text. dbCheckDrawing drives the work through one Checker: symbol tables
 * first, then block headers with their entity lists, then objects, then the viewport-entity
 * records. The steps test a list's links before its contents, and copy records out of the nodes
 * instead of editing them in place. The Checker gathers the handles seen and the highest of them
 * across the steps, so the handle seed can be judged only at the very end.
 */
#include "engine/core/db_check.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"

namespace {

// The work records of the check's steps, one set per step: kilobytes each, kept off the stack,
// and owned by one check so that two checks never share one.
struct CheckWork {
  // checkEntities
  EntityHeader checkEntitiesH;
  EntityRecord checkEntitiesR;
  // checkBlocks
  BlockHeader checkBlocksB;
  EntityHeader checkBlocksH;
  EntityRecord checkBlocksR;
  // checkObjects
  ObjectHeader checkObjectsH;
  ObjectRecord checkObjectsR;
  // dbCheckDrawing
  LinetypeRecord dbCheckDrawingR;
  VportRecord dbCheckDrawingV;
  DimStyleRecord dbCheckDrawingD;
};

// State shared by the steps of one check. dbCheckDrawing initialises the first five fields by
// position, so their order must stay as it is.
struct Checker {
  DrawingDb* db;
  // May be null; problems are then only counted.
  std::vector<std::string>* out;
  int32_t found = 0;
  std::set<std::vector<uint8_t>> handles;  // every registered record seen
  // Starts as the zero handle and is raised by checkRegistered alone, so only handles that pass
  // through there count against the seed.
  DbHandle highest{};
  // The insert list of each block met, read once: an INSERT is looked up in its block's list
  // in constant time, so a drawing of many INSERTs of one block is checked in linear time.
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> insertLists;
  // The viewport-entity records as (node, viewport handle), read once.
  std::set<std::pair<const void*, uint64_t>> vpEntries;
  // A flag of its own, because an empty vpEntries may also mean that the list was read and held
  // nothing; testing the set would read it again for each VIEWPORT.
  bool vpEntriesRead = false;
  std::unique_ptr<CheckWork> work = std::make_unique<CheckWork>();

  // Counts one problem and, when there is a list to write to, stores its text. vsnprintf cuts a
  // message that does not fit the buffer, so a long name shortens the text but cannot overrun it.
  void fail(const char* fmt, ...) {
    char buf[700];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ++found;
    if (out) out->push_back(buf);
  }
};

// Returns a temporary string. Its c_str() lasts until the end of the full expression, which covers
// a call to fail but not a pointer kept for later.
std::string H(const DbHandle& h) { return dbHandleText(h.b); }

DbListLink* nextOf(DbListLink* n) {
  DbListLink l;
  hostMemCopy(&l, n, sizeof l);
  return l.next;
}
// The record begins directly after the link header. Callers copy it into a typed record and do not
// cast the address, so nothing depends on how the node is aligned.
uint8_t* payload(DbListLink* n) { return reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE; }

// Links, owners and the count of one list. Returns false when the list cannot be walked safely.
bool checkLinks(Checker& c, DbList* list, const char* what) {
  if (!list) {
    c.fail("%s: no list", what);
    return false;
  }
  DbList head;
  hostMemCopy(&head, list, sizeof head);
  int32_t n = 0;
  DbListLink* prev = nullptr;
  for (DbListLink* node = head.first; node; node = nextOf(node)) {
    DbListLink l;
    hostMemCopy(&l, node, sizeof l);
    if (l.owner != list) c.fail("%s: node %d has another owner", what, n);
    if (l.prev != prev) c.fail("%s: node %d has a wrong back link", what, n);
    prev = node;
    // The bound stops a cycle from looping forever. With a count of 3, a fourth node is still
    // walked and reported below as a wrong count, while a fifth ends the walk. Only this case and
    // a missing list return false; other faults are reported and the caller goes on.
    if (++n > head.count + 1) {
      c.fail("%s: more nodes than its count %d (or a cycle)", what, head.count);
      return false;
    }
  }
  if (n != head.count) c.fail("%s: count %d but %d nodes", what, head.count, n);
  // For an empty list prev is still null, so the last pointer must be null too.
  if (head.last != prev) c.fail("%s: last node is not the end of the chain", what);
  return true;
}

// Checks that the handle index leads back to this very node, and records the handle for the
// duplicate and seed checks. Null handles return early, otherwise two of them would also be
// reported as a duplicate.
void checkRegistered(Checker& c, const DbHandle& h, DbListLink* node, const char* what) {
  if (dbHandleIsNull(h)) {
    c.fail("%s: null handle", what);
    return;
  }
  if (dbIndexFind(c.db, &h, c.db->indexRoot) != node) c.fail("%s %s: not registered to its node", what, H(h).c_str());
  std::vector<uint8_t> key(h.b, h.b + 8);
  // The set spans tables, blocks, entities and objects, so a layer and an object sharing a handle
  // are caught. A node reached through two lists is reported here as well.
  if (!c.handles.insert(key).second) c.fail("%s %s: handle used twice", what, H(h).c_str());
  if (dbHandleCompare(h, c.highest) > 0) c.highest = h;
}

// R must be the record type stored in the list, since its size decides how much is copied from
// each node, and it must have a handle member.
template <class R>
void checkTable(Checker& c, DbList* list, const char* what) {
  if (!checkLinks(c, list, what)) return;
  R r;
  for (DbListLink* n = dbListFirst(list); n; n = nextOf(n)) {
    hostMemCopy(&r, payload(n), sizeof r);
    checkRegistered(c, r.handle, n, what);
  }
}

template <class R>
std::string firstName(DbList* list) {
  R r;
  DbListLink* n = dbListFirst(list);
  if (!n) return "";
  hostMemCopy(&r, payload(n), sizeof r);
  // Terminates the copy, as a name that fills the whole field would otherwise run on past it.
  r.name[sizeof r.name - 1] = 0;
  return r.name;
}

// Being registered is not enough: the node's owner must be the expected list, so a layer reference
// that holds a linetype's handle is refused.
bool resolvesIn(Checker& c, DbList* list, const DbHandle& h) {
  auto* node = static_cast<DbListLink*>(dbIndexFind(c.db, &h, c.db->indexRoot));
  if (!node) return false;
  DbListLink l;
  hostMemCopy(&l, node, sizeof l);
  return l.owner == list;
}

// Packs the eight handle bytes into an integer for hashing and equality. Its numeric order depends
// on the machine's byte order, so ordering is left to dbHandleCompare.
uint64_t handleKey(const DbHandle& h) {
  uint64_t k;
  memcpy(&k, h.b, sizeof k);
  return k;
}

bool blockListsInsert(Checker& c, const DbHandle& block, MemBlob* inserts, const DbHandle& insert) {
  if (!inserts) return false;
  // The entry is created before the blob is read, so even a list that turns out empty is read only
  // once.
  auto [it, fresh] = c.insertLists.try_emplace(handleKey(block));
  if (fresh) {
    BlobStream* s = blobOpenRead(inserts);
    DbHandle x;
    while (s && blobReadHandle(s, &x)) it->second.insert(handleKey(x));
    if (s) blobClose(s);
  }
  return it->second.count(handleKey(insert)) != 0;
}

// Matches node and handle together: a record with the right handle but another node address does
// not count.
bool viewportListed(Checker& c, DbListLink* node, const DbHandle& viewport) {
  if (!c.vpEntriesRead) {
    c.vpEntriesRead = true;
    for (DbListLink* v = dbListFirst(c.db->vpEntHeaders); v; v = nextOf(v)) {
      VpEntRecord rec;
      hostMemCopy(&rec, payload(v), sizeof rec);
      c.vpEntries.insert({rec.node, handleKey(rec.viewport)});
    }
  }
  return c.vpEntries.count({node, handleKey(viewport)}) != 0;
}

// ordinary is true for blocks other than model and paper space; only those must be framed by BLOCK
// and ENDBLK.
void checkEntities(Checker& c, DbList* list, const char* block, bool ordinary) {
  std::string what = std::string("block \"") + block + "\"";
  if (!checkLinks(c, list, what.c_str())) return;
  EntityHeader& h = c.work->checkEntitiesH;
  EntityRecord& r = c.work->checkEntitiesR;
  int32_t i = 0, n = dbListCount(list);
  for (DbListLink* node = dbListFirst(list); node; node = nextOf(node), ++i) {
    if (!dbUnpackEntity(node, &h, &r, nullptr, nullptr)) {
      c.fail("%s: entity %d cannot be unpacked", what.c_str(), i);
      return;
    }
    checkRegistered(c, h.handle, node, (what + " entity").c_str());
    if (dbEntityFixedSize(c.db, h.kind) < 0)
      c.fail("%s: entity %s has kind %d", what.c_str(), H(h.handle).c_str(), h.kind);
    if (!resolvesIn(c, c.db->layers, h.layer))
      c.fail("%s: entity %s names layer %s, which is no LAYER record", what.c_str(), H(h.handle).c_str(),
             H(h.layer).c_str());
    if (!resolvesIn(c, c.db->linetypes, h.linetype))
      c.fail("%s: entity %s names linetype %s, which is no LTYPE record", what.c_str(), H(h.handle).c_str(),
             H(h.linetype).c_str());
    if (h.kind == ENT_INSERT) {
      // A record of its own, because checkBlocks is still using checkBlocksB for the block whose
      // entities are being walked.
      BlockHeader b;
      DbListLink* bn;
      // A nonzero result is an error code, and bn is used only after a zero.
      if (dbLocateRecord(c.db, c.db->blockHeaders, &r.insert.block, &bn)) {
        c.fail("%s: INSERT %s names block %s, which is no block header", what.c_str(), H(h.handle).c_str(),
               H(r.insert.block).c_str());
      } else {
        hostMemCopy(&b, payload(bn), sizeof b);
        if (!blockListsInsert(c, b.handle, b.inserts, h.handle))
          c.fail("%s: INSERT %s is missing from the insert list of its block", what.c_str(), H(h.handle).c_str());
      }
    }
    if (h.kind == ENT_VIEWPORT && list == c.db->paperSpaceEntities) {
      if (!viewportListed(c, node, h.handle))
        c.fail("paper-space VIEWPORT %s has no viewport-entity record", H(h.handle).c_str());
    }
    if (ordinary && i == 0 && h.kind != ENT_BLOCK) c.fail("%s: does not start with BLOCK", what.c_str());
    // A list with a single entity meets both the first and the last test, so it fails at least one
    // of them.
    if (ordinary && i == n - 1 && h.kind != ENT_ENDBLK) c.fail("%s: does not end with ENDBLK", what.c_str());
  }
  if (ordinary && n == 0) c.fail("%s: has no BLOCK and ENDBLK", what.c_str());
}

// Checks each header and its entities, and the fixed places of the two spaces. With five headers,
// *MODEL_SPACE must be at index 3 and *PAPER_SPACE at index 4.
void checkBlocks(Checker& c) {
  DrawingDb* db = c.db;
  if (!checkLinks(c, db->blockHeaders, "block headers")) return;
  BlockHeader& b = c.work->checkBlocksB;
  int32_t count = dbListCount(db->blockHeaders), i = 0;
  bool modelSeen = false, paperSeen = false;
  for (DbListLink* n = dbListFirst(db->blockHeaders); n; n = nextOf(n), ++i) {
    hostMemCopy(&b, payload(n), sizeof b);
    b.name[sizeof b.name - 1] = 0;
    checkRegistered(c, b.handle, n, "block header");
    if (!b.entities) {
      c.fail("block \"%s\": no entity list", b.name);
      continue;
    }
    bool model = engCompareNoCase(b.name, "*MODEL_SPACE") == 0;
    bool paper = engCompareNoCase(b.name, "*PAPER_SPACE") == 0;
    if (model) {
      modelSeen = true;
      if (i != count - 2) c.fail("*MODEL_SPACE is not the second last block header");
      if (b.entities != db->modelSpaceEntities) c.fail("*MODEL_SPACE does not hold the model-space list");
      if (dbHandleCompare(b.handle, db->modelSpaceBlock) != 0) c.fail("model-space block handle is not *MODEL_SPACE's");
    }
    if (paper) {
      paperSeen = true;
      if (i != count - 1) c.fail("*PAPER_SPACE is not the last block header");
      if (b.entities != db->paperSpaceEntities) c.fail("*PAPER_SPACE does not hold the paper-space list");
      if (dbHandleCompare(b.handle, db->paperSpaceBlock) != 0) c.fail("paper-space block handle is not *PAPER_SPACE's");
    }
    checkEntities(c, b.entities, b.name, !model && !paper);
    // Every listed insert is an INSERT of this block.
    if (b.inserts) {
      // The reverse of the test in checkEntities: that one finds INSERTs missing from the list,
      // this one finds listed handles that are not INSERTs of this block.
      BlobStream* s = blobOpenRead(b.inserts);
      DbHandle ih;
      while (s && blobReadHandle(s, &ih)) {
        auto* node = static_cast<DbListLink*>(dbIndexFind(db, &ih, db->indexRoot));
        EntityHeader& h = c.work->checkBlocksH;
        EntityRecord& r = c.work->checkBlocksR;
        // The order of the tests matters: h and r hold this entity only once dbUnpackEntity has
        // succeeded.
        if (!node || !dbUnpackEntity(node, &h, &r, nullptr, nullptr) || h.kind != ENT_INSERT ||
            dbHandleCompare(r.insert.block, b.handle) != 0)
          c.fail("block \"%s\": insert list names %s, which is no INSERT of it", b.name, H(ih).c_str());
      }
      if (s) blobClose(s);
    }
  }
  if (!modelSeen) c.fail("no *MODEL_SPACE block header");
  if (!paperSeen) c.fail("no *PAPER_SPACE block header");
}

void checkObjects(Checker& c) {
  DrawingDb* db = c.db;
  if (!checkLinks(c, db->objects, "objects")) return;
  ObjectHeader& h = c.work->checkObjectsH;
  ObjectRecord& r = c.work->checkObjectsR;
  DictEntry e;
  bool first = true;
  for (DbListLink* n = dbListFirst(db->objects); n; n = nextOf(n)) {
    hostMemCopy(&h, payload(n), sizeof h);
    // The record's size varies with the kind, so the union is cleared first; otherwise bytes of
    // the previous object would remain behind a shorter one.
    std::memset(&r, 0, sizeof r);
    hostMemCopy(&r, payload(n) + sizeof h, dbObjectRecordSize(db, h.kind));
    checkRegistered(c, h.handle, n, "object");
    if (first && h.kind != OBJ_DICTIONARY) c.fail("the first object is not the root DICTIONARY");
    if (first && h.kind == OBJ_DICTIONARY) {
      for (const char* name : {"ACAD_GROUP", "ACAD_MLINESTYLE", "ACAD_LAYOUT", "ACAD_PLOTSETTINGS",
                               "ACAD_PLOTSTYLENAME", "ACAD_WIPEOUT_VARS"})
        if (!xdDictLookup(db, &r.dictionary, name, nullptr)) c.fail("root dictionary has no \"%s\"", name);
    }
    first = false;
    ObjectClass cls = dbObjectClass(db, h.kind);
    if (cls == OBJC_DICTIONARY || cls == OBJC_DICTWDFLT) {
      BlobStream* s = r.dictionary.entries ? blobOpenRead(r.dictionary.entries) : nullptr;
      if (r.dictionary.count > 0 && !s)
        c.fail("dictionary %s: %d entries but no entry data", H(h.handle).c_str(), r.dictionary.count);
      for (int32_t i = 0; s && i < r.dictionary.count; ++i) {
        // The stored count drives the loop. If it says 5 and the data ends after three entries,
        // entry 3 is reported and the walk stops.
        if (!xdReadDictEntry(s, &e)) {
          c.fail("dictionary %s: entry %d missing", H(h.handle).c_str(), i);
          break;
        }
        if (!dbIndexFind(db, &e.handle, db->indexRoot))
          c.fail("dictionary %s: entry \"%s\" names %s, which is not registered", H(h.handle).c_str(), e.name,
                 H(e.handle).c_str());
      }
      if (s) blobClose(s);
    }
  }
  // Still true only when the loop never ran.
  if (first) c.fail("no objects: the root dictionary is missing");
}

}  // namespace

// Returns the number of problems, 0 if none were found. Texts are appended to problems, which is
// not cleared first.
int32_t dbCheckDrawing(DrawingDb* db, std::vector<std::string>* problems) {
  Checker c{db, problems, 0, {}, {}};
  if (!db) {
    c.fail("no drawing");
    return c.found;
  }
  if (!db->headerVars) c.fail("no header variables");

  checkTable<LayerRecord>(c, db->layers, "LAYER");
  checkTable<LinetypeRecord>(c, db->linetypes, "LTYPE");
  checkTable<StyleRecord>(c, db->styles, "STYLE");
  checkTable<ViewTableRecord>(c, db->views, "VIEW");
  checkTable<VportRecord>(c, db->vports, "VPORT");
  checkTable<UcsRecord>(c, db->ucs, "UCS");
  checkTable<AppIdRecord>(c, db->appIds, "APPID");
  checkTable<DimStyleRecord>(c, db->dimStyles, "DIMSTYLE");
  // CLASS records carry no handle, so only their links are checked.
  checkLinks(c, db->classes, "CLASS");
  checkLinks(c, db->vpEntHeaders, "viewport entities");

  if (firstName<LayerRecord>(db->layers) != "0") c.fail("layer \"0\" is not the first LAYER record");
  // LTYPE order: Continuous first, BYBLOCK and BYLAYER last.
  {
    std::vector<std::string> names;
    LinetypeRecord& r = c.work->dbCheckDrawingR;
    for (DbListLink* n = dbListFirst(db->linetypes); n; n = nextOf(n)) {
      hostMemCopy(&r, payload(n), sizeof r);
      r.name[sizeof r.name - 1] = 0;
      names.push_back(r.name);
    }
    // Also guards the index below: with fewer than two names, size() - 2 would wrap around. With
    // five names the tests look at indexes 0, 3 and 4.
    if (names.size() < 3) {
      c.fail("LTYPE has fewer than Continuous, ByBlock and ByLayer");
    } else {
      if (engCompareNoCase(names[0].c_str(), "CONTINUOUS") != 0) c.fail("\"Continuous\" is not the first LTYPE record");
      if (engCompareNoCase(names[names.size() - 2].c_str(), "BYBLOCK") != 0 ||
          engCompareNoCase(names.back().c_str(), "BYLAYER") != 0)
        c.fail("\"ByBlock\" and \"ByLayer\" are not the last LTYPE records");
    }
    DbHandle h;
    // The name lookup must succeed and agree with the handle the drawing keeps separately for this
    // linetype.
    if (!tblFindLinetypeByName(db, "BYBLOCK", &h) || dbHandleCompare(h, db->byBlockLinetype) != 0)
      c.fail("BYBLOCK linetype handle does not name the ByBlock record");
    if (!tblFindLinetypeByName(db, "BYLAYER", &h) || dbHandleCompare(h, db->byLayerLinetype) != 0)
      c.fail("BYLAYER linetype handle does not name the ByLayer record");
  }
  {
    DbHandle h;
    if (!tblFindStyleByName(db, "STANDARD", &h)) c.fail("no text style \"Standard\"");
    if (!tblFindAppIdByName(db, "ACAD", &h)) c.fail("no application \"ACAD\"");
    VportRecord& v = c.work->dbCheckDrawingV;
    bool active = false;
    for (DbListLink* n = dbListFirst(db->vports); n && !active; n = nextOf(n)) {
      hostMemCopy(&v, payload(n), sizeof v);
      v.name[sizeof v.name - 1] = 0;
      active = engCompareNoCase(v.name, "*ACTIVE") == 0;
    }
    if (!active) c.fail("no viewport \"*ACTIVE\"");
    bool standard = false;
    DimStyleRecord& d = c.work->dbCheckDrawingD;
    for (DbListLink* n = dbListFirst(db->dimStyles); n && !standard; n = nextOf(n)) {
      hostMemCopy(&d, payload(n), sizeof d);
      d.name[sizeof d.name - 1] = 0;
      standard = engCompareNoCase(d.name, "STANDARD") == 0;
    }
    if (!standard) c.fail("no dimension style \"Standard\"");
  }

  checkBlocks(c);
  checkObjects(c);

  // Every viewport-entity record names a registered paper-space VIEWPORT at its node.
  for (DbListLink* n = dbListFirst(db->vpEntHeaders); n; n = nextOf(n)) {
    VpEntRecord rec;
    hostMemCopy(&rec, payload(n), sizeof rec);
    // Complements viewportListed, which starts from the VIEWPORT and looks for its record; here
    // the record's handle must lead to the node it stores.
    if (dbIndexFind(db, &rec.viewport, db->indexRoot) != rec.node)
      c.fail("viewport-entity record %s does not name its VIEWPORT's node", H(rec.viewport).c_str());
  }

  // Equality fails too: if the highest handle is 2F, a seed of 2F is reported and 30 passes.
  if (dbHandleCompare(db->handleSeed, c.highest) <= 0)
    c.fail("handle seed %s is not above the highest handle %s", H(db->handleSeed).c_str(), H(c.highest).c_str());
  return c.found;
}

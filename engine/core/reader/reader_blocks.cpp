// Block headers (BLOCK_RECORD table, or the BLOCKS section of R12 files) and block contents.
#include <cstring>
#include <unordered_set>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace rvx::reader {
namespace {

// Both tests want a name already put through upperName and match it whole, so "*PAPER_SPACE0" is
// neither space and is loaded as an ordinary block.
bool isModel(const std::string& u) { return u == "*MODEL_SPACE"; }
bool isPaper(const std::string& u) { return u == "*PAPER_SPACE"; }

// The full name stays here until copyField fits it into the header's fixed field. Copying a
// BlockRec copies the xdata and reactors pointers, not the blobs, so just one holder may destroy
// them.
struct BlockRec {
  std::string name;
  uint64_t handle = 0;
  BlockHeader hdr;
};

// BLOCK_RECORD records of the file.
std::vector<BlockRec> blockRecords(Reader& r, uint64_t* control) {
  std::vector<BlockRec> out;
  const Range& sec = r.sections[SEC_TABLES];
  if (!sec.present) return out;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    if (r.str(r.tags[i]) == "TABLE" && i + 1 < e && r.str(r.tags[i + 1]) == "BLOCK_RECORD") {
      for (size_t k = i + 2; k < e; ++k)
        if (r.tags[k].code == 5) *control = r.asHandle(r.tags[k]);
      size_t j = e;
      // A following TABLE also ends the walk, so a table lacking its ENDTAB does not swallow the
      // next one. The outer loop then resumes at the record that stopped it.
      while (j < sec.end && r.str(r.tags[j]) != "ENDTAB" && r.str(r.tags[j]) != "TABLE") {
        size_t n = r.nextRecord(j + 1, sec.end);
        if (r.str(r.tags[j]) == "BLOCK_RECORD") {
          BlockRec b;
          tblInitBlock(&b.hdr);
          for (size_t k = j + 1; k < n;) {
            const RTag& t = r.tags[k];
            // The helper moves k past the group itself, hence the continue that skips the ++k
            // below; the xdata branch works the same way.
            if (t.code == 102 && r.str(t).size() && r.str(t)[0] == '{') {
              readerApplication102(r, k, n, &b.hdr.reactors, &b.hdr.reactorCount, &b.hdr.xdict);
              continue;
            }
            if (t.code >= 1000) {
              // A record may carry more than one run of xdata. The last run wins, and the earlier
              // blob is released before its pointer is overwritten.
              if (b.hdr.xdata) blobDestroy(b.hdr.xdata);
              b.hdr.xdata = readerXdata(r, k, n);
              continue;
            }
            if (t.code == 2)
              b.name = r.text(t);
            else if (t.code == 5)
              b.handle = r.asHandle(t);
            else if (t.code == 330)
              b.hdr.owner = readerRef(r, r.asHandle(t));
            else if (t.code == 340)
              b.hdr.layout = readerRef(r, r.asHandle(t));
            ++k;
          }
          // A nameless record is dropped, and its blobs go with it since nothing else refers to
          // them.
          if (!b.name.empty())
            out.push_back(b);
          else {
            if (b.hdr.xdata) blobDestroy(b.hdr.xdata);
            if (b.hdr.reactors) blobDestroy(b.hdr.reactors);
          }
        }
        j = n;
      }
      e = j;
    }
    i = e;
  }
  return out;
}

}  // namespace

bool readerBlockHeaders(Reader& r) {
  uint64_t control = 0;
  std::vector<BlockRec> recs = blockRecords(r, &control);
  if (control) r.db->blockControl = toHandle(control);
  // Names of the BLOCKS section, for files without block records.
  const Range& sec = r.sections[SEC_BLOCKS];
  if (sec.present) {
    for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
      size_t e = r.nextRecord(i + 1, sec.end);
      if (r.str(r.tags[i]) == "BLOCK") {
        BlockRec b;
        tblInitBlock(&b.hdr);
        for (size_t k = i + 1; k < e; ++k)
          if (r.tags[k].code == 2) {
            b.name = r.text(r.tags[k]);
            break;
          }
        // These entries come after those of the table, and both loops below take the first match.
        // With the name in both places, the table's entry, with its handle and xdata, therefore
        // wins.
        if (!b.name.empty()) recs.push_back(b);
      }
      i = e;
    }
  }
  // The two space blocks first (tblAppendRecord), then the others before them (dbAddBlock).
  BlockHeader& hdr = r.work->readerBlockHeadersHdr;
  for (int space = 0; space < 2; ++space) {
    BlockRec* found = nullptr;
    for (BlockRec& b : recs) {
      std::string u = upperName(b.name);
      if ((space == 0 && isModel(u)) || (space == 1 && isPaper(u))) {
        found = &b;
        break;
      }
    }
    if (found) {
      hdr = found->hdr;
      copyField(hdr.name, sizeof hdr.name, found->name);
      // The stored header now holds these blobs. The entry stays in recs and the loop below meets
      // it again as a known name, where it would destroy them if the pointers were still set.
      found->hdr.xdata = found->hdr.reactors = nullptr;
    } else {
      tblInitBlock(&hdr);
      copyField(hdr.name, sizeof hdr.name, space ? "*PAPER_SPACE" : "*MODEL_SPACE");
    }
    hdr.handle = readerRecordHandle(r, found ? found->handle : 0);
    hdr.entities = space ? r.db->paperSpaceEntities : r.db->modelSpaceEntities;
    if (!tblAppendRecord(r.db, r.db->blockHeaders, &hdr.handle, &hdr, sizeof hdr)) return false;
    (space ? r.db->paperSpaceBlock : r.db->modelSpaceBlock) = hdr.handle;
    r.blocks[space ? "*PAPER_SPACE" : "*MODEL_SPACE"] = hdr.handle;
  }
  for (BlockRec& b : recs) {
    std::string u = upperName(b.name);
    // r.blocks doubles as the set of names already stored, which covers the two spaces and
    // repeated names in any letter case.
    if (r.blocks.count(u)) {
      if (b.hdr.xdata) blobDestroy(b.hdr.xdata);
      if (b.hdr.reactors) blobDestroy(b.hdr.reactors);
      continue;
    }
    hdr = b.hdr;
    copyField(hdr.name, sizeof hdr.name, b.name);
    hdr.handle = readerRecordHandle(r, b.handle);
    if (!dbAddBlock(r.db, &hdr)) {
      if (hdr.xdata) blobDestroy(hdr.xdata);
      if (hdr.reactors) blobDestroy(hdr.reactors);
      // A bad handle costs only this entry, while other errors end the load. The name is not
      // registered, so a later entry of the same name still gets its turn.
      if (gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE || gEngine->errorCode == ENG_ERR_NULL_HANDLE) continue;
      return false;
    }
    r.blocks[u] = hdr.handle;
  }
  return true;
}

// Fills the entity lists of headers that are already in the drawing, so readerBlockHeaders has to
// run first.
bool readerBlocks(Reader& r) {
  const Range& sec = r.sections[SEC_BLOCKS];
  if (!sec.present) return true;
  std::unordered_set<std::string> done;
  BlockHeader& hdr = r.work->readerBlocksHdr;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    if (!r.tick(i)) return false;
    if (r.str(r.tags[i]) != "BLOCK") {
      i = e;  // stray entities outside BLOCK/ENDBLK are dropped
      continue;
    }
    std::string name;
    int flags = 0;
    for (size_t k = i + 1; k < e; ++k) {
      if (r.tags[k].code == 2 && name.empty()) name = r.text(r.tags[k]);
      if (r.tags[k].code == 70) flags = int(r.asInt(r.tags[k]));
    }
    // The block's extent: up to its ENDBLK (or the next BLOCK when it has none).
    size_t end = e;
    // sec.end here means that no ENDBLK was found. With BLOCK at 10, LINE at 20 and ENDBLK at 30,
    // e is 20 and both end and endblk become 30; if another BLOCK stands at 30 instead, end is 30
    // and endblk stays sec.end.
    size_t endblk = sec.end;
    while (end < sec.end) {
      std::string_view n = r.str(r.tags[end]);
      if (n == "ENDBLK") {
        endblk = end;
        break;
      }
      if (n == "BLOCK") break;
      end = r.nextRecord(end + 1, sec.end);
    }
    std::string u = upperName(name);
    DbHandle bh = readerBlock(r, name);
    // For a repeated name only the first BLOCK is read. A skipped block still has its extent
    // measured, so its contents are passed over as a whole.
    bool skip = name.empty() || done.count(u) || dbHandleIsNull(bh);
    done.insert(u);
    bool space = isModel(u) || isPaper(u);
    if (!skip && dbSeekBlock(r.db, &bh, &hdr)) {
      DbList* list = hdr.entities;
      // An ordinary block's list runs BLOCK, contents, ENDBLK. The two spaces take the contents
      // alone, and their header is left as stored.
      if (!space) {
        hdr.flags = uint8_t(flags);
        // hdr is a working copy, so the flags reach the drawing only through this call.
        dbReplaceBlock(r.db, &hdr);
        if (!readerEntity(r, {i, e}, list, nullptr)) return false;
      }
      for (size_t k = e; k < end;) {
        size_t n = r.nextRecord(k + 1, sec.end);
        if (!readerEntity(r, {k, n}, list, nullptr)) return false;
        k = n;
      }
      if (!space) {
        if (endblk < sec.end) {
          size_t n = r.nextRecord(endblk + 1, sec.end);
          if (!readerEntity(r, {endblk, n}, list, nullptr)) return false;
        } else {
          // The file has no ENDBLK for this block, so one is made with a new handle to keep the
          // list closed.
          EntityHeader& eh = r.work->readerBlocksEh;
          EntityRecord& er = r.work->readerBlocksEr;
          eh.kind = ENT_ENDBLK;
          dbInitEntityRecord(r.db, &eh, &er);
          eh.handle = readerNewHandle(r);
          if (!dbAppendEntity(r.db, list, &eh, &er)) return false;
        }
      }
    }
    // Without an ENDBLK, end is already the next BLOCK or the section's end, and stepping past it
    // would lose that block.
    i = endblk < sec.end ? r.nextRecord(endblk + 1, sec.end) : end;
  }
  return true;
}

}  // namespace rvx::reader

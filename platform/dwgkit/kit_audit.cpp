#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

using dwg::TagType;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

bool isPointerCode(int32_t c) { return (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481; }

// Names of table entries compare without regard to ASCII letter case.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
      unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

struct Table {
  KRecord head;
  std::vector<KRecord> entries;
  std::map<std::string, size_t, NoCaseLess> byName;

  void index() {
    byName.clear();
    for (size_t k = 0; k < entries.size(); ++k) byName.emplace(std::string(entries[k].text(2)), k);
  }
  KRecord* find(std::string_view name) {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &entries[it->second];
  }
};

struct Block {
  KRecord begin;
  std::vector<KRecord> entities;
  KRecord end;
};

const char* const kTableOrder[] = {"VPORT", "LTYPE", "LAYER",    "STYLE",       "VIEW",
                                   "UCS",   "APPID", "DIMSTYLE", "BLOCK_RECORD"};

const char* subclassOf(std::string_view table) {
  if (table == "VPORT") return "AcDbViewportTableRecord";
  if (table == "LTYPE") return "AcDbLinetypeTableRecord";
  if (table == "LAYER") return "AcDbLayerTableRecord";
  if (table == "STYLE") return "AcDbTextStyleTableRecord";
  if (table == "VIEW") return "AcDbViewTableRecord";
  if (table == "UCS") return "AcDbUCSTableRecord";
  if (table == "APPID") return "AcDbRegAppTableRecord";
  if (table == "DIMSTYLE") return "AcDbDimStyleTableRecord";
  return "AcDbBlockTableRecord";
}

// A set of handles, none of them 0: open addressing in a table of a power of two slots, 0 marking
// a free one, at most half of them used.
class HandleSet {
 public:
  void clear() {
    std::fill(slots_.begin(), slots_.end(), uint64_t(0));
    used_ = 0;
  }
  // False when h was in the set already.
  bool insert(uint64_t h) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    uint64_t* s = find(h);
    if (*s == h) return false;
    *s = h;
    ++used_;
    return true;
  }
  bool contains(uint64_t h) const { return used_ && *const_cast<HandleSet*>(this)->find(h) == h; }

 private:
  // The slot holding h, or the free slot where it would go.
  uint64_t* find(uint64_t h) {
    size_t mask = slots_.size() - 1;
    size_t i = size_t((h * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i] != h && slots_[i] != 0) i = (i + 1) & mask;
    return &slots_[i];
  }
  void grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
    shift_ = 64 - std::countr_zero(slots_.size());
    used_ = 0;
    for (uint64_t h : old)
      if (h) insert(h);
  }

  std::vector<uint64_t> slots_;
  int shift_ = 64;
  size_t used_ = 0;
};

class Auditor {
 public:
  Auditor(KDrawing& d, KitAuditInfo& info)
      : d_(d), info_(info), fix_(info.fixErrors()), streamed_(d.section("ENTITIES") ? d.streamed.get() : nullptr) {}

  void run() {
    if (!fix_) {
      // Counting only: the repairs run on a copy so the drawing stays as it is.
      KDrawing copy = d_;
      if (copy.streamed) copy.streamed = std::make_shared<KEntityStream>(*copy.streamed);
      KitAuditInfo counted;
      counted.setFixErrors(true);
      Auditor(copy, counted).run();
      info_.errorsFound += counted.errorsFound;
      return;
    }
    for (const char* s : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"})
      if (!d_.section(s) && mend()) {
        d_.ensureSection(s);
        ++info_.recordsRestored;
      }
    renumberHandles();
    splitTables();
    splitBlocks();
    restoreTables();
    restoreBlocks();
    mendEntities();
    mendHeaderNames();
    joinTables();
    joinBlocks();
    collectHandles();
    clearDanglingPointers();
    // Every change the objects' repair makes is counted as it is made; without one, the
    // handles and pointers are as just checked.
    size_t found = info_.errorsFound;
    mendObjects();
    if (info_.errorsFound != found) {
      collectHandles();
      clearDanglingPointers();
    }
    setHandleSeed();
    // Not counted as an error: the later releases read here carry no extents of their own.
    info_.extentsComputed += size_t(mendHeaderExtents(d_));
  }

 private:
  bool mend() {
    ++info_.errorsFound;
    if (fix_) {
      ++info_.errorsFixed;
      ++info_.contentChanged;
    }
    return fix_;
  }
  // A mend that leaves what the drawing draws as it was: a reference to nothing made null, an
  // owner tag set to where the record already lives, a current-setting name for new objects.
  // Later releases read into release 2000 meet these as a matter of course (their objects of
  // types release 2000 lacks are gone), so they are counted but not reported as repairs.
  bool mendRoutine() {
    bool fixed = mend();
    if (fixed) --info_.contentChanged;
    return fixed;
  }

  uint64_t fresh() { return ++maxHandle_; }

  std::vector<KRecord>* recordsOf(const char* name) {
    KSection* s = d_.section(name);
    return s ? &s->records : nullptr;
  }

  template <class F>
  void forEachRecord(F f) {
    for (const char* name : {"TABLES", "BLOCKS", "ENTITIES", "OBJECTS"})
      if (auto* recs = recordsOf(name))
        for (KRecord& r : *recs) f(r);
  }

  // Every record but ENDTAB carries a unique handle.
  void renumberHandles() {
    forEachRecord([this](KRecord& r) { maxHandle_ = std::max(maxHandle_, r.handle()); });
    if (streamed_) maxHandle_ = std::max(maxHandle_, streamed_->topHandle);
    HandleSet seen;
    for (const char* name : {"TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}) {
      // The entities left in their file have handles of their own, none of them used before
      // them (the read made sure of it).
      if (streamed_ && std::string_view(name) == "ENTITIES")
        for (uint64_t h : streamed_->handles) seen.insert(h);
      auto* recs = recordsOf(name);
      if (!recs) continue;
      for (KRecord& r : *recs) {
        if (r.type() == "ENDTAB") continue;
        uint64_t h = r.handle();
        if (h == 0 || !seen.insert(h)) {
          if (!mend()) continue;
          h = fresh();
          r.setHandle(h);
          seen.insert(h);
          ++info_.handlesRenumbered;
        }
      }
    }
  }

  // The owner tag: the first 330 outside the 102 groups and before the first subclass marker.
  static KTag* ownerTag(KRecord& r) {
    bool inGroup = false;
    for (size_t k = 1; k < r.tags.size(); ++k) {
      KTag& t = r.tags[k];
      if (t.code == 102)
        inGroup = t.type == TagType::String && !t.s.empty() && t.s[0] == '{';
      else if (t.code == 100)
        return nullptr;
      else if (t.code == 330 && !inGroup)
        return &t;
    }
    return nullptr;
  }

  void setOwner(KRecord& r, uint64_t owner) {
    if (KTag* t = ownerTag(r)) {
      if (t->h() != owner && mendRoutine()) {
        t->type = TagType::Handle;
        t->i = int64_t(owner);
      }
      return;
    }
    if (!mendRoutine()) return;
    size_t at = 1;
    while (at < r.tags.size() && (r.tags[at].code == 5 || r.tags[at].code == 105)) ++at;
    // After the handle and any 102 groups.
    while (at < r.tags.size() && r.tags[at].code == 102) {
      ++at;
      while (at < r.tags.size() && r.tags[at].code != 102) ++at;
      if (at < r.tags.size()) ++at;
    }
    r.tags.insert(r.tags.begin() + std::ptrdiff_t(at), KTag::hnd(330, owner));
  }

  void splitTables() {
    auto* recs = recordsOf("TABLES");
    Table* cur = nullptr;
    for (KRecord& r : *recs) {
      if (r.type() == "TABLE") {
        std::string name = upper(r.text(2));
        if (name.empty() || tables_.count(name)) {
          cur = nullptr;  // a nameless or repeated table: its entries join nothing
          mend();
          continue;
        }
        tableOrder_.push_back(name);
        cur = &tables_[name];
        cur->head = std::move(r);
      } else if (r.type() == "ENDTAB") {
        cur = nullptr;
      } else if (cur) {
        cur->entries.push_back(std::move(r));
      } else {
        mend();  // an entry outside any table
      }
    }
    recs->clear();
    // An entry of another type, without a name or repeating an earlier name cannot stay: names
    // are how entities find their table records. Shape files are the nameless styles.
    for (auto& entry : tables_) {
      const std::string& name = entry.first;
      Table& t = entry.second;
      std::set<std::string, NoCaseLess> seen;
      std::erase_if(t.entries, [&](const KRecord& e) {
        std::string_view n = e.text(2);
        bool bad = upper(e.type()) != name || (n.empty() ? name != "STYLE" : !seen.insert(std::string(n)).second);
        return bad && mend();
      });
      t.index();
    }
  }

  KRecord newTableEntry(const std::string& table, std::string_view name) {
    KRecord r;
    r.tags.push_back(KTag::str(0, table));
    r.tags.push_back(KTag::hnd(table == "DIMSTYLE" ? 105 : 5, fresh()));
    r.tags.push_back(KTag::hnd(330, tables_[table].head.handle()));
    r.tags.push_back(KTag::str(100, "AcDbSymbolTableRecord"));
    r.tags.push_back(KTag::str(100, subclassOf(table)));
    r.tags.push_back(KTag::str(2, name));
    r.tags.push_back(KTag::num(70, 0));
    if (table == "LTYPE") {
      r.tags.push_back(KTag::str(3, ""));
      r.tags.push_back(KTag::num(72, 65));
      r.tags.push_back(KTag::num(73, 0));
      r.tags.push_back(KTag::real(40, 0.0));
    } else if (table == "LAYER") {
      r.tags.push_back(KTag::num(62, 7));
      r.tags.push_back(KTag::str(6, "Continuous"));
      r.tags.push_back(KTag::num(370, -3));
    } else if (table == "STYLE") {
      r.tags.push_back(KTag::real(40, 0.0));
      r.tags.push_back(KTag::real(41, 1.0));
      r.tags.push_back(KTag::real(50, 0.0));
      r.tags.push_back(KTag::num(71, 0));
      r.tags.push_back(KTag::real(42, 2.5));
      r.tags.push_back(KTag::str(3, "txt"));
      r.tags.push_back(KTag::str(4, ""));
    } else if (table == "BLOCK_RECORD") {
      r.tags.push_back(KTag::hnd(340, 0));
    }
    return r;
  }

  KRecord& ensureEntry(const std::string& table, std::string_view name) {
    Table& t = tables_[table];
    if (KRecord* r = t.find(name)) return *r;
    mend();
    ++info_.recordsRestored;
    t.entries.push_back(newTableEntry(table, name));
    t.index();
    return t.entries.back();
  }

  void restoreTables() {
    for (const char* name : kTableOrder) {
      Table& t = tables_[name];
      if (t.head.tags.empty()) {
        mend();
        ++info_.recordsRestored;
        t.head.tags = {KTag::str(0, "TABLE"),
                       KTag::str(2, name),
                       KTag::hnd(5, fresh()),
                       KTag::hnd(330, 0),
                       KTag::str(100, "AcDbSymbolTable"),
                       KTag::num(70, 0)};
        if (std::find(tableOrder_.begin(), tableOrder_.end(), name) == tableOrder_.end()) tableOrder_.push_back(name);
      }
    }
    for (const char* lt : {"ByBlock", "ByLayer", "Continuous"}) ensureEntry("LTYPE", lt);
    ensureEntry("LAYER", "0");
    ensureEntry("STYLE", "Standard");
    ensureEntry("BLOCK_RECORD", "*Model_Space");
    ensureEntry("BLOCK_RECORD", "*Paper_Space");
    // A layer's linetype must exist.
    for (KRecord& layer : tables_["LAYER"].entries) {
      KTag* lt = layer.find(6);
      if (lt && lt->type == TagType::String && !tables_["LTYPE"].find(lt->s) && mend()) lt->s = "Continuous";
    }
    for (auto& [name, t] : tables_) {
      uint64_t owner = t.head.handle();
      for (KRecord& e : t.entries) setOwner(e, owner);
    }
  }

  void splitBlocks() {
    auto* recs = recordsOf("BLOCKS");
    Block* cur = nullptr;
    for (KRecord& r : *recs) {
      if (r.type() == "BLOCK") {
        if (cur && mend()) cur->end = endblkFor(cur->begin);  // the previous one never ended
        blocks_.emplace_back();
        cur = &blocks_.back();
        cur->begin = std::move(r);
      } else if (r.type() == "ENDBLK") {
        if (cur)
          cur->end = std::move(r);
        else
          mend();
        cur = nullptr;
      } else if (cur) {
        cur->entities.push_back(std::move(r));
      } else if (mend()) {
        ++info_.entitiesDropped;  // an entity outside any block definition
      }
    }
    if (cur && mend()) cur->end = endblkFor(cur->begin);
    recs->clear();
    // A block without a name, or repeating an earlier one, cannot be referenced or kept.
    std::set<std::string, NoCaseLess> seen;
    std::erase_if(blocks_, [&](const Block& b) {
      bool bad = b.begin.text(2).empty() || !seen.insert(std::string(b.begin.text(2))).second;
      if (bad && mend()) info_.entitiesDropped += b.entities.size();
      return bad;
    });
  }

  KRecord endblkFor(const KRecord&) {
    KRecord e;
    e.tags = {KTag::str(0, "ENDBLK"),       KTag::hnd(5, fresh()), KTag::hnd(330, 0),
              KTag::str(100, "AcDbEntity"), KTag::str(8, "0"),     KTag::str(100, "AcDbBlockEnd")};
    return e;
  }

  Block newBlock(std::string_view name) {
    Block b;
    b.begin.tags = {KTag::str(0, "BLOCK"), KTag::hnd(5, fresh()),
                    KTag::hnd(330, 0),     KTag::str(100, "AcDbEntity"),
                    KTag::str(8, "0"),     KTag::str(100, "AcDbBlockBegin"),
                    KTag::str(2, name),    KTag::num(70, 0),
                    KTag::real(10, 0),     KTag::real(20, 0),
                    KTag::real(30, 0),     KTag::str(3, name),
                    KTag::str(1, "")};
    b.end = endblkFor(b.begin);
    return b;
  }

  void restoreBlocks() {
    std::set<std::string> defined;
    for (Block& b : blocks_) defined.insert(upper(b.begin.text(2)));
    // Every block record has its definition, and every definition its record.
    for (KRecord& rec : tables_["BLOCK_RECORD"].entries) {
      std::string name(rec.text(2));
      if (!name.empty() && !defined.count(upper(name)) && mend()) {
        ++info_.recordsRestored;
        blocks_.push_back(newBlock(name));
        defined.insert(upper(name));
      }
    }
    for (Block& b : blocks_) {
      KRecord& rec = ensureEntry("BLOCK_RECORD", b.begin.text(2));
      uint64_t owner = rec.handle();
      setOwner(b.begin, owner);
      if (b.end.tags.empty()) b.end = endblkFor(b.begin);
      setOwner(b.end, owner);
      setOwners(b.entities, owner, owner);
    }
  }

  // The owner of each entity of a list: the space or block, except the vertices, attributes and
  // end marks that follow a polyline or an insert, which belong to it. An entity already owned by
  // one of `keep` (a layout's block record) stays where it is.
  void setOwners(std::vector<KRecord>& list, uint64_t owner, uint64_t paperOwner,
                 const std::unordered_set<uint64_t>* keep = nullptr) {
    uint64_t parent = 0;
    for (KRecord& e : list) {
      std::string_view type = e.type();
      bool sub = type == "VERTEX" || type == "ATTRIB" || type == "SEQEND";
      if (sub && parent) {
        setOwner(e, parent);
        if (type == "SEQEND") parent = 0;
        continue;
      }
      parent = type == "POLYLINE" || type == "INSERT" ? e.handle() : 0;
      if (keep) {
        KTag* own = ownerTag(e);
        if (own && keep->count(own->h())) continue;
      }
      const KTag* space = e.find(67);
      setOwner(e, space && space->whole() == 1 ? paperOwner : owner);
    }
  }

  // Layer, linetype, text style and block references of one entity list; entities whose block
  // is gone are dropped with the attributes that follow them.
  void mendEntityList(std::vector<KRecord>& list, std::string_view ownBlock) {
    Table& layers = tables_["LAYER"];
    Table& ltypes = tables_["LTYPE"];
    Table& styles = tables_["STYLE"];
    Table& recs = tables_["BLOCK_RECORD"];
    std::vector<KRecord> kept;
    kept.reserve(list.size());
    bool dropFollowers = false;
    for (KRecord& e : list) {
      const std::string type(e.type());  // a copy: the tags below may move
      if (dropFollowers) {
        if (type == "ATTRIB" || type == "VERTEX") continue;
        dropFollowers = false;
        if (type == "SEQEND") continue;
      }
      if (type == "INSERT") {
        std::string_view name = e.text(2);
        std::string u = upper(name);
        if (name.empty() || !recs.find(name) || u == "*MODEL_SPACE" || u.rfind("*PAPER_SPACE", 0) == 0 ||
            (!ownBlock.empty() && u == upper(ownBlock))) {
          if (mend()) {
            ++info_.entitiesDropped;
            dropFollowers = true;
            continue;
          }
        }
      }
      KTag* layer = e.find(8);
      if (!layer || layer->type != TagType::String || layer->s.empty()) {
        if (mend()) {
          if (layer)
            layer->s = "0";
          else
            e.tags.push_back(KTag::str(8, "0"));
        }
      } else if (!layers.find(layer->s)) {
        // The layer an entity names comes back with default properties.
        ensureEntry("LAYER", layer->s);
      }
      if (KTag* lt = e.find(6); lt && lt->type == TagType::String && !ltypes.find(lt->s) && mend())
        e.tags.erase(e.tags.begin() + (lt - e.tags.data()));
      if (type == "TEXT" || type == "MTEXT" || type == "ATTDEF" || type == "ATTRIB") {
        if (KTag* st = e.find(7); st && st->type == TagType::String && !styles.find(st->s) && mend())
          st->s = "Standard";
      }
      kept.push_back(std::move(e));
    }
    list.swap(kept);
  }

  void mendEntities() {
    for (Block& b : blocks_) mendEntityList(b.entities, b.begin.text(2));
    auto* ents = recordsOf("ENTITIES");
    mendEntityList(*ents, {});
    // The entities left in their file name layers only; a layer missing comes back as for
    // the entities above.
    if (streamed_)
      for (const std::string& layer : streamed_->layers)
        if (!tables_["LAYER"].find(layer)) ensureEntry("LAYER", layer);
    uint64_t ms = tables_["BLOCK_RECORD"].find("*Model_Space")->handle();
    uint64_t ps = tables_["BLOCK_RECORD"].find("*Paper_Space")->handle();
    // An entity already owned by a block record stays where it is (a layout's block).
    std::unordered_set<uint64_t> recHandles;
    for (KRecord& r : tables_["BLOCK_RECORD"].entries) recHandles.insert(r.handle());
    setOwners(*ents, ms, ps, &recHandles);
    if (streamed_) {
      // Their owners are set as they are written again; the mends are counted here.
      for (const KEntityStream::Owner& o : streamed_->owners) {
        if (recHandles.count(o.handle) || o.handle == (o.paper ? ps : ms)) continue;
        for (size_t k = 0; k < o.count; ++k) mendRoutine();
      }
      streamed_->modelOwner = ms;
      streamed_->paperOwner = ps;
      streamed_->keep.assign(recHandles.begin(), recHandles.end());
      std::sort(streamed_->keep.begin(), streamed_->keep.end());
      streamed_->audited = fix_;
    }
  }

  void mendHeaderNames() {
    struct Ref {
      const char* var;
      int32_t code;
      const char* table;
      const char* fallback;
    } refs[] = {{"$CLAYER", 8, "LAYER", "0"},
                {"$TEXTSTYLE", 7, "STYLE", "Standard"},
                {"$CELTYPE", 6, "LTYPE", "ByLayer"},
                {"$DIMSTYLE", 2, "DIMSTYLE", "Standard"}};
    for (const Ref& r : refs) {
      KRecord* var = d_.headerVar(r.var);
      if (!var) continue;
      std::string_view v = d_.headerText(r.var);
      // The engine makes the standard records it misses itself; naming them is sound.
      bool byName = upper(v) == "BYLAYER" || upper(v) == "BYBLOCK" || upper(v) == upper(r.fallback);
      if ((v.empty() || (!tables_[r.table].find(v) && !byName)) && mendRoutine()) {
        // A variable naming nothing (or without its value) falls back to the standard record.
        var->tags.resize(1);
        var->tags.push_back(KTag::str(r.code, r.fallback));
      }
    }
  }

  void joinTables() {
    auto* recs = recordsOf("TABLES");
    std::vector<std::string> order;
    for (const char* n : kTableOrder) order.push_back(n);
    for (const std::string& n : tableOrder_)
      if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    for (const std::string& n : order) {
      Table& t = tables_[n];
      if (n == "LTYPE") {
        // ByBlock then ByLayer lead, as DXF writers put them; readers keep the pair in the
        // order they meet it.
        auto rank = [](const KRecord& e) {
          std::string u = upper(e.text(2));
          return u == "BYBLOCK" ? 0 : u == "BYLAYER" ? 1 : 2;
        };
        std::stable_sort(t.entries.begin(), t.entries.end(),
                         [&](const KRecord& a, const KRecord& b) { return rank(a) < rank(b); });
      }
      // A count of the wrong type is written as it was read.
      if (KTag* count = t.head.find(70); count && count->type != TagType::Double) count->i = int64_t(t.entries.size());
      recs->push_back(std::move(t.head));
      for (KRecord& e : t.entries) recs->push_back(std::move(e));
      KRecord end;
      end.tags.push_back(KTag::str(0, "ENDTAB"));
      recs->push_back(std::move(end));
    }
    tables_.clear();
  }

  void joinBlocks() {
    auto* recs = recordsOf("BLOCKS");
    for (Block& b : blocks_) {
      recs->push_back(std::move(b.begin));
      for (KRecord& e : b.entities) recs->push_back(std::move(e));
      recs->push_back(std::move(b.end));
    }
    blocks_.clear();
  }

  void collectHandles() {
    handles_.clear();
    forEachRecord([this](KRecord& r) {
      if (uint64_t h = r.handle()) handles_.insert(h);
    });
    if (streamed_)
      for (uint64_t h : streamed_->handles) handles_.insert(h);
  }

  void clearDanglingPointers() {
    forEachRecord([this](KRecord& r) {
      bool dict = r.type() == "DICTIONARY" || r.type() == "ACDBDICTIONARYWDFLT";
      for (size_t k = 1; k < r.tags.size(); ++k) {
        KTag& t = r.tags[k];
        if (t.code >= 1000) break;  // extended data keeps its own references
        if (!isPointerCode(t.code) || t.type != TagType::Handle || t.i == 0 || handles_.contains(t.h())) continue;
        if (!mendRoutine()) continue;
        ++info_.pointersCleared;
        if (dict && (t.code == 350 || t.code == 360) && k >= 2 && r.tags[k - 1].code == 3) {
          // The entry goes with its name.
          r.tags.erase(r.tags.begin() + std::ptrdiff_t(k - 1), r.tags.begin() + std::ptrdiff_t(k + 1));
          k -= 2;
          continue;
        }
        t.i = 0;
      }
    });
  }

  KRecord* objectByHandle(std::vector<KRecord>& objs, uint64_t h) {
    for (KRecord& o : objs)
      if (o.handle() == h) return &o;
    return nullptr;
  }

  static uint64_t dictEntry(const KRecord& dict, std::string_view name) {
    for (size_t k = 1; k + 1 < dict.tags.size(); ++k)
      if (dict.tags[k].code == 3 && upper(dict.tags[k].s) == upper(name) &&
          (dict.tags[k + 1].code == 350 || dict.tags[k + 1].code == 360))
        return dict.tags[k + 1].h();
    return 0;
  }

  static KRecord newDictionary(uint64_t h, uint64_t owner) {
    KRecord r;
    r.tags = {KTag::str(0, "DICTIONARY"), KTag::hnd(5, h), KTag::hnd(330, owner), KTag::str(100, "AcDbDictionary"),
              KTag::num(281, 1)};
    return r;
  }

  // The layout's block record: the 330 after its AcDbLayout marker.
  static KTag* layoutBlockTag(KRecord& layout) {
    bool inLayout = false;
    for (size_t k = 1; k < layout.tags.size(); ++k) {
      KTag& t = layout.tags[k];
      if (t.code == 100)
        inLayout = t.s == "AcDbLayout";
      else if (inLayout && t.code == 330)
        return &t;
    }
    return nullptr;
  }

  KRecord newLayout(uint64_t h, uint64_t dict, std::string_view name, int tab, uint64_t block) {
    KRecord r;
    r.tags = {KTag::str(0, "LAYOUT"),
              KTag::hnd(5, h),
              KTag::hnd(330, dict),
              KTag::str(100, "AcDbPlotSettings"),
              KTag::str(1, ""),
              KTag::str(2, "none_device"),
              KTag::str(4, ""),
              KTag::str(6, ""),
              KTag::real(40, 0),
              KTag::real(41, 0),
              KTag::real(42, 0),
              KTag::real(43, 0),
              KTag::real(44, 0),
              KTag::real(45, 0),
              KTag::real(46, 0),
              KTag::real(47, 0),
              KTag::real(48, 0),
              KTag::real(49, 0),
              KTag::real(140, 0),
              KTag::real(141, 0),
              KTag::real(142, 1),
              KTag::real(143, 1),
              KTag::num(70, tab == 0 ? 1712 : 688),
              KTag::num(72, 0),
              KTag::num(73, 0),
              KTag::num(74, 5),
              KTag::str(7, ""),
              KTag::num(75, 16),
              KTag::real(147, 1),
              KTag::real(148, 0),
              KTag::real(149, 0),
              KTag::str(100, "AcDbLayout"),
              KTag::str(1, name),
              KTag::num(70, 1),
              KTag::num(71, tab),
              KTag::real(10, 0),
              KTag::real(20, 0),
              KTag::real(11, 12),
              KTag::real(21, 9),
              KTag::real(12, 0),
              KTag::real(22, 0),
              KTag::real(32, 0),
              KTag::real(14, 0),
              KTag::real(24, 0),
              KTag::real(34, 0),
              KTag::real(15, 0),
              KTag::real(25, 0),
              KTag::real(35, 0),
              KTag::real(146, 0),
              KTag::real(13, 0),
              KTag::real(23, 0),
              KTag::real(33, 0),
              KTag::real(16, 1),
              KTag::real(26, 0),
              KTag::real(36, 0),
              KTag::real(17, 0),
              KTag::real(27, 1),
              KTag::real(37, 0),
              KTag::num(76, 0),
              KTag::hnd(330, block)};
    return r;
  }

  void mendObjects() {
    auto& objs = *recordsOf("OBJECTS");
    // The root dictionary comes first and has no owner.
    auto isRoot = [](KRecord& r) {
      if (r.type() != "DICTIONARY") return false;
      KTag* own = ownerTag(r);
      return !own || own->whole() == 0;
    };
    if (objs.empty() || !isRoot(objs.front())) {
      auto it = std::find_if(objs.begin(), objs.end(), isRoot);
      if (mend()) {
        if (it != objs.end()) {
          KRecord root = std::move(*it);
          objs.erase(it);
          objs.insert(objs.begin(), std::move(root));
        } else {
          ++info_.recordsRestored;
          objs.insert(objs.begin(), newDictionary(fresh(), 0));
        }
      }
    }
    uint64_t root = objs.front().handle();
    auto ensureDict = [&](const char* name) -> uint64_t {
      uint64_t h = dictEntry(objs.front(), name);
      if (h && objectByHandle(objs, h)) return h;
      mend();
      ++info_.recordsRestored;
      h = fresh();
      objs.front().tags.push_back(KTag::str(3, name));
      objs.front().tags.push_back(KTag::hnd(350, h));
      objs.insert(objs.begin() + 1, newDictionary(h, root));
      return h;
    };
    ensureDict("ACAD_GROUP");
    uint64_t layoutDict = ensureDict("ACAD_LAYOUT");

    // Layouts of blocks that are gone go; the two spaces get a layout when they have none.
    std::erase_if(objs, [&](KRecord& o) {
      if (o.type() != "LAYOUT") return false;
      KTag* b = layoutBlockTag(o);
      return (!b || b->whole() == 0) && mend();
    });
    std::set<uint64_t> laidOut;
    for (KRecord& o : objs)
      if (o.type() == "LAYOUT")
        if (KTag* b = layoutBlockTag(o)) laidOut.insert(b->h());
    KSection* tables = d_.section("TABLES");
    int tab = 1;
    for (KRecord& rec : tables->records) {
      if (rec.type() != "BLOCK_RECORD") continue;
      std::string name = upper(rec.text(2));
      bool model = name == "*MODEL_SPACE";
      if ((!model && name != "*PAPER_SPACE") || laidOut.count(rec.handle())) continue;
      mend();
      ++info_.recordsRestored;
      uint64_t h = fresh();
      KRecord* dict = objectByHandle(objs, layoutDict);
      std::string lname = model ? "Model" : "Layout1";
      while (dict && dictEntry(*dict, lname)) lname += "_";
      if (dict) {
        dict->tags.push_back(KTag::str(3, lname));
        dict->tags.push_back(KTag::hnd(350, h));
      }
      objs.push_back(newLayout(h, layoutDict, lname, model ? 0 : tab++, rec.handle()));
      if (KTag* lay = rec.find(340)) {
        lay->type = TagType::Handle;
        lay->i = int64_t(h);
      } else {
        rec.tags.push_back(KTag::hnd(340, h));
      }
    }
  }

  void setHandleSeed() {
    uint64_t top = 0;
    forEachRecord([&](KRecord& r) { top = std::max(top, r.handle()); });
    if (streamed_) top = std::max(top, streamed_->topHandle);
    KRecord* seed = d_.headerVar("$HANDSEED");
    if (!seed) {
      KSection& h = d_.ensureSection("HEADER");
      h.records.emplace_back();
      seed = &h.records.back();
      seed->tags.push_back(KTag::str(9, "$HANDSEED"));
    }
    if (seed->tags.size() < 2 || seed->tags[1].type != TagType::Handle || seed->tags[1].h() <= top) {
      seed->tags.resize(1);
      seed->tags.push_back(KTag::hnd(5, top + 1));
    }
  }

  KDrawing& d_;
  KitAuditInfo& info_;
  bool fix_;
  KEntityStream* streamed_;  // the entities left in their file
  uint64_t maxHandle_ = 0;
  std::map<std::string, Table> tables_;
  std::vector<std::string> tableOrder_;
  std::vector<Block> blocks_;
  HandleSet handles_;
};

}  // namespace

void auditDrawing(KDrawing& d, KitAuditInfo& info) { Auditor(d, info).run(); }

}  // namespace rvx::dwgkit

#include "platform/dwgkit/kit_drawing.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace rvx::dwgkit {

using dwg::TagType;

void KText::assign(const char* p, size_t n) {
  if (n > UINT32_MAX) throw std::length_error("text too long");
  char* mine = n ? new char[n] : nullptr;
  if (n) std::memcpy(mine, p, n);
  release();
  if (n) {
    p_ = mine;
    n_ = uint32_t(n);
    own_ = true;
  } else {
    forget();
  }
}

std::ostream& operator<<(std::ostream& o, const KText& t) { return o << std::string_view(t); }

namespace {

// Room for one more entry in a store's list of its blocks, grown by halves so that a store of
// many blocks does not copy its whole list for each new one.
void roomForOneMore(std::vector<void*>& list) {
  if (list.size() == list.capacity()) list.reserve(list.size() < 16 ? 16 : list.size() + list.size() / 2);
}

// The stores take their room in blocks of one size, small enough for the allocator to carve them
// out of its heap rather than map them one by one. A finished drawing's blocks are kept for the
// next one, up to a bound: a block given back to the system and asked for again costs page
// faults and the zeroing of its pages on first touch, for every drawing read.
constexpr size_t kBlock = (size_t(64) << 10) - 64;  // with the allocator's own words, 64 kB
constexpr size_t kMostKept = 256;                   // blocks, 16 MB

struct KeptBlocks {
  std::mutex lock;
  std::vector<void*> blocks;
  ~KeptBlocks() {
    for (void* b : blocks) ::operator delete(b);
  }
};

KeptBlocks& keptBlocks() {
  static KeptBlocks kept;
  return kept;
}

void* takeBlock() {
  KeptBlocks& k = keptBlocks();
  {
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.blocks.empty()) {
      void* b = k.blocks.back();
      k.blocks.pop_back();
      return b;
    }
  }
  return ::operator new(kBlock);
}

}  // namespace

KTextStore::~KTextStore() {
  for (void* b : large_) ::operator delete(b);
  KeptBlocks& k = keptBlocks();
  std::lock_guard<std::mutex> hold(k.lock);
  for (void* b : blocks_) {
    if (k.blocks.size() < kMostKept) {
      try {
        k.blocks.push_back(b);
        continue;
      } catch (const std::bad_alloc&) {
      }
    }
    ::operator delete(b);
  }
}

void* KTextStore::do_allocate(size_t bytes, size_t align) {
  size_t skip = size_t(-reinterpret_cast<uintptr_t>(at_)) & (align - 1);
  if (at_ && skip + bytes <= left_) {
    void* p = at_ + skip;
    at_ += skip + bytes;
    left_ -= skip + bytes;
    return p;
  }
  if (bytes > kBlock / 4) {
    // Operator new's alignment covers every type a drawing holds.
    roomForOneMore(large_);
    void* p = ::operator new(bytes);
    large_.push_back(p);
    return p;
  }
  roomForOneMore(blocks_);
  void* b = takeBlock();
  blocks_.push_back(b);
  at_ = static_cast<char*>(b) + bytes;  // blocks are aligned for any type
  left_ = kBlock - bytes;
  return b;
}

KText KTextStore::keep(const char* p, size_t n) {
  if (n == 0) return KText();
  char* at = static_cast<char*>(do_allocate(n, 1));
  std::memcpy(at, p, n);
  return KText::view(at, n);
}

KTag KTag::str(int32_t code, std::string_view v) {
  KTag t;
  t.code = code;
  t.type = TagType::String;
  t.s.assign(v);
  return t;
}

KTag KTag::num(int32_t code, int64_t v) {
  KTag t;
  t.code = code;
  t.type = dwg::tagTypeForCode(code);
  // A whole number given for a real's code is written as a real of 0.
  if (t.type == TagType::Double)
    t.d = 0.0;
  else
    t.i = v;
  return t;
}

KTag KTag::real(int32_t code, double v) {
  KTag t;
  t.code = code;
  t.type = TagType::Double;
  t.d = v;
  return t;
}

KTag KTag::hnd(int32_t code, uint64_t h) {
  KTag t;
  t.code = code;
  t.type = TagType::Handle;
  t.i = static_cast<int64_t>(h);
  return t;
}

KTag* KRecord::find(int32_t code) {
  for (size_t k = 1; k < tags.size(); ++k)
    if (tags[k].code == code) return &tags[k];
  return nullptr;
}

const KTag* KRecord::find(int32_t code) const { return const_cast<KRecord*>(this)->find(code); }

std::string_view KRecord::text(int32_t code) const {
  const KTag* t = find(code);
  return t && t->type == TagType::String ? std::string_view(t->s) : std::string_view();
}

uint64_t KRecord::handle() const {
  const KTag* t = find(type() == "DIMSTYLE" ? 105 : 5);
  if (!t) t = find(5);
  return t && t->type == TagType::Handle ? t->h() : 0;
}

void KRecord::setHandle(uint64_t h) {
  int32_t code = type() == "DIMSTYLE" ? 105 : 5;
  if (KTag* t = find(code)) {
    t->type = TagType::Handle;
    t->i = static_cast<int64_t>(h);
    return;
  }
  tags.insert(tags.begin() + (tags.empty() ? 0 : 1), KTag::hnd(code, h));
}

KSection* KDrawing::section(std::string_view name) {
  for (KSection& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

KSection& KDrawing::ensureSection(std::string_view name) {
  if (KSection* s = section(name)) return *s;
  static const char* const order[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
  int want = 6;
  for (int k = 0; k < 6; ++k)
    if (name == order[k]) want = k;
  size_t at = sections.size();
  for (size_t k = 0; k < sections.size(); ++k) {
    int rank = 6;
    for (int j = 0; j < 6; ++j)
      if (sections[k].name == order[j]) rank = j;
    if (rank > want) {
      at = k;
      break;
    }
  }
  KSection s;
  s.name.assign(name);
  return *sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
}

KRecord* KDrawing::headerVar(std::string_view name) {
  KSection* h = section("HEADER");
  if (!h) return nullptr;
  for (KRecord& r : h->records)
    if (r.type() == name) return &r;
  return nullptr;
}

std::string_view KDrawing::headerText(std::string_view name) {
  KRecord* r = headerVar(name);
  if (!r || r->tags.size() < 2 || r->tags[1].type != TagType::String) return {};
  return r->tags[1].s;
}

void KDrawing::setHeaderText(std::string_view name, int32_t code, std::string_view value) {
  KRecord* r = headerVar(name);
  if (!r) {
    KSection& h = ensureSection("HEADER");
    h.records.emplace_back();
    r = &h.records.back();
    r->tags.push_back(KTag::str(9, name));
  }
  r->tags.resize(1);
  r->tags.push_back(KTag::str(code, value));
}

namespace {

// The short texts a drawing repeats on every record (its types, subclass markers, layer names)
// are kept once: a text read again shares the store's copy of the one read last with its
// length and ends, when it is the same. Texts are never changed in place, only replaced, so a
// shared copy is as good as one of its own.
class RecentTexts {
 public:
  KText keep(KTextStore& texts, const char* p, size_t n) {
    if (n == 0 || n > kLongest) return texts.keep(p, n);
    Entry& e = slot_[(n * 31 + uint8_t(p[0]) * 7 + uint8_t(p[n - 1]) * 13 + uint8_t(p[n / 2])) & (kSlots - 1)];
    if (e.n == n && std::memcmp(e.p, p, n) == 0) return KText::view(e.p, n);
    KText k = texts.keep(p, n);
    e.p = k.data();
    e.n = uint32_t(n);
    return k;
  }

 private:
  static constexpr size_t kLongest = 40;
  static constexpr size_t kSlots = 256;
  struct Entry {
    const char* p = nullptr;
    uint32_t n = 0;
  };
  Entry slot_[kSlots];
};

void fromTag(int32_t code, TagType type, const dwg::Tag& t, KTag& k, KTextStore& texts, RecentTexts& recent) {
  k.code = code;
  k.type = type;
  switch (type) {
    case TagType::String:
    case TagType::Binary:
      k.s = recent.keep(texts, t.str, t.len);
      break;
    case TagType::Double:
      k.d = t.d;
      break;
    case TagType::Handle:
      k.i = static_cast<int64_t>(t.h);
      break;
    default:
      k.i = t.i;
      break;
  }
}

bool isPointerCode(int32_t c) { return (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481; }

// The owner tag as the audit finds it: the first 330 before the first subclass marker (the
// records left in their file have no 102 groups).
const KTag* ownerOf(const KRecord& r) {
  for (size_t k = 1; k < r.tags.size(); ++k) {
    if (r.tags[k].code == 100) return nullptr;
    if (r.tags[k].code == 330) return &r.tags[k];
  }
  return nullptr;
}

bool inPaperSpace(const KRecord& r) {
  const KTag* space = r.find(67);
  return space && space->whole() == 1;
}

// Whether the downgrade and the audit leave the entity as it is, but for its owner: a kind of
// release 2000 drawn from its own points (no block, style, linetype, model or graphics of its
// own), with its handle, its owner as its only reference, a layer by name, no groups of
// applications or embedded objects, and texts of plain ASCII, which no code page changes.
bool leavesAsItIs(const KRecord& r) {
  static const std::string_view kinds[] = {"LINE",       "POINT", "CIRCLE", "ARC",    "ELLIPSE",
                                           "LWPOLYLINE", "SOLID", "TRACE",  "3DFACE", "SPLINE"};
  if (r.tags.size() < 2 || r.tags[0].type != TagType::String) return false;
  if (std::find(std::begin(kinds), std::end(kinds), r.type()) == std::end(kinds)) return false;
  if (r.handle() == 0) return false;
  const KTag* owner = ownerOf(r);
  if (!owner || owner->type != TagType::Handle) return false;
  const KTag* layer = r.find(8);
  if (!layer || layer->type != TagType::String || layer->s.empty()) return false;
  bool extended = false;
  for (size_t k = 1; k < r.tags.size(); ++k) {
    const KTag& t = r.tags[k];
    if (t.code == 102 || t.code == 101 || t.code == 6 || t.code == 7 || (t.code >= 310 && t.code <= 319)) return false;
    if (t.code >= 1000) extended = true;
    if (!extended && isPointerCode(t.code) && &t != owner) return false;
    if (t.type == TagType::String)
      for (char c : t.s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A check of a record's tags, to know it again when it is read a second time (a file changed in
// between, not a forgery): one multiplication a tag, the texts folded in first.
uint64_t sumOf(const KRecord& r) {
  uint64_t h = r.tags.size();
  for (const KTag& t : r.tags) {
    uint64_t v;
    if (t.type == TagType::String || t.type == TagType::Binary) {
      v = t.s.size();
      const size_t n = t.s.size();
      size_t k = 0;
      for (uint64_t w; k + 8 <= n; k += 8) {
        std::memcpy(&w, t.s.data() + k, 8);
        v = ((v << 23) | (v >> 41)) ^ w;
      }
      uint64_t w = 0;
      if (k < n) std::memcpy(&w, t.s.data() + k, n - k);
      v = ((v << 23) | (v >> 41)) ^ w;
    } else {
      std::memcpy(&v, &t.i, 8);
    }
    h = (h ^ v ^ (uint64_t(uint16_t(t.code)) << 48) ^ (uint64_t(t.type) << 40)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

// Reads the records of the section a source stands in (past its name) one at a time, as
// readDrawing reads them: tags before the first record are passed over, and the section ends at
// its "0/ENDSEC", a "0/SECTION", "0/EOF" or the source's end.
class RecordReader {
 public:
  explicit RecordReader(dwg::TagSource& src) : src_(src), pending_(std::pmr::new_delete_resource()) {
    pending_.reserve(256);
  }
  // The next record into r, its texts kept in texts; false at the section's end.
  bool next(KRecord& r, KTextStore& texts, RecentTexts& recent) {
    while (!open_ && !ended_) {
      if (!src_.next(t_))
        ended_ = true;
      else if (t_.code == 0 && t_.type == TagType::String)
        startOrEnd();
    }
    if (ended_) return false;
    // t_ is the record's first tag, read already.
    for (;;) {
      fromTag(t_.code, t_.type, t_, pending_.emplace_back(), texts, recent);
      if (!src_.next(t_)) {
        ended_ = true;
        break;
      }
      if (t_.code == 0 && t_.type == TagType::String) {
        startOrEnd();
        break;
      }
    }
    // In a list of its exact size, as readDrawing gives it.
    r.tags.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    return true;
  }

 private:
  void startOrEnd() {
    std::string_view v = t_.text();
    ended_ = v == "EOF" || v == "SECTION" || v == "ENDSEC";
    open_ = !ended_;
  }
  dwg::TagSource& src_;
  KTags pending_;
  dwg::Tag t_;
  bool open_ = false, ended_ = false;
};

}  // namespace

bool KEntityStream::settle(KRecord& r, size_t index) const {
  if (index >= sums.size() || sumOf(r) != sums[index]) return false;
  if (!audited) return true;
  KTag* owner = const_cast<KTag*>(ownerOf(r));
  if (!owner || std::binary_search(keep.begin(), keep.end(), owner->h())) return true;
  owner->type = TagType::Handle;
  owner->i = int64_t(inPaperSpace(r) ? paperOwner : modelOwner);
  return true;
}

bool takeInStreamedEntities(KDrawing& d) {
  if (!d.streamed) return true;
  KSection* s = d.section("ENTITIES");
  std::unique_ptr<dwg::TagSource> src = d.streamed->open ? d.streamed->open() : nullptr;
  if (!s || !src) return false;
  if (!d.texts) d.texts = std::make_shared<KTextStore>();
  RecentTexts recent;
  std::vector<KRecord> records;
  RecordReader reader(*src);
  for (;;) {
    KRecord r(std::pmr::new_delete_resource());
    if (!reader.next(r, *d.texts, recent)) break;
    records.push_back(std::move(r));
  }
  // Whatever the file holds now, the records go in as read: those of a changed file are as good
  // as a file read once while it changes.
  std::vector<KRecord>& into = s->records;
  into.insert(into.begin(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  d.streamed.reset();
  return true;
}

KReadResult readDrawing(dwg::TagSource& src, KDrawing* out, const std::function<void(uint64_t)>& progress) {
  return readDrawing(src, out, progress, {});
}

KReadResult readDrawing(dwg::TagSource& src, KDrawing* out, const std::function<void(uint64_t)>& progress,
                        const KReopen& reopen) {
  KReadResult res;
  if (!out->texts) out->texts = std::make_shared<KTextStore>();
  KTextStore& texts = *out->texts;
  RecentTexts recent;
  dwg::Tag t;
  KSection* cur = nullptr;
  bool inHeader = false;  // cur is the HEADER section: its records are the variables
  bool wantName = false;
  // The tags of the record being read gather here and go to it at its end, in a list of their
  // exact size (records of hundreds of tags would otherwise grow their lists step by step). A
  // long record takes the gathering list itself rather than a copy of its tags.
  constexpr size_t kGather = 256;
  // The records keep their tags on the heap rather than in the store: the copy handed to the
  // engine lets each record's tags go once it has handed them over, and the engine's drawing
  // takes that room as it grows. Their texts stay in the store.
  KTags pending(std::pmr::new_delete_resource());
  pending.reserve(kGather);
  KRecord* open = nullptr;
  // The entities of an ENTITIES section are read past, each checked and gathered in `probe`
  // with texts of its own that go every so many records, while they allow being left in the
  // file. Once one does not, those read past are read in again from the section's start, and
  // the rest are read in as they come. (Should they not be had again then, the rest are passed
  // over and the whole section read in again when it ends.)
  std::shared_ptr<KEntityStream> probe;
  bool passing = false;
  KRecord probed(std::pmr::new_delete_resource());
  std::unique_ptr<KTextStore> probeTexts;
  std::unique_ptr<RecentTexts> probeRecent;
  std::set<std::string, std::less<>> probeLayers;
  std::map<std::pair<uint64_t, bool>, size_t> probeOwners;
  auto takeProbed = [&]() {
    if (!leavesAsItIs(probed)) return false;
    KEntityStream& s = *probe;
    uint64_t h = probed.handle();
    s.handles.push_back(h);
    s.sums.push_back(sumOf(probed));
    s.tags += probed.tags.size();
    s.topHandle = std::max(s.topHandle, h);
    std::string_view layer = probed.find(8)->s;
    if (probeLayers.find(layer) == probeLayers.end()) {
      probeLayers.emplace(layer);
      s.layers.emplace_back(layer);
    }
    bool paper = inPaperSpace(probed);
    ++probeOwners[{ownerOf(probed)->h(), paper}];
    addEntityBox(probed, s.boxes);
    return true;
  };
  bool lost = false;  // entities that could not be read again are missing
  auto endProbing = [&]() {
    probe.reset();
    passing = false;
    probed.tags.clear();
    probeTexts.reset();
    probeRecent.reset();
    probeLayers.clear();
    probeOwners.clear();
  };
  // The section has ended (clean: at its "0/ENDSEC"): the entities stay in the file, or are
  // read in now.
  auto endProbe = [&](bool clean) {
    if (!probe) return;
    if (clean && !passing) {
      for (const auto& [key, n] : probeOwners) probe->owners.push_back({key.first, key.second, n});
      out->streamed = std::move(probe);
    } else {
      out->streamed = std::move(probe);
      lost = !takeInStreamedEntities(*out) || lost;
    }
    endProbing();
  };
  // An entity that must be read in: it and those read past before it are read in again.
  auto stopProbing = [&]() {
    const size_t n = probe->records() + 1;
    std::unique_ptr<dwg::TagSource> again = probe->open();
    size_t got = 0;
    if (again) {
      RecordReader reader(*again);
      for (; got < n; ++got) {
        KRecord r(std::pmr::new_delete_resource());
        if (!reader.next(r, texts, recent)) break;
        cur->records.push_back(std::move(r));
      }
    }
    if (got == n) {
      endProbing();
    } else {
      cur->records.clear();
      passing = true;
    }
  };
  auto close = [&]() {
    if (open == &probed) {
      const bool plain = passing || takeProbed();
      probed.tags.clear();
      pending.clear();
      open = nullptr;
      if (!plain) {
        stopProbing();
        return;
      }
      // Their texts go every so many records.
      if (!passing && (probe->records() & 4095) == 0) {
        probeTexts = std::make_unique<KTextStore>();
        probeRecent = std::make_unique<RecentTexts>();
      }
      return;
    }
    if (open) {
      if (pending.size() > kGather) {
        open->tags.swap(pending);
        pending.clear();
        pending.reserve(kGather);
      } else {
        open->tags.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
      }
    }
    pending.clear();
    open = nullptr;
  };
  auto begin = [&]() {
    close();
    if (probe) {
      open = &probed;
      return;
    }
    cur->records.emplace_back(pending.get_allocator().resource());
    open = &cur->records.back();
  };
  while (src.next(t)) {
    // The code and the type are read apart, as the source wrote them: one wide read of both
    // would wait until both writes have gone to memory, every tag.
    int32_t code = t.code;
    TagType type = t.type;
#if defined(__GNUC__)
    asm("" : "+r"(code));
#endif
    if ((++res.tags & 4095) == 0 && progress) progress(src.position());
    if (wantName) {
      wantName = false;
      if (code == 2 && type == TagType::String) {
        // A repeated section adds to the first of its name.
        close();
        cur = &out->ensureSection(std::string(t.text()));
        inHeader = cur->name == "HEADER";
        if (cur->name == "ENTITIES") {
          dwg::TagResume at;
          if (out->streamed) {
            // A second ENTITIES section goes on from the first one's records.
            takeInStreamedEntities(*out);
          } else if (reopen && cur->records.empty() && src.resumePoint(&at) && reopen(at)) {
            probe = std::make_shared<KEntityStream>();
            probe->open = [reopen, at]() { return reopen(at); };
            probeTexts = std::make_unique<KTextStore>();
            probeRecent = std::make_unique<RecentTexts>();
          }
        }
        // More of a section read before goes on from its last record.
        if (!cur->records.empty()) {
          open = &cur->records.back();
          pending = std::move(open->tags);
        }
        continue;
      }
      cur = nullptr;  // a SECTION without its name: skip to the next one
    }
    if (code == 0 && type == TagType::String) {
      std::string_view v = t.text();
      if (v == "EOF") {
        close();
        endProbe(false);
        break;
      }
      if (v == "SECTION") {
        wantName = true;
        close();
        endProbe(false);
        cur = nullptr;
        continue;
      }
      if (v == "ENDSEC") {
        close();
        endProbe(true);
        cur = nullptr;
        continue;
      }
    }
    if (!cur) continue;  // tags outside any section are dropped
    // A header variable begins at its name (9), any other record at its type (0).
    if (code == (inHeader ? 9 : 0))
      begin();
    else if (!open)
      continue;  // tags before the section's first record
    if (type == TagType::String || type == TagType::Binary) res.textBytes += t.len;
    if (open != &probed)
      fromTag(code, type, t, pending.emplace_back(), texts, recent);
    else if (!passing)
      fromTag(code, type, t, probed.tags.emplace_back(), *probeTexts, *probeRecent);
  }
  close();
  endProbe(false);
  // Entities left in the file whose handles the tables or blocks use too are renumbered by the
  // audit: they are read in.
  if (out->streamed) {
    std::vector<uint64_t> sorted = out->streamed->handles;
    std::sort(sorted.begin(), sorted.end());
    bool shared = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    for (const char* name : {"TABLES", "BLOCKS"})
      if (const KSection* sec = out->section(name))
        for (const KRecord& r : sec->records)
          shared = shared || std::binary_search(sorted.begin(), sorted.end(), r.handle());
    if (shared) lost = !takeInStreamedEntities(*out) || lost;
  }
  out->rawStrings = src.kind() != dwg::SourceKind::TextDxf;
  res.error = src.error();
  if (lost && res.error == dwg::TagError::None) res.error = dwg::TagError::ReadFailed;
  res.truncated = res.error != dwg::TagError::None;
  res.sawEof = src.kind() == dwg::SourceKind::Dwg || src.sawEof();
  // Many writers leave out the final EOF; a file whose last section was closed is whole.
  res.missingEof = !res.sawEof && src.endedAfterClosedSection();
  res.sourceWarnings = src.warningCount();
  res.ok = !out->sections.empty();
  return res;
}

void KCall::to(dwg::DxfTagWriter& w) const {
  switch (kind) {
    case Text:
      w.text(code, text);
      break;
    case Binary:
      w.binary(code, text);
      break;
    case Real:
      w.real(code, d);
      break;
    case Handle:
      w.handle(code, h);
      break;
    case Integer:
      w.integer(code, i);
      break;
  }
}

namespace {

KCall textCall(int32_t code, std::string_view v) {
  KCall c;
  c.code = code;
  c.text = v;
  return c;
}

}  // namespace

bool KDrawingWriter::next(KCall& c) {
  switch (at_) {
    case At::Section:
      if (section_ == d_.sections.size()) {
        at_ = At::Done;
        c = textCall(0, "EOF");
      } else {
        at_ = At::Name;
        c = textCall(0, "SECTION");
      }
      return true;
    case At::Name:
      at_ = At::Tags;
      record_ = 0;
      tag_ = 0;
      c = textCall(2, d_.sections[section_].name);
      return true;
    case At::Tags:
      break;
    case At::Done:
      return false;
  }
  const std::vector<KRecord>& records = d_.sections[section_].records;
  const KRecord* at = nullptr;
  if (d_.streamed && records.empty() && d_.sections[section_].name == "ENTITIES") {
    at = streamedRecord(record_);
    while (at && tag_ == at->tags.size()) {
      ++record_;
      tag_ = 0;
      at = streamedRecord(record_);
    }
    if (failed_) {
      at_ = At::Done;
      return false;
    }
  } else {
    while (record_ < records.size() && tag_ == records[record_].tags.size()) {
      ++record_;
      tag_ = 0;
    }
    if (record_ < records.size()) at = &records[record_];
  }
  if (!at) {
    at_ = At::Section;
    ++section_;
    c = textCall(0, "ENDSEC");
    return true;
  }
  const KRecord& r = *at;
  // ACIS lines are read back with the DXF caret escapes undone, the caret itself included
  // ("^ "); decoded ones get that escape here.
  if (tag_ == 0) acis_ = d_.rawStrings && (r.type() == "3DSOLID" || r.type() == "REGION" || r.type() == "BODY");
  const KTag& t = r.tags[tag_++];
  c.code = t.code;
  switch (t.type) {
    case TagType::String:
      c.kind = KCall::Text;
      c.text = t.s;
      if (acis_ && (t.code == 1 || t.code == 3) && t.s.find('^') != std::string::npos) {
        escaped_.clear();
        for (char ch : t.s) {
          escaped_ += ch;
          if (ch == '^') escaped_ += ' ';
        }
        c.text = escaped_;
      }
      break;
    case TagType::Binary:
      c.kind = KCall::Binary;
      c.text = t.s;
      break;
    case TagType::Double:
      c.kind = KCall::Real;
      c.d = t.d;
      break;
    case TagType::Handle:
      c.kind = KCall::Handle;
      c.h = t.h();
      break;
    default:
      c.kind = KCall::Integer;
      c.i = t.i;
      break;
  }
  return true;
}

size_t KDrawingWriter::calls(const KDrawing& d) {
  size_t n = 1;
  for (const KSection& s : d.sections) {
    n += 3;
    for (const KRecord& r : s.records) n += r.tags.size();
  }
  if (d.streamed) n += d.streamed->tags;
  return n;
}

// The entities left in their file, read again in batches: the batch being written and the one
// before it, whose last texts the last call may still show.
class KDrawingWriter::Streamed {
 public:
  explicit Streamed(const KEntityStream& s) : s_(s) {}

  // Record `index` as the audit wants it; null past the last one, and when it cannot be read
  // again as it was (*failed is set then).
  const KRecord* at(size_t index, bool* failed) {
    if (index >= s_.records()) return nullptr;
    if (!src_ || index < cur_.first) {
      // From the start again (the reader came back to the section's start).
      src_ = s_.open ? s_.open() : nullptr;
      if (!src_) {
        *failed = true;
        return nullptr;
      }
      reader_ = std::make_unique<RecordReader>(*src_);
      next_ = 0;
      cur_ = Batch{};
      prev_ = Batch{};
    }
    while (index >= cur_.first + cur_.records.size()) {
      prev_ = std::move(cur_);
      cur_ = Batch{};
      cur_.first = next_;
      cur_.texts = std::make_unique<KTextStore>();
      RecentTexts recent;
      while (cur_.records.size() < kBatch && next_ < s_.records()) {
        KRecord r(std::pmr::new_delete_resource());
        if (!reader_->next(r, *cur_.texts, recent) || !s_.settle(r, next_)) {
          *failed = true;
          return nullptr;
        }
        cur_.records.push_back(std::move(r));
        ++next_;
      }
    }
    return &cur_.records[index - cur_.first];
  }

 private:
  static constexpr size_t kBatch = 1024;
  struct Batch {
    std::unique_ptr<KTextStore> texts;
    std::vector<KRecord> records;
    size_t first = 0;
  };
  const KEntityStream& s_;
  std::unique_ptr<dwg::TagSource> src_;
  std::unique_ptr<RecordReader> reader_;
  size_t next_ = 0;
  // Members go in the reverse order of these lines: the records before their texts.
  Batch prev_, cur_;
};

KDrawingWriter::KDrawingWriter(const KDrawing& d) : d_(d) {}
KDrawingWriter::~KDrawingWriter() = default;

const KRecord* KDrawingWriter::streamedRecord(size_t index) {
  if (!streamed_) streamed_ = std::make_unique<Streamed>(*d_.streamed);
  return streamed_->at(index, &failed_);
}

void writeDrawing(const KDrawing& d, dwg::DxfTagWriter& w) {
  KDrawingWriter writer(d);
  KCall c;
  while (writer.next(c)) c.to(w);
  if (writer.failed()) throw std::runtime_error("the drawing's entities changed in their file while it was read");
  w.finish();
}

}  // namespace rvx::dwgkit

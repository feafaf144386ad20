// Builds decoded tags into the decoder's tag list and string pool.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dwg/dwg_decoder.h"

namespace rvx::dwg {

inline constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// The small writers that every object calls many times take the list's append in place
// (flatten), so that a tag costs one call.
class TagOut {
 public:
  TagOut(std::vector<OTag>& tags, std::string& pool, RecentTexts* recent = nullptr)
      : tags_(tags), pool_(pool), recent_(recent) {}

  void s(int code, std::string_view v) { text(code, v); }
  // A text written in the code (a name or subclass marker): inline, so that its length, the
  // slot it hashes to and the comparison with the pool are worked out where it is written.
  template <size_t N>
  [[gnu::always_inline]] void s(int code, const char (&lit)[N]) {
    text(code, std::string_view(lit, std::char_traits<char>::length(lit)));
  }

  // A name or subclass marker that lasts as long as the program (a literal or an entry of a
  // constant table, never a buffer): found again by its address alone.
  [[gnu::flatten]] void fixed(int code, const char* v) {
    if (recent_ && (code == 0 || code == 100)) {
      // Two places a text may be kept: the one its address leads to and its neighbour.
      const RecentTexts::Fixed* f = &recent_->fixed[fixedSlot(v)];
      if (f->text != v) f = &recent_->fixed[fixedSlot(v) ^ 1];
      if (f->text == v) {
        OTag t;
        t.code = code;
        t.type = TagType::String;
        t.off = f->off;
        t.len = f->len;
        tags_.push_back(t);
        return;
      }
    }
    fixedFirst(code, v);
  }

 private:
  static unsigned fixedSlot(const char* v) {
    return unsigned((reinterpret_cast<uintptr_t>(v) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  // A fixed text not met since the pool was last cut: written as any text, then remembered.
  [[gnu::noinline]] void fixedFirst(int code, const char* v) {
    text(code, std::string_view(v));
    if (!recent_ || (code != 0 && code != 100)) return;
    // Kept in the first place; what was there moves to the second.
    RecentTexts::Fixed& f = recent_->fixed[fixedSlot(v)];
    recent_->fixed[fixedSlot(v) ^ 1] = f;
    f.text = v;
    f.off = tags_.back().off;
    f.len = tags_.back().len;
  }

 private:
  [[gnu::always_inline]] void text(int code, std::string_view v) {
    OTag t;
    t.code = code;
    t.type = TagType::String;
    if (recent_ && (code == 0 || code == 100) && !v.empty() && v.size() <= 40) {
      size_t n = v.size();
      unsigned k = unsigned(n * 31 + uint8_t(v[0]) + uint8_t(v[n / 2]) * 7 + uint8_t(v[n - 1]) * 13) & 63;
      RecentTexts::Entry& e = recent_->slot[k];
      if (e.len == n && size_t(e.off) + n <= pool_.size() && std::memcmp(pool_.data() + e.off, v.data(), n) == 0) {
        t.off = e.off;
        t.len = e.len;
        tags_.push_back(t);
        return;
      }
      put(t, v);
      e.off = t.off;
      e.len = t.len;
      return;
    }
    put(t, v);
  }

 public:
  void i16(int code, int64_t v) { num(code, TagType::Int16, int16_t(uint16_t(v))); }
  void i32(int code, int64_t v) { num(code, TagType::Int32, int32_t(uint32_t(v))); }
  void i64(int code, int64_t v) { num(code, TagType::Int64, v); }
  void b(int code, bool v) { num(code, TagType::Bool, v ? 1 : 0); }
  // An integer group by its DXF type (the header writes flags and bytes as 70/280/290...).
  void i(int code, int64_t v) {
    TagType ty = tagTypeForCode(code);
    if (ty == TagType::Int32)
      i32(code, v);
    else if (ty == TagType::Int64)
      i64(code, v);
    else if (ty == TagType::Bool)
      b(code, v != 0);
    else
      i16(code, v);
  }
  [[gnu::flatten]] void d(int code, double v) {
    OTag t;
    t.code = code;
    t.type = TagType::Double;
    t.d = v;
    tags_.push_back(t);
  }
  void deg(int code, double radians) { d(code, radians * kRadToDeg); }
  void pt(int code, double x, double y, double z) {
    d(code, x);
    d(code + 10, y);
    d(code + 20, z);
  }
  void pt2(int code, double x, double y) {
    d(code, x);
    d(code + 10, y);
  }
  void pt(int code, const double* p) { pt(code, p[0], p[1], p[2]); }
  // Extrusion, written only when it is not the default (0, 0, 1), as DXF writers do.
  void extrusion(const double* p) {
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) pt(210, p);
  }
  [[gnu::flatten]] void h(int code, uint64_t handle) {
    OTag t;
    t.code = code;
    t.type = TagType::Handle;
    t.h = handle;
    tags_.push_back(t);
  }
  // The name of record `handle`, filled in once every object is decoded. The handle goes into
  // the pool right before the fallback text.
  void name(int code, uint64_t handle, std::string_view fallback = {}) {
    OTag t;
    t.code = code;
    t.type = TagType::String;
    t.fix = FixName;
    ++fixes_;
    if (fallback.size() <= 24) {
      // Handle and a short fallback in one step.
      char raw[32];
      std::memcpy(raw, &handle, 8);
      if (!fallback.empty()) std::memcpy(raw + 8, fallback.data(), fallback.size());
      t.off = uint32_t(pool_.size() + 8);
      t.len = uint32_t(fallback.size());
      pool_.append(raw, 8 + fallback.size());
      tags_.push_back(t);
      return;
    }
    putNamedHandle(handle);
    put(t, fallback);
  }
  // Turns the text tag `t` (already out) into the name of record `handle`, its text the fallback.
  void makeName(OTag& t, uint64_t handle) {
    std::string fallback(pool_, t.off, t.len);
    putNamedHandle(handle);
    t.off = uint32_t(pool_.size());
    pool_ += fallback;
    if (t.fix == FixNone) ++fixes_;
    t.fix = FixName;
  }
  // The handle of the record a FixName tag names (see name()).
  static uint64_t namedHandle(const std::string& pool, const OTag& t) {
    uint64_t h;
    std::memcpy(&h, pool.data() + t.off - 8, 8);
    return h;
  }
  // A tag finished at emission from the integer i (FixLtypeIndex).
  void fix(int code, TagType type, uint8_t kind, int64_t i) {
    OTag t;
    t.code = code;
    t.type = type;
    t.fix = kind;
    if (kind != FixNone) ++fixes_;
    t.i = i;
    tags_.push_back(t);
  }
  void bin(int code, const uint8_t* p, size_t n) {
    OTag t;
    t.code = code;
    t.type = TagType::Binary;
    put(t, std::string_view(reinterpret_cast<const char*>(p), n));
  }
  // Binary data in the 127-byte chunks of DXF's hex lines.
  void chunks(int code, const uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; k += 127) bin(code, p + k, n - k < 127 ? n - k : 127);
  }
  size_t size() const { return tags_.size(); }
  // Tags made apart (in a list of their own, over the same pool) join the end.
  void append(const std::vector<OTag>& made) {
    for (const OTag& t : made) {
      tags_.push_back(t);
      if (t.fix != FixNone) ++fixes_;
    }
  }
  // How many tags written through this have something to finish at emission.
  uint32_t fixes() const { return fixes_; }
  void truncate(size_t n) { tags_.resize(n); }
  std::vector<OTag>& tags() { return tags_; }

 private:
  [[gnu::flatten]] void num(int code, TagType ty, int64_t v) {
    OTag t;
    t.code = code;
    t.type = ty;
    t.i = v;
    tags_.push_back(t);
  }
  void put(OTag& t, std::string_view v) {
    t.off = uint32_t(pool_.size());
    t.len = uint32_t(v.size());
    pool_.append(v.data(), v.size());
    tags_.push_back(t);
  }
  // A FixName's handle lies in the pool's eight bytes before its fallback text.
  void putNamedHandle(uint64_t handle) {
    char raw[8];
    std::memcpy(raw, &handle, 8);
    pool_.append(raw, 8);
  }
  std::vector<OTag>& tags_;
  std::string& pool_;
  RecentTexts* recent_;
  uint32_t fixes_ = 0;
};

// Hands out the tags a decoder built, in order; handles are also given as hex text. The order is
// a list of runs of the tag list, so that a decoder can hand out its tags where they stand instead
// of copying them into emission order.
class BufferedTagSource : public TagSource {
 public:
  using Run = std::pair<uint32_t, uint32_t>;  // [begin, end) of the tag list
  BufferedTagSource(std::vector<OTag>& out, std::string& pool, const std::vector<DwgDecoder::Warning>& warnings,
                    size_t size)
      : BufferedTagSource(out, {}, pool, warnings, size) {
    runs_.assign(1, Run(0, uint32_t(out_.size())));
    total_ = out_.size();
  }
  BufferedTagSource(std::vector<OTag>& tags, std::vector<Run> runs, std::string& pool,
                    const std::vector<DwgDecoder::Warning>& warnings, size_t size)
      : runs_(std::move(runs)) {
    kind_ = SourceKind::Dwg;
    size_ = size;
    out_.swap(tags);
    pool_.swap(pool);
    for (const Run& r : runs_) total_ += r.second - r.first;
    for (const auto& w : warnings) warn(w.code, w.handle, w.offset);
  }
  uint64_t position() const override {
    return total_ == 0 ? size_ : uint64_t(double(size_) * double(given_) / double(total_));
  }
  bool next(Tag& t) override {
    while (cur_ == end_) {
      if (run_ >= runs_.size()) return false;
      cur_ = runs_[run_].first;
      end_ = runs_[run_].second;
      ++run_;
    }
    const OTag& o = out_[cur_++];
    ++given_;
    t.start(o.code, o.type);
    if (o.type == TagType::String || o.type == TagType::Binary) {
      t.str = pool_.data() + o.off;
      t.len = o.len;
    } else if (o.type == TagType::Double) {
      t.d = o.d;
    } else if (o.type != TagType::Handle) {
      t.i = o.i;
    } else {
      t.h = o.h;
      t.str = hex_;
      t.len = uint32_t(upperHex(o.h, hex_));
    }
    // Only now that the tag has been copied out may its page go.
    if (!pageLeft_.empty()) passed(cur_ - 1);
    if (given_ == total_) sawEof_ = true;
    return true;
  }
  // Passes over the tags of a section without making their handle texts.
  bool skipSection(Tag& t, uint64_t* highest) override {
    for (;;) {
      while (cur_ == end_) {
        if (run_ >= runs_.size()) return next(t);
        cur_ = runs_[run_].first;
        end_ = runs_[run_].second;
        ++run_;
      }
      const OTag& o = out_[cur_];
      if (o.code == 0 && o.type == TagType::String) {
        std::string_view v(pool_.data() + o.off, o.len);
        if (v == "ENDSEC" || v == "SECTION" || v == "EOF") return next(t);
      }
      if ((o.code == 5 || o.code == 105) && o.type == TagType::Handle && o.h > *highest) *highest = o.h;
      if (!pageLeft_.empty()) passed(cur_);
      ++cur_;
      ++given_;
    }
  }
  // The place of the next tag: the run it is in and its index in the tag list.
  bool resumePoint(TagResume* at) const override {
    if (lettingGo_) return false;
    at->kind = SourceKind::Dwg;
    at->offset = cur_;
    at->line = run_;
    at->given = given_;
    return true;
  }
  bool heldTags(HeldTags* held) const override {
    if (lettingGo_) return false;
    static_assert(sizeof(OTag) == sizeof(HeldTag) && offsetof(OTag, type) == offsetof(HeldTag, type) &&
                  offsetof(OTag, i) == offsetof(HeldTag, i) && offsetof(OTag, off) == offsetof(HeldTag, off) &&
                  offsetof(OTag, len) == offsetof(HeldTag, len));
    held->tags = reinterpret_cast<const HeldTag*>(out_.data());
    held->runs = runs_.data();
    held->runCount = runs_.size();
    held->pool = pool_.data();
    return true;
  }
  bool rewindTo(const TagResume& at) override {
    if (lettingGo_) return false;
    if (at.kind != SourceKind::Dwg || at.line > runs_.size() || at.given > total_) return false;
    size_t run = size_t(at.line);
    uint32_t end = run ? runs_[run - 1].second : 0;
    uint32_t first = run ? runs_[run - 1].first : 0;
    if (at.offset < first || at.offset > end) return false;
    run_ = run;
    cur_ = uint32_t(at.offset);
    end_ = end;
    given_ = at.given;
    sawEof_ = given_ == total_;
    return true;
  }

 private:
  std::vector<OTag> out_;
  std::vector<Run> runs_;
  // Each tag of the runs is read once: every page of the tag list that lies whole inside it
  // counts the tags of the runs it holds, and goes back to the system once they have been read.
  bool letGoAsRead() override {
    if (given_ || lettingGo_ || out_.empty()) return false;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (page < sizeof(OTag) || (page & (page - 1))) return false;
    const uintptr_t from = reinterpret_cast<uintptr_t>(out_.data());
    first_ = (from + page - 1) & ~(page - 1);
    const uintptr_t last = (from + out_.size() * sizeof(OTag)) & ~(page - 1);
    if (last <= first_) return false;
    page_ = page;
    lettingGo_ = true;
    pageLeft_.assign((last - first_) / page, 0);
    for (const Run& r : runs_)
      for (uint32_t k = r.first; k < r.second; ++k)
        if (size_t p = pageOf(k); p < pageLeft_.size()) ++pageLeft_[p];
    return true;
  }

  // The page of the tag list that holds tag k, or a number past the last when k lies in a page
  // the list shares with other room.
  size_t pageOf(uint32_t k) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(out_.data() + k);
    return at < first_ ? pageLeft_.size() : (at - first_) / page_;
  }

  // Tag k has been read: its page goes once it holds no tag still to be read. Pages go in
  // stretches of at least a megabyte, not a call each.
  void passed(uint32_t k) {
    size_t p = pageOf(k);
    if (p >= pageLeft_.size() || --pageLeft_[p] != 0) return;
    if (p != goneTo_) {
      letGo();
      goneFrom_ = goneTo_ = p;
    }
    ++goneTo_;
    if ((goneTo_ - goneFrom_) * page_ >= (size_t(1) << 20)) letGo();
  }
  void letGo() {
    if (goneTo_ > goneFrom_)
      madvise(reinterpret_cast<void*>(first_ + goneFrom_ * page_), (goneTo_ - goneFrom_) * page_, MADV_DONTNEED);
    goneFrom_ = goneTo_;
  }

  std::string pool_;
  size_t run_ = 0;
  uint32_t cur_ = 0, end_ = 0;
  uint64_t given_ = 0, total_ = 0;
  char hex_[20] = {};
  bool lettingGo_ = false;
  std::vector<uint32_t> pageLeft_;  // per whole page of the tag list: its tags still to be read
  uintptr_t first_ = 0;             // where the first whole page begins
  size_t page_ = 0;
  size_t goneFrom_ = 0, goneTo_ = 0;  // the stretch of pages read out, not yet given back
};

}  // namespace rvx::dwg

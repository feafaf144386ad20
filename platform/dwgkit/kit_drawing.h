// The kit's drawing: the sections of a drawing as records of group-code tags, read from any
// tag source, repaired in place and written back as text DXF.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/tags.h"

namespace rvx::dwgkit {

// The text of a tag: either a view of text its drawing keeps for it (what was read in) or bytes
// of its own (what was set later). Copies of a view share its text; a text of its own is copied.
class KText {
 public:
  KText() = default;
  KText(const KText& o) { copyFrom(o); }
  KText(KText&& o) noexcept : p_(o.p_), n_(o.n_), own_(o.own_) { o.forget(); }
  KText& operator=(const KText& o) {
    if (this != &o) {
      release();
      copyFrom(o);
    }
    return *this;
  }
  KText& operator=(KText&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_;
      n_ = o.n_;
      own_ = o.own_;
      o.forget();
    }
    return *this;
  }
  ~KText() { release(); }

  // A view of text that outlives every copy of this one.
  static KText view(const char* p, size_t n) {
    KText t;
    t.p_ = n ? p : "";
    t.n_ = uint32_t(n);
    return t;
  }

  void assign(const char* p, size_t n);  // a copy of its own
  void assign(std::string_view v) { assign(v.data(), v.size()); }
  KText& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  KText& operator=(const std::string& v) { return *this = std::string_view(v); }
  KText& operator=(const char* v) { return *this = std::string_view(v); }
  void clear() {
    release();
    forget();
  }

  const char* data() const { return p_; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  char operator[](size_t k) const { return p_[k]; }
  const char* begin() const { return p_; }
  const char* end() const { return p_ + n_; }
  size_t find(char c, size_t from = 0) const { return std::string_view(*this).find(c, from); }
  operator std::string_view() const { return std::string_view(p_, n_); }

  friend bool operator==(const KText& a, const KText& b) { return std::string_view(a) == std::string_view(b); }
  friend bool operator==(const KText& a, std::string_view b) { return std::string_view(a) == b; }
  friend bool operator==(const KText& a, const std::string& b) { return std::string_view(a) == b; }
  friend bool operator==(const KText& a, const char* b) { return std::string_view(a) == b; }

 private:
  void copyFrom(const KText& o) {
    if (o.own_) {
      forget();
      assign(o.p_, o.n_);
    } else {
      p_ = o.p_;
      n_ = o.n_;
      own_ = false;
    }
  }
  void release() {
    if (own_) delete[] p_;
  }
  void forget() {
    p_ = "";
    n_ = 0;
    own_ = false;
  }

  const char* p_ = "";
  uint32_t n_ = 0;
  bool own_ = false;
};

std::ostream& operator<<(std::ostream& o, const KText& t);

// One tag with its value held by the record. Handles are kept in i. A drawing holds millions of
// tags, so a tag takes 24 bytes: its type and code lie in the room the text leaves at its end,
// and a number is either whole or real, never both.
struct KTag {
  [[no_unique_address]] KText s;  // strings and the bytes of binary chunks
  dwg::TagType type = dwg::TagType::String;
  int16_t code = 0;  // the codes of a drawing run from -5 to 1071
  union {
    int64_t i = 0;
    double d;
  };

  static KTag str(int32_t code, std::string_view v);
  static KTag num(int32_t code, int64_t v);  // integer of the code's own type
  static KTag real(int32_t code, double v);
  static KTag hnd(int32_t code, uint64_t h);
  uint64_t h() const { return static_cast<uint64_t>(i); }
  // The value as a whole number (0 for a real) and as a real (0 for anything else), as a reader
  // that does not first ask the type wants it.
  int64_t whole() const { return type == dwg::TagType::Double ? 0 : i; }
  double realValue() const { return type == dwg::TagType::Double ? d : 0.0; }
  bool is(int32_t c, std::string_view v) const { return code == c && type == dwg::TagType::String && s == v; }
};
static_assert(sizeof(KTag) == 24, "a tag's type and code share the word its text ends in");

// A record: its "0/TYPE" tag first, then its own tags (a header variable: "9/$NAME" first).
// A record's tags live on the heap, so that each record's can go on its own once it has been
// handed over; the texts of those read in lie in their drawing's store.
using KTags = std::pmr::vector<KTag>;

struct KRecord {
  KTags tags;

  KRecord() = default;
  explicit KRecord(std::pmr::memory_resource* room) : tags(room) {}

  std::string_view type() const { return tags.empty() ? std::string_view() : std::string_view(tags[0].s); }
  // The first tag of the code after the type tag, or null.
  KTag* find(int32_t code);
  const KTag* find(int32_t code) const;
  std::string_view text(int32_t code) const;  // "" when absent
  // The record's own handle (group 5; 105 in DIMSTYLE), 0 when it has none.
  uint64_t handle() const;
  void setHandle(uint64_t h);
};

struct KSection {
  std::string name;              // HEADER, CLASSES, TABLES, BLOCKS, ENTITIES, OBJECTS, ...
  std::vector<KRecord> records;  // HEADER: one record per variable
};

// Room for what is read into a drawing, the texts of its tags and the lists of its records:
// a few large blocks instead of one allocation each, freed together with the drawing. Blocks
// never move, so the tags can view their texts in place.
class KTextStore : public std::pmr::memory_resource {
 public:
  KTextStore() = default;
  KTextStore(const KTextStore&) = delete;
  KTextStore& operator=(const KTextStore&) = delete;
  ~KTextStore() override;
  KText keep(const char* p, size_t n);
  std::pmr::memory_resource* room() { return this; }

 private:
  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void*, size_t, size_t) override {}  // everything goes with the store
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }

  std::vector<void*> blocks_;  // blocks of the common size
  std::vector<void*> large_;   // rooms too large to share a block
  char* at_ = nullptr;
  size_t left_ = 0;
};

// The boxes of the entities of model space [0] and paper space [1], gathered one entity at a time.
struct KSpaceBoxes {
  double lo[2][3] = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}};
  double hi[2][3] = {{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
};

// Adds the box of an entity of a kind drawn from its own points (no blocks) to its space's.
struct KRecord;
void addEntityBox(const KRecord& r, KSpaceBoxes& boxes);

// The entities of the ENTITIES section left in their file rather than read into the drawing: a
// drawing of millions of lines would otherwise be held whole, tags and all, while the engine
// builds its own copy of it. Only entities that the downgrade and the audit leave as they are
// (but for their owner, set as the audit sets it) are left so; what the audit needs of them
// across records is gathered here as they are read past. The writer reads them again, one
// batch at a time.
struct KEntityStream {
  // A source whose next tag is the first after the section's "2/ENTITIES".
  std::function<std::unique_ptr<dwg::TagSource>()> open;
  size_t tags = 0;
  uint64_t topHandle = 0;
  std::vector<uint64_t> handles;    // of the records, in their order
  std::vector<uint64_t> sums;       // of the records' tags, to find them again as they were
  std::vector<std::string> layers;  // the layer names the records use, each once, in order
  struct Owner {
    uint64_t handle = 0;
    bool paper = false;
    size_t count = 0;
  };
  std::vector<Owner> owners;  // the owners the records name, with their space
  KSpaceBoxes boxes;
  // The owners the audit gives them: a record owned by a block record in `keep` stays so; any
  // other is owned by the model or paper space's record.
  uint64_t modelOwner = 0, paperOwner = 0;
  std::vector<uint64_t> keep;  // sorted
  bool audited = false;        // the owners above are set

  size_t records() const { return handles.size(); }
  // The record as read again set as the audit wants it; false when it is not the one read
  // the first time (the file changed in between).
  bool settle(KRecord& r, size_t index) const;
};

struct KDrawing {
  // Where what was read in is kept; copies of the drawing share it. It goes after the sections
  // (members go in the reverse order of these lines), as their records may hold room of it.
  std::shared_ptr<KTextStore> texts;
  std::vector<KSection> sections;
  // Strings as decoded (DWG, binary DXF), not in the escaped form text DXF keeps them in.
  bool rawStrings = false;
  // The entities left in their file, when the ENTITIES section's records are (see above).
  std::shared_ptr<KEntityStream> streamed;

  KDrawing() = default;
  KDrawing(const KDrawing&) = default;
  KDrawing(KDrawing&&) = default;
  // Assigning would free the old store before the records that use it.
  KDrawing& operator=(const KDrawing&) = delete;
  KDrawing& operator=(KDrawing&&) = delete;

  KSection* section(std::string_view name);
  KSection& ensureSection(std::string_view name);  // in the order a DXF keeps them
  KRecord* headerVar(std::string_view name);       // "$ACADVER" style names
  std::string_view headerText(std::string_view name);
  void setHeaderText(std::string_view name, int32_t code, std::string_view value);
};

// What reading met: the tag source's own error when it stopped early.
struct KReadResult {
  bool ok = false;          // a drawing was read (possibly cut short)
  bool truncated = false;   // the source stopped on an error before its end
  bool sawEof = false;      // a DXF ended with its "0/EOF" (always set for DWG)
  bool missingEof = false;  // a DXF ended right after a closed section, without its EOF
  dwg::TagError error = dwg::TagError::None;
  size_t sourceWarnings = 0;  // warnings the tag source gave
  size_t decoderSkipped = 0;  // DWG sections, pages and objects passed over as damaged
  size_t tags = 0;
  size_t textBytes = 0;  // bytes of the string and binary values read
};

// Reads every tag of the source into sections. A source that stops on an error keeps what came
// before it; ok is false only when no section at all was read.
// progress, when given, is called now and then with the source's position.
KReadResult readDrawing(dwg::TagSource& src, KDrawing* out,
                        const std::function<void(uint64_t position)>& progress = {});
// A new source over the same drawing that starts at a point the reading source gave.
using KReopen = std::function<std::unique_ptr<dwg::TagSource>(const dwg::TagResume&)>;
// The same, leaving the entities of the ENTITIES section in their file (KDrawing::streamed)
// when reopen can read them again and they allow it.
KReadResult readDrawing(dwg::TagSource& src, KDrawing* out, const std::function<void(uint64_t position)>& progress,
                        const KReopen& reopen);
// Reads the entities left in their file into the drawing's ENTITIES section, as readDrawing
// would have read them; false (and the drawing as it was) when they cannot be read again.
bool takeInStreamedEntities(KDrawing& d);

// Writes the drawing as text DXF, ending with "0/EOF".
void writeDrawing(const KDrawing& d, dwg::DxfTagWriter& w);

// One call of a drawing's writing.
struct KCall {
  enum Kind : uint8_t { Text, Binary, Real, Handle, Integer };
  Kind kind = Text;
  int32_t code = 0;
  std::string_view text;  // Text and Binary
  double d = 0.0;         // Real
  int64_t i = 0;          // Integer
  uint64_t h = 0;         // Handle

  void to(dwg::DxfTagWriter& w) const;
};

// The same writing a call at a time: each next() gives the call that follows, up to the final
// "0/EOF"; a text it gives lasts until the next call.
class KDrawingWriter {
 public:
  explicit KDrawingWriter(const KDrawing& d);
  ~KDrawingWriter();
  KDrawingWriter(const KDrawingWriter&) = delete;
  KDrawingWriter& operator=(const KDrawingWriter&) = delete;
  bool next(KCall& c);
  // The entities left in their file could not be read again as they were: the writing has
  // stopped short of its end.
  bool failed() const { return failed_; }
  // Where the writing stands between two calls, to go back there and write on again.
  struct Mark {
    static constexpr uint8_t kInRecords = 2;  // `at` of a mark among a section's records
    uint8_t at = 0;
    size_t section = 0, record = 0, tag = 0;
  };
  Mark mark() const { return {uint8_t(at_), section_, record_, tag_}; }
  void goBack(const Mark& m) {
    at_ = At(m.at);
    section_ = m.section;
    record_ = m.record;
    tag_ = m.tag;
  }
  // The calls the whole drawing takes.
  static size_t calls(const KDrawing& d);

 private:
  enum class At : uint8_t { Section, Name, Tags, Done };
  static_assert(uint8_t(At::Tags) == Mark::kInRecords);
  const KDrawing& d_;
  At at_ = At::Section;
  size_t section_ = 0;
  size_t record_ = 0;
  size_t tag_ = 0;
  bool acis_ = false;  // the record holds an ACIS model whose lines need the caret escaped
  std::string escaped_;
  bool failed_ = false;
  // The entities read again from their file, a batch at a time.
  class Streamed;
  std::unique_ptr<Streamed> streamed_;
  const KRecord* streamedRecord(size_t index);
};

}  // namespace rvx::dwgkit

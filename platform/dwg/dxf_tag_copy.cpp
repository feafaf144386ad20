#include "platform/dwg/dxf_tag_copy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/dwg/readers.h"

namespace rvx::dwg {

namespace {

// The longest value line the text tokenizer takes.
constexpr size_t kMaxLine = size_t(1) << 20;

bool isInteger(TagType t) {
  return t == TagType::Int16 || t == TagType::Int32 || t == TagType::Int64 || t == TagType::Bool;
}

// An integer as the tokenizer stores it for a code of type t.
int64_t toWidth(TagType t, int64_t v) {
  if (t == TagType::Int16) return int16_t(uint16_t(v));
  if (t == TagType::Int32) return int32_t(uint32_t(v));
  if (t == TagType::Bool) return (v & 0xFF) != 0;
  return v;
}

// The first control character other than the tab in v, or v.size(): eight bytes a step, a step
// with any byte below 32 (a tab too) looked at byte by byte.
size_t firstControl(std::string_view v) {
  const char* p = v.data();
  size_t n = v.size(), k = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    // A byte below 32 sets its high bit here; bytes of 128 and up never do.
    if (((w - 0x20 * kOnes) & ~w & kHighs) == 0) continue;
    for (size_t j = k; j < k + 8; ++j) {
      unsigned char u = static_cast<unsigned char>(p[j]);
      if (u < 32 && u != '\t') return j;
    }
  }
  for (; k < n; ++k) {
    unsigned char u = static_cast<unsigned char>(p[k]);
    if (u < 32 && u != '\t') return k;
  }
  return n;
}

// A held tag as the text tokenizer gives it back.
inline void giveHeld(const DxfTagRecorder::Held& h, const std::string& pool, Tag& t) {
  t.start(h.code, h.type);
  switch (h.type) {
    case TagType::String:
    case TagType::Binary:
      t.str = pool.data() + h.off;
      t.len = h.len;
      break;
    case TagType::Handle:
      t.str = pool.data() + h.off;
      t.len = h.len;
      t.h = h.h;
      break;
    case TagType::Double:
      t.d = h.d;
      break;
    default:
      t.i = h.i;
      break;
  }
}

class RecordedTagSource : public TagSource {
 public:
  RecordedTagSource(std::vector<DxfTagRecorder::Held>&& tags, std::string&& pool, TagError error, uint64_t errorLine,
                    bool eofLast)
      : tags_(std::move(tags)), pool_(std::move(pool)), error_(error), errorLine_(errorLine), eofLast_(eofLast) {
    kind_ = SourceKind::TextDxf;
    size_ = tags_.size();
  }

  uint64_t position() const override { return pos_; }

  bool next(Tag& t) override {
    if (pos_ >= tags_.size()) {
      if (error_ != TagError::None) fail(error_, errorLine_);
      return false;
    }
    giveHeld(tags_[pos_++], pool_, t);
    if (eofLast_ && pos_ == tags_.size()) sawEof_ = true;
    return true;
  }

 private:
  std::vector<DxfTagRecorder::Held> tags_;
  std::string pool_;
  size_t pos_ = 0;
  TagError error_;
  uint64_t errorLine_;
  bool eofLast_;
};

}  // namespace

namespace {

// Reals already met and what they read back as.
struct Memo {
  uint32_t copy = 0;  // the copy that met it
  uint64_t bits = 0;
  double value = 0;
};
constexpr int kMemoBits = 12;
constexpr size_t kMemoSlots = size_t(1) << kMemoBits;

// Drawings repeat their values (shared end points, sizes, directions): the last value of each of
// a few thousand slots is kept. The slots are the thread's, made once; each copy begun on the
// thread numbers its own entries, so it finds none of an earlier copy's and needs no fresh table.
struct RealsMet {
  uint32_t copy = 0;  // the copy begun last on this thread
  std::unique_ptr<Memo[]> slots;
};

RealsMet& realsMet() {
  thread_local RealsMet table;
  return table;
}

uint32_t beginRealsMet() {
  RealsMet& t = realsMet();
  if (!t.slots) t.slots.reset(new Memo[kMemoSlots]());
  if (++t.copy == 0) {  // numbers came round: the old entries go
    std::fill(t.slots.get(), t.slots.get() + kMemoSlots, Memo{});
    t.copy = 1;
  }
  return t.copy;
}

// The value type of each code the tokenizer takes (0-1071), looked up once.
const TagType* codeTypes() {
  static const struct Types {
    TagType t[DxfTagRecorder::kCodes];
    Types() {
      for (int32_t c = 0; c < DxfTagRecorder::kCodes; ++c) t[c] = tagTypeForCode(c);
    }
  } types;
  return types.t;
}

}  // namespace

DxfTagRecorder::DxfTagRecorder(int precision)
    : precision_(precision), copy_(beginRealsMet()), copyTable_(&realsMet()), types_(codeTypes()) {}

void DxfTagRecorder::reserve(size_t tags, size_t textBytes) {
  tags_.reserve(tags);
  pool_.reserve(textBytes);
}

DxfTagRecorder::~DxfTagRecorder() = default;

bool DxfTagRecorder::accepting(int32_t code) {
  if (ended_) return false;
  // The tokenizer refuses group codes outside the DXF range.
  if (code < 0 || code >= kCodes) {
    stop(TagError::BadGroupCode, valueLine() - 1);
    return false;
  }
  return true;
}

void DxfTagRecorder::stop(TagError e, uint64_t line) {
  ended_ = true;
  error_ = e;
  errorLine_ = line;
}

bool DxfTagRecorder::putText(int32_t code, TagType type, std::string_view v) {
  // Offsets into the texts are 32-bit.
  if (pool_.size() + v.size() > 0xFFFFFFF0u) {
    stop(TagError::TooLarge, valueLine());
    return false;
  }
  Held t;
  t.code = code;
  t.type = type;
  t.off = uint32_t(pool_.size());
  t.len = uint32_t(v.size());
  pool_.append(v.data(), v.size());
  tags_.push_back(t);
  return true;
}

void DxfTagRecorder::putNumber(int32_t code, TagType type, int64_t i) {
  Held t;
  t.code = code;
  t.type = type;
  t.i = i;
  tags_.push_back(t);
}

void DxfTagRecorder::asLine(int32_t code, std::string_view line) {
  if (line.size() >= kMaxLine) return stop(TagError::LineTooLong, valueLine());
  std::string text;
  char c[16];
  auto r = std::to_chars(c, c + sizeof c, code);
  text.append(c, size_t(r.ptr - c));
  text.push_back('\n');
  text.append(line);
  text.push_back('\n');
  auto src = makeTextDxfSource(text.data(), text.size());
  Tag t;
  if (!src->next(t)) return stop(src->error() == TagError::None ? TagError::BadNumber : src->error(), valueLine());
  switch (t.type) {
    case TagType::String:
    case TagType::Binary:
      putText(code, t.type, t.text());
      break;
    case TagType::Handle:
      if (putText(code, t.type, t.text())) tags_.back().h = t.h;
      break;
    case TagType::Double: {
      Held h;
      h.code = code;
      h.type = t.type;
      h.d = t.d;
      tags_.push_back(h);
      break;
    }
    default:
      putNumber(code, t.type, t.i);
      break;
  }
  if (src->sawEof()) ended_ = true;
}

std::string_view DxfTagRecorder::asWritten(std::string_view v) {
  if (firstControl(v) == v.size()) return v;
  scratch_.clear();
  appendCaretEscaped(scratch_, v);
  return scratch_;
}

namespace {

// A text line as the tokenizer reads it back: names (0) and variables (9) without their blanks.
std::string_view asRead(int32_t code, std::string_view line) {
  if (code != 0 && code != 9) return line;
  const char* s = line.data();
  size_t n = line.size();
  trimBlanks(s, n);
  return std::string_view(s, n);
}

}  // namespace

void DxfTagRecorder::text(int32_t code, std::string_view v) {
  if (!accepting(code)) return;
  std::string_view line = asWritten(v);
  if (line.size() >= kMaxLine) return stop(TagError::LineTooLong, valueLine());
  TagType type = typeOf(code);
  if (type != TagType::String) return asLine(code, line);
  line = asRead(code, line);
  putText(code, type, line);
  if (code == 0 && line == "EOF") ended_ = true;
}

void DxfTagRecorder::integer(int32_t code, int64_t v) {
  if (!accepting(code)) return;
  TagType type = typeOf(code);
  if (isInteger(type)) return putNumber(code, type, toWidth(type, v));
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  asLine(code, std::string_view(b, size_t(r.ptr - b)));
}

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The 16-digit decimal nearest to a (1e-7 <= a < 1e15), read back: that decimal is N * 10^-d
// with 10^15 <= N < 10^16, and a * 10^d is had exactly as hi + lo (10^d is an exact double up to
// 10^22, and the fused product's error is exact), so N is the whole number nearest to it, decided
// exactly. A whole N below 2^53 over the exact 10^d is the decimal correctly rounded, which is what
// reading its text gives. False, with nothing made, on a tie or an N of 2^53 or more.
bool nearest16(double a, double* out) {
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  int e2 = int((bits >> 52) & 0x7FF) - 1023;  // a normal: 2^e2 <= a < 2^(e2+1)
  // 10^(k-1) <= a < 10^(k+1) for this k; the loop below settles on the one.
  int k = (e2 * 1233) >> 12;  // about e2 * log10(2)
  int d = 15 - k;
  for (int step = 0; step < 3; ++step) {
    if (d < 0 || d > 22) return false;
    double hi = a * kPow10[d];
    double lo = std::fma(a, kPow10[d], -hi);
    if (hi < 1e15 || (hi == 1e15 && lo < 0)) {
      ++d;
      continue;
    }
    if (hi >= 1e16) {
      --d;
      continue;
    }
    // hi is at least 10^15, so its own fraction is exact, as is 0.5 less it.
    double whole = double(int64_t(hi));  // hi is below 10^16
    double half = 0.5 - (hi - whole);
    if (lo == half) return false;  // a tie
    double n = lo > half ? whole + 1 : whole;
    if (n >= 9007199254740992.0) return false;
    *out = n / kPow10[d];
    return true;
  }
  return false;
}

// The value the writer's text of v reads back as, when it can be had without making that text;
// false when it cannot (the caller then makes and reads the text). A whole number is printed as
// one, and a value whose shortest exact form has no more digits than the precision is printed in
// that form: both read back as v. A value with one digit more, not a 5, is printed rounded to the
// precision, and reads back as that decimal correctly rounded, which one exact multiplication or
// division gives when the digits and the power of ten are exact doubles.
bool readBack(double v, int precision, double* out) {
  if (precision < 1) return false;
  if (!std::isfinite(v) || v == 0.0) {  // written as "0.0"
    *out = 0.0;
    return true;
  }
  if ((precision >= 15 && std::fabs(v) < 1e15 && v == std::trunc(v)) || precision >= 17) {
    *out = v;
    return true;
  }
  double a = std::fabs(v);
  if (precision == 16 && a >= 1e-7 && a < 1e15) {
    // The text holds v's shortest form when it has at most 16 digits, and else the 16 digits
    // nearest to v. Reading back the nearest 16 digits gives v whenever some decimal of at
    // most 16 digits does (v's reading range is even about v unless v is a power of two, and
    // the nearest lies no further off than any other); when it gives another value, v's
    // shortest form has 17 digits and the text is those nearest 16.
    double r;
    if (nearest16(a, &r)) {
      uint64_t bits;
      std::memcpy(&bits, &a, sizeof bits);
      bool powerOfTwo = (bits & ((uint64_t(1) << 52) - 1)) == 0;
      if (r == a) {
        *out = v;
        return true;
      }
      if (!powerOfTwo) {
        *out = v < 0 ? -r : r;
        return true;
      }
    }
  }
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  bool neg = *p == '-';
  if (neg) ++p;
  uint64_t m = 0;
  int nd = 0;
  int last = -1;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (nd < precision)
      m = m * 10 + unsigned(*p - '0');
    else if (nd == precision)
      last = *p - '0';
    ++nd;
  }
  if (nd <= precision) {
    *out = v;
    return true;
  }
  if (nd > precision + 1 || last == 5 || p >= r.ptr) return false;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
  if (last > 5) ++m;  // a carry to 10^precision is the same number with one digit less
  if (m >= (uint64_t(1) << 53)) return false;
  int k = exp - (precision - 1);  // the value is m * 10^k
  double d;
  if (k >= 0 && k <= 22)
    d = double(m) * kPow10[k];
  else if (k < 0 && k >= -22)
    d = double(m) / kPow10[-k];
  else
    return false;
  *out = neg ? -d : d;
  return true;
}

}  // namespace

bool DxfTagRecorder::realAsRead(double v, double* out) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  RealsMet& met = realsMet();
  // Another copy begun on this thread since, or another thread's table: none of this copy.
  Memo* m = &met == copyTable_ && met.copy == copy_
                ? &met.slots[size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kMemoBits))]
                : nullptr;
  if (m && m->copy == copy_ && m->bits == bits) {
    *out = m->value;
    return true;
  }
  if (!readBack(v, precision_, out)) {
    char b[48];
    size_t n = formatDxfReal(v, precision_, b);
    if (!parseDxfDouble(b, n, out)) return false;
  }
  if (m) {
    m->copy = copy_;
    m->bits = bits;
    m->value = *out;
  }
  return true;
}

void DxfTagRecorder::real(int32_t code, double v) {
  if (!accepting(code)) return;
  TagType type = typeOf(code);
  if (type == TagType::Double) {
    Held t;
    t.code = code;
    t.type = type;
    if (!realAsRead(v, &t.d)) return stop(TagError::BadNumber, valueLine());
    tags_.push_back(t);
    return;
  }
  char b[48];
  size_t n = formatDxfReal(v, precision_, b);
  asLine(code, std::string_view(b, n));
}

void DxfTagRecorder::handle(int32_t code, uint64_t v) {
  if (!accepting(code)) return;
  char b[24];
  size_t n = upperHex(v, b);
  TagType type = typeOf(code);
  if (type != TagType::Handle) return asLine(code, std::string_view(b, n));
  if (putText(code, type, std::string_view(b, n))) tags_.back().h = v;
}

void DxfTagRecorder::binary(int32_t code, std::string_view bytes) {
  if (!accepting(code)) return;
  TagType type = typeOf(code);
  if (type == TagType::Binary) {
    if (2 * bytes.size() >= kMaxLine) return stop(TagError::LineTooLong, valueLine());
    putText(code, type, bytes);
    return;
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(2 * bytes.size());
  for (char ch : bytes) {
    unsigned char u = static_cast<unsigned char>(ch);
    line.push_back(hex[u >> 4]);
    line.push_back(hex[u & 15]);
  }
  asLine(code, line);
}

bool DxfTagRecorder::giveText(int32_t code, std::string_view v, Tag& t) {
  if (!open(code)) return false;
  TagType type = typeOf(code);
  if (type != TagType::String) return false;
  std::string_view line = asWritten(v);
  if (line.size() >= kMaxLine) return false;
  line = asRead(code, line);
  begin(t, code, type);
  if (!line.empty()) t.str = line.data();
  t.len = uint32_t(line.size());
  if (code == 0 && line == "EOF") ended_ = true;
  return true;
}

bool DxfTagRecorder::giveInteger(int32_t code, int64_t v, Tag& t) {
  if (!open(code)) return false;
  TagType type = typeOf(code);
  if (!isInteger(type)) return false;
  begin(t, code, type);
  t.i = toWidth(type, v);
  return true;
}

bool DxfTagRecorder::giveReal(int32_t code, double v, Tag& t) {
  if (!open(code)) return false;
  TagType type = typeOf(code);
  double d;
  if (type != TagType::Double || !realAsRead(v, &d)) return false;
  begin(t, code, type);
  t.d = d;
  return true;
}

bool DxfTagRecorder::giveHandle(int32_t code, uint64_t v, Tag& t) {
  if (!open(code)) return false;
  TagType type = typeOf(code);
  if (type != TagType::Handle) return false;
  begin(t, code, type);
  t.str = hex_;
  t.len = uint32_t(upperHex(v, hex_));
  t.h = v;
  return true;
}

bool DxfTagRecorder::giveBinary(int32_t code, std::string_view bytes, Tag& t) {
  if (!open(code)) return false;
  TagType type = typeOf(code);
  if (type != TagType::Binary || 2 * bytes.size() >= kMaxLine) return false;
  begin(t, code, type);
  if (!bytes.empty()) t.str = bytes.data();
  t.len = uint32_t(bytes.size());
  return true;
}

void DxfTagRecorder::heldTag(size_t k, Tag& t) const { giveHeld(tags_[k], pool_, t); }

void DxfTagRecorder::letGo() {
  letGo_ += tags_.size();
  tags_.clear();
  pool_.clear();
}

std::unique_ptr<TagSource> DxfTagRecorder::takeSource() {
  bool eofLast = !tags_.empty() && error_ == TagError::None && tags_.back().code == 0 &&
                 tags_.back().type == TagType::String &&
                 std::string_view(pool_.data() + tags_.back().off, tags_.back().len) == "EOF";
  auto src = std::make_unique<RecordedTagSource>(std::move(tags_), std::move(pool_), error_, errorLine_, eofLast);
  tags_.clear();
  pool_.clear();
  letGo_ = 0;
  ended_ = false;
  error_ = TagError::None;
  errorLine_ = 0;
  return src;
}

}  // namespace rvx::dwg

// Text DXF tokenizer: pairs of lines (group code, value), any line ending, streamed.
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dwg/byte_input.h"
#include "platform/dwg/readers.h"

namespace rvx::dwg {

namespace {

constexpr size_t kMaxLine = size_t(1) << 20;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value type of every code a text tag may carry (0 to 1071), looked up once; and the codes
// a pass over a section looks at (the one that ends it, the handles), the others passed over.
struct CodeTypes {
  TagType type[1072];
  bool looked[1072];
  CodeTypes() {
    for (int c = 0; c < 1072; ++c) {
      type[c] = tagTypeForCode(c);
      looked[c] = c == 0 || c == 5 || c == 105;
    }
  }
};
const CodeTypes kCodeTypes;

// Integers as most files write them: an optional minus and up to 18 digits, blanks around.
// False for anything else, which the general parser then reads.
inline bool quickInt(const char* s, size_t n, int64_t* out) {
  size_t k = 0;
  while (k < n && s[k] == ' ') ++k;
  bool neg = k < n && s[k] == '-';
  if (neg) ++k;
  size_t first = k;
  int64_t v = 0;
  while (k < n && unsigned(s[k] - '0') < 10 && k - first < 18) v = v * 10 + (s[k++] - '0');
  if (k == first) return false;
  while (k < n && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r')) ++k;
  if (k != n) return false;
  *out = neg ? -v : v;
  return true;
}

// Byte-parallel helpers over eight bytes of a line, the first byte in the low bits.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bit of every byte of x that is not zero (exact: no carries between bytes).
inline uint64_t nonZeroBytes(uint64_t x) { return (((x & ~kHighs) + ~kHighs) | x) & kHighs; }

// The high bit of every byte of w that is not a decimal digit.
inline uint64_t nonDigitBytes(uint64_t w) {
  uint64_t y = w ^ (kOnes * '0');
  return (((y & ~kHighs) + kOnes * 0x76) | y) & kHighs;
}

// The group code line of the usual form (spaces, one to four digits, an optional CR before an
// LF) that starts at p and has its terminator at p[i]; the eight bytes at p must all be in the
// buffer. Gives the code, checked against the format's range; false for anything else, which
// the byte-by-byte path then reads.
inline bool lineCode(const uint8_t* p, size_t i, uint8_t term, int64_t* code) {
  if (i - 1 > 6) return false;  // one to seven bytes before the terminator
  uint64_t w = load8(p);
  size_t len = i;
  if (term == '\n' && p[len - 1] == '\r') --len;
  if (!len) return false;
  uint64_t inLine = (uint64_t(1) << (8 * len)) - 1;
  uint64_t nonSpace = nonZeroBytes(w ^ (kOnes * ' ')) & inLine;
  if (!nonSpace) return false;
  unsigned first = unsigned(__builtin_ctzll(nonSpace)) >> 3;
  size_t digits = len - first;
  if (digits > 4) return false;
  uint64_t span = inLine & ~((uint64_t(1) << (8 * first)) - 1);
  if (nonDigitBytes(w) & span) return false;
  // The digits' values, the first digit in the highest of four bytes, then two steps of
  // pairwise sums.
  uint32_t d = uint32_t(((w ^ (kOnes * '0')) & span) >> (8 * first)) << (8 * (4 - digits));
  d = ((d * 10) + (d >> 8)) & 0x00FF00FF;
  d = ((d * 100) + (d >> 16)) & 0xFFFF;
  if (d > 1071) return false;
  *code = d;
  return true;
}

// The group code lines met so far and their codes: a file writes a few dozen codes the same way
// over and over, so a line is mostly found here as it stands instead of being read digit by
// digit.
class CodeLines {
  struct Slot {
    uint64_t key = 0;
    int64_t code = 0;
  };

 public:
  // The code of the line that starts at p and has its terminator at p[i] (the eight bytes at p
  // in the buffer), or -1 when lineCode does not read it. Depends only on those bytes and on the
  // terminator, which is the same for the whole file.
  __attribute__((always_inline)) int64_t code(const uint8_t* p, size_t i, uint8_t term) {
    if (i - 1 > 6) return -1;
    // The line's bytes, its length in the top byte: never 0, which marks a free slot.
    uint64_t key = (load8(p) & ((uint64_t(1) << (8 * i)) - 1)) | uint64_t(i) << 56;
    Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ull) >> 54];
    if (slot.key == key) return slot.code;
    return learn(slot, key, p, i, term);
  }

 private:
  __attribute__((noinline)) static int64_t learn(Slot& slot, uint64_t key, const uint8_t* p, size_t i, uint8_t term);

  Slot slots_[1024];
};

int64_t CodeLines::learn(Slot& slot, uint64_t key, const uint8_t* p, size_t i, uint8_t term) {
  // A line lineCode does not read is kept too (as -1): the tokenizer tries the bytes ahead of
  // a tag as a code line of three or four bytes before it knows where the line ends, and in a
  // file of shorter codes the same few byte runs would be turned down again and again.
  int64_t c;
  if (!lineCode(p, i, term, &c)) c = -1;
  slot.key = key;
  slot.code = c;
  return c;
}

// A real value line of up to eight bytes in the usual form (an optional minus, digits with at
// most one point, at least one digit), the eight bytes at s in the buffer. The digits are read
// eight at a time and divided once by an exact power of ten, which rounds correctly as every
// exact parse does. False for anything else.
inline bool quickDouble(const uint8_t* s, size_t n, const uint8_t* e, double* out) {
  static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  if (n - 1 > 7 || e - s < 8) return false;
  uint64_t keep = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
  uint64_t w = load8(s) & keep;
  const bool neg = (w & 0xFF) == '-';
  if (neg) {
    w >>= 8;
    keep >>= 8;
    --n;
  }
  size_t frac = 0;
  uint64_t points = ~nonZeroBytes(w ^ (kOnes * '.')) & kHighs & keep;
  if (points) {
    if (points & (points - 1)) return false;
    unsigned k = unsigned(__builtin_ctzll(points)) >> 3;
    uint64_t low = (uint64_t(1) << (8 * k)) - 1;
    w = (w & low) | ((w >> 8) & ~low);
    keep >>= 8;
    --n;
    frac = n - k;
  }
  if (!n || (nonDigitBytes(w) & keep)) return false;
  // The first digit is in the low byte: pad in front with zeros, then add up pairs, fours
  // and eights.
  uint64_t v = ((w ^ (kOnes * '0')) & keep) << (8 * (8 - n));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
  double d = double(v) / kTens[frac];
  *out = neg ? -d : d;
  return true;
}

// The line terminators of the 64 bytes at p, one bit each.
inline uint64_t terminators64(const uint8_t* p, uint8_t term) {
#if defined(__SSE2__)
  const __m128i t = _mm_set1_epi8(char(term));
  auto bits = [&](int k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t))));
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= uint64_t(p[k] == term) << k;
  return bits;
#endif
}

// The line terminators of a span of the buffer in order, found 64 bytes at a time, so that
// where a line ends does not wait on the reading of the lines before it. Only blocks with 64
// more bytes after them are looked at: every line start short of a terminator given then has
// a whole word of the buffer after it, which the caller need not check.
class LineEnds {
 public:
  LineEnds(const uint8_t* p, const uint8_t* e, uint8_t term) : block_(p), end_(e), term_(term) {
    bits_ = e - p >= 128 ? terminators64(p, term) : 0;
    if (e - p < 128) block_ = e;
  }
  // The next terminator, or null when it lies beyond the last whole block of 64 bytes that has
  // 64 more after it.
  const uint8_t* next() {
    while (!bits_) {
      if (end_ - block_ < 192) return nullptr;
      block_ += 64;
      bits_ = terminators64(block_, term_);
    }
    const uint8_t* at = block_ + __builtin_ctzll(bits_);
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  const uint8_t* block_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t bits_ = 0;
  uint8_t term_ = '\n';
};

class TextDxfSource : public TagSource {
 public:
  template <class... A>
  explicit TextDxfSource(uint64_t size, A&&... a) : in_(std::forward<A>(a)...) {
    kind_ = SourceKind::TextDxf;
    size_ = size;
  }

  uint64_t position() const override { return in_.offset(); }

  bool resumePoint(TagResume* at) const override {
    if (!started_ || done_) return false;
    at->kind = SourceKind::TextDxf;
    at->offset = in_.offset();
    at->line = line_;
    at->term = term_;
    return true;
  }

  // Starts at a point given by another source over the same bytes.
  bool resumeAt(const TagResume& at) {
    started_ = true;
    line_ = at.line;
    term_ = at.term;
    if (!in_.seek(at.offset)) return stop(TagError::ReadFailed, line_ + 1);
    return true;
  }

  bool next(Tag& t) override {
    if (done_) return false;
    if (!started_ && !start()) return false;
    int64_t code;
    const char* s;
    size_t n;
    if (!readTag(&code, s, n)) return false;
    TagType type = kCodeTypes.type[code];
    t.code = int32_t(code);
    t.type = type;
    t.i = 0;
    t.d = 0;
    t.h = 0;
    switch (type) {
      case TagType::String:
        if (code == 0 || code == 9) trimBlanks(s, n);
        t.str = s;
        t.len = uint32_t(n);
        if (code == 0) groupZero(s, n);
        if (code == 0 && n == 3 && std::memcmp(s, "EOF", 3) == 0) {
          sawEof_ = true;
          done_ = true;
        }
        return true;
      case TagType::Double:
        t.str = "";
        t.len = 0;
        if (!quickDouble(reinterpret_cast<const uint8_t*>(s), n, in_.end(), &t.d) && !parseDxfDouble(s, n, &t.d))
          return stop(TagError::BadNumber, line_);
        return true;
      case TagType::Int16:
      case TagType::Int32:
      case TagType::Int64:
      case TagType::Bool: {
        int64_t v;
        t.str = "";
        t.len = 0;
        if (!quickInt(s, n, &v) && !parseDxfInt(s, n, &v)) return stop(TagError::BadNumber, line_);
        // Same widths as the binary form stores.
        if (type == TagType::Int16)
          v = int16_t(uint16_t(v));
        else if (type == TagType::Int32)
          v = int32_t(uint32_t(v));
        else if (type == TagType::Bool)
          v = (v & 0xFF) != 0;
        t.i = v;
        return true;
      }
      case TagType::Handle:
        trimBlanks(s, n);
        t.str = s;
        t.len = uint32_t(n);
        // An unreadable handle stays null; the filler gives such records fresh handles.
        if (!parseHexHandle(s, n, &t.h)) t.h = 0;
        return true;
      case TagType::Binary: {
        trimBlanks(s, n);
        if (n % 2) return stop(TagError::BadHex, line_);
        scratch_.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k) {
          int hi = hexDigit(s[2 * k]), lo = hexDigit(s[2 * k + 1]);
          if (hi < 0 || lo < 0) return stop(TagError::BadHex, line_);
          scratch_[k] = char(hi << 4 | lo);
        }
        t.str = scratch_.data();
        t.len = uint32_t(n / 2);
        return true;
      }
    }
    return stop(TagError::BadGroupCode, line_);
  }

  bool skipSection(Tag& t, uint64_t* highest) override {
    if (done_) return false;
    if (!started_ && !start()) return false;
    int64_t code;
    const char* s;
    size_t n;
    // Only the groups that end a section and the handles are looked at. Tags of the usual
    // form are passed over in the buffer; any other tag is read the general way.
    for (;;) {
      if (skipQuick(t, highest)) return true;
      if (!readTag(&code, s, n)) return false;
      if (code == 5 || code == 105) {
        trimBlanks(s, n);
        uint64_t h;
        if (parseHexHandle(s, n, &h) && h > *highest) *highest = h;
      } else if (code == 0 && sectionEnd(t, s, n)) {
        return true;
      }
    }
  }

 private:
  // True when a value line of a group 0 ends the section being passed over; fills `t` then.
  bool sectionEnd(Tag& t, const char* s, size_t n) {
    trimBlanks(s, n);
    std::string_view v(s, n);
    if (v != "ENDSEC" && v != "SECTION" && v != "EOF") return false;
    groupZero(s, n);
    t = Tag{};
    t.str = s;
    t.len = uint32_t(n);
    if (v == "EOF") {
      sawEof_ = true;
      done_ = true;
    }
    return true;
  }

  // Passes over the tags of the usual form that lie whole in the buffer (a code line
  // lineCode reads, a value line shorter than the longest line), as skipSection does. True
  // when one of them ends the section (left in `t`), else false with the input at the first
  // tag it did not take.
  bool skipQuick(Tag& t, uint64_t* highest) {
    if (blankRun_) return false;
    const uint8_t* start = in_.cur();
    const uint8_t* p = start;
    const uint8_t* e = in_.end();
    const uint8_t term = term_;
    LineEnds ends(p, e, term);
    uint64_t lines = 0;
    bool found = false;
    for (;;) {
      const uint8_t* codeEnd = ends.next();
      if (!codeEnd) break;
      const uint8_t* end = ends.next();
      if (!end) break;
      int64_t code = codes_.code(p, size_t(codeEnd - p), term);
      if (code < 0) break;
      const uint8_t* value = codeEnd + 1;
      size_t len = size_t(end - value);
      if (len >= kMaxLine) break;
      const char* s = reinterpret_cast<const char*>(value);
      if (kCodeTypes.looked[code]) {
        if (term == '\n')
          while (len && s[len - 1] == '\r') --len;
        if (code == 0) {
          if (sectionEnd(t, s, len)) {
            found = true;
            p = end + 1;
            lines += 2;
            break;
          }
        } else {
          trimBlanks(s, len);
          uint64_t h;
          if (parseHexHandle(s, len, &h) && h > *highest) *highest = h;
        }
      }
      p = end + 1;
      lines += 2;
    }
    in_.advance(size_t(p - start));
    line_ += lines;
    return found;
  }

  // The group code and the raw value line of the next tag.
  __attribute__((always_inline)) bool readTag(int64_t* code, const char*& s, size_t& n) {
    if (!blankRun_ && readTagQuick(code, s, n)) return true;
    return readTagSlow(code, s, n);
  }

  // Where the line that starts at p ends (its terminator), or null when the buffer ends first.
  // Eight bytes at a time while eight remain.
  static const uint8_t* lineEnd(const uint8_t* p, const uint8_t* e, uint8_t term) {
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t pattern = ones * term;
    while (e - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      w ^= pattern;
      uint64_t hit = (w - ones) & ~w & highs;
      if (hit) return p + (__builtin_ctzll(hit) >> 3);
      p += 8;
    }
    for (; p < e; ++p)
      if (*p == term) return p;
    return nullptr;
  }

  // The common form of a tag, both lines already in the buffer: a group code of plain digits
  // (blanks around it allowed) and a value line. False, having used nothing, for anything else:
  // the general path then reads the tag with every rule of the format.
  __attribute__((always_inline)) bool readTagQuick(int64_t* code, const char*& s, size_t& n) {
    const uint8_t* p = in_.cur();
    const uint8_t* e = in_.end();
    const uint8_t term = term_;
    // A code line of one to four bytes ("0", " 10", "  0" with CR LF, "1001") is looked up whole
    // among the lines met before. Which length it has is a branch, well predicted as a file
    // writes its codes the same way throughout: the value line's start is then known without
    // waiting on the code's bytes.
    if (e - p >= 8) {
      int64_t c;
      if (p[1] == term) {
        if ((c = codes_.code(p, 1, term)) >= 0) return takeValue(p + 2, e, term, c, code, s, n);
      } else if (p[2] == term) {
        if ((c = codes_.code(p, 2, term)) >= 0) return takeValue(p + 3, e, term, c, code, s, n);
      } else if (p[3] == term) {
        if ((c = codes_.code(p, 3, term)) >= 0) return takeValue(p + 4, e, term, c, code, s, n);
      } else if (p[4] == term) {
        if ((c = codes_.code(p, 4, term)) >= 0) return takeValue(p + 5, e, term, c, code, s, n);
      }
    }
    while (p < e && *p == ' ') ++p;
    int64_t v = 0;
    int digits = 0;
    while (p < e && unsigned(*p - '0') < 10 && digits < 5) {
      v = v * 10 + (*p - '0');
      ++p;
      ++digits;
    }
    if (!digits || v > 1071 || p >= e) return false;
    // Blanks after the code are rare: looked for only when the terminator does not follow.
    if (*p != term) {
      while (p < e && (*p == ' ' || *p == '\t' || (*p == '\r' && term != '\r'))) ++p;
      if (p >= e || *p != term) return false;
    }
    return takeValue(p + 1, e, term, v, code, s, n);
  }

  // The value line that starts at `value` as the second line of a tag of group `c`, when it
  // ends in the buffer and is not over long; false, having used nothing, when not.
  __attribute__((always_inline)) bool takeValue(const uint8_t* value, const uint8_t* e, uint8_t term, int64_t c,
                                                int64_t* code, const char*& s, size_t& n) {
    const uint8_t* end = lineEnd(value, e, term);
    if (!end) return false;
    size_t len = size_t(end - value);
    if (len >= kMaxLine) return false;
    s = reinterpret_cast<const char*>(value);
    // The byte before the terminator is in the buffer even for an empty value (the code
    // line's terminator, never a CR in a file of LF lines).
    if (term == '\n' && end[-1] == '\r')
      while (len && s[len - 1] == '\r') --len;
    n = len;
    *code = c;
    in_.advance(size_t(end + 1 - in_.cur()));
    line_ += 2;
    return true;
  }

  __attribute__((noinline)) bool readTagSlow(int64_t* code, const char*& s, size_t& n) {
    // Group code line; blank lines at the very end of a file are tolerated.
    for (;;) {
      if (!readLine(s, n)) {
        done_ = true;
        return false;
      }
      trimBlanks(s, n);
      if (n) break;
      blankRun_ = true;
    }
    if (blankRun_) {
      blankRun_ = false;
      return stop(TagError::BadGroupCode, line_);
    }
    if (!parseCode(s, n, code)) return stop(TagError::BadGroupCode, line_);
    uint64_t codeLine = line_;
    if (!readLine(s, n)) {
      if (error_ == TagError::None) return stop(TagError::Truncated, codeLine);
      done_ = true;
      return false;
    }
    return true;
  }

  bool stop(TagError e, uint64_t pos) {
    done_ = true;
    return fail(e, pos);
  }

  bool start() {
    started_ = true;
    in_.fill(3);
    if (in_.avail() >= 3 && std::memcmp(in_.cur(), "\xEF\xBB\xBF", 3) == 0) in_.advance(3);
    // The first line ending decides: CRs not followed by LF mean CR-only lines, else LF (any
    // CRs before the LF fold in).
    in_.fill(size_t(64) << 10);
    if (in_.readError()) return stop(TagError::ReadFailed, 0);
    const uint8_t* p = in_.cur();
    const uint8_t* e = in_.end();
    for (; p < e; ++p) {
      if (*p == '\n') break;
      if (*p == '\r') {
        const uint8_t* q = p;
        while (q < e && *q == '\r') ++q;
        if (q < e && *q != '\n') term_ = '\r';
        break;
      }
    }
    return true;
  }

  static bool parseCode(const char* s, size_t n, int64_t* code) {
    if (n > 6) return false;
    int64_t v = 0;
    size_t k = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
      neg = s[0] == '-';
      k = 1;
    }
    if (k == n) return false;
    for (; k < n; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      v = v * 10 + (s[k] - '0');
    }
    if (neg) v = -v;
    // Undefined codes inside the DXF range are read as strings; outside it they are damage.
    if (v < 0 || v > 1071) return false;
    *code = v;
    return true;
  }

  // Next line without its terminator. False at the end of the data (or on a read error, which
  // is then recorded).
  bool readLine(const char*& s, size_t& n) {
    for (;;) {
      const uint8_t* c = in_.cur();
      size_t a = in_.avail();
      // Most lines are short: a plain loop beats a library call on them.
      const uint8_t term = term_;
      const void* hit = nullptr;
      size_t lim = a < 32 ? a : 32;
      for (size_t j = 0; j < lim; ++j)
        if (c[j] == term) {
          hit = c + j;
          break;
        }
      if (!hit && a > lim) hit = std::memchr(c + lim, term, a - lim);
      if (hit) {
        n = size_t(static_cast<const uint8_t*>(hit) - c);
        if (n >= kMaxLine) return stop(TagError::LineTooLong, line_ + 1);
        in_.advance(n + 1);
        s = reinterpret_cast<const char*>(c);
        if (term_ == '\n')
          while (n && s[n - 1] == '\r') --n;
        ++line_;
        return true;
      }
      if (a >= kMaxLine) return stop(TagError::LineTooLong, line_ + 1);
      if (!in_.fill(a + 1)) {
        if (in_.readError()) return stop(TagError::ReadFailed, line_ + 1);
        if (a == 0) return false;
        // Last line without a terminator.
        c = in_.cur();
        in_.advance(a);
        s = reinterpret_cast<const char*>(c);
        n = a;
        if (s[n - 1] == '\r') --n;
        ++line_;
        return true;
      }
    }
  }

  ByteInput in_;
  CodeLines codes_;
  std::vector<char> scratch_;
  uint64_t line_ = 0;
  uint8_t term_ = '\n';
  bool started_ = false;
  bool done_ = false;
  bool blankRun_ = false;
};

}  // namespace

std::unique_ptr<TagSource> makeTextDxfSource(const void* data, size_t size) {
  return std::make_unique<TextDxfSource>(size, data, size);
}

std::unique_ptr<TagSource> makeTextDxfSourceFile(std::FILE* f, uint64_t size) {
  return std::make_unique<TextDxfSource>(size, f, size);
}

std::unique_ptr<TagSource> makeTextDxfSourceAt(const void* data, size_t size, const TagResume& at) {
  auto src = std::make_unique<TextDxfSource>(size, data, size);
  src->resumeAt(at);
  return src;
}

std::unique_ptr<TagSource> makeTextDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at) {
  auto src = std::make_unique<TextDxfSource>(size, f, size);
  src->resumeAt(at);
  return src;
}

}  // namespace rvx::dwg

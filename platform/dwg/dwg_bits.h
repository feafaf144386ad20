// Bit-level reading of DWG data (R13 and later): every read is bounds-checked; past the end a read
// gives zero and sets the error flag, which callers test once per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit reader loads little-endian words");

// The reads of the bit codes are small and called everywhere: their fast paths go inline, the
// reads near the end stay out of line.
#define RVX_BITS_INLINE [[gnu::always_inline]]
#define RVX_BITS_SLOW [[gnu::noinline]]

namespace rvx::dwg {

uint16_t dwgCrc16(uint16_t seed, const uint8_t* p, size_t n);

struct HandleRef {
  uint8_t code = 0;
  uint64_t value = 0;  // as stored
  // The absolute handle, with the relative codes resolved against the object's own handle.
  uint64_t absolute(uint64_t own) const {
    switch (code) {
      case 6:
        return own + 1;
      case 8:
        return own - 1;
      case 0xA:
        return own + value;
      case 0xC:
        return own - value;
      default:
        return value;
    }
  }
};

class BitReader {
 public:
  BitReader() = default;
  BitReader(const uint8_t* p, size_t bytes) : BitReader(p, bytes, bytes) {}
  // `readable` (at least `bytes`) bytes at p may be loaded: reads still end at `bytes`, but a
  // read near that end can take the fast path, which loads whole words.
  BitReader(const uint8_t* p, size_t bytes, size_t readable)
      : p_(p), endBit_(uint64_t(bytes) * 8), readable_(readable < bytes ? bytes : readable) {
    setQuickEnd();
  }

  uint64_t pos() const { return pos_; }
  void setPos(uint64_t bit) {
    if (bit > endBit_) {
      err_ = true;
      pos_ = endBit_;
    } else
      pos_ = bit;
  }
  uint64_t endBit() const { return endBit_; }
  // Reads past this bit count as an error too (the data stream ends where the handles start).
  void limit(uint64_t bit) {
    if (bit < endBit_) {
      endBit_ = bit;
      setQuickEnd();
    }
  }
  uint64_t remaining() const { return endBit_ - pos_; }
  bool error() const { return err_; }
  void setError() { err_ = true; }

  // Each read below takes a fast path when the whole of its widest form lies before the end
  // and two words can be loaded at the current byte; otherwise it reads bit by bit and byte
  // by byte, which is where the end is met and the error flag set.
  RVX_BITS_INLINE unsigned B() {
    if (pos_ >= endBit_) {
      err_ = true;
      return 0;
    }
    unsigned v = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return v;
  }
  RVX_BITS_INLINE unsigned BB() {
    if (fast(2)) {
      unsigned v = unsigned(window() >> 62);
      pos_ += 2;
      return v;
    }
    return slowBB();
  }
  RVX_BITS_INLINE uint8_t RC() {
    if (fast(8)) {
      uint8_t v = uint8_t(window() >> 56);
      pos_ += 8;
      return v;
    }
    return slowRC();
  }
  RVX_BITS_INLINE uint16_t RS() {
    if (fast(16)) {
      uint16_t v = swap16(uint16_t(window() >> 48));
      pos_ += 16;
      return v;
    }
    return slowRS();
  }
  RVX_BITS_INLINE uint32_t RL() {
    if (fast(32)) {
      uint32_t v = swap32(uint32_t(window() >> 32));
      pos_ += 32;
      return v;
    }
    return slowRL();
  }
  RVX_BITS_INLINE double RD() {
    uint64_t b;
    if (fast(64)) {
      b = swap64(word64());
      pos_ += 64;
    } else {
      b = slowRD();
    }
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  void bytes(uint8_t* out, size_t n) {
    if ((pos_ & 7) == 0 && canRead(uint64_t(n) * 8)) {
      if (n) std::memcpy(out, p_ + (pos_ >> 3), n);
      pos_ += uint64_t(n) * 8;
      return;
    }
    if (!canRead(uint64_t(n) * 8)) {
      for (size_t k = 0; k < n; ++k) out[k] = RC();
      return;
    }
    const uint8_t* q = p_ + (pos_ >> 3);
    unsigned sh = unsigned(pos_ & 7);
    size_t k = 0;
    // Eight bytes a step, from the nine they straddle (q[n] is the last byte the run touches).
    for (; n - k >= 8; k += 8) {
      uint64_t w;
      std::memcpy(&w, q + k, 8);
      w = (swap64(w) << sh) | (q[k + 8] >> (8 - sh));
      w = swap64(w);
      std::memcpy(out + k, &w, 8);
    }
    for (; k < n; ++k) out[k] = uint8_t((q[k] << sh) | (q[k + 1] >> (8 - sh)));
    pos_ += uint64_t(n) * 8;
  }
  bool canRead(uint64_t bits) const { return pos_ <= endBit_ && endBit_ - pos_ >= bits; }

  // The two-bit codes: the code read first decides how many bits the fast path needs (a BD
  // of 1.0 or 0.0 just before the end is two bits).
  RVX_BITS_INLINE int16_t BS() {
    uint64_t w;
    if (coded(w, 18 | 10 << 8 | 2 << 16 | 2 << 24)) {
      switch (w >> 62) {
        case 0:
          pos_ += 18;
          return int16_t(swap16(uint16_t(w >> 46)));
        case 1:
          pos_ += 10;
          return int16_t(uint8_t(w >> 54));
        case 2:
          pos_ += 2;
          return 0;
        default:
          pos_ += 2;
          return 256;
      }
    }
    return slowBS();
  }
  RVX_BITS_SLOW int16_t slowBS() {
    switch (BB()) {
      case 0:
        return int16_t(RS());
      case 1:
        return int16_t(RC());
      case 2:
        return 0;
      default:
        return 256;
    }
  }
  RVX_BITS_INLINE int32_t BL() {
    uint64_t w;
    if (coded(w, 34 | 10 << 8 | 2 << 16 | 2 << 24)) {
      switch (w >> 62) {
        case 0:
          pos_ += 34;
          return int32_t(swap32(uint32_t(w >> 30)));
        case 1:
          pos_ += 10;
          return int32_t(uint8_t(w >> 54));
        case 2:
          pos_ += 2;
          return 0;
        default:
          pos_ += 2;
          err_ = true;
          return 0;
      }
    }
    return slowBL();
  }
  RVX_BITS_SLOW int32_t slowBL() {
    switch (BB()) {
      case 0:
        return int32_t(RL());
      case 1:
        return int32_t(RC());
      case 2:
        return 0;
      default:
        err_ = true;
        return 0;
    }
  }
  RVX_BITS_INLINE double BD() {
    uint64_t w;
    if (coded(w, 66 | 2 << 8 | 2 << 16 | 2 << 24)) {
      switch (w >> 62) {
        case 0: {
          pos_ += 2;
          uint64_t b = swap64(word64());
          pos_ += 64;
          double d;
          std::memcpy(&d, &b, 8);
          return d;
        }
        case 1:
          pos_ += 2;
          return 1.0;
        case 2:
          pos_ += 2;
          return 0.0;
        default:
          pos_ += 2;
          err_ = true;
          return 0.0;
      }
    }
    return slowBD();
  }
  RVX_BITS_SLOW double slowBD() {
    switch (BB()) {
      case 0:
        return RD();
      case 1:
        return 1.0;
      case 2:
        return 0.0;
      default:
        err_ = true;
        return 0.0;
    }
  }
  RVX_BITS_INLINE double DD(double def) {
    uint64_t b, w;
    std::memcpy(&b, &def, 8);
    if (coded(w, 2 | 34 << 8 | 50 << 16 | 66 << 24)) {
      unsigned code = unsigned(w >> 62);
      pos_ += 2;
      switch (code) {
        case 0:
          return def;
        case 1: {
          uint64_t lo = swap32(uint32_t(window() >> 32));
          pos_ += 32;
          b = (b & 0xFFFFFFFF00000000ull) | lo;
          break;
        }
        case 2: {
          w = window();
          uint64_t b4 = uint8_t(w >> 56), b5 = uint8_t(w >> 48);
          uint64_t lo = swap32(uint32_t(w >> 16));
          pos_ += 48;
          b = (b & 0xFFFF000000000000ull) | (b5 << 40) | (b4 << 32) | lo;
          break;
        }
        default:
          b = swap64(word64());
          pos_ += 64;
          break;
      }
      double d;
      std::memcpy(&d, &b, 8);
      return d;
    }
    return slowDD(def);
  }
  RVX_BITS_SLOW double slowDD(double def) {
    uint64_t b;
    std::memcpy(&b, &def, 8);
    switch (BB()) {
      case 0:
        return def;
      case 1: {
        uint64_t lo = RL();
        b = (b & 0xFFFFFFFF00000000ull) | lo;
        break;
      }
      case 2: {
        uint64_t b4 = RC(), b5 = RC();
        uint64_t lo = RL();
        b = (b & 0xFFFF000000000000ull) | (b5 << 40) | (b4 << 32) | lo;
        break;
      }
      default:
        return RD();
    }
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  RVX_BITS_INLINE HandleRef H() {
    HandleRef h;
    // Handles often end their object: the counter decides how many bits the fast path needs.
    if (fast(8)) {
      uint64_t w = window();
      uint8_t b = uint8_t(w >> 56);
      unsigned n = b & 0x0F;
      h.code = b >> 4;
      // Up to six bytes lie in the window after the code byte (57 bits or more in all).
      if (n <= 6 && h.code <= 0xC && pos_ + 8 + 8 * n <= endBit_) {
        pos_ += 8 + 8 * n;
        h.value = ((w << 8) >> 1) >> (63 - 8 * n);  // zero when n is
        return h;
      }
      if (n <= 8 && h.code <= 0xC && pos_ + 8 + 8 * n <= endBit_) {
        pos_ += 8;
        if (n) {
          h.value = word64() >> (64 - 8 * n);
          pos_ += 8 * n;
        }
        return h;
      }
    }
    return slowH();
  }
  RVX_BITS_SLOW HandleRef slowH() {
    HandleRef h;
    uint8_t b = RC();
    h.code = b >> 4;
    unsigned n = b & 0x0F;
    if (n > 8 || h.code > 0xC) {
      err_ = true;
      return h;
    }
    for (unsigned k = 0; k < n; ++k) h.value = (h.value << 8) | RC();
    return h;
  }
  // From 2007 on, texts come from the object's string stream, as UTF-16.
  void setTextSource(BitReader* s) { text_ = s; }
  // Text: BS length then that many bytes; trailing zero bytes are dropped.
  void T(std::string& out) {
    if (text_) {
      out.clear();
      if (text_->endBit_ == 0) return;  // the object has no strings
      text_->TU(out);
      if (text_->error()) err_ = true;
      return;
    }
    int len = uint16_t(BS());
    out.clear();
    if (!canRead(uint64_t(len) * 8)) {
      err_ = true;
      pos_ = endBit_;
      return;
    }
    out.resize(size_t(len));
    if (len) bytes(reinterpret_cast<uint8_t*>(&out[0]), size_t(len));
    while (!out.empty() && out.back() == 0) out.pop_back();
  }

  // UTF-16 text: BS count of units, then the units; given as UTF-8 without trailing zeros.
  void TU(std::string& out) {
    unsigned n = uint16_t(BS());
    out.clear();
    if (!canRead(uint64_t(n) * 16)) {
      err_ = true;
      pos_ = endBit_;
      return;
    }
    for (unsigned k = 0; k < n; ++k) {
      uint32_t c = RS();
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < n) {
        uint64_t keep = pos_;
        uint32_t lo = RS();
        if (lo >= 0xDC00 && lo < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          ++k;
        } else {
          pos_ = keep;
        }
      }
      appendUtf8(out, c);
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
  }
  static void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  // BLL: three bits giving a byte count, then that many bytes, least significant first.
  uint64_t BLL() {
    unsigned n = B() << 2;
    n |= B() << 1;
    n |= B();
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v |= uint64_t(RC()) << (8 * k);
    return v;
  }
  // The string stream of 2007 and later, found from the end of the data stream (`end`, in
  // bits): a flag bit, then its size in one or two RS just before it. False when there is none.
  bool stringStream(uint64_t end, BitReader& out) const {
    if (end == 0 || end > endBit_) return false;
    BitReader r = *this;
    r.text_ = nullptr;
    r.err_ = false;
    r.pos_ = end - 1;
    if (!r.B()) return false;
    if (end < 17) return false;
    uint64_t at = end - 17;
    r.pos_ = at;
    uint64_t size = r.RS();
    if (size & 0x8000) {
      if (at < 16) return false;
      at -= 16;
      r.pos_ = at;
      uint64_t hi = r.RS();
      size = (size & 0x7FFF) | (hi << 15);
    }
    if (r.err_ || size > at) return false;
    out = r;
    out.pos_ = at - size;
    out.endBit_ = at;
    out.setQuickEnd();
    return true;
  }

 private:
  // Below quickEnd_, any read of up to 66 bits lies before the end and 16 bytes from the current
  // one may be loaded: one comparison stands for the two each read would make.
  static constexpr uint64_t kQuickBits = 66;
  void setQuickEnd() {
    uint64_t byEnd = endBit_ >= kQuickBits ? endBit_ - kQuickBits + 1 : 0;
    uint64_t byLoad = readable_ >= 16 ? uint64_t(readable_ - 16) * 8 + 8 : 0;
    quickEnd_ = byEnd < byLoad ? byEnd : byLoad;
  }
  // n bits from here lie before the end, and 16 bytes from the current one may be loaded.
  bool fast(uint64_t n) const { return pos_ < quickEnd_ || (pos_ + n <= endBit_ && (pos_ >> 3) + 16 <= readable_); }
  // For a two-bit code: *w gets the window when the code's form (its width in bits, a byte
  // each in `widths` by code) lies before the end and the words can be loaded.
  RVX_BITS_INLINE bool coded(uint64_t& w, uint32_t widths) const {
    if (pos_ < quickEnd_) {
      w = window();
      return true;
    }
    if ((pos_ >> 3) + 16 > readable_) return false;
    w = window();
    return pos_ + ((widths >> (8 * unsigned(w >> 62))) & 0xFF) <= endBit_;
  }
  static uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
  static uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
  static uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }
  // The 57 or more bits from the current position, the first one highest.
  RVX_BITS_INLINE uint64_t window() const {
    uint64_t w;
    std::memcpy(&w, p_ + (pos_ >> 3), 8);
    return swap64(w) << (pos_ & 7);
  }
  // The 64 bits from the current position, the first one highest.
  RVX_BITS_INLINE uint64_t word64() const {
    const uint8_t* q = p_ + (pos_ >> 3);
    uint64_t w;
    std::memcpy(&w, q, 8);
    w = swap64(w);
    unsigned sh = unsigned(pos_ & 7);
    return sh ? (w << sh) | (q[8] >> (8 - sh)) : w;
  }
  RVX_BITS_SLOW unsigned slowBB() {
    unsigned a = B();
    return (a << 1) | B();
  }
  RVX_BITS_SLOW uint16_t slowRS() {
    unsigned lo = slowRC();
    return uint16_t(lo | (unsigned(slowRC()) << 8));
  }
  RVX_BITS_SLOW uint32_t slowRL() {
    uint32_t lo = RS();
    return lo | (uint32_t(RS()) << 16);
  }
  RVX_BITS_SLOW uint64_t slowRD() {
    uint64_t b = 0;
    for (int k = 0; k < 8; ++k) b |= uint64_t(slowRC()) << (8 * k);
    return b;
  }
  RVX_BITS_SLOW uint8_t slowRC() {
    if (endBit_ - pos_ < 8 || pos_ > endBit_) {
      err_ = true;
      pos_ = endBit_;
      return 0;
    }
    size_t byte = size_t(pos_ >> 3);
    unsigned sh = unsigned(pos_ & 7);
    unsigned v = sh ? ((p_[byte] << sh) | (p_[byte + 1] >> (8 - sh))) & 0xFF : p_[byte];
    pos_ += 8;
    return uint8_t(v);
  }

  BitReader* text_ = nullptr;
  const uint8_t* p_ = nullptr;
  uint64_t pos_ = 0;
  uint64_t endBit_ = 0;
  size_t readable_ = 0;  // bytes at p_ that may be loaded
  uint64_t quickEnd_ = 0;
  bool err_ = false;
};

// Modular char / short at byte level (object map, object sizes).
bool readMC(const uint8_t*& p, const uint8_t* end, int64_t* out, bool isSigned);
bool readMS(const uint8_t*& p, const uint8_t* end, uint32_t* out);
// readMC with its one- and two-byte forms (nearly every entry of an object map) inline.
RVX_BITS_INLINE inline bool readMCInline(const uint8_t*& p, const uint8_t* end, int64_t* out, bool isSigned) {
  if (end - p >= 2) {
    unsigned b0 = p[0], b1 = p[1];
    if (!(b0 & 0x80)) {
      bool neg = isSigned && (b0 & 0x40);
      int64_t v = int64_t(b0 & (isSigned ? 0x3F : 0x7F));
      *out = neg ? -v : v;
      p += 1;
      return true;
    }
    if (!(b1 & 0x80)) {
      bool neg = isSigned && (b1 & 0x40);
      int64_t v = int64_t((b0 & 0x7F) | (b1 & (isSigned ? 0x3F : 0x7F)) << 7);
      *out = neg ? -v : v;
      p += 2;
      return true;
    }
  }
  return readMC(p, end, out, isSigned);
}

}  // namespace rvx::dwg

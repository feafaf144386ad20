// Bit-level codes of DWG R13-R2000, checked against the byte examples of the format notes.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dwg/dwg_bits.h"
#include "tests/support/xorshift.h"

using namespace rvx::dwg;

namespace {

// Packs a string of '0'/'1' (spaces ignored) into bytes, first bit highest.
std::vector<uint8_t> bits(const char* s) {
  std::vector<uint8_t> out;
  int n = 0;
  for (; *s; ++s) {
    if (*s == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (*s == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

TEST(DwgBits, BitShortLongAndDouble) {
  struct Case {
    const char* in;
    int value;
    uint64_t used;
  } shorts[] = {
      {"01 00001111", 15, 10}, {"00 00000100 00000001", 260, 18}, {"10", 0, 2},
      {"11", 256, 2},          {"00 11111111 11111111", -1, 18},
  };
  for (const Case& c : shorts) {
    auto b = bits(c.in);
    BitReader r(b.data(), b.size());
    EXPECT_EQ(r.BS(), c.value) << c.in;
    EXPECT_EQ(r.pos(), c.used) << c.in;
    EXPECT_FALSE(r.error());
  }
  auto one = bits("01");
  BitReader d(one.data(), one.size());
  EXPECT_EQ(d.BD(), 1.0);
  auto zero = bits("10 01 00000111");
  BitReader l(zero.data(), zero.size());
  EXPECT_EQ(l.BL(), 0);
  EXPECT_EQ(l.BL(), 7);
  // The unused code of BL and BD is damage.
  auto bad = bits("11");
  BitReader e(bad.data(), bad.size());
  e.BD();
  EXPECT_TRUE(e.error());
}

TEST(DwgBits, RawValuesAtAnOddBitPosition) {
  // An RS at bit 3 of AB CD EF: bits 3-10 are the low byte, bits 11-18 the high byte.
  const uint8_t b[] = {0xAB, 0xCD, 0xEF};
  BitReader r(b, sizeof b);
  r.setPos(3);
  uint16_t v = r.RS();
  uint32_t all = 0xABCDEF;
  unsigned lo = (all >> (24 - 3 - 8)) & 0xFF, hi = (all >> (24 - 11 - 8)) & 0xFF;
  EXPECT_EQ(v, lo | hi << 8);
  EXPECT_EQ(r.pos(), 19u);
  // One more byte does not fit.
  r.RC();
  EXPECT_TRUE(r.error());
}

TEST(DwgBits, BitDoubleWithDefault) {
  // Default 10.0; code 01 replaces the low four bytes with 00 00 00 01.
  auto b = bits("01 00000000 00000000 00000000 00000001");
  BitReader r(b.data(), b.size());
  double v = r.DD(10.0);
  const uint8_t want[8] = {0, 0, 0, 1, 0, 0, 0x24, 0x40};
  double w;
  std::memcpy(&w, want, 8);
  EXPECT_EQ(v, w);
  auto same = bits("00");
  BitReader s(same.data(), same.size());
  EXPECT_EQ(s.DD(-3.5), -3.5);
}

TEST(DwgBits, HandleReferences) {
  const uint8_t abs[] = {0x52, 0x05, 0xE7};
  BitReader r(abs, sizeof abs);
  HandleRef h = r.H();
  EXPECT_EQ(h.code, 5);
  EXPECT_EQ(h.absolute(0x2C3), 0x5E7u);
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t want;
  } rel[] = {{{0x60}, 0x2C4}, {{0x80}, 0x2C2}, {{0xA1, 0x05}, 0x2C8}, {{0xC1, 0x05}, 0x2BE}};
  for (const Case& c : rel) {
    BitReader q(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(q.H().absolute(0x2C3), c.want);
    EXPECT_FALSE(q.error());
  }
  // Counters above 8 and codes above 0xC are damage.
  const uint8_t bad[] = {0x59};
  BitReader q(bad, 1);
  q.H();
  EXPECT_TRUE(q.error());
  const uint8_t badCode[] = {0xD0};
  BitReader q2(badCode, 1);
  q2.H();
  EXPECT_TRUE(q2.error());
}

// The inline reader of modular chars (one- and two-byte forms in place) reads what the definition
// gives: seven bits a byte, lowest first, while the high bit is set; the last byte of a signed one
// gives six bits and the sign. Runs cut short fail and leave the reading where the general reader does.
TEST(DwgBits, ModularCharsReadInlineAsTheDefinitionGives) {
  auto reference = [](const std::vector<uint8_t>& b, size_t n, bool isSigned, int64_t* out, size_t* used) {
    uint64_t v = 0;
    for (size_t k = 0; k < n && k < 9; ++k) {
      if (b[k] & 0x80) {
        v |= uint64_t(b[k] & 0x7F) << (7 * k);
        continue;
      }
      bool neg = isSigned && (b[k] & 0x40);
      v |= uint64_t(b[k] & (isSigned ? 0x3F : 0x7F)) << (7 * k);
      *out = neg ? -int64_t(v) : int64_t(v);
      *used = k + 1;
      return true;
    }
    return false;
  };
  XorShift64 rnd(0x9E3779B97F4A7C15ull);
  size_t oneByte = 0, twoBytes = 0, longer = 0, cut = 0;
  for (int round = 0; round < 200000; ++round) {
    std::vector<uint8_t> b(1 + rnd() % 10);
    size_t len = 1 + rnd() % b.size();  // continuation bits set on the first len - 1 bytes
    for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t((rnd() & 0x7F) | (k + 1 < len ? 0x80 : 0));
    size_t n = rnd() % 4 == 0 ? rnd() % (b.size() + 1) : b.size();  // sometimes cut short
    bool isSigned = rnd() & 1;
    int64_t want = 0, got = 0, general = 0;
    size_t used = 0;
    bool ok = reference(b, n, isSigned, &want, &used);
    const uint8_t* p = b.data();
    const uint8_t* q = b.data();
    bool gotOk = readMCInline(p, b.data() + n, &got, isSigned);
    bool generalOk = readMC(q, b.data() + n, &general, isSigned);
    ASSERT_EQ(gotOk, ok) << round;
    ASSERT_EQ(generalOk, ok) << round;
    ASSERT_EQ(p, q) << round;
    if (!ok) {
      ++cut;
      continue;
    }
    ASSERT_EQ(got, want) << round;
    ASSERT_EQ(size_t(p - b.data()), used) << round;
    (used == 1 ? oneByte : used == 2 ? twoBytes : longer)++;
  }
  EXPECT_GT(oneByte, 10000u);
  EXPECT_GT(twoBytes, 10000u);
  EXPECT_GT(longer, 10000u);
  EXPECT_GT(cut, 10000u);
}

TEST(DwgBits, ModularCharAndShort) {
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t want;
    bool isSigned;
  } cases[] = {{{0x82, 0x24}, 4610, true},
               {{0x85, 0x4B}, -1413, true},
               {{0x40}, 0, true},
               {{0x3F}, 63, true},
               {{0xFF, 0x7F}, 0x3FFF, false}};
  for (const Case& c : cases) {
    const uint8_t* p = c.bytes.data();
    int64_t v;
    ASSERT_TRUE(readMC(p, p + c.bytes.size(), &v, c.isSigned));
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
  }
  const uint8_t cut[] = {0x82};
  const uint8_t* p = cut;
  int64_t v;
  EXPECT_FALSE(readMC(p, cut + 1, &v, true));
  const uint8_t ms[] = {0xF4, 0x8F, 0x02, 0x00};
  const uint8_t* q = ms;
  uint32_t size;
  ASSERT_TRUE(readMS(q, ms + 4, &size));
  EXPECT_EQ(size, 69620u);
  const uint8_t msCut[] = {0xF4, 0x8F, 0x02};
  q = msCut;
  EXPECT_FALSE(readMS(q, msCut + 3, &size));
}

TEST(DwgBits, TextStopsAtTheEnd) {
  // BS length 5, but only two bytes follow.
  auto b = bits("01 00000101 01000001 01000010");
  BitReader r(b.data(), b.size());
  std::string s;
  r.T(s);
  EXPECT_TRUE(r.error());
  EXPECT_TRUE(s.empty());
  // Trailing zero bytes written by newer programs are dropped.
  auto z = bits("01 00000011 01000001 01000010 00000000");
  BitReader t(z.data(), z.size());
  t.T(s);
  EXPECT_FALSE(t.error());
  EXPECT_EQ(s, "AB");
}

TEST(DwgBits, CrcTableAndHeaderSeed) {
  // First table entries: the CRC of one byte from seed 0.
  const uint16_t first[] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241};
  for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(dwgCrc16(0, &k, 1), first[k]);
  // Seed 0xC0C1 over a file header equals seed 0 XOR the constant for its locator count.
  std::vector<uint8_t> data(0x4F);
  for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 37 + 11);
  const struct {
    size_t len;
    uint16_t x;
  } consts[] = {{0x34, 0xA598}, {0x3D, 0x8101}, {0x46, 0x3CC4}, {0x4F, 0x8461}};
  for (const auto& c : consts)
    EXPECT_EQ(dwgCrc16(0xC0C1, data.data(), c.len), uint16_t(dwgCrc16(0, data.data(), c.len) ^ c.x)) << c.len;
}

// The CRC of the format's notes worked bit by bit: reflected polynomial 0xA001.
static uint16_t bitwiseCrc16(uint16_t seed, const uint8_t* p, size_t n) {
  unsigned crc = seed;
  for (size_t k = 0; k < n; ++k) {
    crc ^= p[k];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return uint16_t(crc);
}

// Every length and seed gives the CRC computed bit by bit (reflected polynomial 0xA001), whatever
// way the bytes are taken in.
TEST(DwgBits, CrcOfEveryLengthMatchesTheBitwiseSum) {
  std::vector<uint8_t> data(300);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  auto bitwise = [&](uint16_t seed, size_t from, size_t n) { return bitwiseCrc16(seed, data.data() + from, n); };
  for (uint16_t seed : {uint16_t(0), uint16_t(0xC0C1), uint16_t(0xFFFF)})
    for (size_t from : {size_t(0), size_t(3)})
      for (size_t n = 0; n + from <= data.size(); n += (n < 40 ? 1 : 37))
        EXPECT_EQ(dwgCrc16(seed, data.data() + from, n), bitwise(seed, from, n)) << seed << " " << from << " " << n;
}

// Runs of every length up to 300 bytes from every alignment, and a few long ones, with several
// seeds: the CRC equals the bit-by-bit sum (long runs are folded a block at a time where the
// processor has carry-less products, so this covers that path and the table's).
TEST(DwgBits, CrcOfLongRunsMatchesTheBitwiseSum) {
  std::vector<uint8_t> data(70000);
  XorShift64 next(88172645463325252ull);
  for (auto& b : data) b = uint8_t(next() >> 24);
  auto bitwise = [&](uint16_t seed, size_t from, size_t n) { return bitwiseCrc16(seed, data.data() + from, n); };
  const uint16_t seeds[] = {0, 0xC0C1, 0xFFFF, 0x1234};
  for (size_t from = 0; from < 16; ++from)
    for (size_t n = 0; n <= 300; ++n) {
      uint16_t seed = seeds[(from + n) % 4];
      ASSERT_EQ(dwgCrc16(seed, data.data() + from, n), bitwise(seed, from, n)) << from << " " << n;
    }
  for (size_t n : {size_t(1000), size_t(4095), size_t(4096), size_t(4097), size_t(65536), size_t(69999)})
    for (uint16_t seed : seeds) EXPECT_EQ(dwgCrc16(seed, data.data() + 1, n), bitwise(seed, 1, n)) << n;
  // Runs that end where their memory ends (no byte past the run is read).
  for (size_t n = 0; n <= 100; ++n) {
    std::unique_ptr<uint8_t[]> run(new uint8_t[n ? n : 1]);
    std::copy(data.begin() + 3, data.begin() + 3 + ptrdiff_t(n), run.get());
    ASSERT_EQ(dwgCrc16(0xC0C1, run.get(), n), bitwise(0xC0C1, 3, n)) << n;
  }
}

}  // namespace

namespace {

// A reader that takes every value one bit at a time, as the codes are defined: past the end a bit
// is 0 and sets the error flag; a raw byte that does not fit sets the flag, gives 0 and moves to
// the end.
struct BitByBit {
  const uint8_t* p;
  uint64_t pos = 0, end = 0;
  bool err = false;
  unsigned bit() {
    if (pos >= end) {
      err = true;
      return 0;
    }
    unsigned v = (p[pos / 8] >> (7 - pos % 8)) & 1;
    ++pos;
    return v;
  }
  uint64_t rc() {
    if (pos > end || end - pos < 8) {
      err = true;
      pos = end;
      return 0;
    }
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 1) | bit();
    return v;
  }
  unsigned bb() {
    unsigned a = bit();
    return a << 1 | bit();
  }
  uint64_t rs() {
    uint64_t lo = rc();
    return lo | rc() << 8;
  }
  uint64_t rl() {
    uint64_t lo = rs();
    return lo | rs() << 16;
  }
  uint64_t rd() {
    uint64_t lo = rl();
    return lo | rl() << 32;
  }
  int64_t bs() {
    switch (bb()) {
      case 0:
        return int16_t(rs());
      case 1:
        return int16_t(rc());
      case 2:
        return 0;
      default:
        return 256;
    }
  }
  int64_t bl() {
    switch (bb()) {
      case 0:
        return int32_t(rl());
      case 1:
        return int32_t(rc());
      case 2:
        return 0;
      default:
        err = true;
        return 0;
    }
  }
  uint64_t bd() {
    switch (bb()) {
      case 0:
        return rd();
      case 1:
        return 0x3FF0000000000000ull;
      case 2:
        return 0;
      default:
        err = true;
        return 0;
    }
  }
  uint64_t dd(uint64_t def) {
    switch (bb()) {
      case 0:
        return def;
      case 1:
        return (def & ~0xFFFFFFFFull) | rl();
      case 2: {
        uint64_t b4 = rc(), b5 = rc();
        return (def & ~0xFFFFFFFFFFFFull) | b5 << 40 | b4 << 32 | rl();
      }
      default:
        return rd();
    }
  }
  uint64_t handle(unsigned* code) {
    uint64_t b = rc();
    *code = unsigned(b >> 4);
    unsigned n = b & 15;
    if (n > 8 || *code > 12) {
      err = true;
      return 0;
    }
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v = v << 8 | rc();
    return v;
  }
  std::string text() {
    uint64_t n = uint16_t(bs());
    if (pos > end || end - pos < n * 8) {
      err = true;
      pos = end;
      return {};
    }
    std::string s;
    for (uint64_t k = 0; k < n; ++k) s += char(rc());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
  }
};

uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Random buffers read with random sequences of every code, from every bit offset, up to and past
// the end (with a limit below the buffer's end, and with bytes after it that may be loaded): each
// value, position and error flag is that of the bit-by-bit reading. Both the reads far from the
// end and those that meet it are required to occur often.
TEST(DwgBits, EveryReadAgreesWithReadingBitByBit) {
  XorShift64 next(0x9E3779B97F4A7C15ull);
  auto rnd = [&](uint64_t n) {
    uint64_t v = next();
    return n ? v % n : v;
  };
  size_t farFromEnd = 0, nearEnd = 0, errors = 0;
  for (int round = 0; round < 40000; ++round) {
    size_t bytes = size_t(rnd(96));
    size_t readable = bytes + size_t(rnd(3) == 0 ? rnd(24) : 0);
    std::vector<uint8_t> buf(readable + 1);
    for (auto& b : buf) {
      // Small counts and codes now and then, so that handles and texts are mostly sound.
      b = uint8_t(rnd(4) == 0 ? rnd(16) : rnd(256));
    }
    BitReader r(buf.data(), bytes, readable);
    BitByBit ref{buf.data()};
    ref.end = uint64_t(bytes) * 8;
    uint64_t start = rnd(rnd(2) ? ref.end + 1 : std::min<uint64_t>(ref.end + 1, 24));
    r.setPos(start);
    ref.pos = start;
    if (rnd(4) == 0) {
      uint64_t lim = rnd(ref.end + 1);
      r.limit(lim);
      if (lim < ref.end) ref.end = lim;
    }
    int ops = 1 + int(rnd(30));
    for (int k = 0; k < ops; ++k) {
      int op = int(rnd(13));
      uint64_t at = ref.pos;
      std::string what = "round " + std::to_string(round) + " op " + std::to_string(op) + " at " + std::to_string(at) +
                         " end " + std::to_string(ref.end);
      if (at + 80 <= ref.end && at / 8 + 16 <= readable)
        ++farFromEnd;
      else
        ++nearEnd;
      switch (op) {
        case 0:
          ASSERT_EQ(r.B(), ref.bit()) << what;
          break;
        case 1:
          ASSERT_EQ(r.BB(), ref.bb()) << what;
          break;
        case 2:
          ASSERT_EQ(r.RC(), ref.rc()) << what;
          break;
        case 3:
          ASSERT_EQ(r.RS(), ref.rs()) << what;
          break;
        case 4:
          ASSERT_EQ(r.RL(), ref.rl()) << what;
          break;
        case 5:
          ASSERT_EQ(bitsOf(r.RD()), ref.rd()) << what;
          break;
        case 6:
          ASSERT_EQ(r.BS(), ref.bs()) << what;
          break;
        case 7:
          ASSERT_EQ(r.BL(), ref.bl()) << what;
          break;
        case 8:
          ASSERT_EQ(bitsOf(r.BD()), ref.bd()) << what;
          break;
        case 9: {
          double def = -1234.5678 + double(rnd(1000));
          ASSERT_EQ(bitsOf(r.DD(def)), ref.dd(bitsOf(def))) << what;
          break;
        }
        case 10: {
          unsigned code = 0;
          uint64_t v = ref.handle(&code);
          HandleRef h = r.H();
          ASSERT_EQ(h.value, v) << what;
          ASSERT_EQ(h.code, code) << what;
          break;
        }
        case 11: {
          std::string s;
          r.T(s);
          ASSERT_EQ(s, ref.text()) << what;
          break;
        }
        default: {
          // Now and then a run long enough to be copied eight bytes a step.
          size_t n = size_t(rnd(8) == 0 ? rnd(40) : rnd(12));
          std::vector<uint8_t> got(n), want(n);
          r.bytes(got.data(), n);
          for (auto& b : want) b = uint8_t(ref.rc());
          ASSERT_EQ(got, want) << what;
        }
      }
      ASSERT_EQ(r.pos(), ref.pos) << what;
      ASSERT_EQ(r.error(), ref.err) << what;
    }
    if (ref.err) ++errors;
  }
  EXPECT_GT(farFromEnd, 100000u);
  EXPECT_GT(nearEnd, 100000u);
  EXPECT_GT(errors, 5000u);
}

}  // namespace

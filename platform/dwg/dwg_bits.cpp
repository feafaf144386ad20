#include "platform/dwg/dwg_bits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rvx::dwg {

namespace {
// Eight tables: t[0] steps one byte, t[k] steps a byte followed by k zero bytes, so that eight
// bytes go in one round of lookups.
struct CrcTable {
  uint16_t t[8][256];
  CrcTable() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : (c >> 1);
      t[0][i] = uint16_t(c);
    }
    for (unsigned i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
};
const CrcTable kCrc;

uint16_t crcByTable(uint16_t seed, const uint8_t* p, size_t n) {
  unsigned crc = seed;
  const auto& t = kCrc.t;
  for (; n >= 8; n -= 8, p += 8) {
    unsigned x = crc ^ (unsigned(p[0]) | unsigned(p[1]) << 8);
    crc = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return uint16_t(crc);
}

#if defined(__x86_64__)
// Runs of 16 bytes or more are folded 16 bytes at a time with carry-less products. The CRC (x^16 + x^15 + x^2 + 1,
// bits taken lowest first) of a run depends only on the run's polynomial modulo the generator G,
// the first bit of the run being the highest power. Sixteen bytes loaded as a little-endian
// 128-bit number hold their polynomial bit-reversed, and the carry-less product of two
// bit-reversed 64-bit halves is their bit-reversed product times x. So a block A = Ah x^64 + Al
// followed by another block is replaced by Ah (x^191 mod G) x + Al (x^127 mod G) x, which is
// congruent to A x^128 and of degree below 128, and the next block is added to it. The 16 bytes
// so found at the end go through the table.
struct FoldConstants {
  uint64_t k191 = 0, k127 = 0;
  bool usable = false;
  // x^e mod G, bit-reversed in 64 bits (x^d at bit 63 - d).
  static uint64_t reversedPower(unsigned e) {
    uint32_t r = 1;
    for (unsigned k = 0; k < e; ++k) {
      r <<= 1;
      if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t v = 0;
    for (unsigned d = 0; d < 16; ++d)
      if (r >> d & 1) v |= uint64_t(1) << (63 - d);
    return v;
  }
  FoldConstants() : k191(reversedPower(191)), k127(reversedPower(127)) {
    __builtin_cpu_init();  // this runs among the static constructors
    usable = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }
};
const FoldConstants kFold;

// n >= 16. Zero bytes in front of a run leave the CRC of a zero seed as it is, and a seed is the
// same as its two bytes added to the first two of the run; so the run is taken as k zero bytes
// and then itself, k making the whole a number of 16-byte blocks, and there is no short tail.
// The first 16 bytes are loaded with the seed added and moved k bytes up (the run's first
// 16 - k bytes fill the block); every later block is a plain load, the last one ending with the run.
__attribute__((target("pclmul,ssse3,sse2"))) uint16_t crcByFolding(uint16_t seed, const uint8_t* p, size_t n) {
  // Byte i of the moved block is byte i - k of the loaded one, or zero for i < k.
  alignas(16) static const uint8_t kShift[32] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                 0x80, 0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,
                                                 6,    7,    8,    9,    10,   11,   12,   13,   14,   15};
  if (n % 16 == 1) {  // the seed's second byte would fall in the second block: take one byte first
    seed = uint16_t((seed >> 8) ^ kCrc.t[0][(seed ^ *p) & 0xFF]);
    ++p;
    --n;
  }
  size_t k = (16 - n % 16) % 16;
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  x = _mm_xor_si128(x, _mm_cvtsi32_si128(int(seed)));  // the seed stands in for the first two bytes
  x = _mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift + 16 - k)));
  const __m128i f = _mm_set_epi64x(int64_t(kFold.k127), int64_t(kFold.k191));
  p += 16 - k;
  n -= 16 - k;  // now a multiple of 16
  for (; n; n -= 16, p += 16) {
    __m128i first = _mm_clmulepi64_si128(x, f, 0x00);   // the first eight bytes by x^191
    __m128i second = _mm_clmulepi64_si128(x, f, 0x11);  // the last eight by x^127
    x = _mm_xor_si128(_mm_xor_si128(first, second), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // The 16 bytes left, as two rounds of the table with a zero seed.
  alignas(16) uint8_t b[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(b), x);
  const auto& t = kCrc.t;
  unsigned crc = unsigned(b[0]) | unsigned(b[1]) << 8;
  crc = t[7][crc & 0xFF] ^ t[6][crc >> 8] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
  crc ^= unsigned(b[8]) | unsigned(b[9]) << 8;
  crc = t[7][crc & 0xFF] ^ t[6][crc >> 8] ^ t[5][b[10]] ^ t[4][b[11]] ^ t[3][b[12]] ^ t[2][b[13]] ^ t[1][b[14]] ^
        t[0][b[15]];
  return uint16_t(crc);
}
#endif
}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
  if (n >= 16 && kFold.usable) return crcByFolding(seed, p, n);
#endif
  return crcByTable(seed, p, n);
}

bool readMC(const uint8_t*& p, const uint8_t* end, int64_t* out, bool isSigned) {
  uint64_t v = 0;
  unsigned shift = 0;
  for (int k = 0; k < 9; ++k) {
    if (p >= end) return false;
    uint8_t b = *p++;
    if (b & 0x80) {
      v |= uint64_t(b & 0x7F) << shift;
      shift += 7;
      continue;
    }
    if (isSigned) {
      bool neg = b & 0x40;
      v |= uint64_t(b & 0x3F) << shift;
      *out = neg ? -int64_t(v) : int64_t(v);
    } else {
      v |= uint64_t(b & 0x7F) << shift;
      *out = int64_t(v);
    }
    return true;
  }
  return false;
}

bool readMS(const uint8_t*& p, const uint8_t* end, uint32_t* out) {
  uint32_t v = 0;
  unsigned shift = 0;
  for (int k = 0; k < 2; ++k) {
    if (end - p < 2) return false;
    unsigned w = unsigned(p[0]) | (unsigned(p[1]) << 8);
    p += 2;
    v |= uint32_t(w & 0x7FFF) << shift;
    if (!(w & 0x8000)) {
      *out = v;
      return true;
    }
    shift += 15;
  }
  return false;  // more than two words: no real object is that large
}

}  // namespace rvx::dwg

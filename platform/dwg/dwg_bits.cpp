#include "platform/dwg/dwg_bits.h"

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
}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* p, size_t n) {
    unsigned crc = seed;
    const auto& t = kCrc.t;
    for (; n >= 8; n -= 8, p += 8) {
        unsigned x = crc ^ (unsigned(p[0]) | unsigned(p[1]) << 8);
        crc = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
              t[0][p[7]];
    }
    for (; n; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return uint16_t(crc);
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
        if (!(w & 0x8000)) { *out = v; return true; }
        shift += 15;
    }
    return false;  // more than two words: no real object is that large
}

}  // namespace rvx::dwg

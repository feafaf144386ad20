#include "platform/dwg/dwg_bits.h"

namespace rvx::dwg {

namespace {
struct CrcTable {
    uint16_t t[256];
    CrcTable() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : (c >> 1);
            t[i] = uint16_t(c);
        }
    }
};
const CrcTable kCrc;
}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* p, size_t n) {
    uint16_t crc = seed;
    for (size_t k = 0; k < n; ++k) crc = uint16_t((crc >> 8) ^ kCrc.t[(crc ^ p[k]) & 0xFF]);
    return crc;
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

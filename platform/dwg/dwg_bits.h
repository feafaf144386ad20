// Bit-level reading of DWG data (R13 and later): every read is bounds-checked; past the end a read
// gives zero and sets the error flag, which callers test once per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace rvx::dwg {

uint16_t dwgCrc16(uint16_t seed, const uint8_t* p, size_t n);

struct HandleRef {
    uint8_t code = 0;
    uint64_t value = 0;  // as stored
    // The absolute handle, with the relative codes resolved against the object's own handle.
    uint64_t absolute(uint64_t own) const {
        switch (code) {
        case 6: return own + 1;
        case 8: return own - 1;
        case 0xA: return own + value;
        case 0xC: return own - value;
        default: return value;
        }
    }
};

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* p, size_t bytes) : p_(p), endBit_(uint64_t(bytes) * 8) {}

    uint64_t pos() const { return pos_; }
    void setPos(uint64_t bit) {
        if (bit > endBit_) { err_ = true; pos_ = endBit_; } else pos_ = bit;
    }
    uint64_t endBit() const { return endBit_; }
    // Reads past this bit count as an error too (the data stream ends where the handles start).
    void limit(uint64_t bit) { if (bit < endBit_) endBit_ = bit; }
    uint64_t remaining() const { return endBit_ - pos_; }
    bool error() const { return err_; }
    void setError() { err_ = true; }

    unsigned B() {
        if (pos_ >= endBit_) { err_ = true; return 0; }
        unsigned v = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return v;
    }
    unsigned BB() { unsigned a = B(); return (a << 1) | B(); }
    uint8_t RC() {
        if (endBit_ - pos_ < 8 || pos_ > endBit_) { err_ = true; pos_ = endBit_; return 0; }
        size_t byte = size_t(pos_ >> 3);
        unsigned sh = unsigned(pos_ & 7);
        unsigned v = sh ? ((p_[byte] << sh) | (p_[byte + 1] >> (8 - sh))) & 0xFF : p_[byte];
        pos_ += 8;
        return uint8_t(v);
    }
    uint16_t RS() { unsigned lo = RC(); return uint16_t(lo | (unsigned(RC()) << 8)); }
    uint32_t RL() { uint32_t lo = RS(); return lo | (uint32_t(RS()) << 16); }
    double RD() {
        uint64_t b = 0;
        for (int k = 0; k < 8; ++k) b |= uint64_t(RC()) << (8 * k);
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
        for (size_t k = 0; k < n; ++k) out[k] = uint8_t((q[k] << sh) | (q[k + 1] >> (8 - sh)));
        pos_ += uint64_t(n) * 8;
    }
    bool canRead(uint64_t bits) const { return pos_ <= endBit_ && endBit_ - pos_ >= bits; }

    int16_t BS() {
        switch (BB()) {
        case 0: return int16_t(RS());
        case 1: return int16_t(RC());
        case 2: return 0;
        default: return 256;
        }
    }
    int32_t BL() {
        switch (BB()) {
        case 0: return int32_t(RL());
        case 1: return int32_t(RC());
        case 2: return 0;
        default: err_ = true; return 0;
        }
    }
    double BD() {
        switch (BB()) {
        case 0: return RD();
        case 1: return 1.0;
        case 2: return 0.0;
        default: err_ = true; return 0.0;
        }
    }
    double DD(double def) {
        uint64_t b;
        std::memcpy(&b, &def, 8);
        switch (BB()) {
        case 0: return def;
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
        default: return RD();
        }
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    HandleRef H() {
        HandleRef h;
        uint8_t b = RC();
        h.code = b >> 4;
        unsigned n = b & 0x0F;
        if (n > 8 || h.code > 0xC) { err_ = true; return h; }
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
        if (!canRead(uint64_t(len) * 8)) { err_ = true; pos_ = endBit_; return; }
        out.resize(size_t(len));
        for (int k = 0; k < len; ++k) out[size_t(k)] = char(RC());
        while (!out.empty() && out.back() == 0) out.pop_back();
    }

    // UTF-16 text: BS count of units, then the units; given as UTF-8 without trailing zeros.
    void TU(std::string& out) {
        unsigned n = uint16_t(BS());
        out.clear();
        if (!canRead(uint64_t(n) * 16)) { err_ = true; pos_ = endBit_; return; }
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
        return true;
    }

private:
    BitReader* text_ = nullptr;
    const uint8_t* p_ = nullptr;
    uint64_t pos_ = 0;
    uint64_t endBit_ = 0;
    bool err_ = false;
};

// Modular char / short at byte level (object map, object sizes).
bool readMC(const uint8_t*& p, const uint8_t* end, int64_t* out, bool isSigned);
bool readMS(const uint8_t*& p, const uint8_t* end, uint32_t* out);

}  // namespace rvx::dwg

// DWG 2004-style container: header decryption, system pages, page and section maps, and the
// LZ77 page compression.
#include "platform/dwg/dwg_r2004.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace rvx::dwg {

namespace {

uint32_t rl(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t rll(const uint8_t* p) { return uint64_t(rl(p)) | uint64_t(rl(p + 4)) << 32; }

constexpr uint32_t kPageMapType = 0x41630E3B;
constexpr uint32_t kSectionMapType = 0x4163003B;
constexpr uint32_t kDataPageType = 0x4163043B;
// Bounds on what a map may claim, so that a damaged size cannot ask for huge buffers.
constexpr size_t kMaxSystemPage = size_t(1) << 24;
constexpr uint64_t kMaxSection = uint64_t(1) << 29;
constexpr uint32_t kMaxPageSize = 0x100000;

// Byte source of the decompressor.
struct In {
    const uint8_t* p;
    const uint8_t* end;
    bool bad = false;
    unsigned byte() {
        if (p >= end) { bad = true; return 0; }
        return *p++;
    }
};

// A run length that continues through zero bytes (each adds 0xFF) up to a non-zero byte.
size_t longCount(In& in, size_t base) {
    size_t v = 0;
    for (;;) {
        unsigned b = in.byte();
        if (in.bad) return 0;
        if (b) return v + b + base;
        v += 0xFF;
        if (v > (size_t(1) << 30)) { in.bad = true; return 0; }
    }
}

size_t literalLength(In& in, unsigned op) {
    unsigned v = op & 0x0F;
    if (v) return v + 3;
    return longCount(in, 0x0F + 3);
}

}  // namespace

bool dwgDecompress2004(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize, size_t* produced) {
    In in{src, src + srcSize};
    size_t o = 0;
    *produced = 0;
    auto literals = [&](size_t n) {
        if (n > size_t(in.end - in.p) || n > outSize - o) return false;
        std::memcpy(out + o, in.p, n);
        in.p += n;
        o += n;
        return true;
    };
    if (srcSize == 0) return true;
    unsigned op = in.byte();
    if ((op & 0xF0) == 0) {
        size_t n = literalLength(in, op);
        if (in.bad || !literals(n)) return false;
        op = in.byte();
    }
    while (!in.bad && op != 0x11) {
        size_t count, distance;
        unsigned lits;
        if (op >= 0x40) {
            count = (op >> 4) - 1;
            unsigned b = in.byte();
            distance = (((op >> 2) & 3) | (b << 2)) + 1;
            lits = op & 3;
        } else if (op >= 0x20) {
            count = (op & 0x1F) ? (op & 0x1F) + 2 : longCount(in, 0x1F + 2);
            unsigned b1 = in.byte(), b2 = in.byte();
            distance = ((b1 >> 2) | (b2 << 6)) + 1;
            lits = b1 & 3;
        } else if (op >= 0x10) {
            count = (op & 7) ? (op & 7) + 2 : longCount(in, 7 + 2);
            unsigned b1 = in.byte(), b2 = in.byte();
            distance = ((b1 >> 2) | (b2 << 6)) + 0x4000 + ((op & 8) ? 0x4000 : 0);
            lits = b1 & 3;
        } else {
            return false;
        }
        if (in.bad || distance > o || count > outSize - o) return false;
        // Byte by byte: the source may overlap what is being written.
        for (size_t k = 0; k < count; ++k, ++o) out[o] = out[o - distance];
        if (lits == 0) {
            op = in.byte();
            if (!in.bad && (op & 0xF0) == 0) {
                size_t n = literalLength(in, op);
                if (in.bad || !literals(n)) return false;
                op = in.byte();
            }
        } else {
            if (!literals(lits)) return false;
            op = in.byte();
        }
    }
    *produced = o;
    // Running out of input without the end marker is accepted once the output is full.
    return !in.bad || o == outSize;
}

uint32_t dwgPageChecksum(uint32_t seed, const uint8_t* p, size_t n) {
    uint32_t s1 = seed & 0xFFFF, s2 = seed >> 16;
    while (n) {
        size_t chunk = std::min<size_t>(n, 0x15B0);
        for (size_t k = 0; k < chunk; ++k) {
            s1 += p[k];
            s2 += s1;
        }
        s1 %= 0xFFF1;
        s2 %= 0xFFF1;
        p += chunk;
        n -= chunk;
    }
    return (s2 << 16) | s1;
}

uint32_t dwgCrc32(const uint8_t* p, size_t n) {
    static const struct Table {
        uint32_t t[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
                t[i] = c;
            }
        }
    } table;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t k = 0; k < n; ++k) c = table.t[(c ^ p[k]) & 0xFF] ^ (c >> 8);
    return ~c;
}

namespace {

struct PageLoc {
    uint64_t offset = 0;
    uint32_t size = 0;
};

class ContainerReader {
public:
    ContainerReader(const uint8_t* d, size_t n, bool tolerant, DwgContainer* out)
        : data_(d), size_(n), tolerant_(tolerant), out_(out) {}

    bool run();
    TagError err = TagError::None;
    uint64_t errPos = 0;

private:
    bool fail(TagError e, uint64_t pos) {
        err = e;
        errPos = pos;
        return false;
    }
    bool systemPage(uint64_t at, uint32_t type, std::vector<uint8_t>& out);
    bool readPageMap(uint64_t at);
    bool readSectionMap(uint32_t page);
    bool loadPage(const DwgSection& s, uint32_t sectionId, uint32_t pageNo, uint32_t dataSize, uint64_t start,
                  uint32_t maxPage, bool compressed, std::vector<uint8_t>& buf);

    const uint8_t* data_;
    size_t size_;
    bool tolerant_;
    DwgContainer* out_;
    std::unordered_map<int32_t, PageLoc> pages_;
    std::vector<uint8_t> scratch_;
};

bool ContainerReader::systemPage(uint64_t at, uint32_t type, std::vector<uint8_t>& out) {
    if (at > size_ || size_ - at < 20) return fail(TagError::BadFileHeader, at);
    const uint8_t* h = data_ + at;
    if (rl(h) != type) return fail(TagError::BadSection, at);
    uint32_t usize = rl(h + 4), csize = rl(h + 8), ctype = rl(h + 12), sum = rl(h + 16);
    if (csize > size_ - at - 20) return fail(TagError::Truncated, at);
    if (usize > kMaxSystemPage) return fail(TagError::TooLarge, at);
    uint8_t hdr[20];
    std::memcpy(hdr, h, 20);
    std::memset(hdr + 16, 0, 4);
    if (dwgPageChecksum(dwgPageChecksum(0, hdr, 20), h + 20, csize) != sum) out_->warnings++;
    out.assign(usize, 0);
    if (ctype == 2) {
        size_t got;
        if (!dwgDecompress2004(h + 20, csize, out.data(), usize, &got)) return fail(TagError::BadSection, at);
        out.resize(got);
    } else {
        if (csize < usize) return fail(TagError::BadSection, at);
        if (usize) std::memcpy(out.data(), h + 20, usize);
    }
    return true;
}

bool ContainerReader::readPageMap(uint64_t at) {
    std::vector<uint8_t> m;
    if (!systemPage(at, kPageMapType, m)) return false;
    uint64_t offset = 0x100;
    size_t k = 0;
    while (m.size() - k >= 8) {
        int32_t num = int32_t(rl(m.data() + k));
        uint32_t sz = rl(m.data() + k + 4);
        k += 8;
        if (num < 0) {
            if (m.size() - k < 16) break;
            k += 16;
        } else {
            pages_[num] = {offset, sz};
        }
        offset += sz;
        if (offset > uint64_t(size_) + 0x100000) break;  // the rest lies past the end of the file
    }
    return true;
}

bool ContainerReader::loadPage(const DwgSection& s, uint32_t sectionId, uint32_t pageNo, uint32_t dataSize,
                               uint64_t start, uint32_t maxPage, bool compressed, std::vector<uint8_t>& buf) {
    (void)s;
    auto it = pages_.find(int32_t(pageNo));
    if (it == pages_.end()) return false;
    uint64_t a = it->second.offset;
    if (a > size_ || size_ - a < 32) return false;
    uint32_t w[8];
    uint32_t mask = 0x4164536Bu ^ uint32_t(a);
    for (int k = 0; k < 8; ++k) w[k] = rl(data_ + a + 4 * k) ^ mask;
    if (w[0] != kDataPageType || w[1] != sectionId) return false;
    uint32_t stored = w[2];
    if (stored > size_ - a - 32) return false;
    if (dataSize && stored != dataSize) return false;
    if (uint64_t(w[4]) + (uint64_t(w[5]) << 32) != start) return false;
    const uint8_t* src = data_ + a + 32;
    // A page whose data or header fails its checksum is damaged: not used.
    uint32_t dataSum = dwgPageChecksum(0, src, stored);
    uint8_t hdr[32];
    for (int k = 0; k < 8; ++k) {
        uint32_t v = k == 6 ? 0 : w[k];
        for (int j = 0; j < 4; ++j) hdr[4 * k + j] = uint8_t(v >> (8 * j));
    }
    if (dataSum != w[7] || dwgPageChecksum(dataSum, hdr, 32) != w[6]) return false;
    if (start >= buf.size()) return start == buf.size() && stored == 0;
    size_t room = std::min<uint64_t>(maxPage, buf.size() - start);
    if (compressed) {
        // The last page may expand past the section's logical end: expand it whole, then cut.
        size_t got;
        uint8_t* dst = buf.data() + start;
        if (room < maxPage) {
            scratch_.assign(maxPage, 0);
            dst = scratch_.data();
        }
        if (!dwgDecompress2004(src, stored, dst, maxPage == room ? room : maxPage, &got)) return false;
        if (dst != buf.data() + start) std::memcpy(buf.data() + start, dst, room);
    } else {
        std::memcpy(buf.data() + start, src, std::min<size_t>(room, stored));
    }
    return true;
}

bool ContainerReader::readSectionMap(uint32_t page) {
    auto it = pages_.find(int32_t(page));
    if (it == pages_.end()) return fail(TagError::BadFileHeader, 0x80);
    std::vector<uint8_t> m;
    if (!systemPage(it->second.offset, kSectionMapType, m)) return false;
    if (m.size() < 20) return fail(TagError::BadSection, it->second.offset);
    uint32_t count = rl(m.data());
    size_t k = 20;
    for (uint32_t n = 0; n < count; ++n) {
        if (m.size() - k < 96) return fail(TagError::BadSection, it->second.offset);
        const uint8_t* r = m.data() + k;
        uint64_t logical = rll(r);
        uint32_t pageCount = rl(r + 8), maxPage = rl(r + 12), compressed = rl(r + 20), id = rl(r + 24),
                 encrypted = rl(r + 28);
        std::string name(reinterpret_cast<const char*>(r + 32), strnlen(reinterpret_cast<const char*>(r + 32), 64));
        k += 96;
        if (pageCount > (m.size() - k) / 16) return fail(TagError::BadSection, it->second.offset);
        const uint8_t* recs = m.data() + k;
        k += size_t(pageCount) * 16;
        DwgSection* s = nullptr;
        if (name == "AcDb:Header") s = &out_->header;
        else if (name == "AcDb:Classes") s = &out_->classes;
        else if (name == "AcDb:Handles") s = &out_->handles;
        else if (name == "AcDb:AcDbObjects") s = &out_->objects;
        else if (name == "AcDb:Template") s = &out_->templ;
        else if (name == "AcDb:AuxHeader") s = &out_->auxHeader;
        if (!s) continue;
        // Password-protected content cannot be read.
        if (encrypted == 1) return fail(TagError::UnsupportedVersion, it->second.offset);
        if (maxPage == 0 || maxPage > kMaxPageSize || logical > kMaxSection ||
            logical > uint64_t(size_) * 64 + (uint64_t(1) << 20))
            return fail(TagError::TooLarge, it->second.offset);
        s->name = name;
        s->present = true;
        s->data.assign(size_t(logical), 0);
        for (uint32_t p = 0; p < pageCount; ++p) {
            const uint8_t* pr = recs + 16 * p;
            uint32_t pageNo = rl(pr), dataSize = rl(pr + 4);
            uint64_t start = rll(pr + 8);
            if (!loadPage(*s, id, pageNo, dataSize, start, maxPage, compressed == 2, s->data)) {
                if (!tolerant_) return fail(TagError::BadSection, it->second.offset);
                s->complete = false;
                out_->skippedPages++;
            }
        }
    }
    return true;
}

bool ContainerReader::run() {
    if (size_ < 0x100) return fail(TagError::Truncated, 0);
    // Security flags: encrypted data or properties need a password.
    if (rl(data_ + 0x18) & 3) return fail(TagError::UnsupportedVersion, 0x18);
    uint8_t h[0x6C];
    uint32_t r = 1;
    for (int k = 0; k < 0x6C; ++k) {
        r = r * 0x343FDu + 0x269EC3u;
        h[k] = uint8_t(data_[0x80 + k] ^ ((r >> 16) & 0xFF));
    }
    if (std::memcmp(h, "AcFssFcAJMB", 12) != 0) return fail(TagError::BadFileHeader, 0x80);
    uint32_t crc = rl(h + 0x68);
    std::memset(h + 0x68, 0, 4);
    if (dwgCrc32(h, 0x6C) != crc) out_->warnings++;
    uint64_t mapAddr = rll(h + 0x54) + 0x100;
    uint32_t sectionMapPage = rl(h + 0x5C);
    if (mapAddr > size_ - 4 || rl(data_ + mapAddr) != kPageMapType) {
        // A damaged address: the page map is the last system page; look for its type word.
        if (!tolerant_) return fail(TagError::BadFileHeader, 0x80 + 0x54);
        out_->warnings++;
        uint64_t a = (size_ - 4) & ~uint64_t(0x1F);
        while (a >= 0x100 && rl(data_ + a) != kPageMapType) a -= 0x20;
        if (a < 0x100) return fail(TagError::BadFileHeader, 0x80 + 0x54);
        mapAddr = a;
    }
    if (!readPageMap(mapAddr) || !readSectionMap(sectionMapPage)) return false;
    if (!out_->header.present || !out_->classes.present || !out_->handles.present || !out_->objects.present)
        return fail(TagError::BadFileHeader, 0x80);
    return true;
}

}  // namespace

bool readDwgContainer2004(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos) {
    ContainerReader r(data, size, tolerant, out);
    if (r.run()) return true;
    *err = r.err;
    *errPos = r.errPos;
    return false;
}

}  // namespace rvx::dwg

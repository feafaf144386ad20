// The data-store section of DWG 2013 and later. The container reader keeps only the sections the
// decoder needs, so this one is found here through the same page and section maps.
#include "platform/dwg/dwg_datastore.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/dwg_r2004.h"

namespace rvx::dwg {

namespace {

uint32_t rl(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t rll(const uint8_t* p) { return uint64_t(rl(p)) | uint64_t(rl(p + 4)) << 32; }

constexpr uint32_t kPageMapType = 0x41630E3B;
constexpr uint32_t kSectionMapType = 0x4163003B;
constexpr uint32_t kDataPageType = 0x4163043B;
constexpr size_t kMaxSystemPage = size_t(1) << 24;
constexpr uint64_t kMaxSection = uint64_t(1) << 28;
constexpr uint32_t kMaxPageSize = 0x100000;
constexpr const char kSectionName[] = "AcDb:AcDsPrototype_1b";

struct PageLoc {
    int32_t number;
    uint64_t offset;
};

// A system page (page map or section map): 20-byte header, then compressed or plain data.
bool systemPage(const uint8_t* file, size_t size, uint64_t at, uint32_t type, std::vector<uint8_t>& out) {
    if (at > size || size - at < 20) return false;
    const uint8_t* h = file + at;
    if (rl(h) != type) return false;
    uint32_t usize = rl(h + 4), csize = rl(h + 8), ctype = rl(h + 12);
    if (csize > size - at - 20 || usize > kMaxSystemPage) return false;
    out.assign(usize, 0);
    if (ctype == 2) {
        size_t got = 0;
        if (!dwgDecompress2004(h + 20, csize, out.data(), usize, &got)) return false;
        out.resize(got);
    } else {
        if (csize < usize) return false;
        if (usize) std::memcpy(out.data(), h + 20, usize);
    }
    return true;
}

// One data page of the section, placed at its start offset; false when it fails its checks.
bool loadPage(const uint8_t* file, size_t size, uint64_t at, uint32_t sectionId, uint64_t start, uint32_t maxPage,
              bool compressed, std::vector<uint8_t>& buf, std::vector<uint8_t>& scratch) {
    if (at > size || size - at < 32) return false;
    uint32_t w[8];
    uint32_t mask = 0x4164536Bu ^ uint32_t(at);
    for (int k = 0; k < 8; ++k) w[k] = rl(file + at + 4 * k) ^ mask;
    if (w[0] != kDataPageType || w[1] != sectionId) return false;
    uint32_t stored = w[2];
    if (stored > size - at - 32) return false;
    if (uint64_t(w[4]) + (uint64_t(w[5]) << 32) != start) return false;
    const uint8_t* src = file + at + 32;
    uint32_t dataSum = dwgPageChecksum(0, src, stored);
    uint8_t hdr[32];
    for (int k = 0; k < 8; ++k) {
        uint32_t v = k == 6 ? 0 : w[k];
        for (int j = 0; j < 4; ++j) hdr[4 * k + j] = uint8_t(v >> (8 * j));
    }
    if (dataSum != w[7] || dwgPageChecksum(dataSum, hdr, 32) != w[6]) return false;
    if (start >= buf.size()) return start == buf.size() && stored == 0;
    size_t room = size_t(std::min<uint64_t>(maxPage, buf.size() - start));
    if (!compressed) {
        std::memcpy(buf.data() + start, src, std::min<size_t>(room, stored));
        return true;
    }
    // The last page may expand past the section's end: expand it whole, then cut.
    scratch.assign(maxPage, 0);
    size_t got = 0;
    if (!dwgDecompress2004(src, stored, scratch.data(), maxPage, &got)) return false;
    std::memcpy(buf.data() + start, scratch.data(), room);
    return true;
}

// Finds and assembles the section; 1 read, 0 absent, -1 damaged.
int readSection(const uint8_t* file, size_t size, std::vector<uint8_t>& out) {
    if (size < 0x100) return -1;
    uint8_t h[0x6C];
    uint32_t r = 1;
    for (int k = 0; k < 0x6C; ++k) {
        r = r * 0x343FDu + 0x269EC3u;
        h[k] = uint8_t(file[0x80 + k] ^ ((r >> 16) & 0xFF));
    }
    if (std::memcmp(h, "AcFssFcAJMB", 12) != 0) return -1;
    uint64_t mapAddr = rll(h + 0x54) + 0x100;
    uint32_t sectionMapPage = rl(h + 0x5C);
    std::vector<uint8_t> m;
    if (!systemPage(file, size, mapAddr, kPageMapType, m)) return -1;
    std::vector<PageLoc> pages;
    uint64_t offset = 0x100;
    for (size_t k = 0; m.size() - k >= 8;) {
        int32_t num = int32_t(rl(m.data() + k));
        uint32_t sz = rl(m.data() + k + 4);
        k += 8;
        if (num < 0) {
            if (m.size() - k < 16) break;
            k += 16;
        } else {
            pages.push_back({num, offset});
        }
        offset += sz;
        if (offset > uint64_t(size) + 0x100000) break;
    }
    auto pageAt = [&pages](uint32_t num, uint64_t* at) {
        for (const PageLoc& p : pages)
            if (p.number == int32_t(num)) { *at = p.offset; return true; }
        return false;
    };
    uint64_t smAt = 0;
    if (!pageAt(sectionMapPage, &smAt) || !systemPage(file, size, smAt, kSectionMapType, m) || m.size() < 20)
        return -1;
    uint32_t count = rl(m.data());
    size_t k = 20;
    std::vector<uint8_t> scratch;
    for (uint32_t n = 0; n < count; ++n) {
        if (m.size() - k < 96) return -1;
        const uint8_t* rec = m.data() + k;
        uint64_t logical = rll(rec);
        uint32_t pageCount = rl(rec + 8), maxPage = rl(rec + 12), compressed = rl(rec + 20), id = rl(rec + 24),
                 encrypted = rl(rec + 28);
        std::string name(reinterpret_cast<const char*>(rec + 32), strnlen(reinterpret_cast<const char*>(rec + 32), 64));
        k += 96;
        if (pageCount > (m.size() - k) / 16) return -1;
        const uint8_t* recs = m.data() + k;
        k += size_t(pageCount) * 16;
        if (name != kSectionName) continue;
        if (encrypted == 1 || maxPage == 0 || maxPage > kMaxPageSize || logical > kMaxSection ||
            logical > uint64_t(size) * 64)
            return -1;
        out.assign(size_t(logical), 0);
        for (uint32_t p = 0; p < pageCount; ++p) {
            const uint8_t* pr = recs + 16 * p;
            uint64_t at = 0;
            if (!pageAt(rl(pr), &at) ||
                !loadPage(file, size, at, id, rll(pr + 8), maxPage, compressed == 2, out, scratch))
                return -1;
        }
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

// The records at the start of one "_data_" segment's payload [at, end), read without the data
// index: consecutive {20, 1, handle, offset} records, then the items they point to (offsets
// from the end of the records). A store may keep its data in several such segments, and the
// data index need not name every one of them, so each is read whole on its own.
void readDataSegment(const uint8_t* data, size_t at, size_t end, DwgDataStore* out) {
    size_t room = end - at, n = 0;
    while (room - 20 * n >= 20 && rl(data + at + 20 * n) == 20 && rl(data + at + 20 * n + 4) == 1) ++n;
    uint64_t table = uint64_t(n) * 20;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* rec = data + at + 20 * k;
        uint64_t handle = rll(rec + 8);
        uint64_t item = table + rl(rec + 16);
        if (item > room || room - item < 4) continue;
        uint32_t len = rl(data + at + item);
        if (len > room - item - 4) continue;
        const uint8_t* bytes = data + at + item + 4;
        if (!acisIsBinary(bytes, len) || out->acis.count(handle)) continue;
        out->acis[handle].assign(bytes, bytes + len);
    }
}

}  // namespace

// The section is a small database: a "jard" header, then segments, each a 0x30-byte header
// (0xD5AC, a six-letter name, its index and size ...) and a payload. The header gives the
// offset of the segment index ("segidx": per segment index, u64 offset and u32 size) and the
// index of the data index ("datidx": a count, then per record u32 segment, u32 offset, u32
// flags). A record in a "_data_" segment is {u32 20, u32 1, u64 entity handle, u32 offset};
// the records of a segment stand together at its start and the data they point to follows
// them, each item a u32 size and that many bytes. The segments follow one another from offset
// 0x80 (the header's end), each as long as its header says; a larger store has more than one
// "_data_" segment, and every one of them is read.
bool dwgParseDataStore(const uint8_t* data, size_t size, DwgDataStore* out) {
    out->acis.clear();
    if (size < 0x30 || std::memcmp(data, "jard", 4) != 0) return false;
    uint32_t segidxAt = rl(data + 4 + 5 * 4), datidxIndex = rl(data + 4 + 9 * 4);
    struct Span {
        size_t at = 0, end = 0;  // payload
    };
    // The payload of the segment at byte offset `at`, which must carry `name`.
    auto segment = [&](uint64_t at, uint64_t segSize, const char* name, Span* sp) {
        if (at > size || size - at < 0x30 || segSize < 0x30 || segSize > size - at) return false;
        const uint8_t* h = data + at;
        if (h[0] != 0xAC || h[1] != 0xD5 || std::memcmp(h + 2, name, 6) != 0) return false;
        sp->at = size_t(at) + 0x30;
        sp->end = size_t(at + segSize);
        return true;
    };
    if (segidxAt > size || size - segidxAt < 0x30) return false;
    Span segidx;
    if (!segment(segidxAt, rl(data + segidxAt + 0x10), "segidx", &segidx)) return false;
    const size_t segCount = (segidx.end - segidx.at) / 12;
    auto segmentByIndex = [&](uint32_t index, const char* name, Span* sp) {
        if (index >= segCount) return false;
        const uint8_t* e = data + segidx.at + size_t(index) * 12;
        return segment(rll(e), rl(e + 8), name, sp);
    };
    Span datidx;
    if (!segmentByIndex(datidxIndex, "datidx", &datidx) || datidx.end - datidx.at < 8) return false;
    uint32_t count = rl(data + datidx.at);
    if (count > (datidx.end - datidx.at - 8) / 12) return false;
    const uint8_t* idx = data + datidx.at + 8;
    // Records per data segment, to find where each segment's data starts.
    std::unordered_map<uint32_t, uint32_t> perSegment;
    for (uint32_t k = 0; k < count; ++k) perSegment[rl(idx + 12 * k)]++;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t seg = rl(idx + 12 * k), off = rl(idx + 12 * k + 4);
        Span ds;
        if (!segmentByIndex(seg, "_data_", &ds)) continue;  // a damaged record costs only itself
        size_t room = ds.end - ds.at;
        uint64_t table = uint64_t(perSegment[seg]) * 20;
        if (table > room || off > table - 20) continue;
        const uint8_t* rec = data + ds.at + off;
        if (rl(rec) != 20) continue;
        uint64_t handle = rll(rec + 8);
        uint64_t item = table + rl(rec + 16);
        if (item > room || room - item < 4) continue;
        uint32_t len = rl(data + ds.at + item);
        if (len > room - item - 4) continue;
        const uint8_t* bytes = data + ds.at + item + 4;
        if (!acisIsBinary(bytes, len)) continue;
        out->acis[handle].assign(bytes, bytes + len);
    }
    // Every data segment, in the order they stand, whether the data index names it or not.
    for (size_t at = 0x80; at < size && size - at >= 0x30;) {
        const uint8_t* h = data + at;
        uint32_t segSize = rl(h + 0x10);
        if (h[0] != 0xAC || h[1] != 0xD5 || segSize < 0x30 || segSize > size - at) break;
        if (std::memcmp(h + 2, "_data_", 6) == 0) readDataSegment(data, at + 0x30, at + segSize, out);
        at += segSize;
    }
    return true;
}

bool dwgReadDataStore(const uint8_t* file, size_t size, DwgDataStore* out) {
    out->present = false;
    out->acis.clear();
    std::vector<uint8_t> section;
    int r = readSection(file, size, section);
    if (r == 0) return true;
    if (r < 0) return false;
    if (!dwgParseDataStore(section.data(), section.size(), out)) return false;
    out->present = true;
    return true;
}

}  // namespace rvx::dwg

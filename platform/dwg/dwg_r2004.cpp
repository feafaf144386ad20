// DWG 2004-style container: header decryption, system pages, page and section maps, and the
// LZ77 page compression.
#include "platform/dwg/dwg_r2004.h"

#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvx::dwg {

namespace {

uint32_t rl(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rll(const uint8_t* p) { return uint64_t(rl(p)) | uint64_t(rl(p + 4)) << 32; }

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
    if (p >= end) {
      bad = true;
      return 0;
    }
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
    if (v > (size_t(1) << 30)) {
      in.bad = true;
      return 0;
    }
  }
}

size_t literalLength(In& in, unsigned op) {
  unsigned v = op & 0x0F;
  if (v) return v + 3;
  return longCount(in, 0x0F + 3);
}

// Copies n bytes forward from `from` to `to`, where every byte read lies at least eight bytes
// before the byte it goes to or the two ranges do not meet. Short runs move in two overlapping
// words of their size class instead of a library call, which costs more than the copy itself.
inline void copyRun(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      std::memcpy(&a, from + k, 8);
      std::memcpy(to + k, &a, 8);
      std::memcpy(&b, from + k + 8, 8);
      std::memcpy(to + k + 8, &b, 8);
    }
    if (k + 8 <= n) {
      std::memcpy(&a, from + k, 8);
      std::memcpy(to + k, &a, 8);
      k += 8;
    }
    if (k < n) {
      std::memcpy(&a, from + n - 8, 8);
      std::memcpy(to + n - 8, &a, 8);
    }
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, from, 2);
    std::memcpy(&b, from + n - 2, 2);
    std::memcpy(to, &a, 2);
    std::memcpy(to + n - 2, &b, 2);
  } else if (n) {
    *to = *from;
  }
}

}  // namespace

bool dwgDecompress2004(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize, size_t* produced) {
  In in{src, src + srcSize};
  size_t o = 0;
  *produced = 0;
  auto literals = [&](size_t n) {
    if (n > size_t(in.end - in.p) || n > outSize - o) return false;
    copyRun(out + o, in.p, n);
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
    uint8_t* to = out + o;
    if (distance >= count || distance >= 64) {
      // The source ends before the copy begins, or lies far enough back that each word read
      // was written well before it.
      copyRun(to, to - distance, count);
    } else {
      // A copy that reaches into its own output repeats the pattern of `distance` bytes:
      // each step copies everything between the source's start and the output's end, so
      // the pieces double and none overlaps what it is copied from (reading back what was
      // just written, word by word, would wait on those writes every step).
      const uint8_t* from = to - distance;
      for (size_t left = count; left;) {
        size_t n = std::min(left, size_t(to - from));
        copyRun(to, from, n);
        to += n;
        left -= n;
      }
    }
    o += count;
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
    size_t k = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: s2 gains s1 sixteen times and each byte as many times as it
    // stands from the step's end. The lanes keep the byte sums, the sums of the byte sums
    // before each step, and the weighted bytes; they are added up once per chunk.
    if (chunk >= 16) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i w1 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i w2 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i sums = zero, before = zero, weighted = zero;
      size_t steps = chunk / 16;
      for (size_t j = 0; j < steps; ++j, k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        before = _mm_add_epi32(before, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w1));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w2));
      }
      alignas(16) uint32_t a[4], b[4], c[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(a), sums);
      _mm_store_si128(reinterpret_cast<__m128i*>(b), before);
      _mm_store_si128(reinterpret_cast<__m128i*>(c), weighted);
      uint64_t total = uint64_t(a[0]) + a[2];
      uint64_t t2 = s2 + 16 * uint64_t(steps) * s1 + 16 * (uint64_t(b[0]) + b[2]) + uint64_t(c[0]) + c[1] + c[2] + c[3];
      s1 = uint32_t(s1 + total);
      s2 = uint32_t(t2 % 0xFFF1);
    }
#endif
    // Eight bytes a step: s2 gains s1 eight times and each byte as many times as it stands
    // from the step's end, the sums byte by byte would make.
    for (; k + 8 <= chunk; k += 8) {
      const uint8_t* q = p + k;
      s2 += 8 * s1 + 8u * q[0] + 7u * q[1] + 6u * q[2] + 5u * q[3] + 4u * q[4] + 3u * q[5] + 2u * q[6] + q[7];
      s1 += uint32_t(q[0]) + q[1] + q[2] + q[3] + q[4] + q[5] + q[6] + q[7];
    }
    for (; k < chunk; ++k) {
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

DwgSection* dwgContainerSection(DwgContainer* c, const std::string& name) {
  if (name == "AcDb:Header") return &c->header;
  if (name == "AcDb:Classes") return &c->classes;
  if (name == "AcDb:Handles") return &c->handles;
  if (name == "AcDb:AcDbObjects") return &c->objects;
  if (name == "AcDb:Template") return &c->templ;
  if (name == "AcDb:AuxHeader") return &c->auxHeader;
  return nullptr;
}

uint64_t dwgSectionsBound(size_t fileSize) { return kDwgSectionsFloor + kDwgSectionsPerFileByte * uint64_t(fileSize); }

bool dwgContainerClaim(DwgContainer* c, uint64_t bytes, size_t fileSize) {
  uint64_t bound = dwgSectionsBound(fileSize);
  if (bytes > bound || c->claimed > bound - bytes) return false;
  c->claimed += bytes;
  return true;
}

bool dwgContainerUsePage(DwgContainer* c, int64_t page) { return c->pagesUsed.insert(page).second; }

bool dwgContainerHasDrawing(const DwgContainer& c) {
  return c.header.present && c.classes.present && c.handles.present && c.objects.present;
}

bool dwg2004FileHeader(const uint8_t* data, size_t size, uint8_t h[0x6C]) {
  if (size < 0x80 + 0x6C) return false;
  uint32_t r = 1;
  for (int k = 0; k < 0x6C; ++k) {
    r = r * 0x343FDu + 0x269EC3u;
    h[k] = uint8_t(data[0x80 + k] ^ ((r >> 16) & 0xFF));
  }
  return std::memcmp(h, "AcFssFcAJMB", 12) == 0;
}

TagError dwg2004SystemPage(const uint8_t* data, size_t size, uint64_t at, uint32_t type, std::vector<uint8_t>& out,
                           bool* sumOk) {
  *sumOk = true;
  if (at > size || size - at < 20) return TagError::BadFileHeader;
  const uint8_t* h = data + at;
  if (rl(h) != type) return TagError::BadSection;
  uint32_t usize = rl(h + 4), csize = rl(h + 8), ctype = rl(h + 12), sum = rl(h + 16);
  if (csize > size - at - 20) return TagError::Truncated;
  if (usize > kMaxSystemPage) return TagError::TooLarge;
  uint8_t hdr[20];
  std::memcpy(hdr, h, 20);
  std::memset(hdr + 16, 0, 4);
  *sumOk = dwgPageChecksum(dwgPageChecksum(0, hdr, 20), h + 20, csize) == sum;
  out.assign(usize, 0);
  if (ctype == 2) {
    size_t got;
    if (!dwgDecompress2004(h + 20, csize, out.data(), usize, &got)) return TagError::BadSection;
    out.resize(got);
  } else {
    if (csize < usize) return TagError::BadSection;
    if (usize) std::memcpy(out.data(), h + 20, usize);
  }
  return TagError::None;
}

bool dwg2004LoadPage(const uint8_t* data, size_t size, uint64_t a, uint32_t sectionId, uint32_t dataSize,
                     uint64_t start, uint32_t maxPage, bool compressed, std::vector<uint8_t>& buf,
                     std::vector<uint8_t>& scratch) {
  if (a > size || size - a < 32) return false;
  uint32_t w[8];
  uint32_t mask = 0x4164536Bu ^ uint32_t(a);
  for (int k = 0; k < 8; ++k) w[k] = rl(data + a + 4 * k) ^ mask;
  if (w[0] != kDataPageType || w[1] != sectionId) return false;
  uint32_t stored = w[2];
  if (stored > size - a - 32) return false;
  if (dataSize && stored != dataSize) return false;
  if (uint64_t(w[4]) + (uint64_t(w[5]) << 32) != start) return false;
  const uint8_t* src = data + a + 32;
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
      // The expander reads back only what it wrote, so the scratch room needs no clearing;
      // what the page does not fill is cleared in the section instead.
      if (scratch.size() < maxPage) scratch.resize(maxPage);
      dst = scratch.data();
    }
    if (!dwgDecompress2004(src, stored, dst, maxPage == room ? room : maxPage, &got)) return false;
    if (dst != buf.data() + start) {
      size_t have = std::min(got, room);
      std::memcpy(buf.data() + start, dst, have);
      std::memset(buf.data() + start + have, 0, room - have);
    }
  } else {
    std::memcpy(buf.data() + start, src, std::min<size_t>(room, stored));
  }
  return true;
}

namespace {

// Assembles one section from its map entry: the rules every section of the file is read by.
bool assembleSection(DwgContainer* c, const uint8_t* data, size_t size, const DwgSectionMapEntry& e, bool tolerant,
                     DwgSection* s, DwgContainerFault* fault, std::vector<uint8_t>& scratch) {
  // Password-protected content cannot be read.
  if (e.encrypted == 1) return fault->fail(TagError::UnsupportedVersion, e.mapAt);
  if (e.maxPage == 0 || e.maxPage > kMaxPageSize || e.logical > kMaxSection || !dwgContainerClaim(c, e.logical, size))
    return fault->fail(TagError::TooLarge, e.mapAt);
  s->name = e.name;
  s->present = true;
  s->complete = true;
  s->data.assign(size_t(e.logical), 0);
  const size_t count = e.pages.size() / 16;
  for (size_t p = 0; p < count; ++p) {
    const uint8_t* pr = e.pages.data() + 16 * p;
    auto it = c->pageMap.find(int32_t(rl(pr)));
    if (it == c->pageMap.end() || !dwgContainerUsePage(c, int32_t(rl(pr))) ||
        !dwg2004LoadPage(data, size, it->second.offset, e.id, rl(pr + 4), rll(pr + 8), e.maxPage, e.compressed == 2,
                         s->data, scratch)) {
      if (!tolerant) return fault->fail(TagError::BadSection, e.mapAt);
      s->complete = false;
      c->skippedPages++;
    }
  }
  return true;
}

class ContainerReader : public DwgContainerFault {
 public:
  ContainerReader(const uint8_t* d, size_t n, bool tolerant, DwgContainer* out)
      : data_(d), size_(n), tolerant_(tolerant), out_(out) {}

  bool run();

 private:
  bool systemPage(uint64_t at, uint32_t type, std::vector<uint8_t>& out);
  bool readPageMap(uint64_t at);
  bool readSectionMap(uint32_t page);

  const uint8_t* data_;
  size_t size_;
  bool tolerant_;
  DwgContainer* out_;
  std::vector<uint8_t> scratch_;
};

bool ContainerReader::systemPage(uint64_t at, uint32_t type, std::vector<uint8_t>& out) {
  bool sumOk = true;
  TagError e = dwg2004SystemPage(data_, size_, at, type, out, &sumOk);
  if (!sumOk) out_->warnings++;
  return e == TagError::None || fail(e, at);
}

bool ContainerReader::readPageMap(uint64_t at) {
  std::vector<uint8_t> m;
  if (!systemPage(at, kDwg2004PageMapType, m)) return false;
  auto& pages = out_->pageMap;
  dwg2004WalkPageMap(m, size_, [&pages](int32_t num, uint64_t offset, uint32_t sz) { pages[num] = {offset, sz}; });
  return true;
}

bool ContainerReader::readSectionMap(uint32_t page) {
  auto it = out_->pageMap.find(int32_t(page));
  if (it == out_->pageMap.end()) return fail(TagError::BadFileHeader, 0x80);
  uint64_t mapAt = it->second.offset;
  std::vector<uint8_t> m;
  if (!systemPage(mapAt, kDwg2004SectionMapType, m)) return false;
  // Every section's map is kept; those the decoder reads are assembled now, in map order.
  int walked = dwg2004WalkSectionMap(m, [&](const Dwg2004SectionEntry& e) {
    DwgSectionMapEntry kept;
    kept.name = e.name;
    kept.logical = e.logical;
    kept.maxPage = e.maxPage;
    kept.compressed = e.compressed;
    kept.id = e.id;
    kept.encrypted = e.encrypted;
    kept.pages.assign(e.pages, e.pages + size_t(e.pageCount) * 16);
    kept.mapAt = mapAt;
    out_->sectionMap.push_back(std::move(kept));
    DwgSection* s = dwgContainerSection(out_, e.name);
    return !s || assembleSection(out_, data_, size_, out_->sectionMap.back(), tolerant_, s, this, scratch_);
  });
  return walked > 0 || (walked < 0 && fail(TagError::BadSection, mapAt));
}

bool ContainerReader::run() {
  if (size_ < 0x100) return fail(TagError::Truncated, 0);
  // Security flags: encrypted data or properties need a password.
  if (rl(data_ + 0x18) & 3) return fail(TagError::UnsupportedVersion, 0x18);
  uint8_t h[0x6C];
  if (!dwg2004FileHeader(data_, size_, h)) return fail(TagError::BadFileHeader, 0x80);
  uint32_t crc = rl(h + 0x68);
  std::memset(h + 0x68, 0, 4);
  if (dwgCrc32(h, 0x6C) != crc) out_->warnings++;
  uint64_t mapAddr = rll(h + 0x54) + 0x100;
  uint32_t sectionMapPage = rl(h + 0x5C);
  if (mapAddr > size_ - 4 || rl(data_ + mapAddr) != kDwg2004PageMapType) {
    // A damaged address: the page map is the last system page; look for its type word.
    if (!tolerant_) return fail(TagError::BadFileHeader, 0x80 + 0x54);
    out_->warnings++;
    uint64_t a = (size_ - 4) & ~uint64_t(0x1F);
    while (a >= 0x100 && rl(data_ + a) != kDwg2004PageMapType) a -= 0x20;
    if (a < 0x100) return fail(TagError::BadFileHeader, 0x80 + 0x54);
    mapAddr = a;
  }
  if (!readPageMap(mapAddr) || !readSectionMap(sectionMapPage)) return false;
  if (!dwgContainerHasDrawing(*out_)) return fail(TagError::BadFileHeader, 0x80);
  return true;
}

}  // namespace

int dwgContainerReadSection(DwgContainer* c, const uint8_t* data, size_t size, const std::string& name, bool tolerant,
                            DwgSection* out, DwgContainerFault* fault) {
  DwgContainerFault own;
  if (!fault) fault = &own;
  for (const DwgSectionMapEntry& e : c->sectionMap) {
    if (e.name != name) continue;
    std::vector<uint8_t> scratch;
    return assembleSection(c, data, size, e, tolerant, out, fault, scratch) ? 1 : -1;
  }
  return 0;
}

bool readDwgContainer2004(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos) {
  ContainerReader r(data, size, tolerant, out);
  return r.result(r.run(), err, errPos);
}

}  // namespace rvx::dwg

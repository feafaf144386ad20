// DWG 2007 container: Reed-Solomon de-interleaving, the release's page compression, the file
// header, page map, section map and the assembly of the named sections.
#include "platform/dwg/dwg_r2007.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace rvx::dwg {

namespace {

// Turns the bytes of a 2007 drawing into the named sections of a DwgContainer. Reader2007::run()
// goes from the file header to the page map, which gives file offsets by page id, and then to the
// section map, whose records say which pages to de-interleave and expand into which section. That
// order is needed because the section map is itself looked up by page id. Both page readers
// de-interleave into the shared scratch_, so its bytes last only until the next page is read.
uint32_t rl(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rll(const uint8_t* p) { return uint64_t(rl(p)) | uint64_t(rl(p + 4)) << 32; }

// Literal runs are stored shuffled. A run of r < 32 bytes (after its whole blocks of 32) goes out
// in this order of its input bytes; "a-b" is a, a+1, ..., b.
const char* const kRemainderOrder[32] = {
    "",
    "0",
    "1,0",
    "2,1,0",
    "0-3",
    "4,0-3",
    "5,1-4,0",
    "6,5,1-4,0",
    "0-7",
    "8,0-7",
    "9,1-8,0",
    "10,9,1-8,0",
    "8-11,0-7",
    "12,8-11,0-7",
    "13,9-12,1-8,0",
    "14,13,9-12,1-8,0",
    "8-15,0-7",
    "9-16,8,0-7",
    "17,9-16,1-8,0",
    "18,17,16,8-15,0-7",
    "16-19,8-15,0-7",
    "20,16-19,8-15,0-7",
    "21,20,16-19,8-15,0-7",
    "22,21,20,16-19,8-15,0-7",
    "16-23,8-15,0-7",
    "17-24,16,8-15,0-7",
    "25,17-24,16,8-15,0-7",
    "26,25,17-24,16,8-15,0-7",
    "24-27,16-23,8-15,0-7",
    "28,24-27,16-23,8-15,0-7",
    "29,28,24-27,16-23,8-15,0-7",
    "30,26-29,18-25,10-17,2-9,1,0",
};

// The order strings parsed into rows: at[r][k] is the input position of output byte k in a
// remainder of r bytes. For r = 5, "4,0-3" becomes 4, 0, 1, 2, 3.
struct Orders {
  uint8_t at[32][32] = {};
  Orders() {
    for (int r = 1; r < 32; ++r) {
      const char* s = kRemainderOrder[r];
      int n = 0;
      while (*s) {
        int a = 0;
        while (*s >= '0' && *s <= '9') a = a * 10 + (*s++ - '0');
        // A lone number counts as a range of one, so both forms share the loop below.
        int b = a;
        if (*s == '-') {
          ++s;
          b = 0;
          while (*s >= '0' && *s <= '9') b = b * 10 + (*s++ - '0');
        }
        for (int k = a; k <= b && n < 32; ++k) at[r][n++] = uint8_t(k);
        if (*s == ',') ++s;
      }
    }
  }
};

// Whole blocks swap their four 8-byte words end for end and keep the byte order inside a word, so
// out[0..7] comes from in[24..31]. The caller has checked that both buffers have room for n bytes.
void copyLiterals(const uint8_t* in, size_t n, uint8_t* out) {
  static const Orders orders;
  size_t blocks = n / 32;
  for (size_t b = 0; b < blocks; ++b, in += 32, out += 32)
    for (int q = 0; q < 4; ++q) std::memcpy(out + 8 * q, in + 24 - 8 * q, 8);
  size_t r = n % 32;
  for (size_t k = 0; k < r; ++k) out[k] = in[orders.at[r][k]];
}

}  // namespace

// Runs as a state machine that alternates literal runs and back-references. There is no end
// marker: input that ends just after a literal run, or after a copy with no literals attached, is
// a complete stream. It may stop short of outSize, so callers compare *produced with the size they
// expect.
bool dwgDecompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced) {
  size_t i = 0, o = 0;
  *produced = 0;
  if (inSize == 0) return true;
  // Exits from here on go through this, so *produced also tells how far a failed expansion got.
  auto done = [&](bool ok) {
    *produced = o;
    return ok;
  };
  unsigned op = in[i++];
  size_t lit = 0;
  enum { RunFromOp, Literals, Copy } state = RunFromOp;
  if ((op >> 4) == 2) {
    // A start with a copy opcode: two bytes passed over, then a count of literals.
    if (inSize - i < 3) return done(false);
    i += 2;
    lit = in[i++] & 7;
    if (lit == 0) return done(false);
    state = Literals;
  }
  for (;;) {
    switch (state) {
      case RunFromOp:
        if (op >= 0x10) return done(false);
        // Opcodes 0 to 14 mean 8 to 22 literals. 0x0F adds a further byte, and if that is 0xFF,
        // 16-bit words as well, until one is not 0xFFFF: 0F 05 gives 23 + 5 = 28, and 0F FF 10 00
        // gives 23 + 255 + 16 = 294.
        lit = op + 8;
        if (op == 0x0F) {
          if (i >= inSize) return done(false);
          unsigned n = in[i++];
          lit += n;
          if (n == 0xFF) {
            unsigned w;
            do {
              if (inSize - i < 2) return done(false);
              w = unsigned(in[i]) | unsigned(in[i + 1]) << 8;
              i += 2;
              lit += w;
            } while (w == 0xFFFF);
          }
        }
        state = Literals;
        break;
      case Literals:
        // Comparing with what remains, not adding to i or o, keeps a huge run length from wrapping
        // round.
        if (lit > inSize - i || lit > outSize - o) return done(false);
        copyLiterals(in + i, lit, out + o);
        i += lit;
        o += lit;
        lit = 0;
        if (i == inSize) return done(true);
        op = in[i++];
        // The opcode after literals is a copy even below 0x10, since two literal runs do not
        // follow each other.
        state = Copy;
        break;
      case Copy: {
        size_t length, distance;
        unsigned next;
        auto need = [&](size_t n) { return inSize - i >= n; };
        // Length 19 to 34, or 35 to 50 with the top bit of b2 set; distance up to 4096. In this
        // form as in the others, the low three bits of the last byte are left for the literal
        // count.
        if (op < 0x10) {
          if (!need(2)) return done(false);
          unsigned b1 = in[i], b2 = in[i + 1];
          i += 2;
          length = (op & 0x0F) + 0x13 + ((b2 & 0x80) ? 0x10 : 0);
          distance = b1 + (size_t(b2 & 0x78) << 5) + 1;
          next = b2;
        } else if (op < 0x20) {
          if (!need(2)) return done(false);
          unsigned b1 = in[i], b2 = in[i + 1];
          i += 2;
          // Length 3 to 18, distance up to 8192.
          length = (op & 0x0F) + 3;
          distance = b1 + (size_t(b2 & 0xF8) << 5) + 1;
          next = b2;
        } else if (op < 0x30) {
          if (op & 8) {
            if (!need(4)) return done(false);
            unsigned b1 = in[i], b2 = in[i + 1], b3 = in[i + 2], b4 = in[i + 3];
            i += 4;
            // The long form: three length bits from the opcode, eight from b3 and five from b4, on
            // top of 256.
            length = (op & 7) + (size_t(b3) << 3) + (size_t(b4 & 0xF8) << 8) + 0x100;
            distance = b1 + (size_t(b2) << 8) + 1;
            next = b4;
          } else {
            if (!need(3)) return done(false);
            unsigned b1 = in[i], b2 = in[i + 1], b3 = in[i + 2];
            i += 3;
            length = (op & 7) + (b3 & 0xF8);
            // Unlike the other forms this adds no 1, so a distance of zero can be coded; the check
            // below rejects it.
            distance = b1 + (size_t(b2) << 8);
            next = b3;
          }
        } else {
          if (!need(1)) return done(false);
          unsigned b1 = in[i++];
          // The two-byte form. Opcode 0x53 followed by 0x0A copies 5 bytes from 3 + 16 + 1 = 20
          // back, then takes 2 literals.
          length = op >> 4;
          distance = (op & 0x0F) + (size_t(b1 & 0xF8) << 1) + 1;
          next = b1;
        }
        // The source must lie within what this call has written, so a page cannot refer to bytes
        // before its own start.
        if (distance == 0 || distance > o || length > outSize - o) return done(false);
        // Byte by byte: the source may overlap what is being written.
        for (size_t k = 0; k < length; ++k, ++o) out[o] = out[o - distance];
        lit = next & 7;
        if (lit) {
          state = Literals;
          break;
        }
        if (i == inSize) return done(true);
        op = in[i++];
        // After a copy without literals, an opcode below 0x10 starts a literal run. The copy form
        // with those values is therefore written here as 0xF0 to 0xFF and mapped back below.
        if (op < 0x10) {
          state = RunFromOp;
          break;
        }
        if (op >= 0xF0) op &= 0x0F;
        state = Copy;
        break;
      }
    }
  }
}

// Gathers the first k bytes of each code word, whose bytes lie `words` apart. With three words,
// out[0] and out[1] come from in[0] and in[3], and the second word starts at in[1]. It reads words
// * k input bytes; the parity bytes behind them are not used.
void dwgDeinterleave(const uint8_t* in, size_t words, size_t k, uint8_t* out) {
  for (size_t w = 0; w < words; ++w)
    for (size_t j = 0; j < k; ++j) out[w * k + j] = in[w + j * words];
}

namespace {

constexpr uint64_t kPagesStart = 0x480;
// Bounds on what the maps may claim, so that damaged sizes cannot ask for huge buffers.
constexpr uint64_t kMaxSystemPage = uint64_t(1) << 24;
constexpr uint64_t kMaxSection = uint64_t(1) << 29;

// v + m - 1 can wrap for a huge v, so callers first bound v by the file size.
uint64_t roundUp(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

struct PageLoc {
  uint64_t offset = 0, size = 0;
};

class Reader2007 : public DwgContainerFault {
 public:
  Reader2007(const uint8_t* d, size_t n, bool tolerant, DwgContainer* out)
      : data_(d), size_(n), tolerant_(tolerant), out_(out) {}
  bool run();

 private:
  bool systemPage(uint64_t at, uint64_t csize, uint64_t usize, uint64_t factor, std::vector<uint8_t>& out);
  bool readPageMap(uint64_t at, uint64_t csize, uint64_t usize, uint64_t factor);
  bool readSectionMap(const std::vector<uint8_t>& m);
  bool loadPage(const uint8_t* rec, uint64_t encoding, std::vector<uint8_t>& buf);

  const uint8_t* data_;
  size_t size_;
  bool tolerant_;
  DwgContainer* out_;
  std::unordered_map<int64_t, PageLoc> pages_;
  std::vector<uint8_t> scratch_;
};

// A page map or section map: Reed-Solomon words holding `factor` copies of the compressed data.
bool Reader2007::systemPage(uint64_t at, uint64_t csize, uint64_t usize, uint64_t factor, std::vector<uint8_t>& out) {
  // Returns false without recording a fault, because run() may still try the other copy of the
  // map. These bounds also keep the word count below from overflowing.
  if (csize == 0 || csize > size_ || usize == 0 || usize > kMaxSystemPage || factor == 0 || factor > 64) return false;
  // A csize of 100 with factor 3 rounds to 104 * 3 = 312 bytes, which takes 2 words of 239.
  uint64_t words = (roundUp(csize, 8) * factor + 238) / 239;
  if (at > size_ || (size_ - at) / 255 < words) return false;
  scratch_.resize(size_t(words) * 239);
  dwgDeinterleave(data_ + at, size_t(words), 239, scratch_.data());
  out.assign(size_t(usize), 0);
  // A stored size below the expanded size means compressed data; otherwise the bytes are plain.
  // Either way the first copy in the scratch buffer is the one read.
  if (csize < usize) {
    size_t got = 0;
    if (!dwgDecompress2007(scratch_.data(), size_t(csize), out.data(), out.size(), &got) || got != usize) return false;
  } else {
    std::memcpy(out.data(), scratch_.data(), size_t(usize));
  }
  return true;
}

// The map holds sizes and ids but no offsets: a page starts where the sizes before it end. Sizes
// 0x400 and 0x200 put pages at 0x480 and 0x880. An id listed twice keeps its last place.
bool Reader2007::readPageMap(uint64_t at, uint64_t csize, uint64_t usize, uint64_t factor) {
  std::vector<uint8_t> m;
  if (!systemPage(at, csize, usize, factor, m)) return false;
  pages_.clear();
  uint64_t offset = kPagesStart;
  for (size_t k = 0; m.size() - k >= 16 && offset < size_; k += 16) {
    uint64_t sz = rll(m.data() + k);
    int64_t id = int64_t(rll(m.data() + k + 8));
    if (sz > size_) break;
    // A negative id is an unused block; it still takes its room.
    if (id >= 0) pages_[id] = {offset, sz};
    offset += sz;
  }
  return !pages_.empty();
}

// One page of a section: de-interleaved (encoding 4) or taken as it is (1), then expanded to the
// place the record gives it.
bool Reader2007::loadPage(const uint8_t* rec, uint64_t encoding, std::vector<uint8_t>& buf) {
  uint64_t at = rll(rec), id = rll(rec + 16), usize = rll(rec + 24), csize = rll(rec + 32);
  // The subtraction comes after the first test, so neither a huge offset nor a huge size can wrap.
  if (at > buf.size() || usize > buf.size() - at) return false;
  if (usize == 0) return true;
  auto it = pages_.find(int64_t(id));
  // Marking the page as used comes last, so an unknown id is not recorded.
  if (it == pages_.end() || it->second.offset >= size_ || !dwgContainerUsePage(out_, int64_t(id))) return false;
  uint64_t avail = std::min<uint64_t>(it->second.size, size_ - it->second.offset);
  const uint8_t* src = data_ + it->second.offset;
  if (csize == 0 || csize > avail) return false;
  if (encoding == 4) {
    // Data pages carry 251 data bytes per 255-byte word: a csize of 1000 needs 4 words, 1020 bytes
    // in the file.
    uint64_t words = (roundUp(csize, 8) + 250) / 251;
    if (avail / 255 < words) return false;
    scratch_.resize(size_t(words) * 251);
    dwgDeinterleave(src, size_t(words), 251, scratch_.data());
    src = scratch_.data();
  } else if (encoding != 1) {
    return false;
  }
  uint8_t* dst = buf.data() + at;
  if (csize < usize) {
    size_t got = 0;
    if (!dwgDecompress2007(src, size_t(csize), dst, size_t(usize), &got) || got != usize) {
      // Clears a partial expansion, so a tolerant read leaves zeros here and not half a page.
      std::memset(dst, 0, size_t(usize));
      return false;
    }
  } else {
    std::memcpy(dst, src, size_t(usize));
  }
  return true;
}

// An entry is 64 bytes of fields, the name in 16-bit characters, then 56 bytes per page. A false
// return without a recorded fault means the map is malformed, and run() then reports BadSection.
bool Reader2007::readSectionMap(const std::vector<uint8_t>& m) {
  size_t k = 0;
  while (m.size() - k >= 64) {
    const uint8_t* r = m.data() + k;
    uint64_t logical = rll(r), encrypted = rll(r + 16), nameLen = rll(r + 32), encoding = rll(r + 48),
             pageCount = rll(r + 56);
    k += 64;
    if (nameLen > m.size() - k) return false;
    std::string name;
    for (uint64_t j = 0; j + 1 < nameLen; j += 2) {
      uint16_t ch = uint16_t(m[k + j] | m[k + j + 1] << 8);
      if (ch == 0) break;
      name += ch < 0x80 ? char(ch) : '?';
    }
    k += size_t(nameLen);
    // Dividing the room left avoids multiplying an unchecked count.
    if (pageCount > (m.size() - k) / 56) return false;
    const uint8_t* recs = m.data() + k;
    k += size_t(pageCount) * 56;
    // Password-protected content cannot be read.
    if (name == "AcDb:Security") return fail(TagError::UnsupportedVersion, 0x80);
    DwgSection* s = dwgContainerSection(out_, name);
    // k is already past this entry's records, so skipping it lands on the next one.
    if (!s) continue;
    if (encrypted == 1) return fail(TagError::UnsupportedVersion, 0x80);
    // The claim has to precede the allocation, as it limits what the sections may take together.
    if (logical > kMaxSection || !dwgContainerClaim(out_, logical, size_)) return fail(TagError::TooLarge, 0x80);
    s->name = name;
    s->present = true;
    s->complete = true;
    s->data.assign(size_t(logical), 0);
    for (uint64_t p = 0; p < pageCount; ++p) {
      if (!loadPage(recs + 56 * p, encoding, s->data)) {
        if (!tolerant_) return fail(TagError::BadSection, 0x80);
        s->complete = false;
        out_->skippedPages++;
      }
    }
  }
  return true;
}

bool Reader2007::run() {
  if (size_ < kPagesStart) return fail(TagError::Truncated, 0);
  // Security flags: encrypted data or properties need a password.
  if (rl(data_ + 0x18) & 3) return fail(TagError::UnsupportedVersion, 0x18);
  // The file header: three interleaved code words holding the compressed header body.
  uint8_t words[3 * 239];
  dwgDeinterleave(data_ + 0x80, 3, 239, words);
  // A positive length means a compressed body, a negative one a plain body of that many bytes.
  // Zero fails the minimum size below.
  int32_t len = int32_t(rl(words + 0x18));
  uint8_t h[0x110] = {};
  if (len > 0) {
    size_t got = 0;
    if (size_t(len) > sizeof words - 0x20 || !dwgDecompress2007(words + 0x20, size_t(len), h, sizeof h, &got) ||
        got != sizeof h)
      return fail(TagError::BadFileHeader, 0x80);
  } else {
    // Stored as it is.
    uint64_t n = uint64_t(-int64_t(len));
    if (n < sizeof h || n > sizeof words - 0x20) return fail(TagError::BadFileHeader, 0x80);
    std::memcpy(h, words + 0x20, sizeof h);
  }
  uint64_t pmFactor = rll(h + 0x18), pmOff2 = rll(h + 0x28), pmOff = rll(h + 0x38), pmC = rll(h + 0x50),
           pmU = rll(h + 0x58);
  uint64_t smC = rll(h + 0xB0), smId2 = rll(h + 0xB8), smId = rll(h + 0xC0), smU = rll(h + 0xC8),
           smFactor = rll(h + 0xD8);
  // An offset past the file becomes the file size, which systemPage rejects; adding to it could
  // wrap to a valid place.
  auto fileAt = [&](uint64_t off) { return off > size_ ? uint64_t(size_) : kPagesStart + off; };
  // Each map has a second copy to fall back on.
  if (!readPageMap(fileAt(pmOff), pmC, pmU, pmFactor) && !readPageMap(fileAt(pmOff2), pmC, pmU, pmFactor))
    return fail(TagError::BadFileHeader, 0x80);
  std::vector<uint8_t> sm;
  bool haveMap = false;
  for (uint64_t id : {smId, smId2}) {
    auto it = pages_.find(int64_t(id));
    if (it != pages_.end() && systemPage(it->second.offset, smC, smU, smFactor, sm)) {
      haveMap = true;
      break;
    }
  }
  if (!haveMap) return fail(TagError::BadFileHeader, 0x80);
  // Keeps the more exact fault if readSectionMap recorded one.
  if (!readSectionMap(sm)) return err != TagError::None ? false : fail(TagError::BadSection, 0x80);
  if (!dwgContainerHasDrawing(*out_)) return fail(TagError::BadFileHeader, 0x80);
  return true;
}

}  // namespace

// `out` should be fresh: its claimed bytes and used pages carry over, so reading into it twice
// would refuse pages. After a failure it may hold the sections read before the fault.
bool readDwgContainer2007(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos) {
  Reader2007 r(data, size, tolerant, out);
  return r.result(r.run(), err, errPos);
}

}  // namespace rvx::dwg

// The PNG encoder of palette pages (8-bit palette, 1-bit palette or black and white): a page is
// mostly long runs of the background index, and zlib's run-length strategy still looks at every
// byte of them several times (window copy, match scan, checksum), which was most of the time of
// a one-drawing run. This encoder makes the same choices as that strategy (a byte repeated from
// the one before it is a match at distance 1, anything else a literal; unfiltered rows), but it
// measures a run a machine word at a time and adds the whole run to the checksum at once, so a
// blank row costs a few steps instead of a few thousand. Its stream is plain zlib: dynamic or
// fixed Huffman blocks, whichever is smaller.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {
namespace {

constexpr int kLitCodes = 286;  // 0-255 literals, 256 end of block, 257-285 lengths
constexpr int kDistCodes = 30;  // only code 0 (distance 1) is used
constexpr int kLenCodes = 19;   // the code-length alphabet
constexpr int kMaxMatch = 258;
constexpr int kMinMatch = 3;
constexpr size_t kBlockTokens = 16384;  // as zlib's default buffer: the codes follow the page
constexpr uint32_t kAdlerBase = 65521;

// The length codes (257 + index) with their first length and extra bits.
struct LengthCode {
  uint16_t symbol;
  uint8_t extraBits;
  uint16_t base;
};

struct LengthTable {
  LengthCode byLength[kMaxMatch + 1];
  LengthTable() {
    static const uint16_t bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int code = 0; code < 29; ++code) {
      int last = code == 28 ? kMaxMatch : bases[code + 1] - 1;
      if (code == 27) last = 257;  // 258 has a code of its own
      for (int len = bases[code]; len <= last; ++len)
        byLength[len] = LengthCode{static_cast<uint16_t>(257 + code), extra[code], bases[code]};
    }
  }
};

const LengthTable& lengths() {
  static const LengthTable table;
  return table;
}

// A token: a literal byte (0-255), or a match of distance 1 as kMatchBase + length - 3, in 16
// bits: a block's tokens then take eight pages of memory, not sixteen.
constexpr uint32_t kMatchBase = 256;
inline uint16_t matchToken(uint32_t length) { return static_cast<uint16_t>(kMatchBase + length - kMinMatch); }
inline bool isMatch(uint32_t t) { return t >= kMatchBase; }
inline uint32_t matchLength(uint32_t t) { return t - kMatchBase + kMinMatch; }

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // At most 16 bits at a time.
  void put(uint32_t bits, int count) {
    acc_ |= static_cast<uint64_t>(bits) << used_;
    used_ += count;
    if (used_ >= 32) {
      const char bytes[4] = {static_cast<char>(acc_), static_cast<char>(acc_ >> 8), static_cast<char>(acc_ >> 16),
                             static_cast<char>(acc_ >> 24)};
      out_.append(bytes, 4);
      acc_ >>= 32;
      used_ -= 32;
    }
  }
  void flush() {
    while (used_ > 0) {
      out_.push_back(static_cast<char>(acc_ & 0xff));
      acc_ >>= 8;
      used_ = used_ > 8 ? used_ - 8 : 0;
    }
    acc_ = 0;
    used_ = 0;
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

// Huffman code lengths for the given counts, none longer than maxBits, and every code set
// complete (inflaters refuse an incomplete one). The caller makes sure that at least two
// symbols are counted.
void codeLengths(const uint32_t* freq, int n, int maxBits, uint8_t* len) {
  std::fill(len, len + n, 0);
  struct Node {
    uint64_t weight;
    int parent;
  };
  std::vector<Node> nodes;
  using Entry = std::pair<uint64_t, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  std::vector<int> leafOf;
  for (int s = 0; s < n; ++s) {
    if (!freq[s]) continue;
    heap.push({freq[s], static_cast<int>(nodes.size())});
    nodes.push_back({freq[s], -1});
    leafOf.push_back(s);
  }
  const int leaves = static_cast<int>(nodes.size());
  while (heap.size() > 1) {
    Entry a = heap.top();
    heap.pop();
    Entry b = heap.top();
    heap.pop();
    const int parent = static_cast<int>(nodes.size());
    nodes.push_back({a.first + b.first, -1});
    nodes[a.second].parent = parent;
    nodes[b.second].parent = parent;
    heap.push({a.first + b.first, parent});
  }
  std::vector<int> depth(nodes.size(), 0);
  for (int i = static_cast<int>(nodes.size()) - 2; i >= 0; --i) depth[i] = depth[nodes[i].parent] + 1;
  for (int i = 0; i < leaves; ++i) len[leafOf[i]] = static_cast<uint8_t>(std::min(depth[i], maxBits));
  // Clamping may over-fill the code space: lengthen the deepest codes that are still short of
  // the limit until it fits, then shorten the deepest codes while the space is not full.
  const uint64_t full = uint64_t(1) << maxBits;
  auto kraft = [&] {
    uint64_t k = 0;
    for (int s = 0; s < n; ++s)
      if (len[s]) k += uint64_t(1) << (maxBits - len[s]);
    return k;
  };
  uint64_t k = kraft();
  while (k > full) {
    int pick = -1;
    for (int s = 0; s < n; ++s)
      if (len[s] && len[s] < maxBits && (pick < 0 || len[s] > len[pick])) pick = s;
    k -= uint64_t(1) << (maxBits - len[pick] - 1);
    ++len[pick];
  }
  while (k < full) {
    int pick = -1;
    for (int s = 0; s < n; ++s)
      if (len[s] > 1 && (pick < 0 || len[s] > len[pick])) pick = s;
    if (pick < 0) break;
    const uint64_t gain = uint64_t(1) << (maxBits - len[pick]);
    if (k + gain > full) break;
    k += gain;
    --len[pick];
  }
}

// Canonical codes for the lengths, bit-reversed for the LSB-first stream.
void canonicalCodes(const uint8_t* len, int n, uint16_t* code) {
  int count[16] = {};
  for (int s = 0; s < n; ++s) count[len[s]]++;
  count[0] = 0;
  int next[16] = {};
  int c = 0;
  for (int bits = 1; bits < 16; ++bits) {
    c = (c + count[bits - 1]) << 1;
    next[bits] = c;
  }
  for (int s = 0; s < n; ++s) {
    if (!len[s]) {
      code[s] = 0;
      continue;
    }
    uint32_t v = static_cast<uint32_t>(next[len[s]]++);
    uint32_t r = 0;
    for (int b = 0; b < len[s]; ++b) r |= ((v >> b) & 1u) << (len[s] - 1 - b);
    code[s] = static_cast<uint16_t>(r);
  }
}

struct Codes {
  uint8_t litLen[kLitCodes];
  uint16_t lit[kLitCodes];
  uint8_t distLen[kDistCodes];
  uint16_t dist[kDistCodes];
};

class RunDeflater {
 public:
  explicit RunDeflater(std::string& out) : bits_(out) {
    tokens_.reserve(kBlockTokens);
    bits_.put(0x78, 8);  // deflate, 32K window
    bits_.put(0x01, 8);  // no dictionary, fastest-level hint; header check bits make 0x7801 % 31 == 0
  }

  // Adds bytes of the stream.
  void bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (last_ >= 0 && p[i] == static_cast<uint8_t>(last_)) {
        const size_t run = runLength(p + i, n - i, static_cast<uint8_t>(last_));
        addRun(run);
        i += run;
        continue;
      }
      flushPending();
      literal(p[i]);
      ++i;
    }
  }

  // Ends the stream: the last block and the checksum, big-endian.
  void finish() {
    flushPending();
    writeBlock(true);
    bits_.flush();
    const uint32_t adler = (b_ << 16) | a_;
    for (int shift = 24; shift >= 0; shift -= 8) bits_.put((adler >> shift) & 0xff, 8);
    bits_.flush();
  }

 private:
  // How many bytes from p equal v, a word at a time.
  static size_t runLength(const uint8_t* p, size_t n, uint8_t v) {
    uint64_t word = 0x0101010101010101ull * v;
    size_t i = 0;
#if defined(__SSE2__)
    // Most of a page is this loop: 64 bytes a step in vector compares.
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(v));
    while (i + 64 <= n) {
      const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
      __m128i same =
          _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(q), wanted), _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), wanted));
      same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), wanted),
                                               _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), wanted)));
      if (_mm_movemask_epi8(same) != 0xffff) break;
      i += 64;
    }
#endif
    while (i + 32 <= n) {
      uint64_t w[4];
      memcpy(w, p + i, 32);
      if (((w[0] ^ word) | (w[1] ^ word) | (w[2] ^ word) | (w[3] ^ word)) != 0) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t w;
      memcpy(&w, p + i, 8);
      if (w != word) break;
      i += 8;
    }
    while (i < n && p[i] == v) ++i;
    return i;
  }

  // n more bytes that repeat the last one.
  void addRun(size_t n) {
    const uint64_t v = static_cast<uint64_t>(last_);
    // The checksum of n equal bytes: each adds v to the first sum, and the second sum grows by
    // the first sum at each of them.
    const uint64_t nn = n % kAdlerBase;
    // n(n+1)/2 taken apart so that no product overflows, whatever the length of the run.
    const uint64_t half =
        n % 2 == 0 ? ((n / 2) % kAdlerBase) * ((n + 1) % kAdlerBase) : (n % kAdlerBase) * (((n + 1) / 2) % kAdlerBase);
    b_ = static_cast<uint32_t>((b_ + nn * a_ + v * (half % kAdlerBase)) % kAdlerBase);
    a_ = static_cast<uint32_t>((a_ + nn * v) % kAdlerBase);
    pending_ += n;
    while (pending_ >= kMaxMatch) {
      token(matchToken(kMaxMatch));
      pending_ -= kMaxMatch;
    }
  }

  void literal(uint8_t v) {
    a_ = (a_ + v) % kAdlerBase;
    b_ = (b_ + a_) % kAdlerBase;
    token(v);
    last_ = v;
  }

  // The repeats not yet written: a match when long enough, else the byte again.
  void flushPending() {
    if (pending_ >= kMinMatch) {
      token(matchToken(static_cast<uint32_t>(pending_)));
    } else {
      for (size_t i = 0; i < pending_; ++i) token(static_cast<uint16_t>(last_));
    }
    pending_ = 0;
  }

  void token(uint16_t t) {
    tokens_.push_back(t);
    if (tokens_.size() >= kBlockTokens) writeBlock(false);
  }

  void writeBlock(bool last) {
    uint32_t litFreq[kLitCodes] = {};
    uint32_t distFreq[kDistCodes] = {};
    uint64_t extraBits = 0;  // the length codes' extra bits, the same in both kinds of block
    for (uint32_t t : tokens_) {
      if (isMatch(t)) {
        const LengthCode& lc = lens_.byLength[matchLength(t)];
        litFreq[lc.symbol]++;
        extraBits += lc.extraBits;
        distFreq[0]++;
      } else {
        litFreq[t]++;
      }
    }
    litFreq[256] = 1;
    // The body's cost under a set of codes, from the counts before the two-codes rule below.
    uint32_t bodyLit[kLitCodes];
    std::copy(litFreq, litFreq + kLitCodes, bodyLit);
    const uint32_t matches = distFreq[0];
    auto bodyBits = [&](const Codes& c) {
      uint64_t bits = extraBits + static_cast<uint64_t>(matches) * c.distLen[0];
      for (int sym = 0; sym < kLitCodes; ++sym) bits += static_cast<uint64_t>(bodyLit[sym]) * c.litLen[sym];
      return bits;
    };
    // Two codes at least in each set, so that each is a complete code.
    if (!litFreq[0]) litFreq[0] = 1;
    distFreq[0] += 1;
    distFreq[1] = 1;

    Codes dyn;
    codeLengths(litFreq, kLitCodes, 15, dyn.litLen);
    codeLengths(distFreq, kDistCodes, 15, dyn.distLen);
    canonicalCodes(dyn.litLen, kLitCodes, dyn.lit);
    canonicalCodes(dyn.distLen, kDistCodes, dyn.dist);

    // The code lengths of both sets as one sequence, run-length coded.
    int nLit = kLitCodes;
    while (nLit > 257 && !dyn.litLen[nLit - 1]) --nLit;
    int nDist = kDistCodes;
    while (nDist > 1 && !dyn.distLen[nDist - 1]) --nDist;
    std::vector<uint8_t> seq(dyn.litLen, dyn.litLen + nLit);
    seq.insert(seq.end(), dyn.distLen, dyn.distLen + nDist);
    std::vector<std::pair<uint8_t, uint8_t>> lenTokens;  // symbol, extra value
    for (size_t i = 0; i < seq.size();) {
      const uint8_t v = seq[i];
      size_t run = 1;
      while (i + run < seq.size() && seq[i + run] == v) ++run;
      i += run;
      if (v == 0) {
        while (run >= 11) {
          const size_t k = std::min<size_t>(run, 138);
          lenTokens.push_back({18, static_cast<uint8_t>(k - 11)});
          run -= k;
        }
        if (run >= 3) {
          lenTokens.push_back({17, static_cast<uint8_t>(run - 3)});
          run = 0;
        }
      } else {
        lenTokens.push_back({v, 0});
        --run;
        while (run >= 3) {
          const size_t k = std::min<size_t>(run, 6);
          lenTokens.push_back({16, static_cast<uint8_t>(k - 3)});
          run -= k;
        }
      }
      for (; run > 0; --run) lenTokens.push_back({v, 0});
    }
    uint32_t clFreq[kLenCodes] = {};
    for (const auto& t : lenTokens) clFreq[t.first]++;
    // Two codes at least here too.
    int used = 0;
    for (uint32_t f : clFreq) used += f ? 1 : 0;
    for (int s = 0; used < 2 && s < kLenCodes; ++s)
      if (!clFreq[s]) clFreq[s] = 1, ++used;
    uint8_t clLen[kLenCodes];
    uint16_t clCode[kLenCodes];
    codeLengths(clFreq, kLenCodes, 7, clLen);
    canonicalCodes(clLen, kLenCodes, clCode);
    static const uint8_t order[kLenCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nCl = kLenCodes;
    while (nCl > 4 && !clLen[order[nCl - 1]]) --nCl;

    // The cost of both kinds of block, to write the smaller.
    static const uint8_t extraOf[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    uint64_t header = 14 + 3 * static_cast<uint64_t>(nCl);
    for (const auto& t : lenTokens) header += clLen[t.first] + extraOf[t.first];
    Codes fixed;
    fixedCodes(fixed);
    const uint64_t dynBits = header + bodyBits(dyn);
    const uint64_t fixedBits = bodyBits(fixed);

    bits_.put(last ? 1 : 0, 1);
    if (fixedBits <= dynBits) {
      bits_.put(1, 2);
      writeBody(fixed);
    } else {
      bits_.put(2, 2);
      bits_.put(static_cast<uint32_t>(nLit - 257), 5);
      bits_.put(static_cast<uint32_t>(nDist - 1), 5);
      bits_.put(static_cast<uint32_t>(nCl - 4), 4);
      for (int i = 0; i < nCl; ++i) bits_.put(clLen[order[i]], 3);
      for (const auto& t : lenTokens) {
        bits_.put(clCode[t.first], clLen[t.first]);
        if (extraOf[t.first]) bits_.put(t.second, extraOf[t.first]);
      }
      writeBody(dyn);
    }
    tokens_.clear();
  }

  static void fixedCodes(Codes& c) {
    for (int s = 0; s < kLitCodes; ++s) c.litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    // The fixed set's code space runs to 287; the two codes past 285 only complete it.
    uint8_t all[288];
    std::copy(c.litLen, c.litLen + kLitCodes, all);
    all[286] = all[287] = 8;
    uint16_t codes[288];
    canonicalCodes(all, 288, codes);
    std::copy(codes, codes + kLitCodes, c.lit);
    std::fill(c.distLen, c.distLen + kDistCodes, 5);
    uint8_t dist[32];
    std::fill(dist, dist + 32, 5);
    uint16_t dcodes[32];
    canonicalCodes(dist, 32, dcodes);
    std::copy(dcodes, dcodes + kDistCodes, c.dist);
  }

  void writeBody(const Codes& c) {
    for (uint32_t t : tokens_) {
      if (isMatch(t)) {
        const uint32_t len = matchLength(t);
        const LengthCode& lc = lens_.byLength[len];
        bits_.put(c.lit[lc.symbol], c.litLen[lc.symbol]);
        if (lc.extraBits) bits_.put(len - lc.base, lc.extraBits);
        bits_.put(c.dist[0], c.distLen[0]);
      } else {
        bits_.put(c.lit[t], c.litLen[t]);
      }
    }
    bits_.put(c.lit[256], c.litLen[256]);
  }

  BitWriter bits_;
  const LengthTable& lens_ = lengths();
  std::vector<uint16_t> tokens_;
  int last_ = -1;           // the last byte of the stream so far
  size_t pending_ = 0;      // repeats of it not yet written
  uint32_t a_ = 1, b_ = 0;  // the running checksum
};

void chunk(FileWriter& out, const char* type, const std::string& data) {
  uint8_t head[8];
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  out.bytes(head, 8);
  out.bytes(data.data(), data.size());
  uint8_t tail[4];
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  out.bytes(tail, 4);
}

void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

bool pngRunEncoderTakes(const CxImage& img) { return img.GetBpp() == 1 || (img.GetBpp() == 8 && !img.IsGrayRamp()); }

void deflateRuns(const uint8_t* data, size_t size, std::string& out) {
  out.clear();
  RunDeflater z(out);
  z.bytes(data, size);
  z.finish();
}

bool pngEncodeRuns(const CxImage& img, int fd, std::string& err) {
  FileWriter out(fd);
  err.clear();
  if (!out.ok()) return out.finish(err);
  if (!pngRunEncoderTakes(img) || img.GetWidth() <= 0 || img.GetHeight() <= 0) {
    err = "PNG encoder: not a palette or black-and-white page";
    out.finish(err);
    return false;
  }
  const int bpp = img.GetBpp();
  const bool grey = img.IsGrayRamp();
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.bytes(signature, 8);
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(img.GetWidth()));
  put32(ihdr, static_cast<uint32_t>(img.GetHeight()));
  ihdr.push_back(static_cast<char>(bpp == 1 ? 1 : 8));
  ihdr.push_back(static_cast<char>(grey ? 0 : 3));  // grey, or palette
  ihdr.append(3, '\0');                             // deflate, adaptive filtering, no interlace
  chunk(out, "IHDR", ihdr);
  if (!grey) {
    std::string plte;
    const int entries = bpp == 1 ? 2 : 256;
    for (int i = 0; i < entries; ++i) {
      KitColor c = img.GetPaletteColor(i);
      plte.push_back(static_cast<char>(c.r));
      plte.push_back(static_cast<char>(c.g));
      plte.push_back(static_cast<char>(c.b));
    }
    chunk(out, "PLTE", plte);
  }
  if (img.GetResolution() > 0) {
    std::string phys;
    const uint32_t ppm = pixelsPerMetre(img.GetResolution());
    put32(phys, ppm);
    put32(phys, ppm);
    phys.push_back(1);  // per metre
    chunk(out, "pHYs", phys);
  }
  std::string idat;
  {
    RunDeflater z(idat);
    const size_t rowBytes = (static_cast<size_t>(img.GetWidth()) * static_cast<size_t>(bpp) + 7) / 8;
    static const uint8_t noFilter = 0;
    for (int y = 0; y < img.GetHeight(); ++y) {
      z.bytes(&noFilter, 1);
      z.bytes(img.GetRow(y), rowBytes);
    }
    z.finish();
  }
  if (idat.size() > 0x7fffffffu) {
    err = "PNG encoder: the page is too large";
    out.finish(err);
    return false;
  }
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", std::string());
  return out.finish(err);
}

}  // namespace imagekit

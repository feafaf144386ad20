#include "platform/dwgkit/kit_proxy_text.h"

#include <algorithm>
#include <cstring>

#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

constexpr int32_t kText = 10, kText2 = 11, kUnicodeText = 36, kUnicodeText2 = 38;

struct Reader {
  const uint8_t* p;
  size_t end;
  size_t at;
  bool fail = false;

  bool need(size_t n) {
    if (fail || end - at < n) fail = true;
    return !fail;
  }
  int32_t i32() {
    if (!need(4)) return 0;
    uint32_t v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    at += 4;
    return int32_t(v);
  }
  // Raw bytes of n doubles (copied as they are).
  const uint8_t* bytes(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* r = p + at;
    at += n;
    return r;
  }
  // UTF-16LE text up to its zero unit, then the pad to a multiple of 4 bytes from the record start.
  std::vector<uint16_t> wide(size_t recordStart) {
    std::vector<uint16_t> units;
    for (;;) {
      if (!need(2)) return units;
      uint16_t u = uint16_t(p[at] | p[at + 1] << 8);
      at += 2;
      if (u == 0) break;
      units.push_back(u);
    }
    size_t used = at - recordStart;
    size_t pad = (4 - used % 4) % 4;
    if (need(pad)) at += pad;
    return units;
  }
};

struct Writer {
  std::vector<uint8_t>& out;
  void i32(int32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  }
  void raw(const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); }
  // Zero-terminated, padded to 4 bytes from the record start.
  void padded(const std::string& s, size_t recordStart) {
    out.insert(out.end(), s.begin(), s.end());
    do out.push_back(0);
    while ((out.size() - recordStart) % 4 != 0);
  }
};

std::string utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string s;
  for (size_t k = 0; k < units.size(); ++k) {
    uint32_t c = units[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6);
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | c >> 12);
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xF0 | c >> 18);
      s += char(0x80 | (c >> 12 & 0x3F));
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Rewrites one record at r.at (its size and type already read); false when it does not hold
// together inside its size.
bool rewriteRecord(Reader r, int32_t type, size_t start, const std::string& iconvName, std::vector<uint8_t>& out) {
  const size_t outStart = out.size();
  Writer w{out};
  w.i32(0);  // size, patched below
  const uint8_t* points = r.bytes(72);
  if (type == kUnicodeText) {
    const uint8_t* metrics = r.bytes(24);  // height, width factor, oblique
    std::vector<uint16_t> text = r.wide(start);
    if (r.fail) return false;
    w.i32(kText);
    w.raw(points, 72);
    w.raw(metrics, 24);
    w.padded(utf8ToCodePage(utf16ToUtf8(text), iconvName), outStart);
  } else {
    std::vector<uint16_t> text = r.wide(start);
    const int32_t length = r.i32();
    const int32_t raw = r.i32();
    const uint8_t* metrics = r.bytes(32);  // height, width factor, oblique, tracking
    int32_t flags[5];
    for (int32_t& f : flags) f = r.i32();  // backwards, upside down, vertical, underline, overline
    for (int k = 0; k < 4; ++k) r.i32();   // bold, italic, character set, pitch and family
    if (r.fail) return false;
    // Then the TrueType face, the font file and the big font file; a record may end early.
    std::string names[3];
    for (std::string& n : names) {
      if (r.at >= r.end) break;
      n = utf16ToUtf8(r.wide(start));
      if (r.fail) return false;
    }
    // A stored length below the text's cuts it, as it does in the code-page record.
    if (length >= 0 && size_t(length) < text.size()) text.resize(size_t(length));
    const std::string converted = utf8ToCodePage(utf16ToUtf8(text), iconvName);
    w.i32(kText2);
    w.raw(points, 72);
    w.padded(converted, outStart);
    w.i32(length >= 0 ? int32_t(converted.size()) : length);
    w.i32(raw);
    w.raw(metrics, 32);
    for (int32_t f : flags) w.i32(f);
    // The code-page record names one font: the file when there is one, else the face.
    w.padded(utf8ToCodePage(names[1].empty() ? names[0] : names[1], iconvName), outStart);
    w.padded(utf8ToCodePage(names[2], iconvName), outStart);
  }
  const int32_t size = int32_t(out.size() - outStart);
  std::memcpy(&out[outStart], &size, 4);
  return true;
}

void fail(ProxyTextResult* result, const std::string& why) {
  if (!result) return;
  result->ok = false;
  result->rewritten = 0;
  result->error = why;
}

}  // namespace

std::vector<uint8_t> rewriteProxyUnicodeText(const uint8_t* data, size_t size, const std::string& dwgCodePage,
                                             ProxyTextResult* result) {
  if (result) *result = ProxyTextResult{};
  std::vector<uint8_t> input(data, data + size);
  if (size < 8) {
    fail(result, "graphics shorter than their head");
    return input;
  }
  const std::string iconvName = iconvNameOfCodePage(dwgCodePage);
  std::vector<uint8_t> out(data, data + 8);
  size_t rewritten = 0;
  Reader r{data, size, 8};
  while (r.at < size) {
    const size_t start = r.at;
    const int32_t recSize = r.i32();
    const int32_t type = r.i32();
    if (r.fail || recSize < 8 || size_t(recSize) > size - start) {
      fail(result, "graphics record at byte " + std::to_string(start) + " runs past the data");
      return input;
    }
    if (type == kUnicodeText || type == kUnicodeText2) {
      Reader inner{data, start + size_t(recSize), r.at};
      if (!rewriteRecord(inner, type, start, iconvName, out)) {
        fail(result, "text record at byte " + std::to_string(start) + " does not fit its size");
        return input;
      }
      ++rewritten;
    } else {
      out.insert(out.end(), data + start, data + start + size_t(recSize));
    }
    r.at = start + size_t(recSize);
  }
  if (rewritten == 0) return input;
  // The head's first word counts the stream's bytes when it is the size.
  int32_t headSize = 0;
  std::memcpy(&headSize, data, 4);
  if (size_t(headSize) == size) {
    const int32_t n = int32_t(out.size());
    std::memcpy(out.data(), &n, 4);
  }
  if (result) result->rewritten = rewritten;
  return out;
}

size_t rewriteProxyUnicodeTextOfRecord(KRecord& rec, const std::string& dwgCodePage) {
  std::string joined;
  size_t first = 0, last = 0;
  bool any = false;
  for (size_t k = 0; k < rec.tags.size(); ++k) {
    const KTag& t = rec.tags[k];
    if (t.code != 310 || t.type != dwg::TagType::Binary) {
      if (any) break;  // the graphics chunks run together
      continue;
    }
    if (!any) first = k;
    any = true;
    last = k;
    joined += t.s;
  }
  if (!any) return 0;
  ProxyTextResult res;
  std::vector<uint8_t> out =
      rewriteProxyUnicodeText(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), dwgCodePage, &res);
  if (!res.ok || res.rewritten == 0) return 0;
  std::vector<KTag> chunks;
  for (size_t k = 0; k < out.size(); k += 127) {
    KTag t;
    t.code = 310;
    t.type = dwg::TagType::Binary;
    t.s.assign(reinterpret_cast<const char*>(out.data() + k), std::min<size_t>(127, out.size() - k));
    chunks.push_back(std::move(t));
  }
  rec.tags.erase(rec.tags.begin() + ptrdiff_t(first), rec.tags.begin() + ptrdiff_t(last + 1));
  rec.tags.insert(rec.tags.begin() + ptrdiff_t(first), chunks.begin(), chunks.end());
  // The byte count stands just before the chunks.
  if (first > 0 && rec.tags[first - 1].code == 92 && rec.tags[first - 1].type != dwg::TagType::Double)
    rec.tags[first - 1].i = int64_t(out.size());
  return res.rewritten;
}

}  // namespace rvx::dwgkit

// Binary ACIS to SAT text. The binary form is the text form's token stream with a tag byte in
// front of every value:
//   0x02 char, 0x03 short, 0x04 long, 0x05 float, 0x06 double (little-endian, 1/2/4/4/8 bytes);
//   0x07/0x08/0x09 string with a 1/2/4-byte length; 0x12 text with a 4-byte length that stands
//   in the record as it is (ASM writers put a transform's whole field list there:
//   "1 0 0 0 1 0 0 0 1 5 5 5 1 no_rotate no_reflect no_shear");
//   0x0A true, 0x0B false (the text form spells them per field: "reversed", "double", "F" ...);
//   0x0C pointer (4 bytes: a record number, -1 for none); 0x15 enum (4 bytes);
//   0x0D identifier and 0x0E sub-identifier (1-byte length), joined by '-' into names such as
//   "plane-surface"; 0x0F and 0x10 open and close a subtype block; 0x11 ends a record;
//   0x13 position and 0x14 vector (3 doubles), 0x16 parameter pair (2 doubles).
// The header is the magic text, four 4-byte integers (version, records, entities, history flag),
// three strings and three doubles. The model ends with the name "End-of-ACIS-data" (or
// "End-of-ASM-data").
#include "platform/dwg/acis_binary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace rvx::dwg {

namespace {

constexpr char kMagicAcis[] = "ACIS BinaryFile";
constexpr char kMagicAsm[] = "ASM BinaryFile4";
constexpr size_t kMagicSize = 15;
constexpr int kMaxDepth = 64;
// Output lines stay within a DXF group's 255 characters.
constexpr size_t kLineLimit = 240;
constexpr size_t kMaxString = 200;
// The newest record layout the modeller reads; newer models are written in it.
constexpr int32_t kTargetVersion = 600;
constexpr int32_t kFirstModernVersion = 700;

enum class Kind : uint8_t { Int, Float, Double, String, Literal, True, False, Pointer, Word, Open, Close, Doubles };

struct Value {
  Kind kind;
  uint8_t count = 0;  // Doubles: 2 or 3
  int depth = 0;      // brace depth the value sits at (0 = the record's own fields)
  int64_t i = 0;
  double d[3] = {0, 0, 0};
  uint32_t off = 0, len = 0;  // String, Word: into the record's text pool
};

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= n_; }
  AcisError err = AcisError::None;

  bool take(size_t k, const uint8_t** out) {
    if (n_ - pos_ < k) return fail(AcisError::Truncated);
    *out = p_ + pos_;
    pos_ += k;
    return true;
  }
  bool u8(uint32_t* v) {
    const uint8_t* q;
    if (!take(1, &q)) return false;
    *v = q[0];
    return true;
  }
  bool u16(uint32_t* v) {
    const uint8_t* q;
    if (!take(2, &q)) return false;
    *v = uint32_t(q[0]) | uint32_t(q[1]) << 8;
    return true;
  }
  bool u32(uint32_t* v) {
    const uint8_t* q;
    if (!take(4, &q)) return false;
    *v = le32(q);
    return true;
  }
  bool f64(double* v) {
    const uint8_t* q;
    if (!take(8, &q)) return false;
    uint64_t b = 0;
    for (int k = 0; k < 8; ++k) b |= uint64_t(q[k]) << (8 * k);
    std::memcpy(v, &b, 8);
    return true;
  }
  bool bytes(uint32_t len, std::string& pool, Value& v) {
    const uint8_t* q;
    if (!take(len, &q)) return false;
    v.off = uint32_t(pool.size());
    v.len = len;
    pool.append(reinterpret_cast<const char*>(q), len);
    return true;
  }
  bool fail(AcisError e) {
    if (err == AcisError::None) err = e;
    return false;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// One tagged value; names (sub-identifiers then an identifier) come back joined as one Word.
// *tag receives the tag byte that was read (0x11 for the end of a record).
bool readValue(Reader& r, std::string& pool, Value& v, uint32_t* tag) {
  uint32_t t = 0, len = 0, u = 0;
  if (!r.u8(&t)) return false;
  *tag = t;
  v = Value{};
  switch (t) {
    case 0x02:
      if (!r.u8(&u)) return false;
      v.kind = Kind::Int;
      v.i = int8_t(u);
      return true;
    case 0x03:
      if (!r.u16(&u)) return false;
      v.kind = Kind::Int;
      v.i = int16_t(u);
      return true;
    case 0x04:
    case 0x15:
      if (!r.u32(&u)) return false;
      v.kind = Kind::Int;
      v.i = int32_t(u);
      return true;
    case 0x05: {
      if (!r.u32(&u)) return false;
      float f;
      std::memcpy(&f, &u, 4);
      v.kind = Kind::Float;
      v.d[0] = f;
      return true;
    }
    case 0x06:
      v.kind = Kind::Double;
      return r.f64(&v.d[0]);
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x12:
      if (!(t == 0x07 ? r.u8(&len) : t == 0x08 ? r.u16(&len) : r.u32(&len))) return false;
      v.kind = t == 0x12 ? Kind::Literal : Kind::String;
      return r.bytes(len, pool, v);
    case 0x0A:
      v.kind = Kind::True;
      return true;
    case 0x0B:
      v.kind = Kind::False;
      return true;
    case 0x0C:
      if (!r.u32(&u)) return false;
      v.kind = Kind::Pointer;
      v.i = int32_t(u);
      return true;
    case 0x0D:
    case 0x0E: {
      // A name: sub-identifiers, each followed by '-', up to the identifier that ends it.
      v.kind = Kind::Word;
      v.off = uint32_t(pool.size());
      for (;;) {
        if (!r.u8(&len)) return false;
        const uint8_t* q;
        if (!r.take(len, &q)) return false;
        pool.append(reinterpret_cast<const char*>(q), len);
        if (t == 0x0D) break;
        pool.push_back('-');
        if (!r.u8(&t)) return false;
        if (t != 0x0D && t != 0x0E) return r.fail(AcisError::BadTag);
      }
      v.len = uint32_t(pool.size() - v.off);
      *tag = 0x0D;
      return true;
    }
    case 0x0F:
      v.kind = Kind::Open;
      return true;
    case 0x10:
      v.kind = Kind::Close;
      return true;
    case 0x11:
      return true;
    case 0x13:
    case 0x14:
    case 0x16:
      v.kind = Kind::Doubles;
      v.count = t == 0x16 ? 2 : 3;
      for (int k = 0; k < v.count; ++k)
        if (!r.f64(&v.d[k])) return false;
      return true;
    default:
      return r.fail(AcisError::BadTag);
  }
}

// Text output with lines kept short: a record longer than a line goes on in the next one.
class Text {
 public:
  explicit Text(std::string& s) : s_(s) {}
  void token(std::string_view t) {
    if (lineLen_ > 0) {
      if (lineLen_ + 1 + t.size() > kLineLimit) {
        s_.push_back('\n');
        lineLen_ = 0;
      } else {
        s_.push_back(' ');
        ++lineLen_;
      }
    }
    s_.append(t);
    lineLen_ += t.size();
  }
  void integer(int64_t v) {
    char b[32];
    int n = std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
    token(std::string_view(b, size_t(n)));
  }
  void real(double v) {
    char b[40];
    int n = std::snprintf(b, sizeof b, "%.17g", v);
    token(std::string_view(b, size_t(n)));
  }
  void pointer(int64_t v) {
    char b[32];
    int n = std::snprintf(b, sizeof b, "$%lld", static_cast<long long>(v));
    token(std::string_view(b, size_t(n)));
  }
  // A counted string, "<length> <text>", kept on one line: its own blanks stay, bytes that are
  // not printable become '?' (a line end would cut it, and the DXF obfuscation maps bytes
  // above 126 onto control codes) and it is cut to kMaxString characters.
  void counted(std::string_view t) {
    if (t.empty()) t = "-";  // a zero count would make a reader take the next word
    if (t.size() > kMaxString) t = t.substr(0, kMaxString);
    char b[24];
    std::snprintf(b, sizeof b, "%zu", t.size());
    std::string tok(b);
    tok.push_back(' ');
    for (char c : t) tok.push_back(uint8_t(c) < 32 || uint8_t(c) > 126 ? '?' : c);
    token(tok);
  }
  // Text that stands in the record as it is, word by word. A word that would end the record
  // ("#") or a line, or bytes that are not printable, cannot be part of a field: they become '?'.
  void literal(std::string_view t) {
    size_t k = 0;
    while (k < t.size()) {
      while (k < t.size() && isBlank(t[k])) ++k;
      size_t e = k;
      while (e < t.size() && !isBlank(t[e])) ++e;
      if (e == k) break;
      std::string word;
      for (char c : t.substr(k, std::min(e - k, kMaxString)))
        word.push_back(uint8_t(c) < 32 || uint8_t(c) > 126 ? '?' : c);
      if (word == "#") word = "?";
      token(word);
      k = e;
    }
  }
  void endLine() {
    s_.push_back('\n');
    lineLen_ = 0;
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  std::string& s_;
  size_t lineLen_ = 0;
};

enum class RecordKind : uint8_t {
  Other,
  Attrib,
  Transform,
  Topology,
  Face,
  CoEdge,
  Edge,
  Wire,
  Surface,
  Cone,
  Curve,
  IntCurve,
  PCurve,
  Point
};

RecordKind recordKind(std::string_view name) {
  auto ends = [&name](std::string_view s) {
    return name.size() >= s.size() && name.substr(name.size() - s.size()) == s;
  };
  if (name == "face") return RecordKind::Face;
  if (name == "coedge") return RecordKind::CoEdge;
  if (name == "edge") return RecordKind::Edge;
  if (name == "wire") return RecordKind::Wire;
  if (name == "body" || name == "lump" || name == "shell" || name == "subshell" || name == "loop" || name == "vertex")
    return RecordKind::Topology;
  if (name == "transform") return RecordKind::Transform;
  if (name == "point") return RecordKind::Point;
  if (name == "pcurve") return RecordKind::PCurve;
  if (name == "intcurve-curve") return RecordKind::IntCurve;
  if (name == "cone-surface") return RecordKind::Cone;
  if (ends("-surface")) return RecordKind::Surface;
  if (ends("-curve")) return RecordKind::Curve;
  if (ends("attrib")) return RecordKind::Attrib;
  return RecordKind::Other;
}

bool isTopology(RecordKind k) {
  return k == RecordKind::Topology || k == RecordKind::Face || k == RecordKind::CoEdge || k == RecordKind::Edge ||
         k == RecordKind::Wire;
}

// The text spelling of the n-th true/false of a record's own fields.
const char* boolWord(RecordKind k, int n, bool v) {
  switch (k) {
    case RecordKind::Face:
      if (n == 0) return v ? "reversed" : "forward";
      if (n == 1) return v ? "double" : "single";
      if (n == 2) return v ? "in" : "out";
      break;
    case RecordKind::CoEdge:
    case RecordKind::Edge:
    case RecordKind::PCurve:
      if (n == 0) return v ? "reversed" : "forward";
      break;
    case RecordKind::Wire:
      if (n == 0) return v ? "in" : "out";
      break;
    case RecordKind::Transform: {
      static const char* const on[3] = {"rotate", "reflect", "shear"};
      static const char* const off[3] = {"no_rotate", "no_reflect", "no_shear"};
      if (n < 3) return v ? on[n] : off[n];
      break;
    }
    case RecordKind::Cone:
      // The base ellipse's range comes first, then the sense, then the surface's ranges.
      if (n == 2) return v ? "reversed" : "forward";
      return v ? "F" : "I";
    case RecordKind::Surface:
      if (n == 0) return v ? "reverse_v" : "forward_v";
      return v ? "F" : "I";  // parameter range ends: finite (a value follows) or infinite
    case RecordKind::IntCurve:
      if (n == 0) return v ? "reversed" : "forward";
      return v ? "F" : "I";
    case RecordKind::Curve:
      return v ? "F" : "I";
    default:
      break;
  }
  return v ? "T" : "F";
}

// Writes one record. `modern` (ACIS 7.0 and later) drops what those versions add to the 600
// layout: the history number after the attribute pointer, the pattern pointer of topology and
// geometry, and the extra integers of topology records (an edge has none; its parameters are
// numbers too).
void writeRecord(Text& out, std::string_view name, const std::vector<Value>& v, const std::string& pool, bool modern) {
  RecordKind k = recordKind(name);
  size_t skipA = SIZE_MAX, skipB = SIZE_MAX;
  if (modern && v.size() >= 2 && v[0].kind == Kind::Pointer && v[1].kind == Kind::Int) {
    skipA = 1;
    if (k != RecordKind::Other && k != RecordKind::Attrib && k != RecordKind::Transform && v.size() >= 3 &&
        v[2].kind == Kind::Pointer)
      skipB = 2;
  }
  bool dropInts = modern && isTopology(k) && k != RecordKind::Edge;
  out.token(name);
  int bools = 0;
  for (size_t n = 0; n < v.size(); ++n) {
    const Value& x = v[n];
    if (n == skipA || n == skipB) continue;
    switch (x.kind) {
      case Kind::Int:
        if (dropInts && x.depth == 0) break;
        out.integer(x.i);
        break;
      case Kind::Float:
      case Kind::Double:
        out.real(x.d[0]);
        break;
      case Kind::Doubles:
        for (int c = 0; c < x.count; ++c) out.real(x.d[c]);
        break;
      case Kind::String:
        out.counted(std::string_view(pool).substr(x.off, x.len));
        break;
      case Kind::Literal:
        out.literal(std::string_view(pool).substr(x.off, x.len));
        break;
      case Kind::True:
      case Kind::False:
        if (x.depth == 0)
          out.token(boolWord(k, bools++, x.kind == Kind::True));
        else
          out.token(x.kind == Kind::True ? "T" : "F");
        break;
      case Kind::Pointer:
        out.pointer(x.i);
        break;
      case Kind::Word:
        out.token(std::string_view(pool).substr(x.off, x.len));
        break;
      case Kind::Open:
        out.token("{");
        break;
      case Kind::Close:
        out.token("}");
        break;
    }
  }
  out.token("#");
  out.endLine();
}

// The three header lines: version, record count, entity count and history flag, then (from
// version 200 on) the product strings and the three resolutions.
void writeHeader(std::string& sat, int32_t version, int64_t records, int64_t entities, const std::string strings[3],
                 const double reals[3]) {
  Text top(sat);
  top.integer(version);
  top.integer(records);
  top.integer(entities);
  top.integer(0);  // no history section is written
  top.endLine();
  if (version >= 200) {
    for (int k = 0; k < 3; ++k) top.counted(strings[k]);
    top.endLine();
    for (int k = 0; k < 3; ++k) top.real(reals[k]);
    top.endLine();
  }
}

// Text tokens of a SAT record: words, pointers, numbers and "@<n> <text>" strings.
class TextReader {
 public:
  explicit TextReader(std::string_view s) : s_(s) {}
  bool atEnd() {
    skipBlanks();
    return p_ >= s_.size();
  }
  std::string_view word() {
    skipBlanks();
    size_t a = p_;
    while (p_ < s_.size() && !blank(s_[p_])) ++p_;
    return s_.substr(a, p_ - a);
  }
  // The n characters after the one blank that follows a count.
  bool chars(size_t n, std::string_view* out) {
    if (p_ < s_.size() && blank(s_[p_])) ++p_;
    if (s_.size() - p_ < n) return false;
    *out = s_.substr(p_, n);
    p_ += n;
    return true;
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skipBlanks() {
    while (p_ < s_.size() && blank(s_[p_])) ++p_;
  }
  std::string_view s_;
  size_t p_ = 0;
};

bool parseInt(std::string_view t, int64_t* v) {
  if (t.empty() || t.size() > 18) return false;
  size_t k = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (k == t.size()) return false;
  int64_t r = 0;
  for (size_t j = k; j < t.size(); ++j) {
    if (t[j] < '0' || t[j] > '9') return false;
    r = r * 10 + (t[j] - '0');
  }
  *v = t[0] == '-' ? -r : r;
  return true;
}

bool parseReal(std::string_view t, double* v) {
  if (t.empty() || t.size() > 60) return false;
  char b[64];
  std::memcpy(b, t.data(), t.size());
  b[t.size()] = 0;
  char* end = nullptr;
  *v = std::strtod(b, &end);
  return end == b + t.size();
}

bool readCounted(TextReader& in, std::string_view count, std::string_view* out) {
  int64_t n = 0;
  if (!parseInt(count, &n) || n < 0) return false;
  return in.chars(size_t(n), out);
}
}  // namespace

const char* acisErrorMessage(AcisError e) {
  switch (e) {
    case AcisError::None:
      return "no error";
    case AcisError::NotBinary:
      return "not binary ACIS data";
    case AcisError::BadHeader:
      return "damaged ACIS header";
    case AcisError::Truncated:
      return "ACIS data ends early";
    case AcisError::BadTag:
      return "unknown ACIS tag";
    case AcisError::TooDeep:
      return "ACIS subtypes nested too deep";
  }
  return "ACIS error";
}

bool acisIsBinary(const uint8_t* data, size_t size) {
  return size >= kMagicSize &&
         (std::memcmp(data, kMagicAcis, kMagicSize) == 0 || std::memcmp(data, kMagicAsm, kMagicSize) == 0);
}

bool acisBinaryToSat(const uint8_t* data, size_t size, std::string* sat, size_t* used, AcisError* err) {
  sat->clear();
  *used = 0;
  *err = AcisError::None;
  if (!acisIsBinary(data, size)) {
    *err = AcisError::NotBinary;
    return false;
  }
  Reader r(data + kMagicSize, size - kMagicSize);
  auto failed = [&](AcisError e) {
    sat->clear();
    *err = r.err != AcisError::None ? r.err : e;
    return false;
  };
  uint32_t hdr[4];
  for (uint32_t& h : hdr)
    if (!r.u32(&h)) return failed(AcisError::Truncated);
  int32_t version = int32_t(hdr[0]);
  if (version < 100 || version > 1000000 || int32_t(hdr[2]) < 0) return failed(AcisError::BadHeader);
  const bool modern = version >= kFirstModernVersion;

  // Header: the product, the program and the date, then three doubles.
  std::string pool;
  Value v;
  uint32_t tag = 0;
  std::string headerStrings[3];
  double headerReals[3] = {1, 1e-6, 1e-10};
  for (std::string& s : headerStrings) {
    pool.clear();
    if (!readValue(r, pool, v, &tag)) return failed(AcisError::Truncated);
    if (v.kind != Kind::String) return failed(AcisError::BadHeader);
    s.assign(pool, v.off, v.len);
  }
  for (double& d : headerReals) {
    if (!readValue(r, pool, v, &tag)) return failed(AcisError::Truncated);
    if (v.kind != Kind::Double) return failed(AcisError::BadHeader);
    d = v.d[0];
  }

  // Records into a body first: the header's record count is written ahead of them.
  std::string body;
  Text out(body);
  std::vector<Value> fields;
  int64_t records = 0;
  bool history = false;  // past "Begin-of-ACIS-History-Data": read to the end, not written
  for (;;) {
    pool.clear();
    if (!readValue(r, pool, v, &tag)) return failed(AcisError::Truncated);
    if (v.kind != Kind::Word || tag != 0x0D) return failed(AcisError::BadTag);
    std::string name(pool, v.off, v.len);
    // "ASM BinaryFile4" data says "ASM" where the older form says "ACIS".
    if (name == "End-of-ACIS-data" || name == "End-of-ASM-data") break;
    if (name == "Begin-of-ACIS-History-Data" || name == "Begin-of-ASM-History-Data") {
      history = true;
      continue;
    }
    fields.clear();
    int depth = 0;
    for (;;) {
      if (!readValue(r, pool, v, &tag)) return failed(AcisError::Truncated);
      if (tag == 0x11) break;
      if (v.kind == Kind::Open && ++depth > kMaxDepth) return failed(AcisError::TooDeep);
      if (v.kind == Kind::Close && --depth < 0) return failed(AcisError::BadTag);
      v.depth = v.kind == Kind::Open ? depth - 1 : depth;
      fields.push_back(v);
    }
    if (depth != 0) return failed(AcisError::BadTag);
    if (history) continue;
    writeRecord(out, name, fields, pool, modern);
    ++records;
  }

  writeHeader(*sat, modern ? kTargetVersion : version, records, int32_t(hdr[2]), headerStrings, headerReals);
  sat->append(body);
  sat->append("End-of-ACIS-data\n");
  *used = kMagicSize + r.pos();
  return true;
}

}  // namespace rvx::dwg

namespace rvx::dwg {

bool acisSatTextToLegacy(std::string_view text, std::string* sat) {
  sat->clear();
  TextReader in(text);
  int64_t head[4];
  for (int64_t& h : head)
    if (!parseInt(in.word(), &h)) return false;
  if (head[0] < 100 || head[0] > 1000000) return false;
  if (head[0] < kFirstModernVersion) {
    sat->assign(text);
    return true;
  }
  std::string strings[3];
  double reals[3];
  for (std::string& s : strings) {
    std::string_view v, count = in.word();
    // Writers count these strings either bare ("16 text") or as the records do ("@16 text").
    if (count.size() > 1 && count[0] == '@') count.remove_prefix(1);
    if (!readCounted(in, count, &v)) return false;
    s.assign(v);
  }
  for (double& d : reals)
    if (!parseReal(in.word(), &d)) return false;

  std::string body, pool;
  Text out(body);
  std::vector<Value> fields;
  int64_t records = 0;
  bool history = false;
  for (;;) {
    if (in.atEnd()) break;  // DXF writers of 2004 on leave the end marker out
    std::string_view name = in.word();
    int64_t index;
    if (name.size() > 1 && name[0] == '-' && parseInt(name, &index)) name = in.word();  // "-<n>" record number
    if (name == "End-of-ACIS-data" || name == "End-of-ASM-data") break;
    if (name == "Begin-of-ACIS-History-Data" || name == "Begin-of-ASM-History-Data") {
      history = true;
      continue;
    }
    fields.clear();
    pool.clear();
    int depth = 0;
    for (;;) {
      if (in.atEnd()) return false;
      std::string_view t = in.word();
      if (t == "#") break;
      Value v;
      v.depth = depth;
      int64_t n;
      double d;
      if (t == "{") {
        if (++depth > kMaxDepth) return false;
        v.kind = Kind::Open;
        v.depth = depth - 1;
      } else if (t == "}") {
        if (--depth < 0) return false;
        v.kind = Kind::Close;
        v.depth = depth;
      } else if (t.size() > 1 && t[0] == '$' && parseInt(t.substr(1), &n)) {
        v.kind = Kind::Pointer;
        v.i = n;
      } else if (t.size() > 1 && t[0] == '@') {
        std::string_view str;
        if (!readCounted(in, t.substr(1), &str)) return false;
        v.kind = Kind::String;
        v.off = uint32_t(pool.size());
        v.len = uint32_t(str.size());
        pool.append(str);
      } else if (parseInt(t, &n)) {
        v.kind = Kind::Int;
        v.i = n;
      } else if (parseReal(t, &d)) {
        v.kind = Kind::Double;
        v.d[0] = d;
      } else {
        v.kind = Kind::Word;
        v.off = uint32_t(pool.size());
        v.len = uint32_t(t.size());
        pool.append(t);
      }
      fields.push_back(v);
    }
    if (depth != 0) return false;
    if (history) continue;
    writeRecord(out, name, fields, pool, true);
    ++records;
  }
  writeHeader(*sat, kTargetVersion, records, head[2], strings, reals);
  sat->append(body);
  sat->append("End-of-ACIS-data\n");
  return true;
}

namespace {

// Where a long line may be cut: before a space between words, never inside a counted string
// ("@5 a b c"), so the pieces joined back in either way give the same words.
std::vector<size_t> satCutPoints(std::string_view line) {
  std::vector<size_t> cuts;
  size_t k = 0;
  while (k < line.size()) {
    if (line[k] == ' ') {
      cuts.push_back(k);
      ++k;
      continue;
    }
    size_t e = line.find(' ', k);
    if (e == std::string_view::npos) e = line.size();
    std::string_view word = line.substr(k, e - k);
    k = e;
    if (word.size() > 1 && word[0] == '@') {
      char* end = nullptr;
      std::string num(word.substr(1));
      unsigned long n = std::strtoul(num.c_str(), &end, 10);
      if (end && *end == '\0' && k < line.size()) k = n >= line.size() - k ? line.size() : k + 1 + n;
    }
  }
  return cuts;
}

}  // namespace

std::vector<size_t> acisLineCuts(std::string_view line, size_t limit) {
  std::vector<size_t> points = satCutPoints(line), chosen;
  size_t start = 0, c = 0;
  while (line.size() - start > limit) {
    // The farthest cut that keeps the piece within the limit; else the nearest one.
    size_t best = std::string_view::npos;
    while (c < points.size() && points[c] <= start) ++c;
    for (size_t j = c; j < points.size() && points[j] - start <= limit; ++j) best = points[j];
    if (best == std::string_view::npos && c < points.size()) best = points[c];
    if (best == std::string_view::npos) break;  // one word to the end: it stays whole
    chosen.push_back(best);
    start = best;
  }
  return chosen;
}

}  // namespace rvx::dwg

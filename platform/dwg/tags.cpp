/*
 * Turns an input into a stream of tags: the leading bytes pick the reader, and the matching maker
 * builds the source that callers then pull from with next(). A path goes through openTagSource to
 * openTagSourceFile, which peeks at the head, rewinds for DXF or loads a DWG whole; memory takes
 * the shorter openTagSourceMemory. The number parsers and the code-to-type table below serve the
 * tokenizers behind those sources. A null source comes with its reason in *err, whereas problems
 * met while reading on show in the source's own error().
 */
#include "platform/dwg/tags.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/dwg/readers.h"
#include "platform/dwg/regular_file.h"

namespace rvx::dwg {

// An undefined code such as 80 still gets a usable type, String, and only `known` tells it from a
// real string code, so a caller that cares must pass the pointer.
TagType tagTypeForCode(int32_t c, bool* known) {
  bool k = true;
  TagType t = TagType::String;
  // The handle test has to come first: code 5 also lies in the 0 to 9 string range and would
  // otherwise be typed as String.
  if (c == 5 || c == 105 || (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481 || c == 1005)
    t = TagType::Handle;
  else if (c >= 0 && c <= 9)
    t = TagType::String;
  else if (c >= 10 && c <= 59)
    t = TagType::Double;
  else if (c >= 60 && c <= 79)
    t = TagType::Int16;
  else if (c >= 90 && c <= 99)
    t = TagType::Int32;
  else if (c >= 100 && c <= 102)
    t = TagType::String;
  else if (c >= 110 && c <= 149)
    t = TagType::Double;
  else if (c >= 160 && c <= 169)
    t = TagType::Int64;
  else if (c >= 170 && c <= 179)
    t = TagType::Int16;
  else if (c >= 210 && c <= 239)
    t = TagType::Double;
  else if (c >= 270 && c <= 289)
    t = TagType::Int16;
  else if (c >= 290 && c <= 299)
    t = TagType::Bool;
  else if (c >= 300 && c <= 309)
    t = TagType::String;
  else if (c >= 310 && c <= 319)
    t = TagType::Binary;
  else if (c >= 370 && c <= 389)
    t = TagType::Int16;
  else if (c >= 400 && c <= 409)
    t = TagType::Int16;
  else if (c >= 410 && c <= 419)
    t = TagType::String;
  else if (c >= 420 && c <= 429)
    t = TagType::Int32;
  else if (c >= 430 && c <= 439)
    t = TagType::String;
  else if (c >= 440 && c <= 459)
    t = TagType::Int32;
  else if (c >= 460 && c <= 469)
    t = TagType::Double;
  else if (c >= 470 && c <= 479)
    t = TagType::String;
  else if (c == 999)
    t = TagType::String;
  else if (c >= 1000 && c <= 1003)
    t = TagType::String;
  else if (c == 1004)
    t = TagType::Binary;
  else if (c >= 1006 && c <= 1009)
    t = TagType::String;
  else if (c >= 1010 && c <= 1059)
    t = TagType::Double;
  else if (c >= 1060 && c <= 1070)
    t = TagType::Int16;
  else if (c == 1071)
    t = TagType::Int32;
  else
    k = false;
  if (known) *known = k;
  return t;
}

const char* tagErrorMessage(TagError e) {
  switch (e) {
    case TagError::None:
      return "no error";
    case TagError::CannotOpen:
      return "the file cannot be opened";
    case TagError::ReadFailed:
      return "the file cannot be read";
    case TagError::NotDrawing:
      return "the file is not a drawing";
    case TagError::UnsupportedVersion:
      return "the drawing release is not supported by this reader";
    case TagError::Truncated:
      return "the file ends unexpectedly";
    case TagError::BadGroupCode:
      return "invalid group code";
    case TagError::BadNumber:
      return "invalid numeric value";
    case TagError::BadHex:
      return "invalid hexadecimal value";
    case TagError::LineTooLong:
      return "line too long";
    case TagError::BadFileHeader:
      return "damaged file header";
    case TagError::BadSection:
      return "damaged section";
    case TagError::CrcMismatch:
      return "CRC mismatch";
    case TagError::BadObject:
      return "damaged object";
    case TagError::TooLarge:
      return "size or count out of range";
  }
  // Reached only by a value outside the enumerators; with no default label in the switch, a
  // compiler can point out an enumerator that lacks its message.
  return "unknown error";
}

// The array is allocated at the first warning, so a source without warnings pays nothing for it.
// The count goes on past kMaxWarnings while the entries stop there, which is why readers of the
// array must be bounded by keptWarnings() and not by warningCount().
void TagSource::warn(TagError e, uint64_t handle, uint64_t offset) {
  if (!warnings_) warnings_.reset(new TagWarning[kMaxWarnings]);
  if (warningCount_ < kMaxWarnings) warnings_[warningCount_] = TagWarning{e, handle, offset};
  ++warningCount_;
}

// *highest is only ever raised, so the caller has to initialise it and can carry one value across
// several sections. Each tag is read into `t`, which leaves the closing "0" tag there for the
// caller to act on.
bool TagSource::skipSection(Tag& t, uint64_t* highest) {
  while (next(t)) {
    if ((t.code == 5 || t.code == 105) && t.type == TagType::Handle && t.h > *highest) *highest = t.h;
    if (t.code == 0 && (t.text() == "ENDSEC" || t.text() == "SECTION" || t.text() == "EOF")) return true;
  }
  return false;
}

void satDecode(char* s, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    unsigned c = uint8_t(s[k]);
    // The upper bound keeps the result above zero: bytes from 159 up stay as they are, as do
    // blanks and control characters. For example '^' (94) becomes 'A' (65), and the same step
    // turns 'A' back into '^'.
    if (c > 32 && c < 159) s[k] = char(159 - c);
  }
}

// Tries an exact integer first, then falls back to a real cut toward zero, so "1.0" gives 1 and
// "2.7" gives 2. *out is written only on success.
bool parseDxfInt(const char* s, size_t n, int64_t* out) {
  trimBlanks(s, n);
  // std::from_chars does not accept a leading plus sign, so it is taken off here.
  if (n && *s == '+') {
    ++s;
    --n;
  }
  if (!n) return false;
  int64_t v = 0;
  auto r = std::from_chars(s, s + n, v);
  // The whole text must be used up: "1.0" parses as 1 but stops at the point, which sends it to
  // the fallback below.
  if (r.ec == std::errc() && r.ptr == s + n) {
    *out = v;
    return true;
  }
  // Some writers put a decimal point into integer groups ("1.0").
  double d;
  // The limits lie just inside the int64_t range (about 9.22e18), because casting an infinite, NaN
  // or larger double to an integer is undefined. An integer too long for from_chars ends up
  // refused here too.
  if (!parseDxfDouble(s, n, &d) || !std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return false;
  *out = int64_t(d);
  return true;
}

namespace {

// Exact powers of ten: a decimal of at most 15 significant digits and 22 fraction digits is
// one correctly rounded division away from its double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common form "-123.4560": digits with an optional point. False when the text needs the
// general parser (exponent, many digits, anything else).
inline bool parsePlainDecimal(const char* s, size_t n, double* out) {
  size_t k = 0;
  bool neg = false;
  // The sign is kept apart and applied to the finished double, so "-0" gives negative zero.
  if (k < n && (s[k] == '-' || s[k] == '+')) neg = s[k++] == '-';
  uint64_t m = 0;
  int digits = 0, frac = 0;
  bool point = false, any = false;
  for (; k < n; ++k) {
    unsigned d = unsigned(uint8_t(s[k])) - '0';
    if (d < 10) {
      any = true;
      // Leading zeros do not count as significant digits, but those after the point still scale
      // the value. "0.0012" ends with m = 12 and frac = 4, giving 12 / 10^4.
      if (m == 0 && d == 0) {
        if (point) ++frac;
        continue;
      }
      // Fifteen digits stay below 2^53, so the conversion of m to double is exact and the division
      // is the only rounding.
      if (++digits > 15) return false;
      m = m * 10 + d;
      if (point) ++frac;
    } else if (s[k] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Refuses a text without a digit, such as "-" or ".", and keeps frac within the kPow10 table.
  if (!any || frac > 22) return false;
  double v = double(m) / kPow10[frac];
  *out = neg ? -v : v;
  return true;
}

}  // namespace

// The quick path sees the untrimmed text, so a padded value simply fails there and is parsed again
// after trimming. *out stays untouched on failure.
bool parseDxfDouble(const char* s, size_t n, double* out) {
  if (n && n < 24 && parsePlainDecimal(s, n, out)) return true;
  trimBlanks(s, n);
  if (n && *s == '+') {
    ++s;
    --n;
  }
  if (!n) return false;
  double v = 0;
  auto r = std::from_chars(s, s + n, v);
  // from_chars leaves v unchanged when the value is out of range, so its result cannot be used.
  // With strtod "1e400" comes out as infinity and counts as parsed; parseDxfInt therefore tests
  // for finite values itself.
  if (r.ec == std::errc::result_out_of_range) {
    // Denormal or huge: take what strtod makes of it, from a bounded copy.
    char tmp[64];
    if (n >= sizeof tmp) return false;
    std::memcpy(tmp, s, n);
    // strtod needs a terminated string, which a slice of a larger buffer is not.
    tmp[n] = 0;
    char* e = nullptr;
    v = std::strtod(tmp, &e);
    if (e != tmp + n) return false;
    *out = v;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != s + n) return false;
  *out = v;
  return true;
}

namespace {

// EarlyDwg is kept apart so that such a drawing is refused as unsupported instead of being read as
// text DXF.
enum class Detected { TextDxf, BinaryDxf, Dwg, EarlyDwg };

// Each test checks the length before it touches a byte, so a null pointer with size 0 is fine and
// comes out as TextDxf. "AC1015" matches the four-digit form, "AC2.10" the one with a point.
Detected detect(const uint8_t* p, size_t n) {
  if (n >= kBinaryDxfSentinelSize && std::memcmp(p, kBinaryDxfSentinel, kBinaryDxfSentinelSize) == 0)
    return Detected::BinaryDxf;
  if (n >= 6 && p[0] == 'A' && p[1] == 'C' && p[2] >= '0' && p[2] <= '9' && p[3] >= '0' && p[3] <= '9' && p[4] >= '0' &&
      p[4] <= '9' && p[5] >= '0' && p[5] <= '9')
    return Detected::Dwg;
  // Releases before 2.5 ("AC1.40", "AC2.10", "MC0.0") are drawings, just not ones we read.
  if (n >= 6 && ((p[0] == 'A' && p[1] == 'C') || (p[0] == 'M' && p[1] == 'C')) && p[2] >= '0' && p[2] <= '9' &&
      p[3] == '.' && p[4] >= '0' && p[4] <= '9')
    return Detected::EarlyDwg;
  return Detected::TextDxf;
}

}  // namespace

std::unique_ptr<TagSource> openTagSourceMemory(const void* data, size_t size, TagError* err) {
  TagError dummy;
  if (!err) err = &dummy;
  *err = TagError::None;
  // Null data counts as empty input, which is handed to the text reader.
  auto p = static_cast<const uint8_t*>(data);
  if (!p) size = 0;
  switch (detect(p, size)) {
    case Detected::BinaryDxf:
      return makeBinaryDxfSource(data, size);
    case Detected::Dwg:
      return makeDwgSource(p, size, err);
    case Detected::EarlyDwg:
      *err = TagError::UnsupportedVersion;
      return nullptr;
    case Detected::TextDxf:
      break;
  }
  return makeTextDxfSource(data, size);
}

// The stream is owned from here on: each failure path closes it, and success passes it to a DXF
// source or closes it once a DWG is loaded.
std::unique_ptr<TagSource> openTagSourceFile(std::FILE* f, uint64_t size, TagError* err) {
  TagError dummy;
  if (!err) err = &dummy;
  *err = TagError::None;
  if (!f) {
    *err = TagError::CannotOpen;
    return nullptr;
  }
  off_t origin = ftello(f);
  if (origin < 0) origin = 0;
  uint8_t head[kBinaryDxfSentinelSize];
  // Never peeks past `size`, even if the file has grown since it was measured. A short head is no
  // error, as detect() works with the bytes it got.
  size_t want = size < sizeof head ? size_t(size) : sizeof head;
  size_t got = want ? std::fread(head, 1, want, f) : 0;
  if (std::ferror(f)) {
    std::fclose(f);
    *err = TagError::ReadFailed;
    return nullptr;
  }
  Detected d = detect(head, got);
  if (d == Detected::EarlyDwg) {
    std::fclose(f);
    *err = TagError::UnsupportedVersion;
    return nullptr;
  }
  if (d != Detected::Dwg) {
    // The peek moved the stream, so it goes back to where the caller had it, which need not be the
    // start of the file.
    if (fseeko(f, origin, SEEK_SET) != 0) {
      std::fclose(f);
      *err = TagError::ReadFailed;
      return nullptr;
    }
    return d == Detected::BinaryDxf ? makeBinaryDxfSourceFile(f, size) : makeTextDxfSourceFile(f, size);
  }
  // DWG files are read whole: objects are reached through offsets all over the file.
  if (size > (uint64_t(1) << 31)) {
    std::fclose(f);
    *err = TagError::TooLarge;
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bool bad = fseeko(f, origin, SEEK_SET) != 0;
  size_t n = size && !bad ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  // A file that has shrunk since it was measured gives fewer bytes and is reported as ReadFailed,
  // not decoded in part.
  bad = bad || n != bytes.size();
  std::fclose(f);
  if (bad) {
    *err = TagError::ReadFailed;
    return nullptr;
  }
  // The decoder copies what it keeps, so the bytes go when it returns.
  return makeDwgSource(bytes.data(), bytes.size(), err);
}

// A path that is not a regular file is reported as CannotOpen, since TagError has no value of its
// own for that; only the size limit keeps its own reason.
std::unique_ptr<TagSource> openTagSource(const char* path, TagError* err) {
  TagError dummy;
  if (!err) err = &dummy;
  *err = TagError::None;
  rvx::OpenRefusal why;
  std::FILE* f = rvx::fopenRegularForRead(path, &why);
  if (!f) {
    *err = why == rvx::OpenRefusal::TooLarge ? TagError::TooLarge : TagError::CannotOpen;
    return nullptr;
  }
  struct stat st {};
  // The size is taken from the open descriptor, not the path, so it belongs to the very file being
  // read even if the name is replaced meanwhile.
  if (fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    *err = TagError::CannotOpen;
    return nullptr;
  }
  return openTagSourceFile(f, uint64_t(st.st_size), err);
}

// The format comes from the resume point and not from detect(), since the caller already knows it
// from the source that gave the point.
std::unique_ptr<TagSource> openDxfSourceAt(const void* data, size_t size, const TagResume& at) {
  if (!data) size = 0;
  return at.kind == SourceKind::BinaryDxf ? makeBinaryDxfSourceAt(data, size, at) : makeTextDxfSourceAt(data, size, at);
}

std::unique_ptr<TagSource> openDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at) {
  // There is no error output here, so null is the only sign of a missing stream.
  if (!f) return nullptr;
  return at.kind == SourceKind::BinaryDxf ? makeBinaryDxfSourceFileAt(f, size, at)
                                          : makeTextDxfSourceFileAt(f, size, at);
}

}  // namespace rvx::dwg

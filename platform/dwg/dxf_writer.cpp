#include "platform/dwg/dxf_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace rvx::dwg {

namespace {
constexpr size_t kFlushAt = size_t(64) << 10;
}

namespace {

// Writes v as printf's "%.<precision>g" would, with a decimal point kept in integral values, into
// out (at least 48 bytes); returns the length. The digits come from the shortest form that reads
// back as v, which is far cheaper than formatting at a fixed precision: used whole when it has no
// more digits than the precision (it then reads back exactly, where printf's text may differ in
// the last digit), rounded when its one extra digit is not a 5 (the same text as printf's); other
// values take the fixed-precision path.
size_t formatReal(double v, int precision, char* out) {
  if (!std::isfinite(v)) v = 0.0;  // a DXF reader cannot take inf or nan
  if (v == 0.0) v = 0.0;           // no "-0"
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  // Whole numbers (most coordinates of a drawing's zeros, ones and grid points) as integers.
  if (precision >= 15 && std::fabs(v) < 1e15 && v == std::trunc(v)) {
    auto r = std::to_chars(out, out + 40, int64_t(v));
    size_t n = size_t(r.ptr - out);
    out[n++] = '.';
    out[n++] = '0';
    return n;
  }
  auto slow = [&] {
    auto r = std::to_chars(out, out + 40, v, std::chars_format::general, precision);
    size_t n = r.ec == std::errc() ? size_t(r.ptr - out) : 0;
    if (std::string_view(out, n).find_first_of(".eEn") == std::string_view::npos) {
      out[n++] = '.';
      out[n++] = '0';
    }
    return n;
  };
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  // "-d.ddde+XX": sign, digits, decimal exponent.
  const char* p = sci;
  bool neg = *p == '-';
  if (neg) ++p;
  char dig[24];
  int nd = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.' && nd < 20) dig[nd++] = *p;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
  if (nd > precision) {
    // Only one extra digit that is not a 5 says on which side of the half the value lies.
    if (nd > precision + 1 || dig[precision] == '5') return slow();
    bool up = dig[precision] > '5';
    nd = precision;
    for (int k = nd - 1; up && k >= 0; --k) {
      if (dig[k] == '9') {
        dig[k] = '0';
      } else {
        ++dig[k];
        up = false;
      }
    }
    if (up) {  // 9.99.. became 10.0..
      std::memmove(dig + 1, dig, size_t(nd - 1));
      dig[0] = '1';
      ++exp;
    }
  }
  while (nd > 1 && dig[nd - 1] == '0') --nd;
  size_t n = 0;
  if (neg) out[n++] = '-';
  if (exp < -4 || exp >= precision) {
    out[n++] = dig[0];
    if (nd > 1) {
      out[n++] = '.';
      for (int k = 1; k < nd; ++k) out[n++] = dig[k];
    }
    out[n++] = 'e';
    out[n++] = exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a >= 100) out[n++] = char('0' + a / 100);
    out[n++] = char('0' + a / 10 % 10);
    out[n++] = char('0' + a % 10);
  } else if (exp < 0) {
    out[n++] = '0';
    out[n++] = '.';
    for (int k = -1; k > exp; --k) out[n++] = '0';
    for (int k = 0; k < nd; ++k) out[n++] = dig[k];
  } else {
    for (int k = 0; k <= exp; ++k) out[n++] = k < nd ? dig[k] : '0';
    // Integral values keep a decimal point so they read back as reals everywhere.
    out[n++] = '.';
    if (nd > exp + 1) {
      for (int k = exp + 1; k < nd; ++k) out[n++] = dig[k];
    } else {
      out[n++] = '0';
    }
  }
  return n;
}

}  // namespace

size_t formatDxfReal(double v, int precision, char* out) { return formatReal(v, precision, out); }

std::string formatDxfReal(double v, int precision) {
  char b[48];
  return std::string(b, formatReal(v, precision, b));
}

DxfTextWriter::DxfTextWriter(Sink sink, int precision) : sink_(std::move(sink)), precision_(precision) {
  buf_.reserve(kFlushAt + 1024);
}

DxfTextWriter::~DxfTextWriter() = default;

void DxfTextWriter::code(int32_t c) {
  // Right-aligned in three columns, as DXF writers put group codes.
  char b[16];
  auto r = std::to_chars(b, b + sizeof b, c);
  size_t n = size_t(r.ptr - b);
  if (n < 3) buf_.append(3 - n, ' ');
  buf_.append(b, n);
  buf_.push_back('\n');
}

void appendCaretEscaped(std::string& out, std::string_view value) {
  for (char ch : value) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 && u != '\t') {
      out.push_back('^');
      out.push_back(char(u + 64));
    } else {
      out.push_back(ch);
    }
  }
}

void DxfTextWriter::flushIfFull() {
  if (buf_.size() >= kFlushAt) finish();
}

void DxfTextWriter::text(int32_t c, std::string_view v) {
  code(c);
  appendCaretEscaped(buf_, v);
  buf_.push_back('\n');
  flushIfFull();
}

void DxfTextWriter::integer(int32_t c, int64_t v) {
  code(c);
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  buf_.append(b, size_t(r.ptr - b));
  buf_.push_back('\n');
  flushIfFull();
}

void DxfTextWriter::real(int32_t c, double v) {
  code(c);
  char b[48];
  buf_.append(b, formatReal(v, precision_, b));
  buf_.push_back('\n');
  flushIfFull();
}

void DxfTextWriter::handle(int32_t c, uint64_t v) {
  code(c);
  char b[16];
  buf_.append(b, upperHex(v, b));
  buf_.push_back('\n');
  flushIfFull();
}

void DxfTextWriter::binary(int32_t c, std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  code(c);
  for (char ch : bytes) {
    unsigned char u = static_cast<unsigned char>(ch);
    buf_.push_back(hex[u >> 4]);
    buf_.push_back(hex[u & 15]);
  }
  buf_.push_back('\n');
  flushIfFull();
}

void DxfTagWriter::tag(const Tag& t) {
  switch (t.type) {
    case TagType::String:
      text(t.code, t.text());
      break;
    case TagType::Int16:
    case TagType::Int32:
    case TagType::Int64:
    case TagType::Bool:
      integer(t.code, t.i);
      break;
    case TagType::Double:
      real(t.code, t.d);
      break;
    case TagType::Handle:
      handle(t.code, t.h);
      break;
    case TagType::Binary:
      binary(t.code, t.text());
      break;
  }
}

bool DxfTextWriter::finish() {
  if (ok_ && !buf_.empty() && !sink_(buf_.data(), buf_.size())) ok_ = false;
  buf_.clear();
  return ok_;
}

}  // namespace rvx::dwg

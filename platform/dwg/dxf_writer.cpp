#include "platform/dwg/dxf_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rvx::dwg {

namespace {
constexpr size_t kFlushAt = size_t(64) << 10;
}

std::string formatDxfReal(double v, int precision) {
    if (!std::isfinite(v)) v = 0.0;  // a DXF reader cannot take inf or nan
    if (v == 0.0) v = 0.0;           // no "-0"
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, precision);
    std::string s(b, r.ec == std::errc() ? size_t(r.ptr - b) : 0);
    // Integral values keep a decimal point so they read back as reals everywhere.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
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

void DxfTextWriter::flushIfFull() {
    if (buf_.size() >= kFlushAt) finish();
}

void DxfTextWriter::text(int32_t c, std::string_view v) {
    code(c);
    for (char ch : v) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u < 32 && u != '\t') {
            buf_.push_back('^');
            buf_.push_back(char(u + 64));
        } else {
            buf_.push_back(ch);
        }
    }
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
    buf_ += formatDxfReal(v, precision_);
    buf_.push_back('\n');
    flushIfFull();
}

void DxfTextWriter::handle(int32_t c, uint64_t v) {
    code(c);
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v, 16);
    for (char* p = b; p < r.ptr; ++p)
        if (*p >= 'a' && *p <= 'f') *p = char(*p - 32);
    buf_.append(b, size_t(r.ptr - b));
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

void DxfTextWriter::tag(const Tag& t) {
    switch (t.type) {
    case TagType::String: text(t.code, t.text()); break;
    case TagType::Int16:
    case TagType::Int32:
    case TagType::Int64:
    case TagType::Bool: integer(t.code, t.i); break;
    case TagType::Double: real(t.code, t.d); break;
    case TagType::Handle: handle(t.code, t.h); break;
    case TagType::Binary: binary(t.code, t.text()); break;
    }
}

bool DxfTextWriter::finish() {
    if (ok_ && !buf_.empty() && !sink_(buf_.data(), buf_.size())) ok_ = false;
    buf_.clear();
    return ok_;
}

}  // namespace rvx::dwg

// Writes proxy graphics streams for tests: an 8-byte head, then commands whose size is
// filled in when each command ends.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/regen/proxy_stream.h"

class ProxyStreamWriter {
 public:
  ProxyStreamWriter() : bytes_(8, 0) {}

  ProxyStreamWriter& begin(int32_t opcode) {
    start_ = bytes_.size();
    i32(0);
    i32(opcode);
    return *this;
  }
  // Patches the size of the command begun last (or writes the given size as it is).
  ProxyStreamWriter& end() {
    const int32_t size = int32_t(bytes_.size() - start_);
    std::memcpy(&bytes_[start_], &size, 4);
    return *this;
  }
  ProxyStreamWriter& endWithSize(int32_t size) {
    std::memcpy(&bytes_[start_], &size, 4);
    return *this;
  }
  ProxyStreamWriter& i16(int16_t v) { return raw(&v, 2); }
  ProxyStreamWriter& i32(int32_t v) { return raw(&v, 4); }
  ProxyStreamWriter& dbl(double v) { return raw(&v, 8); }
  ProxyStreamWriter& pt(double x, double y, double z = 0) { return dbl(x).dbl(y).dbl(z); }
  // A push-matrix command with the matrix's 16 values, row by row.
  ProxyStreamWriter& pushMatrix(const double m[16]) {
    begin(PROXY_OP_PUSH_MATRIX);
    for (int k = 0; k < 16; ++k) dbl(m[k]);
    return end();
  }
  ProxyStreamWriter& str(const std::string& s) {
    raw(s.data(), s.size());
    size_t n = s.size();
    do {
      bytes_.push_back(0);
      ++n;
    } while (n % 4 != 0);
    return *this;
  }
  ProxyStreamWriter& bytes(size_t n, uint8_t v = 0) {
    bytes_.insert(bytes_.end(), n, v);
    return *this;
  }
  ProxyStreamWriter& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  void truncate(size_t n) { bytes_.resize(n); }
  size_t size() const { return bytes_.size(); }

  // The stream as a blob (the caller owns it).
  MemBlob* blob() const {
    MemBlob* b = blobCreate(4096);
    BlobStream* s = blobOpenWrite(b);
    if (!bytes_.empty()) blobWrite(s, bytes_.data(), int32_t(bytes_.size()));
    blobCloseWrite(s);
    return b;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
};

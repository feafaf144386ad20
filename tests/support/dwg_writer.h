// A small writer of R2000 DWG files for the decoder's tests. It has its own bit writer and CRC,
// written from the format notes apart from the reader, so that a shared slip cannot hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DwgBitWriter {
 public:
  void B(unsigned v) {
    if (bit_ == 0) bytes_.push_back(0);
    if (v) bytes_.back() |= uint8_t(0x80 >> bit_);
    bit_ = (bit_ + 1) & 7;
  }
  void BB(unsigned v) {
    B(v >> 1 & 1);
    B(v & 1);
  }
  void RC(unsigned v) {
    for (int k = 7; k >= 0; --k) B(v >> k & 1);
  }
  void RS(unsigned v) {
    RC(v & 0xFF);
    RC(v >> 8 & 0xFF);
  }
  void RL(uint32_t v) {
    RS(v & 0xFFFF);
    RS(v >> 16);
  }
  void RD(double d);
  void BS(int v);
  void BL(int32_t v);
  void BD(double d);
  void H(unsigned code, uint64_t value);
  void T(const std::string& s);
  uint64_t bitPos() const { return bytes_.size() * 8 - (bit_ ? 8 - bit_ : 0); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Overwrites 32 bits at a bit position (the handle-stream position written after the fact).
  void patchRL(uint64_t at, uint32_t v);

 private:
  // The two-bit codes a short and a long share (0 and a byte of 1..255; 256 only a short has);
  // false, with nothing written, for a value they cannot take.
  bool smallValue(int64_t v, bool shortForm);
  std::vector<uint8_t> bytes_;
  unsigned bit_ = 0;
};

uint16_t testCrc16(uint16_t seed, const uint8_t* p, size_t n);

struct TestObject {
  uint64_t handle = 0;
  std::vector<uint8_t> bytes;  // MS size, data, CRC
};

// Builders of the objects a minimal drawing needs; `data` and `handles` write the type-specific
// parts after the common data. Entity mode 2 (model space) unless `mode` says otherwise.
struct DwgTestFile {
  std::vector<TestObject> objects;
  double ltscale = 2.5;
  std::string build() const;  // the whole file
};

TestObject makeObject(int type, uint64_t handle, bool entity, int mode, uint64_t owner,
                      void (*data)(DwgBitWriter&, const void*), void (*handles)(DwgBitWriter&, const void*),
                      const void* ctx, int dataBitsShort = 0);

// The minimal drawing: tables, the two space blocks, a LINE (handle 0x20) and a CIRCLE (0x21)
// in model space.
DwgTestFile minimalDrawing();
// The data of the minimal drawing's CIRCLE: centre (4, 5, 0), radius 2.75, no thickness, the
// default extrusion.
void circleData(DwgBitWriter& w, const void*);
// Like the minimal drawing, with `lines` (at least one) LINEs from handle 0x20 on and no CIRCLE.
DwgTestFile lineDrawing(size_t lines);

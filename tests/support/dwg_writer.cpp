/*
 * Packs objects into bit streams, wraps each with its size and CRC, and lays them out as one file
 * image in memory. makeObject runs callbacks for the type-specific data and handles; drawingFrame
 * calls it for the tables and space blocks, and minimalDrawing and lineDrawing append the
 * model-space entities. DwgTestFile::build then places the header variables, the empty class
 * section, the objects and the object map in turn. The file header is filled in last, because it
 * holds the addresses and sizes of what follows it. Handles are fixed numbers that headerVars and
 * drawingFrame must agree on.
 */
#include "tests/support/dwg_writer.h"

#include <cmath>
#include <cstring>

void DwgBitWriter::RD(double d) {
  // The double's bits go out low byte first, through RC, so the value need not start on a byte
  // boundary.
  uint64_t b;
  std::memcpy(&b, &d, 8);
  for (int k = 0; k < 8; ++k) RC(unsigned(b >> (8 * k)) & 0xFF);
}
// BS(7) becomes code 1 and one byte, ten bits in all, and BS(256) is code 3 alone. Negative values
// and larger ones are refused, and the caller then writes code 0 and the full width.
bool DwgBitWriter::smallValue(int64_t v, bool shortForm) {
  if (v == 0) {
    BB(2);
  } else if (shortForm && v == 256) {
    BB(3);
  } else if (v > 0 && v < 256) {
    BB(1);
    RC(unsigned(v));
  } else {
    return false;
  }
  return true;
}
void DwgBitWriter::BS(int v) {
  if (smallValue(v, true)) return;
  BB(0);
  // The cast keeps the low 16 bits, so -1 goes out as FFFF.
  RS(unsigned(uint16_t(v)));
}
void DwgBitWriter::BL(int32_t v) {
  if (smallValue(v, false)) return;
  BB(0);
  RL(uint32_t(v));
}
void DwgBitWriter::BD(double d) {
  // -0.0 compares equal to 0.0, so the sign test sends it to the full form, where its sign bit
  // survives.
  if (d == 0.0 && !std::signbit(d)) {
    BB(2);
    return;
  }
  if (d == 1.0) {
    BB(1);
    return;
  }
  BB(0);
  RD(d);
}
// The first byte holds the code in its high half and the byte count in its low half; the value
// follows high byte first without leading zeros. H(5, 0x10) gives 51 10, and a null handle H(5, 0)
// is the single byte 50.
void DwgBitWriter::H(unsigned code, uint64_t value) {
  unsigned n = 0;
  for (uint64_t v = value; v; v >>= 8) ++n;
  RC(code << 4 | n);
  for (int k = int(n) - 1; k >= 0; --k) RC(unsigned(value >> (8 * k)) & 0xFF);
}
void DwgBitWriter::T(const std::string& s) {
  BS(int(s.size()));
  for (char c : s) RC(uint8_t(c));
}
// The 32 bits must have been written already, since this changes bytes in place and never grows
// the buffer. Bits are cleared as well as set, so the old content does not matter.
void DwgBitWriter::patchRL(uint64_t at, uint32_t v) {
  for (int k = 0; k < 32; ++k) {
    uint64_t p = at + uint64_t(k);
    // RL sends the low byte first but each byte's high bit first, so k = 0 takes bit 7 of the
    // value, k = 7 bit 0 and k = 8 bit 15.
    unsigned bit = (v >> (8 * (k / 8) + (7 - k % 8))) & 1;
    uint8_t mask = uint8_t(0x80 >> (p & 7));
    if (bit)
      bytes_[p >> 3] |= mask;
    else
      bytes_[p >> 3] &= uint8_t(~mask);
  }
}

// Works bit by bit from the low end with the reflected polynomial 0xA001, without a table. The
// callers below all start from 0xC0C1.
uint16_t testCrc16(uint16_t seed, const uint8_t* p, size_t n) {
  uint16_t crc = seed;
  for (size_t k = 0; k < n; ++k) {
    crc ^= p[k];
    for (int j = 0; j < 8; ++j) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

namespace {

// Sizes go out in words of 15 bits, low word first, with 0x8000 set when another word follows:
// 0x12345 gives A345 and 0002, stored as 45 A3 02 00. Two words are the most written, which holds
// values below 2^30.
void putMS(std::vector<uint8_t>& out, uint32_t v) {
  if (v < 0x8000) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
  } else {
    unsigned w0 = (v & 0x7FFF) | 0x8000, w1 = v >> 15;
    out.push_back(uint8_t(w0 & 0xFF));
    out.push_back(uint8_t(w0 >> 8));
    out.push_back(uint8_t(w1 & 0xFF));
    out.push_back(uint8_t(w1 >> 8));
  }
}

// Seven bits a byte, low bits first, with 0x80 set while more follow. A signed value gives up bit
// 0x40 of its last byte to the sign, so that byte carries only six bits: 100 is 64 unsigned but E4
// 00 signed, and -5 is 45.
void putMC(std::vector<uint8_t>& out, int64_t v, bool isSigned) {
  bool neg = isSigned && v < 0;
  uint64_t u = uint64_t(neg ? -v : v);
  for (;;) {
    unsigned last = isSigned ? 0x3F : 0x7F;
    if (u <= last) {
      out.push_back(uint8_t(u | (neg ? 0x40 : 0)));
      return;
    }
    out.push_back(uint8_t((u & 0x7F) | 0x80));
    u >>= 7;
  }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// This mark closes the file header after its CRC. The two below open their sections, and
// framedSection derives the closing marks from them.
const uint8_t kHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const uint8_t kVarsStart[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kClassesStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                   0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

// The CRC covers the size field and the data but not the opening mark. The closing mark is the
// opening one with each byte inverted.
std::vector<uint8_t> framedSection(const uint8_t* start, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(start, start + 16);
  std::vector<uint8_t> body;
  put32(body, uint32_t(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  uint16_t crc = testCrc16(0xC0C1, body.data(), body.size());
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(uint8_t(crc & 0xFF));
  out.push_back(uint8_t(crc >> 8));
  for (int k = 0; k < 16; ++k) out.push_back(uint8_t(~start[k]));
  return out;
}

// Header variables of R2000 in stored order: kinds with counts. H values come from `handles`.
std::vector<uint8_t> headerVars(double ltscale) {
  // Nothing in the stream names a variable, so the kinds, counts and order of these calls are the
  // layout: one bit too many or too few shifts everything after it.
  DwgBitWriter w;
  // The lambdas below capture nothing, which lets them convert to the plain function pointer taken
  // here.
  auto n = [&](int count, void (*f)(DwgBitWriter&)) {
    for (int k = 0; k < count; ++k) f(w);
  };
  auto bd = [](DwgBitWriter& x) { x.BD(0); };
  auto b = [](DwgBitWriter& x) { x.B(0); };
  auto bs = [](DwgBitWriter& x) { x.BS(0); };
  auto bl = [](DwgBitWriter& x) { x.BL(0); };
  auto t = [](DwgBitWriter& x) { x.T(""); };
  auto rd = [](DwgBitWriter& x) { x.RD(0); };
  auto hnull = [](DwgBitWriter& x) { x.H(5, 0); };
  n(4, bd);
  n(4, t);
  n(2, bl);
  hnull(w);
  n(2, b);
  n(7, b);
  n(4, b);
  n(2, b);
  n(3, b);
  n(2, b);
  bs(w);
  n(5, bs);
  bs(w);
  bs(w);
  n(19, bs);
  w.BD(ltscale);
  n(20, bd);
  t(w);
  n(4, bl);
  n(4, bl);
  w.BS(256);     // CECOLOR
  w.H(0, 0x40);  // HANDSEED
  w.H(5, 0x10);  // CLAYER
  n(4, hnull);   // TEXTSTYLE, CELTYPE, DIMSTYLE, CMLSTYLE
  bd(w);         // PSVPSCALE
  // The same run of settings for paper space, then for model space.
  for (int space = 0; space < 2; ++space) {
    n(9, bd);
    n(4, rd);
    bd(w);
    n(9, bd);
    hnull(w);
    hnull(w);
    bs(w);
    hnull(w);
    n(18, bd);
  }
  n(2, t);
  n(9, bd);
  n(6, b);
  n(3, bs);
  n(8, bd);
  bd(w);
  b(w);
  bs(w);
  n(4, b);
  n(3, bs);
  n(11, bs);
  n(2, b);
  n(4, bs);
  b(w);
  bs(w);
  n(5, hnull);
  n(2, bs);
  // The handles of the control objects in drawingFrame, which has none with handle 4; 0xB below is
  // one more, and 0xC is the dictionary.
  const uint64_t controls[9] = {1, 2, 3, 5, 6, 7, 8, 9, 0xA};
  for (uint64_t h : controls) w.H(3, h);
  w.H(3, 0xB);
  hnull(w);
  hnull(w);
  w.H(3, 0xC);
  n(2, bs);
  n(2, t);
  n(3, hnull);
  w.BL(0x2A1D);
  bs(w);
  bs(w);
  n(2, t);
  w.H(5, 0x1B);  // *PAPER_SPACE
  w.H(5, 0x18);  // *MODEL_SPACE
  // The ByLayer linetype record, then ByBlock.
  w.H(5, 0x15);
  w.H(5, 0x14);
  hnull(w);
  n(4, bs);
  return w.bytes();
}

}  // namespace

TestObject makeObject(int type, uint64_t handle, bool entity, int mode, uint64_t owner,
                      void (*data)(DwgBitWriter&, const void*), void (*handles)(DwgBitWriter&, const void*),
                      const void* ctx, int dataBitsShort) {
  DwgBitWriter w;
  w.BS(type);
  // Where the handles start is known only once the data is written, so 32 zero bits hold the place
  // until patchRL fills them.
  uint64_t sizeAt = w.bitPos();
  w.RL(0);
  w.H(0, handle);
  w.BS(0);  // no extended data
  if (entity) {
    w.B(0);  // no graphics
    w.BB(unsigned(mode));
    w.BL(0);  // reactors
    w.B(1);   // no links: previous and next are the neighbouring handles
    w.BS(256);
    w.BD(1.0);
    w.BB(0);
    w.BB(0);
    w.BS(0);
    w.RC(29);
  } else {
    w.BL(0);
  }
  if (data) data(w, ctx);
  // The position counts bits from the start of the body, type included. A non-zero dataBitsShort
  // records it that much too early: data ending at bit 200 with a shortfall of 3 records 197,
  // while the first handle is written at 203 after the padding.
  uint64_t hsStart = w.bitPos() - uint64_t(dataBitsShort);
  w.patchRL(sizeAt, uint32_t(hsStart));
  // Bits written past the recorded start overlap the handles: pad so they stay apart.
  if (dataBitsShort)
    for (int k = 0; k < dataBitsShort; ++k) w.B(0);
  // An entity of another mode leaves its owner out, so the value passed for it goes unused.
  if (!entity || mode == 0) w.H(4, owner);
  w.H(3, 0);                 // extension dictionary
  if (entity) w.H(5, 0x10);  // layer "0"
  if (handles) handles(w, ctx);
  std::vector<uint8_t>& body = w.bytes();
  TestObject o;
  o.handle = handle;
  // The size counts the body's whole bytes, without itself or the CRC; the CRC below covers the
  // size as well as the body.
  putMS(o.bytes, uint32_t(body.size()));
  o.bytes.insert(o.bytes.end(), body.begin(), body.end());
  uint16_t crc = testCrc16(0xC0C1, o.bytes.data(), o.bytes.size());
  o.bytes.push_back(uint8_t(crc & 0xFF));
  o.bytes.push_back(uint8_t(crc >> 8));
  return o;
}

std::string DwgTestFile::build() const {
  std::vector<uint8_t> vars = framedSection(kVarsStart, headerVars(ltscale));
  std::vector<uint8_t> classes = framedSection(kClassesStart, {});
  // 25 bytes of fixed fields, six records of nine bytes, the CRC and the end mark make 97. They
  // are reserved as zeros now so that file.size() gives true addresses from here on.
  const size_t headerSize = 0x19 + 9 * 6 + 2 + 16;
  std::vector<uint8_t> file(headerSize, 0);
  uint32_t varsAt = uint32_t(file.size());
  file.insert(file.end(), vars.begin(), vars.end());
  uint32_t classesAt = uint32_t(file.size());
  file.insert(file.end(), classes.begin(), classes.end());
  std::vector<std::pair<uint64_t, uint32_t>> where;
  // An object's address is the file's size just before it is appended, which is the offset of its
  // size field.
  for (const TestObject& o : objects) {
    where.push_back({o.handle, uint32_t(file.size())});
    file.insert(file.end(), o.bytes.begin(), o.bytes.end());
  }
  // Object map: chunks of pairs (each at most 2032 bytes with its size, the handle and offset
  // counted from zero again in each), then the empty chunk.
  uint32_t mapAt = uint32_t(file.size());
  std::vector<std::vector<uint8_t>> chunks(1);
  uint64_t lastH = 0;
  int64_t lastOff = 0;
  for (auto& [h, off] : where) {
    std::vector<uint8_t> pair;
    // The handle step is written unsigned, so objects must be listed with rising handles; only the
    // offset step has a sign.
    putMC(pair, int64_t(h - lastH), false);
    putMC(pair, int64_t(off) - lastOff, true);
    // With the two size bytes, 2030 bytes of pairs reach the limit of 2032. A pair that does not
    // fit moves whole to a new chunk and is encoded again, because its differences refer to an
    // object in the chunk before.
    if (chunks.back().size() + pair.size() > 2030) {
      chunks.emplace_back();
      pair.clear();
      putMC(pair, int64_t(h), false);
      putMC(pair, int64_t(off), true);
    }
    chunks.back().insert(chunks.back().end(), pair.begin(), pair.end());
    lastH = h;
    lastOff = off;
  }
  // Size and CRC are stored high byte first here, unlike elsewhere in the file. The size counts
  // itself but not the CRC, so the empty chunk starts 00 02.
  auto chunk = [&](const std::vector<uint8_t>& body) {
    size_t size = body.size() + 2;
    std::vector<uint8_t> c{uint8_t(size >> 8), uint8_t(size & 0xFF)};
    c.insert(c.end(), body.begin(), body.end());
    uint16_t crc = testCrc16(0xC0C1, c.data(), c.size());
    c.push_back(uint8_t(crc >> 8));
    c.push_back(uint8_t(crc & 0xFF));
    file.insert(file.end(), c.begin(), c.end());
  };
  for (const auto& pairs : chunks) chunk(pairs);
  chunk({});
  // The map's size takes in each chunk's size and CRC, and the empty chunk too.
  uint32_t mapSize = uint32_t(file.size()) - mapAt;
  // File header.
  std::memcpy(file.data(), "AC1015", 6);
  file[0x0B] = 6;
  file[0x0C] = 1;
  file[0x13] = 30;
  file[0x15] = 6;
  struct Loc {
    uint32_t addr, size;
  } locs[6] = {
      {varsAt, uint32_t(vars.size())}, {classesAt, uint32_t(classes.size())}, {mapAt, mapSize}, {0, 0}, {0, 0}, {0, 0}};
  // Each record is its number, address and size, low byte first. Record 2, at 0x19 + 18 = 0x2B,
  // locates the object map; records 3 to 5 have address and size zero.
  for (int k = 0; k < 6; ++k) {
    uint8_t* r = file.data() + 0x19 + 9 * k;
    r[0] = uint8_t(k);
    for (int j = 0; j < 4; ++j) r[1 + j] = uint8_t(locs[k].addr >> (8 * j));
    for (int j = 0; j < 4; ++j) r[5 + j] = uint8_t(locs[k].size >> (8 * j));
  }
  // The CRC covers the 79 bytes before it, so it has to follow every write to those fields.
  size_t crcAt = 0x19 + 9 * 6;
  uint16_t crc = testCrc16(0xC0C1, file.data(), crcAt);
  file[crcAt] = uint8_t(crc & 0xFF);
  file[crcAt + 1] = uint8_t(crc >> 8);
  std::memcpy(file.data() + crcAt + 2, kHeaderEnd, 16);
  return std::string(file.begin(), file.end());
}

namespace {

// What controlData and controlHandles read through makeObject's context pointer. The extra handles
// follow the entries and are left out when zero; dimstyle adds one byte to the data.
struct Control {
  std::vector<uint64_t> entries;
  uint64_t extra1 = 0, extra2 = 0;
  bool dimstyle = false;
};
// Only blockHeaderHandles reads the four handles: the BLOCK entity, the first and last entity, and
// the ENDBLK.
struct Record {
  std::string name;
  uint64_t a = 0, b = 0, c = 0, d = 0;
};

void controlData(DwgBitWriter& w, const void* p) {
  auto* c = static_cast<const Control*>(p);
  // The extra handles are not counted: the block control object writes 0 here and still lists both
  // space blocks.
  w.BL(int32_t(c->entries.size()));
  if (c->dimstyle) w.RC(0);
}
void controlHandles(DwgBitWriter& w, const void* p) {
  auto* c = static_cast<const Control*>(p);
  for (uint64_t h : c->entries) w.H(2, h);
  if (c->extra1) w.H(3, c->extra1);
  if (c->extra2) w.H(3, c->extra2);
}
void recordCommon(DwgBitWriter& w, const Record* r) {
  w.T(r->name);
  w.B(0);
  w.BS(0);
  w.B(0);
}
void layerData(DwgBitWriter& w, const void* p) {
  recordCommon(w, static_cast<const Record*>(p));
  w.BS(16);  // plottable
  w.BS(7);
}
void layerHandles(DwgBitWriter& w, const void*) {
  w.H(5, 0);     // xref block
  w.H(5, 0);     // plot style
  w.H(5, 0x15);  // linetype
}
void ltypeData(DwgBitWriter& w, const void* p) {
  recordCommon(w, static_cast<const Record*>(p));
  w.T("");
  w.BD(0);
  w.RC('A');
  w.RC(0);
  // The 256-byte text area is present even though the pattern has no dashes.
  for (int k = 0; k < 256; ++k) w.RC(0);
}
void xrefOnly(DwgBitWriter& w, const void*) { w.H(5, 0); }
void blockHeaderData(DwgBitWriter& w, const void* p) {
  recordCommon(w, static_cast<const Record*>(p));
  for (int k = 0; k < 5; ++k) w.B(0);
  w.BD(0);
  w.BD(0);
  w.BD(0);
  w.T("");
  w.RC(0);  // no INSERTs
  w.T("");
  w.BL(0);
}
void blockHeaderHandles(DwgBitWriter& w, const void* p) {
  auto* r = static_cast<const Record*>(p);
  w.H(5, 0);  // xref block
  w.H(3, r->a);
  // First and last entity, both null for the empty paper space.
  w.H(4, r->b);
  w.H(4, r->c);
  w.H(3, r->d);
  w.H(5, 0);  // layout
}
void blockData(DwgBitWriter& w, const void* p) { w.T(static_cast<const Record*>(p)->name); }
// The line runs from (1.5, -2, 0) to (11.25, 7, 0). Each start coordinate is followed by its end
// coordinate, and code 3 says that the end value is written in full instead of being taken from
// the start.
void lineData(DwgBitWriter& w, const void*) {
  w.B(1);  // z values are zero
  w.RD(1.5);
  w.BB(3);
  w.RD(11.25);  // end x in full
  w.RD(-2.0);
  w.BB(3);
  w.RD(7.0);
  w.B(1);  // thickness 0
  w.B(1);  // extrusion (0, 0, 1)
}
// With no entries there are no names to write and no handles, so the dictionary is made without a
// handle callback.
void dictData(DwgBitWriter& w, const void*) {
  w.BL(0);
  w.BS(1);
  w.RC(0);
}

}  // namespace

void circleData(DwgBitWriter& w, const void*) {
  w.BD(4.0);
  w.BD(5.0);
  w.BD(0.0);
  w.BD(2.75);
  w.B(1);
  w.B(1);
}

namespace {

// Everything but the model-space entities: tables, the two space blocks; model space runs from
// entity `first` to `last`.
DwgTestFile drawingFrame(uint64_t first, uint64_t last) {
  static const Control blockCtl{{}, 0x18, 0x1B, false}, layerCtl{{0x10}, 0, 0, false}, emptyCtl{{}, 0, 0, false},
      ltypeCtl{{}, 0x14, 0x15, false}, dimCtl{{}, 0, 0, true};
  static const Record layer0{"0"}, byBlock{"ByBlock"}, byLayer{"ByLayer"}, ps{"*Paper_Space", 0x1C, 0, 0, 0x1D},
      msBlock{"*Model_Space"}, psBlock{"*Paper_Space"};
  // Built anew on each call because it depends on the arguments. A local is enough, since
  // makeObject runs its callbacks before it returns and keeps no pointer to the context.
  const Record ms{"*Model_Space", 0x19, first, last, 0x1A};
  DwgTestFile f;
  auto& o = f.objects;
  o.push_back(makeObject(48, 0x1, false, 0, 0, controlData, controlHandles, &blockCtl));
  o.push_back(makeObject(50, 0x2, false, 0, 0, controlData, controlHandles, &layerCtl));
  o.push_back(makeObject(52, 0x3, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(56, 0x5, false, 0, 0, controlData, controlHandles, &ltypeCtl));
  o.push_back(makeObject(60, 0x6, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(62, 0x7, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(64, 0x8, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(66, 0x9, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(68, 0xA, false, 0, 0, controlData, controlHandles, &dimCtl));
  o.push_back(makeObject(70, 0xB, false, 0, 0, controlData, controlHandles, &emptyCtl));
  o.push_back(makeObject(42, 0xC, false, 0, 0, dictData, nullptr, nullptr));
  // From here each object names its owner: a table record its control object, a BLOCK or ENDBLK
  // its block record.
  o.push_back(makeObject(51, 0x10, false, 0, 0x2, layerData, layerHandles, &layer0));
  o.push_back(makeObject(57, 0x14, false, 0, 0x5, ltypeData, xrefOnly, &byBlock));
  o.push_back(makeObject(57, 0x15, false, 0, 0x5, ltypeData, xrefOnly, &byLayer));
  o.push_back(makeObject(49, 0x18, false, 0, 0x1, blockHeaderData, blockHeaderHandles, &ms));
  // Mode 0 makes makeObject write the owner handle.
  o.push_back(makeObject(4, 0x19, true, 0, 0x18, blockData, nullptr, &msBlock));
  o.push_back(makeObject(5, 0x1A, true, 0, 0x18, nullptr, nullptr, nullptr));
  o.push_back(makeObject(49, 0x1B, false, 0, 0x1, blockHeaderData, blockHeaderHandles, &ps));
  o.push_back(makeObject(4, 0x1C, true, 0, 0x1B, blockData, nullptr, &psBlock));
  o.push_back(makeObject(5, 0x1D, true, 0, 0x1B, nullptr, nullptr, nullptr));
  return f;
}

}  // namespace

DwgTestFile minimalDrawing() {
  // The block record names its first and last entity before they exist, so these must match the
  // handles given below. They must also be consecutive, as the entities are written without links.
  DwgTestFile f = drawingFrame(0x20, 0x21);
  f.objects.push_back(makeObject(19, 0x20, true, 2, 0, lineData, nullptr, nullptr));
  f.objects.push_back(makeObject(18, 0x21, true, 2, 0, circleData, nullptr, nullptr));
  return f;
}

DwgTestFile lineDrawing(size_t lines) {
  // Three lines take handles 0x20 to 0x22. With none, the last handle would fall before the first.
  DwgTestFile f = drawingFrame(0x20, 0x20 + lines - 1);
  // The same LINE under each handle, chained to its neighbours.
  for (size_t k = 0; k < lines; ++k)
    f.objects.push_back(makeObject(19, 0x20 + k, true, 2, 0, lineData, nullptr, nullptr));
  return f;
}

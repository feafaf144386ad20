// DWG releases 2.5 to 12 (AC1002 to AC1009): a byte-oriented file with header variables at fixed
// offsets, three entity sections and the tables as arrays of fixed-size records. Decoded into the
// tags a DXF of the same drawing would give.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dwg/dwg_bits.h"
#include "platform/dwg/dwg_decoder.h"
#include "platform/dwg/dwg_out.h"
#include "platform/dwg/readers.h"

namespace rvx::dwg {

namespace {

// Version order: AC1002, AC1003, AC1004, AC1006, AC1009.
enum : int { V25 = 0, V26 = 1, V9 = 2, V10 = 3, V11 = 4 };

// Returns the index of the version word in the first six bytes, or -1 when the data is shorter
// than that or names another release. "AC1006" gives 3, which equals V10. The word order must stay
// that of the version enum, because the result is used directly as ver_ and as an index into
// per-release arrays.
int preR13Index(const uint8_t* p, size_t n) {
  static const char* const words[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};
  if (n < 6) return -1;
  for (int k = 0; k < 5; ++k)
    if (std::memcmp(p, words[k], 6) == 0) return k;
  return -1;
}

uint16_t rs(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to 32 bits before the shift. Without that, a high byte of 0x80 or more
// would be shifted into the sign bit of an int.
uint32_t rl(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Gathers eight little-endian bytes into an integer, taking p[7] first so that it ends up highest,
// then copies the bits into a double. The copy needs no alignment of p, which matters because
// fields sit at odd offsets such as 0x1A3.
double rd(const uint8_t* p) {
  uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = (u << 8) | p[k];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// A bounded cursor over one record.
struct Cur {
  const uint8_t* p;
  const uint8_t* e;
  // Sticky: once a read does not fit, later reads return zero or an empty view and p stops moving.
  // Callers can therefore read a run of fields and test ok once at the end.
  bool ok = true;
  // Tests against the bytes left instead of forming p + n, which might lie beyond the buffer. With
  // 3 bytes left, d() fails, and a following rc() also gives 0 although one byte would have
  // fitted.
  bool need(size_t n) {
    if (!ok || size_t(e - p) < n) {
      ok = false;
      return false;
    }
    return true;
  }
  uint8_t rc() {
    if (!need(1)) return 0;
    return *p++;
  }
  uint16_t s() {
    if (!need(2)) return 0;
    uint16_t v = rs(p);
    p += 2;
    return v;
  }
  uint32_t l() {
    if (!need(4)) return 0;
    uint32_t v = rl(p);
    p += 4;
    return v;
  }
  double d() {
    if (!need(8)) return 0;
    double v = rd(p);
    p += 8;
    return v;
  }
  std::string_view str(size_t n) {
    if (!need(n)) return {};
    std::string_view v(reinterpret_cast<const char*>(p), n);
    p += n;
    return v;
  }
  // A string preceded by its 16-bit length. If the length itself cannot be read, n is 0 and str()
  // still returns an empty view because ok is already false.
  std::string_view rsStr() {
    size_t n = s();
    return str(n);
  }
  void skip(size_t n) {
    if (need(n)) p += n;
  }
};

// A zero-padded fixed-size name.
std::string_view fixedStr(const uint8_t* p, size_t n) {
  // Stops at the first zero or at n, so a name that fills its whole field needs no terminator.
  size_t k = 0;
  while (k < n && p[k]) ++k;
  return std::string_view(reinterpret_cast<const char*>(p), k);
}

// One table descriptor from the file header: the size and number of its records and the file
// offset of the first. present stays false for tables the release does not have, and emitTables()
// then leaves them out completely, while a table that exists with no records is still written.
struct Table {
  uint16_t recSize = 0, count = 0, flags = 0;
  uint32_t off = 0;
  bool present = false;
};

// One table record split into its common part and the rest. The name is a copy, but p points into
// the file data, so the record is usable only while that data lives. Bit 0x80 of flags marks an
// erased record, which is kept so that indices stored elsewhere in the file still match.
struct Record {
  uint8_t flags = 0;
  std::string name;
  const uint8_t* p = nullptr;  // the fields after the name (and the R11 "used" count)
  size_t n = 0;
};

// The values index tbl_, recs_, kFieldBytes, the descriptor offsets in readFileHeader() and the
// names in emitTables(). A new table must be put at the same place in all of them, with T_COUNT
// left last.
enum TableId { T_BLOCK, T_LAYER, T_STYLE, T_LTYPE, T_VIEW, T_UCS, T_VPORT, T_APPID, T_DIMSTYLE, T_COUNT };

// Bytes of fields after the name (and the R11 "used" count) that each table needs.
const size_t kFieldBytes[T_COUNT] = {4, 4, 8 * 3 + 1 + 8 + 128, 48 + 2 + 8 + 96, 8 + 16 + 8 + 24 + 2, 72, 216, 0, 287};

class R12Decoder {
 public:
  // ver must be an index from 0 to 4, since it is used unchecked on the per-release arrays. out
  // and pool are declared before o_, so both are already constructed when o_ is given them.
  R12Decoder(const uint8_t* data, size_t size, int ver) : data_(data), size_(size), ver_(ver), o_(out, pool) {}
  bool run();
  TagError err() const { return err_; }
  std::vector<OTag> out;
  std::string pool;
  std::vector<DwgDecoder::Warning> warnings;

 private:
  // Keeps the first error, so a later failure on the way out cannot hide the cause. It returns
  // false to let callers write the failure and the return in one statement.
  bool fail(TagError e, uint64_t pos) {
    if (err_ == TagError::None) {
      err_ = e;
      errPos_ = pos;
    }
    return false;
  }
  bool readFileHeader();
  bool readTable(TableId id);
  void emitHeader();
  void emitTables();
  bool emitBlocks();
  bool emitEntities();
  // Walks entity records from file offset `pos`; in a block, stops after its ENDBLK.
  bool walk(uint32_t pos, bool block);
  // Decodes one record at `pos` of `size` bytes; `type` without the erased bit.
  bool entity(uint32_t pos, uint16_t size, bool inBlock, bool* endblk);
  bool eed(Cur& c, size_t n);
  // Looks a name up by record index. An index past the table gives an empty view, which callers
  // replace with a default such as layer "0" or leave out. The view points into recs_, which is
  // filled by readFileHeader() and not changed while tags are being written.
  std::string_view recName(TableId t, unsigned idx) const {
    return idx < recs_[t].size() ? std::string_view(recs_[t][idx].name) : std::string_view();
  }
  std::string_view ltypeName(unsigned idx, bool wide) const;
  bool sectionOf(uint32_t pos, uint32_t* end) const;

  const uint8_t* data_;
  size_t size_;
  int ver_;
  TagOut o_;
  TagError err_ = TagError::None;
  uint64_t errPos_ = 0;
  // File offsets of the three entity sections, each start inclusive and each end exclusive. A
  // section with start equal to end contains no position, so sectionOf() does not match it.
  uint32_t entStart_ = 0, entEnd_ = 0, blkStart_ = 0, blkEnd_ = 0, extStart_ = 0, extEnd_ = 0;
  size_t hdrEnd_ = 0;
  Table tbl_[T_COUNT];
  std::vector<Record> recs_[T_COUNT];
  // Records visited so far and their limit. The count runs on across the walks of all blocks and
  // of the entity section, and is not reset between them.
  size_t steps_ = 0, maxSteps_ = 0;
  // SHAPE refers to its shape file, a STYLE record, by handle: the STYLE records get handles
  // above every handle of the file once the entities are read.
  std::vector<size_t> styleHandleTags_;                 // tag of each STYLE record's handle
  std::vector<std::pair<size_t, unsigned>> shapeRefs_;  // SHAPE tag, STYLE record index
  // The highest handle met on any decoded entity, raised by entity() and read by
  // finishStyleHandles() to choose numbers that are still free.
  uint64_t highHandle_ = 0;
  void finishStyleHandles();
};

// Finds the section that holds pos and sets end to that section's limit. If no section matches, it
// returns false and leaves end as it was.
bool R12Decoder::sectionOf(uint32_t pos, uint32_t* end) const {
  if (pos >= entStart_ && pos < entEnd_) {
    *end = entEnd_;
    return true;
  }
  if (pos >= blkStart_ && pos < blkEnd_) {
    *end = blkEnd_;
    return true;
  }
  if (pos >= extStart_ && pos < extEnd_) {
    *end = extEnd_;
    return true;
  }
  return false;
}

bool R12Decoder::readFileHeader() {
  // Where the header variables end, by release.
  static const size_t kHdrEnd[5] = {0x3D5, 0x3D5, 0x3EF, 0x512, 0x6BB};
  // This is the limit for the variables emitHeader() writes, and the file must be at least this
  // long. The length test below is what makes the fixed-offset reads in the rest of the header
  // stay inside the data.
  hdrEnd_ = kHdrEnd[ver_];
  if (size_ < hdrEnd_) return fail(TagError::Truncated, size_);
  const uint8_t* h = data_;
  if (rs(h + 0x0D) != 3) return fail(TagError::BadFileHeader, 0x0D);
  // Adds the two bytes at 0x6BB. Without them $VISRETAIN, whose field ends at 0x6BD, fails the
  // bounds test in emitHeader() and is left out.
  if (ver_ == V11 && rs(h + 0x11) >= 205 && size_ >= hdrEnd_ + 2) hdrEnd_ += 2;
  entStart_ = rl(h + 0x14);
  entEnd_ = rl(h + 0x18);
  blkStart_ = rl(h + 0x1C);
  // The top byte of the word is not part of the size, so it is masked off here and for the extra
  // section. A stored 0x40001000 means 0x1000 bytes.
  uint32_t blkSize = rl(h + 0x20) & 0xFFFFFF;
  extStart_ = rl(h + 0x24);
  uint32_t extSize = rl(h + 0x28) & 0xFFFFFF;
  if (entStart_ > entEnd_ || entEnd_ > size_ || entStart_ < 0x5E) return fail(TagError::BadFileHeader, 0x14);
  // Compares the size with the bytes after the start. Adding start and size first could wrap
  // around in 32 bits and let a huge size pass. Once this holds, the sums for blkEnd_ and extEnd_
  // below cannot overflow.
  if (blkStart_ > size_ || blkSize > size_ - blkStart_) return fail(TagError::BadFileHeader, 0x1C);
  if (extStart_ > size_ || extSize > size_ - extStart_) return fail(TagError::BadFileHeader, 0x24);
  blkEnd_ = blkStart_ + blkSize;
  extEnd_ = extStart_ + extSize;
  // Every record is at least 4 bytes: a bound on the walk, whatever the JUMPs say.
  maxSteps_ = (size_t(entEnd_ - entStart_) + blkSize + extSize) / 4 + 16;

  // Descriptor offsets in TableId order. The first five are 10 bytes apart, the size of one
  // descriptor: three words and a 32-bit offset.
  static const uint32_t kDesc[T_COUNT] = {0x2C, 0x36, 0x40, 0x4A, 0x54, 0x3EF, 0x500, 0x512, 0x522};
  for (int t = 0; t < T_COUNT; ++t) {
    // Skipped tables keep the default Table, with present false and no records. Their descriptor
    // offsets lie past the shortest header of the older releases, so they must not be read there.
    if ((t == T_UCS || t == T_VPORT) && ver_ < V10) continue;
    if ((t == T_APPID || t == T_DIMSTYLE) && ver_ < V11) continue;
    const uint8_t* d = h + kDesc[t];
    Table& tb = tbl_[t];
    tb.recSize = rs(d);
    tb.count = rs(d + 2);
    tb.flags = rs(d + 4);
    tb.off = rl(d + 6);
    tb.present = true;
    // All tables are loaded before any tag is written, because records refer to one another by
    // index. A LAYER, for example, takes its linetype name from LTYPE, which is loaded after it.
    if (!readTable(TableId(t))) return false;
  }
  return true;
}

bool R12Decoder::readTable(TableId id) {
  const Table& tb = tbl_[id];
  if (tb.count == 0) return true;
  // Each record opens with a flag byte and a 32-byte name. R11 adds a word after the name and a
  // checksum word at the end, giving a head of 35 and a tail of 2, against 33 and 0 before.
  size_t head = 1 + 32 + (ver_ == V11 ? 2 : 0);
  size_t tail = ver_ == V11 ? 2 : 0;
  // Makes sure every record holds the fields emitTables() reads without a check of its own. An R11
  // LAYER record must have at least 35 + 2 + 4 = 41 bytes, an older one 37. Longer records are
  // accepted.
  if (tb.recSize < head + tail + kFieldBytes[id]) return fail(TagError::BadSection, 0x2C);
  // The product is taken in 64 bits, since a 16-bit size times a 16-bit count can exceed what a
  // signed int holds.
  if (tb.off > size_ || uint64_t(tb.recSize) * tb.count > size_ - tb.off) return fail(TagError::BadSection, tb.off);
  recs_[id].reserve(tb.count);
  for (unsigned k = 0; k < tb.count; ++k) {
    const uint8_t* p = data_ + tb.off + size_t(k) * tb.recSize;
    // The checksum covers the record without its own last two bytes. A mismatch is only reported
    // here and the record is still loaded, because dropping it would shift the index of each
    // record after it. entity() instead drops an entity whose checksum fails.
    if (ver_ == V11 && gDwgCheckObjectCrc && dwgCrc16(0xC0C1, p, tb.recSize - 2u) != rs(p + tb.recSize - 2)) {
      warnings.push_back({TagError::CrcMismatch, 0, uint64_t(p - data_)});
    }
    Record r;
    r.flags = p[0];
    r.name = std::string(fixedStr(p + 1, 32));
    // Anonymous blocks are stored as "*D", "*U"...: numbered by their record, as a DXF of the
    // drawing names them, so that each stays its own block.
    if (id == T_BLOCK && r.name.size() == 2 && r.name[0] == '*') r.name += std::to_string(k);
    r.p = p + head;
    r.n = tb.recSize - head - tail;
    recs_[id].push_back(std::move(r));
  }
  return true;
}

// The two special linetypes are stored as reserved indices, whose values depend on the width of
// the field: 32767 and 32766 in a wide one, 256 and 255 otherwise. They are tested before the
// table lookup. A plain index outside the table gives an empty name.
std::string_view R12Decoder::ltypeName(unsigned idx, bool wide) const {
  if (wide ? idx == 32767 : idx == 256) return "BYLAYER";
  if (wide ? idx == 32766 : idx == 255) return "BYBLOCK";
  return recName(T_LTYPE, idx);
}

// ---- header ----------------------------------------------------------------------------------

enum HType : uint8_t { H_RS, H_RC, H_RD, H_ANG, H_2RD, H_3RD, H_STR, H_DATE, H_LAYER, H_STYLE, H_LTYPE, H_UCS };

// Describes one header variable: where it lies in the file, how its bytes are read, and the DXF
// group code its value is written under. For points the code is that of the first coordinate.
struct HVar {
  uint16_t off;
  uint8_t type;
  uint8_t len;  // strings: field size
  int16_t code;
  const char* name;
};

// Variables are written in the order of this list. A row needs no release of its own: emitHeader()
// drops it when its field would end past hdrEnd_.
const HVar kVars[] = {
    {0x05E, H_3RD, 0, 10, "$INSBASE"},     {0x078, H_3RD, 0, 10, "$EXTMIN"},    {0x090, H_3RD, 0, 10, "$EXTMAX"},
    {0x0A8, H_2RD, 0, 10, "$LIMMIN"},      {0x0B8, H_2RD, 0, 10, "$LIMMAX"},    {0x0C8, H_2RD, 0, 10, "$VIEWCTR"},
    {0x0E0, H_RD, 0, 40, "$VIEWSIZE"},     {0x0E8, H_RS, 0, 70, "$SNAPMODE"},   {0x0EA, H_2RD, 0, 10, "$SNAPUNIT"},
    {0x0FA, H_2RD, 0, 10, "$SNAPBASE"},    {0x10A, H_ANG, 0, 50, "$SNAPANG"},   {0x112, H_RS, 0, 70, "$SNAPSTYLE"},
    {0x114, H_RS, 0, 70, "$SNAPISOPAIR"},  {0x116, H_RS, 0, 70, "$GRIDMODE"},   {0x118, H_2RD, 0, 10, "$GRIDUNIT"},
    {0x128, H_RS, 0, 70, "$ORTHOMODE"},    {0x12A, H_RS, 0, 70, "$REGENMODE"},  {0x12C, H_RS, 0, 70, "$FILLMODE"},
    {0x12E, H_RS, 0, 70, "$QTEXTMODE"},    {0x130, H_RS, 0, 70, "$DRAGMODE"},   {0x132, H_RD, 0, 40, "$LTSCALE"},
    {0x13A, H_RD, 0, 40, "$TEXTSIZE"},     {0x142, H_RD, 0, 40, "$TRACEWID"},   {0x14A, H_LAYER, 0, 8, "$CLAYER"},
    {0x164, H_RS, 0, 70, "$LUNITS"},       {0x166, H_RS, 0, 70, "$LUPREC"},     {0x168, H_RS, 0, 70, "$AXISMODE"},
    {0x16A, H_2RD, 0, 10, "$AXISUNIT"},    {0x17A, H_RD, 0, 40, "$SKETCHINC"},  {0x182, H_RD, 0, 40, "$FILLETRAD"},
    {0x18A, H_RS, 0, 70, "$AUNITS"},       {0x18C, H_RS, 0, 70, "$AUPREC"},     {0x18E, H_STYLE, 0, 7, "$TEXTSTYLE"},
    {0x190, H_RS, 0, 70, "$OSMODE"},       {0x192, H_RS, 0, 70, "$ATTMODE"},    {0x1A3, H_RD, 0, 40, "$DIMSCALE"},
    {0x1AB, H_RD, 0, 40, "$DIMASZ"},       {0x1B3, H_RD, 0, 40, "$DIMEXO"},     {0x1BB, H_RD, 0, 40, "$DIMDLI"},
    {0x1C3, H_RD, 0, 40, "$DIMEXE"},       {0x1CB, H_RD, 0, 40, "$DIMTP"},      {0x1D3, H_RD, 0, 40, "$DIMTM"},
    {0x1DB, H_RD, 0, 40, "$DIMTXT"},       {0x1E3, H_RD, 0, 40, "$DIMCEN"},     {0x1EB, H_RD, 0, 40, "$DIMTSZ"},
    {0x1F3, H_RC, 0, 70, "$DIMTOL"},       {0x1F4, H_RC, 0, 70, "$DIMLIM"},     {0x1F5, H_RC, 0, 70, "$DIMTIH"},
    {0x1F6, H_RC, 0, 70, "$DIMTOH"},       {0x1F7, H_RC, 0, 70, "$DIMSE1"},     {0x1F8, H_RC, 0, 70, "$DIMSE2"},
    {0x1F9, H_RC, 0, 70, "$DIMTAD"},       {0x1FA, H_RS, 0, 70, "$LIMCHECK"},   {0x229, H_RD, 0, 40, "$ELEVATION"},
    {0x231, H_RD, 0, 40, "$THICKNESS"},    {0x2E3, H_RS, 0, 70, "$BLIPMODE"},   {0x2E5, H_RC, 0, 70, "$DIMZIN"},
    {0x2E6, H_RD, 0, 40, "$DIMRND"},       {0x2EE, H_RD, 0, 40, "$DIMDLE"},     {0x2F6, H_STR, 33, 1, "$DIMBLK"},
    {0x319, H_RS, 0, 70, "$COORDS"},       {0x31B, H_RS, 0, 62, "$CECOLOR"},    {0x31D, H_LTYPE, 0, 6, "$CELTYPE"},
    {0x31F, H_DATE, 0, 40, "$TDCREATE"},   {0x327, H_DATE, 0, 40, "$TDUPDATE"}, {0x32F, H_DATE, 0, 40, "$TDINDWG"},
    {0x337, H_DATE, 0, 40, "$TDUSRTIMER"}, {0x33F, H_RS, 0, 70, "$USRTIMER"},   {0x341, H_RS, 0, 70, "$FASTZOOM"},
    {0x343, H_RS, 0, 70, "$SKPOLY"},       {0x353, H_ANG, 0, 50, "$ANGBASE"},   {0x35B, H_RS, 0, 70, "$ANGDIR"},
    {0x35D, H_RS, 0, 70, "$PDMODE"},       {0x35F, H_RD, 0, 40, "$PDSIZE"},     {0x367, H_RD, 0, 40, "$PLINEWID"},
    {0x36F, H_RS, 0, 70, "$USERI1"},       {0x371, H_RS, 0, 70, "$USERI2"},     {0x373, H_RS, 0, 70, "$USERI3"},
    {0x375, H_RS, 0, 70, "$USERI4"},       {0x377, H_RS, 0, 70, "$USERI5"},     {0x379, H_RD, 0, 40, "$USERR1"},
    {0x381, H_RD, 0, 40, "$USERR2"},       {0x389, H_RD, 0, 40, "$USERR3"},     {0x391, H_RD, 0, 40, "$USERR4"},
    {0x399, H_RD, 0, 40, "$USERR5"},       {0x3A1, H_RC, 0, 70, "$DIMALT"},     {0x3A2, H_RC, 0, 70, "$DIMALTD"},
    {0x3A3, H_RC, 0, 70, "$DIMASO"},       {0x3A4, H_RC, 0, 70, "$DIMSHO"},     {0x3A5, H_STR, 16, 1, "$DIMPOST"},
    {0x3B5, H_STR, 16, 1, "$DIMAPOST"},    {0x3C5, H_RD, 0, 40, "$DIMALTF"},    {0x3CD, H_RD, 0, 40, "$DIMLFAC"},
    {0x3D5, H_RS, 0, 70, "$SPLINESEGS"},   {0x3D7, H_RS, 0, 70, "$SPLFRAME"},   {0x3D9, H_RS, 0, 70, "$ATTREQ"},
    {0x3DB, H_RS, 0, 70, "$ATTDIA"},       {0x3DD, H_RD, 0, 40, "$CHAMFERA"},   {0x3E5, H_RD, 0, 40, "$CHAMFERB"},
    {0x3ED, H_RS, 0, 70, "$MIRRTEXT"},     {0x3FB, H_3RD, 0, 10, "$UCSORG"},    {0x413, H_3RD, 0, 10, "$UCSXDIR"},
    {0x42B, H_3RD, 0, 10, "$UCSYDIR"},     {0x47D, H_RC, 0, 70, "$DIMTOFL"},    {0x47E, H_STR, 33, 1, "$DIMBLK1"},
    {0x49F, H_STR, 33, 1, "$DIMBLK2"},     {0x4C0, H_RC, 0, 70, "$DIMSAH"},     {0x4C1, H_RC, 0, 70, "$DIMTIX"},
    {0x4C2, H_RC, 0, 70, "$DIMSOXD"},      {0x4C3, H_RD, 0, 40, "$DIMTVP"},     {0x4F6, H_RS, 0, 70, "$SURFU"},
    {0x4F8, H_RS, 0, 70, "$SURFV"},        {0x4FA, H_RS, 0, 70, "$SURFTYPE"},   {0x4FC, H_RS, 0, 70, "$SURFTAB1"},
    {0x4FE, H_RS, 0, 70, "$SURFTAB2"},     {0x50A, H_RS, 0, 70, "$FLATLAND"},   {0x50C, H_RS, 0, 70, "$SPLINETYPE"},
    {0x510, H_UCS, 0, 2, "$UCSNAME"},      {0x51C, H_RS, 0, 70, "$WORLDVIEW"},  {0x531, H_RS, 0, 70, "$DIMCLRD"},
    {0x533, H_RS, 0, 70, "$DIMCLRE"},      {0x535, H_RS, 0, 70, "$DIMCLRT"},    {0x537, H_RS, 0, 70, "$SHADEDGE"},
    {0x539, H_RS, 0, 70, "$SHADEDIF"},     {0x53D, H_RS, 0, 70, "$UNITMODE"},   {0x5DF, H_RD, 0, 40, "$DIMTFAC"},
    {0x5E7, H_3RD, 0, 10, "$PUCSORG"},     {0x5FF, H_3RD, 0, 10, "$PUCSXDIR"},  {0x617, H_3RD, 0, 10, "$PUCSYDIR"},
    {0x62F, H_UCS, 0, 2, "$PUCSNAME"},     {0x631, H_RS, 0, 70, "$TILEMODE"},   {0x633, H_RS, 0, 70, "$PLIMCHECK"},
    {0x637, H_3RD, 0, 10, "$PEXTMIN"},     {0x64F, H_3RD, 0, 10, "$PEXTMAX"},   {0x667, H_2RD, 0, 10, "$PLIMMIN"},
    {0x677, H_2RD, 0, 10, "$PLIMMAX"},     {0x687, H_3RD, 0, 10, "$PINSBASE"},  {0x6A9, H_RS, 0, 70, "$MAXACTVP"},
    {0x6AB, H_RD, 0, 40, "$DIMGAP"},       {0x6B3, H_RD, 0, 40, "$PELEVATION"}, {0x6BB, H_RS, 0, 70, "$VISRETAIN"},
};

// Bytes a variable takes in the file, used for the bounds test in emitHeader(). The default of 2
// covers plain words and also layers, styles, linetypes and UCSs, which are stored as 16-bit
// record indices.
size_t hvarSize(const HVar& v) {
  switch (v.type) {
    case H_RC:
      return 1;
    case H_RD:
    case H_ANG:
      return 8;
    case H_2RD:
      return 16;
    case H_3RD:
      return 24;
    case H_STR:
      return v.len;
    case H_DATE:
      return 8;
    default:
      return 2;
  }
}

const char* const kVersionWords[5] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};

// Writes the HEADER section. A few variables need special handling and are written by hand, the
// rest come from kVars. The tables must already be loaded, since several values are record indices
// that are turned into names here.
void R12Decoder::emitHeader() {
  TagOut& o = o_;
  const uint8_t* h = data_;
  o.s(0, "SECTION");
  o.s(2, "HEADER");
  o.s(9, "$ACADVER");
  o.s(1, kVersionWords[ver_]);
  if (ver_ == V11) {
    o.s(9, "$DWGCODEPAGE");
    unsigned cp = rs(h + 0x3F9);
    static const char* const names[] = {"ASCII",     "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5",
                                        "ISO8859-6", "ISO8859-7", "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",
                                        "DOS852",    "DOS855",    "DOS857",    "DOS860",    "DOS861",    "DOS863",
                                        "DOS864",    "DOS865",    "DOS869",    "DOS932",    "MACINTOSH", "BIG5",
                                        "KSC5601",   "JOHAB",     "DOS866",    "ANSI_1250", "ANSI_1251", "ANSI_1252",
                                        "GB2312",    "ANSI_1253", "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257",
                                        "ANSI_874",  "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950",  "ANSI_1361"};
    // The stored code page number counts from 1, so 30 picks names[29], "ANSI_1252". Zero or a
    // number past the list also gives "ANSI_1252".
    o.s(3, cp >= 1 && cp <= sizeof names / sizeof names[0] ? names[cp - 1] : "ANSI_1252");
  }
  // The menu name is split over two fields.
  {
    std::string menu(fixedStr(h + 0x194, 15));
    // The second field is appended only when the first is filled to its last byte. A shorter first
    // part is the whole name, and the second field is then ignored.
    if (menu.size() == 15) menu += fixedStr(h + 0x1FC, 45);
    o.s(9, "$MENU");
    o.s(1, menu);
  }
  if (ver_ >= V10) {
    o.s(9, "$PLINEGEN");
    o.i16(70, rs(h + 0x76));
  }
  if (ver_ == V11) {
    o.s(9, "$PSLTSCALE");
    o.i16(70, rs(h + 0x156));
    o.s(9, "$TREEDEPTH");
    o.i16(70, rs(h + 0x158));
  }
  for (const HVar& v : kVars) {
    // Compares the end of the field with the header's end. In AC1002, which ends at 0x3D5,
    // $DIMLFAC at 0x3CD takes 8 bytes and just fits, while $SPLINESEGS at 0x3D5 is skipped.
    if (v.off + hvarSize(v) > hdrEnd_) continue;
    const uint8_t* p = h + v.off;
    o.s(9, v.name);
    switch (v.type) {
      case H_RS:
        o.i16(v.code, int16_t(rs(p)));
        break;
      case H_RC:
        o.i16(v.code, p[0]);
        break;
      case H_RD:
        o.d(v.code, rd(p));
        break;
      case H_ANG:
        o.deg(v.code, rd(p));
        break;
      case H_2RD:
        o.pt2(v.code, rd(p), rd(p + 8));
        break;
      case H_3RD:
        o.pt(v.code, rd(p), rd(p + 8), rd(p + 16));
        break;
      case H_STR:
        o.s(v.code, fixedStr(p, v.len));
        break;
      case H_DATE:
        // A date is stored as whole days followed by milliseconds of the day, and DXF wants one
        // number of days. 100 days and 43200000 ms become 100.5.
        o.d(v.code, double(rl(p)) + double(rl(p + 4)) / 86400000.0);
        break;
      case H_LAYER: {
        // An index that names no layer falls back to "0", the layer every drawing has. Style and
        // linetype below have fallbacks of the same kind.
        std::string_view n = recName(T_LAYER, rs(p));
        o.s(v.code, n.empty() ? std::string_view("0") : n);
        break;
      }
      case H_STYLE: {
        std::string_view n = recName(T_STYLE, rs(p));
        o.s(v.code, n.empty() ? std::string_view("STANDARD") : n);
        break;
      }
      case H_LTYPE: {
        // The field is a word in every release, but before R11 the reserved values are still 256
        // and 255. These are tested in addition to the wide ones.
        std::string_view n = ltypeName(rs(p), true);
        if (ver_ < V11 && rs(p) == 256)
          n = "BYLAYER";
        else if (ver_ < V11 && rs(p) == 255)
          n = "BYBLOCK";
        o.s(v.code, n.empty() ? std::string_view("BYLAYER") : n);
        break;
      }
      case H_UCS:
        o.s(v.code, recName(T_UCS, rs(p)));
        break;
    }
  }
  if (ver_ >= V10 && hdrEnd_ >= 0x4F6) {
    unsigned handling = rs(h + 0x4EC);
    o.s(9, "$HANDLING");
    o.i16(70, handling);
    if (handling) {
      uint64_t seed = 0;
      // The seed is stored high byte first, unlike the other numbers in the header, so rl() cannot
      // be used for it.
      for (int k = 0; k < 8; ++k) seed = (seed << 8) | h[0x4EE + k];
      o.s(9, "$HANDSEED");
      o.h(5, seed);
    }
  }
  o.s(0, "ENDSEC");
}

// ---- tables ----------------------------------------------------------------------------------

void R12Decoder::emitTables() {
  TagOut& o = o_;
  o.s(0, "SECTION");
  o.s(2, "TABLES");
  static const TableId order[] = {T_VPORT, T_LTYPE, T_LAYER, T_STYLE, T_VIEW, T_UCS, T_APPID, T_DIMSTYLE};
  static const char* const names[T_COUNT] = {"BLOCK", "LAYER", "STYLE", "LTYPE",   "VIEW",
                                             "UCS",   "VPORT", "APPID", "DIMSTYLE"};
  for (TableId t : order) {
    if (!tbl_[t].present) continue;
    o.s(0, "TABLE");
    o.s(2, names[t]);
    // The number of records is not known until erased ones have been skipped, so the place of this
    // tag is kept and its value filled in after the loop.
    size_t countAt = o.size();
    o.i16(70, 0);
    unsigned n = 0;
    for (const Record& r : recs_[t]) {
      // Erased records; shape files are STYLE records without a name.
      if ((r.flags & 0x80) || (r.name.empty() && t != T_STYLE)) continue;
      ++n;
      // A fresh cursor for each record, so fields left unread here do not disturb the next one.
      Cur c{r.p, r.p + r.n};
      o.s(0, names[t]);
      if (t == T_STYLE) {
        // Stores the tag position under the record's index in the table, not under the number of
        // records written. If record 0 is erased and record 1 is written, slot 0 holds SIZE_MAX
        // and slot 1 the position, so a SHAPE's style index can be used directly.
        styleHandleTags_.resize(size_t(&r - recs_[t].data()) + 1, SIZE_MAX);
        styleHandleTags_.back() = o.size();
        o.h(5, 0);
      }
      o.s(2, r.name);
      // The erased bit is masked off. It belongs to the file's bookkeeping and is known to be
      // clear at this point.
      o.i16(70, r.flags & 0x7F);
      switch (t) {
        case T_LAYER: {
          // The sign is kept because DXF marks a layer that is off with a negative color: 0xFFF9
          // becomes -7.
          int16_t color = int16_t(c.s());
          unsigned lt = c.s();
          std::string_view ln = recName(T_LTYPE, lt);
          o.i16(62, color);
          o.s(6, ln.empty() ? std::string_view("CONTINUOUS") : ln);
          break;
        }
        case T_STYLE: {
          double fixedH = c.d(), width = c.d(), oblique = c.d();
          uint8_t gen = c.rc();
          double last = c.d();
          // The two 64-byte names are taken straight from c.p without a cursor check. readTable()
          // has already made sure the record is long enough, through kFieldBytes.
          std::string_view font = fixedStr(c.p, 64);
          std::string_view big = fixedStr(c.p + 64, 64);
          o.d(40, fixedH);
          o.d(41, width);
          o.deg(50, oblique);
          o.i16(71, gen);
          o.d(42, last);
          o.s(3, font);
          o.s(4, big);
          break;
        }
        case T_LTYPE: {
          std::string_view desc = fixedStr(c.p, 48);
          c.skip(48);
          uint8_t align = c.rc();
          unsigned dashes = c.rc();
          double len = c.d();
          // The record has room for 12 dash lengths, 96 bytes. A larger stored count is cut to
          // that, so the count written in group 73 agrees with the number of group 49 tags that
          // follow.
          if (dashes > 12) dashes = 12;
          o.s(3, desc);
          // A zero alignment byte is written as 'A', 65, the one alignment DXF defines for
          // linetypes.
          o.i16(72, align ? align : 'A');
          o.i16(73, dashes);
          o.d(40, len);
          for (unsigned k = 0; k < dashes; ++k) o.d(49, c.d());
          break;
        }
        case T_VIEW: {
          double height = c.d();
          double cx = c.d(), cy = c.d();
          double width = c.d();
          double dx = c.d(), dy = c.d(), dz = c.d();
          c.s();  // flags word
          o.d(40, height);
          o.pt2(10, cx, cy);
          o.d(41, width);
          o.pt(11, dx, dy, dz);
          // The second half of a view, from the target to the twist angle, is optional. It is read
          // only if the record has all 116 bytes of both halves, and the minimum in kFieldBytes
          // covers just the first 58.
          if (ver_ >= V10 && r.n >= 8 + 16 + 8 + 24 + 2 + 24 + 2 + 32) {
            double tx = c.d(), ty = c.d(), tz = c.d();
            unsigned mode = c.s();
            double lens = c.d(), front = c.d(), back = c.d(), twist = c.d();
            o.pt(12, tx, ty, tz);
            o.d(42, lens);
            o.d(43, front);
            o.d(44, back);
            o.deg(50, twist);
            o.i16(71, mode);
          }
          break;
        }
        case T_UCS: {
          double v[9];
          for (double& x : v) x = c.d();
          o.pt(10, v);
          o.pt(11, v + 3);
          o.pt(12, v + 6);
          break;
        }
        case T_VPORT: {
          // Initializers in braces are evaluated from left to right, so each array receives its
          // values in file order. The target is stored before the direction, but DXF group 16 is
          // the direction and 17 the target.
          double ll[2] = {c.d(), c.d()}, ur[2] = {c.d(), c.d()};
          double tg[3] = {c.d(), c.d(), c.d()}, dir[3] = {c.d(), c.d(), c.d()};
          double twist = c.d(), height = c.d();
          double ctr[2] = {c.d(), c.d()};
          double aspect = c.d(), lens = c.d(), front = c.d(), back = c.d();
          unsigned sw[8];
          for (unsigned& x : sw) x = c.s();
          double snapAng = c.d();
          double sb[2] = {c.d(), c.d()}, ss[2] = {c.d(), c.d()}, gs[2] = {c.d(), c.d()};
          o.pt2(10, ll[0], ll[1]);
          o.pt2(11, ur[0], ur[1]);
          o.pt2(12, ctr[0], ctr[1]);
          o.pt2(13, sb[0], sb[1]);
          o.pt2(14, ss[0], ss[1]);
          o.pt2(15, gs[0], gs[1]);
          o.pt(16, dir);
          o.pt(17, tg);
          o.d(40, height);
          o.d(41, aspect);
          o.d(42, lens);
          o.d(43, front);
          o.d(44, back);
          o.deg(50, snapAng);
          o.deg(51, twist);
          for (int k = 0; k < 8; ++k) o.i16(71 + k, sw[k]);
          break;
        }
        case T_DIMSTYLE: {
          static const int dcodes[15] = {40, 41, 42, 43, 44, 45, 46, 47, 48, 140, 141, 142, 143, 144, 145};
          static const int ccodes[14] = {71, 72, 73, 74, 75, 76, 77, 78, 170, 171, 172, 173, 174, 175};
          // Reals, flag bytes and names each form one run in the record. The code arrays give the
          // DXF group of every item, so their order must follow the file and not the group
          // numbers.
          for (int k = 0; k < 15; ++k) o.d(dcodes[k], c.d());
          for (int k = 0; k < 14; ++k) o.i16(ccodes[k], c.rc());
          static const int scodes[5] = {3, 4, 5, 6, 7};
          static const int slen[5] = {16, 16, 16, 16, 66};
          for (int k = 0; k < 5; ++k) {
            if (!c.need(size_t(slen[k]))) break;
            o.s(scodes[k], fixedStr(c.p, size_t(slen[k])));
            c.skip(size_t(slen[k]));
          }
          for (int k = 0; k < 3; ++k) o.i16(176 + k, c.s());
          // This byte is read and dropped to bring the cursor to the two reals that follow.
          c.rc();
          o.d(146, c.d());
          o.d(147, c.d());
          break;
        }
        default:
          break;
      }
    }
    // Patches the count of records written into the placeholder tag. Erased and unnamed records
    // are not in it.
    o.tags()[countAt].i = n;
    o.s(0, "ENDTAB");
  }
  o.s(0, "ENDSEC");
}

// ---- entities --------------------------------------------------------------------------------

bool R12Decoder::eed(Cur& c, size_t n) {
  Cur e{c.p, c.p + n};
  c.skip(n);
  if (!c.ok) return false;
  TagOut& o = o_;
  while (e.ok && e.p < e.e) {
    uint8_t code = e.rc();
    switch (code) {
      case 0: {
        size_t k = e.rc();
        std::string_view s = e.str(k);
        // Every item is checked before it is written, since a failed read yields 0 or an empty
        // string, which would otherwise look like real data.
        if (e.ok) o.s(1000, s);
        break;
      }
      case 1: {
        // A failed read gives index 0 and thus perhaps the name of a real application. The test of
        // e.ok on the next line prevents that name from being written.
        std::string_view app = recName(T_APPID, e.s());
        if (e.ok) o.s(1001, app.empty() ? std::string_view("ACAD") : app);
        break;
      }
      case 2: {
        uint8_t b = e.rc();
        // Zero opens a group and anything else closes it.
        if (e.ok) o.s(1002, b ? "}" : "{");
        break;
      }
      case 3: {
        std::string_view l = recName(T_LAYER, e.s());
        if (e.ok) o.s(1003, l.empty() ? std::string_view("0") : l);
        break;
      }
      case 4: {
        size_t k = e.rc();
        if (e.need(k)) {
          o.bin(1004, e.p, k);
          e.skip(k);
        }
        break;
      }
      case 5: {
        if (!e.need(8)) break;
        uint64_t hv = 0;
        // Handles are stored high byte first, unlike the other numbers here: the bytes 0 0 0 0 0 0
        // 1 2F give 0x12F.
        for (int k = 0; k < 8; ++k) hv = (hv << 8) | e.p[k];
        e.skip(8);
        o.h(1005, hv);
        break;
      }
      case 10:
      case 11:
      case 12:
      case 13: {
        double x = e.d(), y = e.d(), z = e.d();
        if (e.ok) o.pt(1000 + code, x, y, z);
        break;
      }
      case 40:
      case 41:
      case 42: {
        double v = e.d();
        if (e.ok) o.d(1000 + code, v);
        break;
      }
      case 70: {
        uint16_t v = e.s();
        if (e.ok) o.i16(1070, int16_t(v));
        break;
      }
      case 71: {
        uint32_t v = e.l();
        if (e.ok) o.i32(1071, int32_t(v));
        break;
      }
      default:
        // The length of an unknown item cannot be told, so there is no way to find the next one
        // and the rest is given up.
        return false;
    }
  }
  return e.ok;
}

// Reads the fields common to all entities, then those of the type, and appends the tags. The
// caller must have checked that size is at least 4 and stays inside the section. Returning false
// ends the whole decoding. An entity that is just skipped, with or without a warning, returns
// true.
bool R12Decoder::entity(uint32_t pos, uint16_t size, bool inBlock, bool* endblk) {
  TagOut& o = o_;
  const uint8_t* rec = data_ + pos;
  uint8_t type = rec[0];
  uint8_t flags = rec[1];
  size_t bodyEnd = size;
  if (ver_ == V11) {
    if (size < 6) return fail(TagError::BadObject, pos);
    // Leaves the two checksum bytes out of the cursor's range, so that a short record cannot have
    // them read as fields.
    bodyEnd = size - 2u;
    if (gDwgCheckObjectCrc && dwgCrc16(0xC0C1, rec, bodyEnd) != rs(rec + bodyEnd)) {
      warnings.push_back({TagError::CrcMismatch, 0, pos});
      return true;
    }
  }
  Cur c{rec + 4, rec + bodyEnd};
  // The layer index and the option word are present in every record. flags says which common
  // fields follow, and opts which fields of the type do. The optional fields have no tags of their
  // own, so each must be consumed in exactly this order or all later ones are misread.
  unsigned layer = c.s();
  unsigned opts = c.s();
  uint8_t extra = 0;
  size_t eedAt = 0, eedLen = 0;
  if (ver_ == V11 && (flags & 0x40)) {
    extra = c.rc();
    if (extra & 2) {
      eedLen = c.s();
      // The extended data lies ahead of the entity's own fields, but DXF puts it last. Its place
      // is remembered here and it is decoded after the entity has been written.
      eedAt = size_t(c.p - data_);
      c.skip(eedLen);
    }
  }
  // 256 stands for BYLAYER and cannot come from the one-byte field, so it also serves to mean that
  // no color tag is needed.
  int color = 256;
  if (flags & 1) color = c.rc();
  std::string_view ltype;
  if (flags & 2) ltype = ver_ == V11 ? ltypeName(c.s(), true) : ltypeName(c.rc(), false);
  // For these types from R10 on, flag 4 does not announce an elevation. It says that the points
  // are stored without z, so no elevation may be read here.
  bool flat = ver_ >= V10 && (type == 1 || type == 2 || type == 21 || type == 22);
  double elev = 0, thick = 0;
  if ((flags & 4) && !flat) elev = c.d();
  if (flags & 8) thick = c.d();
  uint64_t handle = 0;
  bool hasHandle = false;
  if (flags & 0x20) {
    unsigned n = c.rc();
    // More than 8 bytes would not fit the 64-bit handle. The bytes come high first, so the two
    // bytes 01 2F make 0x12F.
    if (n > 8 || !c.need(n)) return fail(TagError::BadObject, pos);
    for (unsigned k = 0; k < n; ++k) handle = (handle << 8) | c.p[k];
    c.skip(n);
    hasHandle = ver_ == V11;
  }
  // The word's value is not used, but it must be consumed to reach the entity's own fields.
  if (ver_ == V11 && (extra & 4)) c.s();
  // Damage in the common fields ends the decoding. Damage in the type's own fields, found after
  // the switch, costs only this entity.
  if (!c.ok) return fail(TagError::BadObject, pos);
  if (handle > highHandle_) highHandle_ = handle;
  // The flag for paper space is the same bit that announces the extra byte. Inside a block it is
  // not turned into group 67.
  bool paper = ver_ == V11 && (flags & 0x40) && !inBlock;

  static const char* const kNames[25] = {nullptr,  "LINE",   "POINT",     "CIRCLE",  "SHAPE", nullptr,    nullptr,
                                         "TEXT",   "ARC",    "TRACE",     nullptr,   "SOLID", "BLOCK",    "ENDBLK",
                                         "INSERT", "ATTDEF", "ATTRIB",    "SEQEND",  nullptr, "POLYLINE", "VERTEX",
                                         "3DLINE", "3DFACE", "DIMENSION", "VIEWPORT"};
  // Also catches the gaps in the list. walk() handles type 18 itself, so a JUMP does not arrive
  // here.
  if (type >= 25 || !kNames[type]) {
    warnings.push_back({TagError::BadObject, handle, pos});
    return true;
  }
  if (type == 13) {
    *endblk = true;
    return true;
  }
  if (type == 12) return true;  // the BLOCK entity is written from its table record

  // The number of tags before this entity, to which the output is cut back if the record proves
  // too short.
  size_t mark = o.size();
  o.s(0, kNames[type]);
  if (hasHandle) o.h(5, handle);
  std::string_view ln = recName(T_LAYER, layer);
  o.s(8, ln.empty() ? std::string_view("0") : ln);
  if (!ltype.empty()) o.s(6, ltype);
  if (color != 256) o.i16(62, color);
  if (thick != 0) o.d(39, thick);
  if (paper) o.i16(67, 1);

  auto pt2z = [&](int code) {
    // The coordinates are read into variables first because the order in which function arguments
    // are evaluated is not fixed. Reading them inside the call could swap x and y.
    double x = c.d(), y = c.d();
    o.pt(code, x, y, elev);
  };
  auto pt3 = [&](int code) {
    double x = c.d(), y = c.d(), z = c.d();
    o.pt(code, x, y, z);
  };
  auto ptFlat = [&](int code) {
    // Before R10 z comes from the common elevation. From R10 on each point has its own z unless
    // flag 4 is set, and then z is 0.
    if (ver_ < V10)
      pt2z(code);
    else if (flags & 4) {
      double x = c.d(), y = c.d();
      o.pt(code, x, y, 0);
    } else
      pt3(code);
  };
  auto extrusion = [&]() {
    double v[3] = {c.d(), c.d(), c.d()};
    if (c.ok) o.extrusion(v);
  };
  auto text = [&](int code) {
    std::string_view s = c.rsStr();
    o.s(code, s);
  };

  switch (type) {
    case 1:  // LINE
      ptFlat(10);
      ptFlat(11);
      if (opts & 1) extrusion();
      break;
    case 2: {  // POINT
      double x = c.d(), y = c.d(), z = 0;
      // The same three cases as in ptFlat: a stored z from R10 on, the elevation before that, and
      // 0 when flag 4 says that z was left out.
      if (ver_ >= V10 && !(flags & 4))
        z = c.d();
      else if (ver_ < V10)
        z = elev;
      o.pt(10, x, y, z);
      if (opts & 1) extrusion();
      if (opts & 2) o.deg(50, c.d());
      break;
    }
    case 3:
    case 8: {  // CIRCLE, ARC
      double x = c.d(), y = c.d(), r = c.d();
      double a0 = 0, a1 = 0;
      if (type == 8) {
        a0 = c.d();
        a1 = c.d();
      }
      double ext[3] = {0, 0, 1};
      if (opts & 1)
        for (double& v : ext) v = c.d();
      double z = elev;
      // This elevation is stored after the extrusion and replaces the common one. The point can
      // therefore be written only once everything before it has been read.
      if (opts & 2) z = c.d();
      o.pt(10, x, y, z);
      o.d(40, r);
      if (type == 8) {
        o.deg(50, a0);
        o.deg(51, a1);
      }
      o.extrusion(ext);
      break;
    }
    case 4: {  // SHAPE
      pt2z(10);
      o.d(40, c.d());
      o.i16(75, c.rc());
      if (opts & 1) o.deg(50, c.d());
      unsigned style = 0;
      if (opts & 2)
        style = c.rc();
      else {
        // Without an index: the first shape file.
        for (unsigned k = 0; k < recs_[T_STYLE].size(); ++k)
          if (recs_[T_STYLE][k].flags & 1) {
            style = k;
            break;
          }
      }
      // Notes the position the next tag will get, then writes a zero handle there.
      // finishStyleHandles() fills it in when the last handle of the drawing is known. An index
      // past the table writes no tag.
      if (style < recs_[T_STYLE].size()) {
        shapeRefs_.push_back({o.size(), style});
        o.h(340, 0);
      }
      if (opts & 4) o.d(41, c.d());
      if (opts & 8) o.deg(51, c.d());
      break;
    }
    case 7:
    case 15:
    case 16: {  // TEXT, ATTDEF, ATTRIB
      pt2z(10);
      o.d(40, c.d());
      // ATTDEF and ATTRIB have the optional fields of TEXT, each one bit higher in opts. The width
      // factor is bit 2 for TEXT and 2 << 1 = 4 for the others, the style 8 and 16.
      unsigned shift = type == 7 ? 0 : 1;
      if (type == 7)
        text(1);
      else {
        text(1);
        if (type == 15) text(3);
        text(2);
        o.i16(70, c.rc());
      }
      if (type == 7 && (opts & 1)) o.deg(50, c.d());
      if (type != 7 && (opts & 2)) o.deg(50, c.d());
      if (opts & (2u << shift)) o.d(41, c.d());
      if (opts & (4u << shift)) o.deg(51, c.d());
      if (opts & (8u << shift)) {
        std::string_view st = recName(T_STYLE, c.rc());
        if (!st.empty()) o.s(7, st);
      }
      if (opts & (16u << shift)) o.i16(71, c.rc());
      if (opts & (32u << shift)) o.i16(72, c.rc());
      if (opts & (64u << shift)) pt2z(11);
      if (opts & (128u << shift)) extrusion();
      if (opts & (256u << shift)) o.i16(type == 7 ? 73 : 74, c.rc());
      break;
    }
    case 9:
    case 11:  // TRACE, SOLID
      for (int k = 0; k < 4; ++k) pt2z(10 + k);
      if (opts & 1) extrusion();
      break;
    case 14: {  // INSERT
      // The index counts all records of the block table, erased ones included. Anonymous blocks
      // get the number added by readTable(), so the name here agrees with the one in the BLOCKS
      // section.
      std::string_view bn = recName(T_BLOCK, c.s());
      // This bit says that attributes follow, up to a SEQEND. POLYLINE uses it in the same way for
      // its vertices.
      if (flags & 0x80) o.i16(66, 1);
      o.s(2, bn);
      pt2z(10);
      if (opts & 1) o.d(41, c.d());
      if (opts & 2) o.d(42, c.d());
      if (opts & 4) o.deg(50, c.d());
      if (opts & 8) o.d(43, c.d());
      if (opts & 16) o.i16(70, c.s());
      if (opts & 32) o.i16(71, c.s());
      if (opts & 64) o.d(44, c.d());
      if (opts & 128) o.d(45, c.d());
      if (opts & 256) extrusion();
      break;
    }
    case 17:  // SEQEND
      break;
    case 19: {  // POLYLINE
      if (flags & 0x80) o.i16(66, 1);
      // DXF gives a polyline a dummy point whose z carries the elevation, so x and y are zero.
      o.pt(10, 0, 0, elev);
      if (opts & 1) o.i16(70, c.rc());
      if (opts & 2) o.d(40, c.d());
      if (opts & 4) o.d(41, c.d());
      if (opts & 8) extrusion();
      if (opts & 16) o.i16(71, c.s());
      if (opts & 32) o.i16(72, c.s());
      if (opts & 64) o.i16(73, c.s());
      if (opts & 128) o.i16(74, c.s());
      if (opts & 256) o.i16(75, c.s());
      break;
    }
    case 20: {  // VERTEX
      pt2z(10);
      if (opts & 1) o.d(40, c.d());
      if (opts & 2) o.d(41, c.d());
      if (opts & 4) o.d(42, c.d());
      if (opts & 8) o.i16(70, c.rc());
      if (opts & 16) o.deg(50, c.d());
      for (int k = 0; k < 4; ++k)
        if (opts & (32u << k)) o.i16(71 + k, int16_t(c.s()));
      break;
    }
    case 21:  // 3DLINE
      if (ver_ < V10) {
        // Before R10 an option bit for each end tells whether that end has its own z. Without the
        // bit the point takes the common elevation.
        if (opts & 1)
          pt3(10);
        else
          pt2z(10);
        if (opts & 2)
          pt3(11);
        else
          pt2z(11);
      } else {
        ptFlat(10);
        ptFlat(11);
        if (opts & 1) extrusion();
      }
      break;
    case 22:  // 3DFACE
      for (int k = 0; k < 4; ++k) {
        if (ver_ < V10) {
          // Bit k belongs to corner k: with opts = 2 the second corner is read with three
          // coordinates and the other three with two.
          if (opts & (1u << k))
            pt3(10 + k);
          else
            pt2z(10 + k);
        } else
          ptFlat(10 + k);
      }
      if (ver_ >= V10 && (opts & 1)) o.i16(70, c.s());
      break;
    case 23: {  // DIMENSION
      std::string_view bn = recName(T_BLOCK, c.s());
      o.s(2, bn);
      if (ver_ >= V10)
        pt3(10);
      else
        pt2z(10);
      pt2z(11);
      if (opts & 1) pt2z(12);
      if (opts & 2) o.i16(70, c.rc());
      if (opts & 4) text(1);
      for (int k = 0; k < 3; ++k)
        if (opts & (8u << k)) {
          if (ver_ >= V10)
            pt3(13 + k);
          else
            pt2z(13 + k);
        }
      if (opts & 64) pt2z(16);
      if (opts & 128) o.d(40, c.d());
      if (opts & 0x100) o.deg(50, c.d());
      if (opts & 0x200) o.deg(52, c.d());
      if (opts & 0x400) o.deg(53, c.d());
      // Up to three more reals, under bits 0x800, 0x1000 and 0x2000, are read without being
      // written. Leaving them out would misplace the extrusion and the style index after them.
      for (unsigned b = 0x800; b <= 0x2000; b <<= 1)
        if (opts & b) c.d();
      if (opts & 0x4000) extrusion();
      if (opts & 0x8000) {
        std::string_view ds = recName(T_DIMSTYLE, c.s());
        if (!ds.empty()) o.s(3, ds);
      }
      break;
    }
    case 24: {  // VIEWPORT
      pt3(10);
      o.d(40, c.d());
      o.d(41, c.d());
      unsigned id = c.s();
      o.i16(68, id);
      o.i16(69, id);
      break;
    }
    default:
      break;
  }
  // References noted for this entity go with its tags. A stale one would make finishStyleHandles()
  // write a handle into whatever tag later takes that position.
  if (!c.ok) {
    // A record too short for its fields: drop what was written and go on.
    o.truncate(mark);
    while (!shapeRefs_.empty() && shapeRefs_.back().first >= mark) shapeRefs_.pop_back();
    warnings.push_back({TagError::BadObject, handle, pos});
    return true;
  }
  if (eedLen) {
    size_t before = o.size();
    // Starts a second cursor at the remembered place, since c has moved on. If the extended data
    // is damaged, its tags are all removed and the entity itself stays.
    Cur ec{data_ + eedAt, data_ + eedAt + eedLen};
    if (!eed(ec, eedLen)) {
      o.truncate(before);
      warnings.push_back({TagError::BadObject, handle, pos});
    }
  }
  return true;
}

// Follows the records from pos, passing live ones to entity() and following JUMPs into other
// sections. Outside a block the end of the current section is the normal end. In a block it is an
// error, since ENDBLK must come first.
bool R12Decoder::walk(uint32_t pos, bool block) {
  std::unordered_set<uint32_t> jumps;
  uint32_t end = 0;
  if (!sectionOf(pos, &end)) return fail(TagError::BadSection, pos);
  for (;;) {
    if (pos >= end) {
      if (block) return fail(TagError::Truncated, pos);  // no ENDBLK
      return true;
    }
    if (++steps_ > maxSteps_) return fail(TagError::BadSection, pos);
    // The type, flags and size must be readable before the size can be used. The test after it
    // then keeps the whole record inside the section, so pos never moves beyond end.
    if (end - pos < 4) return fail(TagError::Truncated, pos);
    const uint8_t* rec = data_ + pos;
    uint16_t size = rs(rec + 2);
    // A size of zero would leave pos where it is and repeat the same record.
    if (size < 4 || size > end - pos) return fail(TagError::BadObject, pos);
    uint8_t type = rec[0];
    // Tested before the type is compared, so an erased JUMP is stepped over like any other erased
    // record.
    if (type & 0x80) {  // erased
      pos += size;
      continue;
    }
    if (type == 18) {  // JUMP
      if (size < 8) return fail(TagError::BadObject, pos);
      uint32_t t = rl(rec + 4);
      uint32_t off = t & 0x00FFFFFF;
      uint32_t target;
      // The top byte selects what the 24-bit offset is counted from: the file, the block section
      // or the extra section. With blkStart_ at 0x2000, the value 0x40000120 leads to 0x2120.
      switch (t >> 24) {
        case 0x00:
          target = off;
          break;
        case 0x40:
          target = blkStart_ + off;
          break;
        case 0x80:
          target = extStart_ + off;
          break;
        default:
          return fail(TagError::BadObject, pos);
      }
      // Reaching the same target twice in one walk would mean a loop, so it is an error. Each walk
      // has its own set, and different walks may share a target.
      if (!jumps.insert(target).second) return fail(TagError::BadSection, pos);
      // Also moves end to the limit of the section jumped into. The bounds tests above would
      // otherwise still use the limit of the section that was left.
      if (!sectionOf(target, &end)) return fail(TagError::BadObject, pos);
      pos = target;
      continue;
    }
    bool endblk = false;
    if (!entity(pos, size, block, &endblk)) return false;
    if (endblk && block) return true;
    pos += size;
  }
}

// Writes every live, named block: its BLOCK tags first, then the entities found by walk(), then
// ENDBLK. The block's start comes from its table record.
bool R12Decoder::emitBlocks() {
  TagOut& o = o_;
  o.s(0, "SECTION");
  o.s(2, "BLOCKS");
  for (const Record& r : recs_[T_BLOCK]) {
    if ((r.flags & 0x80) || r.name.empty()) continue;
    // The four bytes at r.p are certain to exist because kFieldBytes asks for 4 in a block record.
    // The two highest bits are not part of the offset.
    uint32_t addr = rl(r.p) & 0x3FFFFFFF;
    if (addr > blkEnd_ - blkStart_) return fail(TagError::BadSection, uint64_t(r.p - data_));
    uint32_t pos = blkStart_ + addr;
    // The BLOCK entity: base point and names.
    double base[2] = {0, 0};
    std::string_view xref;
    std::string_view layer = "0";
    // If the block does not start with a BLOCK record, the defaults stand, with base point 0,0 and
    // layer "0", and walk() begins at pos itself.
    if (blkEnd_ - pos >= 4 && data_[pos] == 12) {
      uint16_t size = rs(data_ + pos + 2);
      if (size < 4 || size > blkEnd_ - pos) return fail(TagError::BadObject, pos);
      bool endblk = false;
      size_t mark = o.size();
      // Reuse the common decoding for the layer; the BLOCK entity writes nothing itself.
      (void)endblk;
      (void)mark;
      Cur c{data_ + pos + 4, data_ + pos + (ver_ == V11 ? size - 2u : size)};
      std::string_view ln = recName(T_LAYER, c.s());
      if (!ln.empty()) layer = ln;
      unsigned opts = c.s();
      uint8_t fl = data_[pos + 1], extra = 0;
      // From here to the base point the optional fields are those of entity(), read only to get
      // past them. The two sequences must stay alike: a field added to one has to be added to the
      // other.
      if (ver_ == V11 && (fl & 0x40)) {
        extra = c.rc();
        if (extra & 2) c.skip(c.s());
      }
      if (fl & 1) c.rc();
      if (fl & 2) {
        if (ver_ == V11)
          c.s();
        else
          c.rc();
      }
      if (fl & 4) c.d();
      if (fl & 8) c.d();
      if (fl & 0x20) c.skip(c.rc());
      if (ver_ == V11 && (extra & 4)) c.s();
      base[0] = c.d();
      base[1] = c.d();
      if (opts & 2) xref = c.rsStr();
      if (!c.ok) return fail(TagError::BadObject, pos);
      // Steps over the BLOCK record, so walk() starts at the first entity of the block.
      pos += size;
    }
    o.s(0, "BLOCK");
    o.s(8, layer);
    o.s(2, r.name);
    o.i16(70, r.flags & 0x7F);
    o.pt(10, base[0], base[1], 0);
    o.s(3, r.name);
    if (!xref.empty()) o.s(1, xref);
    if (!walk(pos, true)) return false;
    o.s(0, "ENDBLK");
    o.s(8, layer);
  }
  o.s(0, "ENDSEC");
  return true;
}

bool R12Decoder::emitEntities() {
  TagOut& o = o_;
  o.s(0, "SECTION");
  o.s(2, "ENTITIES");
  // An empty section is skipped here, because walk() would find no section for its start and fail.
  if (entEnd_ > entStart_ && !walk(entStart_, false)) return false;
  o.s(0, "ENDSEC");
  return true;
}

// Replaces the zero handles of the STYLE records and SHAPE references by numbers above those in
// use. It indexes tags by position, so it must run after the last truncation. With a highest
// handle of 0x50 and a seed of 0x80, base becomes 0x81 and style record 2 gets 0x83.
void R12Decoder::finishStyleHandles() {
  uint64_t base = highHandle_;
  if (ver_ >= V10) {
    uint64_t seed = 0;
    for (int k = 0; k < 8; ++k) seed = (seed << 8) | data_[0x4EE + k];
    // The header's seed counts only while handles are switched on, and only if it lies above the
    // highest handle seen.
    if (rs(data_ + 0x4EC) && seed > base) base = seed;
  }
  base += 1;
  auto& tags = o_.tags();
  for (size_t k = 0; k < styleHandleTags_.size(); ++k)
    if (styleHandleTags_[k] != SIZE_MAX) tags[styleHandleTags_[k]].h = base + k;
  for (auto [at, style] : shapeRefs_) {
    // The style may be an erased record, which has no tag to point at. The reference then stays 0.
    if (style < styleHandleTags_.size() && styleHandleTags_[style] != SIZE_MAX)
      tags[at].h = base + style;
    else
      tags[at].h = 0;
  }
}

// The order is fixed by what each step needs: names from the tables come first, and the style
// handles last, after the block and entity walks have settled the highest handle. After a failure
// out holds an unfinished drawing.
bool R12Decoder::run() {
  if (!readFileHeader()) return false;
  emitHeader();
  emitTables();
  if (!emitBlocks()) return false;
  if (!emitEntities()) return false;
  o_.s(0, "EOF");
  finishStyleHandles();
  return true;
}

}  // namespace

bool isPreR13Dwg(const uint8_t* data, size_t size) { return preR13Index(data, size) >= 0; }

// Decodes the whole drawing before returning, so a damaged file is reported here and not while
// tags are being read. err is set on every path. Null data or another version gives
// UnsupportedVersion and a null result, and a failed run gives the first error recorded.
std::unique_ptr<TagSource> makeDwgR12Source(const uint8_t* data, size_t size, TagError* err) {
  int v = data ? preR13Index(data, size) : -1;
  if (v < 0) {
    *err = TagError::UnsupportedVersion;
    return nullptr;
  }
  R12Decoder d(data, size, v);
  if (!d.run()) {
    *err = d.err();
    return nullptr;
  }
  *err = TagError::None;
  return std::make_unique<BufferedTagSource>(d.out, d.pool, d.warnings, size);
}

}  // namespace rvx::dwg

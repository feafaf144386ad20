// The tag stream: every drawing file (text DXF, binary DXF, DWG) is read as a sequence of
// DXF group-code tags. The filler that builds the drawing database pulls tags one by one and
// never needs to know which format they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace rvx::dwg {

enum class TagType : uint8_t {
  String,  // bytes as stored in the file (drawing code page), not terminated
  Int16,
  Int32,
  Int64,
  Double,
  Bool,
  Binary,  // decoded bytes of a binary chunk (310-319, 1004)
  Handle,  // value in h; str holds the hex text (as in the file for DXF, upper case for DWG)
};

// One group-code tag. str/len (strings, binary chunks, handle text) point into the source's
// own buffers and stay valid until the next call of TagSource::next().
struct Tag {
  int32_t code = 0;
  TagType type = TagType::String;
  const char* str = "";
  uint32_t len = 0;
  int64_t i = 0;   // Int16, Int32, Int64, Bool (0/1)
  double d = 0.0;  // Double
  uint64_t h = 0;  // Handle

  std::string_view text() const { return std::string_view(str, len); }
  // Begins a tag of that code and type, its value not given yet.
  void start(int32_t c, TagType ty) {
    code = c;
    type = ty;
    i = 0;
    d = 0;
    h = 0;
    str = "";
    len = 0;
  }
  bool is(int32_t c, std::string_view s) const { return code == c && text() == s; }
};

// A handle as DXF writes it: upper-case hex digits without leading zeros ("0" for zero), into
// out (room for 16); the count of digits.
inline size_t upperHex(uint64_t v, char* out) {
  static const char digits[] = "0123456789ABCDEF";
  int n = 1;
  while (n < 16 && (v >> (4 * n))) ++n;
  for (int k = n - 1; k >= 0; --k, v >>= 4) out[k] = digits[v & 15];
  return size_t(n);
}

// The value type a group code carries. Codes the DXF format does not define give `known` false.
TagType tagTypeForCode(int32_t code, bool* known = nullptr);

enum class TagError : uint16_t {
  None = 0,
  CannotOpen,          // the file cannot be opened
  ReadFailed,          // a read error while streaming
  NotDrawing,          // neither DXF nor DWG
  UnsupportedVersion,  // a DWG release this decoder does not read
  Truncated,           // the data ends inside a tag or a structure
  BadGroupCode,        // a group code that is not a number or is out of range
  BadNumber,           // a numeric value that does not parse
  BadHex,              // a binary chunk or handle that is not hexadecimal
  LineTooLong,         // a text line longer than the reader accepts
  BadFileHeader,       // DWG file header, locators or sentinels do not check out
  BadSection,          // a DWG section (header variables, classes, object map) is damaged
  CrcMismatch,         // a DWG CRC does not match (warning for objects)
  BadObject,           // a DWG object that cannot be decoded (warning: it is skipped)
  TooLarge,            // a count or size beyond what the file can hold
};

const char* tagErrorMessage(TagError e);

enum class SourceKind : uint8_t { TextDxf, BinaryDxf, Dwg };

// A warning about a part of the file that was skipped (DWG objects with a bad CRC, or that do not
// end where their size says). The load goes on without them.
struct TagWarning {
  TagError code = TagError::None;
  uint64_t handle = 0;  // object handle when known
  uint64_t offset = 0;  // file offset
};

// Where a DXF source stands between two tags, so that a new source over the same bytes can read
// on from there without reading what came before again.
struct TagResume {
  SourceKind kind = SourceKind::TextDxf;
  uint64_t offset = 0;        // byte offset of the next tag
  uint64_t line = 0;          // text: lines read before it (errors give 1-based lines)
  uint8_t term = '\n';        // text: the line terminator of the file
  bool oneByteCodes = false;  // binary: group codes of one byte (release 12)
  uint64_t given = 0;         // DWG: tags given before it (offset is then the next tag's place)
};

// A tag as a DWG source holds it after decoding, 16 bytes: texts (String, Binary) lie at off/len
// in the source's text pool; a Handle has its value only (its text is the upper-case hex of it).
// `spare` is free for a reader that keeps copies of this form (a source leaves it 0 on handles).
struct HeldTag {
  int32_t code;
  TagType type;
  uint8_t spare;
  union {
    int64_t i;
    double d;
    uint64_t h;
    struct {
      uint32_t off;
      uint32_t len;
    };
  };
};
static_assert(sizeof(HeldTag) == 16);

// The tags of a source where they stand: given in order as the runs [first, second) of `tags`.
struct HeldTags {
  const HeldTag* tags = nullptr;
  const std::pair<uint32_t, uint32_t>* runs = nullptr;
  size_t runCount = 0;
  const char* pool = nullptr;
};

class TagSource {
 public:
  virtual ~TagSource() = default;

  // Fills `t` with the next tag. False at the end of the drawing or on an error; error()
  // tells which. A text or binary DXF ends after its "0/EOF" tag; anything after it is ignored.
  virtual bool next(Tag& t) = 0;

  SourceKind kind() const { return kind_; }
  TagError error() const { return error_; }
  const char* errorMessage() const { return tagErrorMessage(error_); }
  // Where the error was met: the 1-based line of a text DXF, else the byte offset.
  uint64_t errorPosition() const { return errorPos_; }
  // True when the stream ended with "0/EOF" (files that just stop are read as far as they go).
  bool sawEof() const { return sawEof_; }
  // True when a DXF without its "0/EOF" stopped cleanly right after a section's "0/ENDSEC":
  // many writers leave the mark out, and such a file holds every section it began. A file cut
  // inside a section (or after a "0/SECTION") does not end so.
  bool endedAfterClosedSection() const { return !sawEof_ && error_ == TagError::None && afterEndsec_; }
  // What the user is told of such a file, whichever reader took it.
  static constexpr const char* kMissingEofNote =
      "the file has no end-of-file mark (0 EOF) after its last section; read as whole";
  // Passes over tags up to the next "0" tag that ends a section ("ENDSEC", "SECTION" or
  // "EOF"), which is left in `t`. The highest handle of groups 5 and 105 passed over goes
  // into *highest. Values other than those are not checked. False as next() is.
  virtual bool skipSection(Tag& t, uint64_t* highest);

  // The point right after the last tag given; false for sources that cannot resume.
  virtual bool resumePoint(TagResume*) const { return false; }
  // Goes back (or on) to a point this same source gave, so that next() reads on from there
  // again; false for sources that cannot (only a DWG's decoded tags, held in memory, can).
  virtual bool rewindTo(const TagResume&) { return false; }
  // The source's own tags, for a reader that takes them in place instead of one by one; false
  // for sources that hold none (only a DWG's decoded tags are held). They stay as they are
  // while the source lives; next() and the other calls do not change them.
  virtual bool heldTags(HeldTags*) const { return false; }
  // Asked before the first tag is read by a reader that reads each tag once, in order, and never
  // comes back: a source that holds its tags in memory may then give their room back as they are
  // read. It can no longer resume, rewind or hand out its held tags. False when the source
  // does nothing of the kind (it holds no tags, or it has been read from already).
  virtual bool letGoAsRead() { return false; }

  // Bytes consumed so far and the size of the input (0 when unknown), for load progress.
  virtual uint64_t position() const = 0;
  uint64_t size() const { return size_; }

  // Non-fatal problems met while decoding (only DWG reports any). At most kMaxWarnings are
  // kept; warningCount() counts them all.
  static constexpr size_t kMaxWarnings = 256;
  size_t warningCount() const { return warningCount_; }
  const TagWarning* warnings() const { return warnings_.get(); }
  size_t keptWarnings() const { return warningCount_ < kMaxWarnings ? warningCount_ : kMaxWarnings; }

 protected:
  bool fail(TagError e, uint64_t pos) {
    if (error_ == TagError::None) {
      error_ = e;
      errorPos_ = pos;
    }
    return false;
  }
  void warn(TagError e, uint64_t handle, uint64_t offset);
  // Every "0" tag a DXF source gives (or passes over) goes through here, so that the end of
  // the stream is known to follow an "ENDSEC" or not.
  void groupZero(const char* s, size_t n) { afterEndsec_ = n == 6 && std::memcmp(s, "ENDSEC", 6) == 0; }

  SourceKind kind_ = SourceKind::TextDxf;
  TagError error_ = TagError::None;
  uint64_t errorPos_ = 0;
  uint64_t size_ = 0;
  bool sawEof_ = false;
  bool afterEndsec_ = false;

 private:
  size_t warningCount_ = 0;
  std::unique_ptr<TagWarning[]> warnings_;
};

// A DWG (R13 to 2000) gives the tags a DXF of the same drawing would give, section by section
// (HEADER, CLASSES, TABLES, BLOCKS, ENTITIES, OBJECTS, then "0/EOF"), with these differences a
// filler must know:
//  - the header starts with $ACADVER, $ACADMAINTVER and $DWGCODEPAGE (the DXF name of the stored
//    code page number);
//  - SHAPE carries the shape number in group 75 and its shape file (STYLE) in 340, not a name in 2;
//  - a cubic SPLINE stored by fit points also gets knots and control points through them, as a
//    DXF writer adds (exactly theirs when the fit tolerance is 0);
//  - REGION/3DSOLID/BODY give the SAT lines in the obfuscated form of DXF (groups 1 and 3);
//  - R13/R14 VIEWPORTs keep their view in the "ACAD" xdata, as R13/R14 DXF does;
//  - anonymous block names are numbered ("*D1", "*Paper_Space0"), as a load of the DWG makes them;
//  - class-based entities that are not decoded keep their common groups and proxy graphics.

// Opens a drawing file and picks the reader by its first bytes: "AC10xx" is DWG, the binary DXF
// sentinel is binary DXF, anything else is read as text DXF. On failure returns null and sets
// *err (the DWG reader decodes the whole file here, so its errors show at open).
std::unique_ptr<TagSource> openTagSource(const char* path, TagError* err);

// The same over bytes in memory; the bytes must outlive the source.
std::unique_ptr<TagSource> openTagSourceMemory(const void* data, size_t size, TagError* err);

// The same over an open file, from its current position and at most `size` bytes of it (the
// length it had when it was opened); the source takes the file over and closes it.
std::unique_ptr<TagSource> openTagSourceFile(std::FILE* f, uint64_t size, TagError* err);

// A DXF source over the same bytes (or the same file, taken over as above) that starts at a
// point another source gave: it reads on as that source would have.
std::unique_ptr<TagSource> openDxfSourceAt(const void* data, size_t size, const TagResume& at);
std::unique_ptr<TagSource> openDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at);

// The 22-byte sentinel that starts a binary DXF.
inline constexpr char kBinaryDxfSentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // plus a final 0 byte
inline constexpr size_t kBinaryDxfSentinelSize = 22;

// ACIS data of REGION, 3DSOLID and BODY arrives (from DXF and DWG alike) as the obfuscated SAT
// lines of groups 1 and 3; this turns one such value into plain SAT text in place (every byte
// above 32 becomes 159 minus itself).
void satDecode(char* s, size_t n);

// Parses up to 16 hex digits; false on anything else (an empty text included).
inline bool parseHexHandle(const char* s, size_t n, uint64_t* out) {
  if (n == 0 || n > 16) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else
      return false;
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

}  // namespace rvx::dwg

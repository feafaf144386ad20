// Binary DXF tokenizer: the 22-byte sentinel, then (group code, value) pairs with little-endian
// values. R12 writes one-byte group codes (255 escapes a two-byte code), later releases two bytes.
#include <cstring>
#include <vector>

#include "platform/dwg/byte_input.h"
#include "platform/dwg/readers.h"

namespace rvx::dwg {

namespace {

// Turns the bytes of a binary DXF file into tags, one per call of next(), from memory or from a
// FILE. The first next() runs start(), which checks the sentinel and settles the width of the
// group codes; a source begun through resumeAt() takes both as given. After that each call reads a
// code, looks its value type up in a shared table and decodes the value that follows. An error or
// the EOF tag sets done_, after which next() only returns false.
constexpr size_t kMaxString = size_t(1) << 20;

// Reads n bytes, at most 8, lowest byte first, whatever the host's byte order: 34 12 gives 0x1234.
// The result is unsigned, so callers cast to the signed width they need; FF FF becomes -1 through
// int16_t.
uint64_t le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// The value type of every code the format defines (0 to 1071), looked up once.
struct CodeTypes {
  TagType type[1072];
  bool known[1072];
  CodeTypes() {
    for (int c = 0; c < 1072; ++c) type[c] = tagTypeForCode(c, &known[c]);
  }
};
// Filled during static initialization, so tagTypeForCode must not rely on globals of other source
// files that are initialized at run time.
const CodeTypes kCodeTypes;

class BinaryDxfSource final : public TagSource {
 public:
  template <class... A>
  explicit BinaryDxfSource(uint64_t size, A&&... a) : in_(std::forward<A>(a)...) {
    kind_ = SourceKind::BinaryDxf;
    size_ = size;
  }

  uint64_t position() const override { return in_.offset(); }

  // Refuses before the first tag, when the code width is not yet known, and after the end. The
  // offset is a tag boundary only between calls of next().
  bool resumePoint(TagResume* at) const override {
    if (!started_ || done_) return false;
    at->kind = SourceKind::BinaryDxf;
    at->offset = in_.offset();
    at->oneByteCodes = oneByteCodes_;
    return true;
  }

  // Starts at a point given by another source over the same bytes.
  bool resumeAt(const TagResume& at) {
    // Marked as started so that next() does not look for the sentinel in the middle of the data;
    // the code width cannot be told from there and comes from the resume point.
    started_ = true;
    oneByteCodes_ = at.oneByteCodes;
    if (!in_.seek(at.offset)) return stop(TagError::ReadFailed, at.offset);
    return true;
  }

  bool next(Tag& t) final {
    if (done_) return false;
    if (!started_ && !start()) return false;
    // Errors inside a tag are reported at the tag's first byte, not where the reading stopped.
    uint64_t at = in_.offset();
    if (!in_.fill(1)) {
      done_ = true;
      if (in_.readError()) return fail(TagError::ReadFailed, at);
      return false;  // ended between tags
    }
    int32_t code;
    if (oneByteCodes_) {
      code = in_.cur()[0];
      in_.advance(1);
      // The bytes FF E8 03 give code 1000.
      if (code == 255) {
        if (!need(2, at)) return false;
        code = int16_t(le(in_.cur(), 2));
        in_.advance(2);
      }
    } else {
      if (!need(2, at)) return false;
      code = int16_t(le(in_.cur(), 2));
      in_.advance(2);
    }
    // The range test comes first because the code indexes the table; a two-byte code can be
    // negative.
    if (code < 0 || code > 1071 || !kCodeTypes.known[code]) return stop(TagError::BadGroupCode, at);
    TagType type = kCodeTypes.type[code];
    t.start(code, type);
    switch (type) {
      case TagType::String:
      case TagType::Handle: {
        const char* s;
        size_t n;
        if (!readString(s, n, at)) return false;
        t.str = s;
        t.len = uint32_t(n);
        // A handle that does not parse becomes 0 and the tag is still delivered with its text.
        if (type == TagType::Handle && !parseHexHandle(s, n, &t.h)) t.h = 0;
        if (code == 0) groupZero(s, n);
        // The EOF tag itself is handed out; the following call returns false.
        if (code == 0 && n == 3 && std::memcmp(s, "EOF", 3) == 0) {
          sawEof_ = true;
          done_ = true;
        }
        return true;
      }
      case TagType::Double: {
        if (!need(8, at)) return false;
        uint64_t bits = le(in_.cur(), 8);
        std::memcpy(&t.d, &bits, 8);
        in_.advance(8);
        return true;
      }
      case TagType::Int16:
        if (!need(2, at)) return false;
        t.i = int16_t(le(in_.cur(), 2));
        in_.advance(2);
        return true;
      case TagType::Int32:
        if (!need(4, at)) return false;
        t.i = int32_t(uint32_t(le(in_.cur(), 4)));
        in_.advance(4);
        return true;
      case TagType::Int64:
        if (!need(8, at)) return false;
        t.i = int64_t(le(in_.cur(), 8));
        in_.advance(8);
        return true;
      case TagType::Bool:
        if (!need(1, at)) return false;
        t.i = in_.cur()[0] != 0;
        in_.advance(1);
        return true;
      // One length byte, so a chunk holds at most 255 bytes. They are copied to scratch_, and
      // t.str holds until the next binary tag overwrites it.
      case TagType::Binary: {
        if (!need(1, at)) return false;
        size_t n = in_.cur()[0];
        in_.advance(1);
        if (!need(n, at)) return false;
        scratch_.assign(in_.cur(), in_.cur() + n);
        in_.advance(n);
        t.str = scratch_.data();
        t.len = uint32_t(n);
        return true;
      }
    }
    return stop(TagError::BadGroupCode, at);
  }

  // As every source passes over a section, with the calls to next() bound here.
  bool skipSection(Tag& t, uint64_t* highest) override {
    while (BinaryDxfSource::next(t)) {
      if ((t.code == 5 || t.code == 105) && t.type == TagType::Handle && t.h > *highest) *highest = t.h;
      // The tag that ends the skip is already consumed and stays in t for the caller. SECTION also
      // ends it, so a section lacking its ENDSEC does not swallow the next one.
      if (t.code == 0 && (t.text() == "ENDSEC" || t.text() == "SECTION" || t.text() == "EOF")) return true;
    }
    return false;
  }

 private:
  bool stop(TagError e, uint64_t pos) {
    done_ = true;
    return fail(e, pos);
  }

  // On success n bytes can be read at in_.cur(); on failure the source is finished, with a read
  // error told apart from data that ends too soon.
  bool need(size_t n, uint64_t at) {
    if (in_.fill(n)) return true;
    return stop(in_.readError() ? TagError::ReadFailed : TagError::Truncated, at);
  }

  bool start() {
    started_ = true;
    if (!in_.fill(kBinaryDxfSentinelSize) || std::memcmp(in_.cur(), kBinaryDxfSentinel, kBinaryDxfSentinelSize) != 0)
      return stop(in_.readError() ? TagError::ReadFailed : TagError::NotDrawing, 0);
    in_.advance(kBinaryDxfSentinelSize);
    // These two bytes are only looked at, not advanced over, since they belong to the first tag:
    // 00 53 means one-byte codes, 00 00 two-byte ones.
    if (!in_.fill(2)) {
      done_ = true;
      if (in_.avail() == 0 && !in_.readError()) return false;  // nothing after the sentinel
      return fail(in_.readError() ? TagError::ReadFailed : TagError::Truncated, in_.offset());
    }
    // After the first code 0 comes "SECTION": one-byte codes put the 'S' right after the 0.
    oneByteCodes_ = in_.cur()[0] == 0 && in_.cur()[1] != 0;
    return true;
  }

  // A zero-terminated string; the copy in the buffer stays put until the next fill.
  bool readString(const char*& s, size_t& n, uint64_t at) {
    for (;;) {
      // Fetched anew on each pass, as a fill may move the buffered bytes.
      const uint8_t* c = in_.cur();
      size_t a = in_.avail();
      const void* z = a ? std::memchr(c, 0, a) : nullptr;
      if (z) {
        n = size_t(static_cast<const uint8_t*>(z) - c);
        s = reinterpret_cast<const char*>(c);
        in_.advance(n + 1);
        return true;
      }
      // Bounds the buffer's growth when no terminator turns up.
      if (a >= kMaxString) return stop(TagError::LineTooLong, at);
      // Asking for one byte more than is held forces progress; asking for a would succeed at once
      // and loop forever.
      if (!in_.fill(a + 1)) return stop(in_.readError() ? TagError::ReadFailed : TagError::Truncated, at);
    }
  }

  ByteInput in_;
  std::vector<char> scratch_;
  bool started_ = false;
  bool done_ = false;
  bool oneByteCodes_ = false;
};

}  // namespace

std::unique_ptr<TagSource> makeBinaryDxfSource(const void* data, size_t size) {
  return std::make_unique<BinaryDxfSource>(size, data, size);
}

std::unique_ptr<TagSource> makeBinaryDxfSourceFile(std::FILE* f, uint64_t size) {
  return std::make_unique<BinaryDxfSource>(size, f, size);
}

std::unique_ptr<TagSource> makeBinaryDxfSourceAt(const void* data, size_t size, const TagResume& at) {
  auto src = std::make_unique<BinaryDxfSource>(size, data, size);
  // The result can be dropped: a failed seek sets done_, so the first next() returns false.
  src->resumeAt(at);
  return src;
}

std::unique_ptr<TagSource> makeBinaryDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at) {
  auto src = std::make_unique<BinaryDxfSource>(size, f, size);
  src->resumeAt(at);
  return src;
}

}  // namespace rvx::dwg

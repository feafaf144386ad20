// Feeds arbitrary bytes to the text and the binary DXF tokenizers, and checks that every way of
// reading the same bytes gives the same tags: from memory, streamed from a file (with the input
// placed across the stream's buffer boundary when the first byte asks for it), and read on from
// a resume point taken part way by a second source over the same bytes; and that passing over a
// section of text ends where reading tag by tag ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"

using namespace rvx::dwg;

namespace {

// One tag as plain values, so that tags of two sources can be compared.
struct Seen {
  int32_t code;
  TagType type;
  std::string str;
  int64_t i;
  uint64_t dbits;
  uint64_t h;
  bool operator==(const Seen& o) const {
    return code == o.code && type == o.type && str == o.str && i == o.i && dbits == o.dbits && h == o.h;
  }
};

struct Read {
  std::vector<Seen> tags;
  TagError error = TagError::None;
  uint64_t errorPos = 0;
  bool sawEof = false;
  // Where the source stood after tag number `resumeAfter` (when it could tell).
  bool resumed = false;
  TagResume at;
};

Seen seen(const Tag& t) {
  Seen s{t.code, t.type, std::string(t.str, t.len), t.i, 0, t.h};
  std::memcpy(&s.dbits, &t.d, sizeof s.dbits);
  return s;
}

void drain(TagSource* src, Read& r, size_t resumeAfter) {
  Tag t;
  if (resumeAfter == 0) r.resumed = src->resumePoint(&r.at);
  while (src->next(t)) {
    r.tags.push_back(seen(t));
    if (r.tags.size() == resumeAfter) r.resumed = src->resumePoint(&r.at);
  }
  r.error = src->error();
  r.errorPos = src->errorPosition();
  r.sawEof = src->sawEof();
}

void same(const Read& a, const Read& b, size_t skip) {
  if (a.tags.size() != b.tags.size() + skip) std::abort();
  for (size_t k = 0; k < b.tags.size(); ++k)
    if (!(a.tags[k + skip] == b.tags[k])) std::abort();
  if (a.error != b.error || a.errorPos != b.errorPos || a.sawEof != b.sawEof) std::abort();
}

std::FILE* fileOf(const std::vector<uint8_t>& bytes) {
  // A real stream (fread, ftello, fseeko) over the bytes; fmemopen refuses an empty buffer.
  if (bytes.empty()) return nullptr;
  return fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}

void check(const std::vector<uint8_t>& bytes, size_t resumeAfter, bool viaFile) {
  TagError err;
  Read mem;
  {
    auto src = openTagSourceMemory(bytes.data(), bytes.size(), &err);
    if (!src) return;
    drain(src.get(), mem, resumeAfter);
  }
  if (viaFile) {
    std::FILE* f = fileOf(bytes);
    if (!f) return;
    auto src = openTagSourceFile(f, bytes.size(), &err);
    if (!src) std::abort();  // the memory source opened
    Read file;
    drain(src.get(), file, resumeAfter);
    same(mem, file, 0);
    if (file.resumed != mem.resumed) std::abort();
    if (mem.resumed && (file.at.offset != mem.at.offset || file.at.line != mem.at.line)) std::abort();
  }
  if (!mem.resumed) return;
  size_t skip = resumeAfter < mem.tags.size() ? resumeAfter : mem.tags.size();
  {
    auto src = openDxfSourceAt(bytes.data(), bytes.size(), mem.at);
    if (!src) std::abort();
    Read on;
    drain(src.get(), on, 0);
    same(mem, on, skip);
  }
  if (viaFile) {
    std::FILE* f = fileOf(bytes);
    if (!f) return;
    auto src = openDxfSourceFileAt(f, bytes.size(), mem.at);
    if (!src) std::abort();
    Read on;
    drain(src.get(), on, 0);
    same(mem, on, skip);
  }
}

// Passing over a section after `lead` tags: a source's own way must stop, fail and stand where
// reading tag by tag does, except that it does not check values (a bad number or hex text there
// only fails the tag-by-tag reading).
void checkPassOver(const std::vector<uint8_t>& bytes, size_t lead, bool viaFile) {
  TagError err;
  auto byTag = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  if (!byTag) return;
  std::unique_ptr<TagSource> own;
  if (viaFile) {
    std::FILE* f = fileOf(bytes);
    if (!f) return;
    own = openTagSourceFile(f, bytes.size(), &err);
  } else {
    own = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  }
  if (!own) std::abort();
  Tag a, b;
  for (size_t k = 0; k < lead; ++k) {
    own->next(a);
    byTag->next(b);
  }
  uint64_t ha = 0, hb = 0;
  bool ea = own->skipSection(a, &ha);
  bool eb = byTag->TagSource::skipSection(b, &hb);
  if (byTag->error() == TagError::BadNumber || byTag->error() == TagError::BadHex) return;
  if (ea != eb || ha != hb || own->error() != byTag->error() || own->errorPosition() != byTag->errorPosition() ||
      own->position() != byTag->position() || own->sawEof() != byTag->sawEof())
    std::abort();
  if (ea && !(a.code == b.code && a.text() == b.text())) std::abort();
  Read ra, rb;
  drain(own.get(), ra, size_t(-1));
  drain(byTag.get(), rb, size_t(-1));
  same(ra, rb, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the tag after which a second source resumes (low five bits), and
  // whether the text form is placed so that the stream's buffer (a megabyte) ends inside it
  // (top two bits, a quarter of the inputs: padding to a megabyte is slow); the rest is the
  // data.
  if (size == 0) return 0;
  uint8_t knob = data[0];
  ++data;
  --size;
  size_t resumeAfter = knob & 0x1F;
  bool boundary = (knob & 0xC0) == 0xC0;
  // As text (a leading comment keeps the DWG and binary detection out of the way)...
  std::vector<uint8_t> text{'9', '9', '9', '\n'};
  if (boundary) {
    // The comment runs up to a few bytes short of the first megabyte.
    size_t pad = (size_t(1) << 20) - 8 - (knob & 0x20);
    text.insert(text.end(), pad, 'x');
  } else {
    text.push_back('x');
  }
  text.push_back('\n');
  text.insert(text.end(), data, data + size);
  check(text, resumeAfter, true);
  checkPassOver(text, resumeAfter, false);
  checkPassOver(text, resumeAfter, true);
  // ...and as binary, behind the sentinel (across the buffer's edge too: a long comment first,
  // with a group code of the width the data's own first tag decides).
  std::vector<uint8_t> bin(kBinaryDxfSentinel, kBinaryDxfSentinel + kBinaryDxfSentinelSize);
  if (boundary) {
    bool oneByteCodes = size >= 2 && data[0] == 0 && data[1] != 0;
    if (oneByteCodes) {
      bin.push_back(0);  // group 0: a string that no reader takes for a record name
    } else {
      bin.push_back(uint8_t(999 & 0xFF));
      bin.push_back(uint8_t(999 >> 8));
    }
    size_t pad = (size_t(1) << 20) - bin.size() - 4 - (knob & 0x20);
    bin.insert(bin.end(), pad, 'x');
    bin.push_back(0);
  }
  bin.insert(bin.end(), data, data + size);
  check(bin, resumeAfter, true);
  return 0;
}

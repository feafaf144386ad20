// The data-store section of DWG 2013 and later. The container reader assembles at once only the
// sections every drawing needs; this one is assembled from the maps it kept when a model is asked for.
#include "platform/dwg/dwg_datastore.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/dwg_r2004.h"

namespace rvx::dwg {

namespace {

uint32_t rl(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rll(const uint8_t* p) { return uint64_t(rl(p)) | uint64_t(rl(p + 4)) << 32; }

constexpr const char kSectionName[] = "AcDb:AcDsPrototype_1b";

}  // namespace

namespace {

// The records at the start of one "_data_" segment's payload [at, end), read without the data
// index: consecutive {20, 1, handle, offset} records, then the items they point to (offsets
// from the end of the records). A store may keep its data in several such segments, and the
// data index need not name every one of them, so each is read whole on its own.
void readDataSegment(const uint8_t* data, size_t at, size_t end, DwgDataStore* out) {
  size_t room = end - at, n = 0;
  while (room - 20 * n >= 20 && rl(data + at + 20 * n) == 20 && rl(data + at + 20 * n + 4) == 1) ++n;
  uint64_t table = uint64_t(n) * 20;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* rec = data + at + 20 * k;
    uint64_t handle = rll(rec + 8);
    uint64_t item = table + rl(rec + 16);
    if (item > room || room - item < 4) continue;
    uint32_t len = rl(data + at + item);
    if (len > room - item - 4) continue;
    const uint8_t* bytes = data + at + item + 4;
    if (!acisIsBinary(bytes, len) || out->acis.count(handle)) continue;
    out->acis[handle].assign(bytes, bytes + len);
  }
}

}  // namespace

// The section is a small database: a "jard" header, then segments, each a 0x30-byte header
// (0xD5AC, a six-letter name, its index and size ...) and a payload. The header gives the
// offset of the segment index ("segidx": per segment index, u64 offset and u32 size) and the
// index of the data index ("datidx": a count, then per record u32 segment, u32 offset, u32
// flags). A record in a "_data_" segment is {u32 20, u32 1, u64 entity handle, u32 offset};
// the records of a segment stand together at its start and the data they point to follows
// them, each item a u32 size and that many bytes. The segments follow one another from offset
// 0x80 (the header's end), each as long as its header says; a larger store has more than one
// "_data_" segment, and every one of them is read.
bool dwgParseDataStore(const uint8_t* data, size_t size, DwgDataStore* out) {
  out->acis.clear();
  if (size < 0x30 || std::memcmp(data, "jard", 4) != 0) return false;
  uint32_t segidxAt = rl(data + 4 + 5 * 4), datidxIndex = rl(data + 4 + 9 * 4);
  struct Span {
    size_t at = 0, end = 0;  // payload
  };
  // The payload of the segment at byte offset `at`, which must carry `name`.
  auto segment = [&](uint64_t at, uint64_t segSize, const char* name, Span* sp) {
    if (at > size || size - at < 0x30 || segSize < 0x30 || segSize > size - at) return false;
    const uint8_t* h = data + at;
    if (h[0] != 0xAC || h[1] != 0xD5 || std::memcmp(h + 2, name, 6) != 0) return false;
    sp->at = size_t(at) + 0x30;
    sp->end = size_t(at + segSize);
    return true;
  };
  if (segidxAt > size || size - segidxAt < 0x30) return false;
  Span segidx;
  if (!segment(segidxAt, rl(data + segidxAt + 0x10), "segidx", &segidx)) return false;
  const size_t segCount = (segidx.end - segidx.at) / 12;
  auto segmentByIndex = [&](uint32_t index, const char* name, Span* sp) {
    if (index >= segCount) return false;
    const uint8_t* e = data + segidx.at + size_t(index) * 12;
    return segment(rll(e), rl(e + 8), name, sp);
  };
  Span datidx;
  if (!segmentByIndex(datidxIndex, "datidx", &datidx) || datidx.end - datidx.at < 8) return false;
  uint32_t count = rl(data + datidx.at);
  if (count > (datidx.end - datidx.at - 8) / 12) return false;
  const uint8_t* idx = data + datidx.at + 8;
  // Records per data segment, to find where each segment's data starts.
  std::unordered_map<uint32_t, uint32_t> perSegment;
  for (uint32_t k = 0; k < count; ++k) perSegment[rl(idx + 12 * k)]++;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t seg = rl(idx + 12 * k), off = rl(idx + 12 * k + 4);
    Span ds;
    if (!segmentByIndex(seg, "_data_", &ds)) continue;  // a damaged record costs only itself
    size_t room = ds.end - ds.at;
    uint64_t table = uint64_t(perSegment[seg]) * 20;
    if (table > room || off > table - 20) continue;
    const uint8_t* rec = data + ds.at + off;
    if (rl(rec) != 20) continue;
    uint64_t handle = rll(rec + 8);
    uint64_t item = table + rl(rec + 16);
    if (item > room || room - item < 4) continue;
    uint32_t len = rl(data + ds.at + item);
    if (len > room - item - 4) continue;
    const uint8_t* bytes = data + ds.at + item + 4;
    if (!acisIsBinary(bytes, len)) continue;
    out->acis[handle].assign(bytes, bytes + len);
  }
  // Every data segment, in the order they stand, whether the data index names it or not.
  for (size_t at = 0x80; at < size && size - at >= 0x30;) {
    const uint8_t* h = data + at;
    uint32_t segSize = rl(h + 0x10);
    if (h[0] != 0xAC || h[1] != 0xD5 || segSize < 0x30 || segSize > size - at) break;
    if (std::memcmp(h + 2, "_data_", 6) == 0) readDataSegment(data, at + 0x30, at + segSize, out);
    at += segSize;
  }
  return true;
}

bool dwgReadDataStore(DwgContainer* container, const uint8_t* file, size_t size, DwgDataStore* out) {
  out->present = false;
  out->acis.clear();
  DwgSection section;
  // A damaged page leaves the store unread rather than its models partly zero.
  int r = dwgContainerReadSection(container, file, size, kSectionName, false, &section);
  if (r == 0) return true;
  if (r < 0) return false;
  if (!dwgParseDataStore(section.data.data(), section.data.size(), out)) return false;
  out->present = true;
  return true;
}

bool dwgReadDataStore(const uint8_t* file, size_t size, DwgDataStore* out) {
  out->present = false;
  out->acis.clear();
  DwgContainer container;
  TagError err = TagError::None;
  uint64_t pos = 0;
  if (!readDwgContainer2004(file, size, true, &container, &err, &pos)) return false;
  return dwgReadDataStore(&container, file, size, out);
}

}  // namespace rvx::dwg

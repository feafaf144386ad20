// The paged container of DWG 2004 and later (AC1018, and AC1024 to AC1032): an encrypted file
// header, a page map and a section map locating compressed pages that make up named sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dwg/tags.h"

namespace rvx::dwg {

// Expands one compressed page into out[0..outSize); false on a malformed stream. *produced is
// the number of bytes written.
bool dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced);

// Adler-like page checksum of the container.
uint32_t dwgPageChecksum(uint32_t seed, const uint8_t* p, size_t n);

// Zip/PNG CRC-32.
uint32_t dwgCrc32(const uint8_t* p, size_t n);

struct DwgSection {
  std::string name;
  std::vector<uint8_t> data;
  bool present = false;
  bool complete = true;  // every page was found and passed its checks
};

// Where one data page of a 2004-style container lies in the file.
struct DwgPageLoc {
  uint64_t offset = 0;
  uint32_t size = 0;
};

// One section as the section map lists it: enough to assemble it later, with its page records
// (16 bytes each: page number, data size, start in the section) kept.
struct DwgSectionMapEntry {
  std::string name;
  uint64_t logical = 0;
  uint32_t maxPage = 0, compressed = 0, id = 0, encrypted = 0;
  std::vector<uint8_t> pages;
  uint64_t mapAt = 0;  // the section map's place in the file, for faults
};

struct DwgContainer {
  DwgSection header, classes, handles, objects, templ, auxHeader;
  uint32_t warnings = 0;                  // pages or maps that failed a check but were passed over
  uint32_t skippedPages = 0;              // data pages that were left zero (tolerant reading)
  uint64_t claimed = 0;                   // the bytes the sections' maps have claimed so far, all together
  std::unordered_set<int64_t> pagesUsed;  // the data pages already expanded into some section
  // The maps of a 2004-style container as read (a 2007 one keeps none): every section of the
  // section map, and the data pages by number (a number listed twice: its last place). A
  // section the decoder does not read at once (the data store) is assembled later from them,
  // under the same bounds as the others.
  std::vector<DwgSectionMapEntry> sectionMap;
  std::unordered_map<int32_t, DwgPageLoc> pageMap;
};

// What the sections of one file may claim together: far more than the expansion of real
// drawings' compressed pages, far less than maps that list one page thousands of times or claim
// gigabytes for every section would ask for.
constexpr uint64_t kDwgSectionsPerFileByte = 24;
constexpr uint64_t kDwgSectionsFloor = uint64_t(4) << 20;
uint64_t dwgSectionsBound(size_t fileSize);
// Claims `bytes` more for a section of a file of `fileSize` bytes; false when all the sections
// together would pass the file's bound.
bool dwgContainerClaim(DwgContainer* c, uint64_t bytes, size_t fileSize);
// Records that a data page is expanded into a section; false when some section has used it
// already (a page belongs to one place in one section: a page listed twice is damage).
bool dwgContainerUsePage(DwgContainer* c, int64_t page);

// The sections a drawing's decoder reads, by their names in a section map (null for any other).
DwgSection* dwgContainerSection(DwgContainer* c, const std::string& name);
// Whether the container holds the sections without which there is no drawing.
bool dwgContainerHasDrawing(const DwgContainer& c);

// What a container reader reports when it gives up: the fault and where in the file it lies.
struct DwgContainerFault {
  TagError err = TagError::None;
  uint64_t errPos = 0;
  bool fail(TagError e, uint64_t pos) {
    err = e;
    errPos = pos;
    return false;
  }
  // The reader's result, its fault passed on when it failed.
  bool result(bool ok, TagError* e, uint64_t* pos) const {
    if (ok) return true;
    *e = err;
    *pos = errPos;
    return false;
  }
};

// The steps of the 2004-style map walk, for every reader that finds a section of such a file.
//
// The file header at 0x80 decrypted into h; false when it does not start as a header must. The
// caller has checked that the file is at least 0x100 bytes long.
bool dwg2004FileHeader(const uint8_t* data, size_t size, uint8_t h[0x6C]);
// A system page (page map or section map) of this type at `at`, expanded into `out`. None, or the
// fault that makes it unusable; *sumOk tells whether its checksum held (it is used either way).
TagError dwg2004SystemPage(const uint8_t* data, size_t size, uint64_t at, uint32_t type, std::vector<uint8_t>& out,
                           bool* sumOk);
constexpr uint32_t kDwg2004PageMapType = 0x41630E3B;
constexpr uint32_t kDwg2004SectionMapType = 0x4163003B;

// The pages an expanded page map lists, in file order: visit(number, offset, size) for each
// page in use (unused ones take their room only), until the map ends or runs past the file.
template <class Visit>
void dwg2004WalkPageMap(const std::vector<uint8_t>& m, size_t fileSize, Visit visit) {
  auto rl = [&m](size_t k) {
    return uint32_t(m[k]) | uint32_t(m[k + 1]) << 8 | uint32_t(m[k + 2]) << 16 | uint32_t(m[k + 3]) << 24;
  };
  uint64_t offset = 0x100;
  size_t k = 0;
  while (m.size() - k >= 8) {
    int32_t num = int32_t(rl(k));
    uint32_t sz = rl(k + 4);
    k += 8;
    if (num < 0) {
      if (m.size() - k < 16) break;
      k += 16;
    } else {
      visit(num, offset, sz);
    }
    offset += sz;
    if (offset > uint64_t(fileSize) + 0x100000) break;  // the rest lies past the end of the file
  }
}

// One section of an expanded section map, with the records of its pages (16 bytes each: page
// number, data size, start in the section).
struct Dwg2004SectionEntry {
  std::string name;
  uint64_t logical = 0;
  uint32_t pageCount = 0, maxPage = 0, compressed = 0, id = 0, encrypted = 0;
  const uint8_t* pages = nullptr;
};
// visit(entry) for each section of the map while it returns true. -1: the map is damaged (cut
// short); 0: a visit returned false; 1: every section was visited.
template <class Visit>
int dwg2004WalkSectionMap(const std::vector<uint8_t>& m, Visit visit);

// One data page of section `sectionId` at `at`, checked (its data size too unless `dataSize` is
// 0) and placed at `start` in `buf` (expanded pages up to `maxPage` bytes); false when a check
// fails. `scratch` holds a last page that expands past the section's end.
bool dwg2004LoadPage(const uint8_t* data, size_t size, uint64_t at, uint32_t sectionId, uint32_t dataSize,
                     uint64_t start, uint32_t maxPage, bool compressed, std::vector<uint8_t>& buf,
                     std::vector<uint8_t>& scratch);

template <class Visit>
int dwg2004WalkSectionMap(const std::vector<uint8_t>& m, Visit visit) {
  auto rl = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  if (m.size() < 20) return -1;
  uint32_t count = rl(m.data());
  size_t k = 20;
  for (uint32_t n = 0; n < count; ++n) {
    if (m.size() - k < 96) return -1;
    const uint8_t* r = m.data() + k;
    Dwg2004SectionEntry e;
    e.logical = uint64_t(rl(r)) | uint64_t(rl(r + 4)) << 32;
    e.pageCount = rl(r + 8);
    e.maxPage = rl(r + 12);
    e.compressed = rl(r + 20);
    e.id = rl(r + 24);
    e.encrypted = rl(r + 28);
    const char* name = reinterpret_cast<const char*>(r + 32);
    e.name.assign(name, strnlen(name, 64));
    k += 96;
    if (e.pageCount > (m.size() - k) / 16) return -1;
    e.pages = m.data() + k;
    k += size_t(e.pageCount) * 16;
    if (!visit(e)) return 0;
  }
  return 1;
}

// Assembles the section `name` of a container read by readDwgContainer2004 from the maps it
// kept, as the container's own sections are: its size claimed against the file's bound, each
// page used once. 1 read into *out, 0 the map lists no such section, -1 it cannot be read
// (with tolerant, a damaged page is left zero and counted instead, as in the reading itself).
int dwgContainerReadSection(DwgContainer* c, const uint8_t* data, size_t size, const std::string& name, bool tolerant,
                            DwgSection* out, DwgContainerFault* fault = nullptr);

// Reads the container of an AC1018/AC1024/AC1027/AC1032 file. With `tolerant`, damaged data
// pages are left zero and counted instead of failing the read. False with *err on a fatal fault.
bool readDwgContainer2004(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos);

}  // namespace rvx::dwg

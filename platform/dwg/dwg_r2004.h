// The paged container of DWG 2004 and later (AC1018, and AC1024 to AC1032): an encrypted file
// header, a page map and a section map locating compressed pages that make up named sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

struct DwgContainer {
    DwgSection header, classes, handles, objects, templ, auxHeader;
    uint32_t warnings = 0;       // pages or maps that failed a check but were passed over
    uint32_t skippedPages = 0;   // data pages that were left zero (tolerant reading)
};

// Reads the container of an AC1018/AC1024/AC1027/AC1032 file. With `tolerant`, damaged data
// pages are left zero and counted instead of failing the read. False with *err on a fatal fault.
bool readDwgContainer2004(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos);

}  // namespace rvx::dwg

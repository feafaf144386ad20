// The container of DWG 2007 (AC1021): Reed-Solomon coded file header and pages, a page map and a
// section map of 64-bit fields, and the release's own page compression. The named sections it
// yields are those of the 2004 container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dwg/dwg_r2004.h"
#include "platform/dwg/tags.h"

namespace rvx::dwg {

// Expands one compressed block into out[0..outSize); false on a malformed stream or one that
// would write past outSize. *produced is the number of bytes written.
bool dwgDecompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced);

// The data bytes of `words` interleaved Reed-Solomon code words of 255 bytes with k data bytes
// each (parity left unchecked); `in` must hold 255 * words bytes. Writes k * words bytes.
void dwgDeinterleave(const uint8_t* in, size_t words, size_t k, uint8_t* out);

// Reads the container of an AC1021 file. With `tolerant`, damaged data pages are left zero and
// counted instead of failing the read. False with *err on a fatal fault.
bool readDwgContainer2007(const uint8_t* data, size_t size, bool tolerant, DwgContainer* out, TagError* err,
                          uint64_t* errPos);

}  // namespace rvx::dwg

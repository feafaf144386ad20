// Constructors of the concrete tag sources (internal to the readers).
#pragma once

#include <cstdio>
#include <memory>

#include "platform/dwg/tags.h"

namespace rvx::dwg {

std::unique_ptr<TagSource> makeTextDxfSource(const void* data, size_t size);
std::unique_ptr<TagSource> makeTextDxfSourceFile(std::FILE* f, uint64_t size);
std::unique_ptr<TagSource> makeBinaryDxfSource(const void* data, size_t size);
std::unique_ptr<TagSource> makeBinaryDxfSourceFile(std::FILE* f, uint64_t size);
// Decodes a whole DWG (R13 to 2000) held in memory into its own tag buffer (the bytes need not
// outlive the call); null with *err on a fatal fault.
std::unique_ptr<TagSource> makeDwgSource(const uint8_t* data, size_t size, TagError* err);
// The same for releases 2.5 to 12 ("AC1002" to "AC1009"); makeDwgSource hands those here.
std::unique_ptr<TagSource> makeDwgR12Source(const uint8_t* data, size_t size, TagError* err);
bool isPreR13Dwg(const uint8_t* data, size_t size);

// Object CRCs are checked unless this is cleared; the fuzz target clears it so that mutated
// objects reach the object decoders instead of stopping at their CRC.
extern bool gDwgCheckObjectCrc;

// Shared value helpers of the tokenizers.
bool parseDxfInt(const char* s, size_t n, int64_t* out);
bool parseDxfDouble(const char* s, size_t n, double* out);
void trimBlanks(const char*& s, size_t& n);

}  // namespace rvx::dwg

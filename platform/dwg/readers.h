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
std::unique_ptr<TagSource> makeTextDxfSourceAt(const void* data, size_t size, const TagResume& at);
std::unique_ptr<TagSource> makeTextDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at);
std::unique_ptr<TagSource> makeBinaryDxfSourceAt(const void* data, size_t size, const TagResume& at);
std::unique_ptr<TagSource> makeBinaryDxfSourceFileAt(std::FILE* f, uint64_t size, const TagResume& at);
// Decodes a whole DWG (R13 to 2018) held in memory into its own tag buffer (the bytes need not
// outlive the call); null with *err on a fatal fault.
std::unique_ptr<TagSource> makeDwgSource(const uint8_t* data, size_t size, TagError* err);
// Decodes a DWG of release 13 to 2018 ("AC1012" to "AC1032"; password-protected drawings are
// refused with UnsupportedVersion). makeDwgSource is this with default
// options. From 2007 on the file's texts are UTF-16: they arrive as UTF-8, and $ACADVER tells the
// release. Header variables that a release-2000 header does not have are passed over; a header
// section that cannot be read fails a strict decode, while a tolerant one goes on with only
// $ACADVER, $ACADMAINTVER, $DWGCODEPAGE and $MEASUREMENT and finds the tables, blocks and the
// root dictionary among the objects.
struct DwgDecodeStats {
  uint32_t skippedSections = 0;  // header variables or classes that failed their checks
  uint32_t skippedPages = 0;     // container pages that could not be read (left empty)
  uint32_t skippedObjects = 0;   // objects that failed their checks or could not be decoded
  uint32_t failedChecks = 0;     // CRCs or checksums that did not match (the data was still used)
};
struct DwgDecodeOptions {
  // Damaged sections and pages are passed over and counted instead of failing the decode, as
  // long as objects can still be read; damaged objects are always skipped and counted.
  bool tolerant = false;
  DwgDecodeStats* stats = nullptr;  // filled when given, on success and on failure
};
std::unique_ptr<TagSource> makeDwgSourceEx(const uint8_t* data, size_t size, const DwgDecodeOptions& options,
                                           TagError* err);
// The same for releases 2.5 to 12 ("AC1002" to "AC1009"); makeDwgSource hands those here.
std::unique_ptr<TagSource> makeDwgR12Source(const uint8_t* data, size_t size, TagError* err);
bool isPreR13Dwg(const uint8_t* data, size_t size);

// Object CRCs are checked unless this is cleared; the fuzz target clears it so that mutated
// objects reach the object decoders instead of stopping at their CRC.
extern bool gDwgCheckObjectCrc;

// Shared value helpers of the tokenizers.
bool parseDxfInt(const char* s, size_t n, int64_t* out);
bool parseDxfDouble(const char* s, size_t n, double* out);
inline void trimBlanks(const char*& s, size_t& n) {
  while (n && (*s == ' ' || *s == '\t')) {
    ++s;
    --n;
  }
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
}

}  // namespace rvx::dwg

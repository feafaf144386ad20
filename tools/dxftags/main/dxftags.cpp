// dxftags: prints the tag stream of a DXF (text or binary) or DWG file, one tag per line:
// the group code, a type letter and the value. Exit status 1 when the file fails to read.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/dwg/tags.h"

using namespace rvx::dwg;

namespace {

void printTag(const Tag& t) {
  switch (t.type) {
    case TagType::String:
      std::printf("%d s ", t.code);
      // The text goes out by its stored length, not as a C string, so a null byte inside it would
      // not cut it short.
      std::fwrite(t.str, 1, t.len, stdout);
      std::putchar('\n');
      break;
    case TagType::Int16:
      std::printf("%d i16 %" PRId64 "\n", t.code, t.i);
      break;
    case TagType::Int32:
      std::printf("%d i32 %" PRId64 "\n", t.code, t.i);
      break;
    case TagType::Int64:
      std::printf("%d i64 %" PRId64 "\n", t.code, t.i);
      break;
    case TagType::Bool:
      std::printf("%d b %" PRId64 "\n", t.code, t.i);
      break;
    case TagType::Double:
      // Seventeen significant digits are enough for an IEEE double to read back as the same value.
      std::printf("%d d %.17g\n", t.code, t.d);
      break;
    case TagType::Handle:
      std::printf("%d h %" PRIX64 "\n", t.code, t.h);
      break;
    case TagType::Binary:
      std::printf("%d x ", t.code);
      // The cast to uint8_t comes first: where char is signed, byte FF would otherwise widen to
      // FFFFFFFF instead of printing two digits.
      for (uint32_t k = 0; k < t.len; ++k) std::printf("%02X", unsigned(uint8_t(t.str[k])));
      std::putchar('\n');
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool countOnly = false;
  const char* path = nullptr;
  // The option may stand before or after the path. A second path clears the first and ends the
  // loop, so the usage text answers it with exit 2.
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-c") == 0)
      countOnly = true;
    else if (!path)
      path = argv[k];
    else
      path = nullptr, k = argc;
  }
  if (!path) {
    std::fprintf(stderr,
                 "usage: dxftags [-c] <drawing.dxf|drawing.dwg>\n"
                 "  -c  print only the number of tags\n");
    return 2;
  }
  TagError err;
  auto src = openTagSource(path, &err);
  if (!src) {
    std::fprintf(stderr, "dxftags: %s: %s\n", path, tagErrorMessage(err));
    return 1;
  }
  Tag t;
  uint64_t count = 0;
  while (src->next(t)) {
    ++count;
    if (!countOnly) printTag(t);
  }
  if (countOnly) std::printf("%" PRIu64 "\n", count);
  // Warnings go to standard error after the tags and do not change the exit status.
  for (size_t k = 0; k < src->keptWarnings(); ++k) {
    const TagWarning& w = src->warnings()[k];
    std::fprintf(stderr, "dxftags: warning: %s (handle %" PRIX64 ", offset %" PRIu64 ")\n", tagErrorMessage(w.code),
                 w.handle, w.offset);
  }
  // The loop ends on a failure as well as at the end of the file, and only error() tells them
  // apart. Tags read before the failure are already printed or counted.
  if (src->error() != TagError::None) {
    std::fprintf(stderr, "dxftags: %s: %s at %s %" PRIu64 "\n", path, src->errorMessage(),
                 src->kind() == SourceKind::TextDxf ? "line" : "offset", src->errorPosition());
    return 1;
  }
  return 0;
}

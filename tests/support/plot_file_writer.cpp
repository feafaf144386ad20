/*
 * Builds a deflated plot-style file in memory, with options that damage it at a chosen stage, and
 * writes bytes to disk. The text is compressed first, then the stream is cut or altered. The
 * 60-byte head with both sizes goes in front, and the whole may be cut last.
 */
#include "tests/support/plot_file_writer.h"

#include <zlib.h>

#include <cstdio>

namespace {

void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> plotFileBytes(const std::string& text, const PlotFileOptions& o) {
  uLongf packedLength = compressBound(uLong(text.size()));
  std::vector<uint8_t> packed(packedLength);
  compress2(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
  packed.resize(packedLength);
  // Cut before the sizes are written, so the default C matches the shortened stream; keepBytes
  // cuts later and leaves both sizes as they were.
  if (o.cutStream >= 0 && size_t(o.cutStream) < packed.size()) packed.resize(size_t(o.cutStream));
  if (o.corruptAt >= 0 && size_t(o.corruptAt) < packed.size()) packed[size_t(o.corruptAt)] = 0xFF;

  std::vector<uint8_t> out(60, 0);
  for (int i = 0; i < 52; ++i) out[i] = uint8_t('P' + i % 7);
  putLe32(out, 52, uint32_t(o.declaredText >= 0 ? o.declaredText : int64_t(text.size())));
  putLe32(out, 56, uint32_t(o.declaredPacked >= 0 ? o.declaredPacked : int64_t(packed.size())));
  out.insert(out.end(), packed.begin(), packed.end());
  if (o.keepBytes >= 0 && size_t(o.keepBytes) < out.size()) out.resize(size_t(o.keepBytes));
  return out;
}

bool plotWriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed after a short write too, and its own failure counts.
  return std::fclose(f) == 0 && ok;
}

bool plotWriteFile(const std::string& path, const std::string& text, const PlotFileOptions& o) {
  return plotWriteBytes(path, plotFileBytes(text, o));
}

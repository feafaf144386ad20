// GIF through giflib: one image of 2 or 256 colours.
#include <gif_lib.h>
#include <unistd.h>

#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {

// Owns fd from entry: the early returns close it themselves, and once giflib has opened it,
// EGifCloseFile does. err is set only on failure.
bool gifEncode(const CxImage& img, int fd, std::string& err) {
  const int w = img.GetWidth();
  const int h = img.GetHeight();
  const int bpp = img.GetBpp();
  if (bpp == 24) {
    close(fd);
    err = "GIF needs a palette image (1 or 8 bits per pixel)";
    return false;
  }
  // GIF stores width and height in 16-bit fields.
  if (w > 65535 || h > 65535) {
    close(fd);
    err = "image too large for GIF";
    return false;
  }
  // giflib accepts only power-of-two colour maps, so the whole palette goes in, whatever
  // GetPaletteSize() says.
  const int colours = bpp == 1 ? 2 : 256;
  std::vector<GifColorType> table(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) {
    KitColor c = img.GetPaletteColor(i);
    table[static_cast<size_t>(i)] = GifColorType{c.r, c.g, c.b};
  }
  std::vector<GifPixelType> line(static_cast<size_t>(w));

  int code = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &code);
  if (!gif) {
    close(fd);
    const char* why = GifErrorString(code);
    err = std::string("GIF encoder: ") + (why ? why : "cannot open the output");
    return false;
  }
  ColorMapObject* map = GifMakeMapObject(colours, table.data());
  // The null map in the image descriptor makes the image use the screen's colours; giflib keeps
  // its own copy, so map can be freed before the rows are written.
  bool ok = map != nullptr && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  if (map) GifFreeMapObject(map);
  for (int y = 0; ok && y < h; ++y) {
    unpackRow(img, y, line.data());
    ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
  }
  // Read before EGifCloseFile frees gif. If only the map allocation failed, this is 0 and the
  // message falls back to "write failed".
  if (!ok) code = gif->Error;
  int closeCode = 0;
  // Closing writes the trailer, so it can fail after good rows; an earlier error keeps its code.
  if (EGifCloseFile(gif, &closeCode) != GIF_OK && ok) {  // closes fd
    ok = false;
    code = closeCode;
  }
  if (!ok) {
    const char* why = GifErrorString(code);
    err = std::string("GIF encoder: ") + (why ? why : "write failed");
  }
  return ok;
}

}  // namespace imagekit

/*
 * Decodes a PNG with libpng into an RGB buffer while keeping the header's stored format, and
 * returns a default result with ok false when opening or decoding fails.
 */
#include "tests/support/png_file.h"

#include <png.h>

PngFile readPngFile(FILE* f) {
  PngFile out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the structs are freed and a fresh result is
  // returned instead of the partly filled one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngFile();
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  // Read before the transforms, since png_read_update_info rewrites these to the expanded values.
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    png_read_row(png, out.rgb.data() + static_cast<size_t>(y) * out.width * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.ok = true;
  return out;
}

PngFile readPngFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return PngFile();
  PngFile d = readPngFile(f);
  std::fclose(f);
  return d;
}

// PNG through libpng: grey (1 or 8 bit), palette (1 or 8 bit) or RGB.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {
namespace {

struct PngJob {
  const CxImage* img;
  FILE* file;
  int colourType;
  int bitDepth;
  int filter;
  int strategy;
  const png_color* plte;
  int plteCount;
  std::string* err;
};

void pngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  *job->err = std::string("PNG encoder: ") + message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Everything the jump can skip lives in the caller, so no local is modified after setjmp.
bool pngRun(PngJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const CxImage& img = *job->img;
  png_init_io(png, job->file);
  png_set_compression_level(png, kZlibLevel);
  if (job->strategy != kLibpngStrategy) png_set_compression_strategy(png, job->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, job->filter);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.GetWidth()), static_cast<png_uint_32>(img.GetHeight()),
               job->bitDepth, job->colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (job->colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, job->plte, job->plteCount);
  if (img.GetResolution() > 0) {
    const png_uint_32 ppm = imagekit::pixelsPerMetre(img.GetResolution());
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < img.GetHeight(); ++y) png_write_row(png, img.GetRow(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool pngEncode(const CxImage& img, int fd, std::string& err) {
  // Palette and black-and-white pages, unfiltered, go to the run encoder; grey and colour rows
  // are filtered, and libpng filters them.
  if (pngRunEncoderTakes(img)) return pngEncodeRuns(img, fd, err);
  return pngEncodeWith(img, fd, kPngStrategy, err);
}

bool pngEncodeWith(const CxImage& img, int fd, int strategy, std::string& err) {
  FileWriter out(fd);
  if (!out.ok()) return out.finish(err);
  const int bpp = img.GetBpp();
  const bool grey = img.IsGrayRamp();
  std::vector<png_color> plte(bpp == 1 ? 2 : 256);
  for (size_t i = 0; i < plte.size(); ++i) {
    KitColor c = img.GetPaletteColor(static_cast<int>(i));
    plte[i] = png_color{c.r, c.g, c.b};
  }
  PngJob job{};
  job.img = &img;
  job.file = out.file();
  job.colourType = bpp == 24 ? PNG_COLOR_TYPE_RGB : grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
  job.bitDepth = bpp == 1 ? 1 : 8;
  // Palette and bilevel images gain nothing from filtering; grey and RGB get the cheapest one.
  job.filter = (bpp == 24 || (bpp == 8 && grey)) ? PNG_FILTER_SUB : PNG_FILTER_NONE;
  job.strategy = strategy;
  job.plte = plte.data();
  job.plteCount = static_cast<int>(plte.size());
  job.err = &err;
  err.clear();
  if (!pngRun(&job)) {
    if (err.empty()) err = "PNG encoder: out of memory";
    return false;
  }
  return out.finish(err);
}

}  // namespace imagekit

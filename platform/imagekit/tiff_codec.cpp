// TIFF through libtiff with the compression codes 1, 2, 3, 4, 5, 8, 32773 and 32946.
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {
namespace {

// Formats the message into a fixed buffer, so text past 511 characters is cut, and overwrites the
// string passed as user data: the last error reported wins. The non-zero return tells libtiff not
// to call its global handler as well.
int tiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* err = static_cast<std::string*>(user);
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  *err = std::string("TIFF encoder: ") + (module ? module : "") + (module ? ": " : "") + text;
  return 1;
}

// Warnings are dropped, and returning 1 keeps them from libtiff's global handler too.
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool isCcitt(uint32_t code) {
  return code == kTiffCompCcittRle || code == kTiffCompCcittG3 || code == kTiffCompCcittG4;
}

bool knownCode(uint32_t code) {
  return code == kTiffCompNone || isCcitt(code) || code == kTiffCompLzw || code == kTiffCompAdobeDeflate ||
         code == kTiffCompDeflate || code == kTiffCompPackBits;
}

}  // namespace

// Takes over fd: each early return closes it, and once the file is open TIFFClose does. On failure
// err holds a message and the result is false.
bool tiffEncode(const CxImage& img, int fd, uint32_t compression, std::string& err) {
  // Checked on the full 32 bits, before the casts to 16 bits below: 65537 would otherwise pass as
  // 1.
  if (!knownCode(compression)) {
    close(fd);
    err = "unsupported TIFF compression code " + std::to_string(compression);
    return false;
  }
  const int bpp = img.GetBpp();
  if (isCcitt(compression) && bpp != 1) {
    close(fd);
    err = "CCITT compression needs a 1-bit image";
    return false;
  }
  if (!TIFFIsCODECConfigured(static_cast<uint16_t>(compression))) {
    close(fd);
    err = "TIFF compression code " + std::to_string(compression) + " is not available";
    return false;
  }
  const int w = img.GetWidth();
  const int h = img.GetHeight();
  const bool grey = img.IsGrayRamp();

  // Bilevel images: which bit value is black. CCITT data is written MinIsWhite (1 = black),
  // as fax readers expect; other codes keep the bits as they are.
  uint16_t photometric = PHOTOMETRIC_PALETTE;
  bool invert = false;
  if (bpp == 1) {
    KitColor c0 = img.GetPaletteColor(0), c1 = img.GetPaletteColor(1);
    bool zeroIsBlack = KitLuminance(c0) <= KitLuminance(c1);
    // Outside CCITT, only an exact black and white pair goes without a colour map; a 1-bit image
    // in dark blue and white stays a palette image with a two-entry map.
    bool bilevel = (c0.r == c0.g && c0.g == c0.b && c1.r == c1.g && c1.g == c1.b &&
                    ((c0.r == 0 && c1.r == 255) || (c0.r == 255 && c1.r == 0)));
    if (isCcitt(compression)) {
      photometric = PHOTOMETRIC_MINISWHITE;
      // With black as entry 0 the black pixels are 0 bits, so they must be flipped to 1 for
      // MinIsWhite.
      invert = zeroIsBlack;
    } else if (bilevel) {
      photometric = zeroIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    }
  } else if (bpp == 8) {
    photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
  } else {
    photometric = PHOTOMETRIC_RGB;
  }

  std::vector<uint16_t> map;
  if (photometric == PHOTOMETRIC_PALETTE) {
    size_t n = size_t{1} << bpp;
    map.resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
      KitColor c = img.GetPaletteColor(static_cast<int>(i));
      // The map holds all reds, then all greens, then all blues, n of each. Multiplying by 257
      // spreads 8 bits over 16 exactly: 255 becomes 65535 and 0 stays 0.
      map[i] = static_cast<uint16_t>(c.r * 257);
      map[n + i] = static_cast<uint16_t>(c.g * 257);
      map[2 * n + i] = static_cast<uint16_t>(c.b * 257);
    }
  }
  std::vector<uint8_t> row(img.GetStride());

  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) {
    close(fd);
    err = "TIFF encoder: out of memory";
    return false;
  }
  // The handler keeps a pointer to err, so err must outlive tif, up to and including TIFFClose.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffError, &err);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarning, nullptr);
  TIFF* tif = TIFFFdOpenExt(fd, "image.tif", "w", opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) {
    close(fd);
    if (err.empty()) err = "TIFF encoder: cannot open the output";
    return false;
  }
  // Emptied so that the test at the end can tell whether libtiff reported a reason of its own.
  err.clear();
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bpp == 1 ? 1 : 8)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bpp == 24 ? 3 : 1)) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression)) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (ok && img.GetResolution() > 0)
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(img.GetResolution())) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(img.GetResolution())) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
  if (ok && compression == kTiffCompCcittG3) ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(0));
  // The quality tag belongs to the deflate codec and exists only once TIFFTAG_COMPRESSION has
  // selected it, hence its place after the block above.
  if (ok && (compression == kTiffCompDeflate || compression == kTiffCompAdobeDeflate))
    ok = TIFFSetField(tif, TIFFTAG_ZIPQUALITY, kZlibLevel);
  if (ok && !map.empty())
    ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + map.size() / 3, map.data() + 2 * map.size() / 3);
  // The default strip size is worked out from the row size, so width, depth and samples have to be
  // set by now.
  if (ok) ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  for (int y = 0; ok && y < h; ++y) {
    std::memcpy(row.data(), img.GetRow(y), row.size());
    if (invert)
      for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  // Written explicitly because TIFFClose returns nothing, so a failure there could not be seen.
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);  // closes fd
  if (!ok && err.empty()) err = "TIFF encoder: write failed";
  return ok;
}

}  // namespace imagekit

// The imaging kit: loads the BMP files the canvases write, converts colour depth and
// re-encodes them as BMP, GIF, JPEG, PNG, TIFF, TGA or PCX.
//
// Pixels are kept packed at their own depth, rows top-down:
//   1 bpp  - MSB first, one bit per pixel, a 2-entry palette (index 0 black, 1 white after
//            DecreaseBpp);
//   8 bpp  - one palette index per pixel, a 256-entry palette;
//   24 bpp - R, G, B bytes per pixel, no palette.
// A failing operation returns false and leaves a message in GetLastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kit's file types, numbered as the conversion drivers pass them.
enum class ImageKitType : int {
  Bmp = 1,
  Gif = 2,
  Jpg = 3,
  Png = 4,
  Tif = 5,
  Tga = 6,
  Pcx = 7,
};

struct KitColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// TIFF Compression tag values the kit writes (codec option).
enum : uint32_t {
  kTiffCompNone = 1,
  kTiffCompCcittRle = 2,
  kTiffCompCcittG3 = 3,
  kTiffCompCcittG4 = 4,
  kTiffCompLzw = 5,
  kTiffCompAdobeDeflate = 8,
  kTiffCompPackBits = 32773,
  kTiffCompDeflate = 32946,
};

// Luminance used by GrayScale and the 1-bit threshold: (299 R + 587 G + 114 B + 500) / 1000.
uint8_t KitLuminance(KitColor c);

class CxImage {
 public:
  CxImage() = default;
  ~CxImage() = default;
  CxImage(const CxImage&) = default;
  CxImage& operator=(const CxImage&) = default;
  CxImage(CxImage&&) noexcept = default;
  CxImage& operator=(CxImage&&) noexcept = default;

  // Reads a file; only ImageKitType::Bmp is readable (uncompressed 1, 8 or 24 bpp,
  // bottom-up or top-down). On failure the image is left empty.
  bool Load(const char* path, ImageKitType type);
  bool LoadFromMemory(const uint8_t* data, size_t size, ImageKitType type);

  // Takes pixels that stay the caller's (a page drawn in memory) instead of a copy: `height`
  // rows of the packed row length at least, `rowStep` bytes apart from `firstRow` (negative
  // for rows kept bottom-up). The caller keeps them alive while the image uses them; the
  // palette is set afterwards. Grey scaling an 8-bit image changes them in place; the other
  // conversions give the image pixels of its own.
  bool Wrap(uint8_t* firstRow, int width, int height, int bpp, ptrdiff_t rowStep);

  // Single-image formats only: kept for the drivers' call sequence, it changes nothing.
  void SetFrame(int frame);

  // 8 bpp with a grey ramp palette; each pixel becomes the luminance of its colour.
  bool GrayScale();
  // Only 1 is supported: luminance >= 128 becomes white (index 1), else black (index 0);
  // no dithering; the palette becomes black, white.
  bool DecreaseBpp(int bpp);
  // 8: a 1-bit image becomes 8 bits with its two colours (palette padded with black);
  //    8 and 24 bpp images are left as they are.
  // 24: palette images are expanded to RGB.
  bool IncreaseBpp(int bpp);

  // The page's resolution in dots per inch, written into every format that has a field for it
  // (PNG, JPEG, BMP, PCX, TIFF; GIF and TGA have none). 0, the default, writes none (PNG,
  // TIFF) or the formats' "unknown" (0 in JPEG's, BMP's and PCX's fields).
  void SetResolution(int dotsPerInch) { dpi_ = dotsPerInch > 0 ? dotsPerInch : 0; }
  int GetResolution() const { return dpi_; }

  void SetJpegQuality(uint8_t quality) { jpegQuality_ = quality; }
  uint8_t GetJpegQuality() const { return jpegQuality_; }
  // The TIFF Compression tag value used by the next TIFF save (see kTiffComp*).
  void SetCodecOption(uint32_t code) { codecOption_ = code; }
  uint32_t GetCodecOption() const { return codecOption_; }

  // Writes the image in the given format. The data goes to a new hidden file in the same
  // folder, which replaces the named file only when it is complete; on failure it is removed
  // and the named file is left as it was.
  bool Save(const char* path, ImageKitType type);

  void Destroy();

  bool IsValid() const { return width_ > 0 && height_ > 0; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBpp() const { return bpp_; }
  int GetPaletteSize() const { return paletteSize_; }
  KitColor GetPaletteColor(int index) const;
  size_t GetStride() const { return stride_; }
  const uint8_t* GetRow(int y) const {
    return view_ ? view_ + y * viewStep_ : pixels_.data() + static_cast<size_t>(y) * stride_;
  }
  // Palette index of a pixel (0 for 24 bpp images).
  uint8_t GetPixelIndex(int x, int y) const;
  KitColor GetPixelColor(int x, int y) const;
  // True for an 8-bit image whose palette is the grey ramp 0..255, or a 1-bit image whose
  // palette is black, white.
  bool IsGrayRamp() const;
  const std::string& GetLastError() const { return error_; }

  // Used by the readers: allocates a zeroed image (palette all black).
  bool Create(int width, int height, int bpp);
  uint8_t* MutableRow(int y) {
    return view_ ? view_ + y * viewStep_ : pixels_.data() + static_cast<size_t>(y) * stride_;
  }
  void SetPaletteColor(int index, KitColor c);
  void SetPaletteSize(int n) { paletteSize_ = n; }
  void SetError(std::string message) { error_ = std::move(message); }

 private:
  bool SaveTo(int fd, const std::string& name, ImageKitType type);

  int width_ = 0;
  int height_ = 0;
  int bpp_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  uint8_t* view_ = nullptr;  // the caller's rows (Wrap), or null for pixels_
  ptrdiff_t viewStep_ = 0;
  KitColor palette_[256] = {};
  int paletteSize_ = 0;
  uint8_t jpegQuality_ = 90;
  int dpi_ = 0;
  uint32_t codecOption_ = kTiffCompNone;
  std::string error_;
};

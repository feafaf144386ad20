/*
 * Keeps an image as rows of 1-, 8- or 24-bit pixels with a palette, changes its depth, reads it
 * from BMP and saves it through the encoders. Create gives the image pixels of its own and Wrap
 * points it at the caller's; both discard the image held before. A depth change builds a second
 * image and takes over its buffer, after which a wrapped image no longer uses the caller's memory.
 * Save lets an encoder write a temporary file beside the target and commits it only after the
 * encoding and the close succeed. The FileWriter members defined here hold back a write failure
 * until finish reports it.
 */
#include "platform/imagekit/cximage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/imagekit/codecs.h"
#include "platform/win/sysfiles.h"

namespace {

// Widest or tallest image the kit accepts; the pixel data must also be present in the file,
// so a header cannot ask for more memory than the file holds.
constexpr int kMaxDimension = 1000000;

// Takes the reason from errno as it stands at the call, giving a text such as "cannot open a.bmp:
// No such file or directory".
std::string errnoText(const char* what, const std::string& name) {
  return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// Opens a new file beside `path` that no one else can have prepared (exclusive, no links),
// under the short name that the interruption handlers and a later run's cleanup know.
int openSiblingTemp(const std::string& path, std::string& tempName, std::string& err) {
  size_t slash = path.rfind('/');
  // Without a slash, rfind gives npos and slash + 1 wraps to 0, so a bare name passes. For "out/"
  // slash + 1 is 4, the length, and the path is refused.
  if (path.empty() || slash + 1 == path.size()) {
    err = "no file name in " + path;
    return -1;
  }
  int fd = SysCreateTempBeside(path.c_str(), &tempName);
  if (fd < 0) err = errnoText("cannot create a temporary file beside", path);
  return fd;
}

}  // namespace

// The weights add up to 1000, and the 500 rounds to nearest. A grey keeps its value, white gives
// 255500 / 1000 = 255, and pure red gives 76745 / 1000 = 76.
uint8_t KitLuminance(KitColor c) { return static_cast<uint8_t>((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u); }

namespace imagekit {

// out needs room for one byte per pixel of the width. Any depth other than 8 is read as 1 bit.
void unpackRow(const CxImage& img, int y, uint8_t* out) {
  const uint8_t* row = img.GetRow(y);
  int w = img.GetWidth();
  if (img.GetBpp() == 8) {
    std::memcpy(out, row, static_cast<size_t>(w));
    return;
  }
  for (int x = 0; x < w; ++x) out[x] = rowIndex(row, 1, x);
}

// Owns fd from here on, even when fdopen fails: it is then closed at once, writes do nothing and
// finish returns the error.
FileWriter::FileWriter(int fd) {
  f_ = fdopen(fd, "wb");
  if (!f_) close(fd);
}

// Covers encoders that return early or throw; after finish f_ is null and nothing is closed twice.
FileWriter::~FileWriter() {
  if (f_) std::fclose(f_);
}

// The first failure sticks and later writes are skipped, so an encoder can write without checking
// each call.
void FileWriter::bytes(const void* p, size_t n) {
  if (!f_ || failed_ || n == 0) return;
  if (std::fwrite(p, 1, n, f_) != n) failed_ = true;
}

// Writes the low byte first whatever the byte order of the machine: 0x1234 goes out as 34 12.
void FileWriter::u16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  bytes(b, 2);
}

void FileWriter::u32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  bytes(b, 4);
}

// Goes out in blocks of at most 64 bytes: 150 zeros are written as 64, 64 and 22.
void FileWriter::zeros(size_t n) {
  static const uint8_t z[64] = {};
  while (n > 0) {
    size_t k = n < sizeof z ? n : sizeof z;
    bytes(z, k);
    n -= k;
  }
}

bool FileWriter::finish(std::string& err) {
  if (!f_) {
    err = "cannot open the output stream";
    return false;
  }
  // fflush pushes out what is still buffered, so an error such as a full disk shows up here. The
  // stream is closed below in either case, and a failing close also counts as a failed write.
  bool good = !failed_ && std::fflush(f_) == 0 && !std::ferror(f_);
  if (std::fclose(f_) != 0) good = false;
  f_ = nullptr;
  if (!good) err = std::string("write failed: ") + std::strerror(errno);
  return good;
}

}  // namespace imagekit

// Drops a wrapped view without freeing the caller's memory. The error text is left alone, so Load
// can call this after a failed decode and still report the reason.
void CxImage::Destroy() {
  width_ = height_ = bpp_ = 0;
  stride_ = 0;
  view_ = nullptr;
  viewStep_ = 0;
  pixels_.clear();
  pixels_.shrink_to_fit();
  for (KitColor& c : palette_) c = KitColor{};
  paletteSize_ = 0;
}

// The old image is gone even when the arguments are refused. The size fields are set only after
// the allocation succeeds, so a failure leaves an empty image.
bool CxImage::Create(int width, int height, int bpp) {
  Destroy();
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
      (bpp != 1 && bpp != 8 && bpp != 24)) {
    error_ = "unsupported image size or depth";
    return false;
  }
  // Rows are packed to whole bytes with no further padding: 10 pixels take 2 bytes at 1 bpp and 30
  // at 24 bpp.
  size_t stride = (static_cast<size_t>(width) * bpp + 7) / 8;
  try {
    pixels_.assign(stride * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
    return false;
  }
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  stride_ = stride;
  paletteSize_ = bpp == 24 ? 0 : (bpp == 1 ? 2 : 256);
  return true;
}

// Copies nothing, so the caller's memory must outlive its use here. firstRow is the top row and
// rowStep the distance to the next one; it may be negative for bottom-up memory, but its magnitude
// must be at least the packed row length, or rows would overlap.
bool CxImage::Wrap(uint8_t* firstRow, int width, int height, int bpp, ptrdiff_t rowStep) {
  Destroy();
  size_t stride = (static_cast<size_t>(width > 0 ? width : 0) * bpp + 7) / 8;
  if (!firstRow || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
      (bpp != 1 && bpp != 8 && bpp != 24) || static_cast<size_t>(rowStep < 0 ? -rowStep : rowStep) < stride) {
    error_ = "unsupported image size, depth or row step";
    return false;
  }
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  stride_ = stride;
  view_ = firstRow;
  viewStep_ = rowStep;
  paletteSize_ = bpp == 24 ? 0 : (bpp == 1 ? 2 : 256);
  return true;
}

void CxImage::SetPaletteColor(int index, KitColor c) {
  if (index >= 0 && index < 256) palette_[index] = c;
}

KitColor CxImage::GetPaletteColor(int index) const {
  if (index < 0 || index >= 256) return KitColor{};
  return palette_[index];
}

// A 24-bit image has no indices and gives 0, as does a position outside the image.
uint8_t CxImage::GetPixelIndex(int x, int y) const {
  if (!IsValid() || x < 0 || y < 0 || x >= width_ || y >= height_ || bpp_ == 24) return 0;
  return imagekit::rowIndex(GetRow(y), bpp_, x);
}

KitColor CxImage::GetPixelColor(int x, int y) const {
  if (!IsValid() || x < 0 || y < 0 || x >= width_ || y >= height_) return KitColor{};
  if (bpp_ == 24) {
    const uint8_t* p = GetRow(y) + 3 * static_cast<size_t>(x);
    return KitColor{p[0], p[1], p[2]};
  }
  return palette_[GetPixelIndex(x, y)];
}

// True when each index equals its own grey level, as GrayScale leaves the palette. At 1 bpp this
// means 0 is black and 1 is white; the reverse order gives false.
bool CxImage::IsGrayRamp() const {
  if (bpp_ == 1) {
    return palette_[0].r == 0 && palette_[0].g == 0 && palette_[0].b == 0 && palette_[1].r == 255 &&
           palette_[1].g == 255 && palette_[1].b == 255;
  }
  if (bpp_ != 8) return false;
  for (int i = 0; i < 256; ++i) {
    if (palette_[i].r != i || palette_[i].g != i || palette_[i].b != i) return false;
  }
  return true;
}

bool CxImage::Load(const char* path, ImageKitType type) {
  Destroy();
  if (type != ImageKitType::Bmp) {
    error_ = "only BMP files can be read";
    return false;
  }
  if (!path) {
    error_ = "no file name";
    return false;
  }
  // Non-blocking open, so that a FIFO or device under the name cannot hang the load.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = errnoText("cannot open", path);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the check and the size below apply to the
  // very file that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error_ = std::string("not a regular file: ") + path;
    return false;
  }
  // From here the stream owns fd, and fclose closes both.
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    error_ = errnoText("cannot open", path);
    return false;
  }
  bool ok = imagekit::bmpDecodeFile(*this, f, static_cast<uint64_t>(st.st_size), error_);
  std::fclose(f);
  if (!ok) Destroy();
  return ok;
}

bool CxImage::LoadFromMemory(const uint8_t* data, size_t size, ImageKitType type) {
  Destroy();
  if (type != ImageKitType::Bmp) {
    error_ = "only BMP files can be read";
    return false;
  }
  // A null data pointer is treated as empty input and fails as too short.
  bool ok = imagekit::bmpDecode(*this, data, size, error_);
  if (!ok) Destroy();
  return ok;
}

void CxImage::SetFrame(int) {}

bool CxImage::GrayScale() {
  if (!IsValid()) {
    error_ = "no image";
    return false;
  }
  // An 8-bit image keeps its buffer: each index is replaced by the luminance of its colour. The
  // table is built first, from the old palette, which is overwritten at the end.
  if (bpp_ == 8) {
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = KitLuminance(palette_[i]);
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = MutableRow(y);
      for (int x = 0; x < width_; ++x) row[x] = lut[row[x]];
    }
  } else {
    CxImage grey;
    if (!grey.Create(width_, height_, 8)) {
      error_ = grey.error_;
      return false;
    }
    uint8_t lut[2] = {KitLuminance(palette_[0]), KitLuminance(palette_[1])};
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = GetRow(y);
      uint8_t* dst = grey.MutableRow(y);
      if (bpp_ == 1) {
        for (int x = 0; x < width_; ++x) dst[x] = lut[imagekit::rowIndex(src, 1, x)];
      } else {
        for (int x = 0; x < width_; ++x, src += 3) dst[x] = KitLuminance(KitColor{src[0], src[1], src[2]});
      }
    }
    // Buffer, depth and stride have to change together: a 1-bit row of 10 pixels had 2 bytes and
    // now has 10. Clearing view_ detaches a wrapped image from the caller's memory.
    pixels_ = std::move(grey.pixels_);
    view_ = nullptr;
    bpp_ = 8;
    stride_ = grey.stride_;
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    palette_[i] = KitColor{v, v, v};
  }
  paletteSize_ = 256;
  return true;
}

// Applies a fixed threshold without dithering: luminance 127 becomes black, 128 white. A 1-bit
// image goes through it too, which turns a white-first palette into black 0 and white 1.
bool CxImage::DecreaseBpp(int bpp) {
  if (!IsValid()) {
    error_ = "no image";
    return false;
  }
  if (bpp != 1) {
    error_ = "only a reduction to 1 bit per pixel is supported";
    return false;
  }
  CxImage mono;
  if (!mono.Create(width_, height_, 1)) {
    error_ = mono.error_;
    return false;
  }
  bool white[256];
  for (int i = 0; i < 256; ++i) white[i] = KitLuminance(palette_[i]) >= 128;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = GetRow(y);
    uint8_t* dst = mono.MutableRow(y);
    for (int x = 0; x < width_; ++x) {
      bool w;
      if (bpp_ == 24) {
        const uint8_t* p = src + 3 * static_cast<size_t>(x);
        w = KitLuminance(KitColor{p[0], p[1], p[2]}) >= 128;
      } else {
        w = white[imagekit::rowIndex(src, bpp_, x)];
      }
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Black needs no write
      // because Create zeroed the rows.
      if (w) dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  pixels_ = std::move(mono.pixels_);
  view_ = nullptr;
  bpp_ = 1;
  stride_ = mono.stride_;
  for (KitColor& c : palette_) c = KitColor{};
  palette_[1] = KitColor{255, 255, 255};
  paletteSize_ = 2;
  return true;
}

bool CxImage::IncreaseBpp(int bpp) {
  if (!IsValid()) {
    error_ = "no image";
    return false;
  }
  if (bpp != 8 && bpp != 24) {
    error_ = "bit depth can only be raised to 8 or 24";
    return false;
  }
  // An image that is already deep enough is left as it is, so asking for 8 bits on a 24-bit image
  // succeeds and keeps 24.
  if (bpp_ >= bpp) return true;
  CxImage wide;
  if (!wide.Create(width_, height_, bpp)) {
    error_ = wide.error_;
    return false;
  }
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = GetRow(y);
    uint8_t* dst = wide.MutableRow(y);
    for (int x = 0; x < width_; ++x) {
      uint8_t idx = imagekit::rowIndex(src, bpp_, x);
      if (bpp == 8) {
        // Indices are kept, so the two old palette entries still give the right colours.
        dst[x] = idx;
      } else {
        const KitColor& c = palette_[idx];
        dst[3 * x] = c.r;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.b;
      }
    }
  }
  pixels_ = std::move(wide.pixels_);
  view_ = nullptr;
  bpp_ = bpp;
  stride_ = wide.stride_;
  if (bpp == 24) {
    for (KitColor& c : palette_) c = KitColor{};
    paletteSize_ = 0;
  } else {
    paletteSize_ = 256;  // entries past the old two stay black
  }
  return true;
}

// Takes over fd: the chosen encoder closes it, and the path for an unknown type closes it below.
bool CxImage::SaveTo(int fd, const std::string& name, ImageKitType type) {
  switch (type) {
    case ImageKitType::Bmp:
      return imagekit::bmpEncode(*this, fd, error_);
    case ImageKitType::Gif:
      return imagekit::gifEncode(*this, fd, error_);
    case ImageKitType::Jpg:
      return imagekit::jpegEncode(*this, fd, jpegQuality_, error_);
    case ImageKitType::Png:
      return imagekit::pngEncode(*this, fd, error_);
    case ImageKitType::Tif:
      return imagekit::tiffEncode(*this, fd, codecOption_, error_);
    case ImageKitType::Tga:
      return imagekit::tgaEncode(*this, fd, error_);
    case ImageKitType::Pcx:
      return imagekit::pcxEncode(*this, fd, error_);
  }
  close(fd);
  error_ = "unknown image type for " + name;
  return false;
}

bool CxImage::Save(const char* path, ImageKitType type) {
  if (!IsValid()) {
    error_ = "no image to save";
    return false;
  }
  if (!path || !*path) {
    error_ = "no file name";
    return false;
  }
  // Refuses a bad type before a temporary file exists. The test relies on Bmp and Pcx being the
  // lowest and highest values.
  int t = static_cast<int>(type);
  if (t < static_cast<int>(ImageKitType::Bmp) || t > static_cast<int>(ImageKitType::Pcx)) {
    error_ = "unknown image type";
    return false;
  }
  std::string final(path);
  std::string temp;
  int fd = openSiblingTemp(final, temp, error_);
  if (fd < 0) return false;
  // The encoder owns (and closes) a duplicate; ours keeps the file open until the end.
  int encoderFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  bool ok = false;
  if (encoderFd < 0) {
    error_ = errnoText("cannot duplicate the descriptor of", temp);
  } else {
    try {
      ok = SaveTo(encoderFd, final, type);
    } catch (const std::bad_alloc&) {
      error_ = "out of memory";
      ok = false;
    }
  }
  // The close runs in every case, but its error is recorded only if the encoding succeeded, so an
  // earlier message is not overwritten.
  if (close(fd) != 0 && ok) {
    error_ = errnoText("cannot close", temp);
    ok = false;
  }
  if (!ok) {
    SysDiscardTempBeside(temp);
    return false;
  }
  // A failed encoding never gets this far, so it leaves whatever stood under the final name
  // untouched.
  if (!SysCommitTempBeside(temp, final.c_str())) {
    error_ = errnoText("cannot rename the output to", final);
    return false;
  }
  return true;
}

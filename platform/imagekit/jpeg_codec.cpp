// JPEG through libjpeg: baseline, RGB without chroma subsampling (or one grey component for a
// grey image).
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {
namespace {

struct JpegJob {
  jpeg_error_mgr pub;  // first, so the library's pointer is the job's
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const CxImage* img;
  FILE* file;
  int quality;
  bool grey;
  const KitColor* palette;
  uint8_t* row;
};

void jpegError(j_common_ptr cinfo) {
  auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, job->message);
  longjmp(job->jump, 1);
}

void jpegMessage(j_common_ptr, int) {}

// Everything the jump can skip lives in the caller, so no local is modified after setjmp.
bool jpegRun(JpegJob* job, jpeg_compress_struct* cinfo) {
  cinfo->err = jpeg_std_error(&job->pub);
  job->pub.error_exit = jpegError;
  job->pub.emit_message = jpegMessage;
  if (setjmp(job->jump)) {
    jpeg_destroy_compress(cinfo);
    return false;
  }
  const CxImage& img = *job->img;
  const int w = img.GetWidth();
  const int bpp = img.GetBpp();
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, job->file);
  cinfo->image_width = static_cast<JDIMENSION>(w);
  cinfo->image_height = static_cast<JDIMENSION>(img.GetHeight());
  cinfo->input_components = job->grey ? 1 : 3;
  cinfo->in_color_space = job->grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  // JFIF's density fields hold 16 bits: a finer page is stated in dots per centimetre.
  if (const int dpi = img.GetResolution(); dpi > 0) {
    const bool perInch = dpi <= 65535;
    const long density = perInch ? dpi : (dpi * 100L + 127) / 254;
    cinfo->density_unit = perInch ? 1 : 2;
    cinfo->X_density = static_cast<UINT16>(density > 65535 ? 65535 : density);
    cinfo->Y_density = cinfo->X_density;
  }
  // No chroma subsampling (4:4:4): a line drawing's thin coloured lines would otherwise be
  // averaged with the background around them and come out dark.
  for (int c = 0; c < cinfo->num_components; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  for (int y = 0; y < img.GetHeight(); ++y) {
    const uint8_t* src = img.GetRow(y);
    if (bpp == 24 || job->grey) {
      std::memcpy(job->row, src, job->grey ? static_cast<size_t>(w) : static_cast<size_t>(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) {
        const KitColor& c = job->palette[rowIndex(src, bpp, x)];
        job->row[3 * x] = c.r;
        job->row[3 * x + 1] = c.g;
        job->row[3 * x + 2] = c.b;
      }
    }
    JSAMPROW rows[1] = {job->row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

}  // namespace

bool jpegEncode(const CxImage& img, int fd, int quality, std::string& err) {
  FileWriter out(fd);
  if (!out.ok()) return out.finish(err);
  if (img.GetWidth() > JPEG_MAX_DIMENSION || img.GetHeight() > JPEG_MAX_DIMENSION) {
    err = "image too large for JPEG";
    return false;
  }
  KitColor palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = img.GetPaletteColor(i);
  std::vector<uint8_t> row(static_cast<size_t>(img.GetWidth()) * 3);
  JpegJob job{};
  job.img = &img;
  job.file = out.file();
  job.quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  job.grey = img.GetBpp() == 8 && img.IsGrayRamp();
  job.palette = palette;
  job.row = row.data();
  jpeg_compress_struct cinfo{};
  if (!jpegRun(&job, &cinfo)) {
    err = std::string("JPEG encoder: ") + job.message;
    return false;
  }
  return out.finish(err);
}

}  // namespace imagekit

// Feeds arbitrary bytes to the BMP reader, then runs the depth conversions on what it accepts.
#include <cstddef>
#include <cstdint>

#include "platform/imagekit/cximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CxImage img;
  if (!img.LoadFromMemory(data, size, ImageKitType::Bmp)) return 0;
  // Every row must be readable to its stride.
  volatile uint8_t sink = 0;
  for (int y = 0; y < img.GetHeight(); ++y) sink = sink + img.GetRow(y)[img.GetStride() - 1];
  if (static_cast<uint64_t>(img.GetWidth()) * img.GetHeight() > (1u << 20)) return 0;
  CxImage grey = img;
  grey.GrayScale();
  grey.DecreaseBpp(1);
  CxImage mono = img;
  mono.DecreaseBpp(1);
  mono.IncreaseBpp(8);
  img.IncreaseBpp(24);
  img.GrayScale();
  return 0;
}

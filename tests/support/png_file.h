// PNG files read back with libpng, apart from the imaging kit that writes them: what the header
// states and the pixels expanded to 8-bit RGB.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngFile {
  bool ok = false;
  int width = 0, height = 0;
  int bitDepth = 0;          // bits per sample as stored
  int colourType = 0;        // as stored: grey, RGB, palette, ...
  std::vector<uint8_t> rgb;  // top-down, three bytes a pixel
};

// Reads an open file from where it stands; the caller closes it. ok is false when libpng refused it.
PngFile readPngFile(FILE* f);
PngFile readPngFile(const std::string& path);

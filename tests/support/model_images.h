// Images of a drawing's model made by the built program, and the ink one image has that another
// lacks: the solid tests draw a drawing with and without its solids and compare.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/program_sandbox.h"

// A sandbox whose store converts the model only and whose runs find no data folder override.
class ModelImages : public ProgramSandbox {
 public:
  ModelImages();
  // Converts `in` into the image `out` (its kind by its extension).
  ProcessResult convert(const std::string& in, const std::string& out) const;
};

// Two 8-bit bitmaps of one page compared pixel by pixel (ink: any colour but the page's).
struct InkComparison {
  std::vector<bool> with, without;  // the ink masks (empty when the file is no such bitmap)
  std::vector<bool> added;          // ink in `with` only
  size_t addedCount = 0;            // pixels of `added`
  size_t lost = 0;                  // ink in `without` only
};
InkComparison compareInk(const std::string& withBmp, const std::string& withoutBmp);

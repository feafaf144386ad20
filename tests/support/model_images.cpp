/*
 * Runs the built program to turn drawings into images and compares two such bitmaps pixel by pixel
 * for ink gained and lost.
 */
#include "tests/support/model_images.h"

#include <fstream>
#include <sstream>

#include "tests/support/dxf_pairs.h"
#include "tests/support/read_file.h"

ModelImages::ModelImages() {
  setting("OutputLayout", 0);  // the model only
  env["RASTELLE_DATA"] = tree.at("nodata");
}

ProcessResult ModelImages::convert(const std::string& in, const std::string& out) const {
  return run({"/InFile", in, "/OutFile", out});
}

InkComparison compareInk(const std::string& withBmp, const std::string& withoutBmp) {
  InkComparison c;
  c.with = inkMask(readFile(withBmp));
  c.without = inkMask(readFile(withoutBmp));
  c.added.assign(c.with.size(), false);
  // Pixels past the end of the shorter mask are not compared, so an empty mask gives zero counts.
  for (size_t i = 0; i < c.with.size() && i < c.without.size(); ++i) {
    if (c.with[i] && !c.without[i]) {
      c.added[i] = true;
      ++c.addedCount;
    }
    if (c.without[i] && !c.with[i]) ++c.lost;
  }
  return c;
}

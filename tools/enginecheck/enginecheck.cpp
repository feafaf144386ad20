// Starts the engine on vexinit.dat beside this program (or on the path given), reports the
// built-in fonts and the code-page tables it read, stops the engine. Exit 0 when all worked.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "engine/text/font.h"
#include "tools/beside_program.h"

namespace {

void reportFont(const char* role, const FontRecord* font) {
  std::printf("  %s: %s, kind 0x%02x, %u shapes, %d bytes of shape data\n", role, font->path, font->kind,
              font->shapeIndexCount, font->pages[0].bytesRead);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : toolBesideProgram("vexinit.dat");
  std::printf("enginecheck: starting the engine on %s\n", path.c_str());
  int16_t code = 0;
  if (!engStart(path.c_str(), &code)) {
    std::fprintf(stderr, "enginecheck: the engine did not start, error %d\n", code);
    return 1;
  }
  std::printf("  built-in fonts:\n");
  reportFont("SIMPLEX", gEngine->builtinSimplex);
  reportFont("GDT", gEngine->builtinGdt);

  // Read every table the file offers, as text conversion would on first use.
  int inFile = 0, read = 0, doubleByte = 0;
  for (int slot = 2; slot < CP_SLOT_COUNT; ++slot)
    if (gEngine->codePageOffsets[slot] >= 0) ++inFile;
  bool seen[CP_SLOT_COUNT] = {};
  for (int16_t n = 0; n < CP_NUMBER_COUNT; ++n) {
    int16_t slot = cpLoadTable(n);
    if (slot < 2 || seen[slot]) continue;
    seen[slot] = true;
    ++read;
    if (gEngine->codePages[slot].count) ++doubleByte;
  }
  std::printf(
      "  code pages: %d numbers, %d tables in the file, %d read (%d double-byte), "
      "2 built in\n",
      CP_NUMBER_COUNT, inFile, read, doubleByte);
  bool allRead = read == inFile;
  engStop();
  std::printf("enginecheck: engine stopped\n");
  if (!allRead) {
    std::fprintf(stderr, "enginecheck: %d code-page tables could not be read\n", inFile - read);
    return 1;
  }
  return 0;
}

// Reads arbitrary bytes as an SHX shape, unicode or big font (the first byte picks which kinds are
// wanted) and draws every glyph of its index, and a text through it, into empty primitives.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/work_budget.h"
#include "engine/text/font.h"
#include "engine/text/mtext.h"
#include "engine/text/shape.h"
#include "engine/text/text.h"
#include "fuzz/scratch.h"

namespace {

const std::string& scratchPath() {
  static std::string path = [] {
    // The engine adds ".shx" to a font name without it: the scratch file must carry it, or the
    // font is never read.
    std::string scratch = fuzzScratchPattern("fuzz_shx_font", ".shx");
    char* pattern = scratch.data();
    int fd = mkstemps(pattern, 4);
    if (fd < 0) std::abort();
    close(fd);
    std::string p = std::string(pattern);
    std::atexit([] { unlink(scratchPath().c_str()); });
    return p;
  }();
  return path;
}

void noLine(DrawingDb*, const double*, const double*, Mat4*) {}
void noArc(DrawingDb*, const double*, double, double, double, Mat4*, int16_t, int16_t, double*, const Mat4*, double) {}

bool started() {
  static bool ok = [] {
    int16_t code = 0;
    if (!engStart(RVX_VEXINIT, &code)) {
      std::fprintf(stderr, "fuzz_shx_font: cannot start the engine on %s\n", RVX_VEXINIT);
      std::abort();
    }
    gEngine->publishedLine = reinterpret_cast<EngRoutine>(&noLine);
    gEngine->publishedArc = reinterpret_cast<EngRoutine>(&noArc);
    gEngine->fontFileFinder = nullptr;
    return true;
  }();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !started()) return 0;
  // The converter's bound on the work of one drawing, smaller here so that an input that runs
  // into it ends well inside the fuzzer's time limit instead of looking like a hang.
  engBudgetStart(kDrawingWorkLimit / 10);
  const std::string& path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  DrawingDb* db = dbCreate();
  if (!db) return 0;
  db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  if (db->headerVars) {
    std::memset(db->headerVars, 0, sizeof(HeaderVars));
    db->headerVars->DWGCODEPAGE = 30;
  }
  bool big = data[0] & 1;
  FontRecord* font = fontFind(db, path.c_str(), big ? FONT_KIND_BIG : FONT_WANT_SHAPE, nullptr, nullptr, -1);
  if (font && font != gEngine->builtinSimplex && font != gEngine->builtinGdt) {
    GlyphDrawState st{};
    st.mainFont = big ? gEngine->builtinSimplex : font;
    st.bigFont = big ? font : nullptr;
    st.penVisible = 1;
    st.unitHeight = st.mainFont->above;
    double box[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
    Mat4 id;
    matSetIdentity(id);
    if (big) {
      for (int i = 0; i < font->bigIndexCount && i < 4096; ++i) {
        const uint8_t* e = font->bigIndex + FONT_BIG_ENTRY * i;
        uint16_t code = static_cast<uint16_t>(e[0] | (e[1] << 8));
        st.scaleX = st.scaleY = 1;
        gText.stackTop = -1;
        if (FontRecord* g = fontSelectGlyph(db, st.mainFont, font, code, GLYPH_FORCE_BIG))
          shxDrawShape(db, code, g, &st, 3, box, &id);
      }
    } else {
      for (int i = 0; i < font->shapeIndexCount && i < 4096; ++i) {
        uint16_t code = font->shapeIndex[i].number;
        st.scaleX = st.scaleY = 1;
        gText.stackTop = -1;
        if (FontRecord* g = fontSelectGlyph(db, font, nullptr, code, 0)) shxDrawShape(db, code, g, &st, 3, box, &id);
      }
      TextStyleInfo style{};
      style.fontFile = path.c_str();
      style.widthFactor = 1;
      style.styleKey = -1;
      TextParams p{};
      p.height = 2.5;
      p.widthFactor = 1;
      double insert[3] = {0, 0, 0};
      textDrawString(db, insert, "Ab%%d%%u1/2\\U+00B0", &style, &p, id, 0);
      MtextParams mt{};
      mt.height = 2.5;
      mt.refWidth = 10;
      mt.attachment = 5;
      mt.spacingStyle = 1;
      mt.spacingFactor = 1;
      mt.contents = "{\\H2x;A}b \\S1/2; word\\Pnext";
      mtextDrawEntity(db, &mt, &style, id, 7, 7, 7, 1);
    }
  }
  dbClose(db);
  return 0;
}

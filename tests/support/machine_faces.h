// TrueType text drawn with the machine's faces, as the program draws it: the platform's face
// resolver and glyph outlines in the started engine, the fonts' cache and substitutions fresh for
// each test. For tests that link platform_win besides test_support.
#pragma once
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "services/fonts.h"

// Call once the engine is started; the fonts are reset again when it goes.
class MachineFaces {
 public:
  void use() {
    engSetTrueTypeResolver(DevFindTrueTypeFace);
    engSetGlyphOutlineCallback(DevGlyphOutline);
    fontsReset();
    fontsTakeSubstitutions();
  }
  ~MachineFaces() { fontsReset(); }
};

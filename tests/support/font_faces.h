// Faces of the machine read with fontconfig and FreeType directly, so that tests can check the
// program's glyphs against the faces' own outlines (link Freetype and Fontconfig).
#pragma once
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <string>
#include <vector>

// A box grown by points; empty until the first.
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void add(const Box& b) {
    if (!b.empty()) add(b.x0, b.y0), add(b.x1, b.y1);
  }
  bool empty() const { return x0 > x1; }
};

// The file of the first installed family of the list, by fontconfig (its regular upright face
// when `regular`), and which family it was.
inline bool faceFile(const std::vector<std::string>& families, std::string* file, int* index,
                     std::string* family = nullptr, bool regular = false) {
  for (const std::string& name : families) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (regular) {
      FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
      FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    }
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    bool found = false;
    if (set && set->nfont > 0) {
      FcChar8* f = nullptr;
      if (FcPatternGetString(set->fonts[0], FC_FILE, 0, &f) == FcResultMatch) {
        *file = reinterpret_cast<char*>(f);
        *index = 0;
        FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, index);
        if (family) *family = name;
        found = true;
      }
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    if (found) return true;
  }
  return false;
}

// One character of a face, in font units: its exact ink box (empty for a blank) and its advance.
struct FaceGlyph {
  Box ink;
  double advance = 0;
};

class Face {
 public:
  bool open(const std::string& file, int index) {
    return FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, file.c_str(), index, &face_) == 0;
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FaceGlyph glyph(char32_t ch) {
    FaceGlyph g;
    FT_UInt gi = FT_Get_Char_Index(face_, ch);
    if (!gi || FT_Load_Glyph(face_, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return g;
    if (face_->glyph->outline.n_points > 0) {
      FT_BBox b;
      FT_Outline_Get_BBox(&face_->glyph->outline, &b);
      g.ink.add(b.xMin, b.yMin);
      g.ink.add(b.xMax, b.yMax);
    }
    g.advance = face_->glyph->advance.x;
    return g;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

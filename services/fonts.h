// Glyph outlines and the TrueType face list for the text engine: fontconfig lists the faces
// (what the Windows font list and font enumeration gave), FreeType gives the outlines in the
// native outline layout (16.16 fixed point; polygon headers, line and quadratic records), which
// ConvertGlyphOutline turns into the engine's contour blobs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TrueTypeFontRequest;
struct GlyphOutlineReply;

// One enumerated face in one character set.
struct FontFaceInfo {
  std::string family;
  std::string fullName;
  std::string file;
  int index = 0;  // face index inside the file
  bool italic = false;
  int weight = 400;    // usWeightClass
  int charset = 0;     // Windows character set
  int cellHeight = 0;  // usWinAscent + usWinDescent
};

// Native outline record types.
constexpr uint32_t OUTLINE_POLYGON = 24;
constexpr uint16_t OUTLINE_LINE = 1;
constexpr uint16_t OUTLINE_QSPLINE = 2;

// Every scalable TrueType or CFF face fontconfig knows, one entry per (face, charset).
int fontsListFaces(std::vector<FontFaceInfo>& out);
// The TrueType resolver hook: fills the request's alternative face name with the face found
// (file names are matched to faces first); relaxes the style match when needed. Returns 1.
int FindTrueTypeFace(TrueTypeFontRequest* request);
int DevFindTrueTypeFace(void* request, void* user);
// The glyph-outline slot: fills reply for code at the pen position origin; returns 0 always
// (an empty reply when no outline can be had).
int DevGlyphOutline(uint16_t code, double* origin, void* request, void* reply, void* user);
// Turns a native outline buffer into the reply's contour blobs (flags 6 when any contour).
void ConvertGlyphOutline(const uint8_t* buffer, size_t size, const double* origin, GlyphOutlineReply* reply);
// The native outline of code in the face of the request's alternative name, and its advance;
// false when no face or glyph. For tests and for DevGlyphOutline.
bool fontsNativeOutline(const TrueTypeFontRequest* request, uint16_t code, std::vector<uint8_t>& buffer,
                        double* advance);
// Forgets the face cache and closes the faces.
void fontsReset();
// Fonts a drawing names that were drawn with another font: noted by the resolvers (once per
// requested name), taken (and forgotten) once per drawing for its line about fonts.
void fontsNoteSubstitution(const std::string& requested, const std::string& drawnWith);
std::vector<std::pair<std::string, std::string>> fontsTakeSubstitutions();

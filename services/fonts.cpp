// TrueType faces and glyph outlines over fontconfig and FreeType.
#include "services/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/core/blob.h"
#include "engine/core/codepage.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/regen/clipper.h"
#include "engine/text/font.h"
#include "engine/text/truetype.h"
#include "services/face_cache.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
double fixedToDouble(int32_t v) { return v * 0.0000152587890625; }

// The points of one glyph as ConvertGlyphOutline hands them to its contours, before the pen
// origin is added: a glyph met again is replayed from these at its new origin.
struct RawOutline {
  std::vector<double> xy;      // x, y pairs
  std::vector<uint32_t> ends;  // end of each contour in pairs
};

// Reads a native outline buffer into its contours' points.
void parseNativeOutline(const uint8_t* buffer, size_t size, RawOutline& raw) {
  raw.xy.clear();
  raw.ends.clear();
  auto add = [&](double x, double y) {
    raw.xy.push_back(x);
    raw.xy.push_back(y);
  };
  std::vector<double> pts;
  size_t pos = 0;
  while (pos + 16 <= size) {
    uint32_t cb = static_cast<uint32_t>(get32(buffer + pos));
    uint32_t type = static_cast<uint32_t>(get32(buffer + pos + 4));
    if (cb < 16 || cb > size - pos || type != OUTLINE_POLYGON) break;
    double start[2] = {fixedToDouble(get32(buffer + pos + 8)), fixedToDouble(get32(buffer + pos + 12))};
    double p0[2] = {start[0], start[1]};
    size_t first = raw.xy.size();
    size_t rec = pos + 16, end = pos + cb;
    while (rec + 4 <= end) {
      uint16_t rtype = get16(buffer + rec), n = get16(buffer + rec + 2);
      if (rec + 4 + 8ull * n > end) break;
      pts.resize(2 * size_t(n));
      for (uint16_t i = 0; i < n; ++i) {
        pts[2 * i] = fixedToDouble(get32(buffer + rec + 4 + 8 * i));
        pts[2 * i + 1] = fixedToDouble(get32(buffer + rec + 8 + 8 * i));
      }
      if (rtype == OUTLINE_LINE) {
        for (uint16_t i = 0; i < n; ++i) add(pts[2 * i], pts[2 * i + 1]);
        if (n) p0[0] = pts[2 * n - 2], p0[1] = pts[2 * n - 1];
      } else if (rtype == OUTLINE_QSPLINE) {
        // Each quadratic piece becomes three straight steps: mid(P0,B), mid(B,C), C.
        for (uint16_t a = 0; a + 1 < n;) {
          double b[2] = {pts[2 * a], pts[2 * a + 1]};
          double cpt[2];
          if (a + 2 == n) {
            cpt[0] = pts[2 * a + 2], cpt[1] = pts[2 * a + 3];
            a = static_cast<uint16_t>(a + 2);
          } else {
            cpt[0] = (b[0] + pts[2 * a + 2]) / 2, cpt[1] = (b[1] + pts[2 * a + 3]) / 2;
            a = static_cast<uint16_t>(a + 1);
          }
          add((p0[0] + b[0]) / 2, (p0[1] + b[1]) / 2);
          add((b[0] + cpt[0]) / 2, (b[1] + cpt[1]) / 2);
          add(cpt[0], cpt[1]);
          p0[0] = cpt[0], p0[1] = cpt[1];
        }
      }
      rec += 4 + 8ull * n;
    }
    add(start[0], start[1]);
    // Back to the contour's first point.
    add(raw.xy[first], raw.xy[first + 1]);
    raw.ends.push_back(static_cast<uint32_t>(raw.xy.size() / 2));
    pos = end;
  }
}

// Glyph outlines are filled by the non-zero rule: where two contours of one direction overlap
// (the ring on the apex of an A with ring, the horn of a Vietnamese O), the area is filled once.
// The fills downstream go by the even-odd rule and would leave such an overlap open, so a glyph
// whose outer contours overlap is rewritten as the union of its parts: each outer contour with the
// holes it holds, joined by the polygon clipper. Glyphs whose parts lie apart keep their contours.
void resolveOverlaps(RawOutline& raw) {
  size_t n = raw.ends.size();
  if (n < 2) return;
  struct Part {
    size_t first, end;  // points [first, end) of the contour, the closing point included
    double area;
    double box[4];
    int owner;  // the outer contour a hole belongs to; an outer contour owns itself
  };
  std::vector<Part> parts(n);
  size_t at = 0;
  size_t biggest = 0;
  for (size_t c = 0; c < n; ++c) {
    Part& p = parts[c];
    p.first = at;
    p.end = raw.ends[c];
    at = p.end;
    p.area = 0;
    p.box[0] = p.box[1] = INFINITY;
    p.box[2] = p.box[3] = -INFINITY;
    for (size_t i = p.first; i < p.end; ++i) {
      double x = raw.xy[2 * i], y = raw.xy[2 * i + 1];
      size_t j = i + 1 < p.end ? i + 1 : p.first;
      p.area += x * raw.xy[2 * j + 1] - raw.xy[2 * j] * y;
      p.box[0] = std::min(p.box[0], x), p.box[1] = std::min(p.box[1], y);
      p.box[2] = std::max(p.box[2], x), p.box[3] = std::max(p.box[3], y);
    }
    if (std::fabs(p.area) > std::fabs(parts[biggest].area)) biggest = c;
  }
  if (parts[biggest].area == 0) return;
  bool outerPositive = parts[biggest].area > 0;
  auto isOuter = [&](const Part& p) { return (p.area > 0) == outerPositive && p.area != 0; };
  auto inside = [&](double x, double y, const Part& p) {
    bool in = false;
    for (size_t i = p.first, j = p.end - 1; i < p.end; j = i++) {
      double xi = raw.xy[2 * i], yi = raw.xy[2 * i + 1], xj = raw.xy[2 * j], yj = raw.xy[2 * j + 1];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  // Each hole goes to the smallest outer contour round its first point.
  for (size_t c = 0; c < n; ++c) {
    Part& p = parts[c];
    p.owner = static_cast<int>(c);
    if (isOuter(p) || p.area == 0) continue;
    double best = INFINITY;
    for (size_t o = 0; o < n; ++o)
      if (isOuter(parts[o]) && std::fabs(parts[o].area) < best &&
          inside(raw.xy[2 * p.first], raw.xy[2 * p.first + 1], parts[o])) {
        best = std::fabs(parts[o].area);
        p.owner = static_cast<int>(o);
      }
  }
  // Two outer contours overlap when their boxes meet and a point of one lies inside the other or
  // their edges cross.
  auto crosses = [&](const Part& a, const Part& b) {
    for (size_t i = a.first; i + 1 < a.end; ++i) {
      double ax = raw.xy[2 * i], ay = raw.xy[2 * i + 1], bx = raw.xy[2 * i + 2], by = raw.xy[2 * i + 3];
      for (size_t k = b.first; k + 1 < b.end; ++k) {
        double cx = raw.xy[2 * k], cy = raw.xy[2 * k + 1], dx = raw.xy[2 * k + 2], dy = raw.xy[2 * k + 3];
        double d1 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        double d2 = (bx - ax) * (dy - ay) - (by - ay) * (dx - ax);
        double d3 = (dx - cx) * (ay - cy) - (dy - cy) * (ax - cx);
        double d4 = (dx - cx) * (by - cy) - (dy - cy) * (bx - cx);
        if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
      }
    }
    return false;
  };
  bool overlap = false;
  for (size_t a = 0; a < n && !overlap; ++a)
    for (size_t b = a + 1; b < n && !overlap; ++b) {
      const Part &pa = parts[a], &pb = parts[b];
      if (!isOuter(pa) || !isOuter(pb)) continue;
      if (!(pa.box[0] < pb.box[2] && pb.box[0] < pa.box[2] && pa.box[1] < pb.box[3] && pb.box[1] < pa.box[3])) continue;
      overlap = inside(raw.xy[2 * pb.first], raw.xy[2 * pb.first + 1], pa) ||
                inside(raw.xy[2 * pa.first], raw.xy[2 * pa.first + 1], pb) || crosses(pa, pb);
    }
  if (!overlap) return;
  ContourSet sum{0, nullptr, nullptr};
  std::vector<PolyPoint> pts;
  for (size_t o = 0; o < n; ++o) {
    if (!isOuter(parts[o])) continue;
    ContourSet part{0, nullptr, nullptr};
    for (size_t c = 0; c < n; ++c) {
      if (parts[c].owner != static_cast<int>(o)) continue;
      pts.clear();
      for (size_t i = parts[c].first; i + 1 < parts[c].end; ++i) pts.push_back({raw.xy[2 * i], raw.xy[2 * i + 1]});
      polyAddContour(&part, static_cast<int32_t>(pts.size()), pts.data(), c == o ? 0 : 1);
    }
    ContourSet joined{0, nullptr, nullptr};
    polyClip(POLY_UNION, &sum, &part, &joined);
    polyFreeContourSet(&sum);
    polyFreeContourSet(&part);
    sum = joined;
  }
  // Holes that no outer contour holds stay as they were: an even-odd fill opens them anyway.
  ContourSet stray{0, nullptr, nullptr};
  for (size_t c = 0; c < n; ++c)
    if (!isOuter(parts[c]) && parts[c].owner == static_cast<int>(c)) {
      pts.clear();
      for (size_t i = parts[c].first; i + 1 < parts[c].end; ++i) pts.push_back({raw.xy[2 * i], raw.xy[2 * i + 1]});
      polyAddContour(&stray, static_cast<int32_t>(pts.size()), pts.data(), 1);
    }
  if (sum.count == 0) {
    polyFreeContourSet(&stray);
    return;  // the clipper gave nothing (out of memory): the contours as they came
  }
  RawOutline out;
  auto take = [&](const ContourSet& set) {
    for (int32_t c = 0; c < set.count; ++c) {
      const VertexList& v = set.contours[c];
      if (v.count < 3) continue;
      for (int32_t i = 0; i < v.count; ++i) out.xy.insert(out.xy.end(), {v.vertices[i].x, v.vertices[i].y});
      out.xy.insert(out.xy.end(), {v.vertices[0].x, v.vertices[0].y});
      out.ends.push_back(static_cast<uint32_t>(out.xy.size() / 2));
    }
  };
  take(sum);
  take(stray);
  polyFreeContourSet(&sum);
  polyFreeContourSet(&stray);
  raw = std::move(out);
}

// Writes the contours at the pen origin into the reply: each point relative to the glyph origin
// (the origin is added here), duplicates of the point before dropped.
void emitOutline(const RawOutline& raw, const double* origin, GlyphOutlineReply* reply) {
  size_t contours = raw.ends.size();
  if (contours == 0) return;
  if (contours > 0xFFFF) return;
  auto* blobs = static_cast<MemBlob**>(hostMalloc(contours * sizeof(MemBlob*)));
  auto* counts = static_cast<uint16_t*>(hostMalloc(contours * sizeof(uint16_t)));
  if (!blobs || !counts) {
    hostFree(blobs);
    hostFree(counts);
    return;
  }
  static thread_local std::vector<double> segs;
  size_t at = 0;
  for (size_t c = 0; c < contours; ++c) {
    // A chunk no larger than the contour's segments: a glyph's contours are mostly a few hundred
    // bytes, and the writer's and each reader's buffer of a whole chunk is allocated per contour.
    size_t need = raw.ends[c] > at ? 4 * (raw.ends[c] - at) * sizeof(double) : 0;
    MemBlob* blob = blobCreate(int16_t(std::clamp<size_t>(need, 64, 4096)));
    BlobStream* stream = blob ? blobOpenWrite(blob) : nullptr;
    // Room for a segment per point; the segments written are counted in used.
    if (raw.ends[c] > at && segs.size() < 4 * (raw.ends[c] - at)) segs.resize(4 * (raw.ends[c] - at));
    size_t used = 0;
    uint16_t count = 0;
    double prev[2] = {0, 0};
    for (; at < raw.ends[c]; ++at) {
      double px = raw.xy[2 * at] + origin[0], py = raw.xy[2 * at + 1] + origin[1];
      if (count == 0) {
        count = 1;
      } else {
        if (px == prev[0] && py == prev[1]) continue;
        double* seg = segs.data() + used;
        seg[0] = prev[0], seg[1] = prev[1], seg[2] = px, seg[3] = py;
        used += 4;
        if (count < 0xFFFF) ++count;
      }
      prev[0] = px;
      prev[1] = py;
    }
    if (stream) {
      if (used) blobWrite(stream, segs.data(), static_cast<int32_t>(used * sizeof(double)));
      blobCloseWrite(stream);
    }
    blobs[c] = blob;
    counts[c] = blob ? count : 0;
  }
  reply->contours = blobs;
  reply->pointCounts = counts;
  reply->contourCount = static_cast<uint32_t>(contours);
  reply->flags = GLYPH_REPLY_FILL | GLYPH_REPLY_ENGINE_FREES;
}

}  // namespace

void ConvertGlyphOutline(const uint8_t* buffer, size_t size, const double* origin, GlyphOutlineReply* reply) {
  RawOutline raw;
  parseNativeOutline(buffer, size, raw);
  resolveOverlaps(raw);
  emitOutline(raw, origin, reply);
}

namespace {
// The glyph of code in the face of the request, as parsed points and advance, kept per face
// and character: false when no outline can be had. Defined with the faces below.
bool glyphOf(const TrueTypeFontRequest* request, uint16_t code, const RawOutline** raw, double* advance);
}  // namespace

int DevGlyphOutline(uint16_t code, double* origin, void* request, void* replyOut, void*) {
  auto* reply = static_cast<GlyphOutlineReply*>(replyOut);
  *reply = GlyphOutlineReply{};
  const RawOutline* raw = nullptr;
  double advance = 0;
  if (!glyphOf(static_cast<const TrueTypeFontRequest*>(request), code, &raw, &advance)) return 0;
  emitOutline(*raw, origin, reply);
  reply->advance = advance;
  return 0;
}

int DevFindTrueTypeFace(void* request, void*) { return FindTrueTypeFace(static_cast<TrueTypeFontRequest*>(request)); }

namespace {
std::vector<std::pair<std::string, std::string>> gSubstitutions;
}  // namespace

void fontsNoteSubstitution(const std::string& requested, const std::string& drawnWith) {
  // A font is named once, with what first drew it; a big font first sought as a shape file (and
  // answered with the fallback stroke font, which holds no big-font characters) is named with the
  // face that drew its characters.
  for (auto& s : gSubstitutions)
    if (s.first == requested) {
      if (s.second == "the fallback stroke font") s.second = drawnWith;
      return;
    }
  gSubstitutions.emplace_back(requested, drawnWith);
}

std::vector<std::pair<std::string, std::string>> fontsTakeSubstitutions() {
  std::vector<std::pair<std::string, std::string>> out;
  out.swap(gSubstitutions);
  return out;
}

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A glyph kept for the face: its points (empty for a glyph without outline) and advance.
struct CachedGlyph {
  bool ok = false;
  double advance = 0;
  RawOutline raw;
};

struct FaceEntry {
  std::unordered_map<uint32_t, CachedGlyph> glyphs;  // by code and, above 255, the drawing's code page
  std::string fullName;
  int charset = 0;
  std::string file;
  int index = 0;
  FT_Face face = nullptr;
  double scale = 1;  // font units to outline units ('A' 1000 high)
};

FT_Library gLibrary = nullptr;
std::vector<std::unique_ptr<FaceEntry>> gFaceCache;  // newest first
FaceEntry* gSelected = nullptr;                      // the face of the last outline request

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string baseName(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

const int kCharsetBits[][2] = {{0, 0},   {1, 238},  {2, 204},  {3, 161},  {4, 162},  {5, 177},  {6, 178},
                               {7, 186}, {16, 222}, {17, 128}, {18, 134}, {19, 129}, {20, 136}, {31, 2}};

bool isDoubleByteCharset(int cs) { return cs == 128 || cs == 129 || cs == 134 || cs == 136; }

const char* codePageOfCharset(int cs) {
  switch (cs) {
    case 0:
      return "CP1252";
    case 128:
      return "CP932";
    case 129:
      return "CP949";
    case 134:
      return "CP936";
    case 136:
      return "CP950";
    case 161:
      return "CP1253";
    case 162:
      return "CP1254";
    case 177:
      return "CP1255";
    case 178:
      return "CP1256";
    case 186:
      return "CP1257";
    case 204:
      return "CP1251";
    case 222:
      return "CP874";
    case 238:
      return "CP1250";
    default:
      return nullptr;
  }
}

bool library() {
  if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) gLibrary = nullptr;
  return gLibrary != nullptr;
}

// Faces of fontconfig, optionally only those of one family or full name.
bool fontconfig() {
  static bool ok = [] {
    if (!FcInit()) return false;
    // Fontconfig's configuration lives until the process ends.
    std::atexit([] { FcFini(); });
    return true;
  }();
  return ok;
}

// Every scalable face of the system, one entry per character set it covers. Reading it opens
// every font file, so it is read once and kept until fontsReset: a drawing asks for faces by
// file name for each of its texts.
std::vector<FontFaceInfo> gSystemFaces;
bool gSystemFacesRead = false;

void readSystemFaces(std::vector<FontFaceInfo>& out) {
  const char* name = nullptr;  // the filter is applied on the kept list
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcObjectSet* os =
      FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_FILE, FC_INDEX, FC_SLANT, FC_WEIGHT, FC_FONTFORMAT, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8 *family = nullptr, *full = nullptr, *file = nullptr, *format = nullptr;
    int index = 0, slant = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetString(p, FC_FONTFORMAT, 0, &format);
    // Outlines come as lines and quadratics; CFF cubics are split into quadratics.
    if (!format || (std::strcmp(reinterpret_cast<char*>(format), "TrueType") != 0 &&
                    std::strcmp(reinterpret_cast<char*>(format), "CFF") != 0))
      continue;
    FcPatternGetString(p, FC_FAMILY, 0, &family);
    FcPatternGetString(p, FC_FULLNAME, 0, &full);
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    std::string fam = family ? reinterpret_cast<char*>(family) : "";
    std::string fn = full ? reinterpret_cast<char*>(full) : fam;
    if (name && !equalNoCase(fam, name) && !equalNoCase(fn, name)) continue;
    FT_Face face;
    if (FT_New_Face(gLibrary, reinterpret_cast<char*>(file), index, &face) != 0) continue;
    FontFaceInfo info;
    info.family = fam;
    info.fullName = fn;
    info.file = reinterpret_cast<char*>(file);
    info.index = index;
    info.italic = slant != FC_SLANT_ROMAN;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    uint32_t ranges = 1;
    if (os2 && os2->version != 0xFFFF) {
      info.italic = (os2->fsSelection & 1) || info.italic;
      info.weight = os2->usWeightClass;
      info.cellHeight = os2->usWinAscent + os2->usWinDescent;
      ranges = static_cast<uint32_t>(os2->ulCodePageRange1);
      if (!ranges) ranges = 1;
    } else {
      info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
      info.cellHeight = face->ascender - face->descender;
    }
    FT_Done_Face(face);
    for (auto [bit, cs] : kCharsetBits)
      if (ranges & (1u << bit)) {
        info.charset = cs;
        out.push_back(info);
      }
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
}

// The kept list of this machine's faces and fontconfig's family matches (face_cache.h), as read
// at the first listing or written after it.
FaceCacheData gKept;

void addStamp(std::vector<FaceCacheStamp>& stamps, const std::string& path) {
  for (const FaceCacheStamp& s : stamps)
    if (s.path == path) return;
  stamps.push_back(faceCacheStampOf(path));
}

void addStamps(std::vector<FaceCacheStamp>& stamps, FcStrList* list) {
  if (!list) return;
  while (FcChar8* s = FcStrListNext(list)) addStamp(stamps, reinterpret_cast<char*>(s));
  FcStrListDone(list);
}

// Everything the faces fontconfig listed came from: its configuration files and their folders
// (a file dropped into conf.d), the user's configuration places that may not exist yet, the font
// folders it scanned (a font added or removed changes its folder) and the font files themselves.
// fontconfig must be started.
std::vector<FaceCacheStamp> currentStamps(const std::vector<FontFaceInfo>& faces) {
  std::vector<FaceCacheStamp> stamps;
  FcStrList* files = FcConfigGetConfigFiles(nullptr);
  if (files) {
    while (FcChar8* s = FcStrListNext(files)) {
      std::string f = reinterpret_cast<char*>(s);
      addStamp(stamps, f);
      size_t slash = f.rfind('/');
      if (slash != std::string::npos && slash > 0) addStamp(stamps, f.substr(0, slash));
    }
    FcStrListDone(files);
  }
  std::string config;
  if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x == '/')
    config = x;
  else if (const char* h = getenv("HOME"); h && *h == '/')
    config = std::string(h) + "/.config";
  if (!config.empty()) {
    addStamp(stamps, config + "/fontconfig");
    addStamp(stamps, config + "/fontconfig/fonts.conf");
    addStamp(stamps, config + "/fontconfig/conf.d");
  }
  if (const char* h = getenv("HOME"); h && *h == '/') {
    addStamp(stamps, std::string(h) + "/.fonts.conf");
    addStamp(stamps, std::string(h) + "/.fonts.conf.d");
  }
  addStamps(stamps, FcConfigGetConfigDirs(nullptr));
  addStamps(stamps, FcConfigGetFontDirs(nullptr));
  for (const FontFaceInfo& f : faces) addStamp(stamps, f.file);
  for (const FaceCacheLender& l : gKept.lenders)
    if (!l.file.empty()) addStamp(stamps, l.file);
  return stamps;
}

// Writes the kept list anew after fontconfig was asked (a fresh listing or a new family match).
void saveKept() {
  if (!gSystemFacesRead) return;
  const std::string path = faceCachePath(), key = faceCacheKey();
  // Runs at the same time (the workers of a folder) each add their own answers: what another
  // wrote since this run read the file is kept, while the file still holds.
  FaceCacheData there;
  if (faceCacheLoad(path, key, there)) {
    for (const FaceCacheMatch& m : there.matches)
      if (std::none_of(gKept.matches.begin(), gKept.matches.end(),
                       [&](const FaceCacheMatch& k) { return k.name == m.name && k.charset == m.charset; }))
        gKept.matches.push_back(m);
    for (const FaceCacheLender& l : there.lenders)
      if (std::none_of(gKept.lenders.begin(), gKept.lenders.end(),
                       [&](const FaceCacheLender& k) { return k.unicode == l.unicode; }))
        gKept.lenders.push_back(l);
  }
  gKept.faces = gSystemFaces;
  gKept.stamps = currentStamps(gSystemFaces);
  faceCacheSave(path, key, gKept);
}

// Appends the system's faces whose family or full name is name (every face when name is null).
void listFaces(const char* name, std::vector<FontFaceInfo>& out) {
  if (!gSystemFacesRead) {
    // A kept list whose stamps hold is what fontconfig and FreeType would list again: the run
    // need not start either to resolve the drawing's faces.
    if (faceCacheLoad(faceCachePath(), faceCacheKey(), gKept)) {
      gSystemFaces = gKept.faces;
      gSystemFacesRead = true;
    } else {
      gKept = FaceCacheData{};
      if (!fontconfig() || !library()) return;
      gSystemFaces.clear();
      readSystemFaces(gSystemFaces);
      gSystemFacesRead = true;
      saveKept();
    }
  }
  for (const FontFaceInfo& f : gSystemFaces)
    if (!name || equalNoCase(f.family, name) || equalNoCase(f.fullName, name)) out.push_back(f);
}

// The enumeration step of FindTrueTypeFace: the first face of the name that the key accepts.
// The face is opened once per file, index and character set (forceCharset, when not -1, is the
// character set it is drawn in whatever the face's own) and moved to the front of the open
// faces, so that a later drawing naming it again finds it open with its glyphs.
bool enumerate(TrueTypeFontRequest* r, const std::string& faceName, int forceCharset = -1) {
  std::string name = faceName.substr(0, 31);
  std::vector<FontFaceInfo> faces;
  listFaces(name.c_str(), faces);
  // The face of that full name first, then the family's upright regular style, as the system's
  // enumeration offers them.
  std::stable_sort(faces.begin(), faces.end(), [&](const FontFaceInfo& a, const FontFaceInfo& b) {
    auto score = [&](const FontFaceInfo& f) {
      return (equalNoCase(f.fullName, name) ? 0 : 10000) + (f.italic ? 1000 : 0) + std::abs(f.weight - 400);
    };
    return score(a) < score(b);
  });
  int32_t key = r->styleKey;
  int wantCharset = key == -1 ? 1 : (key >> 8) & 0xFF;
  for (const FontFaceInfo& f : faces) {
    if (key != -1) {
      if (f.charset != wantCharset && f.charset != 0) continue;
      if (!r->matchMode && (f.italic != ((key & 0x1000000) != 0) || (f.weight > 400) != ((key & 0x2000000) != 0)))
        continue;
    }
    if (!library()) return false;
    // A request without a character set reads its codes above 255 as Unicode or as the drawing's
    // own double-byte codes, never in the face's: a CJK face listed first under a double-byte set
    // is opened for it as a single-byte one.
    int charset = forceCharset != -1 ? forceCharset
                  : key == -1        ? (isDoubleByteCharset(f.charset) ? 0 : f.charset)
                                     : wantCharset;
    for (size_t i = 0; i < gFaceCache.size(); ++i) {
      const FaceEntry& open = *gFaceCache[i];
      if (!open.face || open.charset != charset || open.index != f.index || open.file != f.file ||
          open.fullName != f.fullName)
        continue;
      std::unique_ptr<FaceEntry> again = std::move(gFaceCache[i]);
      gFaceCache.erase(gFaceCache.begin() + static_cast<std::ptrdiff_t>(i));
      gFaceCache.insert(gFaceCache.begin(), std::move(again));
      std::snprintf(r->altFaceName, sizeof r->altFaceName, "%s", f.fullName.c_str());
      return true;
    }
    auto e = std::make_unique<FaceEntry>();
    e->fullName = f.fullName;
    e->charset = charset;
    e->file = f.file;
    e->index = f.index;
    if (FT_New_Face(gLibrary, f.file.c_str(), f.index, &e->face) != 0) continue;
    FT_Select_Charmap(e->face, FT_ENCODING_UNICODE);
    // Scaled so that the sample glyph 'A' stands 1000 units high.
    double height = f.cellHeight > 0 ? f.cellHeight : e->face->units_per_EM;
    e->scale = 1000.0 / height;
    FT_UInt gi = FT_Get_Char_Index(e->face, 'A');
    if (gi && FT_Load_Glyph(e->face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&e->face->glyph->outline, &box);
      if (box.yMax > 0) e->scale = 1000.0 / box.yMax;
    }
    std::snprintf(r->altFaceName, sizeof r->altFaceName, "%s", f.fullName.c_str());
    gFaceCache.insert(gFaceCache.begin(), std::move(e));
    return true;
  }
  return false;
}

FaceEntry* findFaceCache(const TrueTypeFontRequest* r) {
  for (auto& e : gFaceCache) {
    if (e->fullName != r->altFaceName) continue;
    // The entry's character set decides how codes above 255 are read: a request of a double-byte
    // set takes only an entry of that set, and a request of none (or of a single-byte set) never
    // one of a double-byte set, whatever text of the same face was drawn before.
    if (r->styleKey == -1) {
      if (isDoubleByteCharset(e->charset)) continue;
    } else {
      int want = (r->styleKey >> 8) & 0xFF;
      if (e->charset != want && (e->charset != 0 || isDoubleByteCharset(want))) continue;
    }
    return e.get();
  }
  return nullptr;
}

// The Unicode of an ANSI code of the face's character set (double-byte codes for the CJK sets;
// other codes above 255 are taken as Unicode already).
uint32_t toUnicode(uint16_t code, int charset) {
  const char* cp = codePageOfCharset(charset);
  bool dbcs = charset == 128 || charset == 129 || charset == 134 || charset == 136;
  if (!cp || charset == 2 || (code > 255 && !dbcs) || (code < 128)) return code;
  char in[2];
  size_t inLen;
  if (code > 255) {
    in[0] = static_cast<char>(code >> 8), in[1] = static_cast<char>(code), inLen = 2;
  } else {
    in[0] = static_cast<char>(code), inLen = 1;
  }
  iconv_t cd = iconv_open("UTF-32LE", cp);
  if (cd == reinterpret_cast<iconv_t>(-1)) return code;
  uint8_t outBuf[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(outBuf);
  size_t ol = sizeof outBuf;
  size_t r = iconv(cd, &ip, &inLen, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || ol == sizeof outBuf) return code;
  return outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16);
}

// The Unicode of a code as the text engine hands it over. A double-byte code of a drawing whose
// code page is a double-byte one is that code page's character, whatever the face's own
// character set; other codes go by the face's character set.
uint32_t drawingUnicode(uint16_t code, int charset) {
  bool dbcsFace = charset == 128 || charset == 129 || charset == 134 || charset == 136;
  DrawingDb* db = gDevice ? gDevice->currentDrawing : nullptr;
  int16_t cp = db && db->headerVars ? db->headerVars->DWGCODEPAGE : 0;
  if (code > 255 && !dbcsFace && cpIsLeadByte(static_cast<uint8_t>(code >> 8), cp)) {
    uint16_t u = 0;
    if (cpToUnicode(cp, code, &u) && u != code) return u;
  }
  return toUnicode(code, charset);
}

struct Decomposer {
  std::vector<uint8_t>* out;
  double scale;
  size_t header = SIZE_MAX;
  FT_Vector last{};
  void point(double x, double y) {
    put32(*out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * scale * 65536.0))));
    put32(*out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(y * scale * 65536.0))));
  }
  void finish() {
    if (header == SIZE_MAX) return;
    uint32_t cb = static_cast<uint32_t>(out->size() - header);
    for (int i = 0; i < 4; ++i) (*out)[header + i] = static_cast<uint8_t>(cb >> (8 * i));
    header = SIZE_MAX;
  }
};

int moveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->finish();
  d->header = d->out->size();
  put32(*d->out, 0);
  put32(*d->out, OUTLINE_POLYGON);
  d->point(to->x, to->y);
  d->last = *to;
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->header == SIZE_MAX) return 1;
  put16(*d->out, OUTLINE_LINE);
  put16(*d->out, 1);
  d->point(to->x, to->y);
  d->last = *to;
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->header == SIZE_MAX) return 1;
  put16(*d->out, OUTLINE_QSPLINE);
  put16(*d->out, 2);
  d->point(c->x, c->y);
  d->point(to->x, to->y);
  d->last = *to;
  return 0;
}
// A cubic is split at t = 1/4, 1/2, 3/4 and each piece approximated by one quadratic, handed to
// emit as its control point and end point.
template <class Emit>
void splitCubic(const FT_Vector& from, const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, Emit emit) {
  double p[4][2] = {{double(from.x), double(from.y)},
                    {double(c1->x), double(c1->y)},
                    {double(c2->x), double(c2->y)},
                    {double(to->x), double(to->y)}};
  auto at = [&](double t, int k) {
    double u = 1 - t;
    return u * u * u * p[0][k] + 3 * u * u * t * p[1][k] + 3 * u * t * t * p[2][k] + t * t * t * p[3][k];
  };
  auto deriv = [&](double t, int k) {
    double u = 1 - t;
    return 3 * (u * u * (p[1][k] - p[0][k]) + 2 * u * t * (p[2][k] - p[1][k]) + t * t * (p[3][k] - p[2][k]));
  };
  const int pieces = 4;
  for (int i = 0; i < pieces; ++i) {
    double t0 = double(i) / pieces, t1 = double(i + 1) / pieces, h = (t1 - t0) / 2;
    // Control point: where the end tangents meet, approximated by the midpoint rule.
    double cx = (at(t0, 0) + h * deriv(t0, 0) + at(t1, 0) - h * deriv(t1, 0)) / 2;
    double cy = (at(t0, 1) + h * deriv(t0, 1) + at(t1, 1) - h * deriv(t1, 1)) / 2;
    emit(cx, cy, at(t1, 0), at(t1, 1));
  }
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->header == SIZE_MAX) return 1;
  splitCubic(d->last, c1, c2, to, [d](double cx, double cy, double ex, double ey) {
    put16(*d->out, OUTLINE_QSPLINE);
    put16(*d->out, 2);
    d->point(cx, cy);
    d->point(ex, ey);
  });
  d->last = *to;
  return 0;
}

// The same outline straight into its points, as parseNativeOutline reads them from the native
// buffer (the same 16.16 rounding, each quadratic as three straight steps, each contour closed
// through its start), without writing the buffer and reading it back.
struct PointDecomposer {
  RawOutline* raw;
  double scale;
  bool open = false;
  size_t first = 0;  // where the open contour's points begin in raw->xy
  double start[2] = {0, 0}, p0[2] = {0, 0};
  FT_Vector last{};
  double fixed(double v) const { return fixedToDouble(static_cast<int32_t>(std::lround(v * scale * 65536.0))); }
  void add(double x, double y) {
    raw->xy.push_back(x);
    raw->xy.push_back(y);
  }
  void quadratic(double bx, double by, double cx, double cy) {
    add((p0[0] + bx) / 2, (p0[1] + by) / 2);
    add((bx + cx) / 2, (by + cy) / 2);
    add(cx, cy);
    p0[0] = cx, p0[1] = cy;
  }
  void close() {
    if (!open) return;
    add(start[0], start[1]);
    add(raw->xy[first], raw->xy[first + 1]);
    raw->ends.push_back(static_cast<uint32_t>(raw->xy.size() / 2));
    open = false;
  }
};

int pointMoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<PointDecomposer*>(user);
  d->close();
  d->open = true;
  d->first = d->raw->xy.size();
  d->start[0] = d->p0[0] = d->fixed(to->x);
  d->start[1] = d->p0[1] = d->fixed(to->y);
  d->last = *to;
  return 0;
}
int pointLineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<PointDecomposer*>(user);
  if (!d->open) return 1;
  d->p0[0] = d->fixed(to->x);
  d->p0[1] = d->fixed(to->y);
  d->add(d->p0[0], d->p0[1]);
  d->last = *to;
  return 0;
}
int pointConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<PointDecomposer*>(user);
  if (!d->open) return 1;
  d->quadratic(d->fixed(c->x), d->fixed(c->y), d->fixed(to->x), d->fixed(to->y));
  d->last = *to;
  return 0;
}
int pointCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<PointDecomposer*>(user);
  if (!d->open) return 1;
  splitCubic(d->last, c1, c2, to, [d](double cx, double cy, double ex, double ey) {
    d->quadratic(d->fixed(cx), d->fixed(cy), d->fixed(ex), d->fixed(ey));
  });
  d->last = *to;
  return 0;
}

// The usual Windows faces (by family and by file stem) and the metric-compatible families a
// Linux machine has instead; the CJK faces go to whichever CJK family is installed.
struct Substitute {
  const char* family;
  const char* stems[4];
  const char* instead[3];
  // A fixed-pitch face: fontconfig's monospace family stands in before any match by name, which
  // for an unknown name is its proportional default and would spoil columns of figures.
  bool monospaced = false;
};
const Substitute kSubstitutes[] = {
    {"Arial", {"arial", "arialbd", "ariali", "arialbi"}, {"Liberation Sans", "Arimo", nullptr}},
    {"Arial Narrow",
     {"arialn", "arialnb", "arialni", "arialnbi"},
     {"Liberation Sans Narrow", "Nimbus Sans Narrow", nullptr}},
    {"Times New Roman", {"times", "timesbd", "timesi", "timesbi"}, {"Liberation Serif", "Tinos", nullptr}},
    {"Courier New", {"cour", "courbd", "couri", "courbi"}, {"Liberation Mono", "Cousine", nullptr}, true},
    {"Consolas", {"consola", "consolab", "consolai", "consolaz"}, {nullptr, nullptr, nullptr}, true},
    {"Lucida Console", {"lucon", nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, true},
    {"Lucida Sans Typewriter", {"ltype", "ltypeb", "ltypeo", "ltypebo"}, {nullptr, nullptr, nullptr}, true},
    {"Monospac821 BT", {"monos", "monosb", "monosi", "monosbi"}, {nullptr, nullptr, nullptr}, true},
    {"Courier", {"courier", nullptr, nullptr, nullptr}, {"Liberation Mono", "Nimbus Mono PS", nullptr}, true},
    {"SimSun",
     {"simsun", "nsimsun", nullptr, nullptr},
     {"Noto Serif CJK SC", "Noto Sans CJK SC", "Droid Sans Fallback"}},
    {"NSimSun", {nullptr, nullptr, nullptr, nullptr}, {"Noto Serif CJK SC", "Noto Sans CJK SC", "Droid Sans Fallback"}},
    {"SimHei", {"simhei", nullptr, nullptr, nullptr}, {"Noto Sans CJK SC", "Droid Sans Fallback", nullptr}},
    {"MS Gothic", {"msgothic", nullptr, nullptr, nullptr}, {"Noto Sans CJK JP", "Droid Sans Fallback", nullptr}},
    {"MS Mincho",
     {"msmincho", nullptr, nullptr, nullptr},
     {"Noto Serif CJK JP", "Noto Sans CJK JP", "Droid Sans Fallback"}},
    {"Batang", {"batang", nullptr, nullptr, nullptr}, {"Noto Serif CJK KR", "Noto Sans CJK KR", "Droid Sans Fallback"}},
    {"Gulim", {"gulim", nullptr, nullptr, nullptr}, {"Noto Sans CJK KR", "Droid Sans Fallback", nullptr}},
    // Big fonts (stroke fonts of double-byte characters), by their file stems: a sans face.
    {"", {"gbcbig", "hztxt", nullptr, nullptr}, {"Noto Sans CJK SC", "Droid Sans Fallback", nullptr}},
    {"", {"chineset", nullptr, nullptr, nullptr}, {"Noto Sans CJK TC", "Droid Sans Fallback", nullptr}},
    {"", {"bigfont", "extfont", "extfont2", nullptr}, {"Noto Sans CJK JP", "Droid Sans Fallback", nullptr}},
    {"", {"whgtxt", "whgdtxt", "whtgtxt", "whtmtxt"}, {"Noto Sans CJK KR", "Droid Sans Fallback", nullptr}},
};

std::string stemOf(const std::string& file) {
  std::string b = baseName(file);
  size_t dot = b.rfind('.');
  if (dot != std::string::npos) b.resize(dot);
  for (char& c : b)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return b;
}

const Substitute* substituteOf(const std::string& face, const std::string& stem) {
  for (const Substitute& s : kSubstitutes) {
    if (!face.empty() && equalNoCase(face, s.family)) return &s;
    for (const char* st : s.stems)
      if (st && !stem.empty() && stem == st) return &s;
  }
  return nullptr;
}

// fontconfig's best installed family for a name (its own aliases included), in the language of a
// CJK character set when the request has one; empty when fontconfig has nothing.
std::string matchFamily(const std::string& name, int charset) {
  // fontconfig's answer is kept with the face list: the same configuration gives the same match.
  for (const FaceCacheMatch& m : gKept.matches)
    if (m.charset == charset && m.name == name) return m.family;
  if (!fontconfig()) return "";
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  const char* lang = charset == 128   ? "ja"
                     : charset == 129 ? "ko"
                     : charset == 134 ? "zh-cn"
                     : charset == 136 ? "zh-tw"
                                      : nullptr;
  if (lang) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string family;
  FcChar8* fam = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
    family = reinterpret_cast<char*>(fam);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  gKept.matches.push_back({name, charset, family});
  saveKept();
  return family;
}

// A face for a request whose own face the machine does not have: the table's metric-compatible
// family, then fontconfig's match for the face name or the file stem, then the generic families.
// The substitution is noted for the drawing's line about fonts.
bool substitute(TrueTypeFontRequest* r, const std::string& face, const std::string& file) {
  std::string stem = file.empty() ? "" : stemOf(file);
  int32_t key = r->styleKey;
  int charset = key == -1 ? 0 : (key >> 8) & 0xFF;
  bool cjk = charset == 128 || charset == 129 || charset == 134 || charset == 136;
  const Substitute* known = substituteOf(face, stem);
  // An unknown name in a CJK character set: the CJK families of that set come first (fontconfig's
  // match for an unknown name may be a face without a single ideograph).
  if (!known && cjk)
    known = substituteOf("", charset == 128   ? "bigfont"
                             : charset == 129 ? "whgtxt"
                             : charset == 136 ? "chineset"
                                              : "gbcbig");
  std::string requested = face;
  if (!file.empty()) {
    requested = baseName(file);
    for (char& c : requested)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto tryFamily = [&](const std::string& family) {
    // The family's face of the asked weight and slant first (Arial bold: Liberation Sans Bold),
    // then any of its faces.
    r->matchMode = 0;
    if (key != -1 && enumerate(r, family)) {
      fontsNoteSubstitution(requested, r->altFaceName);
      return true;
    }
    r->matchMode = 1;
    // The character set of the request is kept when the family has it, else any is taken.
    if (enumerate(r, family) || (key != -1 && [&] {
          TrueTypeFontRequest any = *r;
          any.styleKey = -1;
          if (!enumerate(&any, family, charset)) return false;
          std::snprintf(r->altFaceName, sizeof r->altFaceName, "%s", any.altFaceName);
          return true;
        }())) {
      fontsNoteSubstitution(requested, r->altFaceName);
      return true;
    }
    return false;
  };
  // The families in the order they are tried: the table's, fontconfig's monospace for a
  // fixed-pitch face, fontconfig's match for the name, then the generic families. fontconfig is
  // asked for a match only when the families before it failed: the table's family is usually
  // installed, and a run that needs no match need not start fontconfig.
  if (known)
    for (const char* f : known->instead)
      if (f && tryFamily(f)) return true;
  if (known && known->monospaced) {
    std::string mono = matchFamily("monospace", charset);
    if (!mono.empty() && tryFamily(mono)) return true;
  }
  std::string byName = matchFamily(face.empty() ? stem : face, charset);
  if (!byName.empty() && tryFamily(byName)) return true;
  for (const char* generic : {cjk ? "sans-serif" : nullptr, "sans-serif", "serif", "monospace"}) {
    if (!generic) continue;
    std::string g = matchFamily(generic, charset);
    if (!g.empty() && tryFamily(g)) return true;
  }
  return false;
}

}  // namespace

int fontsListFaces(std::vector<FontFaceInfo>& out) {
  out.clear();
  listFaces(nullptr, out);
  return static_cast<int>(out.size());
}

int FindTrueTypeFace(TrueTypeFontRequest* r) {
  r->faceName[sizeof r->faceName - 1] = 0;
  r->altFaceName[sizeof r->altFaceName - 1] = 0;
  std::string file;
  if (!r->altFaceName[0]) {
    // A file name: the face whose file has that name.
    file = baseName(r->faceName);
    std::vector<FontFaceInfo> faces;
    listFaces(nullptr, faces);
    bool found = false;
    for (const FontFaceInfo& f : faces)
      if (equalNoCase(baseName(f.file), file)) {
        std::snprintf(r->altFaceName, sizeof r->altFaceName, "%s", f.fullName.c_str());
        found = true;
        break;
      }
    if (!found) {
      if (substitute(r, "", file)) return 1;
      r->faceName[0] = r->altFaceName[0] = 0;
      return 0;
    }
  }
  std::string face = r->altFaceName;
  if (enumerate(r, face)) return 1;
  r->matchMode = 1;
  if (enumerate(r, face)) return 1;
  if (face == "Haettenschweiler") {
    r->styleKey |= 0x2000000;
    if (enumerate(r, face)) return 1;
  } else if (!face.empty() && face[0] == '@' && enumerate(r, face.substr(1))) {
    return 1;
  }
  if (file.empty() && substitute(r, face[0] == '@' ? face.substr(1) : face, "")) return 1;
  r->faceName[0] = r->altFaceName[0] = 0;
  return 1;
}

namespace {

// Faces that lend a character to a face without it, opened once each.
struct LendingFace {
  std::string file;
  int index = 0;
  FT_Face face = nullptr;
  double scale = 1;  // font units to outline units ('A' 1000 high, as for the selected faces)
};
std::vector<LendingFace> gLendingFaces;
// The lending face of each character asked for (-1: none has it), so that fontconfig sorts its
// faces once per character, also when the glyph cache is full.
std::unordered_map<uint32_t, int> gLenderOf;

// The face the system's sans-serif fallback order gives for a character (as a desktop draws a
// character its font lacks), or null. A substituted CJK face often holds no Latin letters or
// digits at all: without this its dimension digits come out as missing-glyph boxes.
// The lending face of the file and index for a character, opened once: its index in
// gLendingFaces, or -1 when the file cannot be opened or lacks the character.
int lendingFaceOf(const std::string& path, int index, uint32_t unicode) {
  for (size_t k = 0; k < gLendingFaces.size(); ++k)
    if (gLendingFaces[k].file == path && gLendingFaces[k].index == index) return int(k);
  LendingFace l;
  l.file = path;
  l.index = index;
  if (FT_New_Face(gLibrary, path.c_str(), index, &l.face) != 0) return -1;
  FT_Select_Charmap(l.face, FT_ENCODING_UNICODE);
  if (!FT_Get_Char_Index(l.face, unicode)) {
    FT_Done_Face(l.face);
    return -1;
  }
  l.scale = 1000.0 / (l.face->units_per_EM ? l.face->units_per_EM : 1000);
  FT_UInt gi = FT_Get_Char_Index(l.face, 'A');
  if (gi && FT_Load_Glyph(l.face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
    FT_BBox box;
    FT_Outline_Get_CBox(&l.face->glyph->outline, &box);
    if (box.yMax > 0) l.scale = 1000.0 / box.yMax;
  }
  gLendingFaces.push_back(l);
  return int(gLendingFaces.size() - 1);
}

LendingFace* lendingFaceFor(uint32_t unicode) {
  if (unicode < 0x20 || !library()) return nullptr;
  auto known = gLenderOf.find(unicode);
  if (known != gLenderOf.end()) return known->second < 0 ? nullptr : &gLendingFaces[size_t(known->second)];
  // The lender kept with the face list: fontconfig's sort, under the same configuration and
  // fonts, gives the same face first.
  for (const FaceCacheLender& k : gKept.lenders) {
    if (k.unicode != unicode) continue;
    int found = k.file.empty() ? -1 : lendingFaceOf(k.file, k.index, unicode);
    if (found >= 0 || k.file.empty()) {
      gLenderOf[unicode] = found;
      return found < 0 ? nullptr : &gLendingFaces[size_t(found)];
    }
    break;  // the kept face no longer opens: fontconfig is asked
  }
  if (!fontconfig()) return nullptr;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pat) return nullptr;
  FcCharSet* want = FcCharSetCreate();
  FcCharSetAddChar(want, unicode);
  FcPatternAddCharSet(pat, FC_CHARSET, want);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
  int found = -1;
  for (int i = 0; set && i < set->nfont && found < 0; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* has = nullptr;
    FcChar8 *file = nullptr, *format = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, unicode)) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetString(p, FC_FONTFORMAT, 0, &format);
    if (!format || (std::strcmp(reinterpret_cast<char*>(format), "TrueType") != 0 &&
                    std::strcmp(reinterpret_cast<char*>(format), "CFF") != 0))
      continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    found = lendingFaceOf(reinterpret_cast<char*>(file), index, unicode);
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(want);
  FcPatternDestroy(pat);
  gLenderOf[unicode] = found;
  gKept.lenders.erase(std::remove_if(gKept.lenders.begin(), gKept.lenders.end(),
                                     [&](const FaceCacheLender& k) { return k.unicode == unicode; }),
                      gKept.lenders.end());
  FaceCacheLender kept;
  kept.unicode = unicode;
  if (found >= 0) kept.file = gLendingFaces[size_t(found)].file, kept.index = gLendingFaces[size_t(found)].index;
  gKept.lenders.push_back(kept);
  saveKept();
  return found < 0 ? nullptr : &gLendingFaces[size_t(found)];
}

}  // namespace

namespace {

// The glyph of code loaded unscaled into the slot of the request's face (the face selected last
// when request is null), or of a face that lends the character, with that face's scale and the
// advance; null when no face is selected or the glyph cannot be loaded.
FT_GlyphSlot loadGlyph(const TrueTypeFontRequest* request, uint16_t code, double* scale, double* advance) {
  *advance = 0;
  if (request) {
    if (FaceEntry* e = findFaceCache(request)) gSelected = e;
  }
  FaceEntry* e = gSelected;
  if (!e || !e->face) return nullptr;  // no face selected: no outline
  uint32_t unicode = drawingUnicode(code, e->charset);
  FT_Face face = e->face;
  *scale = e->scale;
  FT_UInt gi = FT_Get_Char_Index(face, unicode);
  if (gi == 0) {
    // A character the face lacks is borrowed from a face that has it, in that face's proportions.
    if (LendingFace* l = lendingFaceFor(unicode)) {
      face = l->face;
      *scale = l->scale;
      gi = FT_Get_Char_Index(face, unicode);
    }
  }
  if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return nullptr;
  *advance = std::round(face->glyph->advance.x * *scale);
  return face->glyph;
}

// The glyph's outline as the points of its contours (before overlaps are resolved); false as
// fontsNativeOutline.
bool glyphPoints(const TrueTypeFontRequest* request, uint16_t code, RawOutline& raw, double* advance) {
  raw.xy.clear();
  raw.ends.clear();
  double scale = 1;
  FT_GlyphSlot slot = loadGlyph(request, code, &scale, advance);
  if (!slot) return false;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  PointDecomposer d{&raw, scale};
  FT_Outline_Funcs funcs{pointMoveTo, pointLineTo, pointConicTo, pointCubicTo, 0, 0};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) {
    raw.xy.clear();
    raw.ends.clear();
    return false;
  }
  d.close();
  return true;
}

}  // namespace

bool fontsNativeOutline(const TrueTypeFontRequest* request, uint16_t code, std::vector<uint8_t>& buffer,
                        double* advance) {
  buffer.clear();
  double scale = 1;
  FT_GlyphSlot slot = loadGlyph(request, code, &scale, advance);
  if (!slot) return false;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  Decomposer d{&buffer, scale};
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) {
    buffer.clear();
    return false;
  }
  d.finish();
  return true;
}

namespace {

// Points kept over all faces; past this a glyph is read anew each time, so that a drawing of
// thousands of distinct characters keeps a bounded cache.
constexpr size_t kMaxCachedPoints = size_t(1) << 21;
size_t gCachedPoints = 0;

bool glyphOf(const TrueTypeFontRequest* request, uint16_t code, const RawOutline** raw, double* advance) {
  if (request) {
    if (FaceEntry* e = findFaceCache(request)) gSelected = e;
  }
  FaceEntry* e = gSelected;
  if (!e || !e->face) return false;
  // A code above 255 may be read through the drawing's code page.
  uint32_t key = code;
  if (code > 255) {
    DrawingDb* db = gDevice ? gDevice->currentDrawing : nullptr;
    int16_t cp = db && db->headerVars ? db->headerVars->DWGCODEPAGE : 0;
    key |= uint32_t(uint16_t(cp)) << 16;
  }
  auto it = e->glyphs.find(key);
  if (it == e->glyphs.end()) {
    CachedGlyph g;
    g.ok = glyphPoints(nullptr, code, g.raw, &g.advance);
    if (g.ok) resolveOverlaps(g.raw);
    size_t points = g.raw.xy.size() / 2 + 1;
    if (gCachedPoints + points > kMaxCachedPoints) {
      static thread_local CachedGlyph once;
      once = std::move(g);
      *raw = &once.raw;
      *advance = once.advance;
      return once.ok;
    }
    gCachedPoints += points;
    it = e->glyphs.emplace(key, std::move(g)).first;
  }
  *raw = &it->second.raw;
  *advance = it->second.advance;
  return it->second.ok;
}

}  // namespace

void fontsReset() {
  gCachedPoints = 0;
  for (LendingFace& l : gLendingFaces)
    if (l.face) FT_Done_Face(l.face);
  gLendingFaces.clear();
  gLenderOf.clear();
  for (auto& e : gFaceCache)
    if (e->face) FT_Done_Face(e->face);
  gFaceCache.clear();
  gSelected = nullptr;
  gSystemFaces.clear();
  gSystemFacesRead = false;
  gKept = FaceCacheData{};
}

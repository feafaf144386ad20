#include "app/device.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/load.h"
#include "app/settings.h"
#include "engine/core/drawing.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/lineweight.h"
#include "engine/text/font.h"
#include "platform/dwg/aci_rgb.h"
#include "platform/win/locale.h"
#include "platform/win/registry.h"
#include "platform/win/sysfiles.h"
#include "services/fonts.h"

namespace {

constexpr COLORREF fromRgbHex(uint32_t v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

int16_t g_penKeyColor[16];
int16_t g_penKeyWidth[16];
int16_t g_brushKeyColor[16];
int16_t g_nextPen = 8;
int16_t g_nextBrush = 8;

// A colour given as such rather than by ACI number: the page's own colour (the background
// colour number) or an entity's true colour. Its pen and brush are kept apart from the ACI
// caches and made again when the colour or the pen width changes.
bool g_paintBackground = false;
HPEN g_backgroundPen = nullptr;
HBRUSH g_backgroundBrush = nullptr;
COLORREF g_backgroundKey = 0xFFFFFFFF;
int g_backgroundWidth = -1;

void selectPlainColour(COLORREF colour, int width) {
  colour &= 0xFFFFFF;
  if (!g_backgroundPen || !g_backgroundBrush || colour != g_backgroundKey || width != g_backgroundWidth) {
    if (g_backgroundPen) DeleteObject(g_backgroundPen);
    if (g_backgroundBrush) DeleteObject(g_backgroundBrush);
    g_backgroundPen = CreatePen(PS_SOLID, width, colour);
    g_backgroundBrush = CreateSolidBrush(colour);
    g_backgroundKey = colour;
    g_backgroundWidth = width;
  }
  g_paintBackground = true;
}

void selectBackground() { selectPlainColour(DeviceEffectiveBackground(), 0); }

HPEN currentPen() { return g_paintBackground && g_backgroundPen ? g_backgroundPen : g_pens[g_penIndex & 15]; }

void resetPenCache() {
  for (int j = 8; j < 16; j++) {
    g_penKeyColor[j] = (int16_t)j;
    g_penKeyWidth[j] = 0;
  }
  g_nextPen = 8;
}

void resetBrushCache() {
  for (int j = 8; j < 16; j++) g_brushKeyColor[j] = (int16_t)j;
  g_nextBrush = 8;
}

COLORREF penColorFor(int c, COLORREF background) {
  COLORREF colour = g_aciPalette[c & 0xFF];
  return colour == background ? ComplementColor(colour) : colour;
}

POINT toPoint(const DevPoint& p) { return POINT{p.x, p.y}; }

// The last component of a name stored in a drawing ('\' or '/' separate).
const char* lastComponent(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/') last = p + 1;
  return last;
}

// The path under which a file of that name exists, trying other letter cases too; empty
// when there is none.
std::string existingPath(const std::string& path) {
  if (path.empty()) return std::string();
  if (SysFileExists(path.c_str())) return path;
  return SysFindCaseInsensitive(path.c_str());
}

// Copies text into a 512-byte answer buffer; 0 when it does not fit.
int copyAnswer(char* out, const std::string& text) {
  if (text.size() >= 512) return 0;
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

void answerName(const char* name, char* answer) {
  size_t n = strnlen(name, 511);
  memmove(answer, name, n);
  answer[n] = 0;
}

void splitFolders(const char* list, std::vector<std::string>* out) {
  std::string cur;
  for (const char* p = list ? list : "";; p++) {
    if (*p == '|' || *p == 0) {
      if (!cur.empty()) out->push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
}

// The CAD installations' font folders, read with read rights only.
void addCadFontFolders(std::vector<std::string>* out) {
  const char* root = "SOFTWARE\\Autodesk\\AutoCAD";
  std::vector<std::string> releases;
  if (!RegEnumSubKeys(root, &releases)) return;
  for (const std::string& release : releases) {
    std::string releaseKey = std::string(root) + "\\" + release;
    std::vector<std::string> products;
    if (!RegEnumSubKeys(releaseKey.c_str(), &products)) continue;
    for (const std::string& product : products) {
      std::string key = releaseKey + "\\" + product;
      uint32_t type = 0;
      std::vector<uint8_t> data;
      if (!RegQueryValue(key.c_str(), "AcadLocation", &type, &data)) continue;
      std::string location(data.begin(), data.end());
      location = location.c_str();  // up to the terminating 0
      if (!location.empty()) out->push_back(location + "/Fonts/");
    }
  }
}

// Steps shared by both finders: the name itself, then each folder with the name's last
// component. Over-long candidates count as not found.
// The folders' step alone: each folder with the name's last component.
int searchFolders(char* name, char* answer, const std::vector<std::string>& folders) {
  const char* base = lastComponent(name);
  for (const std::string& folder : folders) {
    std::string candidate = folder;
    if (candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += base;
    if (candidate.size() >= 512) continue;
    std::string found = existingPath(candidate);
    if (found.empty() || !copyAnswer(answer, found)) continue;
    memmove(name, answer, strlen(answer) + 1);
    return 1;
  }
  answerName(name, answer);
  return 0;
}

int findInFolders(char* name, char* answer, const std::vector<std::string>& folders) {
  std::string direct = existingPath(name);
  if (!direct.empty() && copyAnswer(answer, direct)) return 1;
  return searchFolders(name, answer, folders);
}

// A brush for a fill: the slot's brush, or a temporary one of the complement when the
// colour equals the background (the caller deletes *temporary).
HBRUSH fillBrush(HBRUSH* temporary) {
  *temporary = nullptr;
  if (g_paintBackground && g_backgroundBrush) return g_backgroundBrush;
  int slot = g_brushIndex & 15;
  COLORREF colour = g_aciPalette[DeviceBrushKey(slot) & 0xFF];
  *temporary = nullptr;
  if (colour == DeviceEffectiveBackground()) {
    *temporary = CreateSolidBrush(ComplementColor(colour));
    if (*temporary) return *temporary;
  }
  return g_brushes[slot];
}

}  // namespace

COLORREF g_aciPalette[256] = {};
static const bool g_paletteReady = [] {
  for (int i = 0; i < 256; i++) g_aciPalette[i] = fromRgbHex(rvx::dwg::kAciRgb[i]);
  return true;
}();

HPEN g_pens[16];
HBRUSH g_brushes[16];
HDC g_deviceDc;
int16_t g_penIndex;
int16_t g_brushIndex;
int16_t g_currentColor;
int16_t g_currentWidth;

COLORREF EffectiveBackground(int outputColor, COLORREF background) {
  if ((outputColor == 1 || outputColor == 2) && (background & 0xFFFFFF) != 0xFFFFFF) return 0;
  return background;
}

COLORREF DeviceEffectiveBackground() {
  int colour = 0, background = 0xFFFFFF;
  if (ConvertSettings* s = GetSettings()) {
    s->GetOutputColor(colour);
    s->GetOutputBackground(background);
  }
  return EffectiveBackground(colour, (COLORREF)background);
}

COLORREF ComplementColor(COLORREF c) { return (~c) & 0xFFFFFF; }

void DeviceBuildPens(COLORREF background) {
  (void)g_paletteReady;
  for (int i = 0; i < 16; i++) {
    if (g_pens[i]) DeleteObject(g_pens[i]);
    g_pens[i] = CreatePen(PS_SOLID, 0, penColorFor(i, background));
  }
  resetPenCache();
}

void DeviceBuildBrushes() {
  for (int i = 0; i < 16; i++) {
    if (g_brushes[i]) DeleteObject(g_brushes[i]);
    g_brushes[i] = CreateSolidBrush(g_aciPalette[i]);
  }
  resetBrushCache();
}

void DeviceReleaseObjects() {
  if (g_backgroundPen) DeleteObject(g_backgroundPen);
  if (g_backgroundBrush) DeleteObject(g_backgroundBrush);
  g_backgroundPen = nullptr;
  g_backgroundBrush = nullptr;
  g_paintBackground = false;
  for (int i = 0; i < 16; i++) {
    if (g_pens[i]) DeleteObject(g_pens[i]);
    if (g_brushes[i]) DeleteObject(g_brushes[i]);
    g_pens[i] = nullptr;
    g_brushes[i] = nullptr;
  }
}

int DevicePenKey(int slot, int* width) {
  if (slot < 8) {
    if (width) *width = 0;
    return slot;
  }
  if (width) *width = g_penKeyWidth[slot & 15];
  return g_penKeyColor[slot & 15];
}

int DeviceBrushKey(int slot) { return slot < 8 ? slot : g_brushKeyColor[slot & 15]; }

void DevMoveTo(int32_t x, int32_t y, void*) { MoveToEx(g_deviceDc, x, y, nullptr); }

void DevLineTo(int32_t x, int32_t y, void*) {
  HPEN pen = currentPen();
  // A line never sets its last pixel, so one that ends where it starts (a point's dot) would
  // leave nothing with a thin pen: it is drawn one pixel long, which sets just its first.
  int width = 0;
  if (!g_paintBackground) DevicePenKey(g_penIndex & 15, &width);
  POINT at{};
  if (width <= 1 && GetCurrentPositionEx(g_deviceDc, &at) && at.x == x && at.y == y) {
    HGDIOBJ old = SelectObject(g_deviceDc, pen);
    LineTo(g_deviceDc, x + 1, y);
    MoveToEx(g_deviceDc, x, y, nullptr);
    if (old) SelectObject(g_deviceDc, old);
  } else {
    // The pen selected for the line and the one before selected again, in one step.
    LineToWithPen(g_deviceDc, pen, x, y);
  }
}

void DevPolygon(const DevIndexRange* range, const DevPoint* points, void*) {
  if (!range || !points || range->first < 0 || range->last < range->first) return;
  int count = range->last - range->first + 1;
  std::vector<POINT> pts((size_t)count);
  for (int i = 0; i < count; i++) pts[(size_t)i] = toPoint(points[range->first + i]);
  // The brush takes the background rule of the area fills, so that a solid of the
  // background colour does not vanish.
  HBRUSH temporary;
  HGDIOBJ oldBrush = SelectObject(g_deviceDc, fillBrush(&temporary));
  HGDIOBJ oldPen = SelectObject(g_deviceDc, currentPen());
  int oldMode = SetPolyFillMode(g_deviceDc, WINDING);
  Polygon(g_deviceDc, pts.data(), count);
  SetPolyFillMode(g_deviceDc, oldMode ? oldMode : ALTERNATE);
  if (oldPen) SelectObject(g_deviceDc, oldPen);
  if (oldBrush) SelectObject(g_deviceDc, oldBrush);
  if (temporary) DeleteObject(temporary);
  MoveToEx(g_deviceDc, pts[0].x, pts[0].y, nullptr);
}

void DevFillPolyPolygon(const DevPoint* points, const uint16_t* counts, int32_t n, void*) {
  if (!points || !counts || n <= 0) return;
  size_t total = 0;
  std::vector<INT> ints((size_t)n);
  for (int32_t i = 0; i < n; i++) {
    ints[(size_t)i] = counts[i];
    total += counts[i];
  }
  if (total == 0) return;
  std::vector<POINT> pts(total);
  for (size_t i = 0; i < total; i++) pts[i] = toPoint(points[i]);
  HBRUSH temporary;
  HGDIOBJ oldBrush = SelectObject(g_deviceDc, fillBrush(&temporary));
  HGDIOBJ oldPen = SelectObject(g_deviceDc, GetStockObject(NULL_PEN));
  int oldMode = SetPolyFillMode(g_deviceDc, ALTERNATE);
  PolyPolygon(g_deviceDc, pts.data(), ints.data(), n);
  SetPolyFillMode(g_deviceDc, oldMode ? oldMode : ALTERNATE);
  if (oldPen) SelectObject(g_deviceDc, oldPen);
  if (oldBrush) SelectObject(g_deviceDc, oldBrush);
  if (temporary) DeleteObject(temporary);
  MoveToEx(g_deviceDc, pts[0].x, pts[0].y, nullptr);
}

int LineWidthListEntry(const char* list, int color) {
  if (!list || color < 0 || color > 255) return 0;
  const char* p = list;
  for (int index = 0; index < color; index++) {
    const char* bar = strchr(p, '|');
    if (!bar) return 0;
    p = bar + 1;
  }
  long v = strtol(p, nullptr, 10);
  if (v < 0 || v > 50) return 0;
  return (int)v;
}

int16_t DevSetColor(int16_t color, void*) {
  if (color == DEV_COLOR_BACKGROUND) {
    selectBackground();
    return color;
  }
  g_paintBackground = false;
  int outputType = 0, outputColor = 0, widthOpt = 0, width = 0;
  CFwString widthList;
  if (ConvertSettings* s = GetSettings()) {
    s->GetOutputType(outputType);
    s->GetOutputColor(outputColor);
    s->GetLineWidthOpt(widthOpt);
    s->GetLineWidth(width);
    if (widthOpt == 3) s->GetLineWidthList(widthList);
  }
  int mode = outputColor;
  if ((outputType == 7 || outputType == 8) && mode == 1) mode = 2;
  int c = color & 0xFF;
  if (mode == 2) c = 7;
  g_currentColor = (int16_t)c;

  int w = g_currentWidth;
  if (widthOpt == 2) {
    w = width;
  } else if (widthOpt == 3) {
    int entry = LineWidthListEntry(widthList, c);
    if (entry != 0) w = entry;
  }
  if (w < 0) w = 0;
  if (w > 0x7FFF) w = 0x7FFF;

  if (c < 8) {
    g_brushIndex = (int16_t)c;
  } else {
    int slot = -1;
    for (int j = 8; j < 16 && slot < 0; j++)
      if (g_brushKeyColor[j] == c) slot = j;
    if (slot < 0) {
      slot = g_nextBrush;
      if (g_brushes[slot]) DeleteObject(g_brushes[slot]);
      g_brushes[slot] = CreateSolidBrush(g_aciPalette[c]);
      g_brushKeyColor[slot] = (int16_t)c;
      g_nextBrush = (int16_t)(slot == 15 ? 8 : slot + 1);
    }
    g_brushIndex = (int16_t)slot;
  }

  if (c < 8 && w == 0) {
    g_penIndex = (int16_t)c;
  } else {
    int slot = -1;
    for (int j = 8; j < 16 && slot < 0; j++)
      if (g_penKeyColor[j] == c && g_penKeyWidth[j] == w) slot = j;
    if (slot < 0) {
      slot = g_nextPen;
      if (g_pens[slot]) DeleteObject(g_pens[slot]);
      g_pens[slot] = CreatePen(PS_SOLID, w, penColorFor(c, DeviceEffectiveBackground()));
      g_penKeyColor[slot] = (int16_t)c;
      g_penKeyWidth[slot] = (int16_t)w;
      g_nextPen = (int16_t)(slot == 15 ? 8 : slot + 1);
    }
    g_penIndex = (int16_t)slot;
  }
  return (int16_t)c;
}

void DevSetLineweight(int32_t lineweight, void* user) {
  double width = regenLineweightToDevice(g_drawing, (int16_t)lineweight) + 0.5;
  if (!(width >= 0)) width = 0;
  if (width > 32767) width = 32767;
  g_currentWidth = (int16_t)width;
  DevSetColor(g_currentColor, user);
}

int DeviceNearestPaletteIndex(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; i++) {
    const long dr = GetRValue(g_aciPalette[i]) - r, dg = GetGValue(g_aciPalette[i]) - g,
               db = GetBValue(g_aciPalette[i]) - b;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

void DevTrueColor(uint32_t rgb, void*) {
  int outputType = 0, outputColor = 0;
  if (ConvertSettings* s = GetSettings()) {
    s->GetOutputType(outputType);
    s->GetOutputColor(outputColor);
  }
  // The metafiles keep any colour, but only in colour mode. The bitmaps hold the 256 ACI
  // colours (a grey page is made from them afterwards): the true colour is drawn in the entry
  // nearest to it, not in the colour number sent with it, which may be only the layer's. A
  // black-and-white page draws everything in one colour.
  const bool metafile = outputType == 7 || outputType == 8;
  if (metafile ? outputColor != 0 : outputColor == 2) return;
  COLORREF colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  if (!metafile) colour = g_aciPalette[DeviceNearestPaletteIndex(rgb)];
  int width = 0;
  DevicePenKey(g_penIndex & 15, &width);
  selectPlainColour(colour, width);
}

namespace {

// What the font finder answered for a name during the drawing being converted. A drawing asks
// for each of its fonts again and again (every style and text that uses it), and every search
// walks the folders, reads the installations' keys and lists folders for other letter cases.
struct FoundFont {
  int result = 0;
  std::string name;  // the caller's name afterwards
  std::string answer;
  std::string substitute;  // the shape font the fallback stands in for, if it does
};
std::unordered_map<std::string, FoundFont> g_foundFonts;

int findFontFile(char* name, char* answer, const CFwString& shx, std::string* substitute);

}  // namespace

void DevForgetFoundFonts() { g_foundFonts.clear(); }

int DevFindFontFile(char* name, char* answer, void*) {
  if (!name || !answer) return 0;
  CFwString shx;
  if (ConvertSettings* s = GetSettings()) s->GetShx(shx);
  // The key: the name asked for and the folders it is sought in.
  std::string key = std::string(name, strnlen(name, 511)) + '\0' + static_cast<const char*>(shx);
  auto hit = g_foundFonts.find(key);
  if (hit == g_foundFonts.end()) {
    FoundFont found;
    found.result = findFontFile(name, answer, shx, &found.substitute);
    found.name = name;
    found.answer = answer;
    hit = g_foundFonts.emplace(std::move(key), std::move(found)).first;
    return hit->second.result;
  }
  const FoundFont& found = hit->second;
  memcpy(name, found.name.c_str(), found.name.size() + 1);
  memcpy(answer, found.answer.c_str(), found.answer.size() + 1);
  if (!found.substitute.empty()) fontsNoteSubstitution(found.substitute, "the fallback stroke font");
  return found.result;
}

namespace {

int findFontFile(char* name, char* answer, const CFwString& shx, std::string* substitute) {
  std::vector<std::string> folders;
  splitFolders(shx, &folders);
  if (!LocaleIsChinese()) addCadFontFolders(&folders);
  std::string program = SysProgramDataFolder();
  if (!program.empty()) {
    folders.push_back(program);
    folders.push_back(program + "fonts");
  }
  std::string requested = lastComponent(name);
  if (findInFolders(name, answer, folders)) return 1;
  // A shape font the machine does not have is drawn with the program's fallback shape font
  // (a unicode font, so accented, Greek and Cyrillic letters keep their glyphs). Big fonts stay
  // missing here (the fallback holds no double-byte codes of their kind): the text engine draws
  // their characters with a CJK TrueType face.
  std::string upper = requested;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  bool shape = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".SHX") == 0;
  if (!shape || upper.find("BIG") != std::string::npos || fontBigFontCodePage(requested.c_str()) || program.empty())
    return 0;
  std::string fallback = existingPath(program + "fonts/" + FONT_FALLBACK_FILE);
  if (fallback.empty() || !copyAnswer(answer, fallback)) return 0;
  std::string lower = requested;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  fontsNoteSubstitution(lower, "the fallback stroke font");
  *substitute = lower;
  return 1;
}

// A stored name that does not start from a root: not "/x", "\\server\x" or "C:\x".
bool isRelativeName(const char* name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return false;
  return true;
}

// The folder (with its final separator) of the drawing that holds the reference being
// resolved: the loaded drawing's own source, or the reference drawing being walked.
std::string referencingFolder() {
  DrawingDb* db = engGetCurrentDrawing();
  std::string path = (!db || db == g_drawing) ? std::string(GetDrawingSource()) : std::string(db->fileName);
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1);
}

}  // namespace

int DevFindXrefFile(char* name, char* answer, void*) {
  if (!name || !answer) return 0;
  if (LocaleIsChinese()) {
    answerName(name, answer);
    return 0;
  }
  std::vector<std::string> folders;
  CFwString xref;
  if (ConvertSettings* s = GetSettings()) s->GetXref(xref);
  splitFolders(xref, &folders);
  if (!isRelativeName(name)) return findInFolders(name, answer, folders);
  // A relative name starts from the folder of the drawing that references it (its
  // separators may be the other system's), then the settings' folders take its last part.
  std::string relative = name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
  std::string found = existingPath(referencingFolder() + relative);
  if (!found.empty() && copyAnswer(answer, found)) {
    memmove(name, answer, strlen(answer) + 1);
    return 1;
  }
  return searchFolders(name, answer, folders);
}

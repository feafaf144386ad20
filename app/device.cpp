#include "app/device.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/load.h"
#include "app/settings.h"
#include "engine/regen/lineweight.h"
#include "platform/win/locale.h"
#include "platform/win/registry.h"
#include "platform/win/sysfiles.h"

namespace {

constexpr COLORREF fromRgbHex(uint32_t v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// The ACI colours as RRGGBB.
const uint32_t kAciRgb[256] = {
  0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x989898, 0xC0C0C0,
  0xFF0000, 0xFF8080, 0xA60000, 0xA65353, 0x800000, 0x804040, 0x4C0000, 0x4C2626, 0x260000, 0x261313,
  0xFF4000, 0xFF9F80, 0xA62900, 0xA66853, 0x802000, 0x805040, 0x4C1300, 0x4C3026, 0x260A00, 0x261813,
  0xFF8000, 0xFFBF80, 0xA65300, 0xA67C53, 0x804000, 0x806040, 0x4C2600, 0x4C3926, 0x261300, 0x261D13,
  0xFFBF00, 0xFFDF80, 0xA67C00, 0xA69153, 0x806000, 0x807040, 0x4C3900, 0x4C4326, 0x261D00, 0x262113,
  0xFFFF00, 0xFFFF80, 0xA6A600, 0xA6A653, 0x808000, 0x808040, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613,
  0xBFFF00, 0xDFFF80, 0x7CA600, 0x91A653, 0x608000, 0x708040, 0x394C00, 0x434C26, 0x1D2600, 0x212613,
  0x80FF00, 0xBFFF80, 0x53A600, 0x7CA653, 0x408000, 0x608040, 0x264C00, 0x394C26, 0x132600, 0x1D2613,
  0x40FF00, 0x9FFF80, 0x29A600, 0x68A653, 0x208000, 0x508040, 0x134C00, 0x304C26, 0x0A2600, 0x182613,
  0x00FF00, 0x80FF80, 0x00A600, 0x53A653, 0x008000, 0x408040, 0x004C00, 0x264C26, 0x002600, 0x132613,
  0x00FF40, 0x80FF9F, 0x00A629, 0x53A668, 0x008020, 0x408050, 0x004C13, 0x264C30, 0x00260A, 0x132618,
  0x00FF80, 0x80FFBF, 0x00A653, 0x53A67C, 0x008040, 0x408060, 0x004C26, 0x264C39, 0x002613, 0x13261D,
  0x00FFBF, 0x80FFDF, 0x00A67C, 0x53A691, 0x008060, 0x408070, 0x004C39, 0x264C43, 0x00261D, 0x132621,
  0x00FFFF, 0x80FFFF, 0x00A6A6, 0x53A6A6, 0x008080, 0x408080, 0x004C4C, 0x264C4C, 0x002626, 0x132626,
  0x00BFFF, 0x80DFFF, 0x007CA6, 0x5391A6, 0x006080, 0x407080, 0x00394C, 0x26434C, 0x001D26, 0x132126,
  0x0080FF, 0x80BFFF, 0x0053A6, 0x537CA6, 0x004080, 0x406080, 0x00264C, 0x26394C, 0x001326, 0x131D26,
  0x0040FF, 0x809FFF, 0x0029A6, 0x5368A6, 0x002080, 0x405080, 0x00134C, 0x26304C, 0x000A26, 0x131826,
  0x0000FF, 0x8080FF, 0x0000A6, 0x5353A6, 0x000080, 0x404080, 0x00004C, 0x26264C, 0x000026, 0x131326,
  0x4000FF, 0x9F80FF, 0x2900A6, 0x6853A6, 0x200080, 0x504080, 0x13004C, 0x30264C, 0x0A0026, 0x181326,
  0x8000FF, 0xBF80FF, 0x5300A6, 0x7C53A6, 0x400080, 0x604080, 0x26004C, 0x39264C, 0x130026, 0x1D1326,
  0xBF00FF, 0xDF80FF, 0x7C00A6, 0x9153A6, 0x600080, 0x704080, 0x39004C, 0x43264C, 0x1D0026, 0x211326,
  0xFF00FF, 0xFF80FF, 0xA600A6, 0xA653A6, 0x800080, 0x804080, 0x4C004C, 0x4C264C, 0x260026, 0x261326,
  0xFF00BF, 0xFF80DF, 0xA6007C, 0xA65391, 0x800060, 0x804070, 0x4C0039, 0x4C2643, 0x26001D, 0x261321,
  0xFF0080, 0xFF80BF, 0xA60053, 0xA6537C, 0x800040, 0x804060, 0x4C0026, 0x4C2639, 0x260013, 0x26131D,
  0xFF0040, 0xFF809F, 0xA60029, 0xA65368, 0x800020, 0x804050, 0x4C0013, 0x4C2630, 0x26000A, 0x261318,
  0x545454, 0x767676, 0x989898, 0xBBBBBB, 0xDDDDDD, 0xFFFFFF,
};

int16_t g_penKeyColor[16];
int16_t g_penKeyWidth[16];
int16_t g_brushKeyColor[16];
int16_t g_nextPen = 8;
int16_t g_nextBrush = 8;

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
int findInFolders(char* name, char* answer, const std::vector<std::string>& folders) {
  std::string direct = existingPath(name);
  if (!direct.empty() && copyAnswer(answer, direct)) return 1;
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

// A brush for a fill: the slot's brush, or a temporary one of the complement when the
// colour equals the background (the caller deletes *temporary).
HBRUSH fillBrush(HBRUSH* temporary) {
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
  for (int i = 0; i < 256; i++) g_aciPalette[i] = fromRgbHex(kAciRgb[i]);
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
  HGDIOBJ old = SelectObject(g_deviceDc, g_pens[g_penIndex & 15]);
  LineTo(g_deviceDc, x, y);
  if (old) SelectObject(g_deviceDc, old);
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
  HGDIOBJ oldPen = SelectObject(g_deviceDc, g_pens[g_penIndex & 15]);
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

int DevFindFontFile(char* name, char* answer, void*) {
  if (!name || !answer) return 0;
  std::vector<std::string> folders;
  CFwString shx;
  if (ConvertSettings* s = GetSettings()) s->GetShx(shx);
  splitFolders(shx, &folders);
  if (!LocaleIsChinese()) addCadFontFolders(&folders);
  std::string program = SysModuleFolder();
  if (!program.empty()) {
    folders.push_back(program);
    folders.push_back(program + "fonts");
  }
  return findInFolders(name, answer, folders);
}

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
  return findInFolders(name, answer, folders);
}

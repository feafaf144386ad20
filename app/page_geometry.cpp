/*
 * Turns the page settings into the pixel sizes, border, colours and drawable area of a run.
 * ComputePageGeometry gathers the settings and the system code, and ComputePageGeometryFrom does
 * the arithmetic on them. Lengths stay in extended precision until they are stored as float sides
 * or truncated to whole pixels. The drawable size also goes to the shared g_deviceRect, which
 * stays zero until ComputePageGeometry has run.
 */
#include "app/page_geometry.h"

#include <cmath>

#include "app/command_line.h"
#include "app/settings.h"

const double kMillimetreFactor = 0.039370078749999995;

DeviceRect g_deviceRect = {0, 0, 0, 0};

// The stored PaperSizeID is the row number, so the order must not change. An even row is a sheet
// upright and the odd row after it the same sheet on its side: 8 is 210 x 297, 9 is 297 x 210.
const PaperSize PaperSizeTable[80] = {
    {841, 1189},       {1189, 841},       {594, 841},         {841, 594},         {420, 594},        {594, 420},
    {297, 420},        {420, 297},        {210, 297},         {297, 210},         {148, 210},        {210, 148},
    {105, 148},        {148, 105},        {74, 105},          {105, 74},          {1000, 1414},      {1414, 1000},
    {707, 1000},       {1000, 707},       {500, 707},         {707, 500},         {353, 500},        {500, 353},
    {250, 353},        {353, 250},        {176, 250},         {250, 176},         {125, 176},        {176, 125},
    {917, 1297},       {1297, 917},       {648, 917},         {917, 648},         {458, 648},        {648, 458},
    {324, 458},        {458, 324},        {229, 324},         {324, 229},         {162, 229},        {229, 162},
    {114, 162},        {162, 114},        {215.9f, 279.4f},   {279.4f, 215.9f},   {279.4f, 431.8f},  {431.8f, 279.4f},
    {431.8f, 558.8f},  {558.8f, 431.8f},  {558.8f, 863.6f},   {863.6f, 558.8f},   {863.6f, 1117.6f}, {1117.6f, 863.6f},
    {711.2f, 1016},    {1016, 711.2f},    {1117.6f, 1727.2f}, {1727.2f, 1117.6f}, {228.6f, 304.8f},  {304.8f, 228.6f},
    {304.8f, 457.2f},  {457.2f, 304.8f},  {457.2f, 609.6f},   {609.6f, 457.2f},   {609.6f, 914.4f},  {914.4f, 609.6f},
    {914.4f, 1219.2f}, {1219.2f, 914.4f}, {215.9f, 279.4f},   {279.4f, 215.9f},   {139.7f, 215.9f},  {215.9f, 139.7f},
    {215.9f, 355.6f},  {355.6f, 215.9f},  {279.4f, 431.8f},   {431.8f, 279.4f},   {190.5f, 254},     {254, 190.5f},
    {215.9f, 330.2f},  {330.2f, 215.9f},
};

namespace {

// Default sheet when the stored row is outside the table.
const int kDefaultPaperRow = 4;

// Truncation toward zero that saturates instead of overflowing.
int64_t truncTo64(long double v) {
  // NaN fails both comparisons below and would reach the cast, where the result is undefined.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18L) return INT64_MAX;
  if (v <= -9.2e18L) return INT64_MIN;
  return (int64_t)v;
}

int truncToInt(long double v) {
  int64_t t = truncTo64(v);
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return (int)t;
}

}  // namespace

long double LengthToPixels(long double value, int units, long double resolution) {
  switch (units) {
    case 0:
      // 210 mm at 96 dots an inch gives about 793.70 pixels.
      return value * resolution * (long double)kMillimetreFactor;
    case 1:
      return value * resolution;
    default:
      return value;
  }
}

int64_t PageCanvasSize(float side) { return truncTo64(side); }

PageGeometry ComputePageGeometryFrom(const PageSettings& s, int outputType, int osCode, DeviceRect* rect) {
  PageGeometry g = {};
  long double res = s.resolution;
  if (s.paperSizeBy == 1) {
    g.pageWidth = (float)LengthToPixels(s.width, s.units, res);
    g.pageHeight = (float)LengthToPixels(s.height, s.units, res);
  } else {
    int row = (s.paperSizeId >= 0 && s.paperSizeId < 80) ? s.paperSizeId : kDefaultPaperRow;
    g.pageWidth = (float)(res * (long double)PaperSizeTable[row].width * (long double)kMillimetreFactor);
    g.pageHeight = (float)(res * (long double)PaperSizeTable[row].height * (long double)kMillimetreFactor);
  }
  // Catches a zero or negative side, such as one worked out with a resolution of 0.
  if (!(g.pageWidth > 0)) g.pageWidth = kFallbackPageWidth;
  if (!(g.pageHeight > 0)) g.pageHeight = kFallbackPageHeight;
  // Truncated before it is doubled below: 5 mm at 96 dots an inch is 18.9, so 18 on each side.
  g.margin = truncToInt(LengthToPixels(s.margin, s.marginUnits, res));
  g.greyFlag = s.outputColor == 1 ? 1 : 0;
  g.colorMode = s.outputColor;
  g.background = s.background;
  if ((s.outputColor == 1 || s.outputColor == 2) && s.background != 0xFFFFFF) g.background = 0;
  g.tiffCompression = s.tiffComp;
  bool metafile = outputType == OUTPUT_WMF || outputType == OUTPUT_EMF;
  if (metafile) {
    // Above system code 3 the extra pixel and the wider border cancel out, so a metafile gets the
    // same drawable size as an image.
    g.pageWidth += 1.0f;
    g.pageHeight += 1.0f;
    g.border = osCode <= 3 ? 3 : 2;
  } else {
    g.border = osCode <= 3 ? 3 : 1;
  }
  // Row 4 at 96 dots an inch is 1587.4 wide; a margin of 5 and a border of 1 leave 1576.4, so
  // right becomes 1576.
  long double w = (long double)g.pageWidth - 2.0L * g.margin - g.border;
  long double h = (long double)g.pageHeight - 2.0L * g.margin - g.border;
  if (rect) {
    rect->left = 0;
    rect->top = 0;
    rect->right = truncToInt(w);
    rect->bottom = truncToInt(h);
  }
  g.drawableOk = truncTo64(w) >= 1 && truncTo64(h) >= 1 ? 1 : 0;
  // Comes after greyFlag is set, which therefore still tells that grey scale was asked for.
  if (metafile && g.colorMode == 1) g.colorMode = 2;
  return g;
}

PageGeometry ComputePageGeometry(int outputType) {
  // Without settings these zeros give a resolution of 0, and so the fallback page.
  PageSettings s = {};
  ConvertSettings* cs = GetSettings();
  if (cs) {
    cs->GetPaperSizeBy(s.paperSizeBy);
    cs->GetPaperSizeResolution(s.resolution);
    cs->GetPaperSizeUnits(s.units);
    cs->GetPaperSizeWidth(s.width);
    cs->GetPaperSizeHeight(s.height);
    cs->GetPaperSizeID(s.paperSizeId);
    cs->GetPaperSizeMargin(s.margin);
    cs->GetPaperSizeMarginUnits(s.marginUnits);
    cs->GetOutputColor(s.outputColor);
    cs->GetOutputBackground(s.background);
    cs->GetTIFFComp(s.tiffComp);
  }
  return ComputePageGeometryFrom(s, outputType, GetOsVersionCode(), &g_deviceRect);
}

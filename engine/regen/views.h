// Views, layouts and viewports: the view the host draws with, and the per-viewport entries
// (view, device rectangles, world-to-device matrix, clip boundary) built for a layout.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct EntViewport;

struct ViewRecord {
  double viewDir[4];
  double target[4];
  double up[4];
  double width;
  double height;
};

constexpr int REGEN_MAX_VIEWPORTS = 49;

struct ViewportEntry {
  double target[4];
  double viewDir[4];
  double up[4];
  double paperCentre[3];
  double paperHeight;
  double paperWidth;
  double viewHeight;
  double lensLength;
  int16_t viewMode;
  double clipRect[4];  // x0, y0, x1, y1
  double fitRect[4];
  double linetypeScale;
  double lineweightFactor;
  Mat4 matrix;
  MemBlob* clipBoundary;  // 2D points on the sheet, or null
};

// Device rectangle {x0, y0, x1, y1}.
struct DevRect {
  int32_t x0, y0, x1, y1;
};

void viewSetupLayout(DrawingDb* db, const DevRect* rect, ViewRecord* view, const DbHandle* layout);
int16_t viewSetup(DrawingDb* db, const ViewRecord* view, const DevRect* rect);
int16_t viewSetForDraw(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect* dlRect);
void regenInvalidateDisplayList(DrawingDb* db);
int16_t viewGetRecord(DrawingDb* db, ViewRecord* view);
int16_t viewFitExtents(DrawingDb* db, ViewRecord* view);
void viewFromStoredView(DrawingDb* db, ViewRecord* view, const struct ViewTableRecord* record);

void viewBuildMatrix(DrawingDb* db, const double viewDir[4], const double target[4], const double up[4], double offsetX,
                     double offsetY, int16_t viewMode, double lensLength, double viewHeight);
void viewUpVector(double viewDir[4], double twist, double up[4]);
void viewFitMatrix(const double rect[4], double width, double height, Mat4 out);
void viewTargetToGround(DrawingDb* db, double target[4]);
double viewLineCrossing(const double v[4], const double w[4], int a, int b);
void viewSetSheetRect(DrawingDb* db, const DevRect* rect);
void viewportDeviceRect(DrawingDb* db, const DevRect* rect, int i);
void viewSheetViewportFirst(DrawingDb* db, const DbHandle* layoutBlock);
void viewFixViewportSizes(EntViewport* record);
// 0 when the matrix cannot be inverted (the outputs are then left alone).
int16_t viewUnmapCorners(const Mat4 m, const double a[2], const double b[2], double outA[3], double outB[3]);
void viewBoxBounds(const double min[3], const double max[3], const Mat4 m, double outMin[3], double outMax[3]);

// The door into the solid modeller: a caller hands over the SAT text of one solid through a
// read callback and gets every body back as 3D polylines through begin, vertex and end.
#pragma once

#include <streambuf>
#include <vector>

#include "solids/geom/geom_values.h"

class c_Curve;
class c_NURBSCurve;
class GL_Renderer;
class satParser;

struct SolidContext {
  int (*readCallback)(char* buffer, int maxBytes, void* userData);
  int (*beginCallback)(int mode, void* userData);  // 1 pairs of vertices, 3 a strip
  int (*endCallback)(void* userData);
  int (*vertexCallback)(double x, double y, double z, void* userData);
  void* userData;
  int curveSamples;
  int isolineCount;
  int toleranceLevel;  // 1..10, anything else counts as 5
  int nurbsIsolineCount;
  // The direction the solid is viewed along, in the solid's own coordinates (either sense):
  // outlines of curved faces are computed for it. Zero: the view along (1, 1, 1).
  double viewDir[3];
  // Chords for a circular arc of the given radius and sweep (radians), or null: arcs and
  // circles are then tessellated by curveSamples like every other curve.
  int (*arcSegments)(double radius, double sweep, void* userData);
  int unreadable;  // set by acisDrawSolid when the SAT text could not be read whole into a model
};

// Input buffer of the parser over the context's read callback.
class satStreamBuf : public std::streambuf {
 public:
  enum { kBufferSize = 512 };
  explicit satStreamBuf(SolidContext* ctx) : mContext(ctx) { setg(mBuffer, mBuffer, mBuffer); }

 protected:
  int_type underflow() override;
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  SolidContext* mContext;
  char mBuffer[kBufferSize];
};

struct GL_Colour {
  float r = 0, g = 0, b = 0;
};

class GL_RenderOptions {
 public:
  bool applyIndexColours = true;
  bool applyTslColours = true;
  bool applyRgbColours = true;
  bool addSilhouettes = true;
  int quadricIsolines = 0;
  int nurbsIsolines = 0;
  int rotsurIsolines = 0;
  int sphereIsolines = 0;
  int torusIsolines = 0;
  aVector viewDir{0, 0, 1};
  aVector upDir{0, 1, 0};
  GL_Colour baseColour;
  GL_Colour silhouetteColour;
  GL_Colour isolineColour;
  int toleranceLevel = 5;
};

// What the renderer draws through; every operation does nothing by default.
class GL_Output {
 public:
  virtual ~GL_Output();
  virtual void drawCurve(c_Curve* conic, double t0, double t1, GL_Renderer* renderer);
  virtual bool drawNURBSCurve(c_NURBSCurve* curve, GL_Renderer* renderer);
  virtual void begin(int mode);
  virtual void end();
  virtual void vertex(double x, double y, double z);
  virtual void reservedA(double, double, double);
  virtual void colour3f(float r, float g, float b);
  virtual void colour3d(double r, double g, double b);
  virtual void colourOf(const double* rgb);
  virtual void pushMatrix();
  virtual void popMatrix();
  virtual void multMatrix(const double* m);  // 16 doubles, column-major
  virtual void translate(double x, double y, double z);
  virtual void pushAttrib(int bits);
  virtual void popAttrib();
  virtual void newList(int index, int mode);
  virtual void endList();
  virtual void sphere(double radius, int slices, int stacks);
  virtual void reservedB(int, int, int);
  virtual int sampleCount();
};

// Forwards to the context's callbacks. Vertices leave through the current matrix, so a body
// that carries a transform is drawn where the transform puts it.
class GL_OutputAdapter : public GL_Output {
 public:
  explicit GL_OutputAdapter(SolidContext* ctx);
  void drawCurve(c_Curve* conic, double t0, double t1, GL_Renderer* renderer) override;
  bool drawNURBSCurve(c_NURBSCurve* curve, GL_Renderer* renderer) override;
  void begin(int mode) override;
  void end() override;
  void vertex(double x, double y, double z) override;
  void pushMatrix() override;
  void popMatrix() override;
  void multMatrix(const double* m) override;
  int sampleCount() override;

 private:
  SolidContext* mContext;
  std::vector<aMatrix4> mStack;
  aMatrix4 mMatrix;  // row-major, applied to column vectors
  bool mIdentity = true;
};

// Draws every body of the SAT text the context delivers; always 0.
int acisDrawSolid(SolidContext* ctx);
void acisDrawBodies(satParser* parser, SolidContext* ctx);
// One strip through a rational B-spline (homogeneous control points, four floats each).
void tessellateNURBS(GL_Output* out, int knotCount, const float* knots, int stride, const float* controlPoints,
                     int order);
// The n rational basis values at t; 1 when working storage is missing (out unchanged).
int rationalBasis(int order, double t, int n, const float* knots, const double* weights, double* out);

// Largest step count of one tessellated curve.
enum { kMaxTessellationSteps = 1 << 16 };

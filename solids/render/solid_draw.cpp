/*
 * Takes SAT text from the read callback to polylines at the vertex callback. The parser pulls the
 * text through the stream buffer, and a model that parses with no record in error goes body by
 * body to a renderer that draws through a single adapter. The adapter turns curves into strips,
 * either as rational B-splines or as chords sized by the caller, and puts each vertex through its
 * current matrix. Bodies belong to the parser, so it has to live until drawing ends, and the
 * old-style pools are released after it is gone.
 */
#include "solids/render/solid_draw.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "solids/acis/acis_entity.h"
#include "solids/acis/acis_topology.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"
#include "solids/geom/old_style.h"
#include "solids/render/gl_renderer.h"
#include "solids/sat/sat_parser.h"

satStreamBuf::int_type satStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Without a callback, or when it returns zero or less, the input ends here. The parser then sees
  // an ordinary end of text.
  int n = mContext->readCallback ? mContext->readCallback(mBuffer, kBufferSize, mContext->userData) : 0;
  if (n <= 0) return traits_type::eof();
  if (n > kBufferSize) n = kBufferSize;  // a callback that over-reports cannot widen the buffer
  setg(mBuffer, mBuffer, mBuffer + n);
  return traits_type::to_int_type(*gptr());
}

// ---- GL_Output defaults ----

GL_Output::~GL_Output() = default;
void GL_Output::drawCurve(c_Curve*, double, double, GL_Renderer*) {}
bool GL_Output::drawNURBSCurve(c_NURBSCurve*, GL_Renderer*) { return false; }
void GL_Output::begin(int) {}
void GL_Output::end() {}
void GL_Output::vertex(double, double, double) {}
void GL_Output::reservedA(double, double, double) {}
void GL_Output::colour3f(float, float, float) {}
void GL_Output::colour3d(double, double, double) {}
void GL_Output::colourOf(const double*) {}
void GL_Output::pushMatrix() {}
void GL_Output::popMatrix() {}
void GL_Output::multMatrix(const double*) {}
void GL_Output::translate(double, double, double) {}
void GL_Output::pushAttrib(int) {}
void GL_Output::popAttrib() {}
void GL_Output::newList(int, int) {}
void GL_Output::endList() {}
void GL_Output::sphere(double, int, int) {}
void GL_Output::reservedB(int, int, int) {}
int GL_Output::sampleCount() { return 10; }

// ---- adapter ----

GL_OutputAdapter::GL_OutputAdapter(SolidContext* ctx) : mContext(ctx) {}

// Draws the curve as one strip, then reports its control points, not the sampled vertices, to the
// renderer. The renderer may be null, in which case only the strip is drawn.
static void tessellateWithPoints(GL_Output* out, const c_NURBSCurve& curve, GL_Renderer* renderer) {
  if (curve.numberCtlPts() <= 0 || !curve.controlPointData()) return;
  tessellateNURBS(out, curve.knotCount(), curve.knotData(), 4, curve.controlPointData(), curve.order());
  if (!renderer) return;
  for (int i = 0; i < curve.numberCtlPts(); i++) {
    aPoint p;
    if (curve.controlPoint(i, p)) renderer->addDrawnPoint(p);
  }
}

void GL_OutputAdapter::drawCurve(c_Curve* conic, double t0, double t1, GL_Renderer* renderer) {
  const c_Ellipse* e = conic ? dynamic_cast<const c_Ellipse*>(conic) : nullptr;
  if (!e || !std::isfinite(t0) || !std::isfinite(t1)) return;
  // An end at or before the start means the arc runs through angle zero: 3π/2 to π/2 becomes 3π/2
  // to 5π/2, a sweep of π. Equal angles give the full ellipse. Only one turn is added, so an end a
  // full turn or more behind draws nothing.
  if (t1 <= t0) t1 += gTwoPi;
  if (t1 <= t0) return;  // t0 too large for the sum to move
  c_ConicNURBSCurve arc(*e, t0, t1);
  if (!mContext->arcSegments) {
    tessellateWithPoints(this, arc, renderer);
    return;
  }
  // Chords as the caller sizes them for an arc of this radius and sweep, evenly in angle.
  double radius = std::max(std::fabs(e->a()), std::fabs(e->b()));
  long long n = mContext->arcSegments(radius, t1 - t0, mContext->userData);
  n = std::clamp<long long>(n, 2, kMaxTessellationSteps);
  begin(3);
  for (long long i = 0; i <= n; i++) {
    aPoint p;
    // The last point is taken at t1 itself, since the rounded sum could miss it and leave a gap to
    // the neighbouring edge.
    e->getPointAt(i == n ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(n), p);
    vertex(p.x, p.y, p.z);
  }
  end();
  if (!renderer) return;
  // The points reported are the arc's control points, as on the B-spline path, so the renderer
  // gets the same ones whichever way the arc was drawn.
  for (int i = 0; i < arc.numberCtlPts(); i++) {
    aPoint p;
    if (arc.controlPoint(i, p)) renderer->addDrawnPoint(p);
  }
}

bool GL_OutputAdapter::drawNURBSCurve(c_NURBSCurve* curve, GL_Renderer* renderer) {
  if (curve) tessellateWithPoints(this, *curve, renderer);
  return true;
}

void GL_OutputAdapter::begin(int mode) {
  if (mContext->beginCallback) mContext->beginCallback(mode, mContext->userData);
}

void GL_OutputAdapter::end() {
  if (mContext->endCallback) mContext->endCallback(mContext->userData);
}

void GL_OutputAdapter::vertex(double x, double y, double z) {
  if (!mContext->vertexCallback) return;
  if (!mIdentity) {
    const double* m = mMatrix.m;
    double v[4];
    for (int r = 0; r < 4; r++) v[r] = m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3];
    // Homogeneous divide. With a zero or non-finite fourth component the undivided values go out
    // instead.
    if (v[3] != 0 && std::isfinite(v[3])) {
      x = v[0] / v[3];
      y = v[1] / v[3];
      z = v[2] / v[3];
    } else {
      x = v[0];
      y = v[1];
      z = v[2];
    }
  }
  mContext->vertexCallback(x, y, z, mContext->userData);
}

void GL_OutputAdapter::pushMatrix() { mStack.push_back(mMatrix); }

// The identity flag is not stacked, so it is worked out again by exact comparison. A pop without a
// matching push changes nothing.
void GL_OutputAdapter::popMatrix() {
  if (mStack.empty()) return;
  mMatrix = mStack.back();
  mStack.pop_back();
  mIdentity = true;
  for (int i = 0; i < 16; i++)
    if (mMatrix.m[i] != identity4.m[i]) mIdentity = false;
}

void GL_OutputAdapter::multMatrix(const double* c) {
  // c is column-major: element (row r, column k) is c[k * 4 + r].
  aMatrix4 out;
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) {
      double s = 0;
      // The product is current matrix times c, so c acts on a vertex first. With an identity
      // current matrix, an x translation in c[12] lands in out.m[3], where vertex() adds it to x.
      for (int j = 0; j < 4; j++) s += mMatrix.m[r * 4 + j] * c[k * 4 + j];
      out.m[r * 4 + k] = s;
    }
  mMatrix = out;
  mIdentity = false;
}

int GL_OutputAdapter::sampleCount() { return mContext->curveSamples; }

// ---- entry ----

int acisDrawSolid(SolidContext* ctx) {
  if (!ctx) return 0;
  satStreamBuf buffer(ctx);
  std::unique_ptr<satParser> parser(new (std::nothrow) satParser(&buffer));
  // The return value is 0 in any case, so this flag is how a caller learns of failure. It starts
  // at 1 and is cleared only after a good parse, which also covers a failed allocation.
  ctx->unreadable = 1;
  if (parser) {
    acisResetPointBox();
    // A record whose fields did not read as its kind has left values that belong to other
    // fields (a transform of garbage puts every line of the body anywhere): such a model is not
    // drawn at all rather than drawn wrong.
    if (parser->parse() == satParser::kSuccess && parser->recordsInError == 0) {
      ctx->unreadable = 0;
      acisDrawBodies(parser.get(), ctx);
    }
    parser.reset();
  }
  releaseOldStylePools();
  return 0;
}

void acisDrawBodies(satParser* parser, SolidContext* ctx) {
  GL_OutputAdapter adapter(ctx);
  GL_RenderOptions options;
  int level = ctx->toleranceLevel;
  options.toleranceLevel = (level < 1 || level > 10) ? 5 : level;
  options.quadricIsolines = options.sphereIsolines = options.torusIsolines = ctx->isolineCount;
  options.nurbsIsolines = ctx->nurbsIsolineCount;

  aVector s(1, 1, 1), r(0, 1, 0);
  // The caller's view direction, when it gives one that is finite and not zero.
  aVector given(ctx->viewDir[0], ctx->viewDir[1], ctx->viewDir[2]);
  double len = given.length();
  if (std::isfinite(len) && len > 0) {
    s = given / len;
    // Both vectors have unit length, so this is the squared sine of their angle. A view of (0, 5,
    // 0) gives zero, and up becomes (0, 0, 1).
    if (cross(s, r).squaredLength() <= 1e-12) r = aVector(0, 0, 1);  // up must not lie along the view
  }
  s.normalize();
  r.normalize();
  aVector c = cross(s, r);
  if (c.squaredLength() > BasicUnitTol) {
    options.upDir = r;
    options.viewDir = s;
  }

  int i = 0;
  for (acis_Body* body = parser->firstBody(); body; body = parser->nextBody(), i++) {
    GL_Renderer renderer(body, options, &adapter);
    renderer.render(i);
  }
}

// ---- B-spline tessellation ----

int rationalBasis(int k, double t, int n, const float* u, const double* w, double* out) {
  if (k < 1 || n < 1) return 1;
  double* N = new (std::nothrow) double[static_cast<size_t>(n) + k];
  if (!N) return 1;
  int total = n + k;
  for (int i = 0; i < total; i++) N[i] = 0;
  // Order 1: the half-open span that holds t gets 1. A repeated knot makes an empty span, which
  // never matches.
  for (int i = 0; i <= total - 2; i++) N[i] = (u[i] <= t && t < u[i + 1]) ? 1 : 0;
  for (int j = 2; j <= k; j++)
    for (int i = 0; i <= total - 1 - j; i++) {
      // Raises the order in place. Going up in i keeps N[i + 1] at the lower order until it has
      // been used. Skipping zero terms avoids 0/0 at repeated knots.
      double a = N[i] != 0 ? N[i] * (t - u[i]) / (u[i + j - 1] - u[i]) : 0;
      double b = N[i + 1] != 0 ? N[i + 1] * (u[i + j] - t) / (u[i + j] - u[i + 1]) : 0;
      N[i] = a + b;
    }
  // The half-open spans leave out the last knot. For order 2 with knots 0 0 1 1 and t = 1 no span
  // matches, and this line puts the curve on its last control point.
  if (t == u[total - 1]) N[n - 1] = 1;
  double s = 0;
  for (int i = 0; i < n; i++) s += N[i] * w[i];
  for (int i = 0; i < n; i++) out[i] = s != 0 ? N[i] * w[i] / s : 0;
  delete[] N;
  return 0;
}

void tessellateNURBS(GL_Output* out, int m, const float* u, int /*stride*/, const float* P, int k) {
  if (!out || !u || !P || m <= 0 || k < 1) return;
  int n = m - k;
  // Fewer than two control points, or a range that does not advance, gives no strip.
  if (n < 2) return;
  for (int i = 0; i < m; i++)
    if (!std::isfinite(u[i])) return;
  double a = u[0], b = u[m - 1];
  if (!(b > a)) return;

  long long S = out->sampleCount();
  // Steps for S = 10 and 7 control points: order 4 takes 60, order 3 takes 30, and order 2 takes
  // 12 whatever S is.
  long long N;
  if (k == 3)
    N = S > 0 ? (S * (n - 1)) / 2 : 3LL * (n - 1);
  else if (k > 3)
    N = S != 0 ? S * (n - 1) : static_cast<long long>(k) * (n - 1);
  else
    N = static_cast<long long>(k) * (n - 1);
  if (N < 1) return;
  if (N > kMaxTessellationSteps) N = kMaxTessellationSteps;

  std::unique_ptr<double[]> basis(new (std::nothrow) double[n]);
  std::unique_ptr<aPoint[]> pts(new (std::nothrow) aPoint[n]);
  std::unique_ptr<double[]> weights(new (std::nothrow) double[n]);
  if (!basis || !pts || !weights) return;
  for (int i = 0; i < n; i++) {
    const float* h = P + 4 * i;
    double W = h[3];
    weights[i] = W;
    // rationalBasis multiplies by the weight again, so the points must be divided first: (2, 4, 0,
    // 2) becomes (1, 2, 0). A point of weight zero gets a basis value of zero and adds nothing.
    pts[i] = W != 0 ? aPoint(h[0] / W, h[1] / W, h[2] / W) : aPoint(h[0], h[1], h[2]);
  }

  out->begin(3);
  double h = (b - a) / static_cast<double>(N);
  for (long long i = 0; i <= N; i++) {
    // The final step uses b exactly, because rationalBasis recognises the end of the curve by
    // equality with the last knot.
    double t = i == N ? b : a + static_cast<double>(i) * h;
    if (t > b) t = b;
    if (rationalBasis(k, t, n, u, weights.get(), basis.get()) != 0) break;
    double x = 0, y = 0, z = 0;
    for (int j = 0; j < n; j++) {
      x += basis[j] * pts[j].x;
      y += basis[j] * pts[j].y;
      z += basis[j] * pts[j].z;
    }
    out->vertex(x, y, z);
  }
  out->end();
}

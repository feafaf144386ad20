#include "engine/regen/cull.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/regen/clip.h"
#include "engine/regen/hatch.h"
#include "engine/regen/line.h"
#include "engine/regen/lineweight.h"
#include "engine/regen/matrix.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/polyline.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// An axis-aligned box that may also say "no bound is known" (the content could be anywhere).
struct Box {
  double mn[3] = {kInf, kInf, kInf};
  double mx[3] = {-kInf, -kInf, -kInf};
  bool bounded = true;

  bool empty() const { return !(mn[0] <= mx[0]); }
  void add(const double p[3]) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      bounded = false;
      return;
    }
    for (int a = 0; a < 3; ++a) {
      mn[a] = std::min(mn[a], p[a]);
      mx[a] = std::max(mx[a], p[a]);
    }
  }
  void add(double x, double y, double z) {
    const double p[3] = {x, y, z};
    add(p);
  }
  // The point with r to spare on every axis.
  void addAround(const double p[3], double r) {
    if (!std::isfinite(r)) {
      bounded = false;
      return;
    }
    r = std::fabs(r);
    add(p[0] - r, p[1] - r, p[2] - r);
    add(p[0] + r, p[1] + r, p[2] + r);
  }
  void merge(const Box& o) {
    if (!o.bounded) bounded = false;
    if (o.empty()) return;
    add(o.mn);
    add(o.mx);
  }
  void grow(double dx, double dy, double dz) {
    if (empty()) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) {
      bounded = false;
      return;
    }
    mn[0] -= std::fabs(dx), mx[0] += std::fabs(dx);
    mn[1] -= std::fabs(dy), mx[1] += std::fabs(dy);
    mn[2] -= std::fabs(dz), mx[2] += std::fabs(dz);
  }
  // Thickness lifts a planar entity along its own Z axis (either way).
  void lift(double thickness) {
    if (thickness == 0.0 || empty()) return;
    if (!std::isfinite(thickness)) {
      bounded = false;
      return;
    }
    if (thickness > 0) mx[2] += thickness;
    else mn[2] += thickness;
  }
  // The box of the eight corners carried through an affine transform.
  Box through(const Mat4 m) const {
    Box out;
    out.bounded = bounded;
    if (empty()) return out;
    for (int c = 0; c < 8; ++c) {
      double p[3] = {(c & 1) ? mx[0] : mn[0], (c & 2) ? mx[1] : mn[1], (c & 4) ? mx[2] : mn[2]}, q[3];
      matTransformPoint3(p, m, q);
      out.add(q);
    }
    return out;
  }
};

uint64_t key(const DbHandle& h) {
  uint64_t k;
  std::memcpy(&k, h.b, 8);
  return k;
}

// What is known of one drawing: the boxes of its blocks (in the coordinates of an INSERT of the
// block, the base point already taken off) and whether its linetypes draw beside the line.
struct DrawingFacts {
  int complexLinetypes = -1;  // -1 not looked at yet
  std::map<uint64_t, Box> blocks;
  std::set<uint64_t> busy;  // blocks whose box is being worked out (a block that holds itself)
};

std::map<const DrawingDb*, DrawingFacts> gFacts;
int gCulling = 1;
int gMeasuring = 0;  // draws that only measure the layout, under way
bool gStyleFloor = false;  // styles count as adding nothing (the smallest box a text can have)
uint64_t gCulled = 0;

bool anyComplexLinetype(DrawingDb* db) {
  DrawingFacts& f = gFacts[db];
  if (f.complexLinetypes >= 0) return f.complexLinetypes != 0;
  f.complexLinetypes = 1;  // when the table cannot be read, no entity is passed over
  DbList* list = db->linetypes;
  auto* lt = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
  if (!list || !lt) {
    hostFree(lt);
    return true;
  }
  DbListLink* saved = dbListCurrent(list);
  dbListRewind(list);
  bool complex = false;
  while (!complex && tblNextLinetype(db, lt)) {
    int n = std::clamp<int>(lt->dashCount, 0, LTYPE_MAX_ELEMENTS);
    for (int i = 0; i < n && !complex; ++i)
      complex = (lt->elements[i].flags & 2) != 0 || lt->elements[i].shapeNumber != 0;
  }
  dbListSetCursor(list, saved);
  hostFree(lt);
  f.complexLinetypes = complex ? 1 : 0;
  return complex;
}

// ---- boxes of single entities, in the coordinates of the list that holds them ----

// A text's glyphs stay within a few character cells of its insertion or alignment point, whichever
// the justification starts from: each byte of the string is given two cells of room (two-byte
// characters, wide glyphs, accents), the cell widened by the width factor and the slant.
bool textBox(const double p10[3], const TextPlacement& t, const char* text, size_t capacity, double styleWidth,
             Box* box) {
  double h = std::fabs(t.height);
  if (!std::isfinite(h) || h <= 0.0 || !std::isfinite(t.widthFactor) || !std::isfinite(t.oblique)) return false;
  // An aligned text takes its height from the distance between its points.
  if (t.hJust == 3) return false;
  double slant = std::fabs(std::tan(t.oblique));
  if (!std::isfinite(slant) || slant > 20.0) return false;
  size_t n = strnlen(text, capacity);
  double cell = h * std::max(1.0, std::fabs(t.widthFactor)) * (1.0 + slant) * styleWidth;
  if (!std::isfinite(cell)) return false;
  double r = cell * (2.0 * double(n) + 4.0);
  Box b;
  b.addAround(p10, r);
  const double align[3] = {t.align[0], t.align[1], p10[2]};
  b.addAround(align, r);
  *box = b;
  return b.bounded;
}

// How much wider than its own cell a text of this style can come out: a big font (two-byte
// characters in a font of its own), and the style's own width factor and slant.
double styleFactor(DrawingDb* db, const DbHandle& handle) {
  if (gStyleFloor) return 1.0;
  DbHandle h = handle;
  if (dbHandleIsNull(h)) tblFindStyleByName(db, "Standard", &h);
  auto* s = static_cast<StyleRecord*>(hostMalloc(sizeof(StyleRecord)));
  if (!s) return kInf;
  double f = 4.0;
  if (tblFindStyle(db, &h, s)) {
    f = s->bigFont[0] ? 4.0 : 1.0;
    if (std::isfinite(s->widthFactor)) f *= std::max(1.0, std::fabs(s->widthFactor));
    else f = kInf;
    double slant = std::fabs(std::tan(s->oblique));
    f *= std::isfinite(slant) && slant <= 20.0 ? 1.0 + slant : kInf;
  }
  hostFree(s);
  return f;
}

// A paragraph text stays within a few cells of its insertion point too: its lines are no wider
// than all its bytes side by side, and no more of them are stacked than it has bytes. Codes that
// change the height, width or spacing of the characters, and texts continued in a second store,
// are not followed.
bool mtextBox(DrawingDb* db, const EntMtext& m, Box* box) {
  double h = std::fabs(m.height);
  if (!std::isfinite(h) || h <= 0.0 || m.continuation) return false;
  double spacing = std::fabs(m.lineSpacingFactor);
  if (!std::isfinite(spacing)) return false;
  size_t n = strnlen(m.text, sizeof m.text);
  for (size_t i = 0; i + 1 < n; ++i)
    if (m.text[i] == '\\') {
      char c = m.text[i + 1];
      if (c == 'H' || c == 'h' || c == 'W' || c == 'w' || c == 'T' || c == 't' || c == 'X' || c == 'x') return false;
      ++i;  // an escaped character is not a code
    }
  double cell = h * styleFactor(db, m.style) * std::max(1.0, 1.7 * spacing);
  if (!std::isfinite(cell)) return false;
  box->addAround(m.p10, cell * (2.0 * double(n) + 4.0));
  return box->bounded;
}

// A polyline's vertices with the room their arcs and widths take.
struct PolyPoint3 {
  double p[3];
  double bulge;
};

void polylineBox(const std::vector<PolyPoint3>& v, bool closed, double maxWidth, Box* box) {
  size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    box->add(v[i].p);
    if (i + 1 == n && !closed) break;
    const PolyPoint3& a = v[i];
    const PolyPoint3& b = v[(i + 1) % n];
    double bulge = std::fabs(a.bulge);
    if (!(bulge >= 1e-10)) continue;  // straight, or a damaged bulge drawn straight
    double c = std::hypot(b.p[0] - a.p[0], b.p[1] - a.p[1]);
    // A minor arc stays within the circle on its chord; a major one within twice its radius of
    // the chord's middle.
    double r = bulge <= 1.0 ? c / 2 : c * (1 + bulge * bulge) / (2 * bulge);
    const double mid[3] = {(a.p[0] + b.p[0]) / 2, (a.p[1] + b.p[1]) / 2, (a.p[2] + b.p[2]) / 2};
    box->addAround(mid, r);
  }
  box->grow(maxWidth / 2, maxWidth / 2, 0);
}

double safeWidth(double w) { return std::isfinite(w) ? std::fabs(w) : kInf; }

bool lwpolylineBox(const EntLwPolyline& pl, Box* box) {
  std::vector<PolyPoint3> v;
  BlobStream* s = pl.vertices ? blobOpenRead(pl.vertices) : nullptr;
  double maxWidth = safeWidth(pl.constantWidth);
  for (int32_t i = 0; s && i < pl.vertexCount; ++i) {
    PolyPoint3 x{};
    double p2[2], wd[2];
    if (!blobReadPoint2(s, p2)) break;
    x.p[0] = p2[0], x.p[1] = p2[1], x.p[2] = pl.elevation;
    if ((pl.flags & LWPL_BULGES) && !blobReadDouble(s, &x.bulge)) break;
    if ((pl.flags & LWPL_WIDTHS) && !blobReadPoint2(s, wd)) break;
    if (pl.flags & LWPL_WIDTHS) maxWidth = std::max({maxWidth, safeWidth(wd[0]), safeWidth(wd[1])});
    v.push_back(x);
  }
  if (s) blobClose(s);
  polylineBox(v, (pl.flags & LWPL_CLOSED) != 0, maxWidth, box);
  return box->bounded;
}

// Everything a hatch fills or patterns lies inside its boundary loops: the box of the loops as
// the boundary stream holds them (arcs by their circles, splines by their control points).
bool hatchBox(const EntHatch& hatch, Box* box) {
  if (!hatch.boundary) return true;
  BlobStream* s = blobOpenRead(hatch.boundary);
  if (!s) return false;
  int32_t left = blobLength(hatch.boundary);
  bool ok = true;
  auto take = [&](int32_t n) { return ok && n >= 0 && n <= left ? (left -= n, true) : (ok = false); };
  auto d = [&]() {
    double v = 0;
    if (take(8) && !blobReadDouble(s, &v)) ok = false;
    return v;
  };
  auto i32 = [&]() {
    int32_t v = 0;
    if (take(4) && !blobReadInt(s, &v)) ok = false;
    return v;
  };
  auto i16 = [&]() {
    int16_t v = 0;
    if (take(2) && !blobReadShort(s, &v)) ok = false;
    return v;
  };
  auto byte = [&]() {
    uint8_t v = 0;
    if (take(1) && !blobReadByte(s, &v)) ok = false;
    return v;
  };
  const double z = hatch.elevation;
  for (uint32_t loop = 0; loop < hatch.loopCount && ok; ++loop) {
    int32_t flags = i32();
    if (!ok) break;
    if (flags & HATCH_LOOP_POLYLINE) {
      int16_t hasBulges = i16(), closed = i16();
      int32_t n = i32();
      if (!ok || n < 0 || int64_t(n) * (hasBulges ? 24 : 16) > left) break;
      std::vector<PolyPoint3> v(static_cast<size_t>(n));
      for (int32_t k = 0; k < n && ok; ++k) {
        v[size_t(k)].p[0] = d(), v[size_t(k)].p[1] = d(), v[size_t(k)].p[2] = z;
        v[size_t(k)].bulge = hasBulges ? d() : 0.0;
      }
      if (!ok) break;
      polylineBox(v, closed != 0, 0.0, box);
    } else {
      int32_t edges = i32();
      if (!ok || edges < 0 || edges > left) break;
      for (int32_t e = 0; e < edges && ok; ++e) {
        uint8_t type = byte();
        if (type == 1) {
          double a0 = d(), a1 = d(), b0 = d(), b1 = d();
          box->add(a0, a1, z);
          box->add(b0, b1, z);
        } else if (type == 2) {
          double c[3] = {d(), d(), z};
          double r = d();
          d(), d(), i16();
          box->addAround(c, r);
        } else if (type == 3) {
          double c[3] = {d(), d(), z};
          double m0 = d(), m1 = d(), ratio = d();
          d(), d(), i16();
          box->addAround(c, std::hypot(m0, m1) * std::max(1.0, std::fabs(ratio)));
        } else if (type == 4 || type == 5) {
          int32_t degree = i32();
          int16_t rational = i16();
          i16();
          int32_t knots = i32(), controls = i32();
          if (!ok || knots < 0 || controls < 0) break;
          if (int64_t(knots) * 8 + int64_t(controls) * (rational ? 24 : 16) > left) {
            ok = false;
            break;
          }
          for (int32_t k = 0; k < knots; ++k) d();
          for (int32_t k = 0; k < controls; ++k) {
            double x = d(), y = d();
            box->add(x, y, z);
            // A weight that is not positive takes the curve out of its control points' hull.
            if (rational && !(d() > 0.0)) box->bounded = false;
          }
          // Too few control points: the edge is drawn through its fit points, which it may
          // overshoot.
          if (controls < degree + 1) box->bounded = false;
          if (type == 5 && ok) {
            int32_t fits = i32();
            if (!ok || fits < 0 || int64_t(fits) * 16 + 34 > left) {
              ok = false;
              break;
            }
            for (int32_t k = 0; k < fits; ++k) d(), d();
            i16();
            for (int k = 0; k < 4; ++k) d();
          }
        }
      }
    }
    if (ok) i32();  // source objects
  }
  blobClose(s);
  // A stream read differently here than by the hatch itself must not give a box.
  return ok && box->bounded;
}

bool splineBox(const EntSpline& sp, Box* box) {
  // Only a curve drawn from its control points is held by them.
  if (uint16_t(sp.fitCount) != 0 && sp.controlCount == 0 && sp.knotCount == 0) return false;
  int nc = uint16_t(sp.controlCount), nk = uint16_t(sp.knotCount);
  bool rational = (sp.flags & 4) != 0;
  if (!sp.data || nc < 1) return false;
  int64_t need = int64_t(nk) * 8 + int64_t(nc) * (rational ? 32 : 24);
  if (blobLength(sp.data) < need) return false;
  BlobStream* s = blobOpenRead(sp.data);
  if (!s) return false;
  bool ok = true;
  for (int k = 0; k < nk && ok; ++k) {
    double v;
    ok = blobReadDouble(s, &v) != 0;
  }
  for (int k = 0; k < nc && ok; ++k) {
    double p[3];
    ok = blobReadDoubles(s, p, 3) != 0;
    if (ok) box->add(p);
    if (ok && rational) {
      double w = 0;
      ok = blobReadDouble(s, &w) != 0 && w > 0.0;
    }
  }
  blobClose(s);
  return ok && box->bounded;
}

bool blockBox(DrawingDb* db, const DbHandle& handle, Box* out);

// The box of an INSERT's (or MINSERT's) instances of its block, in the INSERT's own coordinates.
bool insertBox(DrawingDb* db, const EntityHeader* h, const EntityRecord* r, Box* out) {
  DbHandle block;
  double p[3], scale[3] = {1, 1, 1}, rotation;
  int rows = 1, columns = 1;
  double rowSpacing = 0, columnSpacing = 0;
  if (h->kind == ENT_DIMENSION) {
    block = r->dimension.block;
    std::memcpy(p, r->dimension.p12, sizeof p);
    rotation = r->dimension.angle54;
  } else {
    block = r->insert.block;
    std::memcpy(p, r->insert.p10, sizeof p);
    std::memcpy(scale, r->insert.scale, sizeof scale);
    if (scale[2] == 0.0) scale[2] = 1.0;
    rotation = r->insert.rotation;
    rows = std::max<int>(1, r->insert.rows);
    columns = std::max<int>(1, r->insert.columns);
    rowSpacing = r->insert.rowSpacing;
    columnSpacing = r->insert.columnSpacing;
  }
  if (!std::isfinite(rotation) || std::fabs(rotation) > 1e6) return false;
  Box inner;
  if (!blockBox(db, block, &inner)) return false;
  if (inner.empty()) return true;
  double c = std::cos(rotation), s = std::sin(rotation);
  // The array's instances are moved along two straight directions: its four corner instances
  // hold all the others between them.
  for (int j = 0; j < rows; j += std::max(1, rows - 1))
    for (int i = 0; i < columns; i += std::max(1, columns - 1)) {
      double q[3] = {p[0] + i * columnSpacing * c - j * rowSpacing * s, p[1] + i * columnSpacing * s + j * rowSpacing * c,
                     p[2]};
      Mat4 m;
      matSetIdentity(m);
      matTranslate(q, m);
      if (rotation != 0.0) matRotateZ(rotation, m);
      matScale(scale[0], scale[1], scale[2], m);
      out->merge(inner.through(m));
    }
  return out->bounded;
}

// The box of one entity of a block (a POLYLINE's vertices are fed by the caller).
bool entityBox(DrawingDb* db, const EntityHeader* h, const EntityRecord* r, Box* box) {
  const HeaderVars* hv = db->headerVars;
  Box b;
  bool ocs = (h->flags & ENT_FLAG_EXTRUSION) != 0;
  uint16_t kind = uint16_t(h->kind);
  switch (h->kind) {
    case ENT_LINE:
    case ENT_3DLINE: {
      // World points; thickness goes along the extrusion.
      b.add(r->line.p10);
      b.add(r->line.p11);
      if (h->thickness != 0.0) {
        double t = h->thickness;
        const double* n = h->extrusion;
        b.add(r->line.p10[0] + t * n[0], r->line.p10[1] + t * n[1], r->line.p10[2] + t * n[2]);
        b.add(r->line.p11[0] + t * n[0], r->line.p11[1] + t * n[1], r->line.p11[2] + t * n[2]);
      }
      box->merge(b);
      return box->bounded;
    }
    case ENT_CIRCLE:
      b.addAround(r->circle.center, r->circle.radius);
      break;
    case ENT_ARC:
      b.addAround(r->arc.center, r->arc.radius);
      break;
    case ENT_ELLIPSE: {
      // World centre and axis; the minor axis is no longer than the major one times the ratio.
      const double* a = r->ellipse.majorAxis;
      double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * std::max(1.0, std::fabs(r->ellipse.ratio));
      b.addAround(r->ellipse.center, len);
      box->merge(b);
      return box->bounded;
    }
    case ENT_TRACE:
    case ENT_SOLID:
      for (auto& c : r->quad.corner) b.add(c);
      break;
    case ENT_3DFACE:
      for (auto& c : r->face.corner) b.add(c);
      box->merge(b);
      return box->bounded;
    case ENT_POINT: {
      // A plain dot (or nothing) only; the marks take their size from the view.
      int16_t pdmode = hv ? hv->PDMODE : 0;
      if (ocs || (pdmode != 0 && pdmode != 1)) return false;
      b.add(r->point.p10);
      box->merge(b);
      return box->bounded;
    }
    case ENT_TEXT:
      if (!textBox(r->text.p10, r->text.place, r->text.text, sizeof r->text.text,
                   styleFactor(db, r->text.place.style), &b))
        return false;
      break;
    case ENT_ATTDEF: {
      const EntAttdef& a = r->attdef;
      double big = styleFactor(db, a.place.style);
      Box t1, t2;
      if (!textBox(a.p10, a.place, a.value, sizeof a.value, big, &t1)) return false;
      if (!textBox(a.p10, a.place, a.tag, sizeof a.tag, big, &t2)) return false;
      b.merge(t1);
      b.merge(t2);
      break;
    }
    case ENT_MTEXT:
      // The insertion point is in world coordinates, whatever the text's own plane.
      if (!mtextBox(db, r->mtext, &b)) return false;
      box->merge(b);
      return box->bounded;
    case ENT_ATTRIB:
      if (!textBox(r->attrib.p10, r->attrib.place, r->attrib.value, sizeof r->attrib.value,
                   styleFactor(db, r->attrib.place.style), &b))
        return false;
      break;
    case ENT_INSERT:
      if (!insertBox(db, h, r, &b)) return false;
      break;
    case ENT_SPLINE:
      if (!splineBox(r->spline, &b)) return false;
      box->merge(b);
      return box->bounded;
    case ENT_BLOCK:
    case ENT_ENDBLK:
    case ENT_SEQEND:
      return true;
    default:
      if (kind == dbClassTypeLwPolyline(db)) {
        if (!lwpolylineBox(r->lwpolyline, &b)) return false;
        break;
      }
      if (kind == dbClassTypeHatch(db)) {
        if (!hatchBox(r->hatch, &b)) return false;
        break;
      }
      return false;
  }
  b.lift(h->thickness);
  if (ocs && !b.empty()) {
    Mat4 e;
    matFromExtrusion(h->extrusion, e);
    b = b.through(e);
  }
  box->merge(b);
  return box->bounded;
}

bool computeBlockBox(DrawingDb* db, const BlockHeader& block, Box* out) {
  DbList* list = block.entities;
  if (!list) return true;
  auto* h = static_cast<EntityHeader*>(hostMalloc(sizeof(EntityHeader)));
  auto* r = static_cast<EntityRecord*>(hostMalloc(sizeof(EntityRecord)));
  if (!h || !r) {
    hostFree(h);
    hostFree(r);
    return false;
  }
  DbListLink* saved = dbListCurrent(list);
  dbRewindEntities(list);
  Box box;
  double base[3] = {0, 0, 0};
  bool first = true, ok = true;
  // The POLYLINE being read: its vertices follow it up to its SEQEND.
  bool inPolyline = false;
  EntityHeader polyHeader{};
  EntPolyline poly{};
  std::vector<PolyPoint3> vertices;
  double polyWidth = 0;
  // The box of the polyline whose vertices were gathered, in its own coordinate system's place.
  auto closePolyline = [&] {
    Box b;
    polylineBox(vertices, (poly.flags & 1) != 0, polyWidth, &b);
    if (!(poly.flags & (8 | 16 | 64))) {
      b.lift(polyHeader.thickness);
      if ((polyHeader.flags & ENT_FLAG_EXTRUSION) && !b.empty()) {
        Mat4 e;
        matFromExtrusion(polyHeader.extrusion, e);
        b = b.through(e);
      }
    }
    box.merge(b);
  };
  while (ok && dbNextEntity(list, h, r)) {
    if (h->kind == ENT_BLOCK) {
      // The base point moves everything after it; a BLOCK anywhere but first is not followed.
      if (!first) ok = false;
      std::memcpy(base, r->block.base, sizeof base);
      first = false;
      continue;
    }
    first = false;
    if (h->kind == ENT_ENDBLK) break;
    if (inPolyline) {
      if (h->kind == ENT_VERTEX) {
        PolyPoint3 x{};
        std::memcpy(x.p, r->vertex.p10, sizeof x.p);
        bool flat = !(poly.flags & (8 | 16 | 64));
        if (flat && x.p[2] == 0.0) x.p[2] = poly.elevation;
        x.bulge = flat ? r->vertex.bulge : 0.0;
        polyWidth = std::max({polyWidth, safeWidth(r->vertex.startWidth), safeWidth(r->vertex.endWidth)});
        vertices.push_back(x);
        continue;
      }
      inPolyline = false;
      closePolyline();
      if (h->kind == ENT_SEQEND) continue;
    }
    if (h->kind == ENT_POLYLINE) {
      // Curve-fitted polylines pass through their vertices on arcs of their own.
      if (r->polyline.flags & 2) {
        ok = false;
        break;
      }
      inPolyline = true;
      polyHeader = *h;
      poly = r->polyline;
      vertices.clear();
      polyWidth = std::max(safeWidth(poly.startWidth), safeWidth(poly.endWidth));
      continue;
    }
    if (!entityBox(db, h, r, &box)) ok = false;
  }
  if (ok && inPolyline) {
    closePolyline();
  }
  dbListSetCursor(list, saved);
  hostFree(h);
  hostFree(r);
  if (!ok || !box.bounded) return false;
  if (!box.empty()) {
    for (int a = 0; a < 3; ++a) box.mn[a] -= base[a], box.mx[a] -= base[a];
  }
  *out = box;
  return true;
}

bool blockBox(DrawingDb* db, const DbHandle& handle, Box* out) {
  DrawingFacts& f = gFacts[db];
  uint64_t k = key(handle);
  auto it = f.blocks.find(k);
  if (it != f.blocks.end()) {
    *out = it->second;
    return out->bounded;
  }
  // A block that holds itself, however deep, has no box.
  if (f.busy.count(k) || f.busy.size() >= 64) return false;
  BlockHeader block;
  Box box;
  box.bounded = false;
  // An external reference's block draws another drawing.
  if (dbSeekBlock(db, &handle, &block) && !(block.flags & 4)) {
    f.busy.insert(k);
    Box b;
    if (computeBlockBox(db, block, &b)) box = b;
    gFacts[db].busy.erase(k);
  }
  gFacts[db].blocks[k] = box;
  *out = box;
  return box.bounded;
}

RegenState* ownerOf(DrawingDb* db) {
  RegenState* st = db->regenState;
  if (st && st->ownerDrawing && st->ownerDrawing->regenState) return st->ownerDrawing->regenState;
  return st;
}

// Culling is safe only where everything drawn is clipped to the viewports' rectangles and where
// nothing is being measured.
bool cullingAllowed(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  RegenState* owner = ownerOf(db);
  if (!gCulling || gMeasuring || !st || !owner || !gDevice || !gEngine) return false;
  if (st->displayListMode || owner->displayListMode) return false;
  // The base clip level is the viewports' rectangles (less where a viewport has a boundary of its
  // own); a level above it (an insert clip, an image or proxy outline) is not followed here.
  if ((st->clipStack && st->clipStack->below) || st->xclipStack || gDevice->clipActive != 0) return false;
  if (anyComplexLinetype(db)) return false;
  if (st->ownerDrawing && st->ownerDrawing != db && anyComplexLinetype(st->ownerDrawing)) return false;
  return true;
}

}  // namespace

namespace {

// Room for the widest pen the drawing can ask for, and a little more for rounding, in device
// units: the largest lineweight of the list, or of the plot-style table's own list when one is
// loaded.
double deviceMargin(DrawingDb* db) {
  const RegenState* st = db->regenState;
  int widest = LINEWEIGHT_COUNT - 1;
  if (st->plotStyles) {
    const double* mm = st->plotStyles->customLineweights;
    for (int i = 0; i < LINEWEIGHT_COUNT && i < PLOT_CUSTOM_LINEWEIGHTS; ++i) {
      if (!std::isfinite(mm[i])) return kInf;
      if (std::fabs(mm[i]) > std::fabs(mm[widest])) widest = i;
    }
  }
  double wdt = regenLineweightToDevice(db, LINEWEIGHT_INDEX_TABLE[widest]);
  return std::isfinite(wdt) ? 8.0 + 2.0 * std::fabs(wdt) : kInf;
}

// The test itself, for the walk's current entity.
bool boxOutOfView(RegenWalk* w) {
  DrawingDb* db = w->db;
  const EntityHeader* h = w->header;
  const EntityRecord* r = w->record;
  Box box;
  if (h->kind == ENT_INSERT || h->kind == ENT_DIMENSION) {
    if (!insertBox(db, h, r, &box)) return false;
  } else if (h->kind == ENT_ATTDEF) {
    double big = styleFactor(db, r->attdef.place.style);
    Box t1, t2;
    if (!textBox(r->attdef.p10, r->attdef.place, r->attdef.value, sizeof r->attdef.value, big, &t1)) return false;
    if (!textBox(r->attdef.p10, r->attdef.place, r->attdef.tag, sizeof r->attdef.tag, big, &t2)) return false;
    box.merge(t1);
    box.merge(t2);
  } else if (!entityBox(db, h, r, &box)) {
    return false;
  }
  if (!box.bounded || box.empty()) return false;
  // entityBox has already placed the entity's own plane; the INSERT's instances take it here.
  if ((h->kind == ENT_INSERT || h->kind == ENT_DIMENSION) && (h->flags & ENT_FLAG_EXTRUSION)) {
    Mat4 e;
    matFromExtrusion(h->extrusion, e);
    box = box.through(e);
  }
  RegenState* st = db->regenState;
  double margin = deviceMargin(db);
  if (!std::isfinite(margin)) return false;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) {
    Box d = box.through(w->viewports[v]);
    if (!d.bounded || d.empty()) return false;
    const double* c = st->viewports[v].clipRect;
    bool outside = d.mx[0] < c[0] - margin || d.mn[0] > c[2] + margin || d.mx[1] < c[1] - margin ||
                   d.mn[1] > c[3] + margin;
    if (!outside) return false;
  }
  return true;
}

}  // namespace

bool regenEntityOutOfView(RegenWalk* w) {
  DrawingDb* db = w->db;
  const EntityHeader* h = w->header;
  uint16_t kind = uint16_t(h->kind);
  bool text = h->kind == ENT_TEXT || h->kind == ENT_ATTRIB || h->kind == ENT_ATTDEF || h->kind == ENT_MTEXT;
  bool wanted = text || h->kind == ENT_INSERT || h->kind == ENT_DIMENSION || kind == dbClassTypeHatch(db);
  if (!wanted || !cullingAllowed(w)) return false;
  // While a draw gathers the extents of what it draws, the sheet's viewport gathers everything
  // sent to it, seen or not; the other viewports only what they show.
  int first, last;
  regenViewportRange(db, &first, &last);
  if (first == 0 && !ownerOf(db)->extentsKnown) return false;
  if (text) {
    // Most texts are in view: a first test with the smallest box their style allows settles those
    // without looking the style up.
    gStyleFloor = true;
    bool out = boxOutOfView(w);
    gStyleFloor = false;
    if (!out) return false;
  }
  if (!boxOutOfView(w)) return false;
  ++gCulled;
  return true;
}

void regenForgetBlockBoxes() { gFacts.clear(); }

void regenCullingMeasureBegin() { ++gMeasuring; }
void regenCullingMeasureEnd() {
  if (gMeasuring > 0) --gMeasuring;
}

void regenSetCulling(int on) { gCulling = on ? 1 : 0; }
int regenCullingOn() { return gCulling; }
uint64_t regenCulledCount() { return gCulled; }
void regenResetCulledCount() { gCulled = 0; }

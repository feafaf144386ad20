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
#include "engine/core/xdata.h"
#include "engine/text/text_draw.h"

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
    if (thickness > 0)
      mx[2] += thickness;
    else
      mn[2] += thickness;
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
  std::map<uint64_t, Box> bandBlocks;  // the same with texts bounded by bands (for measuring)
  // The text styles each block's texts use, its inserts' blocks' included (for measuring).
  std::map<uint64_t, std::vector<DbHandle>> blockStyles;
  std::set<uint64_t> settledStyles;  // styles whose fonts the drawing has met
  std::set<uint64_t> busy;           // blocks whose box is being worked out (a block that holds itself)
};

std::map<const DrawingDb*, DrawingFacts> gFacts;
int gCulling = 1;
int gMeasuring = 0;                            // draws that only measure the layout, under way
bool gStyleFloor = false;                      // styles count as adding nothing (the smallest box a text can have)
bool gTextBands = false;                       // single-line texts are bounded by a band along their baseline
bool gStyleVertical = false;                   // set by styleFactor: the style stacks its characters downward
std::vector<DbHandle>* gStylesSeen = nullptr;  // where a block's box being worked out lists its text styles

void noteStyle(const DbHandle& style) {
  if (!gStylesSeen) return;
  for (const DbHandle& s : *gStylesSeen)
    if (std::memcmp(s.b, style.b, 8) == 0) return;
  gStylesSeen->push_back(style);
}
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
  if (gTextBands && !gStyleVertical) {
    // Along its baseline the text runs no further than those cells from its insertion or its
    // alignment point (a fitted text between the two); across it, its glyphs stand within a few
    // cells of the baseline, whatever its length: a band, far narrower than the circle.
    double c = std::cos(t.rotation), s = std::sin(t.rotation);
    if (!std::isfinite(c) || !std::isfinite(s)) return false;
    double along = 0, across = 0;
    if (t.hJust != 0 || t.vJust != 0) {
      double dx = t.align[0] - p10[0], dy = t.align[1] - p10[1];
      along = dx * c + dy * s;
      across = dy * c - dx * s;
    }
    double x0 = std::min(0.0, along) - r, x1 = std::max(0.0, along) + r;
    double y0 = std::min(0.0, across) - 6.0 * cell, y1 = std::max(0.0, across) + 6.0 * cell;
    Box b;
    for (double x : {x0, x1})
      for (double y : {y0, y1}) b.add(p10[0] + x * c - y * s, p10[1] + x * s + y * c, p10[2]);
    *box = b;
    return b.bounded;
  }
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
  gStyleVertical = false;
  if (gStyleFloor) return 1.0;
  DbHandle h = handle;
  if (dbHandleIsNull(h)) tblFindStyleByName(db, "Standard", &h);
  auto* s = static_cast<StyleRecord*>(hostMalloc(sizeof(StyleRecord)));
  if (!s) return kInf;
  double f = 4.0;
  gStyleVertical = true;  // unless the style says otherwise
  if (tblFindStyle(db, &h, s)) {
    gStyleVertical = (s->flags & 4) != 0;
    f = s->bigFont[0] ? 4.0 : 1.0;
    if (std::isfinite(s->widthFactor))
      f *= std::max(1.0, std::fabs(s->widthFactor));
    else
      f = kInf;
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
  double refWidth = std::fabs(m.refWidth);
  if (!std::isfinite(refWidth)) return false;
  size_t n = strnlen(m.text, sizeof m.text);
  for (size_t i = 0; i < n; ++i) {
    // A tab goes on to the next stop, which may be further than the cells given here.
    if (m.text[i] == '\t' || (m.text[i] == '^' && i + 1 < n && (m.text[i + 1] == 'I' || m.text[i + 1] == 'i')))
      return false;
    if (m.text[i] != '\\' || i + 1 >= n) continue;
    // Only codes that keep the characters in their cells: new paragraphs, colours, lines over,
    // under and through, stacking, vertical alignment, escaped characters and character codes.
    // Sizes, widths, spacing, slant, fonts, paragraph indents and columns are not followed.
    if (!std::strchr("P~LlOoKkCcSAUM\\{}", m.text[i + 1])) return false;
    ++i;  // an escaped character is not a code
  }
  double cell = h * styleFactor(db, m.style) * std::max(1.0, 1.7 * spacing);
  if (!std::isfinite(cell)) return false;
  // A paragraph alignment places its lines across the reference width.
  box->addAround(m.p10, cell * (2.0 * double(n) + 4.0) + refWidth);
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
  // A clipped insert may draw its clip boundary, which need not lie within the block.
  DbHandle filter;
  if (h->kind == ENT_INSERT && dbFindSpatialFilter(db, h, &filter)) return false;
  Box inner;
  if (!blockBox(db, block, &inner)) return false;
  if (gStylesSeen) {
    auto it = gFacts[db].blockStyles.find(key(block));
    if (it != gFacts[db].blockStyles.end())
      for (const DbHandle& s : it->second) noteStyle(s);
  }
  if (inner.empty()) return true;
  double c = std::cos(rotation), s = std::sin(rotation);
  // The array's instances are moved along two straight directions: its four corner instances
  // hold all the others between them.
  for (int j = 0; j < rows; j += std::max(1, rows - 1))
    for (int i = 0; i < columns; i += std::max(1, columns - 1)) {
      double q[3] = {p[0] + i * columnSpacing * c - j * rowSpacing * s,
                     p[1] + i * columnSpacing * s + j * rowSpacing * c, p[2]};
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
      noteStyle(r->text.place.style);
      if (!textBox(r->text.p10, r->text.place, r->text.text, sizeof r->text.text, styleFactor(db, r->text.place.style),
                   &b))
        return false;
      break;
    case ENT_ATTDEF: {
      noteStyle(r->attdef.place.style);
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
      noteStyle(r->mtext.style);
      // Columns (kept in the extended data) stand side by side beyond the text's own cells.
      if (h->xdata) return false;
      // The insertion point is in world coordinates, whatever the text's own plane.
      if (!mtextBox(db, r->mtext, &b)) return false;
      box->merge(b);
      return box->bounded;
    case ENT_ATTRIB:
      noteStyle(r->attrib.place.style);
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
  std::map<uint64_t, Box>& kept = gTextBands ? f.bandBlocks : f.blocks;
  auto it = kept.find(k);
  if (it != kept.end()) {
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
    // While measuring, the block's text styles are listed beside its box.
    std::vector<DbHandle> styles;
    std::vector<DbHandle>* outer = gStylesSeen;
    if (gTextBands) gStylesSeen = &styles;
    if (computeBlockBox(db, block, &b)) box = b;
    gStylesSeen = outer;
    if (gTextBands) gFacts[db].blockStyles[k] = styles;
    gFacts[db].busy.erase(k);
  }
  (gTextBands ? gFacts[db].bandBlocks : gFacts[db].blocks)[k] = box;
  *out = box;
  return box.bounded;
}

// The style's fonts have been met (once met, they stay so for the drawing).
bool styleSettled(DrawingDb* db, const DbHandle& style) {
  DrawingFacts& f = gFacts[db];
  if (f.settledStyles.count(key(style))) return true;
  if (!regenTextStyleSettled(db, style)) return false;
  f.settledStyles.insert(key(style));
  return true;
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

// The box of the walk's current entity in the coordinates of the list that holds it; false when
// none is known.
bool walkEntityBox(RegenWalk* w, Box* out) {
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
  if (!box.bounded) return false;
  // entityBox has already placed the entity's own plane; the INSERT's instances take it here.
  if ((h->kind == ENT_INSERT || h->kind == ENT_DIMENSION) && (h->flags & ENT_FLAG_EXTRUSION) && !box.empty()) {
    Mat4 e;
    matFromExtrusion(h->extrusion, e);
    box = box.through(e);
  }
  *out = box;
  return out->bounded;
}

// The test itself, for the walk's current entity.
bool boxOutOfView(RegenWalk* w) {
  DrawingDb* db = w->db;
  Box box;
  if (!walkEntityBox(w, &box) || box.empty()) return false;
  RegenState* st = db->regenState;
  double margin = deviceMargin(db);
  if (!std::isfinite(margin)) return false;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) {
    Box d = box.through(w->viewports[v]);
    if (!d.bounded || d.empty()) return false;
    const double* c = st->viewports[v].clipRect;
    bool outside =
        d.mx[0] < c[0] - margin || d.mn[0] > c[2] + margin || d.mx[1] < c[1] - margin || d.mn[1] > c[3] + margin;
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

int regenEntityDeviceBox(RegenWalk* w, double out[4]) {
  DrawingDb* db = w->db;
  const EntityHeader* h = w->header;
  RegenState* st = db->regenState;
  RegenState* owner = ownerOf(db);
  if (!st || !owner || !gEngine || !gDevice) return 0;
  uint16_t kind = uint16_t(h->kind);
  bool text = h->kind == ENT_TEXT || h->kind == ENT_ATTRIB || h->kind == ENT_ATTDEF || h->kind == ENT_MTEXT;
  // Curves cost their segments: their circles, axes, control points or vertices bound them. Lines,
  // faces, points and straight light polylines (frames, mostly) cost no more to draw than to bound:
  // what they draw is measured at once, and the others are then found inside it.
  bool curve = h->kind == ENT_CIRCLE || h->kind == ENT_ARC || h->kind == ENT_ELLIPSE || h->kind == ENT_SPLINE ||
               (kind == dbClassTypeLwPolyline(db) && (w->record->lwpolyline.flags & LWPL_BULGES));
  if (!(text || curve || h->kind == ENT_INSERT || h->kind == ENT_DIMENSION || kind == dbClassTypeHatch(db))) return 0;
  // Shapes and texts of a linetype are drawn beside the line, outside any box of the line itself.
  if (anyComplexLinetype(db)) return 0;
  if (st->ownerDrawing && st->ownerDrawing != db && anyComplexLinetype(st->ownerDrawing)) return 0;
  // A leader's annotation draws the frame the leader asked for around it.
  if (h->kind == ENT_MTEXT && std::memcmp(h->handle.b, gText.frameRequest.b, 8) == 0 && !dbHandleIsNull(h->handle))
    return 0;
  Box box;
  gTextBands = true;
  bool bounded = walkEntityBox(w, &box);
  gTextBands = false;
  if (!bounded) return 0;
  // A text left out whose fonts the drawing has not met yet would have them sought later, and the
  // notes about fonts would name them in another order: such texts, and inserts of blocks with
  // such texts, are generated.
  const EntityRecord* r = w->record;
  if (text) {
    const DbHandle& style = h->kind == ENT_TEXT     ? r->text.place.style
                            : h->kind == ENT_ATTRIB ? r->attrib.place.style
                            : h->kind == ENT_ATTDEF ? r->attdef.place.style
                                                    : r->mtext.style;
    if (!styleSettled(db, style)) return 0;
  } else if (h->kind == ENT_INSERT || h->kind == ENT_DIMENSION) {
    DrawingFacts& f = gFacts[db];
    auto it = f.blockStyles.find(key(h->kind == ENT_DIMENSION ? r->dimension.block : r->insert.block));
    if (it == f.blockStyles.end()) return 0;
    for (const DbHandle& s : it->second)
      if (!styleSettled(db, s)) return 0;
  }
  out[0] = out[1] = kInf;
  out[2] = out[3] = -kInf;
  if (box.empty()) return 1;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last && v < w->nviewports; ++v) {
    Box d = box.through(w->viewports[v]);
    if (!d.bounded) return 0;
    if (d.empty()) continue;
    out[0] = std::min(out[0], d.mn[0]), out[1] = std::min(out[1], d.mn[1]);
    out[2] = std::max(out[2], d.mx[0]), out[3] = std::max(out[3], d.mx[1]);
  }
  return 1;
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

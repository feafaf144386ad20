// The drawing's extents from its entities: a box of each entity's points in world coordinates,
// blocks boxed once each and carried into their inserts. Used when the header leaves its
// extents unset, as drawings of the later releases read here and many DXF writers do.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

using dwg::TagType;

constexpr double kFar = 1e18;       // coordinates beyond this are taken as garbage
constexpr int kMaxBlockDepth = 32;  // nesting of inserts followed into their blocks
constexpr double kPi = std::numbers::pi;

struct V3 {
  double x = 0, y = 0, z = 0;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

bool sane(double v) { return std::isfinite(v) && std::fabs(v) <= kFar; }
bool sane(V3 p) { return sane(p.x) && sane(p.y) && sane(p.z); }

// An affine map: columns ax, ay, az and the origin o.
struct Xf {
  V3 ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1}, o{};
  V3 apply(V3 p) const { return o + p.x * ax + p.y * ay + p.z * az; }
  Xf then(const Xf& inner) const {  // this after inner
    Xf r;
    r.ax = inner.ax.x * ax + inner.ax.y * ay + inner.ax.z * az;
    r.ay = inner.ay.x * ax + inner.ay.y * ay + inner.ay.z * az;
    r.az = inner.az.x * ax + inner.az.y * ay + inner.az.z * az;
    r.o = apply(inner.o);
    return r;
  }
};

struct Box {
  V3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool bad = false;  // a point was not finite or too far out

  bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
  void add(V3 p) {
    if (!sane(p)) {
      bad = true;
      return;
    }
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void addBox(const Box& b) {
    if (b.empty()) return;
    add(b.lo);
    add(b.hi);
  }
  // The box's eight corners carried through the map.
  void addMapped(const Box& b, const Xf& m) {
    if (b.empty()) return;
    for (int k = 0; k < 8; ++k)
      add(m.apply({k & 1 ? b.hi.x : b.lo.x, k & 2 ? b.hi.y : b.lo.y, k & 4 ? b.hi.z : b.lo.z}));
  }
};

// The plane of an entity of extrusion n: its object coordinates by the arbitrary-axis rule.
Xf ocs(V3 n) {
  double l = len(n);
  if (!(l > 1e-12) || !sane(n)) return {};
  n = (1.0 / l) * n;
  if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && n.z > 0) return {};
  V3 ax = (std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64) ? cross({0, 1, 0}, n) : cross({0, 0, 1}, n);
  ax = (1.0 / len(ax)) * ax;
  Xf r;
  r.ax = ax;
  r.ay = cross(n, ax);
  r.az = n;
  return r;
}

Xf rotZ(double deg) {
  double a = deg * kPi / 180.0;
  if (!std::isfinite(a)) a = 0;
  Xf r;
  r.ax = {std::cos(a), std::sin(a), 0};
  r.ay = {-std::sin(a), std::cos(a), 0};
  return r;
}

Xf shift(V3 p) {
  Xf r;
  r.o = p;
  return r;
}

Xf scale(V3 s) {
  Xf r;
  r.ax = {s.x, 0, 0};
  r.ay = {0, s.y, 0};
  r.az = {0, 0, s.z};
  return r;
}

// Reading an entity's tags.
struct Ent {
  const KRecord& r;

  bool has(int32_t code) const { return r.find(code) != nullptr; }
  double num(int32_t code, double dflt = 0) const {
    const KTag* t = r.find(code);
    if (!t) return dflt;
    if (t->type == TagType::Double) return t->d;
    if (t->type == TagType::String) return dflt;
    return double(t->i);
  }
  int64_t integer(int32_t code, int64_t dflt = 0) const {
    const KTag* t = r.find(code);
    return t && t->type != TagType::String && t->type != TagType::Double ? t->i : dflt;
  }
  V3 pt(int32_t code) const { return {num(code), num(code + 10), num(code + 20)}; }
  V3 extrusion() const { return has(210) ? V3{num(210), num(220), num(230, 1)} : V3{0, 0, 1}; }
  // Every point of the code in the record, in order (repeated vertex groups).
  template <class F>
  void eachPoint(int32_t code, F f) const {
    for (size_t k = 1; k < r.tags.size(); ++k) {
      if (r.tags[k].code != code) continue;
      V3 p{r.tags[k].realValue(), 0, 0};
      for (size_t j = k + 1; j < r.tags.size() && j < k + 4 && r.tags[j].code != code; ++j) {
        if (r.tags[j].code == code + 10)
          p.y = r.tags[j].realValue();
        else if (r.tags[j].code == code + 20)
          p.z = r.tags[j].realValue();
      }
      f(p, k);
    }
  }
};

// The plane box of an arc of centre c and radius r from a0 to a1 (radians, counter-clockwise).
void addArc(Box& b, V3 c, double r, double a0, double a1) {
  r = std::fabs(r);
  if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(r)) {
    b.bad = true;
    return;
  }
  double sweep = std::fmod(a1 - a0, 2 * kPi);
  if (sweep <= 0) sweep += 2 * kPi;
  a0 = std::fmod(a0, 2 * kPi);
  if (a0 < 0) a0 += 2 * kPi;
  auto at = [&](double a) { return V3{c.x + r * std::cos(a), c.y + r * std::sin(a), c.z}; };
  b.add(at(a0));
  b.add(at(a0 + sweep));
  for (int q = 0; q < 8; ++q) {  // the quadrant points the sweep passes
    double a = q * kPi / 2;
    if (a > a0 && a < a0 + sweep) b.add(at(a));
  }
}

// An arc between two vertices of a polyline of the given bulge.
void addBulge(Box& b, V3 p0, V3 p1, double bulge) {
  if (!(std::fabs(bulge) > 1e-12) || !std::isfinite(bulge)) return;
  V3 d = p1 - p0;
  double chord = std::hypot(d.x, d.y);
  if (!(chord > 0)) return;
  double theta = 4 * std::atan(bulge);  // included angle, signed
  double r = chord / (2 * std::sin(std::fabs(theta) / 2));
  // The centre lies on the chord's bisector, at the side the sweep turns to.
  double h = r * std::cos(theta / 2) * (bulge > 0 ? 1 : -1);
  V3 m{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2, p0.z};
  V3 c{m.x - d.y / chord * h, m.y + d.x / chord * h, p0.z};
  double s0 = std::atan2(p0.y - c.y, p0.x - c.x), s1 = std::atan2(p1.y - c.y, p1.x - c.x);
  if (bulge > 0)
    addArc(b, c, r, s0, s1);
  else
    addArc(b, c, r, s1, s0);
}

// The box of a text line of n characters: baseline start at the origin, descenders allowed for.
Box textBox(double height, double width) {
  Box b;
  b.add({0, -0.3 * height, 0});
  b.add({width, height, 0});
  return b;
}

size_t glyphCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;  // UTF-8 continuation bytes are no characters of their own
  return n;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

class Extents {
 public:
  explicit Extents(const KDrawing& d) {
    auto* blocks = const_cast<KDrawing&>(d).section("BLOCKS");
    if (!blocks) return;
    BlockDef* cur = nullptr;
    for (const KRecord& r : blocks->records) {
      if (r.type() == "BLOCK") {
        BlockDef& def = blocks_[upper(r.text(2))];
        def = BlockDef{};
        def.base = Ent{r}.pt(10);
        cur = &def;
      } else if (r.type() == "ENDBLK") {
        cur = nullptr;
      } else if (cur) {
        cur->entities.push_back(&r);
      }
    }
  }

  // The box of one entity read on its own, of a kind drawn from its own points.
  Box ofOne(const KRecord& r) { return ofEntity(Ent{r}, r.type(), 0); }

  // The box of a run of entities; space: -1 all, 0 model only, 1 paper only.
  Box ofRecords(const std::vector<const KRecord*>& recs, int space, bool inBlock, int depth) {
    Box all;
    Box poly;  // the polyline being gathered from its vertices
    bool polyKept = false, polyOcs = false, havePrev = false;
    Xf polyPlane;
    double polyElev = 0, prevBulge = 0;
    V3 prev;
    bool ownerKept = true;  // the space test of the entity owning vertices and attributes
    for (const KRecord* rp : recs) {
      const KRecord& r = *rp;
      std::string_view t = r.type();
      Ent e{r};
      if (t == "VERTEX") {
        if (!ownerKept || !polyKept) continue;
        int64_t f = e.integer(70);
        if ((f & 128) && !(f & 64)) continue;  // a face record of a polyface mesh
        V3 p = e.pt(10);
        if (polyOcs) p.z = polyElev;
        if (havePrev) addBulge(poly, prev, p, prevBulge);
        poly.add(p);
        prev = p;
        prevBulge = e.num(42);
        havePrev = true;
        continue;
      }
      if (t == "SEQEND") {
        if (polyKept && !poly.bad) all.addMapped(poly, polyPlane);
        polyKept = false;
        continue;
      }
      if (t == "ATTRIB") {
        if (!ownerKept) continue;
      } else {
        bool paper = e.integer(67) == 1;
        ownerKept = space < 0 || (space == 1) == paper;
        if (!ownerKept) continue;
      }
      if (polyKept) {  // a polyline that never ended
        if (!poly.bad) all.addMapped(poly, polyPlane);
        polyKept = false;
      }
      if (t == "POLYLINE") {
        int64_t f = e.integer(70);
        polyOcs = !(f & (8 | 16 | 64));
        polyPlane = polyOcs ? ocs(e.extrusion()) : Xf{};
        polyElev = e.num(30);
        poly = Box{};
        polyKept = true;
        havePrev = false;
        continue;
      }
      if (inBlock && t == "ATTDEF") continue;  // shown by the inserts' attributes instead
      Box b = ofEntity(e, t, depth);
      if (!b.bad) all.addBox(b);
    }
    if (polyKept && !poly.bad) all.addMapped(poly, polyPlane);
    return all;
  }

  Box ofBlock(std::string_view name, int depth) {
    auto it = blocks_.find(upper(name));
    if (it == blocks_.end()) return {};
    BlockDef& def = it->second;
    if (def.done) return def.box;
    if (def.busy || depth > kMaxBlockDepth) return {};  // a block inserting itself, or nested too deep
    def.busy = true;
    Box b = ofRecords(def.entities, -1, true, depth + 1);
    def.busy = false;
    def.box = b;
    def.done = true;
    return b;
  }

  V3 baseOf(std::string_view name) {
    auto it = blocks_.find(upper(name));
    return it == blocks_.end() ? V3{} : it->second.base;
  }

  const std::vector<const KRecord*>* blockEntities(std::string_view name) {
    auto it = blocks_.find(upper(name));
    return it == blocks_.end() ? nullptr : &it->second.entities;
  }

 private:
  struct BlockDef {
    V3 base;
    std::vector<const KRecord*> entities;
    Box box;
    bool busy = false, done = false;
  };

  Box ofEntity(const Ent& e, std::string_view t, int depth) {
    Box b;    // in world (block) coordinates
    Box loc;  // in the entity's plane, carried into world coordinates at the end
    Xf plane = ocs(e.extrusion());
    if (t == "LINE") {
      b.add(e.pt(10));
      b.add(e.pt(11));
    } else if (t == "POINT") {
      b.add(e.pt(10));
    } else if (t == "3DFACE") {
      for (int c = 10; c <= 13; ++c) b.add(e.pt(c));
    } else if (t == "SOLID" || t == "TRACE") {
      for (int c = 10; c <= 13; ++c) loc.add(e.pt(c));
    } else if (t == "CIRCLE") {
      addArc(loc, e.pt(10), e.num(40), 0, 2 * kPi);
    } else if (t == "ARC") {
      addArc(loc, e.pt(10), e.num(40), e.num(50) * kPi / 180, e.num(51) * kPi / 180);
    } else if (t == "ELLIPSE") {
      V3 c = e.pt(10), a = e.pt(11);
      V3 n = e.extrusion();
      double ln = len(n);
      if (!(ln > 0)) n = {0, 0, 1}, ln = 1;
      V3 bm = (std::fabs(e.num(40, 1)) / ln) * cross(n, a);  // the minor half axis
      // The full ellipse's box; half extent on each axis is the length of (a_i, b_i).
      V3 h{std::hypot(a.x, bm.x), std::hypot(a.y, bm.y), std::hypot(a.z, bm.z)};
      b.add(c - h);
      b.add(c + h);
    } else if (t == "TEXT" || t == "ATTRIB" || t == "ATTDEF") {
      double h = std::fabs(e.num(40, 1));
      double w = double(glyphCount(e.r.text(1))) * h * std::max(0.1, std::fabs(e.num(41, 1)));
      Xf at = shift(e.pt(10)).then(rotZ(e.num(50)));
      loc.addMapped(textBox(h, w), at);
      if (e.integer(72) != 0 || e.integer(74) != 0 || e.integer(73) != 0) loc.add(e.pt(11));
    } else if (t == "MTEXT") {
      b = mtextBox(e);
      plane = Xf{};
    } else if (t == "LWPOLYLINE") {
      double elev = e.num(38);
      bool closed = e.integer(70) & 1;
      std::vector<std::pair<V3, double>> vs;
      e.eachPoint(10, [&](V3 p, size_t k) {
        double bulge = 0;
        for (size_t j = k + 1; j < e.r.tags.size() && e.r.tags[j].code != 10; ++j)
          if (e.r.tags[j].code == 42) bulge = e.r.tags[j].realValue();
        vs.push_back({{p.x, p.y, elev}, bulge});
      });
      for (size_t k = 0; k < vs.size(); ++k) {
        loc.add(vs[k].first);
        if (k + 1 < vs.size())
          addBulge(loc, vs[k].first, vs[k + 1].first, vs[k].second);
        else if (closed && k > 0)
          addBulge(loc, vs[k].first, vs[0].first, vs[k].second);
      }
    } else if (t == "SPLINE") {
      e.eachPoint(10, [&](V3 p, size_t) { b.add(p); });
      e.eachPoint(11, [&](V3 p, size_t) { b.add(p); });
    } else if (t == "LEADER") {
      e.eachPoint(10, [&](V3 p, size_t) { b.add(p); });
    } else if (t == "MLINE") {
      e.eachPoint(11, [&](V3 p, size_t) { b.add(p); });
    } else if (t == "HATCH") {
      // Boundary vertices and edge points; the first point is the elevation, the points
      // after the seed count lie inside the boundary anyway.
      bool first = true;
      double elev = e.num(30);
      for (size_t k = 1; k < e.r.tags.size(); ++k) {
        const KTag& g = e.r.tags[k];
        if (g.code == 98) break;
        if (g.code != 10) continue;
        if (first) {
          first = false;
          continue;
        }
        double y = k + 1 < e.r.tags.size() && e.r.tags[k + 1].code == 20 ? e.r.tags[k + 1].realValue() : 0;
        loc.add({g.realValue(), y, elev});
      }
    } else if (t == "INSERT") {
      std::string_view name = e.r.text(2);
      Box inner = ofBlock(name, depth);
      if (!inner.empty()) {
        V3 s{e.num(41, 1), e.num(42, 1), e.num(43, 1)};
        Xf place = shift(e.pt(10)).then(rotZ(e.num(50)));
        Xf body = scale(s).then(shift(-1.0 * baseOf(name)));
        int64_t cols = std::max<int64_t>(1, e.integer(70, 1)), rows = std::max<int64_t>(1, e.integer(71, 1));
        double cs = e.num(44), rs = e.num(45);
        // The cells of a multiple insert span a grid; its four corner cells bound it.
        for (int64_t c : {int64_t(0), cols - 1})
          for (int64_t rw : {int64_t(0), rows - 1})
            loc.addMapped(inner, place.then(shift({double(c) * cs, double(rw) * rs, 0})).then(body));
      }
    } else if (t == "DIMENSION") {
      Box inner = ofBlock(e.r.text(2), depth);
      if (!inner.empty()) {
        b.addBox(inner);
      } else {
        for (int c : {10, 13, 14, 15, 16}) {
          if (e.has(c)) b.add(e.pt(c));
        }
        if (e.has(11)) loc.add(e.pt(11));
      }
    } else if (t == "TOLERANCE" || t == "SHAPE") {
      b.add(e.pt(10));
    } else if (t == "IMAGE" || t == "WIPEOUT") {
      V3 o = e.pt(10), u = e.pt(11), v = e.pt(12);
      double nu = e.num(13), nv = e.num(23);
      b.add(o);
      b.add(o + nu * u);
      b.add(o + nv * v);
      b.add(o + nu * u + nv * v);
    }
    // RAY and XLINE run to infinity; VIEWPORT frames another view; solids, regions and
    // bodies keep their geometry in ACIS data the box does not read.
    if (loc.bad)
      b.bad = true;
    else
      b.addMapped(loc, plane);
    return b;
  }

  static Box mtextBox(const Ent& e) {
    Box b;
    double h = std::fabs(e.num(40, 1));
    std::string text;
    for (size_t k = 1; k < e.r.tags.size(); ++k)
      if (e.r.tags[k].code == 3 || e.r.tags[k].code == 1) text += e.r.tags[k].s;
    size_t lines = 1, longest = 0, cur = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\\' && k + 1 < text.size() && (text[k + 1] == 'P' || text[k + 1] == 'p')) {
        ++lines;
        longest = std::max(longest, cur);
        cur = 0;
        ++k;
      } else if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
        ++cur;
      }
    }
    longest = std::max(longest, cur);
    double w = e.num(41) > 0 ? e.num(41) : double(longest) * h;
    double tall = double(lines) * h * 1.67 * std::max(0.25, std::fabs(e.num(44, 1)));
    int64_t attach = std::clamp<int64_t>(e.integer(71, 1), 1, 9);
    double col = double((attach - 1) % 3) / 2, row = double((attach - 1) / 3) / 2;
    Box local;
    local.add({-col * w, row * tall - tall, 0});
    local.add({-col * w + w, row * tall, 0});
    V3 dir = e.pt(11);
    double ang = std::hypot(dir.x, dir.y) > 0 ? std::atan2(dir.y, dir.x) * 180 / kPi : e.num(50);
    b.addMapped(local, shift(e.pt(10)).then(rotZ(ang)));
    return b;
  }

  std::map<std::string, BlockDef> blocks_;
};

// The header point of a variable, when it holds one.
bool headerPoint(KDrawing& d, const char* name, V3* out) {
  KRecord* r = d.headerVar(name);
  if (!r) return false;
  Ent e{*r};
  if (!e.has(10) || !e.has(20)) return false;
  *out = e.pt(10);
  return true;
}

void setHeaderPoint(KDrawing& d, const char* name, V3 p) {
  KRecord* r = d.headerVar(name);
  if (!r) {
    KSection& h = d.ensureSection("HEADER");
    h.records.emplace_back();
    r = &h.records.back();
    r->tags.push_back(KTag::str(9, name));
  }
  r->tags.resize(1);
  r->tags.push_back(KTag::real(10, p.x));
  r->tags.push_back(KTag::real(20, p.y));
  r->tags.push_back(KTag::real(30, p.z));
}

bool validCorners(KDrawing& d, const char* minName, const char* maxName) {
  V3 lo, hi;
  if (!headerPoint(d, minName, &lo) || !headerPoint(d, maxName, &hi)) return false;
  // The unset value is 1e20 in the minimum and -1e20 in the maximum.
  return sane(lo) && sane(hi) && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
}

}  // namespace

void addEntityBox(const KRecord& r, KSpaceBoxes& boxes) {
  static const KDrawing kNone;
  Extents ex(kNone);
  Box b = ex.ofOne(r);
  if (b.bad) return;
  const int space = Ent{r}.integer(67) == 1 ? 1 : 0;
  Box all;
  all.lo = {boxes.lo[space][0], boxes.lo[space][1], boxes.lo[space][2]};
  all.hi = {boxes.hi[space][0], boxes.hi[space][1], boxes.hi[space][2]};
  all.addBox(b);
  boxes.lo[space][0] = all.lo.x, boxes.lo[space][1] = all.lo.y, boxes.lo[space][2] = all.lo.z;
  boxes.hi[space][0] = all.hi.x, boxes.hi[space][1] = all.hi.y, boxes.hi[space][2] = all.hi.z;
}

bool drawingExtents(const KDrawing& d, bool paperSpace, double lo[3], double hi[3]) {
  Extents ex(d);
  Box b;
  if (const KSection* s = const_cast<KDrawing&>(d).section("ENTITIES")) {
    std::vector<const KRecord*> recs;
    recs.reserve(s->records.size());
    for (const KRecord& r : s->records) recs.push_back(&r);
    b = ex.ofRecords(recs, paperSpace ? 1 : 0, false, 0);
  }
  if (d.streamed) {
    // The entities left in their file, boxed as they were read past (they have no inserts).
    const int space = paperSpace ? 1 : 0;
    const KSpaceBoxes& s = d.streamed->boxes;
    Box left;
    left.lo = {s.lo[space][0], s.lo[space][1], s.lo[space][2]};
    left.hi = {s.hi[space][0], s.hi[space][1], s.hi[space][2]};
    b.addBox(left);
  }
  if (b.empty()) {
    // Some writers keep a space's entities in its block only.
    if (const auto* recs = ex.blockEntities(paperSpace ? "*PAPER_SPACE" : "*MODEL_SPACE"))
      b = ex.ofRecords(*recs, -1, false, 0);
  }
  if (b.empty()) return false;
  lo[0] = b.lo.x, lo[1] = b.lo.y, lo[2] = b.lo.z;
  hi[0] = b.hi.x, hi[1] = b.hi.y, hi[2] = b.hi.z;
  return true;
}

int mendHeaderExtents(KDrawing& d) {
  int set = 0;
  struct Pair {
    const char* lo;
    const char* hi;
    bool paper;
  } pairs[] = {{"$EXTMIN", "$EXTMAX", false}, {"$PEXTMIN", "$PEXTMAX", true}};
  for (const Pair& p : pairs) {
    if (validCorners(d, p.lo, p.hi)) continue;
    double lo[3], hi[3];
    if (!drawingExtents(d, p.paper, lo, hi)) continue;
    setHeaderPoint(d, p.lo, {lo[0], lo[1], lo[2]});
    setHeaderPoint(d, p.hi, {hi[0], hi[1], hi[2]});
    ++set;
  }
  return set;
}

}  // namespace rvx::dwgkit

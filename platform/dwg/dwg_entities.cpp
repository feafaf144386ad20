// DWG R13-R2000 entities and non-table objects.
#include <cmath>
#include <cstring>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/dwg_datastore.h"
#include "platform/dwg/aci_rgb.h"
#include "platform/dwg/dwg_decoder.h"
#include "platform/dwg/dwg_out.h"

namespace rvx::dwg {

namespace {

// Decodes one DWG record at a time, a drawing entity or a non-graphical object, and rewrites it as
// DXF group-code tags. DwgDecoder::entity and DwgDecoder::object branch on the numeric type, then
// on the class name; each branch reads plain values from the data stream c.d and handles through
// c.ref() from the handle stream, then appends tags to a TagOut. Neither stream marks its fields,
// so each read must happen in stored order and under the right release test, even where the value
// is dropped. A false result means the record could not be decoded, while Role::Skip with true
// means it was left out on purpose. The free helpers cover two larger jobs: ACIS text output and
// turning spline fit points into control points.
struct P3 {
  double x = 0, y = 0, z = 0;
  // Passes the point where a plain double[3] is also accepted, so x, y and z must stay adjacent
  // and in this order.
  const double* p() const { return &x; }
};

// Lines of SAT text in DXF's form: one group 1 per line, longer lines continued in group 3.
void emitSatLines(TagOut& o, const std::string& sat) {
  std::string clear;
  size_t k = 0;
  while (k < sat.size()) {
    // Splits at '\n' and drops one '\r' before it. "ab\r\ncd\n" gives "ab" and then "cd": after
    // the second cut k equals the size, so a final line end adds no empty line. An empty line in
    // the middle is still written as an empty group 1, and a last line without '\n' runs to the
    // end of the text.
    size_t e = sat.find('\n', k);
    size_t next = e == std::string::npos ? sat.size() : e + 1;
    size_t end = e == std::string::npos ? sat.size() : e;
    if (end > k && sat[end - 1] == '\r') --end;
    std::string_view line(sat.data() + k, end - k);
    if (line.size() <= 255) {  // one piece: no cut to look for
      o.s(1, line);
      k = next;
      continue;
    }
    // The cuts are found in the plain text (the obfuscation keeps spaces and lengths): a
    // reader ends each piece with a line end, so a word must not be split.
    clear.assign(line);
    // Only this copy is turned into plain text. The pieces written below are cut from the stored
    // line, which works because offsets are the same in both forms.
    satDecode(clear.data(), clear.size());
    std::vector<size_t> cuts = acisLineCuts(clear, 255);
    // The line's own length is added as the last cut, so the loop also writes the tail. With one
    // cut at 250 in a line of 400 characters, characters 0 to 249 go out under group 1 and 250 to
    // 399 under group 3.
    cuts.push_back(line.size());
    size_t start = 0;
    for (size_t j = 0; j < cuts.size(); ++j) {
      o.s(j == 0 ? 1 : 3, line.substr(start, cuts[j] - start));
      start = cuts[j];
    }
    k = next;
  }
}

// A binary ACIS model as SAT lines, obfuscated as DXF and the older DWG releases keep them.
// A damaged model is left out: the entity stays, without its model.
bool emitBinaryAcis(TagOut& o, const uint8_t* p, size_t n, size_t* used) {
  std::string sat;
  AcisError err = AcisError::None;
  // Returns before anything is written, so a model that fails to convert leaves no partial text in
  // the tags. The caller may rely on *used only when the result is true.
  if (!acisBinaryToSat(p, n, &sat, used, &err)) return false;
  satDecode(sat.data(), sat.size());  // the obfuscation is its own inverse
  emitSatLines(o, sat);
  return true;
}

// A cubic through fit points, as control points and knots: chord-length parameters (not
// normalised, as AutoCAD writes them), the fit points interpolated at those parameters, and
// at each end either the given tangent (as a unit first derivative) or a zero second
// derivative. False when the points do not allow it (then the fit points stand alone).
bool fitToControl(const std::vector<P3>& q, const P3& t0, const P3& t1, std::vector<double>& knots,
                  std::vector<P3>& ctrl) {
  // For an empty vector this wraps round, but the size check on the next line returns before n is
  // used.
  const size_t n = q.size() - 1;  // last fit point index
  // Two points are left to the caller, which handles them when both tangents are set. The upper
  // limit bounds the dense matrix below: 256 points give m = 258, so 66564 doubles, and the
  // elimination grows with the cube of m.
  if (q.size() < 3 || q.size() > 256) return false;
  std::vector<double> u(n + 1, 0.0);
  for (size_t k = 1; k <= n; ++k) {
    double dx = q[k].x - q[k - 1].x, dy = q[k].y - q[k - 1].y, dz = q[k].z - q[k - 1].z;
    double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated test so that a NaN length also fails. Two coinciding neighbours must be
    // refused, since the span between them would be zero and the basis functions and end
    // conditions divide by span lengths.
    if (!(len > 1e-12) || !std::isfinite(len)) return false;
    u[k] = u[k - 1] + len;
  }
  // End knots are repeated four times so the cubic starts and ends on its outer control points.
  // For the points (0,0,0), (3,4,0), (3,4,12) the parameters are 0, 5, 17 and the knots
  // 0,0,0,0,5,17,17,17,17: nine knots, which is the five control points plus four.
  knots.assign(4, 0.0);
  for (size_t k = 1; k < n; ++k) knots.push_back(u[k]);
  for (int k = 0; k < 4; ++k) knots.push_back(u[n]);
  const size_t m = n + 3;  // control points
  // One dense system serves x, y and z: a is m by m in row order, and rhs holds three right-hand
  // columns per row. Rows 0 and m - 1 fix the end points, rows 1 and m - 2 the end conditions, and
  // rows 2 to m - 3 the interior fit points.
  std::vector<double> a(m * m, 0.0), rhs(m * 3, 0.0);
  auto row = [&](size_t r) { return &a[r * m]; };
  auto setRhs = [&](size_t r, double x, double y, double z) {
    rhs[r * 3] = x;
    rhs[r * 3 + 1] = y;
    rhs[r * 3 + 2] = z;
  };
  // Ends pass through the first and last fit points.
  row(0)[0] = 1;
  setRhs(0, q[0].x, q[0].y, q[0].z);
  row(m - 1)[m - 1] = 1;
  setRhs(m - 1, q[n].x, q[n].y, q[n].z);
  // Interior fit points: cubic basis at u[k] (its span starts at knot index k + 3).
  for (size_t k = 1; k < n; ++k) {
    size_t span = k + 3;
    double N[4] = {1, 0, 0, 0}, left[4], right[4];
    // Builds the four cubic basis values degree by degree. The divisors are knot differences
    // enclosing a non-empty span, so they are positive once the parameters rise strictly. With the
    // knots 0,0,0,0,5,17,17,17,17 and u = 5, the result is 144/289, 120/289, 25/289 and 0: the
    // values sum to 1, and the last is 0 because u lies on the start of its span.
    for (int j = 1; j <= 3; ++j) {
      left[j] = u[k] - knots[span + 1 - size_t(j)];
      right[j] = knots[span + size_t(j)] - u[k];
      double saved = 0;
      for (int r = 0; r < j; ++r) {
        double tmp = N[r] / (right[r + 1] + left[j - r]);
        N[r] = saved + right[r + 1] * tmp;
        saved = left[j - r] * tmp;
      }
      N[j] = saved;
    }
    // Fit point k is equation k + 1 (equation 1 and m - 2 hold the end conditions).
    for (int r = 0; r < 4; ++r) row(k + 1)[span - 3 + size_t(r)] = N[r];
    setRhs(k + 1, q[k].x, q[k].y, q[k].z);
  }
  // Scales a tangent to length one. False means the tangent is unset (near zero length) or not
  // finite, and the caller then uses the zero second derivative for that end.
  auto unit = [](const P3& t, double* out) {
    double l = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (!(l > 1e-12) || !std::isfinite(l)) return false;
    out[0] = t.x / l;
    out[1] = t.y / l;
    out[2] = t.z / l;
    return true;
  };
  double d[3];
  double u1 = u[1], un = u[n], un1 = u[n - 1];
  if (unit(t0, d)) {  // C'(0) = 3 / u1 (P1 - P0)
    row(1)[0] = -3 / u1;
    row(1)[1] = 3 / u1;
    setRhs(1, d[0], d[1], d[2]);
  } else {  // C''(0) = 0
    // Sets the slope of the control polygon equal on both sides of P1, leaving out the common
    // factor because the right-hand side stays zero. u[2] exists because at least three fit points
    // were required.
    double u2 = u[2];
    row(1)[0] = 1 / u1;
    row(1)[1] = -1 / u1 - 1 / u2;
    row(1)[2] = 1 / u2;
  }
  if (unit(t1, d)) {  // C'(end) = 3 / (un - un1) (Pm - Pm-1)
    row(m - 2)[m - 1] = 3 / (un - un1);
    row(m - 2)[m - 2] = -3 / (un - un1);
    setRhs(m - 2, d[0], d[1], d[2]);
  } else {
    double un2 = u[n - 2];
    row(m - 2)[m - 1] = 1 / (un - un1);
    row(m - 2)[m - 2] = -1 / (un - un1) - 1 / (un - un2);
    row(m - 2)[m - 3] = 1 / (un - un2);
  }
  // Gaussian elimination with partial pivoting.
  for (size_t c = 0; c < m; ++c) {
    size_t piv = c;
    // Picks the largest entry left in the column as divisor, which limits rounding growth. The
    // swap must move the three right-hand values together with the row, or equations would be
    // paired with the wrong results.
    for (size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r * m + c]) > std::fabs(a[piv * m + c])) piv = r;
    // A pivot of practically zero means the equations do not fix the curve. The negated comparison
    // also stops on NaN.
    if (!(std::fabs(a[piv * m + c]) > 1e-300)) return false;
    if (piv != c) {
      for (size_t j = 0; j < m; ++j) std::swap(a[c * m + j], a[piv * m + j]);
      for (int j = 0; j < 3; ++j) std::swap(rhs[c * 3 + size_t(j)], rhs[piv * 3 + size_t(j)]);
    }
    for (size_t r = c + 1; r < m; ++r) {
      double f = a[r * m + c] / a[c * m + c];
      if (f == 0) continue;
      for (size_t j = c; j < m; ++j) a[r * m + j] -= f * a[c * m + j];
      for (int j = 0; j < 3; ++j) rhs[r * 3 + size_t(j)] -= f * rhs[c * 3 + size_t(j)];
    }
  }
  ctrl.assign(m, P3{});
  // Back-substitution from the last control point to the first. The test reads c before lowering
  // it, so the unsigned counter visits m - 1 down to 0 and then stops.
  for (size_t c = m; c-- > 0;) {
    double v[3] = {rhs[c * 3], rhs[c * 3 + 1], rhs[c * 3 + 2]};
    for (size_t j = c + 1; j < m; ++j) {
      v[0] -= a[c * m + j] * ctrl[j].x;
      v[1] -= a[c * m + j] * ctrl[j].y;
      v[2] -= a[c * m + j] * ctrl[j].z;
    }
    double piv = a[c * m + c];
    ctrl[c].x = v[0] / piv;
    ctrl[c].y = v[1] / piv;
    ctrl[c].z = v[2] / piv;
    if (!std::isfinite(ctrl[c].x) || !std::isfinite(ctrl[c].y) || !std::isfinite(ctrl[c].z)) return false;
  }
  return true;
}

}  // namespace

// Decodes a single entity into o. Type numbers listed in the switch have fixed layouts; other
// numbers fall through to the tests on dxfName. Handles are taken with c.ref() in the order the
// record stores them, independently of how far the data stream has been read, so swapping two
// c.ref() calls swaps their meaning without any error.
bool DwgDecoder::entity(ObjCtx& c, DwgObject& obj, TagOut& o, int t, std::string_view dxfName) {
  BitReader& d = c.d;
  const bool r2000 = ver_ >= DwgVer::R2000, r2004 = ver_ >= DwgVer::R2004;
  obj.role = Role::Entity;
  // 2004 and later list the owned attributes or vertices one by one.
  auto ownedList = [&](int32_t n) {
    // The count comes from the file, so it is checked before the loop. Eight bits are charged per
    // handle: with 80 bits left in the handle stream at most 10 are accepted, and a negative count
    // is refused.
    if (n < 0 || uint64_t(n) > c.hs.remaining() / 8) return false;
    // The entity keeps a half-open range of indices into the shared pool, not pointers, because
    // the pool grows and may move as further handles are added. Nothing else may be pushed between
    // the two size() calls.
    obj.listBegin = uint32_t(hpool_.size());
    for (int32_t k = 0; k < n; ++k) hpool_.push_back(c.ref());
    obj.listEnd = uint32_t(hpool_.size());
    return true;
  };
  auto p3 = [&]() __attribute__((always_inline)) {
    P3 p;
    p.x = d.BD();
    p.y = d.BD();
    p.z = d.BD();
    return p;
  };
  // Reads an extrusion direction. From 2000 on a leading bit of 1 stands for the default (0,0,1)
  // and no coordinates follow; earlier releases store the three numbers without that bit. Records
  // that store the direction in full use p3() instead, and mixing the two shifts the rest of the
  // stream.
  auto be = [&]() {
    P3 p;
    p.z = 1;
    if (r2000 && d.B()) return p;
    return p3();
  };
  // Thickness has the same shortcut: from 2000 on a bit of 1 means zero with no number after it,
  // while older releases store the number directly.
  auto bt = [&]() { return (r2000 && d.B()) ? 0.0 : d.BD(); };
  auto thick = [&](double v) {
    if (v != 0) o.d(39, v);
  };
  std::string str;

  switch (t) {
    case 1:
    case 2:
    case 3: {  // TEXT, ATTRIB, ATTDEF
      double elev = 0, ix, iy, ax = 0, ay = 0, thickness, obl = 0, rot = 0, h, w = 1;
      P3 ext;
      int gen = 0, ha = 0, va = 0;
      bool hasAlign = true;
      // The older layout stores each field, including a second alignment point, so hasAlign stays
      // true and the justification values alone decide later whether that point is written.
      if (!r2000) {
        elev = d.BD();
        ix = d.RD();
        iy = d.RD();
        ax = d.RD();
        ay = d.RD();
        ext = p3();
        thickness = d.BD();
        obl = d.BD();
        rot = d.BD();
        h = d.BD();
        w = d.BD();
        d.T(str);
        gen = d.BS();
        ha = d.BS();
        va = d.BS();
      } else {
        // Each set bit says that a field is missing and keeps the default declared above. With f =
        // 0xFF only the insertion point, extrusion, thickness, height and text are read, leaving a
        // width factor of 1. The tests follow the stored order, not an order of convenience.
        int f = d.RC();
        if (!(f & 1)) elev = d.RD();
        ix = d.RD();
        iy = d.RD();
        if (!(f & 2)) {
          // The alignment point is stored against the insertion point as its default, so ix and iy
          // must be read first.
          ax = d.DD(ix);
          ay = d.DD(iy);
        } else
          hasAlign = false;
        ext = be();
        thickness = bt();
        if (!(f & 4)) obl = d.RD();
        if (!(f & 8)) rot = d.RD();
        h = d.RD();
        if (!(f & 0x10)) w = d.RD();
        d.T(str);
        if (!(f & 0x20)) gen = d.BS();
        if (!(f & 0x40)) ha = d.BS();
        if (!(f & 0x80)) va = d.BS();
      }
      std::string tag, prompt;
      int fieldLen = 0, flags = 0;
      if (t != 1) {
        // Values dropped here and below still have to be read, since the tag and the following
        // fields start right behind them.
        if (ver_ >= DwgVer::R2010) d.RC();  // version
        // Multi-line attributes (2018) are not read: the entity is passed over.
        if (ver_ >= DwgVer::R2018 && d.RC() > 1) return false;
        d.T(tag);
        fieldLen = d.BS();
        flags = d.RC();
        if (ver_ >= DwgVer::R2007) d.B();             // lock position
        if (t == 3 && ver_ >= DwgVer::R2010) d.RC();  // version
        if (t == 3) d.T(prompt);
      }
      uint64_t style = c.ref();
      emitEntityHead(c, o, t == 1 ? "TEXT" : t == 2 ? "ATTRIB" : "ATTDEF");
      o.s(100, "AcDbText");
      thick(thickness);
      o.pt(10, ix, iy, elev);
      o.d(40, h);
      o.s(1, str);
      if (rot != 0) o.deg(50, rot);
      if (w != 1) o.d(41, w);
      if (obl != 0) o.deg(51, obl);
      o.name(7, style, "STANDARD");
      if (gen) o.i16(71, gen);
      if (ha) o.i16(72, ha);
      // The second point is written only when it was stored and the text is justified in some way
      // other than the default.
      if (hasAlign && (ha || va)) o.pt(11, ax, ay, elev);
      o.extrusion(ext.p());
      if (t == 1) {
        o.s(100, "AcDbText");
        // Vertical justification goes out as group 73 for TEXT but as 74 for attributes, where 73
        // carries the field length.
        if (va) o.i16(73, va);
      } else {
        o.fixed(100, t == 2 ? "AcDbAttribute" : "AcDbAttributeDefinition");
        if (t == 3) o.s(3, prompt);
        o.s(2, tag);
        o.i16(70, flags);
        if (fieldLen) o.i16(73, fieldLen);
        if (va) o.i16(74, va);
      }
      return true;
    }
    case 4: {  // BLOCK
      d.T(str);
      emitEntityHead(c, o, "BLOCK");
      o.s(100, "AcDbBlockBegin");
      // The name is tied to the handle of the owner, with the text read from the record passed
      // along as its third argument.
      o.name(2, c.owner, str);
      return true;
    }
    case 5:
      emitEntityHead(c, o, "ENDBLK");
      o.s(100, "AcDbBlockEnd");
      return true;
    case 6:
      emitEntityHead(c, o, "SEQEND");
      return true;
    case 7:
    case 8: {  // INSERT, MINSERT
      P3 ins = p3();
      double sx = 1, sy = 1, sz = 1;
      if (!r2000) {
        sx = d.BD();
        sy = d.BD();
        sz = d.BD();
      } else {
        // The two bits choose how the scales are packed. 3 means all are 1 and nothing follows; 1
        // means x is 1 and y and z are stored with 1 as default; 2 means one number for all three;
        // 0 stores x in full and uses it as the default for y and z.
        switch (d.BB()) {
          case 3:
            break;
          case 1:
            sx = 1;
            sy = d.DD(1);
            sz = d.DD(1);
            break;
          case 2:
            sx = sy = sz = d.RD();
            break;
          default:
            sx = d.RD();
            sy = d.DD(sx);
            sz = d.DD(sx);
            break;
        }
      }
      double rot = d.BD();
      P3 ext = p3();
      bool hasAttribs = d.B();
      // The attribute count sits in the data stream right after the flag, though the handles it
      // counts are read later. It must be read here, before the row and column values.
      int32_t owned = r2004 && hasAttribs ? d.BL() : 0;
      int cols = 1, rows = 1;
      double cs = 0, rsp = 0;
      if (t == 8) {
        cols = d.BS();
        rows = d.BS();
        cs = d.BD();
        rsp = d.BD();
      }
      // Handle order is block, then the attributes (a list from 2004 on, otherwise the first and
      // last of a chain), then the closing SEQEND.
      uint64_t block = c.ref();
      if (hasAttribs) {
        if (r2004) {
          if (!ownedList(owned)) return false;
        } else {
          part(obj).first = c.ref();
          part(obj).last = c.ref();
        }
        part(obj).seqend = c.ref();
      }
      emitEntityHead(c, o, "INSERT");
      // Both kinds are written as INSERT. The array form differs by its subclass marker and by the
      // column and row groups 70, 71, 44 and 45.
      o.fixed(100, t == 8 ? "AcDbMInsertBlock" : "AcDbBlockReference");
      if (hasAttribs) o.i16(66, 1);
      o.name(2, block);
      o.pt(10, ins.p());
      if (sx != 1) o.d(41, sx);
      if (sy != 1) o.d(42, sy);
      if (sz != 1) o.d(43, sz);
      if (rot != 0) o.deg(50, rot);
      if (t == 8) {
        o.i16(70, cols);
        o.i16(71, rows);
        o.d(44, cs);
        o.d(45, rsp);
      }
      o.extrusion(ext.p());
      return true;
    }
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: {  // VERTEX kinds
      int flags = 0;
      P3 pt;
      double sw = 0, ew = 0, bulge = 0, tangent = 0;
      int idx[4] = {0, 0, 0, 0};
      bool widths = false;
      if (t == 10) {
        flags = d.RC();
        pt = p3();
        sw = d.BD();
        // A negative start width is a short form for equal widths: -2.5 gives 2.5 for both, and no
        // end width is stored. A value of zero or more is followed by a separate end width.
        if (sw < 0)
          ew = sw = -sw;
        else
          ew = d.BD();
        widths = true;
        bulge = d.BD();
        tangent = d.BD();
      } else if (t == 14) {
        // A face record stores four vertex indices and no position or flags, so the point stays at
        // the origin.
        for (int& x : idx) x = d.BS();
      } else {
        flags = d.RC();
        pt = p3();
      }
      emitEntityHead(c, o, "VERTEX");
      o.s(100, "AcDbVertex");
      static const char* const sub[] = {"AcDb2dVertex", "AcDb3dPolylineVertex", "AcDbPolygonMeshVertex",
                                        "AcDbPolyFaceMeshVertex", "AcDbFaceRecord"};
      // Indexed by the type number, so the table must keep the order of types 10 to 14.
      o.fixed(100, sub[t - 10]);
      o.pt(10, pt.p());
      if (widths) {
        if (sw != 0) o.d(40, sw);
        if (ew != 0) o.d(41, ew);
        if (bulge != 0) o.d(42, bulge);
      }
      // DXF tells the vertex kinds apart by bits in group 70, so the kind's bits are added to the
      // stored flags. Type 13 gets 128 + 64 = 192; type 14 gets exactly 128, which is what
      // separates a face record from a position vertex of the same mesh.
      int dxfFlags = flags;
      if (t == 11) dxfFlags |= 32;
      if (t == 12) dxfFlags |= 64;
      if (t == 13) dxfFlags |= 128 | 64;
      if (t == 14) dxfFlags = 128;
      o.i16(70, dxfFlags);
      if (t == 10 && (flags & 2)) o.deg(50, tangent);
      if (t == 14)
        for (int k = 0; k < 4; ++k)
          if (idx[k]) o.i16(71 + k, idx[k]);
      return true;
    }
    case 15:
    case 16:
    case 29:
    case 30: {  // POLYLINE kinds
      int flags = 0, curve = 0, m = 0, n = 0, md = 0, nd = 0;
      double sw = 0, ew = 0, th = 0, elev = 0;
      P3 ext;
      ext.z = 1;
      if (t == 15) {
        flags = d.BS();
        curve = d.BS();
        sw = d.BD();
        ew = d.BD();
        th = bt();
        elev = d.BD();
        ext = be();
      } else if (t == 16) {
        int sf = d.RC();
        int cf = d.RC();
        // The first byte holds the smoothing kind and the second the closed bit; DXF wants them as
        // one flag word plus a curve type. With sf = 1 and cf = 1 the curve type is 5 and the
        // flags are 1 + 8 + 4 = 13, where 8 marks the 3D polyline.
        curve = (sf & 1) ? 5 : (sf & 2) ? 6 : 0;
        flags = (cf & 1) | 8 | ((sf & 3) ? 4 : 0);
      } else if (t == 29) {
        m = d.BS();
        n = d.BS();
        flags = 64;
      } else {
        flags = d.BS();
        curve = d.BS();
        m = d.BS();
        n = d.BS();
        md = d.BS();
        nd = d.BS();
        flags |= 16;
      }
      // Vertices are listed one by one from 2004 on, with their count in the data stream; before
      // that the record names just the first and last. The SEQEND handle comes after either form.
      if (r2004) {
        if (!ownedList(d.BL())) return false;
      } else {
        part(obj).first = c.ref();
        part(obj).last = c.ref();
      }
      part(obj).seqend = c.ref();
      emitEntityHead(c, o, "POLYLINE");
      static const char* const sub[] = {"AcDb2dPolyline", "AcDb3dPolyline", "AcDbPolyFaceMesh", "AcDbPolygonMesh"};
      o.fixed(100, sub[t == 15 ? 0 : t == 16 ? 1 : t == 29 ? 2 : 3]);
      o.i16(66, 1);
      o.pt(10, 0, 0, elev);
      thick(th);
      o.i16(70, flags);
      if (sw != 0) o.d(40, sw);
      if (ew != 0) o.d(41, ew);
      if (t == 29 || t == 30) {
        o.i16(71, m);
        o.i16(72, n);
      }
      if (t == 30) {
        o.i16(73, md);
        o.i16(74, nd);
      }
      if (curve) o.i16(75, curve);
      o.extrusion(ext.p());
      return true;
    }
    case 17:
    case 18: {  // ARC, CIRCLE
      P3 ctr = p3();
      double r = d.BD();
      double th = bt();
      P3 ext = be();
      double a0 = 0, a1 = 0;
      if (t == 17) {
        a0 = d.BD();
        a1 = d.BD();
      }
      emitEntityHead(c, o, t == 17 ? "ARC" : "CIRCLE");
      o.s(100, "AcDbCircle");
      thick(th);
      o.pt(10, ctr.p());
      o.d(40, r);
      o.extrusion(ext.p());
      if (t == 17) {
        o.s(100, "AcDbArc");
        o.deg(50, a0);
        o.deg(51, a1);
      }
      return true;
    }
    case 19: {  // LINE
      P3 a, b;
      double th;
      P3 ext;
      if (!r2000) {
        a = p3();
        b = p3();
        th = d.BD();
        ext = p3();
      } else {
        // From 2000 on the coordinates are stored axis by axis, each end value with the start
        // value as default, so a.x must be known before b.x. When the leading bit is set no z is
        // stored and both stay 0.
        bool zz = d.B();
        a.x = d.RD();
        b.x = d.DD(a.x);
        a.y = d.RD();
        b.y = d.DD(a.y);
        if (!zz) {
          a.z = d.RD();
          b.z = d.DD(a.z);
        }
        th = bt();
        ext = be();
      }
      emitEntityHead(c, o, "LINE");
      o.s(100, "AcDbLine");
      thick(th);
      o.pt(10, a.p());
      o.pt(11, b.p());
      o.extrusion(ext.p());
      return true;
    }
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: {                            // DIMENSION
      if (ver_ >= DwgVer::R2010) d.RC();  // version
      P3 ext = p3();
      // Declarators in one declaration are evaluated from left to right, so such lines read the
      // stream in the order written. Function arguments give no such guarantee, which is why reads
      // go into locals before being passed on together.
      double tx = d.RD(), ty = d.RD();
      double elev = d.BD();
      int fl = d.RC();
      d.T(str);
      double textRot = d.BD(), horiz = d.BD();
      d.BD();
      d.BD();
      d.BD();  // block insertion scale
      double insRot = d.BD();
      int attach = 0, lss = 0;
      double lsf = 0, meas = 0;
      if (r2000) {
        attach = d.BS();
        lss = d.BS();
        lsf = d.BD();
        meas = d.BD();
      }
      if (ver_ >= DwgVer::R2007) {
        d.B();  // unknown, then the two arrow flips
        d.B();
        d.B();
      }
      double clx = d.RD(), cly = d.RD();
      P3 p10, p13, p14, p15;
      double p16x = 0, p16y = 0, obl = 0, rot = 0, leader = 0;
      int flags2 = 0;
      // The stored order of the definition points differs per kind. The variables are named after
      // the DXF group each point is written to, so the output code below can ignore the stored
      // order.
      switch (t) {
        case 20:
          p10 = p3();
          p13 = p3();
          p14 = p3();
          flags2 = d.RC();
          break;
        case 21:
          p13 = p3();
          p14 = p3();
          p10 = p3();
          obl = d.BD();
          rot = d.BD();
          break;
        case 22:
          p13 = p3();
          p14 = p3();
          p10 = p3();
          obl = d.BD();
          break;
        case 23:
          p10 = p3();
          p13 = p3();
          p14 = p3();
          p15 = p3();
          break;
        case 24:
          p16x = d.RD();
          p16y = d.RD();
          p13 = p3();
          p14 = p3();
          p15 = p3();
          p10 = p3();
          break;
        case 25:
          p10 = p3();
          p15 = p3();
          leader = d.BD();
          break;
        case 26:
          p15 = p3();
          p10 = p3();
          leader = d.BD();
          break;
      }
      uint64_t style = c.ref(), block = c.ref();
      // Maps types 20 to 26 to the DXF dimension kind, then adds flag bits. Bit 1 of the stored
      // flags is inverted: it adds 128 when clear. A rotated dimension with fl = 0 gives 0 + 128 =
      // 128; an ordinate one with fl = 3 and flags2 = 1 gives 6 + 32 + 64 = 102.
      static const int kind[] = {6, 0, 1, 5, 2, 4, 3};
      int dxfType = kind[t - 20] | ((fl & 1) ? 0 : 128) | ((fl & 2) ? 32 : 0) | ((t == 20 && (flags2 & 1)) ? 64 : 0);
      emitEntityHead(c, o, "DIMENSION");
      o.s(100, "AcDbDimension");
      o.name(2, block);
      o.pt(10, p10.p());
      o.pt(11, tx, ty, elev);
      if (clx != 0 || cly != 0) o.pt(12, clx, cly, elev);
      o.i16(70, dxfType);
      if (r2000) {
        if (attach) o.i16(71, attach);
        if (lss) o.i16(72, lss);
        if (lsf != 0) o.d(41, lsf);
        o.d(42, meas);
      }
      o.s(1, str);
      if (textRot != 0) o.deg(53, textRot);
      if (horiz != 0) o.deg(51, horiz);
      if (insRot != 0) o.deg(54, insRot);
      o.extrusion(ext.p());
      o.name(3, style, "STANDARD");
      switch (t) {
        case 20:
          o.s(100, "AcDbOrdinateDimension");
          o.pt(13, p13.p());
          o.pt(14, p14.p());
          break;
        case 21:
        case 22:
          o.s(100, "AcDbAlignedDimension");
          o.pt(13, p13.p());
          o.pt(14, p14.p());
          // A rotated dimension is an aligned one plus its own angle, so it shares the aligned
          // groups and then closes with its own subclass marker. Its angle is written even when
          // zero.
          if (t == 21) {
            o.deg(50, rot);
            if (obl != 0) o.deg(52, obl);
            o.s(100, "AcDbRotatedDimension");
          } else if (obl != 0) {
            o.deg(52, obl);
          }
          break;
        case 23:
          o.s(100, "AcDb3PointAngularDimension");
          o.pt(13, p13.p());
          o.pt(14, p14.p());
          o.pt(15, p15.p());
          break;
        case 24:
          o.s(100, "AcDb2LineAngularDimension");
          o.pt(13, p13.p());
          o.pt(14, p14.p());
          o.pt(15, p15.p());
          o.pt(16, p16x, p16y, elev);
          break;
        case 25:
          o.s(100, "AcDbRadialDimension");
          o.pt(15, p15.p());
          o.d(40, leader);
          break;
        case 26:
          o.s(100, "AcDbDiametricDimension");
          o.pt(15, p15.p());
          o.d(40, leader);
          break;
      }
      return true;
    }
    case 27: {  // POINT
      P3 p = p3();
      double th = bt();
      P3 ext = be();
      double ang = d.BD();
      emitEntityHead(c, o, "POINT");
      o.s(100, "AcDbPoint");
      o.pt(10, p.p());
      thick(th);
      o.extrusion(ext.p());
      if (ang != 0) o.deg(50, ang);
      return true;
    }
    case 28: {  // 3DFACE
      P3 q[4];
      int inv = 0;
      if (!r2000) {
        for (P3& x : q) x = p3();
        inv = d.BS();
      } else {
        // Both flags come before the first corner. A set zZero drops only the first corner's z;
        // the later corners are stored against the corner before them, z included, so the loop
        // must run in order.
        bool noFlags = d.B(), zZero = d.B();
        q[0].x = d.RD();
        q[0].y = d.RD();
        if (!zZero) q[0].z = d.RD();
        for (int k = 1; k < 4; ++k) {
          q[k].x = d.DD(q[k - 1].x);
          q[k].y = d.DD(q[k - 1].y);
          q[k].z = d.DD(q[k - 1].z);
        }
        if (!noFlags) inv = d.BS();
      }
      emitEntityHead(c, o, "3DFACE");
      o.s(100, "AcDbFace");
      for (int k = 0; k < 4; ++k) o.pt(10 + k, q[k].p());
      if (inv) o.i16(70, inv);
      return true;
    }
    case 31:
    case 32: {  // SOLID, TRACE
      double th = bt();
      double elev = d.BD();
      double xy[8];
      // Four x, y pairs. The corners carry no z of their own, so the single elevation is given to
      // each of them on output.
      for (double& v : xy) v = d.RD();
      P3 ext = be();
      emitEntityHead(c, o, t == 31 ? "SOLID" : "TRACE");
      o.s(100, "AcDbTrace");
      for (int k = 0; k < 4; ++k) o.pt(10 + k, xy[2 * k], xy[2 * k + 1], elev);
      thick(th);
      o.extrusion(ext.p());
      return true;
    }
    case 33: {  // SHAPE
      P3 ins = p3();
      double scale = d.BD(), rot = d.BD(), w = d.BD(), obl = d.BD(), th = d.BD();
      int num = d.BS();
      P3 ext = p3();
      uint64_t style = c.ref();
      emitEntityHead(c, o, "SHAPE");
      o.s(100, "AcDbShape");
      thick(th);
      o.pt(10, ins.p());
      o.d(40, scale);
      // DWG keeps the shape number and its shape file, not the name DXF writes.
      o.i16(75, num);
      o.h(340, style);
      if (rot != 0) o.deg(50, rot);
      if (w != 1) o.d(41, w);
      if (obl != 0) o.deg(51, obl);
      o.extrusion(ext.p());
      return true;
    }
    case 34: {  // VIEWPORT
      P3 ctr = p3();
      double w = d.BD(), h = d.BD();
      // Set before the release-dependent part, so viewports of old releases, which store little
      // more than centre and size, are marked as well.
      obj.isViewport = true;
      if (!r2000) {
        c.ref();  // viewport entity header
        emitEntityHead(c, o, "VIEWPORT");
        o.s(100, "AcDbViewport");
        o.pt(10, ctr.p());
        o.d(40, w);
        o.d(41, h);
        o.i16(68, 1);
        o.i16(69, 1);
        return true;
      }
      P3 target = p3(), dir = p3();
      double twist = d.BD(), vh = d.BD(), lens = d.BD(), front = d.BD(), back = d.BD(), snapAng = d.BD();
      double vc[8];
      for (double& v : vc) v = d.RD();
      int zoom = d.BS();
      if (ver_ >= DwgVer::R2007) d.BS();  // grid major lines
      int32_t frozen = d.BL();
      int32_t status = d.BL();
      std::string sheet;
      d.T(sheet);
      int render = d.RC();
      bool atOrigin = d.B(), perVp = d.B();
      P3 org = p3(), ux = p3(), uy = p3();
      double elev = d.BD();
      int ortho = d.BS();
      if (r2004) d.BS();  // shade plot mode
      // The count came from the data stream much earlier but its handles lie in the handle stream,
      // so it is checked against that stream. The handles are read now because the clip, named and
      // base handles come after them.
      if (frozen < 0 || uint64_t(frozen) > c.hs.remaining() / 8) return false;
      std::vector<uint64_t> layers;
      for (int32_t k = 0; k < frozen; ++k) layers.push_back(c.ref());
      uint64_t clip = c.ref();
      if (!r2004) c.ref();  // viewport entity header
      uint64_t named = c.ref(), base = c.ref();
      emitEntityHead(c, o, "VIEWPORT");
      o.s(100, "AcDbViewport");
      o.pt(10, ctr.p());
      o.d(40, w);
      o.d(41, h);
      // Status bit 0x20000 gives 0 and its absence gives 1. This value and the 1 in group 69 are
      // provisional until the viewports are numbered.
      o.i16(68, (status & 0x20000) ? 0 : 1);  // numbered in layout order when emitted
      o.i16(69, 1);
      o.pt2(12, vc[0], vc[1]);
      o.pt2(13, vc[2], vc[3]);
      o.pt2(14, vc[4], vc[5]);
      o.pt2(15, vc[6], vc[7]);
      o.pt(16, dir.p());
      o.pt(17, target.p());
      o.d(42, lens);
      o.d(43, front);
      o.d(44, back);
      o.d(45, vh);
      o.deg(50, snapAng);
      o.deg(51, twist);
      o.i16(72, zoom);
      for (uint64_t l : layers) o.h(331, l);
      o.i32(90, status);
      if (clip) o.h(340, clip);
      o.s(1, sheet);
      o.i16(281, render);
      o.i16(71, perVp);
      o.i16(74, atOrigin);
      o.pt(110, org.p());
      o.pt(111, ux.p());
      o.pt(112, uy.p());
      o.i16(79, ortho);
      o.d(146, elev);
      if (named) o.h(345, named);
      if (base) o.h(346, base);
      return true;
    }
    case 35: {  // ELLIPSE
      P3 ctr = p3(), major = p3(), ext = p3();
      double ratio = d.BD(), s = d.BD(), e = d.BD();
      emitEntityHead(c, o, "ELLIPSE");
      o.s(100, "AcDbEllipse");
      o.pt(10, ctr.p());
      o.pt(11, major.p());
      o.extrusion(ext.p());
      o.d(40, ratio);
      o.d(41, s);
      o.d(42, e);
      return true;
    }
    case 36: {  // SPLINE
      int scenario = d.BL();
      if (ver_ >= DwgVer::R2013) {
        // 2013 on: spline flags and knot parameterization follow. Bit 0 of the flags marks
        // a spline defined by fit points; the scenario then still reads 1.
        int32_t flags = d.BL();
        d.BL();  // knot parameterization
        // From here on 2 means fit points and 1 means control points, whichever release wrote the
        // record, so the code below needs a single test.
        scenario = (flags & 1) ? 2 : 1;
      }
      int degree = d.BL();
      emitEntityHead(c, o, "SPLINE");
      o.s(100, "AcDbSpline");
      if (scenario == 2) {
        double tol = d.BD();
        P3 t0 = p3(), t1 = p3();
        int32_t n = d.BL();
        // A point is three numbers of at least 2 bits each, hence 6 bits. This bounds the
        // allocation on the next line by what the record can really hold.
        if (n < 0 || uint64_t(n) > d.remaining() / 6) return false;
        std::vector<P3> fit(static_cast<size_t>(n));
        for (P3& f : fit) f = p3();
        // Readers draw splines from control points, which a DXF writer adds; so do we.
        std::vector<double> knots;
        std::vector<P3> ctrl;
        auto set = [](const P3& t) { return t.x != 0 || t.y != 0 || t.z != 0; };
        if (degree == 3 && n == 2 && set(t0) && set(t1)) {
          // One span on [0, 1] whose end derivatives are the tangents as stored (their
          // length included), as the same curve is kept by control points.
          knots = {0, 0, 0, 0, 1, 1, 1, 1};
          // The control points lie a third of the tangent inward from each end. For the points
          // (0,0) and (3,0) with tangents (3,3) and (3,-3) they are (0,0), (1,1), (2,1), (3,0).
          ctrl = {fit[0],
                  {fit[0].x + t0.x / 3, fit[0].y + t0.y / 3, fit[0].z + t0.z / 3},
                  {fit[1].x - t1.x / 3, fit[1].y - t1.y / 3, fit[1].z - t1.z / 3},
                  fit[1]};
        } else if (degree != 3 || !fitToControl(fit, t0, t1, knots, ctrl)) {
          knots.clear();
          ctrl.clear();
        }
        o.i16(70, 8);
        o.i16(71, degree);
        o.i16(72, int64_t(knots.size()));
        o.i16(73, int64_t(ctrl.size()));
        o.i16(74, n);
        o.d(44, tol);
        // Unset end tangents (zero vectors) are left out, as DXF writers do.
        if (set(t0)) o.pt(12, t0.p());
        if (set(t1)) o.pt(13, t1.p());
        for (double k : knots) o.d(40, k);
        for (const P3& c2 : ctrl) o.pt(10, c2.p());
        for (const P3& f : fit) o.pt(11, f.p());
        return true;
      }
      if (scenario != 1) return false;
      bool rational = d.B(), closed = d.B(), periodic = d.B();
      double ktol = d.BD(), ctol = d.BD();
      int32_t nk = d.BL(), nc = d.BL();
      bool weighted = d.B();
      // Both counts are widened to 64 bits before the addition, so two large values cannot wrap
      // into a small sum.
      if (nk < 0 || nc < 0 || uint64_t(nk) + uint64_t(nc) > d.remaining() / 2) return false;
      o.i16(70, (closed ? 1 : 0) | (periodic ? 2 : 0) | (rational ? 4 : 0) | 8);
      o.i16(71, degree);
      o.i16(72, nk);
      o.i16(73, nc);
      o.i16(74, 0);
      o.d(42, ktol);
      o.d(43, ctol);
      // Knots and control points are written while they are read. That works because the tag order
      // and the stored order agree and the entity head is already in place.
      for (int32_t k = 0; k < nk; ++k) o.d(40, d.BD());
      for (int32_t k = 0; k < nc; ++k) {
        P3 q = p3();
        double wt = weighted ? d.BD() : 1.0;
        o.pt(10, q.p());
        if (weighted) o.d(41, wt);
      }
      return true;
    }
    case 37:
    case 38:
    case 39: {  // REGION, 3DSOLID, BODY
      emitEntityHead(c, o, t == 37 ? "REGION" : t == 38 ? "3DSOLID" : "BODY");
      o.s(100, "AcDbModelerGeometry");
      bool empty = d.B();
      o.i16(70, 1);
      if (!empty) {
        d.B();
        int version = d.BS();
        if (version == 2 && r2004) {
          // Binary ACIS, up to its end marker; what follows is the wireframe part.
          std::vector<uint8_t> raw(size_t(d.remaining() / 8));
          uint64_t at = d.pos();
          d.bytes(raw.data(), raw.size());
          size_t used = 0;
          if (emitBinaryAcis(o, raw.data(), raw.size(), &used)) d.setPos(at + uint64_t(used) * 8);
          return true;
        }
        if (version != 1) return false;  // binary ACIS is not written by releases up to 2000
        std::string sat;
        // The text comes in blocks, each led by its length, and a length of 0 ends it. Each length
        // is checked against the stream before the string grows, so a damaged count cannot ask for
        // a huge buffer.
        for (;;) {
          int32_t n = d.BL();
          if (d.error() || n < 0) return false;
          if (n == 0) break;
          if (!d.canRead(uint64_t(n) * 8)) return false;
          size_t at = sat.size();
          sat.resize(at + size_t(n));
          d.bytes(reinterpret_cast<uint8_t*>(&sat[at]), size_t(n));
        }
        // The SAT text is kept in the obfuscated form DXF uses, so both files give the same
        // lines; satDecode() turns either into plain SAT.
        emitSatLines(o, sat);
      } else if (ver_ >= DwgVer::R2013) {
        // From 2013 on the model sits in the data store, under the entity's handle.
        if (const DwgDataStore* ds = dataStore()) {
          // An entity that has no entry in the store is still written, just without model lines.
          auto it = ds->acis.find(c.handle);
          size_t used = 0;
          if (it != ds->acis.end()) emitBinaryAcis(o, it->second.data(), it->second.size(), &used);
        }
      }
      // The wireframe part that follows is not needed: the handle stream is found by its position.
      return true;
    }
    case 40:
    case 41: {  // RAY, XLINE
      P3 p = p3(), v = p3();
      emitEntityHead(c, o, t == 40 ? "RAY" : "XLINE");
      o.fixed(100, t == 40 ? "AcDbRay" : "AcDbXline");
      o.pt(10, p.p());
      o.pt(11, v.p());
      return true;
    }
    case 44: {  // MTEXT
      P3 ins = p3(), ext = p3(), xdir = p3();
      double width = d.BD();
      if (ver_ >= DwgVer::R2007) d.BD();  // frame height
      double h = d.BD();
      int attach = d.BS(), dir = d.BS();
      double eh = d.BD(), ew = d.BD();
      d.T(str);
      int lss = 0;
      double lsf = 0;
      if (r2000) {
        lss = d.BS();
        lsf = d.BD();
        d.B();
      }
      if (r2004) {
        int32_t bg = d.BL();
        // These background values are present only when the bit is set. They are not written, but
        // skipping the reads would spoil what follows.
        if (bg & 1) {
          d.BD();  // fill scale
          cmc(d);
          d.BL();  // transparency
        }
      }
      uint64_t style = c.ref();
      emitEntityHead(c, o, "MTEXT");
      o.s(100, "AcDbMText");
      o.pt(10, ins.p());
      o.d(40, h);
      o.d(41, width);
      o.i16(71, attach);
      o.i16(72, dir);
      size_t k = 0;
      // Full pieces go out under group 3 and the rest under group 1, which must come last. A text
      // of 600 bytes gives 250 and 250 under group 3, then 100 under group 1; one of exactly 250
      // goes out whole under group 1.
      while (str.size() - k > 250) {
        o.s(3, std::string_view(str).substr(k, 250));
        k += 250;
      }
      o.s(1, std::string_view(str).substr(k));
      o.name(7, style, "STANDARD");
      o.extrusion(ext.p());
      o.pt(11, xdir.p());
      o.d(42, ew);
      o.d(43, eh);
      if (r2000) {
        o.i16(73, lss);
        o.d(44, lsf);
      }
      return true;
    }
    case 45: {  // LEADER
      d.B();
      int annType = d.BS(), pathType = d.BS();
      int32_t n = d.BL();
      if (n < 0 || uint64_t(n) > d.remaining() / 6) return false;
      std::vector<P3> pts(static_cast<size_t>(n));
      for (P3& q : pts) q = p3();
      p3();  // origin
      P3 ext = p3(), xdir = p3(), off = p3();
      if (ver_ != DwgVer::R13) p3();  // end point projection
      if (!r2000) d.BD();
      // 2010 and later keep no annotation box size: the hook and arrowhead flags follow the
      // end point projection directly.
      const bool noBox = ver_ >= DwgVer::R2010;
      // The size is not stored in newer releases, so no bits may be consumed for it and zeros are
      // written instead.
      double bh = noBox ? 0.0 : d.BD(), bw = noBox ? 0.0 : d.BD();
      bool hook = d.B(), arrow = d.B();
      d.BS();
      if (!r2000) {
        d.BD();
        d.B();
        d.B();
        d.BS();
        d.BS();
        d.B();
        d.B();
      } else {
        d.B();
        d.B();
      }
      uint64_t ann = c.ref(), style = c.ref();
      emitEntityHead(c, o, "LEADER");
      o.s(100, "AcDbLeader");
      o.name(3, style, "STANDARD");
      o.i16(71, arrow);
      o.i16(72, pathType);
      o.i16(73, annType);
      o.i16(74, hook);
      o.i16(75, 0);
      o.d(40, bh);
      o.d(41, bw);
      o.i16(76, n);
      for (const P3& q : pts) o.pt(10, q.p());
      if (ann) o.h(340, ann);
      o.extrusion(ext.p());
      o.pt(211, xdir.p());
      o.pt(212, off.p());
      return true;
    }
    case 46: {  // TOLERANCE
      if (!r2000) {
        d.BS();
        d.BD();
        d.BD();
      }
      P3 ins = p3(), xdir = p3(), ext = p3();
      d.T(str);
      uint64_t style = c.ref();
      emitEntityHead(c, o, "TOLERANCE");
      o.s(100, "AcDbFcf");
      o.name(3, style, "STANDARD");
      o.pt(10, ins.p());
      o.s(1, str);
      o.extrusion(ext.p());
      // Left out when it is the default, as DXF writers do.
      if (xdir.x != 1 || xdir.y != 0 || xdir.z != 0) o.pt(11, xdir.p());
      return true;
    }
    case 47: {  // MLINE
      double scale = d.BD();
      int just = d.RC();
      P3 base = p3(), ext = p3();
      int flags = d.BS();
      int lines = d.RC();
      int n = d.BS();
      if (n < 0 || lines < 0) return false;
      emitEntityHead(c, o, "MLINE");
      o.s(100, "AcDbMline");
      // Remembers where the style name and its handle will go, as the handle is read after the
      // vertices have been written. It is an index, since later tags may move the storage, and the
      // two placeholders must stay next to each other because the handle is set at styleAt + 1.
      size_t styleAt = o.size();
      o.s(2, "");
      o.h(340, 0);
      o.d(40, scale);
      o.i16(70, just);
      o.i16(71, flags);
      o.i16(72, n);
      o.i16(73, lines);
      o.pt(10, base.p());
      o.extrusion(ext.p());
      for (int v = 0; v < n && !d.error(); ++v) {
        P3 a = p3(), b = p3(), m = p3();
        o.pt(11, a.p());
        o.pt(12, b.p());
        o.pt(13, m.p());
        // Each vertex holds, for each line of the style, a list of element parameters and a list
        // of fill parameters, each led by its own count. The counts are checked one by one because
        // the lists vary in length from line to line.
        for (int l = 0; l < lines && !d.error(); ++l) {
          int np = d.BS();
          if (np < 0 || uint64_t(np) > d.remaining() / 2) return false;
          o.i16(74, np);
          for (int k = 0; k < np; ++k) o.d(41, d.BD());
          int nf = d.BS();
          if (nf < 0 || uint64_t(nf) > d.remaining() / 2) return false;
          o.i16(75, nf);
          for (int k = 0; k < nf; ++k) o.d(42, d.BD());
        }
      }
      uint64_t style = c.ref();
      // The style's name is resolved with the other names; its handle goes beside it.
      o.makeName(o.tags()[styleAt], style);
      o.tags()[styleAt + 1].h = style;
      return true;
    }
    case 74: {  // OLE2FRAME
      int ver = d.BS();
      int mode = r2000 ? d.BS() : 0;
      int32_t n = d.BL();
      if (n < 0 || !d.canRead(uint64_t(n) * 8)) return false;
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      d.bytes(bytes.data(), bytes.size());
      int lock = r2000 ? d.RC() : 0;
      emitEntityHead(c, o, "OLE2FRAME");
      o.s(100, "AcDbOle2Frame");
      o.i16(70, ver);
      o.i16(72, mode);
      o.i32(90, n);
      o.chunks(310, bytes.data(), bytes.size());
      o.s(1, "OLE");
      if (r2000) o.i16(73, lock);
      return true;
    }
    case 77: {  // LWPOLYLINE
      int flags = d.BS();
      double cw = 0, elev = 0, th = 0;
      P3 ext;
      ext.z = 1;
      // The flag bits say which values are present, and their stored order (4, 8, 2, 1) is not the
      // order of the bits.
      if (flags & 4) cw = d.BD();
      if (flags & 8) elev = d.BD();
      if (flags & 2) th = d.BD();
      if (flags & 1) ext = p3();
      int32_t n = d.BL();
      int32_t nb = (flags & 16) ? d.BL() : 0;
      // 2010 on: flag 1024 gives each vertex an id (a count here, the ids after the bulges).
      int32_t ni = (flags & 1024) && ver_ >= DwgVer::R2010 ? d.BL() : 0;
      int32_t nw = (flags & 32) ? d.BL() : 0;
      // All counts are stored before any array, so they are checked together and before
      // allocation. The divisors are the smallest sizes in bits: two packed numbers for a vertex
      // or a width pair take at least 4, a bulge or an id at least 2.
      uint64_t rem = d.remaining();
      if (n < 0 || nb < 0 || ni < 0 || nw < 0 || uint64_t(n) > rem / 4 || uint64_t(nb) > rem / 2 ||
          uint64_t(ni) > rem / 2 || uint64_t(nw) > rem / 4)
        return false;
      std::vector<double> xy(size_t(n) * 2), bulge(static_cast<size_t>(nb)), wid(size_t(nw) * 2);
      for (int32_t k = 0; k < n; ++k) {
        if (!r2000 || k == 0) {
          xy[2 * size_t(k)] = d.RD();
          xy[2 * size_t(k) + 1] = d.RD();
        } else {
          // From 2000 on each coordinate uses the same axis of the previous vertex as its default.
          // For vertex 3, xy[6] is read against xy[4] and xy[7] against xy[5], so the array must
          // be filled in order.
          xy[2 * size_t(k)] = d.DD(xy[2 * size_t(k) - 2]);
          xy[2 * size_t(k) + 1] = d.DD(xy[2 * size_t(k) - 1]);
        }
      }
      for (double& b : bulge) b = d.BD();
      // The ids are not written, but they lie between the bulges and the widths and have to be
      // read past.
      for (int32_t k = 0; k < ni; ++k) d.BL();
      for (double& w : wid) w = d.BD();
      emitEntityHead(c, o, "LWPOLYLINE");
      o.s(100, "AcDbPolyline");
      o.i32(90, n);
      // The stored bits differ from the DXF ones: 512 becomes 1 and 256 becomes 128, so 512 + 16
      // gives a group 70 of 1. The remaining bits only tell which fields were stored.
      o.i16(70, ((flags & 512) ? 1 : 0) | ((flags & 256) ? 128 : 0));
      if (flags & 4) o.d(43, cw);
      if (flags & 8) o.d(38, elev);
      if (flags & 2) o.d(39, th);
      for (int32_t k = 0; k < n; ++k) {
        o.pt2(10, xy[2 * size_t(k)], xy[2 * size_t(k) + 1]);
        // The width and bulge lists have their own counts and may be shorter than the vertex list;
        // vertices beyond them get no such groups.
        if (k < nw) {
          o.d(40, wid[2 * size_t(k)]);
          o.d(41, wid[2 * size_t(k) + 1]);
        }
        if (k < nb) o.d(42, bulge[size_t(k)]);
      }
      o.extrusion(ext.p());
      return true;
    }
    case 78: {  // HATCH
      // Gradient fill (2004 on): kept for the groups a DXF of the drawing gives it, after the
      // seed points. The colours are what a reader draws such a fill with.
      struct GradientStop {
        double value = 0;
        int index = 0;
        // Negative means that no true colour was given, in which case group 421 is left out for
        // this stop.
        int64_t rgb = -1;
      };
      int32_t gradient = 0, gradientReserved = 0, gradientOneColour = 0;
      double gradientAngle = 0, gradientShift = 0, gradientTint = 0;
      std::vector<GradientStop> stops;
      std::string gradientName;
      if (r2004) {
        gradient = d.BL();
        gradientReserved = d.BL();
        gradientAngle = d.BD();
        gradientShift = d.BD();
        gradientOneColour = d.BL();
        gradientTint = d.BD();
        int32_t colors = d.BL();
        if (colors < 0 || uint64_t(colors) > d.remaining() / 8) return false;
        stops.resize(size_t(colors));
        for (GradientStop& g : stops) {
          g.value = d.BD();
          g.index = cmc(d, &g.rgb);
        }
        d.T(gradientName);
      }
      double elev = d.BD();
      P3 ext = p3();
      std::string pattern;
      d.T(pattern);
      bool solid = d.B(), assoc = d.B();
      int32_t paths = d.BL();
      if (paths < 0 || uint64_t(paths) > d.remaining() / 4) return false;
      // The boundary is gathered in a list of its own and appended later, because groups that
      // belong in front of it, and the handles inside it, are not ready until more of the record
      // has been read.
      std::vector<OTag> body;
      TagOut b(body, pool);
      bool pixel = false;
      std::vector<int32_t> sources;
      for (int32_t p = 0; p < paths && !d.error(); ++p) {
        int32_t pf = d.BL();
        b.i32(92, pf);
        // One path with this bit is enough for a pixel size to be stored after the pattern lines,
        // so the flag is gathered over all paths.
        if (pf & 4) pixel = true;
        // Bit 2 separates the two boundary forms: clear means a list of typed edges, set means a
        // single polyline with optional bulges.
        if (!(pf & 2)) {
          int32_t ne = d.BL();
          if (ne < 0 || uint64_t(ne) > d.remaining() / 8) return false;
          b.i32(93, ne);
          for (int32_t e = 0; e < ne && !d.error(); ++e) {
            int et = d.RC();
            b.i16(72, et);
            switch (et) {
              case 1: {
                double x0 = d.RD(), y0 = d.RD(), x1 = d.RD(), y1 = d.RD();
                b.pt2(10, x0, y0);
                b.pt2(11, x1, y1);
                break;
              }
              case 2: {
                double cx = d.RD(), cy = d.RD(), r = d.BD(), a0 = d.BD(), a1 = d.BD();
                int ccw = d.B();
                b.pt2(10, cx, cy);
                b.d(40, r);
                b.deg(50, a0);
                b.deg(51, a1);
                b.i16(73, ccw);
                break;
              }
              case 3: {
                double cx = d.RD(), cy = d.RD(), mx = d.RD(), my = d.RD(), ratio = d.BD(), a0 = d.BD(), a1 = d.BD();
                int ccw = d.B();
                b.pt2(10, cx, cy);
                b.pt2(11, mx, my);
                b.d(40, ratio);
                b.deg(50, a0);
                b.deg(51, a1);
                b.i16(73, ccw);
                break;
              }
              case 4: {
                int32_t deg = d.BL();
                int rat = d.B(), per = d.B();
                int32_t nk = d.BL(), nc = d.BL();
                if (nk < 0 || nc < 0 || uint64_t(nk) + uint64_t(nc) > d.remaining() / 2) return false;
                b.i32(94, deg);
                b.i16(73, rat);
                b.i16(74, per);
                b.i32(95, nk);
                b.i32(96, nc);
                for (int32_t k = 0; k < nk; ++k) b.d(40, d.BD());
                for (int32_t k = 0; k < nc; ++k) {
                  double x = d.RD(), y = d.RD();
                  b.pt2(10, x, y);
                  // A weight is stored directly after each control point, and only for rational
                  // splines.
                  if (rat) b.d(42, d.BD());
                }
                break;
              }
              default:
                // The length of an unknown edge type is unknown too, so nothing behind it could be
                // read correctly.
                return false;
            }
          }
        } else {
          int bul = d.B(), closed = d.B();
          int32_t nv = d.BL();
          if (nv < 0 || uint64_t(nv) > d.remaining() / 4) return false;
          b.i16(72, bul);
          b.i16(73, closed);
          b.i32(93, nv);
          for (int32_t k = 0; k < nv; ++k) {
            double x = d.RD(), y = d.RD();
            b.pt2(10, x, y);
            if (bul) b.d(42, d.BD());
          }
        }
        int32_t ns = d.BL();
        if (ns < 0 || uint64_t(ns) > c.hs.remaining() / 8) return false;
        b.i32(97, ns);
        // Source object handles come from the handle stream after all paths.
        for (int32_t k = 0; k < ns; ++k) b.h(330, 0);
        sources.push_back(ns);
      }
      int style = d.BS(), ptype = d.BS();
      double angle = 0, scale = 1;
      int dbl = 0, nl = 0;
      std::vector<OTag> lines;
      TagOut lo(lines, pool);
      // A solid fill stores no angle, scale or pattern lines, so these reads must be skipped
      // entirely for it.
      if (!solid) {
        angle = d.BD();
        scale = d.BD();
        dbl = d.B();
        nl = d.BS();
        if (nl < 0 || uint64_t(nl) > d.remaining() / 8) return false;
        for (int l = 0; l < nl && !d.error(); ++l) {
          // Angle, base point and offset are read first, then the dash count with its dashes. The
          // lines are kept aside in lo because their groups follow the boundary and the pattern
          // angle and scale.
          double a = d.BD(), bx = d.BD(), by = d.BD(), ox = d.BD(), oy = d.BD();
          int nd = d.BS();
          if (nd < 0 || uint64_t(nd) > d.remaining() / 2) return false;
          lo.deg(53, a);
          lo.d(43, bx);
          lo.d(44, by);
          lo.d(45, ox);
          lo.d(46, oy);
          lo.i16(79, nd);
          for (int k = 0; k < nd; ++k) lo.d(49, d.BD());
        }
      }
      double pix = pixel ? d.BD() : 0;
      int32_t seeds = d.BL();
      if (seeds < 0 || uint64_t(seeds) > d.remaining() / 4) return false;
      std::vector<double> seed(size_t(seeds) * 2);
      for (double& v : seed) v = d.RD();
      // The placeholders are the only tags with code 330 in body, and they stand in path order,
      // which is the order of the handles. One pass over the list therefore gives each path its
      // own source objects.
      for (OTag& tg : body)
        if (tg.code == 330 && tg.type == TagType::Handle) tg.h = c.ref();
      emitEntityHead(c, o, "HATCH");
      o.s(100, "AcDbHatch");
      o.pt(10, 0, 0, elev);
      o.pt(210, ext.p());
      o.s(2, pattern);
      o.i16(70, solid);
      o.i16(71, assoc);
      o.i32(91, paths);
      o.append(body);
      o.i16(75, style);
      o.i16(76, ptype);
      if (!solid) {
        o.deg(52, angle);
        o.d(41, scale);
        o.i16(77, dbl);
        o.i16(78, nl);
        o.append(lines);
      }
      if (pixel) o.d(47, pix);
      o.i32(98, seeds);
      for (int32_t k = 0; k < seeds; ++k) o.pt2(10, seed[2 * size_t(k)], seed[2 * size_t(k) + 1]);
      // The gradient fields are read in each hatch from 2004 on, but written only when the first
      // of them is not zero, so ordinary hatches get none of these groups.
      if (gradient) {
        o.i32(450, gradient);
        o.i32(451, gradientReserved);
        o.d(460, gradientAngle);
        o.d(461, gradientShift);
        o.i32(452, gradientOneColour);
        o.d(462, gradientTint);
        o.i32(453, int64_t(stops.size()));
        for (const GradientStop& g : stops) {
          o.d(463, g.value);
          o.i16(63, g.index);
          if (g.rgb >= 0) o.i32(421, g.rgb);
        }
        o.s(470, gradientName);
      }
      return true;
    }
    case 498: {  // ACAD_PROXY_ENTITY
      int32_t classId = d.BL();
      int32_t format = 0, orig = 0;
      if (r2000) {
        format = d.BL();
        orig = d.B();
      }
      emitEntityHead(c, o, "ACAD_PROXY_ENTITY");
      o.s(100, "AcDbProxyEntity");
      o.i32(90, 498);
      o.i32(91, classId);
      o.i32(95, format);
      o.i16(70, orig);
      // The payload is whatever lies between the current position and the start of the handles,
      // counted in bits. If the position is already past that start the length is 0 and does not
      // wrap.
      uint64_t bits = d.pos() <= c.hsStart ? c.hsStart - d.pos() : 0;
      std::vector<uint8_t> data(size_t((bits + 7) / 8));
      for (size_t k = 0; k < data.size(); ++k) {
        unsigned v = 0;
        // Repacks the bits into bytes, highest bit first, as the payload need not start on a byte
        // boundary. 13 bits take 2 bytes; positions with no data left are filled with 0, and group
        // 93 keeps the exact bit count.
        for (int j = 0; j < 8; ++j) v = (v << 1) | (d.remaining() ? d.B() : 0u);
        data[k] = uint8_t(v);
      }
      o.i32(93, int64_t(bits));
      o.chunks(310, data.data(), data.size());
      o.i32(94, 0);
      // The handles are not decoded one by one, so the handle stream is moved to its end to mark
      // them as consumed.
      c.hs.setPos(c.hs.endBit());
      return true;
    }
    default:
      break;
  }
  // Class-based entities.
  if (dxfName == "IMAGE" || dxfName == "WIPEOUT") {
    int32_t ver = d.BL();
    P3 ins = p3(), u = p3(), v = p3();
    double sx = d.RD(), sy = d.RD();
    int disp = d.BS();
    int clipping = d.B();
    int bright = d.RC(), contrast = d.RC(), fade = d.RC();
    int ct = d.BS();
    std::vector<double> verts;
    // Type 1 is a rectangle given by two opposite corners, so four numbers with no count. Other
    // types store a vertex count; a vertex is two raw doubles of 64 bits, hence the division by
    // 128.
    if (ct == 1) {
      verts.resize(4);
      for (double& x : verts) x = d.RD();
    } else {
      int32_t n = d.BL();
      if (n < 0 || uint64_t(n) > d.remaining() / 128) return false;
      verts.resize(size_t(n) * 2);
      for (double& x : verts) x = d.RD();
    }
    uint64_t def = c.ref(), reactor = c.ref();
    bool wipe = dxfName == "WIPEOUT";
    emitEntityHead(c, o, wipe ? "WIPEOUT" : "IMAGE");
    o.s(100, "AcDbRasterImage");
    o.i32(90, ver);
    o.pt(10, ins.p());
    o.pt(11, u.p());
    o.pt(12, v.p());
    o.pt2(13, sx, sy);
    o.h(340, def);
    o.i16(70, disp);
    o.i16(280, clipping);
    o.i16(281, bright);
    o.i16(282, contrast);
    o.i16(283, fade);
    o.h(360, reactor);
    o.i16(71, ct);
    o.i32(91, int64_t(verts.size() / 2));
    for (size_t k = 0; k + 1 < verts.size(); k += 2) o.pt2(14, verts[k], verts[k + 1]);
    if (wipe) o.s(100, "AcDbWipeout");
    return true;
  }
  // Any other class entity: kept with its common data and graphics (drawn as a proxy).
  if (!dxfName.empty()) {
    o.s(0, dxfName.substr(0, dxfName.find('\0')));  // as a C string: up to a zero byte
    emitEntityCommon(c, o);
    // The class-specific fields have an unknown layout, so both streams are moved to their ends
    // without reading them.
    c.d.setPos(c.d.endBit());
    c.hs.setPos(c.hs.endBit());
    return true;
  }
  // With neither a known number nor a class name there is nothing to write. This is reported as a
  // skip, not as a failure.
  obj.role = Role::Skip;
  return true;
}

// Works like entity() for records that are not drawn, with the same meaning of false and
// Role::Skip. Fixed type numbers are tested first, then class names, so the number assigned to a
// class does not matter here.
bool DwgDecoder::object(ObjCtx& c, DwgObject& obj, TagOut& o, int t, std::string_view dxfName) {
  BitReader& d = c.d;
  const bool r2000 = ver_ >= DwgVer::R2000;
  obj.role = Role::Object;
  std::string str;
  if (t == 42 || dxfName == "ACDBDICTIONARYWDFLT") {
    bool wdflt = t != 42;
    int32_t n = d.BL();
    if (n < 0 || uint64_t(n) > c.hs.remaining() / 8) return false;  // a handle per entry
    int cloning = 1, hard = 0;
    // The header depends on the release: 2000 and later, and the variant with a default, store
    // both values, R14 stores just the ownership byte, and R13 neither, leaving cloning 1 and hard
    // 0.
    if (wdflt || r2000) {
      cloning = d.BS();
      hard = d.RC();
    } else if (ver_ == DwgVer::R14) {
      hard = d.RC();
    }
    std::vector<std::string> names(static_cast<size_t>(n));
    for (std::string& s : names) d.T(s);
    emitObjectHead(c, o, wdflt ? "ACDBDICTIONARYWDFLT" : "DICTIONARY");
    o.s(100, "AcDbDictionary");
    if (hard) o.i16(280, hard);
    o.i16(281, cloning);
    for (const std::string& s : names) {
      // Names lie in the data stream and handles in the handle stream, matched by position alone.
      // The group code tells the ownership: 360 when the dictionary owns its entries, else 350.
      // The default entry's handle comes after the rest.
      uint64_t h = c.ref();
      o.s(3, s);
      o.h(hard ? 360 : 350, h);
    }
    if (wdflt) {
      o.s(100, "AcDbDictionaryWithDefault");
      o.h(340, c.ref());
    }
    return true;
  }
  if (t == 73) {  // MLINESTYLE
    std::string name, desc;
    d.T(name);
    d.T(desc);
    int flags = d.BS();
    int fill = cmc(d);
    double a0 = d.BD(), a1 = d.BD();
    int n = d.RC();
    // The offset must be taken before the name is appended. An offset is kept because the pool may
    // move as it grows.
    obj.nameOff = uint32_t(pool.size());
    obj.nameLen = uint32_t(name.size());
    pool += name;
    emitObjectHead(c, o, "MLINESTYLE");
    o.s(100, "AcDbMlineStyle");
    o.s(2, name);
    o.i16(70, flags);
    o.s(3, desc);
    o.i16(62, fill);
    o.deg(51, a0);
    o.deg(52, a1);
    o.i16(71, n);
    for (int k = 0; k < n; ++k) {
      double off = d.BD();
      int col = cmc(d);
      o.d(49, off);
      o.i16(62, col);
      // Up to 2013 an index into the linetype table, from 2018 a linetype handle.
      if (ver_ >= DwgVer::R2018)
        o.name(6, c.ref(), "BYLAYER");
      else
        o.fix(6, TagType::String, FixLtypeIndex, d.BS());
    }
    return true;
  }
  if (t == 72) {  // GROUP
    d.T(str);
    int unnamed = d.BS(), selectable = d.BS();
    int32_t n = d.BL();
    if (n < 0 || uint64_t(n) > c.hs.remaining() / 8) return false;
    emitObjectHead(c, o, "GROUP");
    o.s(100, "AcDbGroup");
    o.s(300, str);
    o.i16(70, unnamed);
    o.i16(71, selectable);
    for (int32_t k = 0; k < n; ++k) o.h(340, c.ref());
    return true;
  }
  if (t == 79) {  // XRECORD
    int32_t n = d.BL();
    if (n < 0 || !d.canRead(uint64_t(n) * 8)) return false;
    // Read into a buffer kept from object to object (its bytes are all written here).
    if (bytes_.size() < size_t(n)) bytes_.resize(size_t(n));
    uint8_t* b = bytes_.data();
    d.bytes(b, size_t(n));
    int cloning = r2000 ? d.BS() : 1;
    // From 2007 on the strings inside are UTF-16 without a code page.
    const bool wide = ver_ >= DwgVer::R2007;
    emitObjectHead(c, o, "XRECORD");
    o.s(100, "AcDbXrecord");
    o.i16(280, cloning);
    size_t k = 0, m = size_t(n);
    // Joins eight bytes, lowest first, into an integer and copies its bits into a double, so
    // neither alignment nor the machine's byte order matters. The caller checks that eight bytes
    // are there.
    auto rdD = [&](size_t at) {
      uint64_t v = 0;
      for (int j = 7; j >= 0; --j) v = (v << 8) | b[at + size_t(j)];
      double x;
      std::memcpy(&x, &v, 8);
      return x;
    };
    while (m - k >= 2) {
      // The code is a signed 16-bit number with the low byte first: the bytes FB FF give -5, not
      // 65531.
      int code = int16_t(uint16_t(b[k] | b[k + 1] << 8));
      k += 2;
      bool known;
      TagType ty = tagTypeForCode(code, &known);
      // Without a known type the size of the value is unknown, so parsing stops. The tags read so
      // far are kept and the record still counts as decoded.
      if (!known) break;
      // A break inside the switch leaves only the switch, so a value cut short is noted here and
      // ends the loop after it.
      bool ok = true;
      // Point codes are handled before the switch because they take three doubles, 24 bytes, under
      // a single code.
      if ((code >= 10 && code <= 39) || (code >= 110 && code <= 139) || (code >= 210 && code <= 239) ||
          (code >= 1010 && code <= 1039)) {
        if (m - k < 24) break;
        o.pt(code, rdD(k), rdD(k + 8), rdD(k + 16));
        k += 24;
        continue;
      }
      switch (ty) {
        case TagType::String:
          if (wide) {  // RS count of UTF-16 units
            if (m - k < 2) {
              ok = false;
              break;
            }
            size_t units = size_t(b[k] | b[k + 1] << 8);
            // Dividing the bytes left, instead of doubling the count, compares whole units: with 7
            // bytes after the count, 3 units fit and 4 are refused.
            if ((m - k - 2) / 2 < units) {
              ok = false;
              break;
            }
            std::string u8;
            for (size_t j = 0; j < units; ++j) {
              uint32_t ch = uint32_t(b[k + 2 + 2 * j] | b[k + 3 + 2 * j] << 8);
              if (ch >= 0xD800 && ch < 0xDC00 && j + 1 < units) {
                uint32_t lo = uint32_t(b[k + 4 + 2 * j] | b[k + 5 + 2 * j] << 8);
                if (lo >= 0xDC00 && lo < 0xE000) {
                  // Joins a surrogate pair into one character and skips its second half. D83D with
                  // DE00 gives 10000 + F400 + 200 = 1F600 (hexadecimal).
                  ch = 0x10000 + ((ch - 0xD800) << 10) + (lo - 0xDC00);
                  ++j;
                }
              }
              if (ch) BitReader::appendUtf8(u8, ch);
            }
            o.s(code, u8);
            k += 2 + 2 * units;
            break;
          }
          // The older form has a three-byte header: a two-byte length and one more byte that is
          // stepped over. The first test must come first, as m - k - 3 would wrap when fewer than
          // three bytes are left.
          if (m - k < 3 || m - k - 3 < size_t(b[k] | b[k + 1] << 8)) {
            ok = false;
            break;
          }
          o.s(code, std::string_view(reinterpret_cast<const char*>(&b[k + 3]), size_t(b[k] | b[k + 1] << 8)));
          k += 3 + size_t(b[k] | b[k + 1] << 8);
          break;
        case TagType::Double:
          if (m - k < 8) {
            ok = false;
            break;
          }
          o.d(code, rdD(k));
          k += 8;
          break;
        case TagType::Int16:
          // Codes 280 to 289 count as 16-bit in DXF but take a single byte here. Reading two would
          // misplace each value after it.
          if (code >= 280 && code <= 289) {
            if (m - k < 1) {
              ok = false;
              break;
            }
            o.i16(code, b[k]);
            k += 1;
            break;
          }
          if (m - k < 2) {
            ok = false;
            break;
          }
          o.i16(code, int16_t(uint16_t(b[k] | b[k + 1] << 8)));
          k += 2;
          break;
        case TagType::Bool:
          if (m - k < 1) {
            ok = false;
            break;
          }
          o.b(code, b[k]);
          k += 1;
          break;
        case TagType::Int32:
          if (m - k < 4) {
            ok = false;
            break;
          }
          o.i32(code, int32_t(uint32_t(b[k]) | uint32_t(b[k + 1]) << 8 | uint32_t(b[k + 2]) << 16 |
                              uint32_t(b[k + 3]) << 24));
          k += 4;
          break;
        case TagType::Int64: {
          if (m - k < 8) {
            ok = false;
            break;
          }
          uint64_t v = 0;
          for (int j = 7; j >= 0; --j) v = (v << 8) | b[k + size_t(j)];
          o.i64(code, int64_t(v));
          k += 8;
          break;
        }
        case TagType::Binary:
          // One length byte comes first, so a chunk holds at most 255 bytes and the step is 1 plus
          // that length.
          if (m - k < 1 || m - k - 1 < b[k]) {
            ok = false;
            break;
          }
          o.bin(code, &b[k + 1], b[k]);
          k += 1 + size_t(b[k]);
          break;
        case TagType::Handle: {
          if (m - k < 8) {
            ok = false;
            break;
          }
          uint64_t v = 0;
          for (int j = 7; j >= 0; --j) v = (v << 8) | b[k + size_t(j)];
          o.h(code, v);
          k += 8;
          break;
        }
      }
      if (!ok) break;
    }
    return true;
  }
  if (t == 80) {
    emitObjectHead(c, o, "ACDBPLACEHOLDER");
    return true;
  }
  if (t == 499) {  // ACAD_PROXY_OBJECT: kept with its original data
    int32_t classId = d.BL();
    int32_t format = 0, orig = 0;
    if (r2000) {
      format = d.BL();
      orig = d.B();
    }
    // As for proxy entities, the payload runs up to the start of the handles and is repacked to
    // whole bytes, while group 93 keeps its length in bits.
    uint64_t bits = d.pos() <= c.hsStart ? c.hsStart - d.pos() : 0;
    std::vector<uint8_t> data(static_cast<size_t>((bits + 7) / 8));
    for (uint8_t& byte : data) {
      unsigned v = 0;
      for (int j = 0; j < 8; ++j) v = (v << 1) | (d.remaining() ? d.B() : 0u);
      byte = uint8_t(v);
    }
    emitObjectHead(c, o, "ACAD_PROXY_OBJECT");
    o.s(100, "AcDbProxyObject");
    o.i32(90, 499);
    o.i32(91, classId);
    o.i32(95, format);
    o.i16(70, orig);
    o.i32(93, int64_t(bits));
    o.chunks(310, data.data(), data.size());
    o.i32(94, 0);
    c.hs.setPos(c.hs.endBit());
    return true;
  }
  if (dxfName == "DICTIONARYVAR") {
    int schema = d.RC();
    d.T(str);
    emitObjectHead(c, o, "DICTIONARYVAR");
    o.s(100, "DictionaryVariables");
    o.i16(280, schema);
    o.s(1, str);
    return true;
  }
  if (dxfName == "IMAGEDEF") {
    int32_t ver = d.BL();
    double sx = d.RD(), sy = d.RD();
    d.T(str);
    int loaded = d.B();
    int units = d.RC();
    double px = d.RD(), py = d.RD();
    emitObjectHead(c, o, "IMAGEDEF");
    o.s(100, "AcDbRasterImageDef");
    o.i32(90, ver);
    o.s(1, str);
    o.pt2(10, sx, sy);
    o.pt2(11, px, py);
    o.i16(280, loaded);
    o.i16(281, units);
    return true;
  }
  if (dxfName == "IMAGEDEF_REACTOR") {
    int32_t ver = d.BL();
    emitObjectHead(c, o, "IMAGEDEF_REACTOR");
    o.s(100, "AcDbRasterImageDefReactor");
    o.i32(90, ver);
    return true;
  }
  if (dxfName == "RASTERVARIABLES") {
    int32_t ver = d.BL();
    int frame = d.BS(), quality = d.BS(), units = d.BS();
    emitObjectHead(c, o, "RASTERVARIABLES");
    o.s(100, "AcDbRasterVariables");
    o.i32(90, ver);
    o.i16(70, frame);
    o.i16(71, quality);
    o.i16(72, units);
    return true;
  }
  if (dxfName == "WIPEOUTVARIABLES") {
    int frame = d.BS();
    emitObjectHead(c, o, "WIPEOUTVARIABLES");
    o.s(100, "AcDbWipeoutVariables");
    o.i16(70, frame);
    return true;
  }
  if (dxfName == "SORTENTSTABLE") {
    int32_t n = d.BL();
    if (n < 0 || uint64_t(n) > d.remaining() / 8) return false;
    std::vector<uint64_t> sortH(static_cast<size_t>(n));
    // The sort handles lie in the data stream itself and are taken by value, while the entities
    // they belong to come from the handle stream. Both are matched by position when written as
    // pairs of 331 and 5.
    for (uint64_t& h : sortH) h = d.H().value;
    uint64_t block = c.ref();
    emitObjectHead(c, o, "SORTENTSTABLE");
    o.s(100, "AcDbSortentsTable");
    o.h(330, block);
    for (int32_t k = 0; k < n; ++k) {
      o.h(331, c.ref());
      o.h(5, sortH[size_t(k)]);
    }
    return true;
  }
  if (dxfName == "SPATIAL_FILTER") {
    int n = d.BS();
    if (n < 0 || uint64_t(n) > d.remaining() / 128) return false;
    std::vector<double> pts(size_t(n) * 2);
    for (double& v : pts) v = d.RD();
    double ext[3] = {d.BD(), d.BD(), d.BD()}, org[3] = {d.BD(), d.BD(), d.BD()};
    int disp = d.BS();
    int front = d.BS();
    // Each clip distance is stored only when its flag is not zero, so the flag decides whether a
    // number may be read at all.
    double fz = front ? d.BD() : 0;
    int back = d.BS();
    double bz = back ? d.BD() : 0;
    double inv[12], clip[12];
    for (double& v : inv) v = d.BD();
    for (double& v : clip) v = d.BD();
    emitObjectHead(c, o, "SPATIAL_FILTER");
    o.s(100, "AcDbFilter");
    o.s(100, "AcDbSpatialFilter");
    o.i16(70, n);
    for (int k = 0; k < n; ++k) o.pt2(10, pts[2 * size_t(k)], pts[2 * size_t(k) + 1]);
    o.pt(210, ext);
    o.pt(11, org);
    o.i16(71, disp);
    o.i16(72, front);
    if (front) o.d(40, fz);
    o.i16(73, back);
    if (back) o.d(41, bz);
    // Both matrices go out under group 40, twelve numbers each, so only position tells them apart:
    // first inv, then clip, after the optional front distance that uses the same code.
    for (double v : inv) o.d(40, v);
    for (double v : clip) o.d(40, v);
    return true;
  }
  if (dxfName == "DBCOLOR") {
    // Only its RGB is wanted, by the entities coloured from it (release 2000 has no such
    // object): kept aside, the object itself left out.
    if (ver_ >= DwgVer::R2004) {  // entities refer to colour objects from 2004 on
      d.BS();
      uint32_t rgb = uint32_t(d.BL());
      // The top byte tells the kind of colour. Only a plain RGB value is kept, with that byte
      // masked off, and a failed read stores nothing. The key is the object's own handle, by which
      // entities refer to it.
      if (!d.error() && (rgb >> 24) == kColourRgb) dbColours_[c.handle] = rgb & 0xFFFFFF;
    }
    obj.role = Role::Skip;
    return true;
  }
  if (dxfName == "IDBUFFER") {
    d.RC();
    int32_t n = d.BL();
    if (n < 0 || uint64_t(n) > c.hs.remaining() / 8) return false;
    emitObjectHead(c, o, "IDBUFFER");
    o.s(100, "AcDbIdBuffer");
    for (int32_t k = 0; k < n; ++k) o.h(330, c.ref());
    return true;
  }
  // Unknown and not needed: skipped by its size.
  obj.role = Role::Skip;
  return true;
}

}  // namespace rvx::dwg

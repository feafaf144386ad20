/*
 * Replays a proxy entity's graphics stream and adds matching ordinary entities to a list of the
 * drawing. proxyExplodeGraphics sets up one Explosion and loops: a command is read, its own points
 * go through the top matrix, and handleCommand either changes the shared state or adds pieces.
 * Attributes, matrices and target lists are linked stacks whose top is in force, so a colour or
 * layer command acts on later pieces. Polylines, meshes and shells read further points from the
 * stream and apply the matrix themselves. An insertion handle moves on with each added piece,
 * which keeps the pieces in order.
 */
#include "engine/regen/proxy_explode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/face_decompose.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/matrix.h"
#include "engine/regen/proxy_own.h"
#include "engine/regen/proxy_stream.h"
#include "engine/core/drawing_notes.h"

namespace {

// One level of the attribute stack. The header is the template that startPiece copies into a new
// piece.
struct AttributeFrame {
  AttributeFrame* next;
  EntityHeader header;
};
// m already holds the product with the enclosing matrices, so the top frame alone is enough to
// place a point.
struct MatrixFrame {
  MatrixFrame* next;
  double m[4][4];
};
// Where output was going before a block was entered: the outer list and the place in it. popList
// goes back to both.
struct ListFrame {
  ListFrame* prev;
  DbList* list;
  DbHandle insertion;
  int16_t clip;  // pushed by a clip command (not the wrapper block's own frame)
};

// The whole state of one run. It starts zeroed, which means empty stacks, fill off and no
// insertion point. h and r are scratch space for the piece being built.
struct Explosion {
  DrawingDb* db;
  int16_t flags;
  DbList* list;
  // The next piece goes right after this entity while insertFlag is set. Without the flag it is
  // appended at the end of the list.
  DbHandle insertion;
  bool insertFlag;
  AttributeFrame* attrs;
  MatrixFrame* matrices;
  ListFrame* lists;
  // Clip pushes not yet popped. It keeps a stray pop from taking the frames of the outer wrapper
  // block.
  int32_t clipDepth;
  bool fill;  // the stream's fill mode: polygons and shell faces become filled areas
  EntityHeader h;
  EntityRecord r;
  ProxyCommand cmd;
};

// Compares exactly, so a normal that is off by a rounding error counts as tilted. Negative zeros
// still pass.
bool isZUp(const double* n) { return n[0] == 0.0 && n[1] == 0.0 && n[2] == 1.0; }

// Turns a direction as a row vector and leaves out the translation row. The result is built in t
// first, so in and out may be the same array, as in proxyTransformCommand.
void vectorTransform(const double in[3], const double m[4][4], double out[3]) {
  double t[3];
  for (int c = 0; c < 3; ++c) t[c] = in[0] * m[0][c] + in[1] * m[1][c] + in[2] * m[2][c];
  std::memcpy(out, t, sizeof t);
}

// A zero vector stays as it is, which avoids dividing by zero.
void normalise(double v[3]) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0) {
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
}

// World to object coordinates of a normal: the inverse of its arbitrary-axis matrix.
void ocsMatrix(const double normal[3], double m[4][4]) {
  matFromExtrusion(normal, m);
  matInvert(m);
}

// Puts a copy of h on top. After a failed allocation the stack is unchanged, and the caller has to
// undo whatever it pushed before.
bool pushAttributes(Explosion& x, const EntityHeader& h) {
  auto* f = static_cast<AttributeFrame*>(hostMalloc(sizeof(AttributeFrame)));
  if (!f) return false;
  f->header = h;
  f->next = x.attrs;
  x.attrs = f;
  return true;
}

// Saves the current list and insertion handle but does not switch them; the caller sets the new
// ones afterwards. insertFlag is not saved, because popList derives it from the handle.
bool pushList(Explosion& x, int16_t clip) {
  auto* f = static_cast<ListFrame*>(hostMalloc(sizeof(ListFrame)));
  if (!f) return false;
  f->list = x.list;
  f->insertion = x.insertion;
  f->clip = clip;
  f->prev = x.lists;
  x.lists = f;
  return true;
}

// Needs a frame on the stack. A null saved handle means that nothing had been placed yet, so
// output goes back to appending.
void popList(Explosion& x) {
  ListFrame* f = x.lists;
  x.list = f->list;
  x.insertion = f->insertion;
  x.insertFlag = !dbHandleIsNull(x.insertion);
  x.lists = f->prev;
  hostFree(f);
}

// startPiece reads the top frame without a null check, so one frame has to remain until freeStacks
// runs.
void popAttributes(Explosion& x) {
  if (!x.attrs || !x.attrs->next) return;  // the bottom frame stays
  AttributeFrame* f = x.attrs;
  x.attrs = f->next;
  hostFree(f);
}

// The template of a new piece: the current attributes with the kind replaced.
void startPiece(Explosion& x, int16_t kind) {
  x.h = x.attrs->header;
  x.h.kind = kind;
  // The record is set up against a separate header, so the attributes just copied into x.h stay
  // out of that call.
  EntityHeader scratch;
  scratch.kind = kind;
  dbInitEntityRecord(x.db, &scratch, &x.r);
}

// Unlike startPiece, this does not copy the attribute frame; x.h itself goes to the initialiser
// with only its kind set here.
void startDefaultPiece(Explosion& x, int16_t kind) {
  x.h.kind = kind;
  dbInitEntityRecord(x.db, &x.h, &x.r);
}

// Takes a fresh handle, stores the piece and makes it the new insertion point. On failure the
// insertion point stays put, so the next piece follows the last one that was stored.
bool addPiece(Explosion& x) {
  if (!dbNextHandle(x.db, &x.h.handle)) return false;
  const int16_t ok =
      x.insertFlag ? dbInsertEntity(x.db, x.list, &x.h, &x.r, &x.insertion) : dbAppendEntity(x.db, x.list, &x.h, &x.r);
  if (!ok) return false;
  x.insertion = x.h.handle;
  x.insertFlag = true;
  return true;
}

// Extrusion rule: a normal other than (0,0,1) becomes the extrusion and sets flag 0x02.
void applyNormal(Explosion& x, const double* normal) {
  // The flag is cleared first, so that it depends on this normal alone.
  x.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
  if (!isZUp(normal)) {
    std::memcpy(x.h.extrusion, normal, sizeof x.h.extrusion);
    x.h.flags |= ENT_FLAG_EXTRUSION;
  }
}

// Points that follow a command in the stream do not pass through proxyTransformCommand, so the
// matrix is applied here.
bool readPoint(Explosion& x, BlobStream* s, double p[3]) {
  if (!proxyReadPoint3d(s, p)) return false;
  if (x.matrices) matTransformPoint3(p, x.matrices->m, p);
  return true;
}

double angleOf(const double* p, const double* c) { return std::atan2(p[1] - c[1], p[0] - c[0]); }

void explodeCircle(Explosion& x) {
  ProxyCommand& c = x.cmd;
  startPiece(x, ENT_CIRCLE);
  applyNormal(x, c.points[1]);
  x.r.circle.radius = c.radius;
  std::memcpy(x.r.circle.center, c.points[0], sizeof x.r.circle.center);
  // Without an extrusion, object and world coordinates are the same and the centre can be stored
  // as read.
  if (x.h.flags & ENT_FLAG_EXTRUSION) {
    double m[4][4];
    ocsMatrix(x.h.extrusion, m);
    matTransformPoint3(x.r.circle.center, m, x.r.circle.center);
  }
  addPiece(x);
}

// The angles are measured in the arc's own plane, so the start direction is turned into object
// coordinates before its angle is taken.
void explodeArc(Explosion& x) {
  ProxyCommand& c = x.cmd;
  startPiece(x, ENT_ARC);
  applyNormal(x, c.points[1]);
  double m[4][4], d[3];
  ocsMatrix(x.h.extrusion, m);
  vectorTransform(c.points[2], m, d);
  const double start = std::atan2(d[1], d[0]);
  x.r.arc.radius = c.radius;
  // A clockwise sweep is stored as the counter-clockwise arc it covers.
  if (c.sweep < 0) {
    // For example, a start at 1.5708 with a sweep of -1.5708 is stored as 0 to 1.5708. The angles
    // are not brought into the range 0 to 2 pi here.
    x.r.arc.startAngle = start + c.sweep;
    x.r.arc.endAngle = start;
  } else {
    x.r.arc.startAngle = start;
    x.r.arc.endAngle = start + c.sweep;
  }
  matTransformPoint3(c.points[0], m, x.r.arc.center);
  addPiece(x);
}

// The plane comes from the cross product of the two edges that meet at the middle point. Centre
// and points are then moved into that plane, where the angles around the centre can be measured.
void explodeThreePoint(Explosion& x, bool arc) {
  ProxyCommand& c = x.cmd;
  double a[3], b[3], e1[3], e2[3], n[4], centre[3];
  std::memcpy(a, c.points[0], sizeof a);
  std::memcpy(b, c.points[1], sizeof b);
  for (int k = 0; k < 3; ++k) {
    e1[k] = c.points[0][k] - c.points[1][k];
    e2[k] = c.points[2][k] - c.points[1][k];
  }
  engCross(e1, e2, n);
  normalise(n);
  for (int k = 0; k < 3; ++k) n[k] += 0.0;  // no negative zeros
  vecCircleCentre(c.points[0], c.points[1], c.points[2], n, centre);
  const double radius = vecDistance(c.points[1], centre);
  startPiece(x, arc ? ENT_ARC : ENT_CIRCLE);
  std::memcpy(x.h.extrusion, n, sizeof x.h.extrusion);
  x.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
  if (!isZUp(n)) x.h.flags |= ENT_FLAG_EXTRUSION;
  double m[4][4], pa[3], pb[3], pc[3], oc[3];
  ocsMatrix(n, m);
  matTransformPoint3(c.points[0], m, pa);
  matTransformPoint3(c.points[1], m, pb);
  matTransformPoint3(c.points[2], m, pc);
  matTransformPoint3(centre, m, oc);
  if (!arc) {
    std::memcpy(x.r.circle.center, oc, sizeof oc);
    x.r.circle.radius = radius;
    addPiece(x);
    return;
  }
  double a1 = angleOf(pa, oc), a2 = angleOf(pb, oc), a3 = angleOf(pc, oc);
  double s, e;
  // The angles go in stream order, the middle point second, because the start and end of the arc
  // depend on where that point lies.
  proxyArcSweep(a1, a2, a3, &s, &e);
  std::memcpy(x.r.arc.center, oc, sizeof oc);
  x.r.arc.radius = radius;
  x.r.arc.startAngle = s;
  x.r.arc.endAngle = e;
  addPiece(x);
}

// Ends the run of VERTEX entities that belongs to a POLYLINE, so it has to come after the last of
// them.
void addSeqend(Explosion& x) {
  startDefaultPiece(x, ENT_SEQEND);
  addPiece(x);
}

// A filled planar area parallel to the xy plane as SOLIDs: a convex quadrilateral or a triangle
// as one, any other outline cut into triangles by its ears. False (nothing added) when the ring
// leaves that plane or has no area, so that the caller draws its outline instead.
bool addFilledRing(Explosion& x, const std::vector<double>& ring) {
  // The ring is a flat run of x, y, z values: 12 numbers are 4 corners.
  const size_t n = ring.size() / 3;
  if (n < 3) return false;
  // The tolerance grows with the height: 1e-9 at z = 0, about 1e-6 at z = 1000.
  for (size_t i = 1; i < n; ++i)
    if (std::fabs(ring[3 * i + 2] - ring[2]) > 1e-9 * (1 + std::fabs(ring[2]))) return false;
  auto X = [&](size_t i) { return ring[3 * i]; };
  auto Y = [&](size_t i) { return ring[3 * i + 1]; };
  double area = 0;
  // The sum is twice the signed area, positive for a counter-clockwise ring; a unit square gives
  // 2. Only its sign and whether it is zero matter, so it is not halved.
  for (size_t i = 0; i < n; ++i) area += X(i) * Y((i + 1) % n) - X((i + 1) % n) * Y(i);
  // The negated comparison also turns away a NaN, which would pass a plain test for zero.
  if (!(std::fabs(area) > 0) || !std::isfinite(area)) return false;
  const double sense = area > 0 ? 1 : -1;
  // Positive when a, b, c turn the same way as the ring itself. Multiplying by sense lets the
  // tests below serve both winding directions.
  auto cross = [&](size_t a, size_t b, size_t c) {
    return ((X(b) - X(a)) * (Y(c) - Y(a)) - (Y(b) - Y(a)) * (X(c) - X(a))) * sense;
  };
  // A triangle passes its third corner twice. World coordinates can be stored without an extrusion
  // because the ring is parallel to the xy plane.
  auto put = [&](size_t a, size_t b, size_t c, size_t d) {
    startPiece(x, ENT_SOLID);
    x.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
    const size_t order[4] = {a, b, d, c};  // a SOLID runs its third and fourth corners crosswise
    for (int k = 0; k < 4; ++k) std::memcpy(x.r.quad.corner[k], &ring[3 * order[k]], 24);
    addPiece(x);
  };
  if (n == 3) {
    put(0, 1, 2, 2);
    return true;
  }
  // Four turns in the ring's own direction mean a convex outline. A quadrilateral with an inward
  // corner fails here and is cut into triangles below.
  if (n == 4 && cross(0, 1, 2) > 0 && cross(1, 2, 3) > 0 && cross(2, 3, 0) > 0 && cross(3, 0, 1) > 0) {
    put(0, 1, 2, 3);
    return true;
  }
  // Corners still to be covered. Each cut takes away the tip of one ear, so n corners give n - 2
  // triangles when every cut succeeds.
  std::vector<size_t> left(n);
  for (size_t i = 0; i < n; ++i) left[i] = i;
  size_t guard = 0;
  while (left.size() > 3 && guard < 4 * n * n) {
    ++guard;
    bool cut = false;
    for (size_t i = 0; i < left.size(); ++i) {
      const size_t a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
      // A corner that bends inward or lies on a straight line cannot be an ear.
      if (!(cross(a, b, c) > 0)) continue;
      bool empty = true;
      // A corner lying on the border of the triangle blocks it as well, because the comparisons
      // include zero.
      for (size_t p : left)
        if (p != a && p != b && p != c && cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0) {
          empty = false;
          break;
        }
      if (!empty) continue;
      put(a, b, c, c);
      left.erase(left.begin() + long(i));
      cut = true;
      break;
    }
    if (!cut) break;  // a self-crossing outline: what is left is not filled
  }
  if (left.size() == 3) put(left[0], left[1], left[2], left[2]);
  // Also true when the cutting stopped early: triangles may already be in the list, and the caller
  // must not add the outline on top of them.
  return true;
}

// Has three results: a filled area for a closed outline in fill mode, separate LINEs for an open
// one when the flag asks for them, and otherwise a POLYLINE with its VERTEX entities and a SEQEND.
void explodePolyline(Explosion& x, BlobStream* s, bool closed) {
  const int32_t n = x.cmd.count;
  double p[3], q[3];
  if (closed && x.fill) {
    // The points are gathered first because the stream has moved past them by the time the fill is
    // refused; the outline is then drawn from this copy.
    std::vector<double> ring;
    for (int32_t i = 0; i < n && readPoint(x, s, p); ++i) ring.insert(ring.end(), p, p + 3);
    if (int32_t(ring.size() / 3) == n && addFilledRing(x, ring)) return;
    startPiece(x, ENT_POLYLINE);
    x.r.polyline.flags = 9;
    if (!addPiece(x)) return;
    // Adding 2 on the left keeps the test right for an empty ring, where an unsigned size() - 2
    // would wrap round.
    for (size_t i = 0; i + 2 < ring.size(); i += 3) {
      startPiece(x, ENT_VERTEX);
      x.r.vertex.flags = 32;
      std::memcpy(x.r.vertex.p10, &ring[i], 24);
      addPiece(x);
    }
    addSeqend(x);
    return;
  }
  if (!closed && (x.flags & PROXY_EXPLODE_LINES)) {
    if (n < 1 || !readPoint(x, s, p)) return;
    // n points give n - 1 lines, so 4 points make 3 lines and a single point makes none.
    for (int32_t i = 1; i < n; ++i) {
      if (!readPoint(x, s, q)) return;
      startPiece(x, ENT_LINE);
      std::memcpy(x.r.line.p10, p, sizeof p);
      std::memcpy(x.r.line.p11, q, sizeof q);
      addPiece(x);
      std::memcpy(p, q, sizeof p);
    }
    return;
  }
  startPiece(x, ENT_POLYLINE);
  // The closed form differs from the open one by the bit of value 1.
  x.r.polyline.flags = closed ? 9 : 8;
  // Without the POLYLINE its vertices would have no head to belong to, so they are not added
  // either.
  if (!addPiece(x)) return;
  for (int32_t i = 0; i < n; ++i) {
    // Leaves the loop instead of returning, so that a polyline cut short still gets its SEQEND.
    if (!readPoint(x, s, p)) break;
    startPiece(x, ENT_VERTEX);
    x.r.vertex.flags = 32;
    std::memcpy(x.r.vertex.p10, p, sizeof p);
    addPiece(x);
  }
  addSeqend(x);
}

// Reads the whole mesh before adding anything and frees it on both ways out after a successful
// read.
void explodeMesh(Explosion& x, BlobStream* s) {
  const int32_t rows = x.cmd.rows, cols = x.cmd.columns;
  ProxyMesh mesh;
  if (!proxyReadMesh(s, cols, rows, &mesh)) return;
  // A plain grid has no face records to carry per-face data, so such data turns the mesh into a
  // polyface.
  const bool polyface = mesh.faceColours || mesh.faceLayers || mesh.faceVisibility;
  const int32_t v = rows * cols;
  if (x.matrices) matTransformPoints3(mesh.vertices, x.matrices->m, mesh.vertices, v);
  startPiece(x, ENT_POLYLINE);
  x.r.polyline.flags = polyface ? 64 : 16;
  x.r.polyline.mCount = int16_t(rows);
  x.r.polyline.nCount = int16_t(cols);
  if (!addPiece(x)) {
    proxyFreeMesh(&mesh);
    return;
  }
  for (int32_t i = 0; i < v; ++i) {
    startPiece(x, ENT_VERTEX);
    x.r.vertex.flags = polyface ? 192 : 64;
    std::memcpy(x.r.vertex.p10, mesh.vertices + 3 * i, 24);
    addPiece(x);
  }
  if (polyface) {
    // Face visibility and colour carry over from face to face.
    EntityHeader face = x.attrs->header;
    face.kind = ENT_VERTEX;
    int32_t f = 0;
    for (int32_t r = 1; r < rows; ++r)
      for (int32_t c = 1; c < cols; ++c, ++f) {
        if (mesh.faceVisibility) {
          if (mesh.faceVisibility[f] == 0)
            face.flags |= ENT_FLAG_INVISIBLE;
          else
            face.flags &= uint8_t(~ENT_FLAG_INVISIBLE);
        }
        if (mesh.faceColours) face.colour = mesh.faceColours[f];
        // Called for the record it sets up; the header it fills is replaced by the running face
        // header in the next step.
        startPiece(x, ENT_VERTEX);
        x.h = face;
        x.r.vertex.flags = 128;
        x.r.vertex.indexCount = 4;
        // Vertex numbers count from 1, row by row. With 4 columns the first face (r = 1, c = 1)
        // names 1, 2, 6 and 5, which runs round the cell.
        x.r.vertex.index[0] = int16_t((r - 1) * cols + c);
        x.r.vertex.index[1] = int16_t((r - 1) * cols + c + 1);
        x.r.vertex.index[2] = int16_t(r * cols + c + 1);
        x.r.vertex.index[3] = int16_t(r * cols + c);
        addPiece(x);
      }
  }
  addSeqend(x);
  proxyFreeMesh(&mesh);
}

// One face record; more than 4 vertices go out as a fan of triangles, whose inner edges are invisible.
void addFaces(Explosion& x, const EntityHeader& face, const int32_t* vertex, const bool* invisible, int32_t n) {
  auto put = [&](const int32_t* idx, const bool* inv, int32_t k) {
    startPiece(x, ENT_VERTEX);
    x.h = face;
    x.r.vertex.flags = 128;
    x.r.vertex.indexCount = int16_t(k);
    for (int32_t i = 0; i < k; ++i) {
      // Stored numbers count from 1, so vertex 0 can carry a sign too. A negative number hides the
      // edge that starts at that corner: list vertex 6 with a hidden edge becomes -7.
      const int16_t number = int16_t(idx[i] + 1);
      x.r.vertex.index[i] = inv[i] ? int16_t(-number) : number;
    }
    addPiece(x);
  };
  if (n <= 4) {
    put(vertex, invisible, n);
    return;
  }
  // Five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4. The middle edge of each lies on the
  // outline; the first edge does so only in the first triangle and the last edge only in the last.
  // A fan from one corner fits a convex outline exactly.
  for (int32_t k = 1; k + 1 < n; ++k) {
    const int32_t idx[3] = {vertex[0], vertex[k], vertex[k + 1]};
    const bool inv[3] = {k == 1 ? invisible[0] : true, invisible[k], k + 2 == n ? invisible[n - 1] : true};
    put(idx, inv, 3);
  }
}

// With the fill mode on, every visible face of a shell without holes becomes filled SOLIDs in
// its face colour. True when every face was handled so; otherwise nothing is added and the
// shell goes as a polyface mesh.
bool fillShellFaces(Explosion& x, const ProxyShell& shell) {
  // The first pass only collects rings and colours, so a refusal halfway leaves the drawing
  // untouched.
  const int32_t* list = shell.faceList;
  std::vector<std::vector<double>> rings;
  std::vector<int16_t> colours;
  int32_t f = 0;
  for (int32_t i = 0; i < shell.listLength;) {
    const int32_t n = list[i];
    const int32_t k = n < 0 ? -n : n;
    // The sum is taken in 64 bits so that a huge count cannot overflow before it is compared with
    // the list length.
    if (n <= 0 || int64_t(i) + 1 + k > shell.listLength) return false;  // holes need the mesh
    const bool hidden = shell.faceVisibility && f < shell.faceCount && shell.faceVisibility[f] == 0;
    if (!hidden) {
      std::vector<double> ring;
      for (int32_t j = 1; j <= k; ++j) {
        const int32_t v = list[i + j];
        // One bad vertex number sends the whole shell to the mesh, where only the face that names
        // it is left out.
        if (v < 0 || v >= shell.vertexCount) return false;
        ring.insert(ring.end(), shell.vertices + 3 * v, shell.vertices + 3 * v + 3);
      }
      rings.push_back(std::move(ring));
      colours.push_back(shell.faceColours && f < shell.faceCount ? shell.faceColours[f] : x.attrs->header.colour);
    }
    ++f;
    i += 1 + k;
  }
  // Every ring must lie flat before any is added.
  for (const std::vector<double>& ring : rings)
    for (size_t j = 3; j < ring.size(); j += 3)
      if (std::fabs(ring[j + 2] - ring[2]) > 1e-9 * (1 + std::fabs(ring[2]))) return false;
  // startPiece copies from the top attribute frame, so each face colour is put there for a moment
  // and the frame is restored after the loop.
  const EntityHeader saved = x.attrs->header;
  for (size_t r = 0; r < rings.size(); ++r) {
    x.attrs->header.colour = colours[r];
    // The word can hold a true colour that belongs to the entity's own colour, not to the face's
    // colour number.
    if (shell.faceColours) x.attrs->header.extraWord = 0;
    addFilledRing(x, rings[r]);
  }
  x.attrs->header = saved;
  return true;
}

// Adds the POLYLINE, then the faces, then puts the vertices in between and ends with SEQEND. In
// the face list a count comes before its vertex numbers and a negative count marks a hole:
// 4,0,1,2,3,-3,4,5,6 is a square with a triangular hole.
void explodeShell(Explosion& x, BlobStream* s) {
  ProxyShell shell;
  if (!proxyReadShell(s, x.cmd.count, &shell)) return;
  const int32_t vcount = shell.vertexCount;
  const int32_t* list = shell.faceList;
  const int32_t length = shell.listLength;
  if (x.matrices) matTransformPoints3(shell.vertices, x.matrices->m, shell.vertices, vcount);
  if (x.fill && fillShellFaces(x, shell)) {
    proxyFreeShell(&shell);
    return;
  }
  startPiece(x, ENT_POLYLINE);
  x.r.polyline.flags = 64;
  if (!addPiece(x)) {
    proxyFreeShell(&shell);
    return;
  }
  const DbHandle polyline = x.h.handle;
  // Highest vertex number named (only numbers that exist count).
  int32_t highest = -1;
  for (int32_t i = 0; i < length;) {
    const int32_t n = list[i] < 0 ? -list[i] : list[i];
    for (int32_t k = 1; k <= n; ++k)
      if (list[i + k] >= 0 && list[i + k] < vcount && list[i + k] > highest) highest = list[i + k];
    i += n + 1;
  }
  // Keeps one vertex when the shell has some but the faces name none that exist.
  if (highest < 0 && vcount > 0) highest = 0;
  const int32_t used = highest + 1;
  // Two doubles for each vertex, found by vertex number. If this allocation fails, small faces
  // without holes still go out and the others are skipped.
  double* flat = used > 0 ? static_cast<double*>(hostMalloc(size_t(used) * 16)) : nullptr;

  EntityHeader face = x.attrs->header;
  face.kind = ENT_VERTEX;
  // f counts faces and finds colours and layers; entry counts outline edges, those of holes
  // included, and finds edge visibility. After the square with the triangular hole, f is 1 and
  // entry is 7.
  int32_t f = 0, entry = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t n = list[i];
    if (n < 0) {  // a hole without its face
      entry += -n;
      i += -n + 1;
      continue;
    }
    // The face and the holes that follow it.
    int32_t end = i + n + 1;
    while (end < length && list[end] < 0) end += -list[end] + 1;
    const int32_t faceNumber = f++;
    const int32_t firstEntry = entry;
    // An empty face is not drawn but still uses up its face number.
    bool valid = n > 0;
    int32_t total = 0;
    for (int32_t g = i; g < end;) {
      const int32_t c = list[g] < 0 ? -list[g] : list[g];
      for (int32_t k = 1; k <= c; ++k)
        if (list[g + k] < 0 || list[g + k] >= vcount) valid = false;
      total += c;
      g += c + 1;
    }
    entry += total;
    const bool holes = end > i + n + 1;
    // Skipped only after f and entry have moved on, so the colours and edges of later faces still
    // match.
    if (!valid) {
      i = end;
      continue;
    }
    face.colour = shell.faceColours ? shell.faceColours[faceNumber] : x.attrs->header.colour;
    if (shell.faceLayers) {
      LayerRecord layer;
      // A layer that cannot be found leaves the layer of the previous face in force, while the
      // colour is set anew for each face.
      if (proxyLayerByIndex(x.db, shell.faceLayers[faceNumber], &layer) > 0) face.layer = layer.handle;
    }
    // Up to four corners fit into one face record, so no decomposition is needed.
    if (n <= 4 && !holes) {
      int32_t idx[4];
      bool inv[4] = {false, false, false, false};
      for (int32_t k = 0; k < n; ++k) idx[k] = list[i + 1 + k];
      addFaces(x, face, idx, inv, n);
      i = end;
      continue;
    }
    if (!flat) {
      i = end;
      continue;
    }
    double normal[3] = {0, 0, 1};
    // The range covers the numbers of the outer outline only, with its end one past the last of
    // them.
    proxyShellFaceNormal(&shell, i + 1, i + 1 + n, normal);
    // Either side of the plane will do; the upper one keeps the rotation below a right angle.
    if (normal[2] < 0)
      for (double& v : normal) v = -v;
    const double z[3] = {0, 0, 1};
    double rot[4][4];
    // Turns the face's plane into the xy plane.
    engRotationBetween(normal, z, rot);
    // The outline and its holes form one chain with the outline first. tail lets each hole be
    // linked at the end.
    VertexRing* outer = nullptr;
    VertexRing* tail = nullptr;
    bool ok = true;
    int32_t e = firstEntry;
    for (int32_t g = i; g < end && ok;) {
      const int32_t c = list[g] < 0 ? -list[g] : list[g];
      VertexRing* ring = ringCreate(flat);
      if (!ring) {
        ok = false;
        break;
      }
      if (list[g] < 0) ring->flags |= RING_HOLE;
      if (tail)
        tail->next = ring;
      else
        outer = ring;
      tail = ring;
      for (int32_t k = 1; k <= c; ++k, ++e) {
        const int32_t vn = list[g + k];
        double p[3];
        matTransformPoint3(shell.vertices + 3 * vn, rot, p);
        // The height is dropped, since the rotated face is level. A vertex shared with another
        // face is overwritten here, which does no harm because each face is finished before the
        // next one starts.
        flat[2 * vn] = p[0];
        flat[2 * vn + 1] = p[1];
        RingNode* node = ringAppendVertex(ring, vn);
        if (!node) {
          ok = false;
          break;
        }
        if (shell.edgeVisibility && e < shell.edgeCount && shell.edgeVisibility[e] == 0)
          node->flags |= RING_EDGE_INVISIBLE;
      }
      g += c + 1;
    }
    if (ok && outer) {
      // From here only the returned chain is walked and freed; outer is not used again on this
      // branch.
      VertexRing* result = ringDecompose(outer, 0);
      for (VertexRing* r = result; r; r = r->next) {
        if (r->count <= 0) continue;
        int32_t* idx = static_cast<int32_t*>(hostMalloc(size_t(r->count) * sizeof(int32_t)));
        bool* inv = static_cast<bool*>(hostMalloc(size_t(r->count) * sizeof(bool)));
        if (idx && inv) {
          RingNode* node = r->first;
          for (int32_t k = 0; k < r->count; ++k, node = node->next) {
            idx[k] = node->vertex;
            inv[k] = (node->flags & RING_EDGE_INVISIBLE) != 0;
          }
          addFaces(x, face, idx, inv, r->count);
        }
        // The two arrays are released one by one, since either allocation may have failed alone.
        if (idx) hostFree(idx);
        if (inv) hostFree(inv);
      }
      ringFreeChain(result);
    } else {
      ringFreeChain(outer);
    }
    i = end;
  }
  if (flat) hostFree(flat);
  // The vertices go right after the POLYLINE, before the faces.
  const DbHandle saved = x.insertion;
  const bool savedFlag = x.insertFlag;
  // The vertices are added only now, yet have to stand in front of the faces that number them, so
  // the insertion point goes back to the POLYLINE.
  x.insertion = polyline;
  x.insertFlag = true;
  for (int32_t k = 0; k < used; ++k) {
    startPiece(x, ENT_VERTEX);
    x.r.vertex.flags = 192;
    std::memcpy(x.r.vertex.p10, shell.vertices + 3 * k, 24);
    addPiece(x);
  }
  // Goes back to where the faces ended, so that the SEQEND follows the last of them.
  x.insertion = saved;
  x.insertFlag = savedFlag;
  addSeqend(x);
  proxyFreeShell(&shell);
}

void explodeText(Explosion& x, bool text2) {
  ProxyCommand& c = x.cmd;
  startPiece(x, ENT_TEXT);
  applyNormal(x, c.points[1]);
  std::memcpy(x.r.text.p10, c.points[0], sizeof x.r.text.p10);
  x.r.text.place.height = c.height;
  x.r.text.place.widthFactor = c.widthFactor;
  x.r.text.place.oblique = c.oblique;
  // The angle comes from the text direction, whose length does not matter: (0, 1, 0) gives pi / 2.
  x.r.text.place.rotation = std::atan2(c.points[2][1], c.points[2][0]);
  std::strncpy(x.r.text.text, c.text, ENT_TEXT_CAPACITY - 1);
  if (text2) proxyFindTextStyle(x.db, c.font, c.bigFont, &x.r);
  addPiece(x);
}

// The stream gives two points, but the entity stores a start and a direction: (1, 2, 0) and (4, 6,
// 0) give the direction (3, 4, 0). Both points were moved by the matrix beforehand, so its
// translation cancels in the difference.
void explodeRay(Explosion& x, int16_t kind) {
  ProxyCommand& c = x.cmd;
  startDefaultPiece(x, kind);
  std::memcpy(x.r.line.p10, c.points[0], sizeof x.r.line.p10);
  for (int k = 0; k < 3; ++k) x.r.line.p11[k] = c.points[1][k] - c.points[0][k];
  addPiece(x);
}

void setLinetype(Explosion& x, int32_t index) {
  DbHandle h;
  if (index == PROXY_LINETYPE_BYLAYER || index == PROXY_LINETYPE_BYBLOCK) {
    if (tblFindLinetypeByName(x.db, index == PROXY_LINETYPE_BYLAYER ? "BYLAYER" : "BYBLOCK", &h))
      x.attrs->header.linetype = h;
    return;
  }
  // An index outside the table leaves the linetype as it is.
  if (index < 0 || index >= tblCountLinetypes(x.db)) return;
  auto* lt = new (std::nothrow) LinetypeRecord;
  if (!lt) return;
  tblRewindLinetypes(x.db);
  int16_t ok = 0;
  // The table can only be walked from its start, so index 2 takes three reads; the last one
  // decides whether the linetype is set.
  for (int32_t i = 0; i <= index; ++i) ok = tblNextLinetype(x.db, lt);
  if (ok) x.attrs->header.linetype = lt->handle;
  delete lt;
}

void pushMatrix(Explosion& x, const double m[4][4]) {
  auto* f = static_cast<MatrixFrame*>(hostMalloc(sizeof(MatrixFrame)));
  if (!f) return;
  // A pushed matrix applies inside the ones pushed before it: stream points go through the new
  // matrix first, then through the enclosing ones.
  if (x.matrices)
    matMultiply(m, x.matrices->m, f->m);
  else
    std::memcpy(f->m, m, sizeof f->m);
  f->next = x.matrices;
  x.matrices = f;
}

bool createWrapper(DrawingDb* db, DbList* list, DbHandle* insertion, DbHandle* blockEntity, int16_t insertFlag,
                   int16_t paper, DbList** out, DbHandle* insertHandle);

// Clearing the pointer allows repeated calls, which happen because both the clip command and the
// main loop clean up.
void destroyClipPoints(ProxyCommand& c) {
  if (c.clip.points) blobDestroy(c.clip.points);
  c.clip.points = nullptr;
}

// Opens a nested block for the pieces that follow and places it with an INSERT that carries the
// clip boundary. The boundary hangs on a chain: INSERT, extension dictionary, ACAD_FILTER,
// SPATIAL, filter. Without the wrapper flag the clip is ignored.
void explodeClip(Explosion& x) {
  if (!(x.flags & PROXY_EXPLODE_WRAPPER)) {
    destroyClipPoints(x.cmd);
    return;
  }
  EntityHeader top = x.attrs->header;
  // The pieces now go into a block, so they no longer carry the paper flag.
  top.flags &= uint8_t(~ENT_FLAG_PAPER);
  if (!pushList(x, 1)) {
    destroyClipPoints(x.cmd);
    return;
  }
  if (!pushAttributes(x, top)) {
    popList(x);
    destroyClipPoints(x.cmd);
    return;
  }
  DbList* outer = x.list;
  DbList* block = nullptr;
  DbHandle insert{};
  // The INSERT goes after the place saved in the frame, which moves on to it, so output continues
  // behind the INSERT after the pop. x.insertion receives the BLOCK entity, after which the
  // clipped pieces are placed.
  if (!createWrapper(x.db, outer, &x.lists->insertion, &x.insertion, 1, 0, &block, &insert) || !block) {
    popAttributes(x);
    popList(x);
    destroyClipPoints(x.cmd);
    return;
  }
  x.list = block;
  x.insertFlag = true;
  ++x.clipDepth;

  const uint16_t filterKind = dbClassTypeSpatialFilter(x.db);
  auto* ih = new (std::nothrow) EntityHeader;
  auto* ir = new (std::nothrow) EntityRecord;
  auto* oh = new (std::nothrow) ObjectHeader;
  auto* orec = new (std::nothrow) ObjectRecord;
  // Without a SPATIAL_FILTER class in the drawing the filter cannot be stored: the pieces stay unclipped.
  if (ih && ir && oh && orec && filterKind && dbReadEntityByHandle(x.db, outer, &insert, ih, ir)) {
    DbHandle xdict{}, h1{}, h2{};
    // The three handles are taken in advance because the objects refer to one another before all
    // of them are stored.
    if (dbNextHandle(x.db, &xdict) && dbNextHandle(x.db, &h1) && dbNextHandle(x.db, &h2)) {
      ih->xdict = xdict;
      dbUpdateEntity(x.db, outer, &insert, ih, ir);
      // The extension dictionary of the INSERT.
      oh->kind = OBJ_DICTIONARY;
      dbInitObjectRecord(x.db, oh, orec);
      oh->handle = xdict;
      oh->owner = insert;
      orec->dictionary.cloning = 1;
      orec->dictionary.hardOwner = 1;
      xdDictAdd(x.db, &orec->dictionary, "ACAD_FILTER", &h1);
      // An object that was not added still has its blobs, which are released here. orec is then
      // set up again for the next object.
      if (!dbAddObject(x.db, oh, orec)) dbFreeObjectBlobs(x.db, oh, orec);
      // ACAD_FILTER, holding SPATIAL.
      oh->kind = OBJ_DICTIONARY;
      dbInitObjectRecord(x.db, oh, orec);
      oh->handle = h1;
      oh->owner = xdict;
      orec->dictionary.cloning = 1;
      orec->dictionary.hardOwner = 1;
      xdDictAdd(x.db, &orec->dictionary, "SPATIAL", &h2);
      proxyAppendHandle(oh, &xdict);
      if (!dbAddObject(x.db, oh, orec)) dbFreeObjectBlobs(x.db, oh, orec);
      // The filter itself owns the boundary from here on.
      std::memset(oh, 0, sizeof *oh);
      oh->kind = int16_t(filterKind);
      oh->handle = h2;
      oh->owner = h1;
      proxyAppendHandle(oh, &h1);
      std::memset(orec, 0, sizeof *orec);
      orec->spatialFilter = x.cmd.clip;
      // Without this, destroyClipPoints below would release points that now belong to the filter.
      x.cmd.clip.points = nullptr;
      if (!dbAddObject(x.db, oh, orec)) dbFreeObjectBlobs(x.db, oh, orec);
    }
  }
  destroyClipPoints(x.cmd);
  delete ih;
  delete ir;
  delete oh;
  delete orec;
}

void explodePopClip(Explosion& x) {
  // A pop without its push is ignored: the wrapper block and the bottom attributes stay.
  if (!(x.flags & PROXY_EXPLODE_WRAPPER) || x.clipDepth <= 0) return;
  if (x.lists) popList(x);
  popAttributes(x);
  --x.clipDepth;
}

// Drawing commands add pieces, while the others only change the state for what follows. An opcode
// not listed here is passed over without effect.
void handleCommand(Explosion& x, BlobStream* s) {
  ProxyCommand& c = x.cmd;
  switch (c.opcode) {
    case PROXY_OP_CIRCLE:
      explodeCircle(x);
      break;
    case PROXY_OP_ARC:
      explodeArc(x);
      break;
    case PROXY_OP_CIRCLE_3P:
      explodeThreePoint(x, false);
      break;
    case PROXY_OP_ARC_3P:
      explodeThreePoint(x, true);
      break;
    case PROXY_OP_POLYLINE:
      explodePolyline(x, s, false);
      break;
    case PROXY_OP_POLYLINE_NORMAL:
      explodePolyline(x, s, false);
      // explodePolyline reads only the points and may stop early, so the stream is moved on to the
      // end of the command.
      blobSeek(s, c.next);
      break;
    case PROXY_OP_POLYGON:
      explodePolyline(x, s, true);
      break;
    case PROXY_OP_MESH:
      explodeMesh(x, s);
      break;
    case PROXY_OP_SHELL:
      explodeShell(x, s);
      break;
    case PROXY_OP_TEXT:
      explodeText(x, false);
      break;
    case PROXY_OP_TEXT2:
    case PROXY_OP_UNICODE_TEXT2:
      explodeText(x, true);
      break;
    case PROXY_OP_UNICODE_TEXT:
      explodeText(x, false);
      break;
    case PROXY_OP_XLINE:
      explodeRay(x, ENT_XLINE);
      break;
    case PROXY_OP_RAY:
      explodeRay(x, ENT_RAY);
      break;
    case PROXY_OP_COLOR:
    case PROXY_OP_TRUE_COLOR: {
      // The pieces take the colour as an entity would: a number, or an RGB beside the index
      // nearest to it.
      ProxyColour pc;
      if (!proxyCommandColour(c, &pc)) break;
      // A number outside 0 to 256 becomes 7, so 300 is stored as 7 while 256 is kept.
      x.attrs->header.colour = int16_t(pc.number < 0 || pc.number > 256 ? 7 : pc.number);
      x.attrs->header.extraWord = pc.rgb ? int32_t(ENT_TRUE_COLOR_MARK | (pc.rgb & 0xFFFFFF)) : 0;
      break;
    }
    case PROXY_OP_FILL:
      x.fill = c.value != 0;
      break;
    case PROXY_OP_LAYER: {
      LayerRecord layer;
      // The index -1 is taken as the first layer of the table. An index that is not found leaves
      // the layer unchanged.
      if (proxyLayerByIndex(x.db, c.value == -1 ? 0 : c.value, &layer) > 0) x.attrs->header.layer = layer.handle;
      break;
    }
    case PROXY_OP_LINETYPE:
      setLinetype(x, c.value);
      break;
    case PROXY_OP_LINEWEIGHT:
      x.attrs->header.lineweight = int16_t(c.value);
      break;
    case PROXY_OP_LINETYPE_SCALE:
      x.attrs->header.ltscale = c.real;
      break;
    case PROXY_OP_THICKNESS:
      x.attrs->header.thickness = c.real;
      break;
    case PROXY_OP_PUSH_MATRIX:
      pushMatrix(x, c.matrix);
      break;
    case PROXY_OP_PUSH_MATRIX_NORMAL: {
      double m[4][4];
      // Used without inverting it, since the stream's points go from the plane of this normal to
      // world coordinates, the opposite way to ocsMatrix.
      matFromExtrusion(c.points[0], m);
      pushMatrix(x, m);
      break;
    }
    case PROXY_OP_POP_MATRIX:
      // A pop without a push is ignored.
      if (x.matrices) {
        MatrixFrame* f = x.matrices;
        x.matrices = f->next;
        hostFree(f);
      }
      break;
    case PROXY_OP_PUSH_CLIP:
      explodeClip(x);
      break;
    case PROXY_OP_POP_CLIP:
      explodePopClip(x);
      break;
    default:
      break;
  }
}

// Also removes the bottom attribute frame and whatever pushes the stream left open, so no piece
// can be started afterwards.
void freeStacks(Explosion& x) {
  while (x.matrices) {
    MatrixFrame* f = x.matrices;
    x.matrices = f->next;
    hostFree(f);
  }
  while (x.attrs) {
    AttributeFrame* f = x.attrs;
    x.attrs = f->next;
    hostFree(f);
  }
  while (x.lists) {
    ListFrame* f = x.lists;
    x.lists = f->prev;
    hostFree(f);
  }
}

// Creates a block named after its own handle, adds an INSERT for it to the list on request, and
// fills it with BLOCK and ENDBLK. *out is set only when all steps succeeded, so a null there means
// failure.
bool createWrapper(DrawingDb* db, DbList* list, DbHandle* insertion, DbHandle* blockEntity, int16_t insertFlag,
                   int16_t paper, DbList** out, DbHandle* insertHandle) {
  *out = nullptr;
  auto* b = new (std::nothrow) BlockHeader;
  auto* h = new (std::nothrow) EntityHeader;
  auto* r = new (std::nothrow) EntityRecord;
  bool ok = false;
  if (b && h && r) {
    tblInitBlock(b);
    if (dbNextHandle(db, &b->handle)) {
      // "PROXY_" and the handle in hexadecimal without leading zero bytes.
      char name[32] = "PROXY_";
      size_t len = 6;
      bool started = false;
      for (uint8_t v : b->handle.b) {
        // The first byte that is not zero is written without a leading zero and later ones with
        // two digits: 00 01 2C gives PROXY_12C, and 0A 05 gives PROXY_A05.
        if (!started && v == 0) continue;
        len += size_t(std::snprintf(name + len, sizeof name - len, started ? "%02X" : (v <= 15 ? "%1X" : "%2X"), v));
        started = true;
      }
      std::strncpy(b->name, name, sizeof b->name - 1);
      // A copy, because the search below takes the handle as its key while b receives the result.
      const DbHandle blockHandle = b->handle;
      DbList* entities = nullptr;
      if (dbAddBlock(db, b) && dbSeekBlock(db, &blockHandle, b)) entities = dbFindBlockEntry(db, &blockHandle);
      if (entities) {
        ok = true;
        if (insertFlag) {
          h->kind = ENT_INSERT;
          dbInitEntityRecord(db, h, r);
          if (paper) h->flags |= ENT_FLAG_PAPER;
          r->insert.block = blockHandle;
          ok = dbNextHandle(db, &h->handle) != 0;
          if (ok) {
            // With a known place the INSERT goes after it and the place moves on to the INSERT. A
            // null place means the end of the list, and it stays null.
            if (insertion && !dbHandleIsNull(*insertion)) {
              ok = dbInsertEntity(db, list, h, r, insertion) != 0;
              if (ok) *insertion = h->handle;
            } else {
              ok = dbAppendEntity(db, list, h, r) != 0;
            }
            if (ok && insertHandle) *insertHandle = h->handle;
          }
        }
        if (ok) {
          h->kind = ENT_BLOCK;
          dbInitEntityRecord(db, h, r);
          std::strncpy(r->block.name, name, sizeof r->block.name - 1);
          // ENDBLK is appended after BLOCK. Pieces later inserted behind the BLOCK handle
          // therefore land between the two.
          ok = dbNextHandle(db, &h->handle) && dbAppendEntity(db, entities, h, r);
          if (ok && blockEntity) *blockEntity = h->handle;
        }
        if (ok) {
          h->kind = ENT_ENDBLK;
          dbInitEntityRecord(db, h, r);
          ok = dbNextHandle(db, &h->handle) && dbAppendEntity(db, entities, h, r);
        }
        if (ok) *out = entities;
      }
    }
  }
  delete b;
  delete h;
  delete r;
  return ok;
}

}  // namespace

DbList* proxyCreateWrapperBlock(DrawingDb* db, DbList* list, DbHandle* insertion, DbHandle* blockEntity,
                                int16_t insertFlag, int16_t paper) {
  DbList* out = nullptr;
  createWrapper(db, list, insertion, blockEntity, insertFlag, paper, &out, nullptr);
  return out;
}

// Returns -1 for an index outside the table, otherwise the status of the last read, so callers
// test for a value above 0. It rewinds the layer table, which would disturb a walk already under
// way.
int16_t proxyLayerByIndex(DrawingDb* db, int32_t index, LayerRecord* layer) {
  if (index < 0 || index >= tblCountLayers(db)) return -1;
  tblRewindLayers(db);
  int16_t status = 0;
  for (int32_t i = 0; i <= index; ++i) status = tblNextLayer(db, layer);
  return status;
}

// Points take the full matrix, while normals and directions are only turned and scaled. Runs
// before handleCommand, so a matrix pushed by one command first acts on the next.
void proxyTransformCommand(ProxyCommand* c, const double m[4][4]) {
  auto point = [&](int i) { matTransformPoint3(c->points[i], m, c->points[i]); };
  auto vector = [&](int i, bool unit) {
    vectorTransform(c->points[i], m, c->points[i]);
    // A normal needs unit length because isZUp compares exactly: (0, 0, 2) has to become (0, 0,
    // 1).
    if (unit) normalise(c->points[i]);
  };
  switch (c->opcode) {
    case PROXY_OP_CIRCLE:
      point(0);
      vector(1, true);
      break;
    case PROXY_OP_ARC:
      point(0);
      vector(1, true);
      vector(2, false);
      break;
    case PROXY_OP_CIRCLE_3P:
    case PROXY_OP_ARC_3P:
      point(0);
      point(1);
      point(2);
      break;
    case PROXY_OP_XLINE:
    case PROXY_OP_RAY:
      point(0);
      point(1);
      break;
    case PROXY_OP_TEXT:
    case PROXY_OP_TEXT2:
    case PROXY_OP_UNICODE_TEXT:
    case PROXY_OP_UNICODE_TEXT2: {
      point(0);
      vector(1, true);
      vector(2, false);
      // The height is scaled by what the matrix does to a vector of that length along x: 2.5
      // becomes 5 when x is doubled.
      double probe[3] = {c->height, 0, 0};
      vectorTransform(probe, m, probe);
      c->height = std::sqrt(probe[0] * probe[0] + probe[1] * probe[1] + probe[2] * probe[2]);
      break;
    }
    default:
      break;
  }
}

// Looks for a style whose font and big font both match, ignoring case. Failing that, the first
// style that is not erased is used, and with none at all the text keeps the style it had.
void proxyFindTextStyle(DrawingDb* db, const char* font, const char* bigFont, EntityRecord* text) {
  auto* st = new (std::nothrow) StyleRecord;
  if (!st) return;
  const int32_t count = tblCountStyles(db);
  tblRewindStyles(db);
  bool first = true;
  for (int32_t i = 0; i < count; ++i) {
    if (!tblNextStyle(db, st)) break;
    if (st->erased) continue;
    if (first) {
      text->text.place.style = st->handle;
      first = false;
    }
    if (engCompareNoCase(st->fontFile, font) == 0 && engCompareNoCase(st->bigFont, bigFont) == 0) {
      text->text.place.style = st->handle;
      break;
    }
  }
  delete st;
}

// Tries three successive corners at a time until they are not in line. last is one past the end,
// so the range 1 to 6 allows starts at 1, 2 and 3. The vertex numbers must be valid, and the
// normal is not brought to unit length.
int16_t proxyShellFaceNormal(const ProxyShell* shell, int32_t first, int32_t last, double* normal) {
  const double* p = shell->vertices;
  const int32_t* l = shell->faceList;
  for (int32_t k = first; k < last - 2; ++k) {
    const double* a = p + 3 * l[k];
    const double* b = p + 3 * l[k + 1];
    const double* c = p + 3 * l[k + 2];
    const double u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const double v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    engCross(u, v, normal);
    if (normal[0] != 0 || normal[1] != 0 || normal[2] != 0) return 1;
  }
  return 0;
}

// Adds one handle to the object's reactor list, creating the blob for the first one and appending
// after that. Returns 0 on failure.
int16_t proxyAppendHandle(ObjectHeader* object, const DbHandle* handle) {
  bool created = false;
  if (object->reactorCount == 0 || !object->reactors) {
    object->reactors = blobCreate(4096);
    if (!object->reactors) return 0;
    object->reactorCount = 0;
    created = true;
  }
  BlobStream* s = created ? blobOpenWrite(object->reactors) : blobOpenAppend(object->reactors);
  if (!s) return 0;
  const int16_t ok = blobWriteHandle(s, handle);
  // The stream is closed before the result of the write is looked at, so it is closed even when
  // the write failed. The count goes up only after both succeeded.
  if (!blobCloseWrite(s) || !ok) return 0;
  ++object->reactorCount;
  return 1;
}

// Returns 0 only when there is no list to write to. Other outcomes return 1, including graphics
// that could not be opened or drew nothing.
int16_t proxyExplodeGraphics(DrawingDb* db, const EntityHeader* header, const EntityRecord* record, DbList* list,
                             int16_t flags, const DbHandle* handle) {
  if (!list) return 0;
  if (!db || !header || !record) return 1;
  const uint16_t arcText = dbClassTypeArcAlignedText(db);
  // The record field to read depends on the kind. The test for a nonzero class number keeps a
  // drawing without that class from matching an entity of kind 0.
  MemBlob* blob = (arcText && uint16_t(header->kind) == arcText) ? record->arcText.graphics : record->proxy.blob1;
  // Graphics that draw nothing (none, or an empty stream) leave the entity's own data, for the
  // kinds the program can draw from it; any other entity is told of as not drawn.
  if (!proxyStreamDraws(blob)) {
    if (!proxyExplodeOwnData(db, header, record, list, handle)) proxyNoteNotDrawn(db, header->kind);
    return 1;
  }
  BlobStream* s = blobOpenRead(blob);
  if (!s) return 1;
  auto* x = new (std::nothrow) Explosion;
  if (!x) {
    blobClose(s);
    return 1;
  }
  std::memset(static_cast<void*>(x), 0, sizeof *x);
  x->db = db;
  x->flags = flags;
  x->list = list;
  proxySkipStreamHeader(s);
  // The first command is read before anything is created, so a stream without a readable one
  // leaves no empty wrapper block behind.
  if (!proxyReadCommand(s, &x->cmd)) {
    blobClose(s);
    delete x;
    return 1;
  }
  // The pieces inherit the look of the entity but not its identity. Handle, extended data and
  // reactors stay with the original, and addPiece gives each piece a handle of its own.
  EntityHeader bottom = *header;
  bottom.handle = DbHandle{};
  bottom.xdict = DbHandle{};
  bottom.plotStyle = DbHandle{};
  // The entity's own true colour goes on to its pieces; nothing else of the word does.
  if (!entHasTrueColor(bottom.extraWord)) bottom.extraWord = 0;
  bottom.xdata = nullptr;
  bottom.reactorCount = 0;
  bottom.reactors = nullptr;
  bottom.flags &= uint8_t(ENT_FLAG_INVISIBLE | ENT_FLAG_PAPER);
  bool ready = pushAttributes(*x, bottom);
  // A given handle puts the pieces right after that entity; otherwise the first one is appended at
  // the end of the list.
  if (handle && !dbHandleIsNull(*handle)) {
    x->insertion = *handle;
    x->insertFlag = true;
  }
  if (ready && (flags & PROXY_EXPLODE_WRAPPER)) {
    EntityHeader inner = bottom;
    inner.flags &= uint8_t(~ENT_FLAG_PAPER);
    // This frame is marked as not coming from a clip and does not count in clipDepth, so it stays
    // until freeStacks.
    ready = pushList(*x, 0) && pushAttributes(*x, inner);
    DbList* block = nullptr;
    if (ready)
      ready = createWrapper(db, x->list, &x->lists->insertion, &x->insertion, 1, header->flags & ENT_FLAG_PAPER, &block,
                            nullptr) &&
              block;
    if (ready) {
      x->list = block;
      x->insertFlag = true;
    }
  }
  while (ready) {
    if (x->matrices) proxyTransformCommand(&x->cmd, x->matrices->m);
    handleCommand(*x, s);
    // Frees the boundary of a clip command that did not hand it over to a filter, before the next
    // command is read into the same struct.
    destroyClipPoints(x->cmd);
    if (!proxyReadCommand(s, &x->cmd)) break;
  }
  // The read that ended the loop may have left clip points behind.
  destroyClipPoints(x->cmd);
  freeStacks(*x);
  blobClose(s);
  delete x;
  return 1;
}

// Tries the class table for a readable name and falls back to the number, as in "kind 512". Kind
// 498 is named directly, without looking in the table.
void proxyNoteNotDrawn(DrawingDb* db, int16_t kind) {
  if (!db) return;
  ClassRecord c;
  std::string name = kind == 498 ? "ACAD_PROXY_ENTITY" : "";
  if (name.empty() && dbFindClassByNumber(db, kind, &c)) name = c.dxfName;
  if (name.empty()) name = "kind " + std::to_string(kind);
  engNote(("entities of class " + name + " carry no graphics of their own; they are not drawn").c_str());
}

// Writes SAT texts of one face with loops of edges, with consistent cross references.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "solids/geom/geom_values.h"

// Turns plain lists of points and edges into the SAT text of one body with a single face.
// satPolygon and satCircleLoop fill a SatLoopSpec, whose edges carry ready curve records from
// satStraight or satCircle and vertex numbers counted from 0 within the loop. satFaceText then
// gives each record its index, writes the records with references to those indices and joins them
// in index order behind a header. An edge must name vertices of its own loop, since its numbers
// are added to the loop's first vertex index unchecked.
struct SatEdgeSpec {
  std::string curve;   // a curve record, e.g. "straight-curve $-1 0 0 0 1 0 0 I I"
  int v0 = 0, v1 = 0;  // vertex numbers of the loop
  const char* coedgeSense = "forward";
  const char* edgeSense = "forward";
  int sameEdgeAs = -1;  // reuse the edge of an earlier entry of the loop (a seam)
};

struct SatLoopSpec {
  std::vector<aPoint> vertices;
  std::vector<SatEdgeSpec> edges;
};

inline std::string satNum(double v) {
  char b[64];
  // Seventeen significant digits bring a double back unchanged when it is read, so values computed
  // by a test match the parsed ones.
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

inline std::string satStraight(const aPoint& a, const aPoint& b) {
  return "straight-curve $-1 " + satNum(a.x) + " " + satNum(a.y) + " " + satNum(a.z) + " " + satNum(b.x - a.x) + " " +
         satNum(b.y - a.y) + " " + satNum(b.z - a.z) + " I I";
}

// The length of major is the radius, because the ratio written after it is 1.
inline std::string satCircle(const aPoint& c, const aVector& n, const aVector& major) {
  return "ellipse-curve $-1 " + satNum(c.x) + " " + satNum(c.y) + " " + satNum(c.z) + " " + satNum(n.x) + " " +
         satNum(n.y) + " " + satNum(n.z) + " " + satNum(major.x) + " " + satNum(major.y) + " " + satNum(major.z) +
         " 1 I I";
}

// Version-400 text: body 0, lump 1, shell 2, face 3, surface 4, then the loops.
inline std::string satFaceText(const std::string& surface, const std::vector<SatLoopSpec>& loops,
                               const char* faceSense = "forward") {
  std::vector<std::string> rec(5);
  auto ref = [](int i) { return "$" + std::to_string(i); };
  int next = 5;
  std::vector<int> loopIdx;
  for (size_t l = 0; l < loops.size(); l++) {
    const SatLoopSpec& L = loops[l];
    size_t n = L.edges.size();
    // Each loop takes one block of indices. A triangle as first loop gets loop 5, coedges 6 to 8,
    // edges 9 to 11, vertices 12 to 14, points 15 to 17 and curves 18 to 20.
    int li = next++;
    int c0 = next;
    next += static_cast<int>(n);
    std::vector<int> edgeIdx(n), curveIdx(n);
    for (size_t i = 0; i < n; i++)
      if (L.edges[i].sameEdgeAs < 0) edgeIdx[i] = next++;
    // Runs after the new edges have their numbers, so a seam entry can copy one without using up
    // an index.
    for (size_t i = 0; i < n; i++)
      if (L.edges[i].sameEdgeAs >= 0) edgeIdx[i] = edgeIdx[L.edges[i].sameEdgeAs];
    int v0 = next;
    next += static_cast<int>(L.vertices.size());
    int p0 = next;
    next += static_cast<int>(L.vertices.size());
    for (size_t i = 0; i < n; i++)
      if (L.edges[i].sameEdgeAs < 0) curveIdx[i] = next++;
    rec.resize(next);
    loopIdx.push_back(li);
    // NEXT holds the place of the following loop, whose index is not known until this block is
    // laid out.
    rec[li] = "loop $-1 NEXT " + ref(c0) + " $3";
    for (size_t i = 0; i < n; i++) {
      int ci = c0 + static_cast<int>(i);
      // The modulo closes the ring at both ends, and adding n keeps the previous index from going
      // negative. A single edge becomes its own next and previous.
      int cn = c0 + static_cast<int>((i + 1) % n), cp = c0 + static_cast<int>((i + n - 1) % n);
      rec[ci] = "coedge $-1 " + ref(cn) + " " + ref(cp) + " $-1 " + ref(edgeIdx[i]) + " " + L.edges[i].coedgeSense +
                " " + ref(li) + " $-1";
      // A seam entry writes a coedge but no edge or curve, so the shared edge refers back to the
      // first coedge that uses it.
      if (L.edges[i].sameEdgeAs < 0) {
        rec[edgeIdx[i]] = "edge $-1 " + ref(v0 + L.edges[i].v0) + " " + ref(v0 + L.edges[i].v1) + " " + ref(ci) + " " +
                          ref(curveIdx[i]) + " " + L.edges[i].edgeSense;
        rec[curveIdx[i]] = L.edges[i].curve;
      }
    }
    for (size_t k = 0; k < L.vertices.size(); k++) {
      rec[v0 + k] = "vertex $-1 $-1 " + ref(p0 + static_cast<int>(k));
      const aPoint& p = L.vertices[k];
      rec[p0 + k] = "point $-1 " + satNum(p.x) + " " + satNum(p.y) + " " + satNum(p.z);
    }
  }
  for (size_t l = 0; l < loopIdx.size(); l++) {
    std::string& r = rec[loopIdx[l]];
    r.replace(r.find("NEXT"), 4, l + 1 < loopIdx.size() ? ref(loopIdx[l + 1]) : "$-1");
  }
  rec[0] = "body $-1 $1 $-1 $-1";
  rec[1] = "lump $-1 $-1 $2 $0";
  rec[2] = "shell $-1 $-1 $-1 $3 $-1 $1";
  rec[3] = "face $-1 $-1 " + (loopIdx.empty() ? std::string("$-1") : ref(loopIdx[0])) + " $2 $-1 $4 " + faceSense +
           " single";
  rec[4] = surface;
  std::string text = "400 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n";
  for (size_t i = 0; i < rec.size(); i++) text += "-" + std::to_string(i) + " " + rec[i] + " #\n";
  return text + "End-of-ACIS-data\n";
}

// A polygon loop of straight edges through the points in order.
inline SatLoopSpec satPolygon(const std::vector<aPoint>& pts) {
  SatLoopSpec L;
  L.vertices = pts;
  for (size_t i = 0; i < pts.size(); i++) {
    SatEdgeSpec e;
    e.curve = satStraight(pts[i], pts[(i + 1) % pts.size()]);
    e.v0 = static_cast<int>(i);
    e.v1 = static_cast<int>((i + 1) % pts.size());
    L.edges.push_back(e);
  }
  return L;
}

// A loop of one closed circular edge starting at c + major.
inline SatLoopSpec satCircleLoop(const aPoint& c, const aVector& n, const aVector& major, const char* sense) {
  SatLoopSpec L;
  // The one vertex has number 0, which is also the default of v0 and v1, so the edge starts and
  // ends there.
  L.vertices.push_back(c + major);
  SatEdgeSpec e;
  e.curve = satCircle(c, n, major);
  e.coedgeSense = sense;
  L.edges.push_back(e);
  return L;
}

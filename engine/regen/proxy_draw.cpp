#include "engine/regen/proxy_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/regen/clip.h"
#include "engine/regen/curves.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/polyline.h"
#include "engine/regen/proxy_explode.h"
#include "engine/regen/proxy_stream.h"
#include "engine/regen/rays.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/regen_work.h"
#include "engine/regen/walk.h"
#include "engine/text/text.h"
#include "engine/text/text_style.h"
#include "engine/core/error_codes.h"

void proxyLinetypeByIndex(DrawingDb* db, int32_t index, LinetypeRecord* linetype) {
  if (index == PROXY_LINETYPE_BYLAYER || index == PROXY_LINETYPE_BYBLOCK) {
    DbHandle h{};
    if (tblFindLinetypeByName(db, index == PROXY_LINETYPE_BYLAYER ? "BYLAYER" : "BYBLOCK", &h))
      tblFindLinetype(db, &h, linetype);
    return;
  }
  if (index < 0 || !tblRewindLinetypes(db)) return;
  // The record at that position; an index past the table leaves the last one read.
  for (int32_t i = 0; i <= index; ++i)
    if (!tblNextLinetype(db, linetype)) return;
}

int16_t proxyLayerColorAndLinetype(DrawingDb* db, int32_t index, int16_t* colour, LinetypeRecord* linetype) {
  LayerRecord layer;
  if (proxyLayerByIndex(db, index < 0 ? 0 : index, &layer) <= 0) return 0;
  *colour = layer.colour;
  return tblFindLinetype(db, &layer.linetype, linetype);
}

namespace {

struct ProxyDraw {
  DrawingDb* db;
  RegenState* st;
  const double (*block)[4];
  Mat4* viewports;
  int nviewports;
  DrawingDb* hostDb;
  int16_t byBlockColour;
  int16_t layerColour;
  int16_t colourMode;
  LinetypeRecord linetype;
  EntityHeader* header;
  bool clipped;
  // The stream's own fill command turned filling on: its shell faces are filled too.
  bool streamFill;
  // The stream's matrix stack: each entry maps stream coordinates to entity coordinates.
  // block and viewports point at the caller's matrices while it is empty, else at the
  // products with its top.
  struct Frame {
    Mat4 m;
  };
  std::vector<Frame> stack;
  const double (*callerBlock)[4];
  Mat4* callerViewports;
  Mat4 placedBlock;
  Mat4 placedViewports[REGEN_MAX_VIEWPORTS];
};

// Makes the top of the stack (when there is one) go before the caller's transforms.
void applyStack(ProxyDraw& d) {
  if (d.stack.empty()) {
    d.block = d.callerBlock;
    d.viewports = d.callerViewports;
    return;
  }
  const Mat4& top = d.stack.back().m;
  matMultiply(top, d.callerBlock, d.placedBlock);
  for (int i = 0; i < d.nviewports; ++i) matMultiply(top, d.callerViewports[i], d.placedViewports[i]);
  d.block = d.placedBlock;
  d.viewports = d.placedViewports;
}

// A pushed matrix applies inside the ones pushed before it: stream points go through the new
// matrix first.
void pushMatrix(ProxyDraw& d, const Mat4 m) {
  ProxyDraw::Frame f;
  if (d.stack.empty())
    std::memcpy(f.m, m, sizeof f.m);
  else
    matMultiply(m, d.stack.back().m, f.m);
  d.stack.push_back(f);
  applyStack(d);
}

// Colours outside the map draw in 7 rather than reading past it.
void sendColour(ProxyDraw& d, int32_t c) {
  if (c < 0 || c > 255) c = 7;
  regenSetColor(d.db, engColorMap[c]);
}

void segment(ProxyDraw& d, const double a[3], const double b[3]) {
  double p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
  // Every segment starts its pattern afresh.
  int32_t serial = ++d.st->entitySerial;
  regenDrawLine(d.db, p, q, d.block, d.viewports, &d.linetype, d.hostDb, nullptr, serial, 0);
}

// Draws an arc about centre in the plane of normal; 0 when the matrices cannot be had.
int16_t arc(ProxyDraw& d, const double centre[3], const double normal[3], double radius, double start, double end) {
  Mat4 f, frame;
  matFromExtrusion(normal, f);
  matTranslate(centre, f);
  matMultiply(f, d.block, frame);
  auto* m = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(d.nviewports)));
  if (!m) {
    engReportNoMemory(ENG_ERR_PROXY_ARC_MATRICES);
    return 0;
  }
  for (int i = 0; i < d.nviewports; ++i) matMultiply(f, d.viewports[i], m[i]);
  const double origin[3] = {0, 0, 0};
  curveDrawArc(d.db, origin, start, end, radius, frame, m, 1, 0, &d.linetype, d.hostDb, nullptr, nullptr,
               d.header ? d.header->ltscale : 1.0);
  hostFree(m);
  return 1;
}

// The point p (world) in the plane frame of normal about centre.
void toPlane(const double normal[3], const double centre[3], const double p[3], double out[2]) {
  Mat4 a;
  matFromExtrusion(normal, a);
  const double v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
  // The axis matrix is orthonormal: its inverse is its transpose.
  out[0] = v[0] * a[0][0] + v[1] * a[0][1] + v[2] * a[0][2];
  out[1] = v[0] * a[1][0] + v[1] * a[1][1] + v[2] * a[1][2];
}

int16_t circleOrArc(ProxyDraw& d, const ProxyCommand& c) {
  constexpr double kTwoPi = CURVE_TWO_PI;
  if (c.opcode == PROXY_OP_CIRCLE) return arc(d, c.points[0], c.points[1], c.radius, 0, kTwoPi);
  if (c.opcode == PROXY_OP_ARC) {
    double dir[2];
    const double zero[3] = {0, 0, 0};
    toPlane(c.points[1], zero, c.points[2], dir);
    double start = std::atan2(dir[1], dir[0]);
    return arc(d, c.points[0], c.points[1], c.radius, start, start + c.sweep);
  }
  const double* p1 = c.points[0];
  const double* p2 = c.points[1];
  const double* p3 = c.points[2];
  double u[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]}, w[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  double n[4];
  vecCross(u, w, n);
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0)) return 1;  // collinear points: no circle
  for (int k = 0; k < 3; ++k) n[k] /= len;
  double centre[3];
  vecCircleCentre(p1, p2, p3, n, centre);
  double radius = vecDistance(p2, centre);
  if (!std::isfinite(radius)) return 1;
  if (c.opcode == PROXY_OP_CIRCLE_3P) return arc(d, centre, n, radius, 0, kTwoPi);
  double q[3][2];
  for (int k = 0; k < 3; ++k) toPlane(n, centre, c.points[k], q[k]);
  double a1 = std::atan2(q[0][1], q[0][0]), a2 = std::atan2(q[1][1], q[1][0]), a3 = std::atan2(q[2][1], q[2][0]);
  double s, e;
  proxyArcSweep(a1, a2, a3, &s, &e);
  return arc(d, centre, n, radius, s, e);
}

void polyline(ProxyDraw& d, BlobStream* s, const ProxyCommand& c) {
  double p[3], q[3];
  if (c.count < 1 || !proxyReadPoint3d(s, p)) return;
  for (int32_t i = 1; i < c.count; ++i) {
    if (!proxyReadPoint3d(s, q)) return;
    segment(d, p, q);
    std::memcpy(p, q, sizeof p);
  }
}

void polygon(ProxyDraw& d, BlobStream* s, const ProxyCommand& c) {
  int32_t n = c.count;
  if (n < 1 || n > 65535) {
    blobSeek(s, c.next);
    return;
  }
  auto* pts = static_cast<double(*)[3]>(hostMalloc(sizeof(double[3]) * size_t(n)));
  if (!pts) {
    // Skip the points, so that the next command is read from its own start.
    blobSeek(s, c.next);
    return;
  }
  int32_t got = 0;
  while (got < n && proxyReadPoint3d(s, pts[got])) ++got;
  if (got == n) {
    if (d.db->headerVars && d.db->headerVars->FILLMODE == 1) {
      const uint16_t count = uint16_t(n);
      regenFillPolyPolygon(d.db, pts, &count, 1, d.viewports);
    } else {
      for (int32_t i = 0; i < n; ++i) segment(d, pts[i], pts[(i + 1) % n]);
    }
  }
  hostFree(pts);
}

// Layer, linetype and colour of edge or face e, as the body's arrays give them.
void bodyAttributes(ProxyDraw& d, int32_t e, const int16_t* layers, const int16_t* linetypes, const int16_t* colours) {
  if (layers) {
    proxyLayerColorAndLinetype(d.db, layers[e], &d.layerColour, &d.linetype);
    if (d.colourMode == 256) sendColour(d, d.layerColour);
  }
  if (linetypes) proxyLinetypeByIndex(d.db, linetypes[e], &d.linetype);
  if (colours) sendColour(d, colours[e]);
}

void mesh(ProxyDraw& d, BlobStream* s, const ProxyCommand& c) {
  const int32_t R = c.rows, C = c.columns;
  ProxyMesh m;
  if (!proxyReadMesh(s, C, R, &m)) {
    blobSeek(s, c.next);  // a body that cannot be read is passed over whole
    return;
  }
  auto vtx = [&](int32_t r, int32_t col) { return m.vertices + 3 * (size_t(r) * C + col); };
  auto edge = [&](int32_t e, const double* a, const double* b) {
    if (m.edgeVisibility && m.edgeVisibility[e] == 0) return;
    bodyAttributes(d, e, m.edgeLayers, m.edgeLinetypes, m.edgeColours);
    segment(d, a, b);
  };
  int32_t e = 0;
  for (int32_t r = 0; r < R; ++r)
    for (int32_t col = 0; col + 1 < C; ++col, ++e) edge(e, vtx(r, col), vtx(r, col + 1));
  for (int32_t col = 0; col < C; ++col)
    for (int32_t r = 0; r + 1 < R; ++r, ++e) edge(e, vtx(r, col), vtx(r + 1, col));
  int32_t f = 0;
  for (int32_t r = 0; r + 1 < R; ++r)
    for (int32_t col = 0; col + 1 < C; ++col, ++f) {
      if (m.faceVisibility && m.faceVisibility[f] == 0) continue;
      bodyAttributes(d, f, m.faceLayers, nullptr, m.faceColours);
      if (d.db->headerVars && d.db->headerVars->FILLMODE) {
        regenFillQuad(d.db, vtx(r, col), vtx(r, col + 1), vtx(r + 1, col), vtx(r + 1, col + 1), d.viewports);
      } else {
        double ring[4][3];
        std::memcpy(ring[0], vtx(r, col), 24);
        std::memcpy(ring[1], vtx(r, col + 1), 24);
        std::memcpy(ring[2], vtx(r + 1, col + 1), 24);
        std::memcpy(ring[3], vtx(r + 1, col), 24);
        // The outline is drawn continuous whatever the current linetype.
        plineDrawOutline(d.db, ring, 4, d.block, d.viewports, nullptr, d.hostDb);
      }
    }
  proxyFreeMesh(&m);
}

// With the fill mode on, each face of a shell is filled with its holes (the faces of a table's
// cells, a leader's arrowhead) and its edges are not drawn, as a filled polygon's are not.
void fillShell(ProxyDraw& d, const ProxyShell& sh) {
  std::vector<double> pts;
  std::vector<uint16_t> counts;
  auto flush = [&]() {
    if (!counts.empty())
      regenFillPolyPolygon(d.db, reinterpret_cast<const double(*)[3]>(pts.data()), counts.data(),
                           int32_t(counts.size()), d.viewports);
    pts.clear();
    counts.clear();
  };
  int32_t f = 0;
  for (int32_t i = 0; i < sh.listLength;) {
    const int32_t n = sh.faceList[i];
    const int32_t k = n < 0 ? -n : n;
    if (k == 0 || int64_t(i) + 1 + k > sh.listLength) break;
    const int32_t* idx = sh.faceList + i + 1;
    bool valid = k >= 3 && k <= 65535;
    for (int32_t j = 0; j < k; ++j) valid = valid && idx[j] >= 0 && idx[j] < sh.vertexCount;
    if (n > 0) {
      flush();
      if (sh.faceVisibility && f < sh.faceCount && sh.faceVisibility[f] == 0) valid = false;
      if (valid && f < sh.faceCount) bodyAttributes(d, f, sh.faceLayers, nullptr, sh.faceColours);
      ++f;
      if (!valid) {
        // The holes of a face not drawn go with it.
        i += 1 + k;
        while (i < sh.listLength && sh.faceList[i] < 0) i += 1 - sh.faceList[i];
        continue;
      }
    }
    if (valid && (n > 0 || !counts.empty())) {
      for (int32_t j = 0; j < k; ++j) pts.insert(pts.end(), sh.vertices + 3 * idx[j], sh.vertices + 3 * idx[j] + 3);
      counts.push_back(uint16_t(k));
    }
    i += 1 + k;
  }
  flush();
}

void shell(ProxyDraw& d, BlobStream* s, const ProxyCommand& c) {
  ProxyShell sh;
  if (!proxyReadShell(s, c.count, &sh)) {
    blobSeek(s, c.next);
    return;
  }
  if (d.streamFill && d.db->headerVars && d.db->headerVars->FILLMODE == 1) {
    fillShell(d, sh);
    proxyFreeShell(&sh);
    return;
  }
  int32_t e = 0;
  for (int32_t i = 0; i < sh.listLength;) {
    int32_t n = sh.faceList[i];
    int32_t k = n < 0 ? -n : n;
    // A group of 0, or one running past the list, ends the walk.
    if (k == 0 || int64_t(i) + 1 + k > sh.listLength) break;
    const int32_t* idx = sh.faceList + i + 1;
    bool valid = true;
    for (int32_t j = 0; j < k; ++j) valid = valid && idx[j] >= 0 && idx[j] < sh.vertexCount;
    for (int32_t j = 0; j < k; ++j, ++e) {
      if (n < 0 || !valid) continue;  // hole edges are counted but not drawn
      if (sh.edgeVisibility && e < sh.edgeCount && sh.edgeVisibility[e] == 0) continue;
      if (e < sh.edgeCount) bodyAttributes(d, e, sh.edgeLayers, sh.edgeLinetypes, sh.edgeColours);
      segment(d, sh.vertices + 3 * idx[j], sh.vertices + 3 * idx[(j + 1) % k]);
    }
    i += 1 + k;
  }
  proxyFreeShell(&sh);
}

void pushClip(ProxyDraw& d, ProxyCommand& c) {
  if (d.clipped) {
    regenPopClip(d.st);
    d.clipped = false;
  }
  MemBlob* in = c.clip.points;
  c.clip.points = nullptr;
  if (!in) return;
  std::vector<double> xy;
  BlobStream* r = blobOpenRead(in);
  double p[2];
  while (r && blobReadPoint2(r, p)) xy.push_back(p[0]), xy.push_back(p[1]);
  if (r) blobClose(r);
  blobDestroy(in);
  if (xy.size() == 4) xy = {xy[0], xy[1], xy[0], xy[3], xy[2], xy[3], xy[2], xy[1]};
  if (xy.size() < 6) return;
  MemBlob* b = blobCreate(4096);
  BlobStream* w = b ? blobOpenWrite(b) : nullptr;
  if (!w) {
    if (b) blobDestroy(b);
    return;
  }
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const double q[3] = {xy[i], xy[i + 1], 0};
    blobWritePoint3(w, q);
  }
  blobCloseWrite(w);
  regenPushClip(d.st, b, d.viewports);
  d.clipped = true;
  // From now on the segment clipper grows the extents by the clipped pieces.
  if (gEngine->currentHeader) gEngine->currentHeader->flags |= ENT_FLAG_PROXY_CLIP;
  blobDestroy(b);
}

// A text of the stream in a scratch style "STANDARD" whose font is "txt" or the command's own.
// A normal other than +z sets the text in that plane: the position is taken into the plane's
// frame and the frame goes before the block transform.
void text(ProxyDraw& d, ProxyCommand& c) {
  StyleRecord& style = d.st->work->proxyTextStyle;
  Mat4* views = d.st->work->proxyTextViews;
  tblInitStyle(&style);
  std::strcpy(style.name, "STANDARD");
  std::strcpy(style.fontFile, "txt");
  c.font[PROXY_FONT_CAPACITY - 1] = 0;
  const bool text2 = c.opcode == PROXY_OP_TEXT2 || c.opcode == PROXY_OP_UNICODE_TEXT2;
  if (text2 && c.font[0]) std::strcpy(style.fontFile, c.font);
  char face[512];
  TextStyleInfo info;
  textStyleFromRecord(&style, &info, face);
  c.text[PROXY_TEXT_CAPACITY - 1] = 0;

  const double* n = c.points[1];
  bool tilted = !text2 ? (n[0] != 0 || n[1] != 0 || n[2] != 1)
                       : (std::fabs(n[0]) > 1e-7 || std::fabs(n[1]) > 1e-7 || std::fabs(n[2] - 1) > 1e-7);
  double insert[3] = {c.points[0][0], c.points[0][1], c.points[0][2]};
  double dir[3] = {c.points[2][0], c.points[2][1], c.points[2][2]};
  Mat4 m;
  if (tilted) {
    Mat4 a;
    matFromExtrusion(n, a);
    // The frame is orthonormal: world to plane is its transpose.
    double p[3], q[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = insert[0] * a[k][0] + insert[1] * a[k][1] + insert[2] * a[k][2];
      q[k] = dir[0] * a[k][0] + dir[1] * a[k][1] + dir[2] * a[k][2];
    }
    std::memcpy(insert, p, sizeof insert);
    std::memcpy(dir, q, sizeof dir);
    matMultiply(a, d.block, m);
  } else {
    std::memcpy(m, d.block, sizeof m);
  }
  TextParams params{};
  params.height = c.height;
  params.rotation = std::atan2(dir[1], dir[0]);
  params.widthFactor = c.widthFactor;
  params.oblique = c.oblique;
  for (int v = 0; v < d.nviewports; ++v) std::memcpy(views[v], d.st->viewports[v].matrix, sizeof(Mat4));
  gText.view.viewportCount = uint16_t(d.nviewports);
  gText.view.viewportMatrices = views;
  gText.view.modelSpace = d.st->paperSpace ? 0 : 1;
  gText.view.singleViewport = d.nviewports <= 1 ? 1 : 0;
  gText.view.curveScale = d.st->curveScale;
  textDrawString(d.db, insert, c.text, &info, &params, m, 0);
}

}  // namespace

int16_t regenDrawProxyGraphics(DrawingDb* db, MemBlob* graphics, const Mat4 block, Mat4* viewports,
                               const LinetypeRecord* linetype, DrawingDb* hostDb, int16_t byBlockColour,
                               int16_t layerColour, EntityHeader* header) {
  RegenState* st = db ? db->regenState : nullptr;
  if (!st || !graphics || !viewports) return 0;
  BlobStream* s = blobOpenRead(graphics);
  if (!s) return 0;
  if (!proxySkipStreamHeader(s)) {
    blobClose(s);
    return 0;
  }
  auto* cmd = static_cast<ProxyCommand*>(hostMalloc(sizeof(ProxyCommand)));
  if (!cmd) {
    blobClose(s);
    engReportNoMemory(ENG_ERR_PROXY_ARC_MATRICES);
    return 0;
  }
  std::memset(static_cast<void*>(cmd), 0, sizeof *cmd);
  ProxyDraw d{};
  d.db = db;
  d.st = st;
  d.block = block;
  d.viewports = viewports;
  d.callerBlock = block;
  d.callerViewports = viewports;
  d.nviewports = st->viewportsInUse > 0 ? st->viewportsInUse : 1;
  if (d.nviewports > REGEN_MAX_VIEWPORTS) d.nviewports = REGEN_MAX_VIEWPORTS;
  d.hostDb = hostDb;
  d.byBlockColour = byBlockColour;
  d.layerColour = layerColour;
  d.colourMode = 256;
  if (linetype)
    d.linetype = *linetype;
  else
    tblInitLinetype(&d.linetype);
  d.header = header;
  const int16_t savedFill = db->headerVars ? db->headerVars->FILLMODE : 0;
  int16_t result = 1;
  while (result && proxyReadCommand(s, cmd)) {
    ProxyCommand& c = *cmd;
    switch (c.opcode) {
      case PROXY_OP_CIRCLE:
      case PROXY_OP_ARC:
      case PROXY_OP_CIRCLE_3P:
      case PROXY_OP_ARC_3P:
        result = circleOrArc(d, c);
        break;
      case PROXY_OP_POLYLINE:
        polyline(d, s, c);
        break;
      case PROXY_OP_POLYLINE_NORMAL:
        polyline(d, s, c);
        blobSeek(s, c.next);
        break;
      case PROXY_OP_POLYGON:
        polygon(d, s, c);
        break;
      case PROXY_OP_MESH:
        mesh(d, s, c);
        break;
      case PROXY_OP_SHELL:
        shell(d, s, c);
        break;
      case PROXY_OP_TEXT:
      case PROXY_OP_TEXT2:
      case PROXY_OP_UNICODE_TEXT:
      case PROXY_OP_UNICODE_TEXT2:
        text(d, c);
        break;
      case PROXY_OP_XLINE:
      case PROXY_OP_RAY: {
        const double dir[3] = {c.points[1][0] - c.points[0][0], c.points[1][1] - c.points[0][1],
                               c.points[1][2] - c.points[0][2]};
        regenDrawRayXline(db, c.opcode == PROXY_OP_RAY ? int16_t(ENT_RAY) : int16_t(ENT_XLINE), c.points[0], dir,
                          d.block, d.viewports, &d.linetype, d.hostDb);
        break;
      }
      case PROXY_OP_COLOR:
      case PROXY_OP_TRUE_COLOR: {
        // An index, BYLAYER or BYBLOCK as a colour number; an RGB as the index nearest to it
        // for devices without true colours, then the RGB itself for those that have them.
        ProxyColour pc;
        if (!proxyCommandColour(c, &pc)) break;
        d.colourMode = int16_t(pc.number);
        sendColour(d, pc.number == 0 ? d.byBlockColour : pc.number == 256 ? d.layerColour : pc.number);
        if (pc.rgb) regenSendTrueColor(db, pc.rgb & 0xFFFFFF);
        break;
      }
      case PROXY_OP_LAYER:
        proxyLayerColorAndLinetype(db, c.value == -1 ? 0 : c.value, &d.layerColour, &d.linetype);
        if (d.colourMode == 256) sendColour(d, d.layerColour);
        break;
      case PROXY_OP_LINETYPE:
        proxyLinetypeByIndex(db, c.value, &d.linetype);
        break;
      case PROXY_OP_FILL:
        if (db->headerVars) db->headerVars->FILLMODE = int16_t(c.value);
        d.streamFill = c.value == 1;
        break;
      case PROXY_OP_PUSH_CLIP:
        pushClip(d, c);
        break;
      case PROXY_OP_PUSH_MATRIX:
        pushMatrix(d, c.matrix);
        break;
      case PROXY_OP_PUSH_MATRIX_NORMAL: {
        Mat4 a;
        matFromExtrusion(c.points[0], a);
        pushMatrix(d, a);
        break;
      }
      case PROXY_OP_POP_MATRIX:
        if (!d.stack.empty()) d.stack.pop_back();
        applyStack(d);
        break;
      default:
        break;
    }
    // Only a clip push hands over a boundary blob.
    if (c.opcode == PROXY_OP_PUSH_CLIP && c.clip.points) blobDestroy(c.clip.points);
    c.clip.points = nullptr;
  }
  blobClose(s);
  hostFree(cmd);
  // The fill mode and the clip come back on every way out.
  if (db->headerVars) db->headerVars->FILLMODE = savedFill;
  if (d.clipped) regenPopClip(st);
  return result;
}

void regenDrawProxyEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  EntityHeader* h = w->header;
  EntityRecord* r = w->record;
  if (!h || !r) return;
  const uint16_t kind = uint16_t(h->kind);
  MemBlob* graphics = nullptr;
  if (kind == dbClassTypeArcAlignedText(db))
    graphics = r->arcText.graphics;
  else if (kind != dbClassTypeWipeout(db))
    graphics = r->proxy.blob1;
  if (!graphics && kind != dbClassTypeWipeout(db)) proxyNoteNotDrawn(db, int16_t(kind));
  regenDrawProxyGraphics(db, graphics, w->block, w->viewports, w->linetype, w->linetypeDb, w->byBlockColour,
                         w->layer.colour, h);
}

// Enhanced metafile to Windows metafile: replays the records with their mapping state and writes
// 16-bit records in page pixels. Geometry is cut to the page (and clip) with a margin for the pen
// before it is stored, so far-away coordinates cannot wrap; a page too large for 16 bits is
// scaled down through the window extent.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/win/emf_writer.h"
#include "platform/win/le_bytes.h"

namespace {

enum : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETMAPMODE = 0x0103,
  META_SETPOLYFILLMODE = 0x0106,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_INTERSECTCLIPRECT = 0x0416,
  META_POLYPOLYGON = 0x0538,
  META_PATBLT = 0x061D,
};

constexpr int kMmAnisotropic = 8;
constexpr uint32_t kMaxWmfPoints = 0x7FFF;

struct DPoint {
  double x, y;
};

struct EmfObject {
  bool pen;
  uint32_t style;
  int32_t width;  // logical
  COLORREF color;
};

// One conversion at one scale. run() reads the records in order, toDevice turns logical
// coordinates into page pixels, window gives the area they are cut to, and coord scales and rounds
// the result for word. The mapping, object and clip state is not reset by run(), so each
// conversion needs a new Converter.
class Converter {
 public:
  Converter(const uint8_t* p, size_t n, double scale) : p_(p), n_(n), scale_(scale) {}

  bool run();
  std::vector<uint8_t> out;
  double maxMagnitude = 0;

 private:
  // ---- WMF output
  void begin(uint16_t fn) {
    // The size is unknown until end() patches it in at recStart_. There is one recStart_, so a
    // record must be ended before the next begins.
    recStart_ = out.size();
    lePut32(out, 0);
    lePut16(out, fn);
  }
  void word(int32_t v) { lePut16(out, (uint32_t)(uint16_t)(int16_t)v); }
  void end() {
    // Sizes count 16-bit words and include the size and function fields: a restore with one
    // parameter is 8 bytes, so 4.
    uint32_t words = (uint32_t)((out.size() - recStart_) / 2);
    leSet32(out, recStart_, words);
    maxRecord_ = std::max(maxRecord_, words);
  }
  // Divides by the scale and rounds halves up: 40001 at scale 2 gives 20001. A value outside 16
  // bits is clamped to keep the cast defined, and overflow_ makes run() fail at its end.
  int32_t coord(double v) {
    double s = std::floor(v / scale_ + 0.5);
    maxMagnitude = std::max(maxMagnitude, std::fabs(v));
    if (s < -32768 || s > 32767) overflow_ = true;
    return (int32_t)std::clamp(s, -32768.0, 32767.0);
  }
  // WMF create records carry no slot number: the reader puts each new object in the lowest free
  // slot. This search has to make the same choice, or later selections would name the wrong
  // object.
  int takeSlot() {
    for (size_t i = 0; i < used_.size(); ++i)
      if (!used_[i]) {
        used_[i] = true;
        return (int)i;
      }
    used_.push_back(true);
    return (int)used_.size() - 1;
  }
  int createWmfObject(const EmfObject& o);

  // ---- mapping
  DPoint toDevice(int64_t x, int64_t y) const;
  // Pen width in page pixels, not yet divided by scale_. Widths up to 1 count as one pixel in any
  // mapping; otherwise, in the anisotropic mode, a width of 10 with window extent 4 and viewport
  // extent 1 gives 2.5.
  double penDeviceWidth(int32_t w) const {
    if (w <= 1) return 1;
    if (mapMode_ != kMmAnisotropic) return w;
    return std::fabs((double)w * vExt_[0] / wExt_[0]);
  }
  void window(double& l, double& t, double& r, double& b, bool stroked) const;

  // ---- records
  bool lineTo(int32_t x, int32_t y);
  bool polygons(const std::vector<DPoint>& pts, const std::vector<uint32_t>& counts);
  void patBlt(int32_t x, int32_t y, int32_t w, int32_t h);
  void clip(const uint8_t* rec, uint32_t size);
  void select(uint32_t ref);

  const uint8_t* p_;
  size_t n_;
  double scale_;
  size_t recStart_ = 0;
  uint32_t maxRecord_ = 0;
  bool overflow_ = false;
  // Never shrinks, so its size is the highest number of slots in use at once, as the header needs.
  std::vector<bool> used_;
  int32_t pageLeft_ = 0, pageTop_ = 0, pageRight_ = 0, pageBottom_ = 0;  // inclusive
  int mapMode_ = 1;
  // Extents of 0 are never stored, so the divisions by wExt_ have a non-zero divisor.
  int32_t wOrg_[2] = {0, 0}, vOrg_[2] = {0, 0}, wExt_[2] = {1, 1}, vExt_[2] = {1, 1};
  int fillMode_ = 1;
  std::map<uint32_t, EmfObject> emfObjects_;
  std::map<uint32_t, int> wmfOf_;     // EMF slot -> WMF slot
  std::map<uint32_t, int> stockWmf_;  // stock index -> WMF slot
  int curPenWmf_ = -1, curBrushWmf_ = -1;
  double curPenWidth_ = 1;
  bool curPenNull_ = false;
  // The EMF position in page pixels, before any cut; penX_ and penY_ hold the cut and scaled one
  // that the WMF reader has.
  DPoint pos_ = {0, 0};
  // False when the reader's position cannot be relied on, which forces a META_MOVETO before the
  // next line.
  bool havePen_ = false;
  int32_t penX_ = 0, penY_ = 0;  // WMF current position
  bool hasClip_ = false, saved_ = false;
  double clipL_ = 0, clipT_ = 0, clipR_ = 0, clipB_ = 0;
};

// Only the anisotropic mode scales; other modes just shift by the origins. With window origin 100,
// window extent 1000, viewport extent 500 and viewport origin 10, x = 301 gives 201 * 500 / 1000 =
// 100.5, rounded to 101, plus 10: 111.
DPoint Converter::toDevice(int64_t x, int64_t y) const {
  if (mapMode_ != kMmAnisotropic) return {(double)x - wOrg_[0] + vOrg_[0], (double)y - wOrg_[1] + vOrg_[1]};
  return {std::floor(((double)x - wOrg_[0]) * vExt_[0] / wExt_[0] + 0.5) + vOrg_[0],
          std::floor(((double)y - wOrg_[1]) * vExt_[1] / wExt_[1] + 0.5) + vOrg_[1]};
}

// The page (and clip) that geometry is cut to. A stroked outline keeps a margin, so that the cut's
// own edges and the moved caps stay outside; a fill alone is cut exactly.
void Converter::window(double& l, double& t, double& r, double& b, bool stroked) const {
  double m = stroked && !curPenNull_ ? curPenWidth_ / 2 + 2 : 0;
  l = pageLeft_, t = pageTop_, r = pageRight_ + 1.0, b = pageBottom_ + 1.0;
  if (hasClip_) {
    l = std::max(l, clipL_), t = std::max(t, clipT_), r = std::min(r, clipR_), b = std::min(b, clipB_);
  }
  l -= m, t -= m, r += m, b += m;
}

int Converter::createWmfObject(const EmfObject& o) {
  int slot = takeSlot();
  if (o.pen) {
    begin(META_CREATEPENINDIRECT);
    word((int32_t)o.style);
    // Widths 0 and 1 are written unscaled; a wider pen never falls below 1, so one 3 pixels wide
    // at scale 4 is written as 1.
    double w = penDeviceWidth(o.width);
    // The record holds a 16-bit width: wider pens are held at the largest.
    int32_t ww = o.width <= 1 ? std::max(o.width, 0) : (int32_t)std::clamp(std::floor(w / scale_ + 0.5), 1.0, 32767.0);
    word(ww);
    word(0);
    word((int32_t)(o.color & 0xFFFF));
    word((int32_t)(o.color >> 16));
    end();
  } else {
    begin(META_CREATEBRUSHINDIRECT);
    word((int32_t)o.style);
    word((int32_t)(o.color & 0xFFFF));
    word((int32_t)(o.color >> 16));
    word(0);
    end();
  }
  return slot;
}

// Stock references have the high bit set and become real WMF objects at first use. Their create
// record is complete before the select record begins. Unknown stock numbers and unknown slots
// leave the selection as it is.
void Converter::select(uint32_t ref) {
  int wmf = -1;
  bool isPen = false, isNull = false;
  double width = 1;
  if (ref & kEmfStockObject) {
    uint32_t stock = ref & 0x7FFFFFFFu;
    EmfObject o;
    switch (stock) {
      case 0:
        o = {false, 0, 0, 0xFFFFFF};
        break;  // white brush
      case 4:
        o = {false, 0, 0, 0};
        break;  // black brush
      case 5:
        o = {false, 1, 0, 0};
        break;  // null brush
      case 6:
        o = {true, 0, 0, 0xFFFFFF};
        break;  // white pen
      case 7:
        o = {true, 0, 0, 0};
        break;  // black pen
      case 8:
        o = {true, 5, 0, 0};
        break;  // null pen: WMF has no stock selection
      default:
        return;
    }
    auto it = stockWmf_.find(stock);
    if (it == stockWmf_.end()) it = stockWmf_.emplace(stock, createWmfObject(o)).first;
    wmf = it->second;
    isPen = o.pen;
    isNull = o.pen && o.style == 5;
  } else {
    auto it = wmfOf_.find(ref);
    auto eo = emfObjects_.find(ref);
    if (it == wmfOf_.end() || eo == emfObjects_.end()) return;
    wmf = it->second;
    isPen = eo->second.pen;
    isNull = isPen && eo->second.style == 5;
    width = penDeviceWidth(eo->second.width);
  }
  begin(META_SELECTOBJECT);
  word(wmf);
  end();
  // Some readers (Inkscape) end the path they are building at a selection and start the next
  // line nowhere: the position is written again before the next line.
  havePen_ = false;
  if (isPen) {
    curPenWmf_ = wmf;
    curPenWidth_ = width;
    curPenNull_ = isNull;
  } else {
    curBrushWmf_ = wmf;
  }
}

// Replaces the clip. META_INTERSECTCLIPRECT can only narrow a clip, so the old one is undone by
// restoring the state saved before it, and a new save is made for the next change.
void Converter::clip(const uint8_t* rec, uint32_t size) {
  if (size < 16) return;
  uint32_t cb = leGet32(rec + 8);
  bool has = false;
  double l = 0, t = 0, r = 0, b = 0;
  if (cb >= 32 + 16 && size >= 16 + cb) {
    const uint8_t* rgn = rec + 16;
    uint32_t count = leGet32(rgn + 8);
    if (count >= 1) {
      // The bounding rectangle of the region serves: the program only clips to rectangles.
      l = leGetI32(rgn + 16), t = leGetI32(rgn + 20), r = leGetI32(rgn + 24), b = leGetI32(rgn + 28);
      has = true;
    }
  }
  if (saved_) {
    begin(META_RESTOREDC);
    word(-1);
    end();
    saved_ = false;
  }
  hasClip_ = has;
  if (has) {
    clipL_ = l, clipT_ = t, clipR_ = r, clipB_ = b;
    begin(META_SAVEDC);
    end();
    saved_ = true;
    begin(META_INTERSECTCLIPRECT);
    word(coord(b));
    word(coord(r));
    word(coord(t));
    word(coord(l));
    end();
  }
  // A restore brings back the objects of the save; select the current ones again.
  if (curPenWmf_ >= 0) {
    begin(META_SELECTOBJECT);
    word(curPenWmf_);
    end();
  }
  if (curBrushWmf_ >= 0) {
    begin(META_SELECTOBJECT);
    word(curBrushWmf_);
    end();
  }
  // The restore also brings back the fill mode of the save, so the current one is written again.
  begin(META_SETPOLYFILLMODE);
  word(fillMode_);
  end();
  havePen_ = false;
}

// Cuts a line to a rectangle by narrowing the range t0 to t1 along it (Liang-Barsky). From (-10,5)
// to (10,5) with x held to 0..8 and y to 0..10, the left edge gives t0 = 0.5 and the right t1 =
// 0.9, leaving (0,5) to (8,5). False means nothing is left; the ends are then unchanged.
bool clipLine(double& x0, double& y0, double& x1, double& y1, double l, double t, double r, double b) {
  double dx = x1 - x0, dy = y1 - y0, t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double u = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, u);
    else
      t1 = std::min(t1, u);
    if (t0 > t1) return false;
  }
  double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  x0 = ax, y0 = ay, x1 = bx, y1 = by;
  return true;
}

bool Converter::lineTo(int32_t x, int32_t y) {
  DPoint a = pos_, b = toDevice(x, y);
  // Moves on to the uncut end even if nothing is drawn, so the next line starts from its true
  // place.
  pos_ = b;
  double l, t, r, bo;
  window(l, t, r, bo, true);
  if (!clipLine(a.x, a.y, b.x, b.y, l, t, r, bo)) return true;
  int32_t ax = coord(a.x), ay = coord(a.y), bx = coord(b.x), by = coord(b.y);
  // Joined lines need no move between them. A line cut at the page edge ends elsewhere than the
  // next one starts, and the mismatch brings a new move.
  if (!havePen_ || penX_ != ax || penY_ != ay) {
    begin(META_MOVETO);
    word(ay);
    word(ax);
    end();
  }
  begin(META_LINETO);
  // y goes before x in move and line records, unlike polygon points.
  word(by);
  word(bx);
  end();
  havePen_ = true;
  penX_ = bx, penY_ = by;
  return true;
}

// Cuts a closed ring against one edge (a step of Sutherland-Hodgman) and replaces out, which must
// not be the same vector as in. An empty result means the ring lies outside.
template <int Axis, bool KeepGreater>
void clipHalf(std::vector<DPoint>& in, std::vector<DPoint>& out, double bound) {
  out.clear();
  if (in.empty()) return;
  auto c = [](const DPoint& p) { return Axis == 0 ? p.x : p.y; };
  auto inside = [&](const DPoint& p) { return KeepGreater ? c(p) >= bound : c(p) <= bound; };
  // Starting from the last point covers the closing side of the ring.
  DPoint prev = in.back();
  for (const DPoint& cur : in) {
    if (inside(cur) != inside(prev)) {
      // The two points lie on different sides, so the divisor is not 0. From (-10,0) to (10,20)
      // with bound 0 on x, tt = 0.5 and q is (0,10).
      double tt = (bound - c(prev)) / (c(cur) - c(prev));
      DPoint q = {prev.x + tt * (cur.x - prev.x), prev.y + tt * (cur.y - prev.y)};
      // Set exactly, so rounding cannot leave the new point beyond the bound.
      if (Axis == 0)
        q.x = bound;
      else
        q.y = bound;
      out.push_back(q);
    }
    if (inside(cur)) out.push_back(cur);
    prev = cur;
  }
}

// Expects page pixels and counts that add up to no more than pts.size(). Returns false only when
// too many points or rings are left; shapes cut away entirely are a success.
bool Converter::polygons(const std::vector<DPoint>& pts, const std::vector<uint32_t>& counts) {
  double l, t, r, b;
  window(l, t, r, b, true);
  std::vector<std::vector<DPoint>> rings;
  std::vector<DPoint> a, tmp;
  size_t at = 0;
  size_t total = 0;
  for (uint32_t c : counts) {
    a.assign(pts.begin() + at, pts.begin() + at + c);
    at += c;
    clipHalf<0, true>(a, tmp, l);
    clipHalf<0, false>(tmp, a, r);
    clipHalf<1, true>(a, tmp, t);
    clipHalf<1, false>(tmp, a, b);
    if (a.size() < 3) continue;
    total += a.size();
    rings.push_back(a);
  }
  if (rings.empty()) return true;
  if (total > kMaxWmfPoints || rings.size() > kMaxWmfPoints) return false;
  if (rings.size() == 1 && counts.size() == 1) {
    begin(META_POLYGON);
    word((int32_t)rings[0].size());
  } else {
    begin(META_POLYPOLYGON);
    word((int32_t)rings.size());
    for (auto& ring : rings) word((int32_t)ring.size());
  }
  for (auto& ring : rings)
    for (const DPoint& q : ring) {
      word(coord(q.x));
      word(coord(q.y));
    }
  end();
  return true;
}

void Converter::patBlt(int32_t x, int32_t y, int32_t w, int32_t h) {
  // The sums are taken in 64 bits, since x + w may exceed 32.
  DPoint a = toDevice(x, y), b = toDevice((int64_t)x + w, (int64_t)y + h);
  // Negative sizes and mirrored mappings swap the corners, so they are put in order first.
  double l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bo = std::max(a.y, b.y);
  double wl, wt, wr, wb;
  window(wl, wt, wr, wb, false);
  l = std::max(l, wl), t = std::max(t, wt), r = std::min(r, wr), bo = std::min(bo, wb);
  if (l >= r || t >= bo) return;
  // Corners are rounded first and the size is their difference, so neighbours still meet after
  // scaling: edges 0, 4 and 8 at scale 3 become 0, 1 and 3.
  int32_t cl = coord(l), ct = coord(t), cr = coord(r), cb = coord(bo);
  begin(META_PATBLT);
  word((int32_t)(kPatCopy & 0xFFFF));
  word((int32_t)(kPatCopy >> 16));
  word(cb - ct);
  word(cr - cl);
  word(ct);
  word(cl);
  end();
}

bool Converter::run() {
  if (n_ < 88 || leGet32(p_) != EMR_HEADER) return false;
  uint32_t hsize = leGet32(p_ + 4);
  if (hsize < 88 || hsize > n_ || leGet32(p_ + 40) != kEmfSignature) return false;
  pageLeft_ = leGetI32(p_ + 8), pageTop_ = leGetI32(p_ + 12);
  pageRight_ = leGetI32(p_ + 16), pageBottom_ = leGetI32(p_ + 20);
  if (pageRight_ < pageLeft_ || pageBottom_ < pageTop_) {
    pageLeft_ = pageTop_ = 0;
    pageRight_ = pageBottom_ = 0;
  }
  out.clear();
  for (int i = 0; i < 18; ++i) out.push_back(0);  // header, filled at the end

  double pageW = (double)pageRight_ - pageLeft_ + 1, pageH = (double)pageBottom_ - pageTop_ + 1;
  begin(META_SETMAPMODE);
  word(kMmAnisotropic);
  end();
  begin(META_SETWINDOWORG);
  word(coord(pageTop_));
  word(coord(pageLeft_));
  end();
  begin(META_SETWINDOWEXT);
  // At least 1: a page 1 pixel high at scale 3 would round to 0.
  word(std::max<int32_t>(1, coord(pageH)));
  word(std::max<int32_t>(1, coord(pageW)));
  end();

  size_t at = hsize;
  bool sawEof = false;
  std::vector<DPoint> pts;
  std::vector<uint32_t> counts;
  while (at + 8 <= n_ && !sawEof) {
    const uint8_t* rec = p_ + at;
    uint32_t type = leGet32(rec), size = leGet32(rec + 4);
    if (size < 8 || size % 4 || size > n_ - at) return false;
    // A parameter beyond the record's end reads as 0.
    auto param = [&](size_t i) -> int32_t { return 8 + 4 * i + 4 <= size ? leGetI32(rec + 8 + 4 * i) : 0; };
    switch (type) {
      case EMR_EOF:
        sawEof = true;
        break;
      case EMR_SETMAPMODE:
        mapMode_ = param(0);
        break;
      case EMR_SETWINDOWORGEX:
        wOrg_[0] = param(0), wOrg_[1] = param(1);
        break;
      case EMR_SETVIEWPORTORGEX:
        vOrg_[0] = param(0), vOrg_[1] = param(1);
        break;
      case EMR_SETWINDOWEXTEX:
        if (param(0) && param(1)) wExt_[0] = param(0), wExt_[1] = param(1);
        break;
      case EMR_SETVIEWPORTEXTEX:
        if (param(0) && param(1)) vExt_[0] = param(0), vExt_[1] = param(1);
        break;
      case EMR_SETPOLYFILLMODE:
        fillMode_ = param(0);
        begin(META_SETPOLYFILLMODE);
        word(fillMode_);
        end();
        break;
      case EMR_EXTSELECTCLIPRGN:
        clip(rec, size);
        break;
      case EMR_CREATEPEN:
        if (size >= 28) {
          uint32_t slot = (uint32_t)param(0);
          EmfObject o = {true, (uint32_t)param(1), param(2), (COLORREF)param(4) & 0xFFFFFFu};
          // A slot must be deleted before it is filled again; otherwise the conversion fails.
          if (wmfOf_.count(slot)) return false;
          emfObjects_[slot] = o;
          wmfOf_[slot] = createWmfObject(o);
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (size >= 24) {
          uint32_t slot = (uint32_t)param(0);
          EmfObject o = {false, (uint32_t)param(1), 0, (COLORREF)param(2) & 0xFFFFFFu};
          if (wmfOf_.count(slot)) return false;
          emfObjects_[slot] = o;
          wmfOf_[slot] = createWmfObject(o);
        }
        break;
      case EMR_SELECTOBJECT:
        select((uint32_t)param(0));
        break;
      case EMR_DELETEOBJECT: {
        auto it = wmfOf_.find((uint32_t)param(0));
        if (it == wmfOf_.end()) break;
        begin(META_DELETEOBJECT);
        word(it->second);
        end();
        used_[(size_t)it->second] = false;
        // Stops clip() from selecting a slot that may by then hold another object.
        if (curPenWmf_ == it->second) curPenWmf_ = -1;
        if (curBrushWmf_ == it->second) curBrushWmf_ = -1;
        wmfOf_.erase(it);
        emfObjects_.erase((uint32_t)param(0));
        break;
      }
      case EMR_MOVETOEX:
        pos_ = toDevice(param(0), param(1));
        break;
      case EMR_LINETO:
        lineTo(param(0), param(1));
        break;
      case EMR_POLYGON:
      case EMR_POLYGON16:
      case EMR_POLYPOLYGON:
      case EMR_POLYPOLYGON16: {
        bool poly = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
        bool small = type == EMR_POLYGON16 || type == EMR_POLYPOLYGON16;
        size_t head = poly ? 32 : 28;
        if (size < head) return false;
        uint32_t nPolys = poly ? leGet32(rec + 24) : 1;
        uint32_t nPoints = leGet32(rec + (poly ? 28 : 24));
        // In 64 bits, as 0x40000000 points of 4 bytes would wrap to 0 in 32.
        uint64_t need = head + 4ull * (poly ? nPolys : 0) + (small ? 4ull : 8ull) * nPoints;
        if (need > size) return false;
        counts.clear();
        uint64_t sum = 0;
        if (poly) {
          for (uint32_t i = 0; i < nPolys; ++i) {
            uint32_t c = leGet32(rec + head + 4 * i);
            counts.push_back(c);
            sum += c;
          }
          // polygons slices pts by these counts, so a larger sum would run past its end.
          if (sum != nPoints) return false;
        } else {
          counts.push_back(nPoints);
        }
        const uint8_t* q = rec + head + 4 * (poly ? nPolys : 0);
        pts.clear();
        for (uint32_t i = 0; i < nPoints; ++i) {
          int32_t x = small ? leGetI16(q + 4 * i) : leGetI32(q + 8 * i);
          int32_t y = small ? leGetI16(q + 4 * i + 2) : leGetI32(q + 8 * i + 4);
          pts.push_back(toDevice(x, y));
        }
        if (!polygons(pts, counts)) return false;
        break;
      }
      case EMR_BITBLT:
        if (size >= 100 && leGet32(rec + 40) == kPatCopy && leGet32(rec + 88) == 0)
          patBlt(param(4), param(5), param(6), param(7));
        break;
      default:
        break;  // records without a Windows-metafile form are dropped
    }
    at += size;
  }
  if (!sawEof) return false;
  if (saved_) {
    begin(META_RESTOREDC);
    word(-1);
    end();
  }
  begin(META_EOF);
  end();
  // Tested only now, so that maxMagnitude covers the whole drawing and gives a scale that suits
  // all of it.
  if (overflow_) return false;
  if (out.size() / 2 > UINT32_MAX) return false;
  // Header: type 1 (memory), 9 header words, version 3.0, size in words, objects, largest record.
  std::vector<uint8_t> h;
  lePut16(h, 1);
  lePut16(h, 9);
  lePut16(h, 0x0300);
  lePut32(h, (uint32_t)(out.size() / 2));
  lePut16(h, (uint32_t)std::max<size_t>(used_.size(), 1));
  lePut32(h, maxRecord_);
  lePut16(h, 0);
  std::copy(h.begin(), h.end(), out.begin());
  return true;
}

}  // namespace

// Tries one unit per pixel first and retries once with a larger scale, only if a coordinate was
// too large; other failures would not be cured by scaling. wmf changes only on success.
bool emfConvertToWmf(const uint8_t* emf, size_t size, std::vector<uint8_t>& wmf) {
  Converter first(emf, size, 1.0);
  if (first.run()) {
    wmf.swap(first.out);
    return true;
  }
  // Too large for 16 bits at one unit per pixel: divide through the window extent.
  if (first.maxMagnitude <= 32767) return false;
  // A magnitude of 100000 gives 100001 / 32767 = 3.05, so scale 4 and a largest value of 25000.
  double scale = std::ceil((first.maxMagnitude + 1) / 32767.0);
  Converter second(emf, size, scale);
  if (!second.run()) return false;
  wmf.swap(second.out);
  return true;
}

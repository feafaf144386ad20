// Vector, angle and arc helpers, character counting, dimension-style overrides and the
// accessors through which the application reaches a loaded drawing.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"

namespace {
constexpr double PI = 3.14159265358979323846;
}

// v must have room for four doubles, because the fourth is set to 1. A zero vector skips the
// division and keeps its zeros.
void engNormalise(double* v) {
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len != 0.0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
  v[3] = 1.0;
}

// The locals let out be the same array as a or b.
void engCross(const double* a, const double* b, double* out) {
  double x = a[1] * b[2] - a[2] * b[1];
  double y = a[2] * b[0] - a[0] * b[2];
  double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void engCrossNormalised(const double* a, const double* b, double* out) {
  engCross(a, b, out);
  out[3] = 1.0;
  engNormalise(out);
}

// Results run from -PI/2 up to 3PI/2, unlike atan2. Points to the left get PI added: from (0,0) to
// (-1,1) atan gives -PI/4 and the result is 3PI/4. Coincident points give PI/2.
double engAngleTo(const double* p, const double* q) {
  double dx = q[0] - p[0], dy = q[1] - p[1];
  if (dx == 0.0) return dy < 0.0 ? -PI / 2 : PI / 2;
  double a = std::atan(dy / dx);
  if (q[0] < p[0]) a += PI;
  return a;
}

// The two directions can differ by more than PI, so the difference is folded back: -PI/4 and 5PI/4
// differ by 3PI/2 and yield PI/2.
double engAngleAtVertex(const double* a, const double* b, const double* c) {
  double d = std::fabs(engAngleTo(b, a) - engAngleTo(b, c));
  return d > PI ? 2 * PI - d : d;
}

// Turns a polar angle on an ellipse of axis ratio r into the ellipse's parameter: a = PI/4 with r
// = 0.5 gives atan(2), about 1.107.
double engEllipseParamAngle(double a, double r) { return std::atan2(std::sin(a), r * std::cos(a)); }

// Builds an axis-angle matrix about u x w for row vectors: u along X and w along Y give a first
// row of (0, 1, 0, 0).
void engRotationBetween(const double* u, const double* w, double m[4][4]) {
  double k[4];
  engCross(u, w, k);
  double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  double lk = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
  double s = (lu > 0 && lw > 0) ? lk / (lu * lw) : 0.0;
  // Rounding can lift the ratio just above 1, where asin would return NaN.
  if (s > 1.0) s = 1.0;
  double c = std::cos(std::asin(s));
  if (lk != 0.0) {
    k[0] /= lk;
    k[1] /= lk;
    k[2] /= lk;
  }
  double x = k[0], y = k[1], z = k[2], t = 1 - c;
  double r[4][4] = {{c + t * x * x, t * x * y + s * z, t * x * z - s * y, 0},
                    {t * x * y - s * z, c + t * y * y, t * y * z + s * x, 0},
                    {t * x * z + s * y, t * y * z - s * x, c + t * z * z, 0},
                    {0, 0, 0, 1}};
  std::memcpy(m, r, sizeof r);
}

// The centre is where the chord's perpendicular bisector, y = q x + b, meets a line through p1
// turned from it by half the included angle. A positive angle runs counter-clockwise: (0,0) to
// (0,2) with a = PI/2 gives q = 0, b = 1, n = -1, so the centre is (-1,1) and the radius sqrt(2).
void engArcFromChord(const double* p1, const double* p2, double a, double* cx, double* cy, double* radius) {
  double x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
  double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  // A zero included angle (or a whole turn) has no finite centre: the arc is the chord itself.
  double turns = std::fabs(a) / (2 * PI);
  if (std::fabs(turns - std::round(turns)) < 1e-12) {
    *cx = mx;
    *cy = my;
    *radius = 0.0;
    return;
  }
  double q;
  if (std::fabs(x1 - x2) >= 1e-14) {
    q = (y1 - y2) / (x1 - x2);
    // A level chord has a vertical bisector without a finite slope, so the centre takes the
    // chord's middle x and a height derived from the half angle.
    if (std::fabs(q) < 1e-12) {
      *cx = mx;
      *cy = my - (x1 - mx) / std::tan(a / 2);
      *radius = std::hypot(*cx - x2, *cy - y2);
      return;
    }
    q = -1 / q;
  } else {
    if (std::fabs(y1 - y2) < 1e-14) {
      *cx = x1;
      *cy = y1;
      *radius = 0.0;
      return;
    }
    q = 0.0;
  }
  double b = my - q * mx;
  double t = std::atan(q) - a / 2;
  // f is the distance of t from PI/2 in units of PI. Near a whole number tan has its pole, so t is
  // shifted slightly to keep n usable.
  double f = std::fabs((t - PI / 2) / PI);
  f -= std::floor(f);
  if (f < 1e-13 || 1 - f < 1e-13) t -= 2e-13;
  double n = std::tan(t);
  *cx = (y1 - n * x1 - b) / (q - n);
  *cy = q * *cx + b;
  *radius = std::hypot(*cx - x2, *cy - y2);
}

// Returns 0 at the terminator without moving the cursor. A lead byte right before the terminator
// counts as a single character, so the cursor cannot step past the end.
uint16_t engNextMbcsChar(const char** cursor, int16_t codePage) {
  auto* p = reinterpret_cast<const uint8_t*>(*cursor);
  if (!*p) return 0;
  if (cpIsLeadByte(p[0], codePage) && p[1]) {
    *cursor += 2;
    return uint16_t(p[0] * 256 + p[1]);
  }
  *cursor += 1;
  return p[0];
}

bool textIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The kind is the name's index in the table, ignoring case: "_DOT" gives 3, an unlisted name 8.
int16_t dimArrowKindFromName(const char* name, int16_t* kind) {
  static const char* const names[] = {"", "_CLOSED", "_OPEN", "_DOT", "_ORIGIN", "_OPEN90", "_NONE", "_OBLIQUE"};
  for (int16_t i = 0; i < 8; ++i) {
    if (engCompareNoCase(name, names[i]) == 0) {
      *kind = i;
      return 1;
    }
  }
  *kind = 8;
  return 1;
}

// Layers three sources: fixed defaults, the dimension style, then the entity's own xdata. Returns
// 0 only when the style is not found, leaving the defaults in out; an entity without overrides
// still returns 1.
int16_t dimReadStyleOverrides(DrawingDb* db, const EntityHeader* header, DimLeaderValues* out,
                              const DbHandle* dimStyle) {
  std::memset(out, 0, sizeof *out);
  out->scale = 1.0;
  out->arrowSize = 0.09;
  out->gap = 0.09;
  DimStyleRecord ds;
  if (!tblFindDimStyle(db, dimStyle, &ds)) return 0;
  out->textPlacement = ds.DIMTAD;
  out->arrowSize = ds.DIMASZ;
  out->scale = ds.DIMSCALE;
  out->gap = ds.DIMGAP;
  out->colour = ds.DIMCLRD;
  if (ds.DIMSAH)
    out->arrowBlock = ds.DIMBLK1.handle;
  else
    out->arrowBlock = db->versionCode < 7 ? ds.DIMBLK.handle : ds.DIMLDRBLK;

  DbHandle acad;
  if (!header->xdata || !tblFindAppIdByName(db, "ACAD", &acad)) return 1;
  BlobStream* s = blobOpenRead(header->xdata);
  if (!s) return 1;
  XdataItem item, value;
  bool inAcad = false, inStyle = false;
  bool sahGiven = false;
  int16_t sah = 0, secondKind = 0;
  DbHandle second{};
  bool secondGiven = false;
  while (xdReadItem(s, &item)) {
    if (item.code == 1001) {
      if (inStyle) break;
      inAcad = dbHandleCompare(item.v.handle, acad) == 0;
      continue;
    }
    if (!inAcad) continue;
    if (!inStyle) {
      if (item.code == 1000 && engCompareNoCase(item.v.text, "DSTYLE") == 0) inStyle = true;
      continue;
    }
    if (item.code == 1002) {
      if (item.v.control == '}') break;
      continue;
    }
    if (item.code != 1070) continue;
    int16_t dim = item.v.i16;
    // Overrides are pairs: a 1070 item with the variable's number, then its value. The value is
    // consumed even for numbers the switch ignores, or a 1070 value would pass for the next
    // number.
    if (!xdReadItem(s, &value)) break;
    switch (dim) {
      case 40:
        if (value.code == 1040) out->scale = value.v.real;
        break;
      case 41:
        if (value.code == 1040) out->arrowSize = value.v.real;
        break;
      case 147:
        if (value.code == 1040) out->gap = value.v.real;
        break;
      case 77:
        if (value.code == 1070) out->textPlacement = value.v.i16;
        break;
      case 176:
        if (value.code == 1070) out->colour = value.v.i16;
        break;
      case 173:
        if (value.code == 1070) {
          sahGiven = true;
          sah = value.v.i16;
        }
        break;
      case 5:
        if (value.code == 1000) dbFindBlockByName(db, value.v.text, &out->arrowBlock);
        break;
      case 7:
        if (value.code == 1000) {
          dbFindBlockByName(db, value.v.text, &second);
          dimArrowKindFromName(value.v.text, &secondKind);
          secondGiven = true;
        }
        break;
      case 341:
      case 342:
        if (value.code == 1005) out->arrowBlock = value.v.handle;
        break;
      case 343:
      case 344:
        if (value.code == 1005) {
          second = value.v.handle;
          secondGiven = true;
        }
        break;
      default:
        break;
    }
  }
  blobClose(s);
  // This waits for the end of the list because 173 may follow the second block. An override of 173
  // outranks the style: with DIMSAH on and 173 = 0 the second block is ignored.
  if (secondGiven && ((sahGiven && sah != 0) || (!sahGiven && ds.DIMSAH))) {
    out->arrowBlock = second;
    out->arrowKind = secondKind;
  }
  return 1;
}

void dbSetUserValue(DrawingDb* db, void* value) {
  if (db) db->userValue = value;
}

// Selector 0 asks for the paper-space block, 1 for the model-space block; on a 0 result the output
// is left untouched.
int16_t dbGetHeaderHandle(DrawingDb* db, DbHandle* handle, int16_t selector) {
  if (!db || (selector != 0 && selector != 1)) return 0;
  const DbHandle& h = selector == 0 ? db->paperSpaceBlock : db->modelSpaceBlock;
  if (dbHandleIsNull(h)) return 0;
  *handle = h;
  return 1;
}

void engSetPermissiveLoad() {
  if (gEngine) gEngine->permissiveLoad = 1;
}

// Class kinds are matched against this drawing's own classKinds, so the answer holds for this
// drawing only.
int16_t dbIsNativeClassEntity(const DrawingDb* db, int16_t kind) {
  if (!db || kind < ENT_FIRST_CLASS_KIND) return 0;
  auto k = static_cast<uint16_t>(kind);
  for (int s :
       {DB_CLASS_HATCH, DB_CLASS_IMAGE, DB_CLASS_LWPOLYLINE, DB_CLASS_OLE2FRAME, DB_CLASS_RTEXT, DB_CLASS_WIPEOUT})
    if (k == db->classKinds[s]) return 1;
  return 0;
}

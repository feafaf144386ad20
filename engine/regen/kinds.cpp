// The drawing routine of each entity kind, after the walk has resolved the entity.
#include <cmath>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/regen/curves.h"
#include "engine/regen/fill.h"
#include "engine/regen/image.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

// Sends one resolved entity to the routine that draws its kind. Built-in kinds are chosen by a
// switch; class kinds have numbers that depend on the drawing, so they are compared with the
// database's values afterwards. Input comes from the walk: header, record, block transform,
// viewports and linetype. Straight edges share one helper that advances the entity serial in the
// regen state. The result is 1 except where the polyline, insert or ellipse routine supplies its
// own.
static void line(RegenWalk* w, double a[3], double b[3]) {
  RegenState* st = w->db->regenState;
  // A new serial restarts the linetype pattern: each line starts its own.
  ++st->entitySerial;
  regenDrawLine(w->db, a, b, w->block, w->viewports, w->linetype, w->linetypeDb, nullptr, st->entitySerial, 0.0);
}

// Compares exactly, without a tolerance: corners that differ by rounding count as different.
static bool samePoint(const double a[3], const double b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

int16_t regenDrawKind(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntityHeader* h = w->header;
  EntityRecord* r = w->record;
  const HeaderVars* hv = db->headerVars;
  int16_t kind = h->kind;
  switch (kind) {
    case ENT_LINE:
      // Without dashes there is no pattern to carry along, so the segment goes straight to each
      // drawable viewport. The serial still advances, as it does for a dashed line.
      if (w->linetype->dashCount == 0) {
        int first, last;
        regenViewportRange(db, &first, &last);
        for (int v = first; v < last; ++v)
          if (regenViewportDrawable(st, v)) regenDrawSegment3D(db, r->line.p10, r->line.p11, w->viewports, v);
        ++st->entitySerial;
      } else {
        line(w, r->line.p10, r->line.p11);
      }
      return 1;
    case ENT_3DLINE:
      line(w, r->line.p10, r->line.p11);
      return 1;
    case ENT_POINT:
      regenDrawPointEntity(w);
      return 1;
    case ENT_CIRCLE:
      curveDrawArc(db, r->circle.center, 0.0, CURVE_TWO_PI, r->circle.radius, w->block, w->viewports, 1, 0, w->linetype,
                   w->linetypeDb, nullptr, nullptr, h->ltscale);
      return 1;
    case ENT_ARC: {
      double start = r->arc.startAngle, end = r->arc.endAngle;
      // An arc may run through angle zero: start 5.5 and end 1.0 becomes 5.5 to about 7.28. Equal
      // angles are left alone and give no sweep.
      if (end < start) end += CURVE_TWO_PI;
      curveDrawArc(db, r->arc.center, start, end, r->arc.radius, w->block, w->viewports, 1, 0, w->linetype,
                   w->linetypeDb, nullptr, nullptr, h->ltscale);
      return 1;
    }
    case ENT_SHAPE:
      regenDrawShapeEntity(w);
      return 1;
    case ENT_TEXT:
      regenDrawTextEntity(w);
      return 1;
    case ENT_MTEXT:
      regenDrawMtextEntity(w);
      return 1;
    case ENT_POLYLINE:
      return regenDrawPolylineEntity(w);
    case ENT_INSERT:
    case ENT_DIMENSION:
      return regenDrawInsert(w);
    case ENT_ATTDEF:
      regenDrawAttdef(w);
      return 1;
    case ENT_ATTRIB:
      regenDrawAttrib(w);
      return 1;
    // These records draw nothing themselves but still count as handled.
    case ENT_SEQEND:
    case ENT_ENDBLK:
    case ENT_VERTEX:
      return 1;
    case ENT_BLOCK:
      regenDrawBlockEntity(w);
      return 1;
    case ENT_3DFACE: {
      // Each set bit hides one edge: 5 hides 0-1 and 2-3 and leaves 1-2 and 3-0. A non-zero
      // SPLFRAME shows all four.
      int16_t edges = hv && hv->SPLFRAME ? 0 : r->face.invisibleEdges;
      double(*c)[3] = r->face.corner;
      if (!(edges & 1)) line(w, c[0], c[1]);
      if (!(edges & 2)) line(w, c[1], c[2]);
      if (!(edges & 4)) line(w, c[2], c[3]);
      if (!(edges & 8)) line(w, c[3], c[0]);
      return 1;
    }
    case ENT_TRACE:
    case ENT_SOLID: {
      double(*c)[3] = r->quad.corner;
      // Missing header variables count as fill off, so the outline is drawn.
      bool fill = hv && hv->FILLMODE;
      if (kind == ENT_SOLID && samePoint(c[3], c[0])) {
        if (!fill) {
          line(w, c[0], c[1]);
          line(w, c[0], c[2]);
        } else {
          regenFillQuad(db, c[0], c[1], c[3], c[2], w->viewports);
        }
      } else if (!fill) {
        // The third and fourth corners are stored crosswise, so the outline runs 0, 1, 3, 2. For
        // (0,0), (1,0), (0,1), (1,1) that walks round the square; stored order would draw its
        // diagonals.
        line(w, c[0], c[1]);
        line(w, c[1], c[3]);
        line(w, c[3], c[2]);
        line(w, c[2], c[0]);
      } else {
        regenFillQuad(db, c[0], c[1], c[2], c[3], w->viewports);
      }
      return 1;
    }
    case ENT_VIEWPORT:
      regenDrawViewportRule(w);
      return 1;
    case ENT_RAY:
    case ENT_XLINE:
      regenDrawRayXline(w);
      return 1;
    case ENT_ELLIPSE:
      return curveDrawEllipse(db, &r->ellipse, w->block, w->linetype, w->linetypeDb);
    case ENT_MLINE:
      regenDrawMlineEntity(w);
      return 1;
    case ENT_TOLERANCE:
      regenDrawToleranceEntity(w);
      return 1;
    case ENT_LEADER:
      regenDrawLeaderEntity(w);
      return 1;
    case ENT_SPLINE:
      regenDrawSplineEntity(w);
      return 1;
    case ENT_3DSOLID:
    case ENT_REGION:
    case ENT_BODY:
      // A device without a solid renderer draws nothing here, and the entity is still reported as
      // handled.
      if (gDevice->solidRenderer) regenDrawSolidEntity(w);
      return 1;
    default:
      break;
  }
  // Kinds below the class range that the switch does not know are passed over before any class
  // lookup.
  if (kind < ENT_FIRST_CLASS_KIND) return 1;
  uint16_t k = uint16_t(kind);
  if (k == dbClassTypeLwPolyline(db)) return regenDrawPolylineEntity(w);
  if (k == dbClassTypeHatch(db)) {
    // Hatches have no outline fallback, unlike TRACE and SOLID: with fill off, nothing is drawn.
    if (hv && hv->FILLMODE) regenDrawHatchEntity(w);
    return 1;
  }
  if (k == dbClassTypeImage(db)) {
    regenDrawImageEntity(w);
    return 1;
  }
  if (k == dbClassTypeOle2Frame(db)) {
    regenDrawOle2FrameEntity(w);
    return 1;
  }
  if (k == dbClassTypeWipeout(db)) {
    regenDrawWipeoutEntity(w);
    return 1;
  }
  if (k == dbClassTypeRText(db)) {
    regenDrawMtextEntity(w);
    return 1;
  }
  // Tested before the general fallback, so this kind uses the proxy routine even when the device
  // renders proxy solids.
  if (k == dbClassTypeArcAlignedText(db)) {
    regenDrawProxyEntity(w);
    return 1;
  }
  // Remaining classes go to the solid routine only when the renderer exists, proxy solids are
  // enabled and the record has blob3; failing any of these, the proxy routine draws them.
  if (gDevice->solidRenderer && gDevice->proxySolids && r->proxy.blob3)
    regenDrawSolidEntity(w);
  else
    regenDrawProxyEntity(w);
  return 1;
}

/*
 * Rebuilds MULTILEADER and MPOLYGON entities from their stored tags as plain lines, arrowheads,
 * text, inserts, polylines and a hatch. proxyExplodeOwnData finds the kind by class name, reads
 * the tags from the record's blob and prepares a Pieces with a stripped copy of the entity's
 * header. The exploder for that kind first parses the tags completely, then emits the pieces. For
 * each piece, Pieces::start must come first, then the fields are filled in, then Pieces::add
 * stores it, because all pieces share one header and one record buffer.
 */
#include "engine/regen/proxy_own.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/regen/proxy_stream.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/entity_tags.h"
#include "engine/core/handles_defaults.h"
#include "engine/regen/device_protocol.h"
#include "engine/text/mtext.h"

namespace {

// MPOLYGON angles (codes 52 and 53) are stored in degrees and multiplied by this, so 45 becomes
// about 0.785. MULTILEADER rotations are used as radians without conversion.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Output cursor shared by both exploders. It holds one piece at a time in h and r, so anything not
// yet passed to add() is lost at the next start().
struct Pieces {
  DrawingDb* db;
  DbList* list;
  // Handle of the entity that the next piece must follow; it has a meaning only while chained is
  // true.
  DbHandle after{};
  bool chained = false;
  EntityHeader base;  // the entity's attributes, every piece starts from
  EntityHeader h;
  EntityRecord r;
  // Counts pieces really stored. The exploders return added > 0, so a failure halfway still counts
  // as drawn.
  int added = 0;

  // Copies the whole of base into h, so a colour or flag set on the previous piece cannot carry
  // over. The record is initialised against a scratch header, which leaves the attributes in h
  // untouched whatever that call does to the header it is given.
  void start(int16_t kind) {
    h = base;
    h.kind = kind;
    EntityHeader scratch{};
    scratch.kind = kind;
    dbInitEntityRecord(db, &scratch, &r);
  }
  // Gives the piece a new handle and links it behind the previous one. On failure after and
  // chained keep their values, so a later piece still joins the last one that was stored. Blobs
  // hung on r then remain the caller's to destroy.
  bool add() {
    if (!dbNextHandle(db, &h.handle)) return false;
    const int16_t ok = chained ? dbInsertEntity(db, list, &h, &r, &after) : dbAppendEntity(db, list, &h, &r);
    if (!ok) return false;
    after = h.handle;
    chained = true;
    ++added;
    return true;
  }
};

// A part's colour as MULTILEADER and MPOLYGON store it (method byte and RGB or index) put on a
// piece: BYLAYER, an index, an RGB beside its nearest index; BYBLOCK and "none" leave the
// entity's own colour.
void applyColour(EntityHeader& h, int64_t raw) {
  ProxyColour c;
  // Colour number 0 is the case that keeps what h already has from base.
  if (!proxyMethodColour(uint32_t(raw), &c) || c.number == 0) return;
  h.colour = int16_t(c.number);
  // Cleared for a plain index, since an RGB inherited from base would otherwise stay beside the
  // new index.
  h.extraWord = c.rgb ? int32_t(ENT_TRUE_COLOR_MARK | (c.rgb & 0xFFFFFF)) : 0;
}

// Reads a point whose x is tags[k] (a real) and whose y and z follow with codes +10 and +20.
bool pointAt(const std::vector<EntityTag>& t, size_t& k, double p[3]) {
  // The code is saved before k moves. k ends on the last tag consumed, so the caller's ++k goes on
  // to the next field: with codes 10, 20, 30 at positions 5 to 7, k returns as 7. A missing y or z
  // counts as 0. A point that is not finite returns false, but its tags are consumed all the same.
  const int16_t code = t[k].code;
  p[0] = t[k].real;
  p[1] = p[2] = 0;
  if (k + 1 < t.size() && t[k + 1].code == code + 10) p[1] = t[++k].real;
  if (k + 1 < t.size() && t[k + 1].code == code + 20) p[2] = t[++k].real;
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// ---- MULTILEADER ----

struct LeaderLine {
  // Runs from the arrow tip inwards: the first vertex carries the arrowhead, and the branch's
  // connection point is appended when drawing.
  std::vector<std::array<double, 3>> vertices;
};
// One group of leader lines that meet at a connection point. A doglegLength of 0 means the
// entity's own length is used instead.
struct LeaderBranch {
  double connection[3] = {0, 0, 0};
  bool hasConnection = false;
  double dogleg[3] = {1, 0, 0};
  bool hasDogleg = false;
  double doglegLength = 0;
  std::vector<LeaderLine> lines;
};
// Holds two levels of the same data. The context's arrow size, text style and block win, and the
// entity-level values read after it are the fallback. The initial values stay in force for tags
// that do not occur.
struct MLeader {
  double scale = 1;
  double textHeight = 0;
  double arrowSize = 0;
  bool hasText = false;
  std::string text;
  DbHandle textStyle{};
  double textLocation[3] = {0, 0, 0};
  double textDirection[3] = {1, 0, 0};
  // Radians, used only when textDirection has no length.
  double textRotation = 0;
  double textWidth = 0;
  double lineSpacing = 1;
  int16_t lineSpacingStyle = 1;
  int64_t textColour = 0xC1000000;
  // Needed because the initial textColour cannot be told from the same value read from a tag; only
  // this flag shows when the entity-level colour applies.
  bool textColourGiven = false;
  int16_t attachment = 1;
  int16_t flow = 1;
  bool hasBlock = false;
  DbHandle block{};
  double blockNormal[3] = {0, 0, 1};
  double blockLocation[3] = {0, 0, 0};
  double blockScale[3] = {1, 1, 1};
  double blockRotation = 0;
  int64_t blockColour = 0xC1000000;
  std::vector<LeaderBranch> branches;
  // Entity level.
  int16_t lineType = 1;  // 0 none, 1 straight, 2 spline
  int64_t lineColour = 0xC1000000;
  bool landing = true;
  bool doglegOn = true;
  double doglegLength = 0;
  DbHandle arrowBlock{};
  double entityArrowSize = 0;
  // -1 means that no tag gave a content type; hasText and hasBlock then decide.
  int16_t contentType = -1;
  DbHandle entityTextStyle{};
  int64_t entityTextColour = 0xC1000000;
  int64_t entityBlockColour = 0xC1000000;
  DbHandle entityBlock{};
};

// Walks the tags with a nesting state, because a code changes meaning with depth: 40 is the scale
// in the context but the dogleg length in a branch, and 290 is hasText in the context but landing
// at the top. An opening marker counts only inside its proper parent. Returns false when there was
// no context at all, so that nothing is drawn from initial values alone.
bool parseMLeader(const std::vector<EntityTag>& t, MLeader& m) {
  enum { TOP, CONTEXT, LEADER, LINE } where = TOP;
  bool seenContext = false;
  for (size_t k = 0; k < t.size(); ++k) {
    const EntityTag& g = t[k];
    const int16_t c = g.code;
    if (c == 300 && g.text == "CONTEXT_DATA{") {
      where = CONTEXT;
      seenContext = true;
      continue;
    }
    if (c == 302 && g.text == "LEADER{" && where == CONTEXT) {
      where = LEADER;
      // LEADER is first entered here, together with a new branch, so branches.back() is valid in
      // the LEADER and LINE states.
      m.branches.emplace_back();
      continue;
    }
    // Must be tested before the switch, and only in a branch: in the context, code 304 carries the
    // label text.
    if (c == 304 && g.text == "LEADER_LINE{" && where == LEADER) {
      where = LINE;
      m.branches.back().lines.emplace_back();
      continue;
    }
    // Closing codes are recognised by number and depth only; their text is not compared.
    if (c == 305 && where == LINE) {
      where = LEADER;
      continue;
    }
    if (c == 303 && where == LEADER) {
      where = CONTEXT;
      continue;
    }
    if (c == 301 && where == CONTEXT) {
      where = TOP;
      continue;
    }
    double p[3];
    switch (where) {
      case LINE:
        // A vertex that is not finite is dropped, and the line joins its neighbours.
        if (c == 10 && pointAt(t, k, p)) m.branches.back().lines.back().vertices.push_back({p[0], p[1], p[2]});
        break;
      case LEADER: {
        LeaderBranch& b = m.branches.back();
        if (c == 10 && pointAt(t, k, p)) {
          std::memcpy(b.connection, p, sizeof p);
          b.hasConnection = true;
        } else if (c == 11 && pointAt(t, k, p)) {
          std::memcpy(b.dogleg, p, sizeof p);
        } else if (c == 291) {
          b.hasDogleg = g.integer != 0;
        } else if (c == 40) {
          b.doglegLength = g.real;
        } else if (c == 12 || c == 13) {
          pointAt(t, k, p);  // break points: not drawn
        }
        break;
      }
      case CONTEXT:
        // Repeated 304 tags are appended, so a text split over several tags is joined in order.
        // Other fields keep the last value read.
        if (c == 40)
          m.scale = g.real;
        else if (c == 41)
          m.textHeight = g.real;
        else if (c == 140)
          m.arrowSize = g.real;
        else if (c == 290)
          m.hasText = g.integer != 0;
        else if (c == 304)
          m.text += g.text;
        else if (c == 340)
          m.textStyle = g.handle;
        else if (c == 12 && pointAt(t, k, p))
          std::memcpy(m.textLocation, p, sizeof p);
        else if (c == 13 && pointAt(t, k, p))
          std::memcpy(m.textDirection, p, sizeof p);
        else if (c == 42)
          m.textRotation = g.real;
        else if (c == 43)
          m.textWidth = g.real;
        else if (c == 45)
          m.lineSpacing = g.real;
        else if (c == 170)
          m.lineSpacingStyle = int16_t(g.integer);
        else if (c == 90)
          m.textColour = g.integer, m.textColourGiven = true;
        else if (c == 171)
          m.attachment = int16_t(g.integer);
        else if (c == 172)
          m.flow = int16_t(g.integer);
        else if (c == 296)
          m.hasBlock = g.integer != 0;
        else if (c == 341)
          m.block = g.handle;
        else if (c == 14 && pointAt(t, k, p))
          std::memcpy(m.blockNormal, p, sizeof p);
        else if (c == 15 && pointAt(t, k, p))
          std::memcpy(m.blockLocation, p, sizeof p);
        else if (c == 16 && pointAt(t, k, p))
          std::memcpy(m.blockScale, p, sizeof p);
        else if (c == 46)
          m.blockRotation = g.real;
        else if (c == 93)
          m.blockColour = g.integer;
        else if (c == 10 || c == 11 || c == 110 || c == 111 || c == 112)
          pointAt(t, k, p);
        break;
      case TOP:
        // Entity-level codes count only after the context; the same numbers before it are ignored.
        if (!seenContext) break;
        if (c == 170)
          m.lineType = int16_t(g.integer);
        else if (c == 91)
          m.lineColour = g.integer;
        else if (c == 290)
          m.landing = g.integer != 0;
        else if (c == 291)
          m.doglegOn = g.integer != 0;
        else if (c == 41)
          m.doglegLength = g.real;
        else if (c == 342)
          m.arrowBlock = g.handle;
        else if (c == 42)
          m.entityArrowSize = g.real;
        else if (c == 172)
          m.contentType = int16_t(g.integer);
        else if (c == 343)
          m.entityTextStyle = g.handle;
        else if (c == 92)
          m.entityTextColour = g.integer;
        else if (c == 93)
          m.entityBlockColour = g.integer;
        else if (c == 344)
          m.entityBlock = g.handle;
        else if (c == 10)
          pointAt(t, k, p);
        break;
    }
  }
  return seenContext;
}

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A line that cannot be stored is skipped without stopping the rest of the leader.
void addLine(Pieces& p, const double a[3], const double b[3]) {
  p.start(ENT_LINE);
  std::memcpy(p.r.line.p10, a, 24);
  std::memcpy(p.r.line.p11, b, 24);
  p.add();
}

// An arrowhead whose tip is `tip`, pointing away from `from`: the named block scaled to the
// size and turned along the line, or the closed filled triangle of that size.
void addArrow(Pieces& p, const MLeader& m, const double tip[3], const double from[3], double size) {
  // d points from the tip back along the line. The negated tests below also reject NaN, so the
  // division by len never meets zero.
  double d[3] = {from[0] - tip[0], from[1] - tip[1], from[2] - tip[2]};
  const double len = length3(d);
  if (!(len > 0) || !(size > 0)) return;
  for (double& v : d) v /= len;
  BlockHeader block;
  // A block that cannot be found falls through to the triangle.
  if (!dbHandleIsNull(m.arrowBlock) && dbSeekBlock(p.db, &m.arrowBlock, &block)) {
    p.start(ENT_INSERT);
    std::memcpy(p.r.insert.p10, tip, 24);
    p.r.insert.scale[0] = p.r.insert.scale[1] = p.r.insert.scale[2] = size;
    // Arrow blocks point along -x: the block's +x runs from the line back to the tip.
    p.r.insert.rotation = std::atan2(-d[1], -d[0]);
    p.r.insert.block = m.arrowBlock;
    // The position is used as it stands, so the entity's own extrusion must not turn this piece.
    p.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
    p.add();
    return;
  }
  // With the tip at (0,0,0), from at (10,0,0) and size 3, base is (3,0,0) and side is (0,0.5,0).
  // The corners become (3,0.5,0) and (3,-0.5,0), a head one third as wide as it is long. side
  // always lies in the XY plane.
  const double base[3] = {tip[0] + size * d[0], tip[1] + size * d[1], tip[2] + size * d[2]};
  const double side[3] = {-d[1] * size / 6, d[0] * size / 6, 0};
  p.start(ENT_SOLID);
  p.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
  std::memcpy(p.r.quad.corner[0], tip, 24);
  // The fourth corner repeats the third, which makes the four-cornered SOLID a triangle.
  for (int k = 0; k < 3; ++k) {
    p.r.quad.corner[1][k] = base[k] + side[k];
    p.r.quad.corner[2][k] = base[k] - side[k];
    p.r.quad.corner[3][k] = base[k] - side[k];
  }
  p.add();
}

// Puts values out of range back to usable ones: height and spacing factor to 1, width to 0,
// attachment and direction to 1. With neither style handle set, the style from start() remains.
void addMText(Pieces& p, const MLeader& m) {
  if (m.text.empty()) return;
  p.start(ENT_MTEXT);
  p.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
  EntMtext& t = p.r.mtext;
  std::memcpy(t.p10, m.textLocation, 24);
  double dir[3] = {m.textDirection[0], m.textDirection[1], m.textDirection[2]};
  if (!(length3(dir) > 0)) dir[0] = std::cos(m.textRotation), dir[1] = std::sin(m.textRotation), dir[2] = 0;
  std::memcpy(t.xAxis, dir, 24);
  t.height = m.textHeight > 0 ? m.textHeight : 1.0;
  t.refWidth = m.textWidth > 0 ? m.textWidth : 0;
  t.attachment = uint8_t(m.attachment >= 1 && m.attachment <= 9 ? m.attachment : 1);
  t.direction = uint8_t(m.flow >= 1 && m.flow <= 5 ? m.flow : 1);
  t.lineSpacingStyle = m.lineSpacingStyle;
  t.lineSpacingFactor = m.lineSpacing > 0 ? m.lineSpacing : 1.0;
  if (!dbHandleIsNull(m.textStyle))
    t.style = m.textStyle;
  else if (!dbHandleIsNull(m.entityTextStyle))
    t.style = m.entityTextStyle;
  // A text longer than the record holds puts its beginning in the continuation.
  std::string tail = m.text;
  MemBlob* more = nullptr;
  // Were the capacity 256, a text of 300 bytes would put its first 172 in the blob and keep the
  // last 128 in the record. If no blob can be written, only the beginning of the text that fits
  // the record is kept.
  if (tail.size() >= ENT_TEXT_CAPACITY) {
    const size_t keep = ENT_TEXT_CAPACITY / 2;
    more = blobCreate(4096);
    BlobStream* w = more ? blobOpenWrite(more) : nullptr;
    if (w) {
      blobWrite(w, tail.data(), int32_t(tail.size() - keep));
      blobCloseWrite(w);
      tail = tail.substr(tail.size() - keep);
    } else if (more) {
      blobDestroy(more);
      more = nullptr;
      tail = tail.substr(0, ENT_TEXT_CAPACITY - 1);
    }
  }
  t.continuation = more;
  std::strncpy(t.text, tail.c_str(), ENT_TEXT_CAPACITY - 1);
  applyColour(p.h, m.textColourGiven ? m.textColour : m.entityTextColour);
  // Once stored, the record holds the blob; after a failed add nothing refers to it, so it is
  // freed here.
  if (!p.add() && more) blobDestroy(more);
}

// Inserts the content block, the context's handle before the entity's. Nothing is drawn when
// neither handle is set or the block does not exist.
void addBlock(Pieces& p, const MLeader& m) {
  const DbHandle handle = !dbHandleIsNull(m.block) ? m.block : m.entityBlock;
  BlockHeader block;
  if (dbHandleIsNull(handle) || !dbSeekBlock(p.db, &handle, &block)) return;
  p.start(ENT_INSERT);
  p.h.flags &= uint8_t(~ENT_FLAG_EXTRUSION);
  // The entity's extrusion was just cleared; the flag returns only with the block's own normal,
  // and (0,0,1) needs none.
  if (m.blockNormal[0] != 0 || m.blockNormal[1] != 0 || m.blockNormal[2] != 1) {
    std::memcpy(p.h.extrusion, m.blockNormal, 24);
    p.h.flags |= ENT_FLAG_EXTRUSION;
  }
  std::memcpy(p.r.insert.p10, m.blockLocation, 24);
  std::memcpy(p.r.insert.scale, m.blockScale, 24);
  p.r.insert.rotation = m.blockRotation;
  p.r.insert.block = handle;
  applyColour(p.h, m.blockColour);
  p.add();
}

bool explodeMLeader(Pieces& p, const std::vector<EntityTag>& tags) {
  MLeader m;
  if (!parseMLeader(tags, m)) return false;
  // The context's size is used as it is, while the entity's is multiplied by the scale: 0.18 at
  // scale 10 gives 1.8.
  const double arrow = m.arrowSize > 0 ? m.arrowSize : m.entityArrowSize * (m.scale > 0 ? m.scale : 1);
  const EntityHeader entity = p.base;
  // Recolours base itself, so that every line and arrowhead started in the loop takes the leader
  // colour.
  applyColour(p.base, m.lineColour);
  for (const LeaderBranch& b : m.branches) {
    for (const LeaderLine& l : b.lines) {
      if (m.lineType == 0) break;
      std::vector<std::array<double, 3>> path = l.vertices;
      // A line with a single vertex is still drawn when there is a connection: (0,0) joined to
      // (5,5) gives one segment with its arrow tip at (0,0).
      if (b.hasConnection) path.push_back({b.connection[0], b.connection[1], b.connection[2]});
      if (path.size() < 2) continue;
      for (size_t i = 0; i + 1 < path.size(); ++i) addLine(p, path[i].data(), path[i + 1].data());
      addArrow(p, m, path[0].data(), path[1].data(), arrow);
    }
    // The landing: from where the leaders meet along the dogleg direction.
    const double len = b.doglegLength > 0 ? b.doglegLength : m.doglegLength;
    if (m.landing && m.doglegOn && b.hasConnection && b.hasDogleg && len > 0 && m.lineType != 0) {
      double d[3] = {b.dogleg[0], b.dogleg[1], b.dogleg[2]};
      const double n = length3(d);
      if (n > 0) {
        // The direction is normalised first: from (5,5) along (2,0) with len 3 the landing ends at
        // (8,5).
        const double end[3] = {b.connection[0] + d[0] / n * len, b.connection[1] + d[1] / n * len,
                               b.connection[2] + d[2] / n * len};
        addLine(p, b.connection, end);
      }
    }
  }
  // Text and block must start from the entity's own colour, so base is restored before they are
  // added.
  p.base = entity;
  // A content type of 1 gives the block and 2 the text, whatever the flags say. Without a type
  // both may be drawn. With any other type, text is drawn when hasText is set, but a block is not.
  const bool block = m.contentType == 1 || (m.contentType < 0 && m.hasBlock);
  const bool text = m.contentType == 2 || (m.contentType < 0 && m.hasText) || (m.hasText && !block);
  if (text) addMText(p, m);
  if (block) addBlock(p, m);
  return p.added > 0;
}

// ---- MPOLYGON ----

struct Loop {
  // Bit 2 marks a polyline loop in a HATCH boundary; the parser forces it on because loops are
  // kept as vertices with bulges.
  int32_t flags = 2;
  bool bulges = false;
  bool closed = true;
  // Flat triples, so the vertex count is size / 3.
  std::vector<double> xyb;  // x, y, bulge
};

// Collects loops, pattern and fill first, then adds the hatch and after it the outlines. Whenever
// the hatch cannot be made, the outlines are still attempted.
bool explodeMPolygon(Pieces& p, const std::vector<EntityTag>& t) {
  std::vector<Loop> loops;
  std::string pattern;
  int16_t solid = 0, patternType = 1, patternDouble = 0;
  double angle = 0, scale = 1, elevation = 0;
  int64_t fillColour = -1, fillTrue = -1;
  struct PatternLine {
    double angle, bx, by, ox, oy;
    std::vector<double> dashes;
  };
  std::vector<PatternLine> lines;
  size_t k = 0;
  // The version, then the elevation point, then the loops.
  bool inLoops = false, afterLoops = false;
  // Code 10 shows the three phases: before the first 92 it gives the elevation, within the loops a
  // vertex, and afterwards it is passed over. Once the loops have ended, a 92 no longer opens one.
  for (; k < t.size(); ++k) {
    const EntityTag& g = t[k];
    double q[3];
    if (!afterLoops && g.code == 92) {
      inLoops = true;
      loops.emplace_back();
      loops.back().flags = int32_t(g.integer) | 2;
      continue;
    }
    if (inLoops && !afterLoops) {
      Loop& l = loops.back();
      if (g.code == 72) {
        l.bulges = g.integer != 0;
        continue;
      }
      if (g.code == 73) {
        l.closed = g.integer != 0;
        continue;
      }
      // The stored vertex count is ignored; the points that really follow are counted.
      if (g.code == 93) continue;
      if (g.code == 10) {
        pointAt(t, k, q);
        // The bulge starts as 0 and is overwritten by a 42 that follows, since the last element is
        // the newest vertex's bulge.
        l.xyb.insert(l.xyb.end(), {q[0], q[1], 0.0});
        continue;
      }
      if (g.code == 42) {
        if (!l.xyb.empty()) l.xyb.back() = g.real;
        continue;
      }
      // The first code foreign to a loop ends the loops for good. There is no continue here,
      // because this same tag must still be handled by the switch.
      afterLoops = true;
    }
    switch (g.code) {
      case 10:
        pointAt(t, k, q);
        if (!inLoops) elevation = q[2];
        break;
      case 2:
        pattern = g.text;
        break;
      case 71:
        solid = int16_t(g.integer);
        break;
      case 76:
        patternType = int16_t(g.integer);
        break;
      case 52:
        angle = g.real * kDegree;
        break;
      case 41:
        scale = g.real;
        break;
      case 77:
        patternDouble = int16_t(g.integer);
        break;
      case 53:
        // Opens a new pattern line, which codes 43 to 46 and 49 then fill; before any 53 they are
        // ignored.
        lines.push_back({g.real * kDegree, 0, 0, 0, 0, {}});
        break;
      case 43:
        if (!lines.empty()) lines.back().bx = g.real;
        break;
      case 44:
        if (!lines.empty()) lines.back().by = g.real;
        break;
      case 45:
        if (!lines.empty()) lines.back().ox = g.real;
        break;
      case 46:
        if (!lines.empty()) lines.back().oy = g.real;
        break;
      case 49:
        // The limit keeps the dash count within the int16_t written in front of the dashes.
        if (!lines.empty() && lines.back().dashes.size() < 32767) lines.back().dashes.push_back(g.real);
        break;
      case 63:
        fillColour = g.integer;
        break;
      case 421:
        fillTrue = g.integer;
        break;
      case 11:
        pointAt(t, k, q);
        break;
      default:
        break;
    }
  }
  // The boundary loops, in the entity's colour, drawn over the fill.
  auto addLoops = [&]() {
    // Each loop becomes a POLYLINE, its VERTEX entities and a SEQEND, kept in that order by the
    // chain in Pieces. If the POLYLINE cannot be stored the work stops, as vertices without their
    // head would belong to nothing. Closing is a flag, so the first point is not repeated.
    for (const Loop& l : loops) {
      const size_t n = l.xyb.size() / 3;
      if (n < 2) continue;
      p.start(ENT_POLYLINE);
      p.r.polyline.flags = int16_t(l.closed ? 1 : 0);
      p.r.polyline.elevation = elevation;
      if (!p.add()) return;
      for (size_t i = 0; i < n; ++i) {
        p.start(ENT_VERTEX);
        p.r.vertex.p10[0] = l.xyb[3 * i];
        p.r.vertex.p10[1] = l.xyb[3 * i + 1];
        p.r.vertex.p10[2] = elevation;
        p.r.vertex.bulge = l.bulges ? l.xyb[3 * i + 2] : 0;
        p.add();
      }
      p.start(ENT_SEQEND);
      p.add();
    }
  };
  // The fill, as a HATCH of the same loops would be drawn, in the fill colour.
  const int16_t hatchKind = int16_t(p.db->classKinds[DB_CLASS_HATCH]);
  // Only the outlines are drawn when the drawing has no usable HATCH class number, there are no
  // loops, or there is neither a solid fill nor a pattern line.
  if (hatchKind < ENT_FIRST_CLASS_KIND || loops.empty() || (!solid && lines.empty())) {
    addLoops();
    return p.added > 0;
  }
  MemBlob* boundary = blobCreate(4096);
  MemBlob* patternBlob = nullptr;
  BlobStream* w = boundary ? blobOpenWrite(boundary) : nullptr;
  if (!w) {
    if (boundary) blobDestroy(boundary);
    addLoops();
    return p.added > 0;
  }
  uint32_t loopCount = 0;
  for (const Loop& l : loops) {
    const size_t n = l.xyb.size() / 3;
    // The same test as in addLoops. loopCount rises only for loops written, so it always agrees
    // with the blob.
    if (n < 2) continue;
    blobWriteInt(w, l.flags);
    blobWriteShort(w, l.bulges ? 1 : 0);
    blobWriteShort(w, 1);
    blobWriteInt(w, int32_t(n));
    for (size_t i = 0; i < n; ++i) {
      blobWriteDouble(w, l.xyb[3 * i]);
      blobWriteDouble(w, l.xyb[3 * i + 1]);
      // The number of doubles per vertex depends on the bulge short written above: a square takes
      // eight without bulges and twelve with them.
      if (l.bulges) blobWriteDouble(w, l.xyb[3 * i + 2]);
    }
    blobWriteInt(w, 0);
    ++loopCount;
  }
  blobCloseWrite(w);
  // Each pattern line is five doubles, a dash count and the dashes. If the blob fails, the hatch
  // is still added with a line count of 0.
  if (!solid && !lines.empty()) {
    patternBlob = blobCreate(4096);
    BlobStream* pw = patternBlob ? blobOpenWrite(patternBlob) : nullptr;
    if (pw) {
      for (const PatternLine& l : lines) {
        blobWriteDouble(pw, l.angle);
        blobWriteDouble(pw, l.bx);
        blobWriteDouble(pw, l.by);
        blobWriteDouble(pw, l.ox);
        blobWriteDouble(pw, l.oy);
        blobWriteShort(pw, int16_t(l.dashes.size()));
        for (double dash : l.dashes) blobWriteDouble(pw, dash);
      }
      blobCloseWrite(pw);
    } else if (patternBlob) {
      blobDestroy(patternBlob);
      patternBlob = nullptr;
    }
  }
  p.start(hatchKind);
  // An RGB wins over an index and is given the method byte that applyColour expects: 0xFF8000
  // becomes 0xC2FF8000. An index outside 1 to 256 leaves the entity's colour.
  if (fillTrue >= 0)
    applyColour(p.h, int64_t(0xC2000000u | (uint32_t(fillTrue) & 0xFFFFFF)));
  else if (fillColour >= 1 && fillColour <= 255)
    p.h.colour = int16_t(fillColour), p.h.extraWord = 0;
  else if (fillColour == 256)
    p.h.colour = 256, p.h.extraWord = 0;
  EntHatch& h = p.r.hatch;
  h.elevation = elevation;
  std::strncpy(h.patternName, pattern.empty() ? "SOLID" : pattern.c_str(), sizeof h.patternName - 1);
  h.solidFill = solid ? 1 : 0;
  h.style = 0;
  h.patternType = patternType;
  h.patternAngle = angle;
  h.patternScale = scale;
  h.patternDouble = patternDouble;
  h.boundary = boundary;
  h.loopCount = loopCount;
  h.patternLines = patternBlob;
  h.patternLineCount = uint16_t(patternBlob ? lines.size() : 0);
  // The stored hatch holds both blobs; after a failure they are still owned here and must be
  // freed.
  if (!p.add()) {
    blobDestroy(boundary);
    if (patternBlob) blobDestroy(patternBlob);
  }
  // Comes after the hatch so that the outlines follow it in the list.
  addLoops();
  return p.added > 0;
}

}  // namespace

// The number of a class is looked up by name in this drawing, so a kind means something only
// together with its db. Kinds below the first class-based one are rejected before any lookup.
ProxyOwnKind proxyOwnKind(DrawingDb* db, int16_t kind) {
  if (!db || kind < ENT_FIRST_CLASS_KIND) return PROXY_OWN_NONE;
  ClassRecord c;
  if (dbFindClassByName(db, "MULTILEADER", &c) && c.number == kind) return PROXY_OWN_MULTILEADER;
  if (dbFindClassByName(db, "MPOLYGON", &c) && c.number == kind) return PROXY_OWN_MPOLYGON;
  return PROXY_OWN_NONE;
}

// Returns true once at least one piece was added. False covers null arguments, another kind, no
// tags, no memory and nothing drawable. The original entity is left in place either way.
bool proxyExplodeOwnData(DrawingDb* db, const EntityHeader* header, const EntityRecord* record, DbList* list,
                         const DbHandle* after) {
  if (!db || !header || !record || !list || !record->proxy.blob4) return false;
  const ProxyOwnKind own = proxyOwnKind(db, header->kind);
  if (own == PROXY_OWN_NONE) return false;
  std::vector<EntityTag> tags;
  entReadTags(record->proxy.blob4, &tags);
  if (tags.empty()) return false;
  auto* p = new (std::nothrow) Pieces{};
  if (!p) return false;
  p->db = db;
  p->list = list;
  // Without a handle the first piece goes to the end of the list, and the later ones follow it.
  if (after && !dbHandleIsNull(*after)) {
    p->after = *after;
    p->chained = true;
  }
  p->base = *header;
  // The handle, dictionary, extended data and reactors belong to the original entity. Pieces that
  // copied them would share its identity and its pointers; add() gives each piece a handle of its
  // own.
  p->base.handle = DbHandle{};
  p->base.xdict = DbHandle{};
  p->base.xdata = nullptr;
  p->base.reactorCount = 0;
  p->base.reactors = nullptr;
  // The word is kept only when it holds a true colour; any other content would not fit the new
  // kinds.
  if (!entHasTrueColor(p->base.extraWord)) p->base.extraWord = 0;
  // Keeps only visibility, space, extrusion and plot style bits; other flags describe data that
  // the pieces do not carry.
  p->base.flags &=
      uint8_t(ENT_FLAG_INVISIBLE | ENT_FLAG_PAPER | ENT_FLAG_EXTRUSION | ENT_FLAG_PLOT_BYBLOCK | ENT_FLAG_PLOT_BYLAYER);
  const bool drawn = own == PROXY_OWN_MULTILEADER ? explodeMLeader(*p, tags) : explodeMPolygon(*p, tags);
  delete p;
  return drawn;
}

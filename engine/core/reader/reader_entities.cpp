// Entities: the common header groups and each kind's record, stored in the right list.
#include <unistd.h>
#include <cstdio>
#include <memory>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/entity_tags.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/reader.h"
#include "engine/core/reader/reader_common.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace rvx::reader {
namespace {

// Turns the tags of entity records into stored entities. For each record readerEntity runs
// fillEntity under a guard: it maps the name to a kind, resets the scratch header and record in
// r.work, walks the tags with a Cur, gathers data of varying length in Blob writers and vectors,
// finishes the kind's fields and appends the result to a list. readerEntities supplies the
// records, either from a range of kept tags or, for a streamed section, one at a time from held
// tags or a second pass over the source. The scratch is shared, so one entity must be stored or
// freed before the next begins. False stops the reading, while a record that cannot be used is
// skipped with true.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Names with their lengths: most names are told apart by length alone.
struct KindName {
  std::string_view name;
  int16_t kind;
};
// The order of the rows is free, because KindWords regroups them by length; entityKind finds a
// name through that index and not by walking this table.
constexpr KindName kKinds[] = {
    {"LINE", ENT_LINE},
    {"POINT", ENT_POINT},
    {"CIRCLE", ENT_CIRCLE},
    {"SHAPE", ENT_SHAPE},
    {"ELLIPSE", ENT_ELLIPSE},
    {"SPLINE", ENT_SPLINE},
    {"TEXT", ENT_TEXT},
    {"ARC", ENT_ARC},
    {"TRACE", ENT_TRACE},
    {"REGION", ENT_REGION},
    {"SOLID", ENT_SOLID},
    {"BLOCK", ENT_BLOCK},
    {"ENDBLK", ENT_ENDBLK},
    {"INSERT", ENT_INSERT},
    {"ATTDEF", ENT_ATTDEF},
    {"ATTRIB", ENT_ATTRIB},
    {"SEQEND", ENT_SEQEND},
    {"POLYLINE", ENT_POLYLINE},
    {"VERTEX", ENT_VERTEX},
    {"3DLINE", ENT_3DLINE},
    {"3DFACE", ENT_3DFACE},
    {"DIMENSION", ENT_DIMENSION},
    {"VIEWPORT", ENT_VIEWPORT},
    {"3DSOLID", ENT_3DSOLID},
    {"RAY", ENT_RAY},
    {"XLINE", ENT_XLINE},
    {"MTEXT", ENT_MTEXT},
    {"LEADER", ENT_LEADER},
    {"TOLERANCE", ENT_TOLERANCE},
    {"MLINE", ENT_MLINE},
    {"BODY", ENT_BODY},
};

// Up to the first eight bytes of a name, as one number (the rest of the bytes zero).
constexpr uint64_t nameWord(std::string_view s) {
  uint64_t w = 0;
  // The first character goes into the lowest byte: "ARC" becomes 0x41 + (0x52 << 8) + (0x43 << 16)
  // = 0x435241. entityKind has to build its word in the same order or nothing would match.
  for (size_t i = 0; i < s.size() && i < 8; ++i) w |= uint64_t(uint8_t(s[i])) << (8 * i);
  return w;
}

// The fixed names by length (none is longer than nine bytes), each as its first eight bytes
// and its ninth: one comparison of numbers tells a name from each of the same length.
struct KindWords {
  struct Entry {
    uint64_t word;
    uint8_t ninth;
    int16_t kind;
  };
  static constexpr size_t kLongest = 9;
  Entry entries[std::size(kKinds)]{};
  // Eleven elements for the lengths 0 to 9, so that first[n + 1] can be read for n = 9 as well.
  uint8_t first[kLongest + 2]{};  // entries of length n: [first[n], first[n + 1])
  constexpr KindWords() {
    size_t at = 0;
    // One pass over the table for each length does the grouping. No name is shorter than three
    // bytes, so first[0] to first[3] are 0; ARC and RAY take entries 0 and 1, and first[4] is 2.
    for (size_t n = 0; n <= kLongest; ++n) {
      first[n] = uint8_t(at);
      for (const KindName& k : kKinds)
        if (k.name.size() == n) entries[at++] = Entry{nameWord(k.name), uint8_t(n > 8 ? k.name[8] : 0), k.kind};
    }
    first[kLongest + 1] = uint8_t(at);
  }
};
constexpr KindWords kKindWords{};
static_assert(kKindWords.first[KindWords::kLongest + 1] == std::size(kKinds), "a fixed name longer than nine bytes");

// Returns the kind of a name, or 0 when the record is to be skipped. Fixed names are answered from
// the table; any other name, in a file that may hold classes, is looked up as a class and
// registered on the spot if it has no number yet. Asking for a kind can therefore change the
// drawing's class list.
int16_t entityKind(Reader& r, std::string_view name) {
  if (!name.empty() && name.size() <= KindWords::kLongest) {
    uint64_t w = 0;
    std::memcpy(&w, name.data(), name.size() < 8 ? name.size() : 8);
    // On a big-endian machine the copied bytes land in the high end of the word; swapping gives
    // the low-byte-first order of nameWord.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // Needed for DIMENSION and TOLERANCE: the word holds "DIMENSIO" and the ninth byte the last
    // 'N'. Shorter names have 0 here, as their entries do.
    const uint8_t ninth = name.size() > 8 ? uint8_t(name[8]) : 0;
    for (size_t i = kKindWords.first[name.size()]; i < kKindWords.first[name.size() + 1]; ++i) {
      const KindWords::Entry& k = kKindWords.entries[i];
      if (k.word == w && k.ninth == ninth) return k.kind;
    }
  }
  if (name == "ACAD_PROXY_ENTITY") return 498;
  // Such a name never becomes a class; the 0 makes the caller pass over the record.
  if (name.empty() || name.size() > 200) return 0;
  // R12 files name no classes: their kinds are the fixed ones only. A file that states no
  // release may be a later one holding class-based entities.
  if (r.version < 5 && !r.versionUnstated) return 0;
  // readerClassKind wants a zero-terminated string, which a view into the tag text does not
  // promise to be.
  std::string n(name);
  return readerClassKind(r, n.c_str(), true);
}

// DXF writers escape control characters and the caret itself in strings ("^ " is '^', "^@"
// to "^_" are codes 0 to 31). The ACIS lines need it undone before their own decoding: the
// encoded form of 'A' is '^'.
void dxfUncaret(std::string& s) {
  // Decodes in place: out never gets ahead of k, because a pair of characters shrinks to one and
  // others are copied singly. A caret that ends the string, or stands before some other character
  // such as a small letter, is kept.
  size_t out = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '^' && k + 1 < s.size()) {
      char n = s[k + 1];
      if (n == ' ') {
        ++k;
      } else if (n >= '@' && n <= '_') {
        // "^J" gives 74 - 64 = 10, a line feed.
        c = char(n - '@');
        ++k;
      }
    }
    s[out++] = c;
  }
  s.resize(out);
}

// Class numbers depend on the order in which classes were registered, so they differ from drawing
// to drawing. The code below therefore asks for the slot that holds the number; -1 means a fixed
// kind or a class that has no slot.
int slotOf(Reader& r, int16_t kind) {
  if (kind < ENT_FIRST_CLASS_KIND) return -1;
  for (int s = 0; s < DB_CLASS_KIND_COUNT; ++s)
    if (r.db->classKinds[s] == uint16_t(kind)) return s;
  return -1;
}

// A blob that is created at the first write, so data that never came leaves a null blob. done()
// closes the stream and hands the blob to the caller, who then owns it. Whatever has not been
// handed over is closed and destroyed by the destructor, which covers early returns and
// exceptions.
struct Blob {
  MemBlob* b = nullptr;
  BlobStream* s = nullptr;
  bool open() {
    if (s) return true;
    if (b) return false;  // opening failed once: no second blob
    b = blobCreate(1024);
    s = b ? blobOpenWrite(b) : nullptr;
    return s != nullptr;
  }
  void d(double v) {
    if (open()) blobWriteDouble(s, v);
  }
  void i16(int16_t v) {
    if (open()) blobWriteShort(s, v);
  }
  void i32(int32_t v) {
    if (open()) blobWriteInt(s, v);
  }
  void byte(uint8_t v) {
    if (open()) blobWriteByte(s, v);
  }
  void bytes(const void* p, size_t n) {
    // open() runs before n is looked at, so writing zero bytes still creates the blob.
    if (open() && n) blobWrite(s, p, int32_t(n));
  }
  void h(const DbHandle& x) {
    if (open()) blobWriteHandle(s, &x);
  }
  MemBlob* done() {
    if (s) blobCloseWrite(s);
    s = nullptr;
    MemBlob* out = b;
    b = nullptr;
    return out;
  }
  ~Blob() {
    if (s) blobCloseWrite(s);
    if (b) blobDestroy(b);
  }
};

// Tag cursor over one record.
struct Cur {
  Reader& r;
  // k is the tag at hand and e the first one past the record. The value readers do not compare the
  // two, so callers check k < e before they use them.
  size_t k, e;
  const RTag& t() const { return r.tags[k]; }
  double d() const { return r.asDouble(r.tags[k]); }
  int64_t i() const { return r.asInt(r.tags[k]); }
  // Clamps instead of keeping the low bits: 40000 becomes 32767 here, where the plain cast of
  // GroupCursor would make it -25536.
  int16_t s16() const {
    int64_t v = i();
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  std::string_view str() const { return r.str(r.tags[k]); }
  // A point whose first group is at k: the next groups +10/+20 fill y and z. Early writers
  // put the groups of two points interleaved (10, 11, 20, 21, 30, 31): a coordinate not
  // right behind is sought further on, up to the next point of the same group, and left in
  // place (the entity's own switch passes over it).
  void pt(double* p, int n) {
    int base = r.tags[k].code;
    p[0] = d();
    // With 10, 11, 20, 21, 30, 31 and k on the 10, the 20 is found two tags on and the 30 four
    // tags on, while k stays put, so the caller's next step still reaches the 11. With 10, 20, 30
    // in a row k ends on the 30. A coordinate that is not found keeps what p held.
    for (int j = 1; j < n; ++j) {
      int want = base + 10 * j;
      if (k + 1 < e && r.tags[k + 1].code == want) {
        ++k;
        p[j] = d();
        continue;
      }
      for (size_t q = k + 1; q < e && q <= k + kPointLookAhead && r.tags[q].code != base; ++q)
        if (r.tags[q].code == want) {
          p[j] = r.asDouble(r.tags[q]);
          break;
        }
    }
  }
  // How far apart the groups of one point may lie: two interleaved points and their
  // neighbours.
  static constexpr size_t kPointLookAhead = 8;
};

// A HATCH's gradient (group 450 not 0): its first colour, as a number (63) and as RGB (421).
struct HatchGradient {
  bool on = false;
  // In both colours -1 stands for not seen yet; it lets hatchData keep the first value and pass
  // over those of later colours.
  int16_t aci = -1;
  int64_t rgb = -1;
};

// HATCH boundary loops, pattern lines and gradient from the groups after 91.
void hatchData(Cur& c, EntHatch& h, HatchGradient& gradient) {
  // A second group 91 (one after extended data, in a damaged file) replaces what the first
  // one read: its blobs go first, or they would be lost.
  for (MemBlob** b : {&h.boundary, &h.patternLines, &h.seeds}) {
    if (*b) blobDestroy(*b);
    *b = nullptr;
  }
  // The three streams stay owned by these locals until done() at the end, so an exception half way
  // frees them and leaves null pointers in h.
  Blob bnd, pat, seeds;
  uint32_t loops = 0, lines = 0, seedCount = 0;
  // The cursor stands on the 91 itself, whose value is the number of loops the file promises.
  int64_t wantLoops = c.i();
  ++c.k;
  for (int64_t L = 0; L < wantLoops && c.k < c.e; ++L) {
    // Each loop starts with 92.
    while (c.k < c.e && c.t().code != 92 && c.t().code != 75) ++c.k;
    // Meeting a 75 first means there are fewer loops than promised; the part after the loops then
    // reads on from that 75.
    if (c.k >= c.e || c.t().code != 92) break;
    int32_t flags = int32_t(c.i());
    ++c.k;
    bnd.i32(flags);
    // Bit 2 tells a loop given as a polyline from one given as a list of edges. The flags are
    // already in the blob, so whoever reads it can make the same choice.
    if (flags & 2) {
      int16_t hasBulge = 0, closed = 0;
      int32_t n = 0;
      // Flat triples of x, y and bulge, one for each vertex.
      std::vector<double> v;
      while (c.k < c.e) {
        int code = c.t().code;
        if (code == 72)
          hasBulge = c.s16();
        else if (code == 73)
          closed = c.s16();
        else if (code == 93)
          n = int32_t(c.i());
        else if (code == 10) {
          double p[2] = {0, 0};
          c.pt(p, 2);
          v.push_back(p[0]);
          v.push_back(p[1]);
          // The bulge starts at 0 and a 42 that follows overwrites it, so a vertex without one
          // begins a straight segment.
          v.push_back(0);
        } else if (code == 42 && !v.empty())
          v.back() = c.d();
        else
          break;
        ++c.k;
      }
      (void)n;
      // Every vertex is kept: the tags it came from already bound how many there can be.
      int32_t count = int32_t(std::min<size_t>(v.size() / 3, INT32_MAX));
      bnd.i16(hasBulge);
      bnd.i16(closed);
      bnd.i32(count);
      for (int32_t j = 0; j < count; ++j) {
        bnd.d(v[j * 3]);
        bnd.d(v[j * 3 + 1]);
        // A vertex takes two doubles or three depending on hasBulge, which is written ahead of the
        // vertices for that reason.
        if (hasBulge) bnd.d(v[j * 3 + 2]);
      }
    } else {
      int64_t edges = 0;
      if (c.k < c.e && c.t().code == 93) {
        edges = c.i();
        ++c.k;
      }
      if (edges < 0) edges = 0;
      // Edges are gathered in a blob of their own because their number goes in front of them, and
      // how many are usable is known only after reading them.
      Blob eb;
      int32_t made = 0;
      // Each edge opens with a 72. If 93 promises five edges and the fourth does not start with
      // one, the loop ends with made = 3.
      for (int64_t E = 0; E < edges && c.k < c.e && c.t().code == 72; ++E) {
        int type = int(c.i());
        ++c.k;
        double p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // Reads a point only when its first group is at hand and then steps past it; otherwise the
        // zeros in dst stay and the cursor does not move.
        auto take = [&](int code, double* dst, int n) {
          if (c.k < c.e && c.t().code == code) {
            c.pt(dst, n);
            ++c.k;
          }
        };
        if (type == 1) {
          take(10, p, 2);
          take(11, p + 2, 2);
          // Layout of a line edge: the type byte, then x and y of the start and x and y of the
          // end.
          eb.byte(1);
          for (int j = 0; j < 4; ++j) eb.d(p[j]);
        } else if (type == 2 || type == 3) {
          take(10, p, 2);
          if (type == 3) take(11, p + 2, 2);
          // Types 2 and 3 share these groups, and type 3 has the extra point 11. Each group is
          // optional but must come in this order. Angles are stored in radians, so 90 becomes
          // about 1.5708, and the direction flag is 1 when there is no 73.
          double radius = 0, a0 = 0, a1 = 0;
          int16_t ccw = 1;
          if (c.k < c.e && c.t().code == 40) radius = c.d(), ++c.k;
          if (c.k < c.e && c.t().code == 50) a0 = c.d() * kDeg, ++c.k;
          if (c.k < c.e && c.t().code == 51) a1 = c.d() * kDeg, ++c.k;
          if (c.k < c.e && c.t().code == 73) ccw = c.s16(), ++c.k;
          eb.byte(uint8_t(type));
          eb.d(p[0]);
          eb.d(p[1]);
          if (type == 3) {
            eb.d(p[2]);
            eb.d(p[3]);
          }
          eb.d(radius);
          eb.d(a0);
          eb.d(a1);
          eb.i16(ccw);
        } else if (type == 4) {
          int32_t degree = 3;
          int16_t rational = 0, periodic = 0;
          std::vector<double> knots, ctrl, weights, fit;
          // Fit data: the points and the end tangents (flags 1 start, 2 end).
          double tangents[4] = {0, 0, 0, 0};
          int16_t tangentFlags = 0;
          // The counts in 95, 96 and 97 are passed over, as the stored ones come from the values
          // read. 21, 22 and 23 can be y coordinates that pt read ahead and left in place;
          // stopping at them would cut the edge short. A 97 taken here may be the loop's source
          // count, and the 330 groups after it are still skipped further down.
          while (c.k < c.e) {
            int code = c.t().code;
            if (code == 94)
              degree = int32_t(c.i());
            else if (code == 73)
              rational = c.s16();
            else if (code == 74)
              periodic = c.s16();
            else if (code == 95 || code == 96) {
            } else if (code == 40) {
              knots.push_back(c.d());
            } else if (code == 10) {
              double q[2] = {0, 0};
              c.pt(q, 2);
              ctrl.push_back(q[0]);
              ctrl.push_back(q[1]);
            } else if (code == 42) {
              weights.push_back(c.d());
            } else if (code == 11) {
              double q[2] = {0, 0};
              c.pt(q, 2);
              fit.push_back(q[0]);
              fit.push_back(q[1]);
            } else if (code == 12 || code == 13) {
              int at = code == 12 ? 0 : 2;
              c.pt(tangents + at, 2);
              tangentFlags = int16_t(tangentFlags | (code == 12 ? 1 : 2));
            } else if (code == 97 || code == 21 || code == 22 || code == 23) {
            } else
              break;
            ++c.k;
          }
          // An edge with fit points goes as the longer form that carries them after the rest.
          eb.byte(fit.empty() ? 4 : 5);
          eb.i32(degree);
          eb.i16(rational);
          eb.i16(periodic);
          eb.i32(int32_t(knots.size()));
          eb.i32(int32_t(ctrl.size() / 2));
          for (double kv : knots) eb.d(kv);
          for (size_t j = 0; j < ctrl.size() / 2; ++j) {
            eb.d(ctrl[j * 2]);
            eb.d(ctrl[j * 2 + 1]);
            // Missing weights count as 1: with four control points and two weights, the last two
            // points get 1.0.
            if (rational) eb.d(j < weights.size() ? weights[j] : 1.0);
          }
          if (!fit.empty()) {
            eb.i32(int32_t(fit.size() / 2));
            for (double v : fit) eb.d(v);
            eb.i16(tangentFlags);
            for (double v : tangents) eb.d(v);
          }
        } else {
          // A type that is not known ends the list without being counted. The search for the next
          // 92 then steps over what is left of this loop.
          break;
        }
        ++made;
      }
      bnd.i32(made);
      // Null when no edge was written; the loop then consists of its flags and an edge count of 0.
      MemBlob* eblob = eb.done();
      if (eblob) {
        std::vector<uint8_t> tmp;
        try {
          // done() has passed the blob from eb to this code, so a failing allocation has to
          // destroy it here before the exception goes on.
          tmp.resize(size_t(blobLength(eblob)));
        } catch (...) {
          blobDestroy(eblob);
          throw;
        }
        BlobStream* rs = blobOpenRead(eblob);
        if (rs) {
          if (!tmp.empty() && blobRead(rs, tmp.data(), int32_t(tmp.size()))) bnd.bytes(tmp.data(), tmp.size());
          blobClose(rs);
        }
        blobDestroy(eblob);
      }
    }
    // Source objects: the count only.
    int32_t sources = 0;
    if (c.k < c.e && c.t().code == 97) {
      sources = int32_t(c.i());
      ++c.k;
    }
    while (c.k < c.e && c.t().code == 330) ++c.k;
    // None of the 330 handles is stored, so the loop closes with a count of 0 whatever the 97
    // said.
    bnd.i32(0);
    (void)sources;
    ++loops;
  }
  // The number of loops really written to the blob, which may be lower than the 91 promised.
  h.loopCount = loops;
  h.boundary = bnd.done();
  // The rest: style, pattern, pattern lines, seeds.
  while (c.k < c.e) {
    int code = c.t().code;
    if (code == 75)
      h.style = c.s16();
    else if (code == 76)
      h.patternType = c.s16();
    else if (code == 52)
      h.patternAngle = c.d() * kDeg;
    else if (code == 41)
      h.patternScale = c.d();
    else if (code == 77)
      h.patternDouble = c.s16();
    else if (code == 78) {
      int64_t n = c.i();
      ++c.k;
      // A pattern line starts with its angle (53); the groups after it are optional but in fixed
      // order, and a missing one counts as 0. The limit matches the 16-bit patternLineCount.
      for (int64_t L = 0; L < n && L < 65535 && c.k < c.e && c.t().code == 53; ++L) {
        double angle = c.d() * kDeg, bx = 0, by = 0, ox = 0, oy = 0;
        ++c.k;
        if (c.k < c.e && c.t().code == 43) bx = c.d(), ++c.k;
        if (c.k < c.e && c.t().code == 44) by = c.d(), ++c.k;
        if (c.k < c.e && c.t().code == 45) ox = c.d(), ++c.k;
        if (c.k < c.e && c.t().code == 46) oy = c.d(), ++c.k;
        std::vector<double> dashes;
        // The dash count is passed over; the number stored is that of the 49 groups found.
        if (c.k < c.e && c.t().code == 79) ++c.k;
        while (c.k < c.e && c.t().code == 49) {
          // The stored dash count is a 16-bit integer, so dashes from the 32768th on are dropped.
          // Their tags are still consumed, which leaves the cursor on the next line's 53.
          if (dashes.size() < 32767) dashes.push_back(c.d());
          ++c.k;
        }
        pat.d(angle);
        pat.d(bx);
        pat.d(by);
        pat.d(ox);
        pat.d(oy);
        pat.i16(int16_t(dashes.size()));
        for (double x : dashes) pat.d(x);
        ++lines;
      }
      // The cursor already stands on the first group after the pattern lines; the step at the
      // bottom of the loop would lose that group.
      continue;
    } else if (code == 450) {
      gradient.on = c.i() != 0;
    } else if (code == 63) {
      if (gradient.aci < 0) gradient.aci = c.s16();
    } else if (code == 421) {
      // The mask keeps the three colour bytes and makes the result at least 0, so a colour once
      // read can never look like the -1 for none.
      if (gradient.rgb < 0) gradient.rgb = int64_t(uint32_t(c.i()) & 0xFFFFFF);
    } else if (code == 98) {
    } else if (code == 10) {
      // The loops have consumed their own points, so a 10 met here is a seed point.
      double p[2] = {0, 0};
      c.pt(p, 2);
      seeds.d(p[0]);
      seeds.d(p[1]);
      ++seedCount;
    } else if (code >= 1000) {
      // Extended data belongs to the entity's common part: the cursor stays on it and fillEntity
      // reads it next.
      break;
    }
    ++c.k;
  }
  h.patternLineCount = uint16_t(lines > 65535 ? 65535 : lines);
  h.patternLines = pat.done();
  h.seedCount = int32_t(seedCount);
  h.seeds = seeds.done();
}

// VIEWPORT view of R12-R14 files: the "ACAD" xdata group "MVIEW".
void viewportFromXdata(Reader& r, EntViewport& v, size_t b, size_t e) {
  size_t k = b;
  while (k < e && !(r.tags[k].code == 1000 && r.str(r.tags[k]) == "MVIEW")) ++k;
  // Without an "MVIEW" text the viewport keeps what its own groups gave it.
  if (k >= e) return;
  // Nothing but its position tells one real from another in extended data, so they are collected
  // in order and given their meaning by index afterwards. The integers work the same way.
  std::vector<double> reals;
  std::vector<int> ints;
  std::vector<DbHandle> layers;
  // The target comes first, then the direction. Both are copied below even if the file gives no
  // point, so these defaults mean a target at the origin and a direction of (0, 0, 1).
  double pts[2][3] = {{0, 0, 0}, {0, 0, 1}};
  int np = 0;
  for (++k; k < e; ++k) {
    const RTag& t = r.tags[k];
    if (t.code == 1010 && np < 2) {
      pts[np][0] = r.asDouble(t);
      if (k + 1 < e && r.tags[k + 1].code == 1020) pts[np][1] = r.asDouble(r.tags[++k]);
      if (k + 1 < e && r.tags[k + 1].code == 1030) pts[np][2] = r.asDouble(r.tags[++k]);
      ++np;
    } else if (t.code == 1040) {
      reals.push_back(r.asDouble(t));
    } else if (t.code == 1070) {
      ints.push_back(int(r.asInt(t)));
    } else if (t.code == 1003) {
      layers.push_back(readerLayer(r, r.str(t)));
    } else if (t.code == 1001) {
      // A 1001 opens another application's data, whose values would shift the positions counted
      // here.
      break;
    }
  }
  std::memcpy(v.target, pts[0], sizeof v.target);
  std::memcpy(v.direction, pts[1], sizeof v.direction);
  // Reals: twist, height, centre x, y, lens, front, back; then snap and grid values.
  if (reals.size() > 0) v.twist = reals[0] * kDeg;
  if (reals.size() > 1) v.viewHeight = reals[1];
  if (reals.size() > 2) v.viewCenter[0] = reals[2];
  if (reals.size() > 3) v.viewCenter[1] = reals[3];
  if (reals.size() > 4) v.lens = reals[4];
  if (reals.size() > 5) v.frontClip = reals[5];
  if (reals.size() > 6) v.backClip = reals[6];
  if (reals.size() > 7) v.snapAngle = reals[7] * kDeg;
  // A pair is taken only when both halves are there: indexes 8 and 9 need at least ten reals.
  if (reals.size() > 9) {
    v.snapBase[0] = reals[8];
    v.snapBase[1] = reals[9];
  }
  if (reals.size() > 11) {
    v.snapSpacing[0] = reals[10];
    v.snapSpacing[1] = reals[11];
  }
  if (reals.size() > 13) {
    v.gridSpacing[0] = reals[12];
    v.gridSpacing[1] = reals[13];
  }
  // Integers: extended-data version, view mode, circle sides, ...
  if (ints.size() > 1) v.statusFlags = (v.statusFlags & ~0x1f) | (ints[1] & 0x1f);
  if (ints.size() > 2) v.circleSides = int16_t(ints[2]);
  if (!layers.empty()) {
    Blob lb;
    for (const DbHandle& h : layers) lb.h(h);
    // A record with two stretches of extended data comes through here twice, and the blob of the
    // first pass has to go before it is replaced.
    if (v.layers) blobDestroy(v.layers);
    v.layers = lb.done();
    v.layerCount = int32_t(layers.size());
  }
}

// Proxy-graphics commands written in the stream layout the proxy drawer reads: each command is
// {int32 size, int32 opcode, operands} after an 8-byte head.
struct GraphicsWriter {
  // Starts with the eight bytes of the head, left at zero, so the first command begins at offset
  // 8.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
  // An offset and not a pointer, because bytes may move in memory as it grows between begin() and
  // end().
  size_t start = 0;
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void i32(int32_t v) { raw(&v, 4); }
  void d(double v) { raw(&v, 8); }
  void pt(const double p[3]) {
    for (int k = 0; k < 3; ++k) d(p[k]);
  }
  void begin(int32_t opcode) {
    start = bytes.size();
    // A place holder that end() overwrites once the operands are in. The size counts from this
    // field on: a polyline of two points takes 4 + 4 + 4 + 48 = 60 bytes.
    i32(0);
    i32(opcode);
  }
  void end() {
    int32_t size = int32_t(bytes.size() - start);
    std::memcpy(&bytes[start], &size, 4);
  }
};

// columns and rows say how many grid positions the cell covers, itself included. A height of 0
// means that none was given, and the text then takes its size from the row.
struct TableCell {
  std::string text;
  int32_t columns = 1, rows = 1;
  double height = 0;
};

// The groups of an entity after its common part, kept as entity_tags.h lays them out: the data
// of a kind drawn from its own data. Handles are kept as the engine's.
MemBlob* ownTags(Reader& r, Rec rec) {
  Blob b;
  // True until the first subclass marker other than AcDbEntity. That marker is the first tag kept;
  // the header groups before it are left out, as are the graphics in 310 and the extended data.
  bool common = true;
  for (size_t k = rec.begin + 1; k < rec.end; ++k) {
    const RTag& t = r.tags[k];
    if (t.code == 100 && r.str(t) != "AcDbEntity") common = false;
    if (common || t.code == 310 || t.code >= 1000) continue;
    const EntityTagKind kind = entTagKindOfCode(t.code);
    // Each tag is stored as its code, a kind byte and the value: eight bytes for a real or an
    // integer, a handle, or a text with its length in front.
    b.i16(int16_t(t.code));
    b.byte(kind);
    if (kind == ENT_TAG_REAL) {
      b.d(r.asDouble(t));
    } else if (kind == ENT_TAG_INT) {
      const int64_t v = r.asInt(t);
      b.bytes(&v, 8);
    } else if (kind == ENT_TAG_HANDLE) {
      b.h(readerRef(r, r.asHandle(t)));
    } else {
      std::string_view text = r.str(t);
      // Longer texts are cut to a million bytes before the length is written, so the length always
      // matches the bytes behind it.
      if (text.size() > 1000000) text = text.substr(0, 1000000);
      b.i32(int32_t(text.size()));
      b.bytes(text.data(), text.size());
    }
  }
  return b.done();
}

// Graphics for an ACAD_TABLE stored without any: its grid from the row heights and column widths,
// hanging down from the insertion point along the table's direction, and each cell's text at
// the cell's left, centred on its height. Null when the record holds no usable grid.
MemBlob* tableGraphics(Reader& r, Rec rec) {
  double insert[3] = {0, 0, 0}, dir[3] = {1, 0, 0};
  // -1 stands for not seen yet, so only the first 91 and the first 92 count.
  int64_t rows = -1, columns = -1;
  std::vector<double> heights, widths;
  std::vector<TableCell> cells;
  std::string subclass;
  Cur c{r, rec.begin + 1, rec.end};
  for (; c.k < c.e; ++c.k) {
    int code = c.t().code;
    if (code == 100) {
      subclass = std::string(c.str());
      continue;
    }
    // A 10 is the insertion point only under this marker, which is why the current subclass is
    // tracked.
    if (subclass == "AcDbBlockReference" && code == 10) c.pt(insert, 3);
    if (subclass != "AcDbTable") continue;
    // The grid is described before the first cell. Once a cell is open these codes no longer count
    // for it, so a 91 or 92 inside a cell cannot change the table's size.
    if (cells.empty()) {
      if (code == 11)
        c.pt(dir, 3);
      else if (code == 91 && rows < 0)
        rows = c.i();
      else if (code == 92 && columns < 0)
        columns = c.i();
      else if (code == 141)
        heights.push_back(c.d());
      else if (code == 142)
        widths.push_back(c.d());
    }
    // A 171 opens a cell, and the groups up to the next 171 describe it.
    if (code == 171) {
      cells.emplace_back();
    } else if (!cells.empty()) {
      // Spans are raised to at least 1, so each cell covers its own position. Of several texts the
      // first one that is not empty is kept.
      TableCell& cell = cells.back();
      if (code == 175)
        cell.columns = int32_t(std::max<int64_t>(1, c.i()));
      else if (code == 176)
        cell.rows = int32_t(std::max<int64_t>(1, c.i()));
      else if (code == 140)
        cell.height = c.d();
      else if ((code == 1 || code == 302) && cell.text.empty())
        cell.text = std::string(c.str());
    }
  }
  // The counts must agree with the heights and widths really read; the indexing further down
  // relies on it.
  if (rows <= 0 || columns <= 0 || size_t(rows) != heights.size() || size_t(columns) != widths.size()) return nullptr;
  double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  // Written as a negation so that a NaN length fails too; the table then runs along the x axis.
  if (!(len > 0) || !std::isfinite(len)) dir[0] = 1, dir[1] = 0, len = 1;
  const double ux = dir[0] / len, uy = dir[1] / len;  // along a row; rows go down along -(-uy, ux)
  // Running sums with one entry more than there are rows or columns: heights of 10 and 8 give top
  // = 0, 10, 18, so top.back() is the height of the whole table.
  std::vector<double> top(size_t(rows) + 1, 0.0), left(size_t(columns) + 1, 0.0);
  for (int64_t i = 0; i < rows; ++i) top[size_t(i) + 1] = top[size_t(i)] + heights[size_t(i)];
  for (int64_t j = 0; j < columns; ++j) left[size_t(j) + 1] = left[size_t(j)] + widths[size_t(j)];
  for (double v : top)
    if (!std::isfinite(v)) return nullptr;
  for (double v : left)
    if (!std::isfinite(v)) return nullptr;
  // Turns a distance along the row and a distance down into a point. With direction (1, 0), x = 5
  // and down = 3 give the insertion point plus (5, -3).
  auto at = [&](double x, double down, double out[3]) {
    out[0] = insert[0] + x * ux + down * uy;
    out[1] = insert[1] + x * uy - down * ux;
    out[2] = insert[2];
  };
  GraphicsWriter g;
  auto line = [&](double x0, double d0, double x1, double d1) {
    double a[3], b[3];
    at(x0, d0, a);
    at(x1, d1, b);
    g.begin(6);  // polyline
    g.i32(2);
    g.pt(a);
    g.pt(b);
    g.end();
  };
  // The frame's top and left side, then each cell's bottom and right side, so that every border
  // is drawn once; cells taken by a neighbour's span draw nothing of their own.
  line(0, 0, left.back(), 0);
  line(0, 0, 0, top.back());
  // One mark for each grid position, row by row: position (i, j) is at i * columns + j.
  std::vector<uint8_t> taken(size_t(rows * columns), 0);
  size_t next = 0;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < columns; ++j) {
      const TableCell* cell = next < cells.size() ? &cells[next] : nullptr;
      // Counted before the test for taken positions, because a covered position uses up its cell
      // record too. Otherwise all cells after a span would move to the wrong place.
      ++next;
      if (taken[size_t(i * columns + j)]) continue;
      // A span is cut at the table's edge: one of 5 columns starting at j = 2 in a table of 4
      // covers 2. Without a cell record the position is a plain one of 1 by 1.
      int64_t spanC = cell ? std::min<int64_t>(cell->columns, columns - j) : 1;
      int64_t spanR = cell ? std::min<int64_t>(cell->rows, rows - i) : 1;
      for (int64_t a = i; a < i + spanR; ++a)
        for (int64_t b = j; b < j + spanC; ++b) taken[size_t(a * columns + b)] = 1;
      double x0 = left[size_t(j)], x1 = left[size_t(j + spanC)];
      double d0 = top[size_t(i)], d1 = top[size_t(i + spanR)];
      line(x0, d1, x1, d1);
      line(x1, d0, x1, d1);
      if (!cell || cell->text.empty()) continue;
      double h = cell->height > 0 ? cell->height : 0.4 * heights[size_t(i)];
      double p[3], normal[3] = {0, 0, 1}, along[3] = {ux, uy, 0};
      // The text starts half its height in from the left, with its lower edge half its height
      // below the middle. Between 0 and 10 with h = 4 that is 5 + 2 = 7, so the text fills 3 to 7.
      at(x0 + 0.5 * h, (d0 + d1) / 2 + h / 2, p);
      g.begin(10);  // text
      g.pt(p);
      g.pt(normal);
      g.pt(along);
      g.d(h);
      g.d(1.0);
      g.d(0.0);
      std::string t = cell->text.substr(0, 1000);
      g.raw(t.data(), t.size());
      size_t n = t.size();
      // Writes at least one zero as the terminator, then pads to a multiple of four: three
      // characters get one zero, four characters get four.
      do {
        g.bytes.push_back(0);
        ++n;
      } while (n % 4 != 0);
      g.end();
    }
  MemBlob* b = blobCreate(4096);
  BlobStream* w = b ? blobOpenWrite(b) : nullptr;
  if (!w) {
    if (b) blobDestroy(b);
    return nullptr;
  }
  bool ok = blobWrite(w, g.bytes.data(), int32_t(g.bytes.size())) != 0;
  blobCloseWrite(w);
  if (!ok) {
    blobDestroy(b);
    return nullptr;
  }
  engNote("a table without graphics of its own (ACAD_TABLE) is drawn from its cells: borders and texts only");
  return b;
}

}  // namespace

// Reads the record whose name tag is at rec.begin and appends the entity to list or, when list is
// null, to model or paper space. True also covers records that are skipped; false means that no
// handle could be had or that memory ran out while storing.
static bool fillEntity(Reader& r, Rec rec, DbList* list, bool* paperOut) {
  std::string_view name = r.str(r.tags[rec.begin]);
  int16_t kind = entityKind(r, name);
  if (kind <= 0) return true;  // unknown: skipped
  EntityHeader& h = r.work->readerEntityH;
  EntityRecord& e = r.work->readerEntityE;
  h.kind = kind;
  dbInitEntityFields(r.db, &h, &e);
  // Set only after the scratch has been reset for this entity. If it were set earlier, a failure
  // in between would free blobs that the previous entity has already handed to the drawing.
  r.work->readerEntityLive = true;
  int slot = slotOf(r, kind);
  uint64_t fileHandle = 0;
  int16_t type380 = -1;
  bool has390 = false;
  bool paper = false;
  bool ownerPaper = false;
  bool got50 = false, got11 = false;
  double angle50 = 0;
  std::string_view subclass;  // in the arena, which no step of the filling changes
  Blob b1, b2, b3;
  // count goes with b1: viewport layers, leader vertices or OLE bytes, depending on the kind.
  // count2 counts MLINE vertices, because b1 holds more than one item for each of those.
  int32_t count = 0, count2 = 0;
  std::vector<double> knots, ctrl, weights, fit;
  std::string mtextMore;
  uint64_t owner = 0;
  std::string_view shapeName;
  bool shapeByNumber = false;
  HatchGradient gradient;
  // MLINE: per vertex 3 points then element lists; kept in file order.
  Cur c{r, rec.begin + 1, rec.end};
  while (c.k < c.e) {
    const RTag& t = c.t();
    int code = t.code;
    // Common groups.
    if (code == 102 && c.str().size() && c.str()[0] == '{') {
      // Moves c.k past the whole group itself, hence the continue without a step. Handles inside
      // it never reach the 330 and 360 arms below.
      readerApplication102(r, c.k, c.e, &h.reactors, &h.reactorCount, &h.xdict);
      continue;
    }
    if (code >= 1000) {
      // readerXdata moves the cursor on, so the start is kept for the viewport, which reads the
      // same tags a second time.
      size_t at = c.k;
      if (h.xdata) blobDestroy(h.xdata);
      h.xdata = readerXdata(r, c.k, c.e);
      if (kind == ENT_VIEWPORT && r.version < 7) viewportFromXdata(r, e.viewport, at, c.e);
      continue;
    }
    if (code == 100) {
      subclass = c.str();
      ++c.k;
      continue;
    }
    bool common = true;
    switch (code) {
      case 5:
        // The first group 5 that is not zero wins; later ones do not change the handle.
        if (fileHandle == 0) fileHandle = r.asHandle(t);
        break;
      case 8:
        h.layer = readerLayer(r, c.str());
        break;
      case 6: {
        // The length is compared first, because the comparison looks at seven characters and the
        // text is not known to end in a zero.
        h.linetype = c.str().size() == 7 && engCompareNoCaseN(c.str().data(), "BYBLOCK", 7) == 0
                         ? r.db->byBlockLinetype
                         : readerLinetype(r, c.str());
        break;
      }
      case 62:
        h.colour = c.s16();
        break;
      case 420:  // the entity's true colour, 0xRRGGBB, kept beside its colour number
        // The mask keeps the file's value out of the top byte, which holds 0xC2: a colour of
        // 0xFF8000 is stored as 0xC2FF8000.
        h.extraWord = int32_t(0xC2000000u | (uint32_t(c.i()) & 0xFFFFFF));
        break;
      case 39:
        h.thickness = c.d();
        break;
      case 210:
        c.pt(h.extrusion, 3);
        break;
      case 48:
        h.ltscale = c.d();
        break;
      case 60:
        if (c.i() == 1) h.flags |= ENT_FLAG_INVISIBLE;
        break;
      case 67:
        paper = c.i() == 1;
        break;
      case 370:
        h.lineweight = c.s16();
        break;
      case 380:
        type380 = c.s16();
        break;
      case 390:
        h.plotStyle = readerRef(r, r.asHandle(t));
        // Remembered until the end of the record, where the plot style flags are worked out from
        // 380 and 390 together; either may come first.
        has390 = true;
        break;
      case 330:
        // The first 330 outside a 102 group names the owner. It is kept as the file's number and
        // compared with the paper space block after the loop.
        if (owner == 0) owner = r.asHandle(t);
        if (kind != ENT_MLINE && kind != ENT_LEADER && slot != DB_CLASS_IMAGE) break;
        common = false;
        break;
      default:
        common = false;
    }
    if (common) {
      ++c.k;
      continue;
    }
    // Worked out before the group is known to hold a number; arms that keep a text, an integer or
    // a handle read the tag again their own way.
    double d = c.d();
    switch (kind) {
      case ENT_LINE:
      case ENT_3DLINE:
      case ENT_RAY:
      case ENT_XLINE:
        // All four kinds share the line record: 10 fills p10 and 11 fills p11, whatever the second
        // point means for the kind.
        if (code == 10)
          c.pt(e.line.p10, 3);
        else if (code == 11)
          c.pt(e.line.p11, 3);
        break;
      case ENT_POINT:
        if (code == 10)
          c.pt(e.point.p10, 3);
        else if (code == 50)
          e.point.angle = d * kDeg;
        break;
      case ENT_CIRCLE:
        if (code == 10)
          c.pt(e.circle.center, 3);
        else if (code == 40)
          e.circle.radius = d;
        break;
      case ENT_ARC:
        if (code == 10)
          c.pt(e.arc.center, 3);
        else if (code == 40)
          e.arc.radius = d;
        else if (code == 50)
          e.arc.startAngle = d * kDeg;
        else if (code == 51)
          e.arc.endAngle = d * kDeg;
        break;
      case ENT_ELLIPSE:
        if (code == 10)
          c.pt(e.ellipse.center, 3);
        else if (code == 11)
          c.pt(e.ellipse.majorAxis, 3);
        else if (code == 40)
          e.ellipse.ratio = d;
        else if (code == 41)
          e.ellipse.startParam = d;
        else if (code == 42)
          e.ellipse.endParam = d;
        break;
      case ENT_SHAPE:
        if (code == 10)
          c.pt(e.shape.p10, 3);
        else if (code == 40)
          e.shape.size = d;
        else if (code == 75) {
          e.shape.shapeNumber = c.s16();
          // A number given outright stands; only without one is the shape name looked up after the
          // loop.
          shapeByNumber = true;
        } else if (code == 2)
          shapeName = c.str();
        else if (code == 340)
          e.shape.style = readerRef(r, r.asHandle(t));
        else if (code == 50)
          e.shape.rotation = d * kDeg;
        else if (code == 41)
          e.shape.widthFactor = d;
        else if (code == 51)
          e.shape.oblique = d * kDeg;
        break;
      case ENT_SPLINE:
        if (code == 71)
          e.spline.degree = c.s16();
        else if (code == 70)
          e.spline.flags = c.s16();
        else if (code == 42)
          e.spline.knotTolerance = d;
        else if (code == 43)
          e.spline.controlTolerance = d;
        else if (code == 44)
          e.spline.fitTolerance = d;
        else if (code == 12)
          c.pt(e.spline.startTangent, 3);
        else if (code == 13)
          c.pt(e.spline.endTangent, 3);
        else if (code == 40 && knots.size() < 32767)
          knots.push_back(d);
        else if (code == 41)
          weights.push_back(d);
        else if (code == 10 && ctrl.size() < 3 * 32767) {
          // Collected as flat triples. The caps on knots, control points and fit points keep their
          // numbers within the 16-bit counts set after the loop.
          double p[3] = {0, 0, 0};
          c.pt(p, 3);
          ctrl.insert(ctrl.end(), p, p + 3);
        } else if (code == 11 && fit.size() < 3 * 32767) {
          double p[3] = {0, 0, 0};
          c.pt(p, 3);
          fit.insert(fit.end(), p, p + 3);
        }
        break;
      case ENT_TEXT:
        if (code == 10)
          c.pt(e.text.p10, 3);
        else if (code == 40)
          e.text.place.height = d;
        else if (code == 50)
          e.text.place.rotation = d * kDeg;
        else if (code == 41)
          e.text.place.widthFactor = d;
        else if (code == 51)
          e.text.place.oblique = d * kDeg;
        else if (code == 71)
          e.text.place.generation = uint8_t(c.i());
        else if (code == 72)
          e.text.place.hJust = uint8_t(c.i());
        else if (code == 73)
          e.text.place.vJust = uint8_t(c.i());
        else if (code == 11)
          c.pt(e.text.place.align, 2);
        else if (code == 7)
          e.text.place.style = readerStyle(r, c.str());
        else if (code == 1)
          copyField(e.text.text, sizeof e.text.text, c.str());
        break;
      case ENT_TRACE:
      case ENT_SOLID:
        // Groups 10 to 13 go to corners 0 to 3, in file order.
        if (code >= 10 && code <= 13) c.pt(e.quad.corner[code - 10], 3);
        break;
      case ENT_3DFACE:
        if (code >= 10 && code <= 13)
          c.pt(e.face.corner[code - 10], 3);
        else if (code == 70)
          e.face.invisibleEdges = c.s16();
        break;
      case ENT_REGION:
      case ENT_3DSOLID:
      case ENT_BODY:
        if (code == 1 || code == 3) {
          std::string line(c.str());
          // The order matters: the carets of a DXF are undone first, then the text is decoded in
          // place, and the line end is added last so that the decoder does not change it. Tags
          // from a DWG skip the first step.
          if (!r.dwg) dxfUncaret(line);
          rvx::dwg::satDecode(line.data(), line.size());
          line.push_back('\n');
          b1.bytes(line.data(), line.size());
        } else if (code == 70) {
          e.solid.flag = uint8_t(c.i());
        }
        break;
      case ENT_BLOCK:
        if (code == 10)
          c.pt(e.block.base, 3);
        else if (code == 2)
          copyField(e.block.name, sizeof e.block.name, c.str());
        else if (code == 1)
          copyField(e.block.xrefPath, sizeof e.block.xrefPath, c.str());
        break;
      // A block name that cannot be resolved leaves the handle null, and the whole record is then
      // dropped after the loop.
      case ENT_INSERT:
        if (code == 66)
          e.insert.attribsFollow = c.s16();
        else if (code == 10)
          c.pt(e.insert.p10, 3);
        else if (code >= 41 && code <= 43)
          e.insert.scale[code - 41] = d;
        else if (code == 50)
          e.insert.rotation = d * kDeg;
        else if (code == 45)
          e.insert.rowSpacing = d;
        else if (code == 44)
          e.insert.columnSpacing = d;
        else if (code == 71)
          e.insert.rows = c.s16();
        else if (code == 70)
          e.insert.columns = c.s16();
        else if (code == 2)
          e.insert.block = readerBlock(r, c.str());
        break;
      case ENT_ATTDEF:
      case ENT_ATTRIB: {
        bool def = kind == ENT_ATTDEF;
        double* p10 = def ? e.attdef.p10 : e.attrib.p10;
        // Both kinds run through the same arms, with p10 and pl pointing into whichever record is
        // being filled. The vertical justification is group 74 here and not 73 as in TEXT, because
        // 73 is the field length.
        TextPlacement& pl = def ? e.attdef.place : e.attrib.place;
        if (code == 10)
          c.pt(p10, 3);
        else if (code == 70)
          (def ? e.attdef.flags : e.attrib.flags) = uint8_t(c.i());
        else if (code == 73)
          (def ? e.attdef.fieldLength : e.attrib.fieldLength) = c.s16();
        else if (code == 40)
          pl.height = d;
        else if (code == 50)
          pl.rotation = d * kDeg;
        else if (code == 41)
          pl.widthFactor = d;
        else if (code == 51)
          pl.oblique = d * kDeg;
        else if (code == 71)
          pl.generation = uint8_t(c.i());
        else if (code == 72)
          pl.hJust = uint8_t(c.i());
        else if (code == 74)
          pl.vJust = uint8_t(c.i());
        else if (code == 11)
          c.pt(pl.align, 2);
        else if (code == 7)
          pl.style = readerStyle(r, c.str());
        else if (code == 3 && def)
          copyField(e.attdef.prompt, ENT_ATTR_STRING, c.str());
        else if (code == 2) {
          if (def)
            copyField(e.attdef.tag, ENT_ATTR_STRING, c.str());
          else
            copyField(e.attrib.tag, sizeof e.attrib.tag, c.str());
        } else if (code == 1) {
          if (def)
            copyField(e.attdef.value, ENT_ATTR_STRING, c.str());
          else
            copyField(e.attrib.value, ENT_ATTR_STRING, c.str());
        }
        break;
      }
      case ENT_POLYLINE:
        if (code == 10) {
          double p[3] = {0, 0, 0};
          c.pt(p, 3);
          // Only z of the point is kept, as the elevation; x and y are dropped.
          e.polyline.elevation = p[2];
        } else if (code == 30)
          e.polyline.elevation = d;
        else if (code == 40)
          e.polyline.startWidth = d;
        else if (code == 41)
          e.polyline.endWidth = d;
        else if (code == 75)
          e.polyline.curveType = c.s16();
        else if (code == 73)
          e.polyline.mDensity = c.s16();
        else if (code == 74)
          e.polyline.nDensity = c.s16();
        else if (code == 71)
          e.polyline.mCount = c.s16();
        else if (code == 72)
          e.polyline.nCount = c.s16();
        else if (code == 70)
          e.polyline.flags = c.s16();
        break;
      case ENT_VERTEX:
        if (code == 10)
          c.pt(e.vertex.p10, 3);
        else if (code == 70)
          e.vertex.flags = c.s16();
        else if (code == 40) {
          e.vertex.startWidth = d;
          // Tells a width of 0 given in the file from no width at all.
          e.vertex.startWidthGiven = 1;
        } else if (code == 41) {
          e.vertex.endWidth = d;
          e.vertex.endWidthGiven = 1;
        } else if (code == 42)
          e.vertex.bulge = d;
        else if (code == 50)
          e.vertex.tangent = d * kDeg;
        else if (code >= 71 && code <= 74) {
          e.vertex.index[code - 71] = c.s16();
          // The highest index given and not the number of groups: with only 71 and 73, indexCount
          // is 3 and index[1] keeps its initial value.
          if (e.vertex.indexCount < code - 70) e.vertex.indexCount = int16_t(code - 70);
        }
        break;
      case ENT_DIMENSION: {
        EntDimension& m = e.dimension;
        switch (code) {
          case 12:
            c.pt(m.p12, 3);
            m.clonePoint = 1;
            break;
          case 70:
            m.type = uint8_t(c.i());
            break;
          case 16:
            c.pt(m.p16, 3);
            break;
          case 13:
            c.pt(m.p13, 3);
            break;
          case 14:
            c.pt(m.p14, 3);
            break;
          case 15:
            c.pt(m.p15, 3);
            break;
          case 40:
            m.leaderLength = d;
            break;
          case 50:
            m.angle = d * kDeg;
            break;
          case 53:
            m.textRotation = d * kDeg;
            break;
          case 52:
            m.oblique = d * kDeg;
            break;
          case 11:
            c.pt(m.textMid, 3);
            break;
          case 10:
            c.pt(m.defPoint, 3);
            break;
          case 51:
            m.horizDirection = d * kDeg;
            break;
          case 71:
            m.attachment = c.s16();
            break;
          case 72:
            m.lineSpacingStyle = c.s16();
            break;
          case 41:
            m.lineSpacingFactor = d;
            break;
          case 42:
            m.measurement = d;
            break;
          case 2:
            m.block = readerBlock(r, c.str());
            break;
          case 3:
            m.dimStyle = readerDimStyle(r, c.str());
            break;
          case 54:
            m.angle54 = d * kDeg;
            break;
          case 1:
            copyField(m.text, sizeof m.text, c.str());
            break;
        }
        break;
      }
      case ENT_VIEWPORT: {
        using V = EntViewport;
        static constexpr auto kFields = joinFields(
            viewFields<V>(16, 17, 51), gridSnapFields<V>(),
            fieldTable<V>(READER_FIELD(V, 10, center), READER_FIELD(V, 40, width), READER_FIELD(V, 41, height),
                          READER_FIELD(V, 68, status), READER_FIELD(V, 69, id), READER_FIELD(V, 45, viewHeight),
                          READER_FIELD(V, 90, statusFlags), READER_FIELD(V, 1, text1),
                          READER_FIELD(V, 71, ucsPerViewport), READER_FIELD(V, 340, clipBoundary)));
        // readerField stops at the first row with a matching code, so a code named in two of the
        // joined tables would make the later row dead.
        static_assert(codesUnique(kFields));
        if (code == 331) {  // the layers frozen in this viewport, one handle each
          // Gathered in b1 and put into the record after the loop, where these handles replace any
          // layers taken from extended data.
          b1.h(readerRef(r, r.asHandle(t)));
          ++count;
        } else {
          // Run with this file's Cur, so 16-bit values are clamped and the coordinates of a point
          // are sought further on.
          readerField(c, kFields, e.viewport);
        }
        break;
      }
      case ENT_MTEXT: {
        EntMtext& m = e.mtext;
        switch (code) {
          case 10:
            c.pt(m.p10, 3);
            break;
          case 11:
            c.pt(m.xAxis, 3);
            got11 = true;
            break;
          case 50:
            // Set aside until the record is read to its end: a direction given by 11 wins over
            // this angle, whichever comes first.
            angle50 = d * kDeg;
            got50 = true;
            break;
          case 40:
            m.height = d;
            break;
          case 41:
            m.refWidth = d;
            break;
          case 71:
            m.attachment = uint8_t(c.i());
            break;
          case 72:
            m.direction = uint8_t(c.i());
            break;
          case 73:
            m.lineSpacingStyle = c.s16();
            break;
          case 44:
            m.lineSpacingFactor = d;
            break;
          case 7: {
            DbHandle s = readerStyle(r, c.str());
            // A style that is not found leaves the one the record was initialised with.
            if (!dbHandleIsNull(s)) m.style = s;
            break;
          }
          case 3:
            // The limit is looked at before the chunk is added, so the text can pass 2^24 bytes by
            // one chunk at most.
            if (mtextMore.size() < (1u << 24)) mtextMore.append(c.str());
            break;
          case 1:
            copyField(m.text, sizeof m.text, c.str());
            break;
        }
        break;
      }
      case ENT_LEADER: {
        EntLeader& l = e.leader;
        switch (code) {
          case 76:
            // For the record only: after the loop the number of points really read takes its
            // place.
            l.vertexCount = c.s16();
            break;
          case 72:
            l.pathType = uint8_t(c.i());
            break;
          case 71:
            l.arrowhead = uint8_t(c.i());
            break;
          case 74:
            l.hookDirection = uint8_t(c.i());
            break;
          case 75:
            l.hookline = uint8_t(c.i());
            break;
          case 73:
            l.creation = c.s16();
            break;
          case 77:
            l.colour = c.s16();
            break;
          case 40:
            l.textHeight = d;
            break;
          case 41:
            l.textWidth = d;
            break;
          case 213:
            c.pt(l.annotationOffset, 3);
            break;
          case 211:
            c.pt(l.horizDirection, 3);
            break;
          case 212:
            c.pt(l.blockOffset, 3);
            break;
          case 340:
            l.annotation = readerRef(r, r.asHandle(t));
            break;
          case 3:
            l.dimStyle = readerDimStyle(r, c.str());
            break;
          case 10: {
            double p[3] = {0, 0, 0};
            c.pt(p, 3);
            // vertexCount has 16 bits, so points after the 32767th are read, which moves the
            // cursor over them, but not stored.
            if (count < 32767) {
              for (double x : p) b1.d(x);
              ++count;
            }
            break;
          }
        }
        break;
      }
      case ENT_TOLERANCE:
        if (code == 10)
          c.pt(e.tolerance.p10, 3);
        else if (code == 11)
          c.pt(e.tolerance.direction, 3);
        else if (code == 3)
          e.tolerance.dimStyle = readerDimStyle(r, c.str());
        else if (code == 1)
          copyField(e.tolerance.text, sizeof e.tolerance.text, c.str());
        break;
      case ENT_MLINE: {
        EntMline& m = e.mline;
        switch (code) {
          case 40:
            m.scale = d;
            break;
          case 70:
            m.justification = c.s16();
            break;
          case 71:
            m.flags = c.s16();
            break;
          case 73:
            m.elementCount = c.s16();
            break;
          case 72:
            m.vertexCount = int32_t(c.i());
            break;
          case 10:
            c.pt(m.start, 3);
            break;
          case 340:
            m.style = readerRef(r, r.asHandle(t));
            break;
          case 2: {
            auto it = r.mlineStyles.find(upperName(c.str()));
            // The name counts only while there is no style yet. A handle from an earlier 340
            // stays, and a later 340 overwrites what the name gave.
            if (it != r.mlineStyles.end() && dbHandleIsNull(m.style)) m.style = it->second;
            break;
          }
          case 11:
          case 12:
          case 13: {
            double p[3] = {0, 0, 0};
            c.pt(p, 3);
            for (double x : p) b1.d(x);
            // Each vertex puts three triples into b1, from 11, 12 and 13; counting the 11 alone
            // gives the number of vertices.
            if (code == 11) ++count2;
            break;
          }
          case 74:
          case 75: {
            int64_t n = c.i();
            if (n < 0) n = 0;
            if (n > 32767) n = 32767;
            // The count is written first, so exactly that many doubles must follow. A 74 of 3 with
            // only two 41 groups is stored as 3, the two values and a 0.
            b1.i16(int16_t(n));
            int want = code == 74 ? 41 : 42;
            int64_t got = 0;
            // Looks one tag ahead, so c.k ends on the last value taken and the step at the bottom
            // of the main loop is still right.
            while (got < n && c.k + 1 < c.e && r.tags[c.k + 1].code == want) {
              ++c.k;
              b1.d(c.d());
              ++got;
            }
            for (; got < n; ++got) b1.d(0.0);
            break;
          }
        }
        break;
      }
      default: {
        // Fixed kinds without an arm of their own, such as ENDBLK and SEQEND, take nothing beyond
        // the common groups.
        if (kind < ENT_FIRST_CLASS_KIND) break;
        if (slot == DB_CLASS_LWPOLYLINE) {
          EntLwPolyline& l = e.lwpolyline;
          if (code == 90) {
          } else if (code == 70) {
            int64_t f = c.i();
            // The bits move on the way in: file bit 1 becomes 0x200 and bit 128 becomes 0x100, so
            // 129 gives 0x300.
            if (f & 1) l.flags |= 0x200;
            if (f & 128) l.flags |= 0x100;
          } else if (code == 43) {
            // Writers give 43 even without a width; as in DWG, the flag marks a real one.
            l.constantWidth = d;
            if (d != 0)
              l.flags |= 0x4;
            else
              l.flags &= ~0x4;
          } else if (code == 38)
            l.elevation = d;
          else if (code == 10 && ctrl.size() < 5 * 1000000) {
            double p[2] = {0, 0};
            c.pt(p, 2);
            // Five numbers a vertex: x, y, bulge, start width, end width. The 42, 40 and 41 that
            // follow fill the last three of the newest vertex, so they are ignored before the
            // first 10.
            ctrl.insert(ctrl.end(), {p[0], p[1], 0.0, 0.0, 0.0});
          } else if (code == 42 && !ctrl.empty()) {
            ctrl[ctrl.size() - 3] = d;
            // 0x10 says that at least one vertex has a bulge, and 0x20 below says the same for
            // widths. They decide which columns are written to the blob after the loop.
            if (d != 0) l.flags |= 0x10;
          } else if (code == 40 && !ctrl.empty()) {
            ctrl[ctrl.size() - 2] = d;
            if (d != 0) l.flags |= 0x20;
          } else if (code == 41 && !ctrl.empty()) {
            ctrl[ctrl.size() - 1] = d;
            if (d != 0) l.flags |= 0x20;
          }
        } else if (slot == DB_CLASS_HATCH) {
          EntHatch& hh = e.hatch;
          // Group 10 is the elevation point only under this marker. The points of loops and seeds
          // come after the 91, and hatchData takes those.
          if (code == 10 && subclass == "AcDbHatch") {
            double p[3] = {0, 0, 0};
            c.pt(p, 3);
            hh.elevation = p[2];
          } else if (code == 30)
            hh.elevation = d;
          else if (code == 2)
            copyField(hh.patternName, sizeof hh.patternName, c.str());
          else if (code == 70)
            hh.solidFill = c.s16();
          else if (code == 71)
            hh.associative = c.s16();
          else if (code == 91) {
            // hatchData reads up to the extended data or the end of the record and leaves c.k on
            // the first tag it did not take, so the step below is skipped.
            hatchData(c, hh, gradient);
            continue;
          }
        } else if (slot == DB_CLASS_IMAGE || slot == DB_CLASS_WIPEOUT) {
          EntImage& im = e.image;
          switch (code) {
            case 10:
              c.pt(im.insertion, 3);
              break;
            case 11:
              c.pt(im.u, 3);
              break;
            case 12:
              c.pt(im.v, 3);
              break;
            case 13:
              c.pt(im.size, 2);
              break;
            case 70:
              im.displayFlags = c.s16();
              break;
            case 280:
              im.clipState = uint8_t(c.i());
              break;
            case 281:
              im.brightness = c.s16();
              break;
            case 282:
              im.contrast = c.s16();
              break;
            case 283:
              im.fade = c.s16();
              break;
            case 71:
              im.clipKind = c.s16();
              break;
            case 91:
              break;
            case 14: {
              double p[2] = {0, 0};
              c.pt(p, 2);
              // The vector for spline fit points serves here for the corners of the clip boundary,
              // as pairs.
              if (fit.size() < 2 * 1000000) fit.insert(fit.end(), {p[0], p[1]});
              break;
            }
            case 340:
              im.imageDef = readerRef(r, r.asHandle(t));
              break;
            case 360:
              im.imageDefReactor = readerRef(r, r.asHandle(t));
              break;
          }
        } else if (slot == DB_CLASS_OLE2FRAME) {
          EntOle2Frame& o = e.ole;
          o.flag = 1;
          if (code == 70)
            o.version = c.s16();
          else if (code == 71)
            o.oleType = c.s16();
          else if (code == 72)
            o.tileMode = c.s16();
          else if (code == 10)
            c.pt(o.upperLeft, 3);
          else if (code == 11)
            c.pt(o.lowerRight, 3);
          else if (code == 310) {
            std::string_view bytes = r.str(t);
            b1.bytes(bytes.data(), bytes.size());
            // Adds up the length of all chunks, which becomes dataLength once the record is read.
            count += int32_t(bytes.size());
          }
        } else if (slot == DB_CLASS_RTEXT) {
          EntRtext& x = e.rtext;
          if (code == 10)
            c.pt(x.p10, 3);
          else if (code == 210)
            c.pt(x.extrusion, 3);
          else if (code == 50)
            x.rotation = d * kDeg;
          else if (code == 40)
            x.height = d;
          else if (code == 70)
            x.flags = c.s16();
          else if (code == 7)
            x.style = readerStyle(r, c.str());
          else if (code == 1)
            b1.bytes(c.str().data(), c.str().size());
        } else {
          // ARCALIGNEDTEXT and other class entities keep their proxy graphics.
          if (code == 90 && slot < 0)
            e.proxy.classId = int32_t(c.i());
          else if (code == 310)
            b1.bytes(r.str(t).data(), r.str(t).size());
        }
        break;
      }
    }
    ++c.k;
  }

  // Finishing touches per kind.
  switch (kind) {
    case ENT_SPLINE: {
      // The flags are final only now, and they decide whether a weight goes behind each control
      // point.
      bool rational = (e.spline.flags & 4) != 0;
      e.spline.knotCount = int16_t(knots.size());
      e.spline.controlCount = int16_t(ctrl.size() / 3);
      e.spline.fitCount = int16_t(fit.size() / 3);
      // Layout of the spline data: the knots, then each control point as x, y, z and, if rational,
      // its weight, then the fit points. The three counts in the record are needed to take it
      // apart again.
      for (double x : knots) b1.d(x);
      for (size_t j = 0; j < ctrl.size() / 3; ++j) {
        for (int a = 0; a < 3; ++a) b1.d(ctrl[j * 3 + a]);
        if (rational) b1.d(j < weights.size() ? weights[j] : 1.0);
      }
      for (double x : fit) b1.d(x);
      e.spline.data = b1.done();
      break;
    }
    case ENT_REGION:
    case ENT_3DSOLID:
    case ENT_BODY:
      e.solid.sat = b1.done();
      break;
    case ENT_VIEWPORT:
      // Layers listed by 331 win over those from extended data; without any 331 the blob from
      // there stays.
      if (count) {
        if (e.viewport.layers) blobDestroy(e.viewport.layers);
        e.viewport.layers = b1.done();
        e.viewport.layerCount = count;
      }
      break;
    case ENT_MTEXT:
      if (got50 && !got11) {
        // The angle becomes a unit vector along the text: 0 degrees gives (1, 0, 0) and 90 degrees
        // gives about (0, 1, 0).
        e.mtext.xAxis[0] = std::cos(angle50);
        e.mtext.xAxis[1] = std::sin(angle50);
        e.mtext.xAxis[2] = 0;
      }
      if (!mtextMore.empty()) {
        b2.bytes(mtextMore.data(), mtextMore.size());
        e.mtext.continuation = b2.done();
      }
      break;
    case ENT_LEADER:
      // The count of the points in b1, which takes the place of the file's own 76 so that it
      // always agrees with the blob.
      e.leader.vertexCount = int16_t(count);
      e.leader.vertices = b1.done();
      break;
    case ENT_MLINE:
      e.mline.vertexCount = count2;
      e.mline.vertices = b1.done();
      break;
    default:
      if (slot == DB_CLASS_LWPOLYLINE) {
        EntLwPolyline& l = e.lwpolyline;
        // A vertex is stored with two to five doubles: x and y, the bulge if 0x10 is set, and both
        // widths if 0x20 is set. One with every column takes 40 bytes, a plain one 16.
        size_t n = ctrl.size() / 5;
        l.vertexCount = int32_t(n);
        for (size_t j = 0; j < n; ++j) {
          b1.d(ctrl[j * 5]);
          b1.d(ctrl[j * 5 + 1]);
          if (l.flags & 0x10) b1.d(ctrl[j * 5 + 2]);
          if (l.flags & 0x20) {
            b1.d(ctrl[j * 5 + 3]);
            b1.d(ctrl[j * 5 + 4]);
          }
        }
        l.vertices = b1.done();
      } else if (slot == DB_CLASS_IMAGE || slot == DB_CLASS_WIPEOUT) {
        EntImage& im = e.image;
        size_t n = fit.size() / 2;
        // Clip points: DXF pixel coordinates run from the pixel centre at (-0.5, -0.5) with y
        // up; the stored frame counts y down from the top row.
        double hgt = im.size[1];
        std::vector<double> px;
        // With an image 100 high, the file's (-0.5, -0.5) becomes (0, 100) and (-0.5, 99.5)
        // becomes (0, 0), the top left corner. This waits for the end of the record because it
        // needs the size from group 13.
        for (size_t j = 0; j < n; ++j) {
          px.push_back(fit[j * 2] + 0.5);
          px.push_back(hgt - (fit[j * 2 + 1] + 0.5));
        }
        // A rectangular clip is given by two opposite corners, so the first two points are copied
        // to clipRect as well. With fewer points the rectangle is left alone.
        if (im.clipKind == 1 && n >= 2) {
          im.clipRect[0] = px[0];
          im.clipRect[1] = px[1];
          im.clipRect[2] = px[2];
          im.clipRect[3] = px[3];
        }
        im.clipCount = int32_t(n);
        for (double x : px) b1.d(x);
        im.clipVertices = b1.done();
      } else if (slot == DB_CLASS_OLE2FRAME) {
        e.ole.dataLength = count;
        e.ole.data = b1.done();
      } else if (slot == DB_CLASS_RTEXT) {
        e.rtext.contents = b1.done();
      } else if (slot == DB_CLASS_ARCALIGNEDTEXT) {
        e.arcText.graphics = b1.done();
      } else if (kind >= ENT_FIRST_CLASS_KIND && slot != DB_CLASS_HATCH) {
        e.proxy.blob1 = b1.done();
        // A table that brought graphics in its 310 groups keeps them. Only without any is the
        // record walked again and the grid drawn, and that may give null too.
        if (!e.proxy.blob1 && name == "ACAD_TABLE") e.proxy.blob1 = tableGraphics(r, rec);
        // Kinds drawn from their own data where their graphics are missing or empty.
        if (name == "MULTILEADER" || name == "MPOLYGON") e.proxy.blob4 = ownTags(r, rec);
        // An MPOLYGON's fill is drawn as a HATCH, whose kind the drawing may not have yet.
        if (name == "MPOLYGON") readerClassKind(r, "HATCH", true);
      }
      break;
  }

  // A DXF names the shape: its number and style come from the shape files of the styles.
  if (kind == ENT_SHAPE && !shapeByNumber && !shapeName.empty()) {
    ShapeRef ref = readerShape(r, shapeName);
    e.shape.shapeNumber = int16_t(ref.number);
    // A style given by 340 stands; the one found along with the shape only fills a gap.
    if (dbHandleIsNull(e.shape.style)) e.shape.style = ref.style;
  }

  // A gradient fill is drawn in its first colour (a one-colour gradient's only one), which
  // stands for the entity's colour: the shades between colours are not drawn.
  if (gradient.on && gradient.aci > 0 && gradient.aci < 256) h.colour = gradient.aci;
  // Packed in the same way as the true colour of group 420, and put over it if the record gave
  // one.
  if (gradient.on && gradient.rgb >= 0) h.extraWord = int32_t(0xC2000000u | uint32_t(gradient.rgb));

  // Header finishing.
  if (h.extrusion[0] != 0 || h.extrusion[1] != 0 || h.extrusion[2] != 1) h.flags |= ENT_FLAG_EXTRUSION;
  h.flags |= dbPlotStyleFlags(type380, has390);
  if (paper) h.flags |= ENT_FLAG_PAPER;
  // Being owned by the paper space block marks an entity as paper space even without a 67. It is
  // kept apart from paper, because paperOut reports the 67 alone.
  if (owner && !dbHandleIsNull(r.db->paperSpaceBlock) && owner == fromHandle(r.db->paperSpaceBlock)) ownerPaper = true;
  if (kind == ENT_INSERT && dbHandleIsNull(e.insert.block)) {
    // A reference to a block the file does not hold: nothing to draw, so it is not kept.
    h.kind = ENT_INSERT;
    // The record may already own extended data and reactors; as it is never appended, they have to
    // be freed here.
    dbFreeEntityBlobs(r.db, &h, &e);
    return true;
  }
  // A handle the file may have used before is not searched for: registering it finds out.
  bool unsearched = false;
  h.handle = readerFileHandle(r, fileHandle, &unsearched);
  if (dbHandleIsNull(h.handle)) {
    dbFreeEntityBlobs(r.db, &h, &e);
    return false;
  }
  DbList* target = list;
  if (!target) target = (paper || ownerPaper) ? r.db->paperSpaceEntities : r.db->modelSpaceEntities;
  // The owner decides only when no list was given. With a list, the flag set from group 67 above
  // is all that counts.
  if ((paper || ownerPaper) && !list) h.flags |= ENT_FLAG_PAPER;
  if (paperOut) *paperOut = paper;
  // Kept so that a duplicate handle that is put right below leaves no error behind for the caller
  // to find.
  const int32_t errorBefore = gEngine->errorCode;
  const DbHandle errorHandleBefore = gEngine->errorHandle;
  bool stored = dbAppendEntity(r.db, target, &h, &e) != 0;
  if (!stored && unsearched && gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE &&
      dbHandleCompare(gEngine->errorHandle, h.handle) == 0) {
    // Used twice: the later record gets a new handle; references keep naming the first. The
    // refused registration left nothing behind.
    gEngine->errorCode = errorBefore;
    gEngine->errorHandle = errorHandleBefore;
    // Only the handle changes before the second try; the header, the record and their blobs are
    // the same as in the first.
    h.handle = readerHandleTaken(r, fileHandle);
    if (dbHandleIsNull(h.handle)) {
      dbFreeEntityBlobs(r.db, &h, &e);
      return false;
    }
    stored = dbAppendEntity(r.db, target, &h, &e) != 0;
  }
  if (!stored) {
    dbFreeEntityBlobs(r.db, &h, &e);
    // A record that cannot be stored is left out; running out of memory ends the load.
    return gEngine->errorCode != ENG_ERR_NO_MEMORY && gEngine->errorCode != ENG_ERR_TABLE_NODE_MEMORY;
  }
  return true;
}

// The way in for every entity record. When memory runs out while the live mark is set, the release
// step frees the blobs that the scratch header and record own; those still held by local Blob
// objects free themselves on the way out.
bool readerEntity(Reader& r, Rec rec, DbList* list, bool* paperOut) {
  ReaderWork& w = *r.work;
  return readerGuardedFill(
      w.readerEntityLive, [&] { return fillEntity(r, rec, list, paperOut); },
      [&] { dbFreeEntityBlobs(r.db, &w.readerEntityH, &w.readerEntityE); });
}

namespace {

// The ENTITIES section of a DWG whose source holds its tags: each record is filled where it
// stands, and only one that goes on past the end of a run is copied first. Progress is told
// as the source would tell it handing the same tags out one by one.
bool streamHeldEntities(Reader& r) {
  const rvx::dwg::HeldTags& h = r.held;
  // For held tags the resume point is used differently: line is the number of the run and offset
  // the index of a tag. An offset equal to the end of the run is accepted, as settle moves on from
  // there.
  size_t run = size_t(r.entitiesAt.line);
  if (run >= h.runCount || r.entitiesAt.offset < h.runs[run].first || r.entitiesAt.offset > h.runs[run].second) {
    gEngine->errorCode = READ_ERR_DAMAGED;
    return false;
  }
  uint32_t at = uint32_t(r.entitiesAt.offset), first = h.runs[run].first, end = h.runs[run].second;
  // Tags given before the first of this run: the tag at k is the (runGiven + k - first + 1)th.
  uint64_t runGiven = r.entitiesAt.given - (at - first);
  const uint64_t from = r.heldPosition(r.entitiesAt.given);
  // Moves on to the next run that has tags once the current one is used up; false when none is
  // left. runGiven keeps the count right: resuming at tag 530 of a run that starts at 500, with
  // 130 tags given, makes it 100, and leaving a run of 40 tags makes it 140.
  auto settle = [&]() {
    while (at == end) {
      if (++run >= h.runCount) return false;
      runGiven += end - first;
      at = first = h.runs[run].first;
      end = h.runs[run].second;
    }
    return true;
  };
  // Groups before the first record belong to none.
  while (settle() && h.tags[at].code != 0) ++at;
  const size_t base = r.own.size();
  bool ok = true;
  while (ok && settle()) {
    const RTag& t = h.tags[at];
    if (r.str(t) == "ENDSEC" || r.str(t) == "SECTION" || r.str(t) == "EOF") break;
    if (!r.tickStream(r.heldPosition(runGiven + (at - first) + 1) - from)) {
      // r.tags may still point at the held tags of the last record, so it is put back on the
      // reader's own list before leaving.
      r.showOwn();
      return false;
    }
    const uint32_t begin = at;
    // The record runs to the next one (a local cursor: the one above is shared with settle).
    uint32_t k = at + 1;
    for (const RTag* tags = h.tags; k < end && tags[k].code != 0;) ++k;
    at = k;
    // The record is whole when the next one starts within this run, or when no run follows. It can
    // then be read in place, with r.tags cut off at the end of the run.
    if (at < end || run + 1 >= h.runCount) {
      r.tags = TagList{h.tags, end};
      ok = readerEntity(r, {begin, at}, nullptr, nullptr);
    } else {
      // A record is a range of one tag list, so the pieces from several runs are joined behind the
      // tags already kept.
      r.own.insert(r.own.end(), h.tags + begin, h.tags + at);
      while (settle() && h.tags[at].code != 0) r.own.push_back(h.tags[at++]);
      r.showOwn();
      ok = readerEntity(r, {base, r.own.size()}, nullptr, nullptr);
      r.own.resize(base);
    }
  }
  r.showOwn();
  return ok;
}

// The ENTITIES section read again from the file (its image, or a DWG's decoded tags), one
// record at a time: each record's tags go after the kept ones and are dropped once it is filled.
bool streamEntities(Reader& r) {
  // Tags held in memory need no source to be opened and none of the copying below.
  if (r.held.tags) return streamHeldEntities(r);
  rvx::dwg::TagError err = rvx::dwg::TagError::None;
  std::unique_ptr<rvx::dwg::TagSource> src;
  if (r.entitySource) {
    // A DWG: its decoded tags go back to the records; they are let go once these are filled.
    src = std::move(r.entitySource);
    // A source that cannot go back to the start of the entities is dropped, which ends in the
    // damaged-file error below.
    if (!r.entitiesResume || !src->rewindTo(r.entitiesAt)) src.reset();
  } else if (r.fileFd >= 0) {
    // A descriptor of its own over the whole file: the first pass has closed its stream. The
    // file must still be the one the first pass read: records filled from another file (cut
    // short, grown or rewritten meanwhile) would make a drawing that is neither.
    readerBetweenPasses(r);
    if (!(readerFileStamp(r.fileFd) == r.fileStamp)) return readerFileChanged();
    // A duplicate shares its read position with the first descriptor, hence the seek to the start.
    // Closing the stream made from it closes only the duplicate.
    int d = dup(r.fileFd);
    std::FILE* f = d >= 0 && lseek(d, 0, SEEK_SET) == 0 ? fdopen(d, "rb") : nullptr;
    // Only a successful fdopen takes the descriptor over; otherwise it has to be closed here.
    if (!f && d >= 0) close(d);
    if (f && r.entitiesResume)
      src = rvx::dwg::openDxfSourceFileAt(f, r.fileSize, r.entitiesAt);
    else if (f)
      src = rvx::dwg::openTagSourceFile(f, r.fileSize, &err);
  } else if (r.entitiesResume) {
    src = rvx::dwg::openDxfSourceAt(r.image, r.imageSize, r.entitiesAt);
  } else {
    src = rvx::dwg::openTagSourceMemory(r.image, r.imageSize, &err);
  }
  if (!src) {
    gEngine->errorCode = READ_ERR_DAMAGED;
    return false;
  }
  rvx::dwg::Tag t;
  // The records start right at the resume point; without one the section is sought again.
  bool afterSection = false, found = r.entitiesResume;
  // The section begins with a 0 "SECTION" followed directly by a 2 "ENTITIES". afterSection is set
  // after the test, so it speaks of the tag before, and the same text elsewhere does not match.
  while (!found && src->next(t)) {
    found = afterSection && t.code == 2 && t.text() == "ENTITIES";
    afterSection = t.code == 0 && t.text() == "SECTION";
  }
  uint64_t from = src->position();
  // Everything below these two marks belongs to the sections already read. The tags and texts of
  // one record at a time go behind them.
  const size_t base = r.own.size();
  const size_t arenaBase = r.arena.size();
  bool more = found && src->next(t);
  // Groups before the first record belong to none.
  while (more && t.code != 0) more = src->next(t);
  bool ok = true;
  bool ended = false;
  while (ok && more) {
    if (t.text() == "ENDSEC" || t.text() == "SECTION" || t.text() == "EOF") {
      ended = true;
      break;
    }
    if (!r.tickStream(src->position() - from)) return false;
    // Drops the previous record before the next is kept, so memory grows with the longest record
    // and not with the section.
    r.own.resize(base);
    r.arena.resize(arenaBase);
    if (!readerKeepTag(r, t)) {
      gEngine->errorCode = READ_ERR_DAMAGED;
      return false;
    }
    // Runs up to the next 0, which stays in t as the head of the following record. When the source
    // ends instead, more turns false and the last record is still filled.
    while ((more = src->next(t)) && t.code != 0)
      if (!readerKeepTag(r, t)) {
        gEngine->errorCode = READ_ERR_DAMAGED;
        return false;
      }
    r.showOwn();
    ok = readerEntity(r, {base, r.own.size()}, nullptr, nullptr);
  }
  // Done on failure too. showOwn has to follow, since r.tags would otherwise still cover the tags
  // just dropped.
  r.own.resize(base);
  r.arena.resize(arenaBase);
  r.showOwn();
  // The second pass over a file ends where the first did, on the same tag: a file that now
  // stops earlier (or goes on further) is not the file whose other sections were read. The first
  // pass only passes over the records, so a value it never parsed (a bad number or hex chunk) is
  // met here first: in a file whose stamp has not changed that is the file's own damage, told as
  // the same bytes from memory tell it.
  if (ok && r.fileFd >= 0) {
    bool sameStamp = readerFileStamp(r.fileFd) == r.fileStamp;
    rvx::dwg::TagError e = src->error();
    // A truncated file or a failed read is not counted as the file's own damage, because either
    // can come from the file having changed between the passes.
    bool ownDamage = sameStamp && e != rvx::dwg::TagError::None && e != rvx::dwg::TagError::Truncated &&
                     e != rvx::dwg::TagError::ReadFailed;
    if (!ownDamage && (!sameStamp || ended != r.streamEnded || (ended && src->position() - from != r.streamBytes) ||
                       (e != rvx::dwg::TagError::None && r.streamEnded)))
      return readerFileChanged();
  }
  if (ok && src->error() != rvx::dwg::TagError::None) {
    gEngine->errorCode = READ_ERR_DAMAGED;
    return false;
  }
  return ok;
}

}  // namespace

namespace {

// A section that is not there is no error. i stands on the 0 of a record, so the search for the
// next one starts a tag later.
bool readEntityRange(Reader& r, const Range& sec) {
  if (!sec.present) return true;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    if (!r.tick(i)) return false;
    if (!readerEntity(r, {i, e}, nullptr, nullptr)) return false;
    i = e;
  }
  return true;
}

}  // namespace

// Reads the first ENTITIES section, streamed or from its kept range, and then any further ones, so
// entities are appended in file order. The first failure ends it.
bool readerEntities(Reader& r) {
  if (r.entitiesStreamed) {
    if (!streamEntities(r)) return false;
  } else if (!readEntityRange(r, r.sections[SEC_ENTITIES])) {
    return false;
  }
  // The sections after the first were kept whole while the first one was streamed.
  for (const Range& more : r.moreEntities)
    if (!readEntityRange(r, more)) return false;
  return true;
}

}  // namespace rvx::reader

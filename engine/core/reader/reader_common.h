// Group code -> field tables: the groups a record keeps as they come (a number, a text, a
// point, a handle) are told once as data, one row a group, instead of one switch arm each, and
// read by one function through a cursor over the record's tags. The cursor says how its
// section reads integers and points (the entities clamp 16-bit integers and seek a point's
// coordinates further on; tables and objects do not), so that a table reads every record as the
// arms it stands for did. Internal to the reader.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/core/reader/reader_internal.h"

namespace rvx::reader {

// How a field keeps the value of its group.
enum class FieldKind : uint8_t {
  Text,     // a fixed text field, cut to fit
  Name,     // a record's name: the first group of its code only
  Real,     // a double
  Angle,    // a double: degrees in the file, radians in the record
  Int16,    // as the cursor reads a 16-bit integer
  LowBits,  // an 8-, 16- or 32-bit integer field other than int16_t: the value's low bits
  Point2,   // double[2], as the cursor reads a point
  Point3,   // double[3]
  Ref,      // a handle reference of the file, remapped (DbHandle)
};

// One row: the group code, how its value is kept, and where (an offset into the record).
struct Field {
  int32_t code;
  FieldKind kind;
  uint32_t offset;
  uint32_t size;  // of the member, the room of a text
};

// The kind a member of type M takes when nothing else is asked.
template <class M>
constexpr FieldKind fieldKindOf() {
  if constexpr (std::is_same_v<M, double>)
    return FieldKind::Real;
  else if constexpr (std::is_same_v<M, int16_t>)
    return FieldKind::Int16;
  else if constexpr (std::is_same_v<M, int32_t> || std::is_same_v<M, uint16_t> || std::is_same_v<M, uint8_t>)
    return FieldKind::LowBits;
  else if constexpr (std::is_same_v<M, double[2]>)
    return FieldKind::Point2;
  else if constexpr (std::is_same_v<M, double[3]>)
    return FieldKind::Point3;
  else if constexpr (std::is_same_v<M, DbHandle>)
    return FieldKind::Ref;
  else if constexpr (std::is_array_v<M> && std::is_same_v<std::remove_extent_t<M>, char>)
    return FieldKind::Text;
  else
    static_assert(sizeof(M) == 0, "no field kind keeps a member of this type");
}

template <class M>
constexpr Field memberField(int32_t code, size_t offset) {
  return Field{code, fieldKindOf<M>(), uint32_t(offset), uint32_t(sizeof(M))};
}
template <class M>
constexpr Field angleField(int32_t code, size_t offset) {
  static_assert(std::is_same_v<M, double>, "an angle is kept in a double");
  return Field{code, FieldKind::Angle, uint32_t(offset), uint32_t(sizeof(M))};
}
template <class M>
constexpr Field nameField(int32_t code, size_t offset) {
  static_assert(fieldKindOf<M>() == FieldKind::Text, "a name is kept in a text field");
  return Field{code, FieldKind::Name, uint32_t(offset), uint32_t(sizeof(M))};
}

#define READER_MEMBER_TYPE(Record, member) std::remove_cvref_t<decltype(std::declval<Record&>().member)>
// A member kept as its type says.
#define READER_FIELD(Record, code, member) \
  ::rvx::reader::memberField<READER_MEMBER_TYPE(Record, member)>(code, offsetof(Record, member))
// A double member given in degrees.
#define READER_ANGLE(Record, code, member) \
  ::rvx::reader::angleField<READER_MEMBER_TYPE(Record, member)>(code, offsetof(Record, member))
// The record's name (group 2): a second name group leaves the first one standing.
#define READER_NAME(Record, member) \
  ::rvx::reader::nameField<READER_MEMBER_TYPE(Record, member)>(2, offsetof(Record, member))

// The rows of one record type R.
template <class R, size_t N>
struct FieldTable {
  std::array<Field, N> rows;
};

template <class R, class... F>
constexpr FieldTable<R, sizeof...(F)> fieldTable(F... rows) {
  return FieldTable<R, sizeof...(F)>{{rows...}};
}

// The rows of several tables of one record type, in order.
template <class R, size_t N, size_t... M>
constexpr auto joinFields(const FieldTable<R, N>& first, const FieldTable<R, M>&... rest) {
  FieldTable<R, (N + ... + M)> out{};
  size_t n = 0;
  for (const Field& f : first.rows) out.rows[n++] = f;
  (
      [&] {
        for (const Field& f : rest.rows) out.rows[n++] = f;
      }(),
      ...);
  return out;
}

// A table that names each code once (the switch it stands for could not do otherwise).
template <class R, size_t N>
constexpr bool codesUnique(const FieldTable<R, N>& t) {
  for (size_t a = 0; a < N; ++a)
    for (size_t b = a + 1; b < N; ++b)
      if (t.rows[a].code == t.rows[b].code) return false;
  return true;
}

// The view parameters that VIEW and VPORT records and VIEWPORT entities share, under the codes
// each gives the camera (VIEW 11, 12 and 50; the others 16, 17 and 51): direction, target, lens,
// clip planes, twist, render mode and the view's UCS.
template <class R>
constexpr auto viewFields(int32_t directionCode, int32_t targetCode, int32_t twistCode) {
  return fieldTable<R>(READER_FIELD(R, directionCode, direction), READER_FIELD(R, targetCode, target),
                       READER_FIELD(R, 42, lens), READER_FIELD(R, 43, frontClip), READER_FIELD(R, 44, backClip),
                       READER_ANGLE(R, twistCode, twist), READER_FIELD(R, 281, renderMode),
                       READER_FIELD(R, 110, ucsOrigin), READER_FIELD(R, 111, ucsXAxis), READER_FIELD(R, 112, ucsYAxis),
                       READER_FIELD(R, 79, orthoType), READER_FIELD(R, 146, elevation), READER_FIELD(R, 345, ucs345));
}

// What VPORT records and VIEWPORT entities have beyond the view: the view centre, snap, grid,
// circle sides and UCS icon.
template <class R>
constexpr auto gridSnapFields() {
  return fieldTable<R>(READER_FIELD(R, 12, viewCenter), READER_FIELD(R, 13, snapBase), READER_FIELD(R, 14, snapSpacing),
                       READER_FIELD(R, 15, gridSpacing), READER_ANGLE(R, 50, snapAngle),
                       READER_FIELD(R, 72, circleSides), READER_FIELD(R, 74, ucsIcon));
}

// The tag at k of a record ending at e, as tables and objects read it: a 16-bit integer keeps
// its low bits, and a point's coordinates are the groups right behind its first one.
struct GroupCursor {
  Reader& r;
  size_t& k;
  size_t e;
  const RTag& t() const { return r.tags[k]; }
  double d() const { return r.asDouble(r.tags[k]); }
  int64_t i() const { return r.asInt(r.tags[k]); }
  int16_t s16() const { return int16_t(i()); }
  std::string_view str() const { return r.str(r.tags[k]); }
  // y when the group 10 above x follows it, then z (20 above x) when it follows y.
  void pt(double* p, int n) {
    int base = r.tags[k].code;
    p[0] = d();
    for (int j = 1; j < n; ++j) {
      if (k + 1 >= e || r.tags[k + 1].code != base + 10 * j) break;
      p[j] = r.asDouble(r.tags[++k]);
    }
  }
};

// Keeps the group at the cursor in the field its code has in fields; false when it has none
// (nothing read). A point moves the cursor to its last coordinate read.
template <class Cursor>
bool readerField(Cursor& c, const Field* fields, size_t count, void* record) {
  const int32_t code = c.t().code;
  for (size_t n = 0; n < count; ++n) {
    const Field& f = fields[n];
    if (f.code != code) continue;
    char* at = static_cast<char*>(record) + f.offset;
    if (f.kind == FieldKind::Text || f.kind == FieldKind::Name) {
      if (f.kind == FieldKind::Text || !at[0]) copyField(at, f.size, c.str());
    } else if (f.kind == FieldKind::Real || f.kind == FieldKind::Angle) {
      double v = c.d();
      if (f.kind == FieldKind::Angle) v *= 3.14159265358979323846 / 180.0;
      std::memcpy(at, &v, sizeof v);
    } else if (f.kind == FieldKind::Int16) {
      int16_t v = c.s16();
      std::memcpy(at, &v, sizeof v);
    } else if (f.kind == FieldKind::LowBits) {
      // What a cast to the member's type keeps.
      int64_t v = c.i();
      const char* low = reinterpret_cast<const char*>(&v);
      if constexpr (std::endian::native == std::endian::big) low += sizeof v - f.size;
      std::memcpy(at, low, f.size);
    } else if (f.kind == FieldKind::Ref) {
      DbHandle v = readerRef(c.r, c.r.asHandle(c.t()));
      std::memcpy(at, &v, sizeof v);
    } else {
      double p[3];
      std::memcpy(p, at, f.size);  // a coordinate the file leaves out keeps its value
      c.pt(p, f.kind == FieldKind::Point2 ? 2 : 3);
      std::memcpy(at, p, f.size);
    }
    return true;
  }
  return false;
}

template <class Cursor, class R, size_t N>
bool readerField(Cursor& c, const FieldTable<R, N>& fields, R& record) {
  return readerField(c, fields.rows.data(), N, &record);
}

// Fills one record through fill, which sets live once the record owns blobs (until it hands
// them to the drawing): when memory runs out half way, release frees them before the failure
// goes on.
template <class Fill, class Release>
bool readerGuardedFill(bool& live, Fill fill, Release release) {
  live = false;
  try {
    bool ok = fill();
    live = false;
    return ok;
  } catch (const std::bad_alloc&) {
    if (live) release();
    live = false;
    throw;
  }
}

}  // namespace rvx::reader

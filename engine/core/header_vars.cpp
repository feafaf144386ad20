/*
 * Describes the drawing's header variables as a table of name, type, offset and capacity, so that
 * they can be found and set by name. The entries are generated from one macro list, and aliases
 * are appended as copies under another name that point to the same field. The lookup returns an
 * entry, which the text setter then uses to reach into a HeaderVars record.
 */
#include "engine/core/header_vars.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// RVX_HV_ENTRY picks one of these by pasting the kind onto the prefix, so a new kind needs its own
// line. Only BLOCK and NAME variables have a companion handle field; 0 means none.
#define RVX_HV_HANDLE_OFFSET_BLOCK(N) offsetof(HeaderVars, N##_handle)
#define RVX_HV_HANDLE_OFFSET_NAME(N) offsetof(HeaderVars, N##_handle)
#define RVX_HV_HANDLE_OFFSET_I16(N) 0
#define RVX_HV_HANDLE_OFFSET_F64(N) 0
#define RVX_HV_HANDLE_OFFSET_BYTE(N) 0
#define RVX_HV_HANDLE_OFFSET_TEXT(N) 0
#define RVX_HV_HANDLE_OFFSET_PT2(N) 0
#define RVX_HV_HANDLE_OFFSET_PT3(N) 0
#define RVX_HV_HANDLE_OFFSET_HANDLE(N) 0
#define RVX_HV_HANDLE_OFFSET_DATE(N) 0
#define RVX_HV_HANDLE_OFFSET_CODEPAGE(N) 0

#define RVX_HV_ENTRY(kind, N, c) \
  {#N, HeaderVarType::kind, uint32_t(offsetof(HeaderVars, N)), uint16_t(c), uint32_t(RVX_HV_HANDLE_OFFSET_##kind(N))},

const HeaderVarInfo PRIMARY[] = {RVX_HEADER_VARS(RVX_HV_ENTRY)};
constexpr int PRIMARY_COUNT = int(sizeof PRIMARY / sizeof PRIMARY[0]);

const HeaderVarInfo* findPrimary(const char* name) {
  for (const auto& e : PRIMARY)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

struct AliasTable {
  // Has room for three aliases; adding a fourth to the list means raising this number.
  HeaderVarInfo all[PRIMARY_COUNT + 3];
  int count = 0;
  // Each name as the table writes it, to the first entry of that name.
  std::unordered_map<std::string_view, int> byName;
  AliasTable() {
    for (const auto& e : PRIMARY) all[count++] = e;
#define RVX_HV_ALIAS(A, F)              \
  {                                     \
    HeaderVarInfo a = *findPrimary(#F); \
    a.name = #A;                        \
    all[count++] = a;                   \
  }
    RVX_HEADER_VAR_ALIASES(RVX_HV_ALIAS)
#undef RVX_HV_ALIAS
    byName.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) byName.emplace(std::string_view(all[i].name), i);
  }
};

// Built on the first call and kept until the program ends, so pointers to its entries stay valid.
const AliasTable& table() {
  static const AliasTable t;
  return t;
}

}  // namespace

static_assert(sizeof(HeaderVars) < 65536, "the header record is copied with a 16-bit count");

const HeaderVarInfo* headerVarTable(int* count) {
  if (count) *count = table().count;
  return table().all;
}

const HeaderVarInfo* headerVarFind(const char* dxfName) {
  if (!dxfName) return nullptr;
  if (*dxfName == '$') ++dxfName;
  const AliasTable& t = table();
  // The name in upper case is looked up whole. Every name of the table is far shorter than the
  // buffer, so a name that does not fit names none.
  char upper[64];
  size_t n = 0;
  for (; dxfName[n]; ++n) {
    // Tested before the write: 64 characters fit, a 65th ends the search. No terminator is needed,
    // as the view carries the length.
    if (n == sizeof upper) return nullptr;
    char c = dxfName[n];
    upper[n] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  auto it = t.byName.find(std::string_view(upper, n));
  return it == t.byName.end() ? nullptr : &t.all[it->second];
}

int16_t headerVarSetText(HeaderVars* vars, const HeaderVarInfo* info, const char* text) {
  if (!vars || !info || !text) return 0;
  if (info->type != HeaderVarType::TEXT && info->type != HeaderVarType::BLOCK && info->type != HeaderVarType::NAME)
    return 0;
  char* field = reinterpret_cast<char*>(vars) + info->offset;
  size_t n = std::strlen(text);
  // Longer text is cut without an error, so the field must hold capacity + 1 bytes. With capacity
  // 4, "ABCDEF" is stored as "ABCD" and a terminator.
  if (n > info->capacity) n = info->capacity;
  std::memcpy(field, text, n);
  field[n] = 0;
  return 1;
}

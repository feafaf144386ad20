/*
 * Loads a plot style table from a compressed file and ties its styles to a drawing.
 * plotLoadStyleTable takes the sheet name from the regen state's plotSettings, which
 * regenReadLayoutPlotSettings fills, so that has to run first. The file is inflated to one text,
 * and a single cursor passes through the header keys, the ACI names, the styles and the custom
 * lineweights in that order, each reader leaving it where the next begins. Styles form a linked
 * list owned by the table; they are then reached by colour index or, for named styles, by handle.
 * Failures return 0 and usually leave a code in gEngine.
 */
#include "engine/regen/plot_style.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/xdata.h"
#include "engine/regen/regen_state.h"
#include "engine/core/error_codes.h"

namespace {

void setError(int32_t code) {
  if (gEngine) gEngine->errorCode = code;
}

// Callers rely on the zeros: null links and name slots, empty strings, and 0 for each key the text
// does not give.
void* allocZeroed(size_t n) {
  void* p = hostMalloc(n);
  if (p) std::memset(p, 0, n);
  return p;
}

// --- Lines of the text ---------------------------------------------------------------------

bool atEnd(const PlotTextCursor* c) { return *c->line == '\0'; }

// The newline is not counted, and a last line ended by NUL instead works the same.
size_t lineLength(const char* line) {
  const char* e = line;
  while (*e && *e != '\n') ++e;
  return size_t(e - line);
}

// At the end of the text the cursor stays on the NUL, so stepping again does no harm.
void stepLine(PlotTextCursor* c) {
  c->line += lineLength(c->line);
  if (*c->line == '\n') ++c->line;
}

// The "=" of the current line, or null.
const char* lineEquals(const PlotTextCursor* c) {
  // The search is bounded by the line, so an "=" on a later line is not found.
  size_t n = lineLength(c->line);
  const void* p = std::memchr(c->line, '=', n);
  return static_cast<const char*>(p);
}

// The length is compared first, which also keeps memcmp inside the line.
bool lineIs(const PlotTextCursor* c, const char* text) {
  size_t n = std::strlen(text);
  return lineLength(c->line) == n && std::memcmp(c->line, text, n) == 0;
}

bool lineBegins(const PlotTextCursor* c, const char* text) {
  size_t n = std::strlen(text);
  return lineLength(c->line) >= n && std::memcmp(c->line, text, n) == 0;
}

// One key=value line split at its first "=": the key as a span, the value copied (its opening
// quote dropped, the first 511 characters kept).
struct KeyValue {
  const char* key;
  size_t keyLength;
  char value[PLOT_TEXT_FIELD];
};

// eq must come from lineEquals on the same line. A line reading   name="Normal gives the key with
// its two leading blanks and the value Normal; any later "=" stays part of the value.
void splitLine(const PlotTextCursor* c, const char* eq, KeyValue* kv) {
  kv->key = c->line;
  kv->keyLength = size_t(eq - c->line);
  const char* v = eq + 1;
  const char* end = c->line + lineLength(c->line);
  if (v < end && *v == '"') ++v;
  size_t n = size_t(end - v);
  if (n > PLOT_TEXT_FIELD - 1) n = PLOT_TEXT_FIELD - 1;
  std::memcpy(kv->value, v, n);
  kv->value[n] = '\0';
}

// The key is a span in the text without a NUL of its own, hence the length test; leading blanks
// count.
bool keyIs(const KeyValue* kv, const char* key) {
  size_t n = std::strlen(key);
  return kv->keyLength == n && std::memcmp(kv->key, key, n) == 0;
}

// "%d": leading blanks, a sign and decimal digits; the low 32 bits of the number.
bool parseInt(const char* text, const char** end, int32_t* out) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // Unsigned arithmetic wraps without undefined behaviour, so 4294967297 reads as 1. The sign is
  // applied the same way below. On failure neither out nor end is touched.
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + uint32_t(*p++ - '0');
  if (negative) v = 0u - v;
  *out = int32_t(v);
  if (end) *end = p;
  return true;
}

bool parseDouble(const char* text, const char** end, double* out) {
  char* e = nullptr;
  double v = std::strtod(text, &e);
  // strtod leaves e at the start when it finds no number; out then keeps its old value.
  if (e == text) return false;
  *out = v;
  if (end) *end = e;
  return true;
}

// Keeps the low 16 bits, so 65535 is stored as -1 and 70000 as 4464. Text without a number leaves
// the field as it was.
void storeInt16(const char* value, int16_t* field) {
  int32_t v;
  if (parseInt(value, nullptr, &v)) *field = int16_t(uint16_t(uint32_t(v) & 0xFFFFu));
}

void storeDouble(const char* value, double* field) {
  double v;
  if (parseDouble(value, nullptr, &v)) *field = v;
}

// The copy has no bound of its own: the target needs PLOT_TEXT_FIELD bytes, which a value from
// splitLine cannot exceed.
void storeText(const char* value, char* field) { std::memcpy(field, value, std::strlen(value) + 1); }

uint8_t isTrue(const char* value) { return std::strcmp(value, "TRUE") == 0 ? 1 : 0; }

// Keys not listed are ignored, so a text with additional header lines still loads.
void storeHeaderKey(const KeyValue* kv, PlotStyleTable* t) {
  if (keyIs(kv, "description")) {
    storeText(kv->value, t->description);
  } else if (keyIs(kv, "aci_table_available")) {
    t->aci_table_available = isTrue(kv->value);
  } else if (keyIs(kv, "scale_factor")) {
    storeDouble(kv->value, &t->scale_factor);
  } else if (keyIs(kv, "apply_factor")) {
    t->apply_factor = isTrue(kv->value);
  } else if (keyIs(kv, "custom_lineweight_display_units")) {
    // The field takes either a truth word or a number. FALSE parses as no number and so leaves the
    // 0 from allocation.
    if (isTrue(kv->value))
      t->custom_lineweight_display_units = 1;
    else
      storeInt16(kv->value, &t->custom_lineweight_display_units);
  }
}

void storeStyleKey(const KeyValue* kv, PlotStyle* s) {
  struct Int16Key {
    const char* key;
    int16_t PlotStyle::*field;
  };
  // The two blanks belong to the keys: style lines are indented and splitLine does not trim them.
  // A new 16-bit field needs just a row here.
  static const Int16Key kInt16Keys[] = {
      {"  color_policy", &PlotStyle::color_policy},
      {"  physical_pen_number", &PlotStyle::physical_pen_number},
      {"  virtual_pen_number", &PlotStyle::virtual_pen_number},
      {"  screen", &PlotStyle::screen},
      {"  linetype", &PlotStyle::linetype},
      {"  lineweight", &PlotStyle::lineweight},
      {"  fill_style", &PlotStyle::fill_style},
      {"  end_style", &PlotStyle::end_style},
      {"  join_style", &PlotStyle::join_style},
  };
  if (keyIs(kv, "  name")) {
    storeText(kv->value, s->name);
  } else if (keyIs(kv, "  localized_name")) {
    storeText(kv->value, s->localized_name);
  } else if (keyIs(kv, "  description")) {
    storeText(kv->value, s->description);
  } else if (keyIs(kv, "  color")) {
    int32_t v;
    // 16777215, all 24 colour bits set, is kept as -1; other numbers are stored as read.
    if (parseInt(kv->value, nullptr, &v)) s->color = v == 16777215 ? -1 : v;
  } else if (keyIs(kv, "  linepattern_size")) {
    storeDouble(kv->value, &s->linepattern_size);
  } else if (keyIs(kv, "  adaptive_linetype")) {
    s->adaptive_linetype = isTrue(kv->value);
  } else {
    for (const Int16Key& k : kInt16Keys)
      if (keyIs(kv, k.key)) {
        storeInt16(kv->value, &(s->*k.field));
        break;
      }
  }
}

// --- Files ---------------------------------------------------------------------------------

uint32_t readLe32(const uint8_t* p) {
  // Assembled byte by byte, so the result does not depend on the machine's byte order: 10 02 00 00
  // in hex gives 528.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The text of a file as the inflate step left it: at most U bytes, ended by its first NUL.
struct InflatedText {
  // The destructor releases the text on each way out of plotReadStyleTable, including a failed
  // allocation of the table.
  char* text = nullptr;
  ~InflatedText() {
    if (text) hostFree(text);
  }
};

}  // namespace

int16_t plotInflate(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                    uint32_t* produced) {
  z_stream z;
  // The zeros also set the allocator hooks to null, which makes zlib use its default allocator.
  std::memset(&z, 0, sizeof z);
  if (produced) *produced = 0;
  if (inflateInit(&z) != Z_OK) {
    setError(2);
    return 0;
  }
  // One byte in and room for one byte out per call, so that the stream stops exactly at the
  // declared sizes and nothing past them is looked at.
  int16_t status = 1;
  while (z.total_out < targetLength && z.total_in < sourceLength) {
    // Both pointers are rebuilt from the running totals, so an input byte that a call did not
    // consume is offered again.
    z.next_in = const_cast<uint8_t*>(source) + z.total_in;
    z.avail_in = 1;
    z.next_out = target + z.total_out;
    z.avail_out = 1;
    int r = inflate(&z, Z_NO_FLUSH);
    // A stream that ends before the declared sizes are reached counts as success; produced tells
    // how much was written.
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      status = 0;
      break;
    }
  }
  if (produced) *produced = uint32_t(z.total_out);
  // Reached after errors as well, since inflateInit has allocated state that must be released.
  if (inflateEnd(&z) != Z_OK) status = 0;
  if (!status) setError(2);
  return status;
}

// On success the caller owns *text and releases it with hostFree. *length is the declared size,
// while the text itself may end earlier at its NUL. On failure neither output is written.
int16_t plotInflateFile(const char* path, char** text, uint32_t* length) {
  HostFile f = path ? hostFopenRead(path) : nullptr;
  if (!f) {
    setError(3);
    return 0;
  }
  int32_t fileLength = hostFileLength(f);
  uint8_t sizes[8];
  uint32_t u = 0, c = 0;
  // A failed seek or short read leaves both sizes at 0, which the next test rejects with error 4.
  if (hostFseek(f, PLOT_FILE_SIZES_OFFSET, 0) == 0 && hostFread(sizes, 1, 8, f) == 8) {
    u = readLe32(sizes);
    c = readLe32(sizes + 4);
  }
  // The sizes are checked against the file before anything is allocated.
  if (u == 0 || c == 0 || u > PLOT_MAX_TEXT_SIZE) {
    hostFclose(f);
    setError(4);
    return 0;
  }
  // The first half of the test keeps the subtraction from going negative before it is converted to
  // unsigned.
  if (fileLength < PLOT_FILE_DATA_OFFSET || c > uint32_t(fileLength - PLOT_FILE_DATA_OFFSET)) {
    hostFclose(f);
    setError(30);
    return 0;
  }
  uint8_t* packed = static_cast<uint8_t*>(hostMalloc(c));
  if (!packed) {
    hostFclose(f);
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    return 0;
  }
  int16_t status = 1;
  char* out = nullptr;
  if (hostFread(packed, 1, c, f) != c) {
    setError(30);
    status = 0;
  } else if (!(out = static_cast<char*>(hostMalloc(size_t(u) + 1)))) {
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    status = 0;
  } else {
    // produced is at most u, so the terminating NUL fits in the one additional byte allocated
    // above.
    uint32_t produced = 0;
    status = plotInflate(packed, c, reinterpret_cast<uint8_t*>(out), u, &produced);
    // A stream that ends early leaves the text at what was produced.
    out[produced] = '\0';
  }
  hostFree(packed);
  hostFclose(f);
  if (!status) {
    if (out) hostFree(out);
    return 0;
  }
  *text = out;
  *length = u;
  return 1;
}

// Each line gives a colour index and a style name, as in 12="Name. The first line without "=" ends
// the list and is stepped over only if it begins with "}". The caller frees the result with
// plotFreeAciNames.
int16_t plotReadAciTable(PlotTextCursor* cursor, PlotAciNames** out) {
  auto* list = static_cast<PlotAciNames*>(allocZeroed(sizeof(PlotAciNames)));
  if (!list) {
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    return 0;
  }
  KeyValue kv;
  while (!atEnd(cursor)) {
    const char* eq = lineEquals(cursor);
    if (!eq) {
      if (*cursor->line == '}') stepLine(cursor);
      break;
    }
    int32_t n;
    // The number at the start of the line is the slot. Lines without one, or with one outside the
    // table, are passed over.
    if (parseInt(cursor->line, nullptr, &n) && n >= 0 && n < PLOT_ACI_COUNT) {
      splitLine(cursor, eq, &kv);
      // A repeated index reuses its buffer, so the last name given wins.
      if (!list->names[n] && !(list->names[n] = static_cast<char*>(hostMalloc(PLOT_TEXT_FIELD)))) {
        plotFreeAciNames(list);
        engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
        return 0;
      }
      storeText(kv.value, list->names[n]);
    }
    stepLine(cursor);
  }
  *out = list;
  return 1;
}

// Accepts null and partly filled lists, as left when an allocation fails midway.
void plotFreeAciNames(PlotAciNames* names) {
  if (!names) return;
  for (char* n : names->names)
    if (n) hostFree(n);
  hostFree(names);
}

int16_t plotReadStyles(PlotTextCursor* cursor, PlotStyleTable* table) {
  KeyValue kv;
  // Finds the tail once, so that each append below is immediate and styles already in the table
  // are kept.
  PlotStyle* last = table->firstStyle;
  while (last && last->nextStyle) last = last->nextStyle;
  while (!atEnd(cursor) && *cursor->line != '}') {
    stepLine(cursor);  // the style's opening line
    auto* style = static_cast<PlotStyle*>(allocZeroed(sizeof(PlotStyle)));
    if (!style) {
      engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
      // Styles read so far stay linked in the table, and freeing the table releases them.
      return 0;
    }
    while (!atEnd(cursor)) {
      const char* eq = lineEquals(cursor);
      // A line without "=" is taken as the style's closing line, whatever it holds.
      if (!eq) break;
      splitLine(cursor, eq, &kv);
      storeStyleKey(&kv, style);
      stepLine(cursor);
    }
    // The count is 16-bit: styles past its range are read over but not kept, which also
    // bounds what a damaged text can make us allocate.
    if (style->name[0] && table->styleCount < PLOT_MAX_STYLES) {
      // Appending keeps the styles in file order, which plotMapAciInOrder depends on.
      if (last)
        last->nextStyle = style;
      else
        table->firstStyle = style;
      last = style;
      ++table->styleCount;
    } else {
      // A style without a name, or one past the count's limit, is dropped here, since nothing
      // links to it.
      hostFree(style);
    }
    stepLine(cursor);  // the style's closing line
  }
  if (*cursor->line == '}') stepLine(cursor);
  return 1;
}

int16_t plotReadCustomLineweights(PlotTextCursor* cursor, PlotStyleTable* table) {
  char value[PLOT_TEXT_FIELD];
  while (!atEnd(cursor) && *cursor->line != '}') {
    const char* eq = lineEquals(cursor);
    int32_t n;
    const char* after = nullptr;
    // The "=" must follow the digits directly: 3=0.25 sets customLineweights[3] to 0.25, while a
    // line starting with a word is skipped.
    if (eq && parseInt(cursor->line, &after, &n) && *after == '=') {
      // The value is read from the line alone, never from the lines after it.
      const char* end = cursor->line + lineLength(cursor->line);
      size_t len = size_t(end - (after + 1));
      if (len > sizeof value - 1) len = sizeof value - 1;
      std::memcpy(value, after + 1, len);
      value[len] = '\0';
      double v;
      if (parseDouble(value, nullptr, &v) && n >= 0 && n < PLOT_CUSTOM_LINEWEIGHTS) table->customLineweights[n] = v;
    }
    stepLine(cursor);
  }
  if (*cursor->line == '}') stepLine(cursor);
  return 1;
}

// The first match in list order wins, and the comparison is case-sensitive. On a miss *out is left
// alone and error 2 is set; a null table counts as a miss.
int16_t plotFindStyleByName(const char* name, const PlotStyleTable* table, PlotStyle** out) {
  for (PlotStyle* s = table ? table->firstStyle : nullptr; s; s = s->nextStyle)
    if (std::strcmp(s->name, name) == 0) {
      *out = s;
      return 1;
    }
  setError(2);
  return 0;
}

int16_t plotFindStyleByLocalizedName(const char* name, const PlotStyleTable* table, PlotStyle** out) {
  for (PlotStyle* s = table ? table->firstStyle : nullptr; s; s = s->nextStyle)
    if (std::strcmp(s->localized_name, name) == 0) {
      *out = s;
      return 1;
    }
  setError(2);
  return 0;
}

int16_t plotFindStyleByHandle(const DbHandle* handle, const PlotStyleTable* table, PlotStyle** out) {
  // A null handle counts as success but leaves *out unwritten, so the caller has to initialise it.
  if (dbHandleIsNull(*handle)) return 1;
  for (PlotStyle* s = table ? table->firstStyle : nullptr; s; s = s->nextStyle)
    if (dbHandleCompare(s->nameHandle, *handle) == 0) {
      *out = s;
      return 1;
    }
  setError(2);
  return 0;
}

int16_t plotMapAciByName(const PlotAciNames* names, PlotStyleTable* table) {
  // The table owns this array but not through it the styles: its entries point into the style
  // list.
  table->aciStyles = static_cast<PlotStyle**>(allocZeroed(sizeof(PlotStyle*) * PLOT_ACI_COUNT));
  if (!table->aciStyles) {
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    return 0;
  }
  for (int i = 0; i < PLOT_ACI_COUNT; ++i) {
    PlotStyle* s = nullptr;
    // An index without a name, or whose name matches no style, stays null and the mapping still
    // succeeds. The failed lookup does leave error 2 behind.
    if (names->names[i] && plotFindStyleByName(names->names[i], table, &s)) table->aciStyles[i] = s;
  }
  return 1;
}

int16_t plotMapAciInOrder(PlotStyleTable* table) {
  table->aciStyles = static_cast<PlotStyle**>(allocZeroed(sizeof(PlotStyle*) * PLOT_ACI_COUNT));
  if (!table->aciStyles) {
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    return 0;
  }
  // The first style goes to index 0, the second to index 1, and so on. With fewer styles than
  // slots the rest stay null.
  PlotStyle* s = table->firstStyle;
  for (int i = 0; i < PLOT_ACI_COUNT && s; ++i, s = s->nextStyle) table->aciStyles[i] = s;
  return 1;
}

int16_t plotFreeStyleTable(PlotStyleTable* table) {
  if (!table) return 1;
  for (PlotStyle* s = table->firstStyle; s;) {
    // The link is read before its style is freed.
    PlotStyle* next = s->nextStyle;
    hostFree(s);
    s = next;
  }
  // Only the array goes here; the styles it points to were freed through the list.
  if (table->aciStyles) hostFree(table->aciStyles);
  hostFree(table);
  return 1;
}

int16_t plotReadStyleTable(const char* path, PlotStyleTable** out) {
  InflatedText text;
  uint32_t length = 0;
  if (!plotInflateFile(path, &text.text, &length)) return 0;
  auto* table = static_cast<PlotStyleTable*>(allocZeroed(sizeof(PlotStyleTable)));
  if (!table) {
    engReportNoMemory(ENG_ERR_PLOT_STYLE_MEMORY);
    return 0;
  }
  KeyValue kv;
  // The cursor points into text, so text must outlive all the parsing below; what the table keeps
  // is copied.
  PlotTextCursor cursor{text.text};
  while (!atEnd(&cursor)) {
    const char* eq = lineEquals(&cursor);
    // The first line without "=" ends the header and should open one of the sections tested below.
    if (!eq) break;
    splitLine(&cursor, eq, &kv);
    storeHeaderKey(&kv, table);
    stepLine(&cursor);
  }
  int16_t status = 1;
  PlotAciNames* names = nullptr;
  if (lineIs(&cursor, "aci_table{")) {
    stepLine(&cursor);
    status = plotReadAciTable(&cursor, &names);
  }
  if (status && lineBegins(&cursor, "plot_style{")) {
    stepLine(&cursor);
    // An empty line after the heading must be skipped, or plotReadStyles would take it for the
    // first style's opening line.
    if (*cursor.line == '\n') stepLine(&cursor);
    status = plotReadStyles(&cursor, table);
  }
  // Mapping waits until the styles are read, as it points at them. Explicit names take precedence
  // over file order; with neither, aciStyles stays null.
  if (status && table->styleCount > 0) {
    if (names)
      status = plotMapAciByName(names, table);
    else if (table->aci_table_available == 1)
      status = plotMapAciInOrder(table);
  }
  // The names served only for the lookup, and aciStyles holds no pointer to them. A null list is
  // accepted, so failed reads pass here too.
  plotFreeAciNames(names);
  if (status && lineBegins(&cursor, "custom_lineweight_table{")) {
    stepLine(&cursor);
    plotReadCustomLineweights(&cursor, table);
  }
  if (status)
    *out = table;
  else
    plotFreeStyleTable(table);
  return status;
}

// Gives styles their nameHandle, which plotFindStyleByHandle compares. It goes in two steps: find
// the ACAD_PLOTSTYLENAME entry in some dictionary, then read the dictionary it refers to. Anything
// not found on the way leaves the handles unset and still returns 1.
int16_t plotMapNamedStyles(DrawingDb* db, PlotStyleTable* table) {
  if (!db || !table) return 1;
  const uint16_t withDefault = dbClassTypeDictionaryWithDefault(db);
  ObjectHeader header;
  ObjectRecord record;
  DictEntry entry;
  // The walk starts from the first object and moves the drawing's object position.
  dbRewindObjects(db);
  DbHandle found{};
  bool haveEntry = false;
  while (!haveEntry && dbNextObject(db, &header, &record)) {
    if (header.kind != OBJ_DICTIONARY || record.dictionary.count < 1 || !record.dictionary.entries) continue;
    BlobStream* s = blobOpenRead(record.dictionary.entries);
    if (!s) continue;
    for (int32_t i = 0; i < record.dictionary.count && xdReadDictEntry(s, &entry); ++i)
      if (std::strcmp(entry.name, "ACAD_PLOTSTYLENAME") == 0) {
        // Copied out because entry is reused for the second dictionary.
        found = entry.handle;
        haveEntry = true;
        break;
      }
    blobClose(s);
  }
  if (!haveEntry || withDefault == 0) return 1;
  if (!dbSeekObject(db, &found, &header, &record) || header.kind != int16_t(withDefault) || !record.dictionary.entries)
    return 1;
  BlobStream* s = blobOpenRead(record.dictionary.entries);
  if (!s) return 1;
  for (int32_t i = 0; i < record.dictionary.count && xdReadDictEntry(s, &entry); ++i) {
    PlotStyle* style = nullptr;
    // Entry names are matched against localized_name, not name; entries without a style are passed
    // over.
    if (plotFindStyleByLocalizedName(entry.name, table, &style)) style->nameHandle = entry.handle;
  }
  blobClose(s);
  return 1;
}

int16_t regenReadLayoutPlotSettings(DrawingDb* db) {
  if (!db || !db->regenState || db->versionCode < 7) return 0;
  RegenState* st = db->regenState;
  const uint16_t layoutType = dbClassTypeLayout(db);
  DbHandle block{};
  if (!dbGetHeaderHandle(db, &block, st->paperSpace ? 0 : 1)) return 0;
  // A chosen handle replaces the header's one and is likewise used to seek a block, whose layout
  // handle leads to the settings.
  if (!dbHandleIsNull(db->chosenLayout)) block = db->chosenLayout;
  BlockHeader blk;
  if (!dbSeekBlock(db, &block, &blk) || dbHandleIsNull(blk.layout)) return 0;
  ObjectHeader header;
  ObjectRecord record;
  // The kind is checked before record.layout is read, as the handle could lead to another kind of
  // object.
  if (layoutType == 0 || !dbSeekObject(db, &blk.layout, &header, &record) || header.kind != int16_t(layoutType))
    return 0;
  st->plotSettings = record.layout.plot;
  return 1;
}

int16_t plotLoadStyleTable(DrawingDb* db) {
  if (!db || !db->regenState) return 0;
  RegenState* st = db->regenState;
  const ObjPlotSettings& ps = st->plotSettings;
  // Both a sheet name and flag bit 0x20 are needed; otherwise no file is looked for.
  if (!ps.styleSheet[0] || !(ps.flags & 0x20)) return 0;
  char name[PLOT_TEXT_FIELD];
  // Copies the full PLOT_TEXT_FIELD bytes whatever the string's length, then forces a terminator
  // for a name that fills the field.
  std::memcpy(name, ps.styleSheet, sizeof name);
  name[sizeof name - 1] = '\0';
  char path[PLOT_TEXT_FIELD];
  if (gDevice && gDevice->plotStyleFileFinder) {
    // Starts empty so that a finder which writes nothing is read as "no file". Without a finder
    // the sheet name itself serves as the path.
    path[0] = '\0';
    gDevice->plotStyleFileFinder(name, path, db->userValue);
    path[sizeof path - 1] = '\0';
  } else {
    std::memcpy(path, name, sizeof path);
  }
  if (!path[0]) return 0;
  PlotStyleTable* table = nullptr;
  if (!plotReadStyleTable(path, &table)) return 0;
  st->plotStyles = table;
  if (db->headerVars && db->headerVars->PSTYLEMODE != 0) {
    // In this mode styles are reached by colour, so a table without ACI support is discarded. The
    // return is still 1, so callers must test plotStyles and not the result alone.
    if (!table->aci_table_available) {
      plotFreeStyleTable(table);
      st->plotStyles = nullptr;
    }
  } else {
    // Also taken when the drawing has no header variables.
    plotMapNamedStyles(db, table);
  }
  return 1;
}

/*
 * Holds the text of CFwString in heap blocks whose header sits directly before the characters, so
 * a string object is a single pointer and the header is found by stepping back from it. Copies
 * share a block and raise its count; a change first checks the count and capacity, then either
 * works in place or builds a new block and drops its hold on the old one. Empty strings point at
 * one static block with a count of -1. String-table loading and formatting end in these same
 * blocks. When memory runs out, the changing methods leave the old value in place.
 */
#include "fw/fw_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>
#include <mutex>
#include <string>

#include "fw/string_ids.h"
#include "platform/win/locale.h"

static_assert(sizeof(FwStringData) == 12, "the header is three 32-bit fields");

namespace {

// Laid out like a heap block, with the text right behind the 12-byte header, so Data() works on an
// empty string too. Its capacity of 0 sends appends, inserts and non-empty assignments to a new
// block instead of writing here.
struct EmptyBlock {
  FwStringData header;
  char text[4];
};

// The shared empty value: never counted, written or freed.
EmptyBlock g_emptyString = {{{-1}, 0, 0}, {0, 0, 0, 0}};

char* emptyText() { return g_emptyString.text; }

}  // namespace

// ---- blocks ----

FwStringData* CFwString::NewBlock(int length) {
  // Zero or negative lengths yield the shared empty block, so a caller must not write into the
  // result unless it asked for more than 0 bytes. Otherwise the block is exact, with no room to
  // grow: length 5 takes 12 + 5 + 1 = 18 bytes. Length starts out equal to capacity, and callers
  // that fill less must lower it.
  if (length <= 0) return &g_emptyString.header;
  // The margin of 16 covers the 12-byte header and the terminator, keeping the whole block size
  // within a 32-bit int.
  if (length > INT32_MAX - 16) return nullptr;
  void* mem = malloc((size_t)length + sizeof(FwStringData) + 1);
  if (!mem) return nullptr;
  FwStringData* d = new (mem) FwStringData;
  d->refs.store(1);
  d->length = length;
  d->capacity = length;
  d->text()[length] = 0;
  return d;
}

void CFwString::ReleaseData(FwStringData* d) {
  if (d == &g_emptyString.header) return;
  // fetch_sub returns the count before the decrement, so when two holders release together just
  // one of them sees 0 and frees. A heap block with a count below 0 has a single holder and is
  // freed at its first release.
  if (d->refs.fetch_sub(1) - 1 <= 0) {
    d->~FwStringData();
    free(d);
  }
}

int CFwString::IsSharedEmpty() const { return m_text == emptyText() ? 1 : 0; }

// The current block is not released here, so the string must hold the shared empty value, or have
// been released, before the call.
int CFwString::AllocBuffer(int length) {
  FwStringData* d = NewBlock(length);
  if (!d) return 0;
  m_text = d->text();
  return 1;
}

void CFwString::Release() {
  ReleaseData(Data());
  m_text = emptyText();
}

void CFwString::ConstructEmpty() { m_text = emptyText(); }

// Gives this string a block of its own when others share the current one. It reports nothing: if
// no memory is left the count is still above 1, which Delete and the trim methods test before they
// write.
void CFwString::CopyBeforeWrite() {
  FwStringData* d = Data();
  if (d->refs.load() <= 1) return;
  FwStringData* n = NewBlock(d->length);
  if (!n) return;
  memcpy(n->text(), d->text(), (size_t)d->length + 1);
  ReleaseData(d);
  m_text = n->text();
}

// Unlike GetBuffer, this does not carry the old text into a new block. The caller is expected to
// overwrite the content and to set the length when the existing block was reused.
char* CFwString::AllocBeforeWrite(int length) {
  FwStringData* d = Data();
  if (d->refs.load() > 1 || length > d->capacity) {
    FwStringData* n = NewBlock(length);
    if (!n) return nullptr;
    ReleaseData(d);
    m_text = n->text();
  }
  return m_text;
}

// ---- construction and assignment ----

CFwString::CFwString() : m_text(emptyText()) {}

// m_text must point at a valid block before anything else runs, because LoadString and AssignCopy
// read the header in front of it.
CFwString::CFwString(const char* text) : m_text(emptyText()) {
  if (text && (uintptr_t)text < 0x10000) {
    LoadString((unsigned)(uintptr_t)text);
    return;
  }
  if (text && *text) AssignCopy(text, (int)strnlen(text, INT32_MAX - 16));
}

CFwString::CFwString(const char* bytes, int count) : m_text(emptyText()) {
  if (bytes && count > 0) AssignCopy(bytes, count);
}

CFwString::CFwString(const CFwString& other) : m_text(emptyText()) {
  FwStringData* o = other.Data();
  // The shared empty value has a count of -1 and length 0, so it passes through both branches and
  // the new string simply stays empty. A non-empty block with a negative count is copied instead
  // of shared.
  if (o->refs.load() >= 0) {
    o->refs.fetch_add(1);
    m_text = other.m_text;
  } else if (o->length > 0) {
    AssignCopy(other.m_text, o->length);
  }
}

// The block changes hands without touching its count; the source gets the empty value so that its
// destructor releases nothing.
CFwString::CFwString(CFwString&& other) noexcept : m_text(other.m_text) { other.m_text = emptyText(); }

CFwString& CFwString::operator=(CFwString&& other) noexcept {
  if (this != &other) {
    ReleaseData(Data());
    m_text = other.m_text;
    other.m_text = emptyText();
  }
  return *this;
}

CFwString::~CFwString() { ReleaseData(Data()); }

void CFwString::Assign(const CFwString& other) {
  // Also covers self-assignment, where releasing a block with a count of 1 would free the text
  // about to be taken.
  if (m_text == other.m_text) return;
  FwStringData* mine = Data();
  FwStringData* o = other.Data();
  // Sharing needs consent from both sides: a string whose own block has a negative count keeps
  // that block and receives the bytes. The shared empty value is the exception, since nobody owns
  // it.
  bool mineShareable = mine->refs.load() >= 0 || IsSharedEmpty();
  if (mineShareable && o->refs.load() >= 0) {
    ReleaseData(mine);
    o->refs.fetch_add(1);
    m_text = other.m_text;
  } else {
    AssignCopy(other.m_text, o->length);
  }
}

void CFwString::AssignText(const char* text) { AssignCopy(text, text ? (int)strnlen(text, INT32_MAX - 16) : 0); }

void CFwString::AssignCopy(const char* bytes, int count) {
  // Emptying has three outcomes: the shared empty value stays, a block shared with others is let
  // go, and a private block is kept with length 0 so its capacity can be used again.
  if (count <= 0 || !bytes) {
    if (IsSharedEmpty()) return;
    if (Data()->refs.load() > 1) {
      Release();
      return;
    }
    Data()->length = 0;
    m_text[0] = 0;
    return;
  }
  FwStringData* d = Data();
  if (d->refs.load() > 1 || count > d->capacity) {
    FwStringData* n = NewBlock(count);
    if (!n) return;
    memcpy(n->text(), bytes, (size_t)count);
    n->text()[count] = 0;
    ReleaseData(d);  // after the copy: the bytes may be our own text
    m_text = n->text();
    return;
  }
  // The bytes may lie inside this very text, for example when a string is assigned its own tail,
  // so the overlap-tolerant move is required. Capacity stays as it was: 3 bytes put into a block
  // of 5 leave length 3, capacity 5.
  memmove(m_text, bytes, (size_t)count);
  d->length = count;
  m_text[count] = 0;
}

void CFwString::ConcatCopy(const char* a, int na, const char* b, int nb) {
  int total = na + nb;
  // Two empty parts change nothing, which leaves the empty value the three concatenation functions
  // start from.
  if (total <= 0) return;
  FwStringData* n = NewBlock(total);
  if (!n) return;
  if (na) memcpy(n->text(), a, (size_t)na);
  if (nb) memcpy(n->text() + na, b, (size_t)nb);
  ReleaseData(Data());
  m_text = n->text();
}

void CFwString::AppendBytes(const char* bytes, int count) {
  if (count <= 0 || !bytes) return;
  FwStringData* d = Data();
  // The sum is made in 64 bits so that it cannot wrap before the comparison. An append that would
  // be too long is dropped whole, not cut.
  if ((int64_t)d->length + count > INT32_MAX - 16) return;
  // Blocks grow to the exact new length: "abc" plus "de" moves from a block of 3 to one of 5, and
  // the next append allocates again. Both copies are made before the release because the bytes may
  // come from the old block.
  if (d->refs.load() > 1 || d->length + count > d->capacity) {
    FwStringData* n = NewBlock(d->length + count);
    if (!n) return;
    memcpy(n->text(), d->text(), (size_t)d->length);
    memcpy(n->text() + d->length, bytes, (size_t)count);
    ReleaseData(d);
    m_text = n->text();
    return;
  }
  memmove(m_text + d->length, bytes, (size_t)count);
  d->length += count;
  m_text[d->length] = 0;
}

void CFwString::Append(const char* text) {
  if (text) AppendBytes(text, (int)strnlen(text, INT32_MAX - 16));
}

void CFwString::AppendString(const CFwString& s) { AppendBytes(s.m_text, s.GetLength()); }

CFwString FwConcatStrText(const CFwString& a, const char* b) {
  CFwString r;
  r.ConcatCopy(a.c_str(), a.GetLength(), b ? b : "", b ? (int)strlen(b) : 0);
  return r;
}

CFwString FwConcatTextStr(const char* a, const CFwString& b) {
  CFwString r;
  r.ConcatCopy(a ? a : "", a ? (int)strlen(a) : 0, b.c_str(), b.GetLength());
  return r;
}

CFwString FwConcatStrStr(const CFwString& a, const CFwString& b) {
  CFwString r;
  r.ConcatCopy(a.c_str(), a.GetLength(), b.c_str(), b.GetLength());
  return r;
}

// ---- reading ----

CFwString CFwString::Left(int n) const {
  // Counts are in bytes. Asking for the whole text or more returns a copy that shares this block,
  // without copying characters.
  int len = GetLength();
  if (n < 0) n = 0;
  if (n >= len) return *this;
  return CFwString(m_text, n);
}

CFwString CFwString::Right(int n) const {
  int len = GetLength();
  if (n < 0) n = 0;
  if (n >= len) return *this;
  // For "report.dwg" and n = 3 the length is 10, so the copy starts at byte 7 and gives "dwg".
  return CFwString(m_text + len - n, n);
}

int CFwString::Find(const char* sub, int start) const {
  int len = GetLength();
  if (start < 0) start = 0;
  // A start equal to the length is accepted, so an empty search text is found there; FindChar
  // rejects the same start because no character is left.
  if (start > len || !sub) return -1;
  size_t n = strlen(sub);
  for (const char* p = m_text + start;;) {
    if ((size_t)(m_text + len - p) < n) return -1;
    if (memcmp(p, sub, n) == 0) return (int)(p - m_text);
    // Steps by whole characters, so a match cannot begin on the second byte of a double-byte
    // character.
    int step = LocaleCharLength(p);
    if (step == 0) return -1;
    p += step;
  }
}

int CFwString::FindChar(char c, int start) const {
  int len = GetLength();
  if (start < 0) start = 0;
  if (start >= len) return -1;
  for (const char* p = m_text + start; *p;) {
    int step = LocaleCharLength(p);
    // Only one-byte characters are compared. In code pages such as Shift-JIS the second byte of a
    // character can equal a backslash, and a plain byte search would report it.
    if (step == 1 && *p == c) return (int)(p - m_text);
    p += step;
  }
  return -1;
}

int CFwString::ReverseFind(char c) const {
  int found = -1;
  // Runs forward over the whole text and keeps the last hit, because character boundaries can be
  // told only from the start.
  for (const char* p = m_text; *p;) {
    int step = LocaleCharLength(p);
    if (step == 1 && *p == c) found = (int)(p - m_text);
    p += step;
  }
  return found;
}

int CFwString::CompareNoCase(const char* text) const { return LocaleCompareNoCase(m_text, text ? text : ""); }

int CFwString::NotEqual(const char* text) const { return strcmp(m_text, text ? text : "") != 0; }

int FwStrICmp(const char* a, const char* b) { return LocaleCompareNoCase(a ? a : "", b ? b : ""); }

// ---- changing ----

int CFwString::Insert(int index, char c) {
  // An index outside the text is clamped to its nearer end. The result is the new length, or -1
  // with the text unchanged when no block can be had.
  int len = GetLength();
  if (index < 0) index = 0;
  if (index > len) index = len;
  FwStringData* d = Data();
  if (d->refs.load() > 1 || len + 1 > d->capacity) {
    FwStringData* n = NewBlock(len + 1);
    if (!n) return -1;
    memcpy(n->text(), m_text, (size_t)index);
    n->text()[index] = c;
    memcpy(n->text() + index + 1, m_text + index, (size_t)(len - index));
    ReleaseData(d);
    m_text = n->text();
    return len + 1;
  }
  // The extra byte moves the terminator along with the tail.
  memmove(m_text + index + 1, m_text + index, (size_t)(len - index) + 1);
  m_text[index] = c;
  d->length = len + 1;
  return len + 1;
}

int CFwString::Delete(int index, int count) {
  int len = GetLength();
  if (index < 0) index = 0;
  if (count <= 0 || index >= len) return len;
  if (count > len - index) count = len - index;
  CopyBeforeWrite();
  if (Data()->refs.load() > 1) return len;  // no memory for the private copy
  // Deleting 3 bytes at index 2 of "abcdef" moves 6 - 2 - 3 + 1 = 2 bytes, the "f" and the
  // terminator, and leaves "abf".
  memmove(m_text + index, m_text + index + count, (size_t)(len - index - count) + 1);
  Data()->length = len - count;
  return len - count;
}

void CFwString::TrimRight() {
  const char* tail = nullptr;
  for (const char* p = m_text; *p;) {
    int step = LocaleCharLength(p);
    // tail marks the start of the current run of blanks and is dropped at the next other
    // character. In "ab c  " it is set at 2, cleared at 3 and set again at 4, so 4 bytes are kept.
    if (step == 1 && LocaleIsSpace((unsigned char)*p)) {
      if (!tail) tail = p;
    } else {
      tail = nullptr;
    }
    p += step;
  }
  if (!tail) return;
  int keep = (int)(tail - m_text);
  CopyBeforeWrite();
  if (Data()->refs.load() > 1) return;
  m_text[keep] = 0;
  Data()->length = keep;
}

void CFwString::TrimLeft() {
  const char* p = m_text;
  while (*p && LocaleCharLength(p) == 1 && LocaleIsSpace((unsigned char)*p)) p++;
  // Kept as an offset because CopyBeforeWrite may move the text to another block and leave p
  // pointing into the old one.
  int cut = (int)(p - m_text);
  if (cut == 0) return;
  int len = GetLength();
  CopyBeforeWrite();
  if (Data()->refs.load() > 1) return;
  memmove(m_text, m_text + cut, (size_t)(len - cut) + 1);
  Data()->length = len - cut;
}

// Hands out a private, writable text with room for at least minLength bytes, keeping the present
// content. After writing, call ReleaseBuffer, since the stored length does not follow what is
// written through the pointer.
char* CFwString::GetBuffer(int minLength) {
  FwStringData* d = Data();
  if (minLength < d->length) minLength = d->length;
  if (d->refs.load() > 1 || minLength > d->capacity) {
    FwStringData* n = NewBlock(minLength);
    if (!n) return nullptr;
    memcpy(n->text(), d->text(), (size_t)d->length + 1);
    // NewBlock set the length to the full capacity; the text carried over is usually shorter.
    n->length = d->length;
    ReleaseData(d);
    m_text = n->text();
  }
  return m_text;
}

void CFwString::ReleaseBuffer(int newLength) {
  if (IsSharedEmpty()) return;
  CopyBeforeWrite();
  FwStringData* d = Data();
  // A negative length means "up to the terminator". The search is bounded by the capacity, so a
  // text filled to the last byte without a terminator is still measured within the block.
  if (newLength < 0) newLength = (int)strnlen(m_text, (size_t)d->capacity);
  if (newLength > d->capacity) newLength = d->capacity;
  d->length = newLength;
  m_text[newLength] = 0;
}

// ---- string table ----

namespace {

struct TableEntry {
  unsigned id;
  const char* text;
};

const TableEntry kBuiltinStrings[] = {
    {kStrDone, "Done"},
    {kStrOpenOutputFolderAsk, "Convert done. Do you want to open the output folder now?\n\nOutput folder:\n"},
    {kStrSelectOutputFolder, "Please select the output folder."},
    {kStrTotal, "Total "},
    {kStrFileCount, " file(s)"},
    {kStrSelectFolderToAdd, "Select the folder you want to add to the Convert List:"},
    {kStrOutputFolder, "Output folder:"},
    {kStrConvertingPrefix, "Converting "},
    {kStrConverting, "Converting"},
    {kStrCompleted, "Completed"},
    {kStrInvalidFile, "Invalid file"},
    {kStrConvertDone, "Convert done"},
    {kStrRegistryDenied, "You do not have permission to access the Registry.\n\nDo you want to get help?"},
    {kStrLimitedUser, "You are Limited user or Guest"},
    {kStrSelectFolder, "Please select a folder:"},
    {kStrFailed, "Failed"},
    {kStrPageSizesTitle, " Output Sizes and Colors"},
    {kStrPageDirectoriesTitle, " SHX and XRef Directories"},
    {kStrPageLayoutTitle, " Output Layout"},
    {kStrPageLineWidthTitle, " Line Width (Pen Width)"},
    {kStrContact, "Please contact"},
};

// Guards the added texts. The map is created by the first add; until then lookups go straight to
// the built-in table, which is constant and needs no lock.
std::mutex gTableLock;
std::map<unsigned, std::string>* gAddedStrings = nullptr;

}  // namespace

const char* FwStringTableText(unsigned id) {
  {
    std::lock_guard<std::mutex> g(gTableLock);
    // Added texts are looked up first, so adding an id that is also built in replaces its text.
    // The pointer returned for an added text is good until that id is added again.
    if (gAddedStrings) {
      auto it = gAddedStrings->find(id);
      if (it != gAddedStrings->end()) return it->second.c_str();
    }
  }
  for (const TableEntry& e : kBuiltinStrings)
    if (e.id == id) return e.text;
  return nullptr;
}

void FwStringTableAdd(unsigned id, const char* text) {
  std::lock_guard<std::mutex> g(gTableLock);
  if (!gAddedStrings) gAddedStrings = new std::map<unsigned, std::string>();
  (*gAddedStrings)[id] = text ? text : "";
}

int FwLoadString(unsigned id, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  const char* t = FwStringTableText(id);
  if (!t) {
    buf[0] = 0;
    return 0;
  }
  // A text that does not fit is cut to size - 1 bytes, so a result close to size may mean a cut
  // one; CFwString::LoadString relies on this.
  int n = (int)strnlen(t, (size_t)size - 1);
  memcpy(buf, t, (size_t)n);
  buf[n] = 0;
  return n;
}

int CFwString::LoadString(unsigned id) {
  char first[256];
  int n = FwLoadString(id, first, 256);
  // Up to 253 bytes the text is surely complete. A result of 254 or 255 goes to the loop below: a
  // 300-byte text first returns 255, then 300 with size 512, and 512 - 300 ends the loop.
  if (256 - n > 2) {
    AssignCopy(first, n);
    // A length of 0 stands for both an empty text and a missing id, so the table is asked again;
    // only the missing id reports failure. The string is emptied in both cases.
    return n > 0 || FwStringTableText(id) != nullptr;
  }
  // The text may have been cut: load again into growing buffers.
  int size = 512;
  for (;;) {
    // One less than size, because the block adds the terminator's byte itself.
    char* buf = GetBuffer(size - 1);
    if (!buf) return 0;
    n = FwLoadString(id, buf, size);
    if (size - n > 2) break;
    size += 256;
  }
  ReleaseBuffer(-1);
  return 1;
}

// ---- formatting ----

int FwFormatEstimate(const char* format, va_list argsIn) {
  // Walks a copy of the arguments in step with the format. Every conversion must take its argument
  // with the type that was passed, even where the value is not needed, or all later ones are read
  // from the wrong place. For "%5d of %s" with 7 and "abc" the sum is 32 + 4 + 3 = 39, though only
  // 12 bytes are written.
  va_list args;
  va_copy(args, argsIn);
  int64_t total = 0;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      int step = LocaleCharLength(p);
      total += step;
      p += step;
      continue;
    }
    p++;
    if (*p == '%') {
      total += 1;
      p++;
      continue;
    }
    int64_t item = 0;
    int width = 0, precision = 0;
    for (; *p; p++) {
      if (*p == '#')
        total += 2;
      else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ')
        break;
    }
    if (*p == '*') {
      width = va_arg(args, int);
      p++;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
      if (width > 1 << 24) width = 1 << 24;
    }
    // A negative width from '*' means left alignment, so only its size counts.
    if (width < 0) width = -width;
    if (*p == '.') {
      p++;
      if (*p == '*') {
        precision = va_arg(args, int);
        if (precision < 0) precision = 0;
        p++;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        if (precision > 1 << 24) precision = 1 << 24;
      }
    }
    // Size prefixes: 64-bit, narrow, wide, and the ones that change nothing here.
    bool wide64 = false, narrow = false, wide = false, longDouble = false;
    for (bool more = true; more && *p;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        wide64 = true;
        p += 3;
      } else if (*p == 'h') {
        narrow = true;
        p++;
      } else if (*p == 'l') {
        if (wide) wide64 = true;  // "ll"
        wide = true;
        p++;
      } else if (*p == 'q' || *p == 'j' || *p == 'z' || *p == 't') {
        wide64 = true;
        p++;
      } else if (*p == 'L') {
        longDouble = true;
        p++;
      } else if (*p == 'F' || *p == 'N') {
        p++;
      } else {
        more = false;
      }
    }
    char conv = *p;
    if (conv) p++;
    switch (conv) {
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        item = 2;
        if (width > item) item = width;
        if (precision && precision < item) item = precision;
        break;
      case 's':
      case 'S': {
        // 'S' is wide unless 'h' precedes it, while 's' is wide only after 'l' and without 'h'.
        // Wide texts are counted at the largest multibyte size per character.
        bool w = conv == 'S' ? !narrow : (wide && !narrow);
        if (w) {
          const wchar_t* s = va_arg(args, const wchar_t*);
          item = s ? (int64_t)wcslen(s) * (int64_t)MB_LEN_MAX : 6;
        } else {
          const char* s = va_arg(args, const char*);
          item = s ? (int64_t)strlen(s) : 6;
        }
        if (item < 1) item = 1;
        if (width > item) item = width;
        // Precision limits how much of a string is printed: "%.3s" with "abcdef" counts 3.
        if (precision && precision < item) item = precision;
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (wide64 || wide)
          (void)va_arg(args, long long);
        else
          (void)va_arg(args, int);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'p':
        (void)va_arg(args, void*);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (longDouble)
          (void)va_arg(args, long double);
        else
          (void)va_arg(args, double);
        item = width + precision > 128 ? width + precision : 128;
        break;
      case 'f': {
        // A fixed allowance would not do here, since a double near 1e308 prints over 300 digits.
        // Precision is raised by 6, which also covers a plain "%f" with its default of six
        // decimals; 1.5 under "%.2f" is measured with 8 decimals as 10 bytes.
        long double v = longDouble ? va_arg(args, long double) : (long double)va_arg(args, double);
        // Formatting the number itself says how long it is.
        int n = snprintf(nullptr, 0, "%*.*Lf", width, precision + 6, v);
        item = n > 0 ? n : 0;
        break;
      }
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        break;
    }
    total += item;
    if (total > INT32_MAX) break;
  }
  va_end(args);
  // The cap lies below the largest length NewBlock accepts, so an extreme estimate still reaches
  // the allocation and is not refused for its size.
  return total > INT32_MAX - 64 ? INT32_MAX - 64 : (int)total;
}

int CFwString::FormatV(const char* format, va_list args) {
  if (!format) return 0;
  va_list a1, a2;
  // Each pass over the arguments uses up its va_list, so the estimate, the measuring and the
  // writing all get their own copy.
  va_copy(a1, args);
  int estimate = FwFormatEstimate(format, a1);
  va_end(a1);
  // Measure what will really be written: the estimate is only a lower bound.
  va_copy(a2, args);
  int need = vsnprintf(nullptr, 0, format, a2);
  va_end(a2);
  if (need < 0) return 0;
  int cap = need > estimate ? need : estimate;
  // Handled apart because NewBlock(0) returns the shared empty block, whose header must not be
  // written below.
  if (cap == 0) {
    AssignCopy("", 0);
    return 1;
  }
  FwStringData* n = NewBlock(cap);
  if (!n) return 0;
  va_list a3;
  va_copy(a3, args);
  vsnprintf(n->text(), (size_t)cap + 1, format, a3);
  va_end(a3);
  // The block may be larger than the result, as with 39 bytes of capacity for 12 written, so the
  // length set by NewBlock is replaced by the measured one.
  n->length = need;
  // The old text is released only now: it may be one of the arguments.
  ReleaseData(Data());
  m_text = n->text();
  return 1;
}

int CFwString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = FormatV(format, args);
  va_end(args);
  return r;
}

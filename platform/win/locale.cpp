/*
 * Derives the language, the ANSI code page and a UTF-8 flag from the environment on first need and
 * keeps them in one shared record until LocaleReset clears it. Language and code page follow the
 * message category while the UTF-8 flag follows the character-type category, so the two may
 * disagree. Character stepping and lower-casing consult that record, and the case-insensitive
 * comparison builds on both. No lock guards the record.
 */
#include "platform/win/locale.h"

#include <cstdlib>
#include <cstring>

namespace {

struct LocaleInfo {
  bool ready = false;
  bool chinese = false;
  bool utf8 = false;
  int codePage = 1252;
};

LocaleInfo gLocale;

// The first non-empty of the variables, as setlocale would pick the category.
const char* pickLocale(const char* category) {
  const char* names[] = {"LC_ALL", category, "LANG"};
  for (const char* n : names) {
    const char* v = getenv(n);
    if (v && *v) return v;
  }
  return "";
}

// Compares the codeset without dashes, underscores or case: "en_US.UTF-8@euro" is reduced to
// "utf8" and matches.
bool hasUtf8Codeset(const char* loc) {
  const char* dot = strchr(loc, '.');
  if (!dot) return false;
  char buf[16];
  size_t k = 0;
  for (const char* p = dot + 1; *p && *p != '@' && k + 1 < sizeof buf; p++) {
    if (*p == '-' || *p == '_') continue;
    buf[k++] = (char)(*p | 0x20);
  }
  buf[k] = 0;
  return strcmp(buf, "utf8") == 0;
}

const LocaleInfo& info() {
  if (gLocale.ready) return gLocale;
  const char* msg = pickLocale("LC_MESSAGES");
  gLocale.chinese = msg[0] == 'z' && msg[1] == 'h';
  if (gLocale.chinese) {
    bool traditional = strncmp(msg, "zh_TW", 5) == 0 || strncmp(msg, "zh_HK", 5) == 0 || strncmp(msg, "zh_MO", 5) == 0;
    gLocale.codePage = traditional ? 950 : 936;
  } else {
    gLocale.codePage = 1252;
  }
  gLocale.utf8 = hasUtf8Codeset(pickLocale("LC_CTYPE"));
  gLocale.ready = true;
  return gLocale;
}

bool isDbcsLead(int cp, unsigned char c) {
  switch (cp) {
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    case 932:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    default:
      return false;
  }
}

int utf8Length(const unsigned char* p) {
  unsigned char c = p[0];
  int n;
  // From 0x80 to 0xC1 a byte is a stray continuation or an overlong lead, so it steps alone.
  if (c < 0xC2) return 1;
  if (c < 0xE0)
    n = 2;
  else if (c < 0xF0)
    n = 3;
  else if (c < 0xF5)
    n = 4;
  else
    return 1;
  // The terminator fails this test too, so a sequence cut off by the string's end never steps past
  // it.
  for (int i = 1; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 1;  // malformed: step one byte
  return n;
}

}  // namespace

void LocaleReset() { gLocale = LocaleInfo(); }

int LocaleSystemLanguage() { return info().chinese ? 4 : 9; }

int LocaleIsChinese() { return info().chinese ? 1 : 0; }

int LocaleAnsiCodePage() { return info().codePage; }

int LocaleCharLength(const char* p) {
  const unsigned char* u = (const unsigned char*)p;
  if (!u[0]) return 0;
  if (u[0] < 0x80) return 1;
  const LocaleInfo& li = info();
  if (li.utf8) return utf8Length(u);
  // Requiring a second byte keeps a lone lead at the end from stepping over the terminator.
  if (isDbcsLead(li.codePage, u[0]) && u[1]) return 2;
  return 1;
}

int LocaleIsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

unsigned char LocaleToLower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return (unsigned char)(c + 32);
  const LocaleInfo& li = info();
  if (li.utf8 || li.codePage != 1252) return c;
  // Here 0xC9 becomes 0xE9; 0xD7 is the multiplication sign and has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (unsigned char)(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

int LocaleCompareNoCase(const char* a, const char* b) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  while (*x && *y) {
    int lx = LocaleCharLength((const char*)x);
    int ly = LocaleCharLength((const char*)y);
    if (lx == 1 && ly == 1) {
      int cx = LocaleToLower(*x), cy = LocaleToLower(*y);
      if (cx != cy) return cx - cy;
    } else {
      // Multibyte characters compare by their bytes.
      int n = lx < ly ? lx : ly;
      for (int i = 0; i < n; i++)
        if (x[i] != y[i]) return (int)x[i] - (int)y[i];
      if (lx != ly) return lx - ly;
    }
    x += lx;
    y += ly;
  }
  // At least one side is at its terminator, so a prefix sorts first: "ab" against "abc" gives 0 -
  // 99.
  return (int)LocaleToLower(*x) - (int)LocaleToLower(*y);
}

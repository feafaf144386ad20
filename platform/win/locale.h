// The process's language and ANSI code page, taken from the locale variables, and the
// multibyte stepping the application's strings use.
#pragma once

// Primary language id of the system: 4 (Chinese) or 9 (English).
int LocaleSystemLanguage();
int LocaleIsChinese();
// The ANSI code page: 936 or 950 for Chinese locales, 1252 otherwise.
int LocaleAnsiCodePage();
// Re-reads the locale variables (after a test changed them).
void LocaleReset();

// Bytes of the character starting at p: 0 at the terminator, 1 for a single byte, 2 for a
// DBCS pair, 2..4 for a well-formed UTF-8 sequence when the locale's charset is UTF-8.
int LocaleCharLength(const char* p);
// Single-byte white space (blank, tab, line breaks, vertical tab, form feed).
int LocaleIsSpace(unsigned char c);
// Lower-case of a single byte in the ANSI code page (ASCII, plus the 1252 letters there).
unsigned char LocaleToLower(unsigned char c);
// Case-insensitive comparison stepping by characters; <0, 0, >0.
int LocaleCompareNoCase(const char* a, const char* b);

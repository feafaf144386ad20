/*
 * Sends console text to standard output and message boxes to standard error, flushing after each
 * write.
 */
#include "platform/win/console.h"

#include <cstdio>
#include <cstring>

void ConsoleWrite(FwConsole* console, const char* text) {
  if (!console || console->hidden || !text) return;
  fwrite(text, 1, strlen(text), stdout);
  fflush(stdout);
}

void ConsoleWriteStdout(const char* text) {
  if (!text) return;
  fwrite(text, 1, strlen(text), stdout);
  fflush(stdout);
}

int ConsoleMessageBox(const char* text, const char* caption, unsigned flags) {
  // Pending output goes first, so the box text follows it in order.
  fflush(stdout);
  fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
  fflush(stderr);
  return (flags & MB_YESNO) ? IDNO : IDOK;
}

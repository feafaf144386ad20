// The console of a command-line run and the message boxes it shows. Without a window system a
// box goes to standard error as its caption and its text; nothing waits for a click.
#pragma once

enum : unsigned {
  MB_OK = 0x0,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
};
enum { IDOK = 1, IDNO = 7 };

// The run's console: texts go to standard output unless the run is hidden.
struct FwConsole {
  int hidden;
};

// Writes the text as it is (no line end added) and flushes; nothing when hidden or null.
void ConsoleWrite(FwConsole* console, const char* text);
// Writes the text exactly to standard output (help).
void ConsoleWriteStdout(const char* text);
// A message box of a command-line run: "<caption>\n<text>\n" on standard error. Yes/No boxes
// are not asked: the answer is No.
int ConsoleMessageBox(const char* text, const char* caption, unsigned flags);

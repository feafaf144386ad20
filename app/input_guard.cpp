#include "app/input_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/dwg/regular_file.h"
#include "platform/win/sysfiles.h"

namespace {

std::mutex gNoteMutex;
std::string gNoteDrawing;
std::set<std::string> gNoteTexts;

std::string gNoteFolder;  // a folder run's input folder; empty in a file run
// Writes a whole line of notes. A command-line run converts in workers, whose notes the run
// passes on after the drawing's status line; the window has no status lines to keep whole.
void writeNoteLine(const std::string& line) {
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

// The drawing as the user knows it: its path as given, or in a folder run its path below the
// input folder, so that plan.dwg of one subfolder is told apart from plan.dwg of another.
std::string noteNameOf(const char* path) {
  std::string p = LineSafeName(path ? path : "");
  if (gNoteFolder.empty()) return p;
  std::string folder = LineSafeName(gNoteFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
      (p[folder.size()] == '/' || folder == "/")) {
    size_t at = folder.size();
    while (at < p.size() && p[at] == '/') at++;
    if (at < p.size()) return p.substr(at);
  }
  return p;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A DWG starts with its version word ("AC1009", "AC1.50", "MC0.0"); a binary DXF with its
// sentinel; a text DXF with a group code: a whole number alone on its line.
bool looksLikeDrawing(const unsigned char* p, size_t n) {
  if (n >= 2 && ((p[0] == 'A' && p[1] == 'C') || (n >= 5 && memcmp(p, "MC0.0", 5) == 0))) return true;
  static const char kBinary[] = "AutoCAD Binary DXF";
  if (n >= sizeof kBinary - 1 && memcmp(p, kBinary, sizeof kBinary - 1) == 0) return true;
  size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  while (i < n && isBlank(p[i])) i++;
  if (i < n && (p[i] == '-' || p[i] == '+')) i++;
  size_t digits = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') i++, digits++;
  if (digits == 0 || digits > 9) return false;
  while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r')) i++;
  return i == n || p[i] == '\n';
}

}  // namespace

std::string LineSafeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c >= 0x20 && c != 0x7F) {
      out += (char)c;
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char esc[5];
        snprintf(esc, sizeof esc, "\\x%02X", c);
        out += esc;
      }
    }
  }
  return out;
}

void SetDrawingNoteFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(gNoteMutex);
  gNoteFolder = folder ? folder : "";
}

std::string DrawingNoteName(const char* drawing) {
  std::lock_guard<std::mutex> lock(gNoteMutex);
  return noteNameOf(drawing);
}

void DrawingNote(const char* drawing, const char* text) {
  if (!text || !*text) return;
  std::lock_guard<std::mutex> lock(gNoteMutex);
  std::string name = drawing ? drawing : "";
  if (name != gNoteDrawing) {
    gNoteDrawing = name;
    gNoteTexts.clear();
  }
  if (!gNoteTexts.insert(text).second) return;
  // A text may carry names from the drawing or of files; its line stays one line too.
  writeNoteLine("rvx: " + noteNameOf(drawing) + ": " + LineSafeName(text) + "\n");
}

bool CheckDrawingInput(const char* path, std::string* reason, int64_t* sizeOut, uint8_t* headOut, size_t headRoom,
                       size_t* headLength) {
  if (headLength) *headLength = 0;
  rvx::OpenRefusal why;
  int64_t size = 0;
  int fd = rvx::openRegularForRead(path, &why, &size);
  if (sizeOut) *sizeOut = size;
  if (fd < 0) {
    std::string text;
    switch (why) {
      case rvx::OpenRefusal::NotRegular: {
        struct stat st {};
        const char* kind = "not a regular file";
        if (stat(path, &st) == 0) {
          if (S_ISFIFO(st.st_mode))
            kind = "a FIFO, not a regular file";
          else if (S_ISDIR(st.st_mode))
            kind = "a folder, not a regular file";
          else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            kind = "a device, not a regular file";
          else if (S_ISSOCK(st.st_mode))
            kind = "a socket, not a regular file";
        }
        text = std::string(kind) + "; skipped";
        break;
      }
      case rvx::OpenRefusal::TooLarge: {
        struct stat st {};
        long long bytes = stat(path, &st) == 0 ? (long long)st.st_size : 0;
        char buf[160];
        snprintf(buf, sizeof buf, "the file is larger (%lld bytes) than the input limit of %lld bytes (1 GiB)", bytes,
                 (long long)rvx::kMaxInputFileBytes);
        text = buf;
        break;
      }
      default:
        text = std::string("cannot open the file: ") + strerror(errno);
        break;
    }
    if (reason) *reason = text;
    return false;
  }
  unsigned char head[512];
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      if (reason) *reason = std::string("cannot read the file: ") + strerror(e);
      return false;
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got == 0) {
    if (reason) *reason = "the file is empty";
    return false;
  }
  if (!looksLikeDrawing(head, got)) {
    if (reason) *reason = "not a DWG or DXF drawing (its first bytes are neither)";
    return false;
  }
  if (headOut) {
    size_t n = got < headRoom ? got : headRoom;
    memcpy(headOut, head, n);
    if (headLength) *headLength = n;
  }
  return true;
}

void CleanOutputFolderOnce(const char* outputPath) {
  static std::mutex m;
  static std::set<std::string> done;
  if (!outputPath) return;
  std::string p(outputPath);
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  {
    std::lock_guard<std::mutex> lock(m);
    if (!done.insert(folder).second) return;
  }
  SysRemoveStaleTempsBeside(folder.c_str());
}

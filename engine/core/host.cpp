// Host hooks over the C runtime. Drawings name files the Windows way ("C:\Fonts\RomanS.shx"),
// and Linux file systems are case-sensitive, so every name passes through hostResolvePath
// before it reaches the runtime.
#include "engine/core/host.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dwg/regular_file.h"

namespace {

int32_t gAllocBudget = -1;  // successful allocations left before injected failures; -1 = off
int16_t gInitResult = 1;
int32_t gInitCalls = 0;

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const char* a, const char* b) {
  while (*a && foldAscii(*a) == foldAscii(*b)) {
    ++a;
    ++b;
  }
  return *a == 0 && *b == 0;
}

std::string joinPath(const std::string& folder, const std::string& entry) {
  if (folder.empty()) return entry;
  if (folder.back() == '/') return folder + entry;
  return folder + "/" + entry;
}

// The entry of folder whose name equals entry without regard to ASCII case; when several do,
// the smallest name wins so that the answer does not depend on the directory's order.
bool findEntryNoCase(const std::string& folder, const std::string& entry, std::string& found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (const dirent* e = readdir(dir)) {
    if (!equalNoCase(e->d_name, entry.c_str())) continue;
    if (!any || std::strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
    any = true;
  }
  closedir(dir);
  return any;
}

bool resolve(const char* name, std::string& path) {
  if (!name || !*name) return false;
  path = name;
  if (pathExists(path)) return true;

  // The Windows form: drop a drive prefix, read '\' as a separator.
  std::string n = name;
  if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) n.erase(0, 2);
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty()) return false;
  path = n;
  if (pathExists(path)) return true;

  // Folder by folder, taking the entry that matches without regard to case where the exact
  // name is missing.
  std::string cur = n[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < n.size()) {
    size_t end = n.find('/', pos);
    if (end == std::string::npos) end = n.size();
    std::string part = n.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    std::string next = joinPath(cur, part);
    if (part == "." || part == ".." || pathExists(next)) {
      cur = next;
      continue;
    }
    std::string found;
    if (!findEntryNoCase(cur, part, found)) return false;
    cur = joinPath(cur, found);
  }
  if (cur.empty() || !pathExists(cur)) return false;
  path = cur;
  return true;
}

}  // namespace

int16_t hostResolvePath(const char* name, char* out, size_t capacity) {
  std::string path;
  if (!resolve(name, path) || path.size() >= capacity) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

HostFile hostFopenRead(const char* name) {
  std::string path;
  if (!resolve(name, path)) return nullptr;
  // Folders, FIFOs and devices are not files to the engine (a folder opens on Linux but not
  // on Windows; a FIFO would block).
  FILE* f = rvx::fopenRegularForRead(path.c_str());
  if (!f) return nullptr;
  std::setvbuf(f, nullptr, _IOFBF, 8192);
  return f;
}

int hostFclose(HostFile file) {
  if (!file) return EOF;
  return std::fclose(static_cast<FILE*>(file));
}

int hostGetc(HostFile file) { return std::fgetc(static_cast<FILE*>(file)); }

size_t hostFread(void* buffer, size_t size, size_t count, HostFile file) {
  return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

int hostFseek(HostFile file, int32_t offset, int origin) {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return std::fseek(static_cast<FILE*>(file), offset, whence);
}

int32_t hostFtell(HostFile file) {
  long pos = std::ftell(static_cast<FILE*>(file));
  if (pos < 0 || pos > INT32_MAX) return -1;
  return static_cast<int32_t>(pos);
}

int32_t hostFileLength(HostFile file) {
  FILE* f = static_cast<FILE*>(file);
  long here = std::ftell(f);
  if (here < 0) return -1;
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long length = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  if (length < 0 || length > INT32_MAX) return -1;
  return static_cast<int32_t>(length);
}

int hostFeof(HostFile file) { return std::feof(static_cast<FILE*>(file)); }

char* hostReadLine(char* buffer, int n, HostFile file) {
  FILE* f = static_cast<FILE*>(file);
  if (n <= 0 || std::feof(f)) return nullptr;
  int stored = 0;
  int last = 0;
  // At most n-1 bytes, so the terminating zero never costs a byte of the stream.
  while (stored < n - 1) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\r' || c == '\n') {
      last = c;
      break;
    }
  }
  buffer[stored] = 0;
  if (last) {
    // CR LF and LF CR are one line end; any other byte goes back for the next line.
    int other = last == '\r' ? '\n' : '\r';
    int c = std::fgetc(f);
    if (c != other && c != EOF) std::ungetc(c, f);
  }
  return buffer;
}

int hostAccess(const char* name, int mode) {
  std::string path;
  if (!resolve(name, path)) return -1;
  return access(path.c_str(), mode & (R_OK | W_OK)) == 0 ? 0 : -1;
}

double hostAtof(const char* text) {
  // Drawings write numbers with a decimal point whatever the user's locale says.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (!text) return 0.0;
  if (!cLocale) return std::atof(text);
  return strtod_l(text, nullptr, cLocale);
}

namespace {
int32_t gAllocFailures = 0;
}

void* hostMalloc(size_t count) {
  if (gAllocBudget >= 0) {
    if (gAllocBudget == 0) {
      ++gAllocFailures;
      return nullptr;
    }
    --gAllocBudget;
  }
  // A zero-byte request still gets a block, so that null always means "no memory".
  void* p = std::malloc(count ? count : 1);
  if (!p) ++gAllocFailures;
  return p;
}

int32_t hostAllocFailures() { return gAllocFailures; }

void hostFree(void* block) { std::free(block); }

int16_t hostFreeChecked(void* block) {
  std::free(block);
  return 1;
}

int16_t hostInitHook() {
  ++gInitCalls;
  return gInitResult;
}

const InitFileOps initFileOps = {hostFopenRead, hostGetc, hostFread, hostFseek, hostFclose, hostFileLength};

void hostTestFailAllocAfter(int32_t n) { gAllocBudget = n < 0 ? -1 : n; }
void hostTestSetInitResult(int16_t result) { gInitResult = result; }
int32_t hostTestInitCalls() { return gInitCalls; }

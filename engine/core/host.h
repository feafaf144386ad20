// Host hooks: the only way the engine reaches files and the heap.
// The embedding program links these; ours are thin wrappers over the C runtime that also
// accept names written the Windows way ('\' or '/', a drive prefix, any letter case).
#pragma once
#include <cstddef>
#include <cstring>
#include <cstdint>

using HostFile = void*;  // an open binary input stream; null means no file

HostFile hostFopenRead(const char* name);
int hostFclose(HostFile file);
int hostGetc(HostFile file);
size_t hostFread(void* buffer, size_t size, size_t count, HostFile file);
int hostFseek(HostFile file, int32_t offset, int origin);
int32_t hostFtell(HostFile file);
int32_t hostFileLength(HostFile file);
int hostFeof(HostFile file);
// One text line with its CR or LF kept; at most n-1 bytes are taken, the rest stays in the stream.
char* hostReadLine(char* buffer, int n, HostFile file);
int hostAccess(const char* name, int mode);
double hostAtof(const char* text);
void* hostMalloc(size_t count);
// How many hostMalloc calls have answered null so far: a long operation that must not go on
// with records quietly missing compares it before and after.
int32_t hostAllocFailures();
void hostFree(void* block);
int16_t hostFreeChecked(void* block);
// Copies count bytes; when the destination starts inside the source the copy runs forward byte
// by byte (the defined result of the original hook). Inline: the list and record code calls it
// for every link and head it touches, mostly with a constant size.
inline int16_t hostMemCopy(void* dst, const void* src, uint16_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (d > s && d < s + count) {
    for (uint16_t i = 0; i < count; ++i) d[i] = s[i];
  } else if (count) {
    std::memmove(d, s, count);
  }
  return 1;
}
int16_t hostInitHook();

// The operations the data-file reader uses, in the order open, getc, read, seek, close,
// then the length of an open file (so that offsets read from the file can be checked).
struct InitFileOps {
  HostFile (*open)(const char*);
  int (*getc)(HostFile);
  size_t (*read)(void*, size_t, size_t, HostFile);
  int (*seek)(HostFile, int32_t, int);
  int (*close)(HostFile);
  int32_t (*length)(HostFile);
};
extern const InitFileOps initFileOps;

// Turns a name written the Windows way into an existing Linux path: the name as given, then
// with '\' read as '/' and a drive prefix dropped, then folder by folder ignoring letter case.
// Returns 1 with the path in out (capacity bytes) when a file or folder of that name exists.
int16_t hostResolvePath(const char* name, char* out, size_t capacity);

// Fault injection for tests of the engine's failure paths. hostTestFailAllocAfter(n) lets n
// more hostMalloc calls succeed and makes every later one fail; -1 switches it off.
// hostTestSetInitResult sets what hostInitHook answers (1 normally).
void hostTestFailAllocAfter(int32_t n);
void hostTestSetInitResult(int16_t result);
// Number of hostInitHook calls since the process started.
int32_t hostTestInitCalls();

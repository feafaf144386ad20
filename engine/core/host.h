// Host hooks: the only way the engine reaches files and the heap.
// The embedding program links these; ours are thin wrappers over the C runtime that also
// accept names written the Windows way ('\' or '/', a drive prefix, any letter case).
#pragma once
#include <cstddef>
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
char* hostReadLine(char* buffer, int n, HostFile file);
int hostAccess(const char* name, int mode);
double hostAtof(const char* text);
void* hostMalloc(size_t count);
void hostFree(void* block);
int16_t hostFreeChecked(void* block);
int16_t hostMemCopy(void* dst, const void* src, uint16_t count);
int16_t hostInitHook();

// The operations the data-file reader uses, in the order open, getc, read, seek, close.
struct InitFileOps {
  HostFile (*open)(const char*);
  int (*getc)(HostFile);
  size_t (*read)(void*, size_t, size_t, HostFile);
  int (*seek)(HostFile, int32_t, int);
  int (*close)(HostFile);
};
extern const InitFileOps initFileOps;

// The registry stand-in: a file-backed store of keys holding REG_DWORD and REG_SZ values, kept
// in one readable text file. Every change rewrites the file under a lock through a temporary
// file renamed into place, so no crash or second process leaves it half-written.
//
// Keys are paths of names joined by '\' (for example "software\QuorvaneSoftware"); key and
// value names compare without regard to letter case, as the Windows registry does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

enum RegStatus {
  REG_OK = 0,
  REG_NOT_FOUND = 2,
  REG_ACCESS_DENIED = 5,  // the store cannot be created, read or written
  REG_BAD_ARGUMENT = 87,
};

// The store's file: $RVX_REGISTRY when set, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/QuorvaneSoftware/registry.ini, where a HOME unset or empty
// is the user's home in the password database.
std::string RegStorePath();
// Why the store last failed (REG_ACCESS_DENIED): the file and the system's reason, one line.
std::string RegLastProblem();
// How many times this process has read the store's file. What was read is kept and used again
// while the file stays the same, so a run reads it once unless another process changes it.
unsigned RegStoreReadCount();

// Opens every level of the key for reading and writing, creating the missing ones. REG_OK, or
// REG_ACCESS_DENIED when the store cannot be created or written ("no write access").
int RegCreateKey(const char* key);
// REG_OK when the key exists (read access is enough).
int RegOpenKeyReadOnly(const char* key);

// Reads a value: its type and its bytes (a REG_SZ value includes its terminating 0).
int RegQueryValue(const char* key, const char* name, uint32_t* type, std::vector<uint8_t>* data);
// Writes a value, creating the key path.
int RegSetValue(const char* key, const char* name, uint32_t type, const void* data, size_t size);
int RegSetDword(const char* key, const char* name, uint32_t value);
int RegSetString(const char* key, const char* name, const char* text);
int RegDeleteValue(const char* key, const char* name);
// Deletes the key and everything below it.
int RegDeleteKey(const char* key);

// Names of the direct sub-keys and of the values of a key, in the store's order.
int RegEnumSubKeys(const char* key, std::vector<std::string>* names);
int RegEnumValues(const char* key, std::vector<std::string>* names);

// Files and folders for the application: the run's private temporary folder, existence
// tests, exclusive creation and the letter-case lookup that names stored in drawings need.
#pragma once
#include <string>

// The run's private temporary folder (mkdtemp, mode 0700) with a trailing '/', made on the
// first call under $TMPDIR or /tmp; empty when it cannot be made.
std::string SysTempFolder();
// Removes the private folder and everything in it; the next SysTempFolder makes a new one.
void SysTempCleanup();
// Removes the private folder at process exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void SysInstallCleanupHandlers();

// 1 when the path names an existing file or folder (a stat, no wildcards). A path ending
// in '/' counts as missing, except "/" itself.
int SysFileExists(const char* path);
int SysIsDirectory(const char* path);
// Creates one folder (mode 0777 less the umask); 1 on success.
int SysMakeDirectory(const char* path);
// Opens a new file for writing; fails when the name exists or is a link. Descriptor or -1.
int SysCreateExclusive(const char* path);
// The path of an existing file whose components match the given ones without regard to
// letter case ('\' and '/' both separate); empty when there is none. An exact match wins.
std::string SysFindCaseInsensitive(const char* path);
// The program's folder with a trailing '/'.
std::string SysModuleFolder();
// Opens a folder, file or web address with the desktop's opener (xdg-open), the target
// passed as one argument and never through a shell. Does not wait; 1 when it started.
int SysOpenDocument(const char* target);

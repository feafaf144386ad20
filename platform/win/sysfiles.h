// Files and folders for the application: the run's private temporary folder, existence
// tests, exclusive creation and the letter-case lookup that names stored in drawings need.
#pragma once
#include <string>

// The run's private temporary folder (mkdtemp, mode 0700) with a trailing '/', made on the
// first call under $TMPDIR or /tmp; empty when it cannot be made.
std::string SysTempFolder();
// 1 when a name has the pattern of the private folders ("rvx-" and six letters or digits).
int SysIsTempFolderName(const char* name);
// Removes from the folder (null: $TMPDIR or /tmp) the private folders of this program's
// earlier runs that no live run holds, which a killed run leaves behind; a folder changed in the
// last ten minutes stays, as another run may have just made it. The number removed.
int SysRemoveStaleTempFolders(const char* base);
// Removes the private folder and everything in it; the next SysTempFolder makes a new one.
void SysTempCleanup();
// Forgets the private folder without removing it: a forked worker process makes its own, and
// the folder stays the parent's to remove.
void SysTempDetach();
// Removes the private folder, and the files being written beside outputs, at process exit and
// on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (a closed pipe on the console).
void SysInstallCleanupHandlers();

// Files written beside an output before they are moved into place. Each is named
// ".rvx-XXXXXX.tmp" in the output's own folder: short, so that outputs with names of up to 255
// bytes still work, and one pattern, so that what an interrupted run left is recognised. It is
// created exclusively and never through a link, locked while it is written, and removed by the
// cleanup handlers.
// Creates one for the target path: a descriptor open for writing (the caller closes it) and the
// temporary's path; -1 with errno on failure.
int SysCreateTempBeside(const char* target, std::string* tempPath);
// For tests: called with the temporary's path once it is created, before its descriptor is
// returned (tests swap it there, as another user of the folder could).
void SysTestSetTempBesideHook(void (*hook)(const char* tempPath));
// Moves the temporary onto the target (one rename) and forgets it; 1 done, 0 failed (the
// temporary is then removed, errno kept).
int SysCommitTempBeside(const std::string& tempPath, const char* target);
// Removes the temporary and forgets it.
void SysDiscardTempBeside(const std::string& tempPath);
// 1 when a file name has the temporaries' pattern.
int SysIsTempBesideName(const char* name);
// Removes the temporaries of this program that no running process holds from one folder (the
// leftovers of a killed run); the number removed.
int SysRemoveStaleTempsBeside(const char* folder);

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
// The folder of the program's own files (vexinit.dat, fonts/, help.html) with a trailing '/':
// the program's folder in a build tree, where they are made beside it; in an installed tree
// (<prefix>/bin/rvx) the folder <prefix>/share/rvx/ when the program's folder lacks them.
std::string SysProgramDataFolder();
// Opens a folder, file or web address with the desktop's opener (xdg-open), the target
// passed as one argument and never through a shell. Does not wait; 1 when it started.
int SysOpenDocument(const char* target);

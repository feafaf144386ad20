// The single-instance lock: a lock file held (flock) while the process runs.
#pragma once
#include <string>

// The lock file's path: "<name>.lock" in $XDG_RUNTIME_DIR, or in the user's private folder
// "rvx-<uid>" (mode 0700) of the temporary folder when that variable is not set.
std::string InstanceLockPath(const char* name);
// 1 when this process now holds the lock, 0 when another process holds it, -1 when the lock
// file cannot be opened (the caller decides).
int InstanceAcquire(const char* name);
// Drops the lock (the process end does it too).
void InstanceRelease();

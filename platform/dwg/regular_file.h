// Opening an input for reading without ever waiting on it. A FIFO or a device named like a
// drawing (or a font, a reference, a settings file) would block the open or never reach its
// end, so only regular files are taken, and none larger than every reader accepts.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace rvx {

// The largest input file read: drawings, fonts, plot styles and references alike.
constexpr int64_t kMaxInputFileBytes = int64_t(1) << 30;  // 1 GiB

enum class OpenRefusal { None, CannotOpen, NotRegular, TooLarge };

// A read-only descriptor of a regular file of at most kMaxInputFileBytes, or -1 with the
// reason (errno keeps the system's answer for CannotOpen).
inline int openRegularForRead(const char* path, OpenRefusal* why = nullptr, int64_t* size = nullptr) {
  OpenRefusal dummy;
  if (!why) why = &dummy;
  *why = OpenRefusal::None;
  if (!path || !*path) {
    *why = OpenRefusal::CannotOpen;
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = OpenRefusal::CannotOpen;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int saved = errno;
    ::close(fd);
    *why = OpenRefusal::NotRegular;
    errno = saved;
    return -1;
  }
  if (st.st_size > kMaxInputFileBytes) {
    ::close(fd);
    *why = OpenRefusal::TooLarge;
    errno = EFBIG;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = int64_t(st.st_size);
  return fd;
}

// The same as a stdio stream.
inline std::FILE* fopenRegularForRead(const char* path, OpenRefusal* why = nullptr) {
  int fd = openRegularForRead(path, why);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

}  // namespace rvx

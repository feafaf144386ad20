/*
 * Gives the drawing kit its platform services on POSIX calls: byte streams over files, progress
 * lines, file queries, message texts and lookups of version words. CreateFile picks the stream
 * class from the access bits, so a read-only request gets a stream that tries to hold the whole
 * file in memory and other requests get one working on the descriptor. The in-memory stream
 * derives from the descriptor stream, and its read and position methods fall back to the base when
 * no copy was taken. Stream failures travel as KitError codes, which FormatMessage turns into
 * text.
 */
#include "platform/dwgkit/kit_services.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dwg/regular_file.h"

namespace rvx::dwgkit {

// A null return means the code has no text here. Some texts hold a %s, so they are templates to be
// passed through FormatMessage, not finished messages.
const char* kitMessageText(int code) {
  switch (code) {
    case kErrOutOfMemory:
      return "Out of memory";
    case kErrNullStream:
      return "Null stream";
    case kErrEndOfFile:
      return "Unexpected end of file";
    case kErrOpenFailed:
      return "Cannot open file: %s";
    case kErrWriteFailed:
      return "File write error";
    case kErrEmptyFileName:
      return "Empty file name";
    case kErrFileError:
      return "File error: %s";
    case kErrNotThatInterface:
      return "Interface not supported";
    case kErrNotDrawing:
      return "Invalid drawing: %s";
    case kErrCannotSaveAs:
      return "Cannot save in this release or format";
    case kErrNotRegistered:
      return "Class not registered";
    default:
      return nullptr;
  }
}

// ---- file stream ----

CFileStream::~CFileStream() { CFileStream::Close(); }

void CFileStream::addRef() {
  if (counted_) ++refs_;
}

// With counted_ off, both calls do nothing and the lifetime belongs to whoever made the stream.
// With it on, the stream may be gone after this call.
void CFileStream::release() {
  if (counted_ && --refs_ == 0) delete this;
}

// Closes what was open first and sets the members only at the end, so a failed open leaves the
// stream closed with an empty name, not on its former file.
void CFileStream::openFile(const std::string& name, int share, uint32_t access, int creation) {
  Close();
  if (name.empty()) throw KitError(kErrEmptyFileName);
  int flags = 0;
  bool rd = access & kGenericRead, wr = access & kGenericWrite;
  flags = rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  // These flags reach the system only on the write path; a read-only open passes just the name.
  switch (creation) {
    case kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case kTruncateExisting:
      flags |= O_TRUNC;
      break;
    default:
      break;
  }
  int fd;
  if (!wr) {
    // A source is a regular file of bounded size: a FIFO would block, a device never end.
    fd = rvx::openRegularForRead(name.c_str());
  } else {
    // A copy is never written through a link planted at its name.
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  if (fd < 0) throw KitError(kErrOpenFailed, name);
  struct stat st;
  // fd_ is not set yet, so Close would not reach this descriptor and it has to be closed by hand
  // before the throw.
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw KitError(kErrOpenFailed, name);
  }
  if (rd) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  fd_ = fd;
  name_ = name;
  share_ = share;
}

// Turns down purely read access; the in-memory stream calls openFile directly and so is not held
// to this check.
void CFileStream::Open(const std::string& name, int share, uint32_t access, int creation) {
  if ((access & (kGenericRead | kGenericWrite)) == kGenericRead) throw KitError(kErrOpenFailed, name);
  openFile(name, share, access, creation);
}

// Testing the name here makes an empty one report kErrEmptyFileName even for read-only access,
// which Open would answer with kErrOpenFailed.
void CFileStream::OpenW(const std::string& name, int share, uint32_t access, int creation) {
  if (name.empty()) throw KitError(kErrEmptyFileName);
  Open(name, share, access, creation);
}

void CFileStream::Close() {
  // Writes go straight to the descriptor, so closing is the flush.
  if (fd_ >= 0) ::close(fd_);
  // -1 marks the closed state that the other methods test before using the descriptor, and it
  // makes a second Close harmless.
  fd_ = -1;
  name_.clear();
  share_ = 0;
  written_ = false;
}

// Asks fstat rather than seeking to the end, so the read and write position stays where it is.
int64_t CFileStream::length() {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) throw KitError(kErrFileError, name_);
  return st.st_size;
}

int64_t CFileStream::tell() {
  off_t p = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) throw KitError(kErrFileError, name_);
  return p;
}

bool CFileStream::isEof() { return tell() == length(); }

void CFileStream::truncate() {
  if (fd_ < 0 || ::ftruncate(fd_, tell()) != 0) throw KitError(kErrFileError, name_);
}

// An unknown origin moves nothing and returns the current position. lseek accepts an offset past
// the end, whereas the in-memory stream's seek rejects it.
int64_t CFileStream::seek(int64_t offset, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return tell();
  off_t p = fd_ < 0 ? -1 : ::lseek(fd_, offset, whence);
  if (p < 0) throw KitError(kErrFileError, name_);
  return p;
}

uint8_t CFileStream::getByte() {
  uint8_t b;
  getBytes(&b, 1);
  return b;
}

// Loops because read may return fewer bytes than asked. If the file ends midway, the bytes already
// read stay in the buffer and the position has moved by them.
void CFileStream::getBytes(void* buffer, uint32_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (n) {
    ssize_t got = fd_ < 0 ? -1 : ::read(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw KitError(kErrFileError, name_);
    if (got == 0) throw KitError(kErrEndOfFile);
    p += got;
    n -= uint32_t(got);
  }
}

void CFileStream::putByte(uint8_t b) { putBytes(&b, 1); }

void CFileStream::putBytes(const void* buffer, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (n) {
    ssize_t put = fd_ < 0 ? -1 : ::write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    // A zero result counts as failure too, since otherwise the loop could repeat without progress.
    if (put <= 0) throw KitError(kErrWriteFailed);
    written_ = true;
    p += put;
    n -= uint32_t(put);
  }
}

// The range is from up to but not including to, and 0, 0 stands for the whole file. An empty range
// returns before dest is looked at. After a full copy the position stands at to; it is put back
// only when the block cannot be allocated.
void CFileStream::copyDataTo(KitStreamBuf* dest, int64_t from, int64_t to) {
  if (from == 0 && to == 0) to = length();
  if (from >= to) return;
  if (!dest) throw KitError(kErrNullStream);
  int64_t back = tell();
  try {
    seek(from, 0);
  } catch (const KitError&) {
    throw KitError(kErrEndOfFile);
  }
  // In pieces: a copy never needs the whole range in memory.
  std::vector<uint8_t> block;
  try {
    block.assign(size_t(std::min<int64_t>(to - from, int64_t(1) << 20)), 0);
  } catch (const std::bad_alloc&) {
    seek(back, 0);
    throw KitError(kErrOutOfMemory);
  }
  // The block is at most 1 MiB, so a range of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
  for (int64_t at = from; at < to;) {
    uint32_t n = uint32_t(std::min<int64_t>(to - at, int64_t(block.size())));
    getBytes(block.data(), n);
    dest->putBytes(block.data(), n);
    at += n;
  }
}

// ---- mapped stream ----

CMappedFileStream::~CMappedFileStream() { CMappedFileStream::Close(); }

// A null view_ is what sends the other methods to the descriptor, so view_ must be cleared
// together with the buffer it points into.
void CMappedFileStream::unmap() {
  held_.reset();
  view_ = nullptr;
  size_ = 0;
  pos_ = 0;
}

// The "view" is a private copy of the file taken at open, not a memory mapping: a mapped file
// that another process truncates ends the reader with SIGBUS, a copy cannot change under it.
void CMappedFileStream::Open(const std::string& name, int share, uint32_t access, int creation) {
  if (access & kGenericWrite) throw KitError(kErrOpenFailed, name);
  openFile(name, share, access, creation);
  // From here on, a plain return is no failure: the file is open and view_ is still null, so reads
  // use the descriptor.
  if (creation != kOpenExisting && creation != kOpenAlways) return;
  // Only plain files are taken whole; anything else (devices, pipes, empty files) is read
  // through the handle.
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  if (uint64_t(st.st_size) > SIZE_MAX / 2) return;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size_t(st.st_size)]);
  if (!buf) return;  // no room for the copy: reads go through the handle
  int64_t got = 0;
  while (got < st.st_size) {
    // pread leaves the descriptor's own offset at 0, so if a read error abandons the copy, reading
    // through the handle still starts at the first byte.
    ssize_t n = ::pread(fd_, buf.get() + got, size_t(st.st_size - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;  // the file shrank while it was read: it holds what is left
    got += n;
  }
  if (got == 0) return;
  held_ = std::move(buf);
  view_ = held_.get();
  // The size is what was read, not what fstat said: a file of 1000 bytes cut to 600 during the
  // copy has length 600.
  size_ = got;
  pos_ = 0;
}

void CMappedFileStream::Close() {
  unmap();
  CFileStream::Close();
}

bool CMappedFileStream::isEof() { return view_ ? pos_ == size_ : CFileStream::isEof(); }
int64_t CMappedFileStream::tell() { return view_ ? pos_ : CFileStream::tell(); }
int64_t CMappedFileStream::length() { return view_ ? size_ : CFileStream::length(); }

void CMappedFileStream::truncate() { throw KitError(kErrWriteFailed); }

// With a copy held, the target must lie within 0 to size_, the end included, and a rejected seek
// leaves pos_ unchanged. At position 40 of 100, origin 1 takes offsets from -40 to 60. The limits
// are compared by subtraction because pos_ + offset could overflow for a huge offset.
int64_t CMappedFileStream::seek(int64_t offset, int origin) {
  if (!view_) return CFileStream::seek(offset, origin);
  int64_t p;
  switch (origin) {
    case 0:
      if (offset < 0 || offset > size_) throw KitError(kErrFileError, name_);
      p = offset;
      break;
    case 1:
      if (offset > size_ - pos_ || offset < -pos_) throw KitError(kErrFileError, name_);
      p = pos_ + offset;
      break;
    case 2:
      if (offset > 0 || offset < -size_) throw KitError(kErrFileError, name_);
      p = size_ + offset;
      break;
    default:
      return pos_;
  }
  pos_ = p;
  return pos_;
}

uint8_t CMappedFileStream::getByte() {
  if (!view_) return CFileStream::getByte();
  if (pos_ >= size_) throw KitError(kErrEndOfFile);
  return view_[pos_++];
}

void CMappedFileStream::getBytes(void* buffer, uint32_t n) {
  if (!view_) return CFileStream::getBytes(buffer, n);
  // All or nothing: a request past the end throws before any byte is copied or pos_ moves, unlike
  // the descriptor version.
  if (int64_t(n) > size_ - pos_) throw KitError(kErrEndOfFile);
  std::memcpy(buffer, view_ + pos_, n);
  pos_ += n;
}

void CMappedFileStream::putByte(uint8_t) { throw KitError(kErrWriteFailed); }
void CMappedFileStream::putBytes(const void*, uint32_t) { throw KitError(kErrWriteFailed); }

// With a copy held, this reads straight from view_ and leaves pos_ alone. A null dest throws even
// for an empty range.
void CMappedFileStream::copyDataTo(KitStreamBuf* dest, int64_t from, int64_t to) {
  if (!view_) return CFileStream::copyDataTo(dest, from, to);
  if (!dest) throw KitError(kErrNullStream);
  if (from == 0 && to == 0) to = size_;
  if (to > size_) throw KitError(kErrEndOfFile);
  for (int64_t at = from; at < to;) {
    // putBytes takes a 32-bit count, so longer ranges are split into pieces of at most 1 GiB.
    uint32_t n = uint32_t(std::min<int64_t>(to - at, int64_t(1) << 30));
    dest->putBytes(view_ + at, n);
    at += n;
  }
}

// ---- progress ----

void CProgressMeter::say(const std::string& text) {
  if (silent) return;
  if (!out_) return;
  std::fputs((prefix + text + "\n").c_str(), out_);
  // Flushed per line so that progress shows at once even when the output is buffered.
  std::fflush(out_);
}

void CProgressMeter::Start() { say("Load Started ------------------------"); }
void CProgressMeter::Stop() { say("Load Completed------------------------"); }

void CProgressMeter::SetLimit(int n) {
  limit = n;
  count = 0;
  last = 0;
  say("Meter Limit: " + std::to_string(n));
}

void CProgressMeter::Step() {
  ++count;
  if (limit <= 0) return;  // no limit set: no percentage to give
  double now = 100.0 * count / limit, before = 100.0 * last / limit;
  // Reports only after an advance of more than 0.7 percent since the last report, which keeps
  // large limits from printing a line per step. With a limit of 200 a step is 0.5 percent, so the
  // second step prints 1.00% and the fourth 2.00%.
  if (now - before > 0.7) {
    if (!silent && out_) {  // a silent meter skips the formatting as well
      char b[48];
      std::snprintf(b, sizeof b, "%2.2lf%%", now);
      say(std::string("Progress: ") + b);
    }
    last = count;
  }
}

// ---- system services ----

int kitCodePageOfAnsi(int cp) {
  // The results follow no formula (1252 gives 30 but 1253 gives 32), so each page needs its own
  // case; an unlisted page gives 0.
  switch (cp) {
    case 874:
      return 37;
    case 932:
      return 38;
    case 936:
      return 39;
    case 949:
      return 40;
    case 950:
      return 41;
    case 1200:
      return 43;
    case 1250:
      return 28;
    case 1251:
      return 29;
    case 1252:
      return 30;
    case 1253:
      return 32;
    case 1254:
      return 33;
    case 1255:
      return 34;
    case 1256:
      return 35;
    case 1257:
      return 36;
    default:
      return 0;
  }
}

CSystemServices::CSystemServices(int ansiCodePage) : codePage_(kitCodePageOfAnsi(ansiCodePage)) {}

// The caller receives the stream and gives it up through release, not delete.
KitStreamBuf* CSystemServices::CreateFile(const std::string& name, uint32_t access, int share, int creation) {
  if (name.empty()) throw KitError(kErrEmptyFileName);
  CFileStream* s =
      (access & (kGenericRead | kGenericWrite)) == kGenericRead ? new CMappedFileStream(true) : new CFileStream(true);
  try {
    s->Open(name, share, access, creation);
  } catch (...) {
    // No caller has the pointer yet, so a failed open must drop the stream here before the error
    // goes on.
    s->release();
    throw;
  }
  return s;
}

bool CSystemServices::AccessFile(const std::string& name, uint32_t access) {
  int mode = 0;
  if (access & kGenericRead) mode |= R_OK;
  if (access & kGenericWrite) mode |= W_OK;
  // With neither access bit set, only existence is tested; with both, the file must be readable
  // and writable.
  return !name.empty() && ::access(name.c_str(), mode ? mode : F_OK) == 0;
}

int64_t CSystemServices::GetFileCTime(const std::string& name) {
  struct stat st;
  // On POSIX st_ctime is the time of the last change to the file's status, not of its creation.
  return ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_ctime) : -1;
}

int64_t CSystemServices::GetFileMTime(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

int64_t CSystemServices::GetFileSize(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? int64_t(st.st_size) : -1;
}

// Codes from 456 up skip the table, so 500 gives "Unknown message (code: 500)". The %s is replaced
// by hand into a string, so a long file name is not cut to the buffer's 600 bytes; a null arg
// leaves the place empty.
std::string CSystemServices::FormatMessage(int code, const char* arg) {
  char b[600];
  const char* text = code >= 456 ? nullptr : kitMessageText(code);
  if (!text) {
    std::snprintf(b, sizeof b, "Unknown message (code: %d)", code);
    return b;
  }
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += arg ? arg : "";
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---- version and type words ----

int kitVersionOfWord(const char* w) {
  static const struct {
    const char* word;
    int version;
  } table[] = {{"ACAD25", 9},  {"ACAD26", 10}, {"ACAD9", 11},    {"ACAD10", 13},  {"ACAD12", 16},
               {"ACAD13", 19}, {"ACAD14", 21}, {"ACAD2000", 23}, {"ACAD2004", 25}};
  for (const auto& e : table)
    if (w && strcasecmp(w, e.word) == 0) return e.version;
  // A null or unlisted word gets the same number as ACAD2004. Case does not matter: "acad14" gives
  // 21.
  return 25;
}

int kitSaveTypeOfWord(const char* w) {
  if (w && strcasecmp(w, "DXF") == 0) return 1;
  if (w && strcasecmp(w, "DXB") == 0) return 2;
  return 0;
}

// Save type 0 raises the four versions below 16 to 16, while the other types keep them: ACAD10
// (13) becomes 16 with type 0 but stays 13 for DXF.
int kitEffectiveVersion(int version, int saveType) {
  if (saveType == 0 && (version == 9 || version == 10 || version == 11 || version == 13)) return 16;
  return version;
}

}  // namespace rvx::dwgkit

// The kit's outside world: errors, file streams (plain and mapped), the system and host services
// and the progress meter. The kit reaches files and reports progress only through these.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace rvx::dwgkit {

// Error codes the kit raises (the message table below gives their texts).
enum KitErrorCode : int {
  kErrOutOfMemory = 7,
  kErrNullStream = 13,
  kErrEndOfFile = 29,
  kErrOpenFailed = 30,
  kErrWriteFailed = 32,
  kErrEmptyFileName = 33,
  kErrFileError = 34,
  kErrNotThatInterface = 39,
  kErrNotDrawing = 40,    // the input cannot be read as a drawing of any release
  kErrCannotSaveAs = 41,  // a release or a type the kit does not write
  kErrNotRegistered = 114,
};

class KitError : public std::exception {
 public:
  explicit KitError(int code, std::string arg = {}) : code_(code), arg_(std::move(arg)) {}
  int code() const { return code_; }
  const std::string& argument() const { return arg_; }
  const char* what() const noexcept override { return "kit error"; }

 private:
  int code_;
  std::string arg_;
};

// The message text of a code ("%s" takes the error's argument); null for a code without one.
const char* kitMessageText(int code);

// Access bits and creation codes as the kit passes them.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr int kShareDenyNone = 0x40;
enum : int { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5 };

// The kit's stream interface.
class KitStreamBuf {
 public:
  virtual ~KitStreamBuf() = default;
  virtual void addRef() = 0;
  virtual void release() = 0;
  virtual bool isEof() = 0;
  virtual int64_t tell() = 0;
  virtual int64_t length() = 0;
  virtual void truncate() = 0;
  virtual int64_t seek(int64_t offset, int origin) = 0;
  virtual uint8_t getByte() = 0;
  virtual void getBytes(void* buffer, uint32_t n) = 0;
  virtual void putByte(uint8_t b) = 0;
  virtual void putBytes(const void* buffer, uint32_t n) = 0;
  // Copies the bytes from..to into the destination; from = to = 0 copies all of them.
  virtual void copyDataTo(KitStreamBuf* dest, int64_t from, int64_t to) = 0;
};

class CFileStream : public KitStreamBuf {
 public:
  // counted: the heap variant, freed by its last release; else release does nothing.
  explicit CFileStream(bool counted = false) : counted_(counted) {}
  ~CFileStream() override;
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  void addRef() override;
  void release() override;
  bool isEof() override;
  int64_t tell() override;
  int64_t length() override;
  void truncate() override;
  int64_t seek(int64_t offset, int origin) override;
  uint8_t getByte() override;
  void getBytes(void* buffer, uint32_t n) override;
  void putByte(uint8_t b) override;
  void putBytes(const void* buffer, uint32_t n) override;
  void copyDataTo(KitStreamBuf* dest, int64_t from, int64_t to) override;

  virtual void Open(const std::string& name, int share, uint32_t access, int creation);
  void OpenW(const std::string& name, int share, uint32_t access, int creation);
  virtual void Close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& fileName() const { return name_; }
  int shareCode() const { return share_; }

 protected:
  void openFile(const std::string& name, int share, uint32_t access, int creation);

  int refs_ = 1;
  int fd_ = -1;
  std::string name_;
  int share_ = 0;
  bool written_ = false;
  bool counted_;
};

class CMappedFileStream : public CFileStream {
 public:
  using CFileStream::CFileStream;
  ~CMappedFileStream() override;

  bool isEof() override;
  int64_t tell() override;
  int64_t length() override;
  void truncate() override;
  int64_t seek(int64_t offset, int origin) override;
  uint8_t getByte() override;
  void getBytes(void* buffer, uint32_t n) override;
  void putByte(uint8_t b) override;
  void putBytes(const void* buffer, uint32_t n) override;
  void copyDataTo(KitStreamBuf* dest, int64_t from, int64_t to) override;

  void Open(const std::string& name, int share, uint32_t access, int creation) override;
  void Close() override;

  // Whether the file's bytes are held by the stream (a copy taken at open, which no change
  // of the file afterwards can disturb); else reads go through the handle.
  bool mapped() const { return view_ != nullptr; }
  const uint8_t* view() const { return view_; }

 private:
  void unmap();

  std::unique_ptr<uint8_t[]> held_;
  const uint8_t* view_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

class CProgressMeter {
 public:
  explicit CProgressMeter(std::FILE* out = stderr) : out_(out) {}
  void Start();
  void Stop();
  void Step();
  void SetLimit(int n);

  std::string prefix;
  int limit = 0;
  int count = 0;
  int last = 0;
  bool silent = false;

 private:
  void say(const std::string& text);
  std::FILE* out_;
};

// Kit code-page id of a system ANSI code page (0 for one the kit does not name).
int kitCodePageOfAnsi(int ansiCodePage);

class CSystemServices {
 public:
  explicit CSystemServices(int ansiCodePage);
  // A new heap stream opened on the file: mapped for read-only access. The caller releases it.
  KitStreamBuf* CreateFile(const std::string& name, uint32_t access, int share, int creation);
  bool AccessFile(const std::string& name, uint32_t access);
  int64_t GetFileCTime(const std::string& name);
  int64_t GetFileMTime(const std::string& name);
  int64_t GetFileSize(const std::string& name);
  std::string FormatMessage(int code, const char* arg = nullptr);
  int codePage() const { return codePage_; }

 private:
  int codePage_;
};

struct KDrawing;

class CHostServices {
 public:
  explicit CHostServices(CSystemServices& sys, std::FILE* progressOut = stderr) : sys_(sys), meter_(progressOut) {}
  CProgressMeter* GetProgressMeter() { return &meter_; }
  // Reads a drawing of any release and file kind; raises KitError when it cannot be read.
  std::unique_ptr<KDrawing> ReadDrawingFile(const std::string& name, bool, bool, int share, const std::string&);

 private:
  CSystemServices& sys_;
  CProgressMeter meter_;
};

// Kit version numbers and save types of the words the drivers pass (case-insensitive).
int kitVersionOfWord(const char* word);
int kitSaveTypeOfWord(const char* word);
// The version actually written for a save type (old releases as DWG go out as release 12).
int kitEffectiveVersion(int version, int saveType);

}  // namespace rvx::dwgkit

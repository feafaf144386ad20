// CFwString: the application's reference-counted, copy-on-write ANSI string with one shared
// empty value, string-table loading and printf-style formatting.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>

// The block header standing just before the text.
struct FwStringData {
  std::atomic<int32_t> refs;  // below 0: may not be shared (the empty value has -1)
  int32_t length;             // bytes, without the terminating 0
  int32_t capacity;           // bytes, without the terminating 0
  char* text() { return reinterpret_cast<char*>(this + 1); }
};

class CFwString {
 public:
  CFwString();
  // Null or "" gives the empty value; a value below 0x10000 in place of the pointer loads
  // that string-table id.
  CFwString(const char* text);
  CFwString(const char* bytes, int count);
  CFwString(const CFwString& other);  // CopyConstruct
  CFwString(CFwString&& other) noexcept;
  ~CFwString();

  CFwString& operator=(const CFwString& other) {
    Assign(other);
    return *this;
  }
  CFwString& operator=(CFwString&& other) noexcept;
  CFwString& operator=(const char* text) {
    AssignText(text);
    return *this;
  }
  CFwString& operator+=(const char* text) {
    Append(text);
    return *this;
  }
  CFwString& operator+=(const CFwString& s) {
    AppendString(s);
    return *this;
  }
  CFwString& operator+=(char c) {
    AppendBytes(&c, 1);
    return *this;
  }

  void ConstructEmpty();
  void Assign(const CFwString& other);
  void AssignText(const char* text);
  void AssignCopy(const char* bytes, int count);
  void Append(const char* text);
  void AppendString(const CFwString& s);
  void AppendBytes(const char* bytes, int count);
  // Builds a + b into this (empty) string in a block of exactly the summed length.
  void ConcatCopy(const char* a, int na, const char* b, int nb);

  const char* c_str() const { return m_text; }
  operator const char*() const { return m_text; }
  int GetLength() const { return Data()->length; }
  int GetCapacity() const { return Data()->capacity; }
  int GetRefCount() const { return Data()->refs.load(); }
  int IsEmpty() const { return GetLength() == 0; }
  int IsSharedEmpty() const;

  CFwString Left(int n) const;
  CFwString Right(int n) const;
  int Find(const char* sub, int start = 0) const;
  int FindChar(char c, int start = 0) const;
  int ReverseFind(char c) const;
  int Insert(int index, char c);
  int Delete(int index, int count = 1);
  void TrimLeft();
  void TrimRight();
  int CompareNoCase(const char* text) const;
  int NotEqual(const char* text) const;

  char* GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);
  char* AllocBeforeWrite(int length);
  void CopyBeforeWrite();
  int AllocBuffer(int length);
  void Release();

  int LoadString(unsigned id);
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int FormatV(const char* format, va_list args);

 private:
  FwStringData* Data() const { return reinterpret_cast<FwStringData*>(m_text) - 1; }
  static void ReleaseData(FwStringData* d);
  static FwStringData* NewBlock(int length);

  char* m_text;
};

CFwString FwConcatStrText(const CFwString& a, const char* b);
CFwString FwConcatTextStr(const char* a, const CFwString& b);
CFwString FwConcatStrStr(const CFwString& a, const CFwString& b);
inline CFwString operator+(const CFwString& a, const char* b) { return FwConcatStrText(a, b); }
inline CFwString operator+(const char* a, const CFwString& b) { return FwConcatTextStr(a, b); }
inline CFwString operator+(const CFwString& a, const CFwString& b) { return FwConcatStrStr(a, b); }

// Case-insensitive multibyte comparison.
int FwStrICmp(const char* a, const char* b);
// Copies a string-table text into buf (cut to size - 1 bytes); returns the bytes copied,
// 0 and an empty text when the id is missing.
int FwLoadString(unsigned id, char* buf, int size);
// The built-in text of an id, or null.
const char* FwStringTableText(unsigned id);
// Adds or replaces a text of the process's string table (texts of other modules).
void FwStringTableAdd(unsigned id, const char* text);
// The size FormatV would ask for before formatting (its own estimate of the output).
int FwFormatEstimate(const char* format, va_list args);

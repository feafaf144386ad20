// Writes small initialisation data files for the tests: the signature, the 38 table offsets,
// the two built-in shape tables and the code-page tables asked for, with knobs to damage them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TestCodeTable {
  int slot = 0;
  std::vector<uint16_t> high;                             // Unicode of bytes 128..255 (128 values)
  std::vector<std::pair<uint16_t, uint16_t>> doubleByte;  // code, Unicode; written as given
};

struct TestDataFile {
  std::string signature = "VEXINIT TEST H";  // the bytes before the terminating zero
  std::vector<TestCodeTable> tables;
  std::map<int, int32_t> offsetOverride;  // slot -> offset written instead of the real one
  int simplexBadEntry = -1;               // this SIMPLEX index entry points past the data
  size_t truncateTo = 0;                  // when not 0, the file is cut to this many bytes

  // A file with a single-byte table on slot 27 (ansi_1252) and a double-byte one on 34 (932).
  static TestDataFile standard();

  std::vector<uint8_t> bytes() const;
  // Byte offset of the first code-page table in bytes() (they follow the fixed part).
  size_t tablesStart() const;
  void write(const std::string& path) const;
};

// The shape numbers of the two built-in fonts, ascending.
std::vector<uint16_t> testSimplexNumbers();
std::vector<uint16_t> testGdtNumbers();

// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void writeFile(const std::string& name, const std::string& content) const;
  void makeFolder(const std::string& name) const;

 private:
  std::string path_;
};

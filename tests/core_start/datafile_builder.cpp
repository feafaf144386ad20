/*
 * Builds initialisation data files in memory, byte by byte in low-byte-first order, and writes
 * them to disk for the engine tests. bytes() works in two passes: it first computes where each
 * code-page table will land, starting at tablesStart(), then emits the signature, the offsets, the
 * two shape tables and the code-page tables in that same order. The sizes used in the first pass
 * therefore have to match what the second pass writes. Damage is applied on the way, and the cut
 * to a shorter length comes last. TempFolder gives the tests a private directory to write into.
 */
#include "tests/core_start/datafile_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int SLOTS = 38;
// The two shape areas have these fixed sizes however little the shapes fill. tablesStart() counts
// on them.
constexpr int SIMPLEX_DATA = 4998;
constexpr int GDT_DATA = 4832;

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, int32_t v) {
  // The unsigned copy makes the shifts well defined for negative values: -1, the mark of an empty
  // slot, becomes four bytes 0xFF.
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Each shape: an empty name, the shape number's low byte as a single vector byte, and the end.
void putShapes(std::vector<uint8_t>& out, const std::vector<uint16_t>& numbers, int dataSize, int badEntry) {
  std::vector<uint8_t> data;
  std::vector<int32_t> offsets;
  for (uint16_t n : numbers) {
    offsets.push_back(static_cast<int32_t>(data.size()));
    data.push_back(0);
    // Setting the lowest bit keeps the byte from being 0, which would read as the end of the
    // shape. Shape 256, whose low byte is 0, gets 1 this way.
    data.push_back(static_cast<uint8_t>(n | 1));
    data.push_back(0);
  }
  data.resize(static_cast<size_t>(dataSize), 0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    put16(out, numbers[i]);
    // The damaged entry gets the offset just past the data, the smallest one that is out of range.
    // With badEntry -1 no index matches and the table stays sound.
    put32(out, static_cast<int>(i) == badEntry ? dataSize : offsets[i]);
  }
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// 2 + 95 + 3 = 100 numbers, the count that tablesStart() uses for this index.
std::vector<uint16_t> testSimplexNumbers() {
  std::vector<uint16_t> n = {0, 10};
  for (uint16_t c = 32; c <= 126; ++c) n.push_back(c);
  n.insert(n.end(), {256, 257, 258});
  return n;
}

// 2 + 95 + 6 = 103 numbers, again the count in tablesStart().
std::vector<uint16_t> testGdtNumbers() {
  std::vector<uint16_t> n = {0, 10};
  for (uint16_t c = 32; c <= 126; ++c) n.push_back(c);
  n.insert(n.end(), {176, 177, 216, 256, 257, 258});
  return n;
}

TestDataFile TestDataFile::standard() {
  TestDataFile f;
  TestCodeTable ansi;
  ansi.slot = 27;
  // High bytes stand for themselves by default. The lines below change just the ones the tests
  // look at.
  for (int b = 128; b < 256; ++b) ansi.high.push_back(static_cast<uint16_t>(b));
  ansi.high[0] = 0x20AC;           // euro sign
  ansi.high[0x99 - 128] = 0x2122;  // trade mark
  f.tables.push_back(ansi);

  TestCodeTable sjis;
  sjis.slot = 34;
  for (int b = 128; b < 256; ++b) sjis.high.push_back(static_cast<uint16_t>(b));
  sjis.high[0xB1 - 128] = 0xFF71;  // half-width katakana A
  // The codes are ascending, and two of them share the high byte 0x82, so the six codes have five
  // lead bytes.
  sjis.doubleByte = {{0x8140, 0x3000}, {0x82A0, 0x3042}, {0x82A2, 0x3044},
                     {0x889F, 0x4E9C}, {0xE040, 0x6F3E}, {0xFC4B, 0x9ED1}};
  f.tables.push_back(sjis);
  return f;
}

size_t TestDataFile::tablesStart() const {
  // Signature with its zero, one offset of 4 bytes per slot, then for each shape table 6 bytes of
  // index per shape and its data. The default signature of 14 bytes gives 15 + 152 + 600 + 4998 +
  // 618 + 4832 = 11215.
  return signature.size() + 1 + SLOTS * 4 + 100 * 6 + SIMPLEX_DATA + 103 * 6 + GDT_DATA;
}

std::vector<uint8_t> TestDataFile::bytes() const {
  std::vector<uint8_t> out(signature.begin(), signature.end());
  out.push_back(0);
  std::vector<int32_t> offsets(SLOTS, -1);
  size_t at = tablesStart();
  for (const TestCodeTable& t : tables) {
    offsets[static_cast<size_t>(t.slot)] = static_cast<int32_t>(at);
    // 128 values of 2 bytes and a 2-byte count make 258, and each double-byte pair adds 4. The
    // standard table with six pairs takes 282 bytes.
    at += 258 + 4 * t.doubleByte.size();
  }
  // Applied after the real offsets are known, so an override wins, also for a slot that has a
  // table.
  for (const auto& [slot, offset] : offsetOverride) offsets[static_cast<size_t>(slot)] = offset;
  for (int32_t o : offsets) put32(out, o);
  putShapes(out, testSimplexNumbers(), SIMPLEX_DATA, simplexBadEntry);
  putShapes(out, testGdtNumbers(), GDT_DATA, -1);
  for (const TestCodeTable& t : tables) {
    // A short list is filled up with zeros, since this part of a table has a fixed size.
    for (size_t i = 0; i < 128; ++i) put16(out, i < t.high.size() ? t.high[i] : 0);
    put16(out, static_cast<uint16_t>(t.doubleByte.size()));
    // All codes come first and then all Unicode values in the same order, not pair by pair.
    for (const auto& p : t.doubleByte) put16(out, p.first);
    for (const auto& p : t.doubleByte) put16(out, p.second);
  }
  if (truncateTo && truncateTo < out.size()) out.resize(truncateTo);
  return out;
}

void TestDataFile::write(const std::string& path) const {
  std::vector<uint8_t> b = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rvx-core-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
  // the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::writeFile(const std::string& name, const std::string& content) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

void TempFolder::makeFolder(const std::string& name) const { std::filesystem::create_directories(file(name)); }

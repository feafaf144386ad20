// Buffered input for the DXF tokenizers: either a memory span or a file read in chunks, so
// large drawings stream through a bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace rvx::dwg {

class ByteInput {
 public:
  // Memory: the bytes must outlive the input.
  ByteInput(const void* data, size_t size);
  // File: takes ownership of `f` and closes it. No more than fileSize bytes are read from the
  // file's current position: a file that grows while it is read gives the bytes it had.
  ByteInput(std::FILE* f, uint64_t fileSize);
  ~ByteInput();
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  const uint8_t* cur() const { return cur_; }
  const uint8_t* end() const { return end_; }
  size_t avail() const { return size_t(end_ - cur_); }
  void advance(size_t n) { cur_ += n; }
  // Makes at least `need` bytes available when the input has them. Pointers into the buffer
  // taken before a call may move. False at the end of the data or on a read error.
  bool fill(size_t need) { return avail() >= need || refill(need); }
  bool readError() const { return readError_; }
  bool atEnd() const { return cur_ == end_ && eof_; }
  uint64_t offset() const { return base_ + uint64_t(cur_ - bufStart_); }
  // Moves to an offset of the data (of the file: from where it stood when the input was made),
  // dropping what is buffered; an offset past the end leaves the input at its end. False when
  // the file cannot seek there.
  bool seek(uint64_t offset);

  // The largest span fill() will make available.
  static constexpr size_t kMaxWindow = size_t(4) << 20;

 private:
  bool refill(size_t need);

  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buf_;
  const uint8_t* bufStart_ = nullptr;
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t base_ = 0;   // file offset of bufStart_
  uint64_t limit_ = 0;  // bytes of the file that may be read
  int64_t origin_ = 0;  // where the file stood when the input was made
  bool eof_ = true;
  bool readError_ = false;
};

}  // namespace rvx::dwg

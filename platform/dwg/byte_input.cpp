#include "platform/dwg/byte_input.h"

#include <algorithm>
#include <cstring>
#include <sys/types.h>

namespace rvx::dwg {

namespace {
constexpr size_t kChunk = size_t(1) << 20;
}

ByteInput::ByteInput(const void* data, size_t size) {
  bufStart_ = cur_ = static_cast<const uint8_t*>(data);
  end_ = cur_ + size;
  if (!data) bufStart_ = cur_ = end_ = nullptr;
}

ByteInput::ByteInput(std::FILE* f, uint64_t fileSize) : file_(f), limit_(fileSize), eof_(false) {
  // A small file gets a buffer of its size: a whole chunk, zeroed page by page, would cost a
  // one-line drawing more than reading it.
  buf_.resize(fileSize < kChunk ? std::max<size_t>(size_t(fileSize) + 16, 256) : kChunk);
  bufStart_ = cur_ = end_ = buf_.data();
  origin_ = f ? int64_t(ftello(f)) : 0;
  if (origin_ < 0) origin_ = 0;
}

bool ByteInput::seek(uint64_t offset) {
  if (!file_) {
    size_t size = size_t(end_ - bufStart_);
    cur_ = bufStart_ + (offset < size ? size_t(offset) : size);
    return true;
  }
  if (offset > limit_) offset = limit_;
  if (fseeko(file_, off_t(origin_ + int64_t(offset)), SEEK_SET) != 0) {
    readError_ = true;
    eof_ = true;
    return false;
  }
  base_ = offset;
  bufStart_ = cur_ = end_ = buf_.data();
  eof_ = false;
  return true;
}

ByteInput::~ByteInput() {
  if (file_) std::fclose(file_);
}

bool ByteInput::refill(size_t need) {
  if (eof_ || !file_ || need > kMaxWindow) return false;
  // Move the unread tail to the front, grow when a single request needs more room.
  size_t keep = avail();
  size_t cap = buf_.size();
  // Room for the request and half a chunk more, but no more than the file has left.
  uint64_t taken = base_ + uint64_t(end_ - bufStart_);
  uint64_t left = taken < limit_ ? limit_ - taken : 0;
  size_t want = need + size_t(std::min<uint64_t>(kChunk / 2, left));
  while (cap < want && cap < kMaxWindow + kChunk) cap *= 2;
  base_ += uint64_t(cur_ - bufStart_);
  if (cap != buf_.size()) {
    std::vector<uint8_t> nb(cap);
    if (keep) std::memcpy(nb.data(), cur_, keep);
    buf_.swap(nb);
  } else if (keep && cur_ != buf_.data()) {
    std::memmove(buf_.data(), cur_, keep);
  }
  bufStart_ = cur_ = buf_.data();
  end_ = cur_ + keep;
  while (avail() < need && !eof_) {
    size_t room = buf_.size() - keep;
    uint64_t read = base_ + keep;  // bytes of the file taken so far
    uint64_t left = read < limit_ ? limit_ - read : 0;
    if (room > left) room = size_t(left);
    size_t got = room ? std::fread(buf_.data() + keep, 1, room, file_) : 0;
    if (got < room || room == 0) {
      if (std::ferror(file_)) readError_ = true;
      eof_ = true;
    }
    keep += got;
    end_ = buf_.data() + keep;
  }
  return avail() >= need;
}

}  // namespace rvx::dwg

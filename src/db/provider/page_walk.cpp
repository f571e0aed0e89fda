#include "db/provider/page_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/jet_format.h"

namespace vedograf::db::worker {

namespace {

// A megabyte of pages at a time: the tables' pages lie mostly in runs, and
// past that size a bigger read saves nothing measurable.
constexpr std::size_t kAheadBytes = 1u << 20;
constexpr unsigned char kDataPage = 0x01;

using jet::Le32;

// Reads up to `size` bytes at `offset`; the count read (short at the end).
std::size_t ReadAt(int fd, unsigned char* out, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

TPageFile::TPageFile(const std::string& path, std::size_t pageSize, std::uint32_t dbKey)
    : pageSize_(pageSize), dbKey_(dbKey) {
  if (pageSize_ == 0) return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st{};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) fileSize_ = static_cast<std::uint64_t>(st.st_size);
}

TPageFile::~TPageFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPageFile::Read(std::uint32_t page, unsigned char* out) {
  const std::uint64_t offset = static_cast<std::uint64_t>(page) * pageSize_;
  if (fd_ < 0 || offset > fileSize_) return false;
  if (page < aheadFirst_ || page >= aheadFirst_ + aheadPages_) {
    const std::size_t pages = std::max<std::size_t>(1, kAheadBytes / pageSize_);
    ahead_.resize(pages * pageSize_);
    const std::size_t got = ReadAt(fd_, ahead_.data(), ahead_.size(), offset);
    // The tail of a short last page reads as zeros, as libmdb leaves it.
    const std::size_t whole = (got + pageSize_ - 1) / pageSize_;
    std::fill(ahead_.begin() + static_cast<std::ptrdiff_t>(got),
              ahead_.begin() + static_cast<std::ptrdiff_t>(whole * pageSize_), 0);
    aheadFirst_ = page;
    aheadPages_ = whole;
  }
  if (page < aheadFirst_ + aheadPages_) {
    std::memcpy(out, ahead_.data() + (page - aheadFirst_) * pageSize_, pageSize_);
  } else {
    std::memset(out, 0, pageSize_);  // a page that starts right at the end
  }
  if (page != 0 && dbKey_ != 0) {
    std::uint8_t key[4];
    jet::PageKey(dbKey_, page, key);
    jet::Rc4(key, std::span<std::uint8_t>(out, pageSize_));
  }
  return true;
}

TDataPageWalk::TDataPageWalk(TPageFile& file, std::span<const unsigned char> map, std::uint64_t tablePage)
    : file_(file), map_(map.begin(), map.end()), tablePage_(tablePage), mapPage_(file.PageSize()) {}

bool TDataPageWalk::Walkable() const {
  if (!file_.IsOpen() || map_.size() < 5) return false;
  if (map_[0] == 0) return true;
  if (map_[0] != 1) return false;
  for (std::size_t j = 0; 1 + 4 * j + 4 <= map_.size(); ++j) {
    const std::uint32_t page = Le32(map_.data() + 1 + 4 * j);
    if (page != 0 && static_cast<std::uint64_t>(page) * file_.PageSize() + file_.PageSize() > file_.FileSize())
      return false;
  }
  return true;
}

const unsigned char* TDataPageWalk::MapPage(std::size_t index) {
  if (index != mapPageIndex_) {
    mapPageIndex_ = index;
    mapPageRead_ = file_.Read(Le32(map_.data() + 1 + 4 * index), mapPage_.data());
  }
  return mapPageRead_ ? mapPage_.data() : nullptr;
}

std::uint32_t TDataPageWalk::NextMarked() {
  // Both searches start after the current page, as libmdb's do; page 0 (the
  // header) is never handed out, since the first search starts after it.
  if (map_[0] == 0) {
    const std::uint32_t first = Le32(map_.data() + 1);
    const std::uint32_t bits = static_cast<std::uint32_t>((map_.size() - 5) * 8);
    for (std::uint32_t i = current_ >= first ? current_ - first + 1 : 0; i < bits; ++i) {
      if (map_[5 + i / 8] & (1u << (i % 8))) return first + i;
    }
    return 0;
  }
  const auto bits = static_cast<std::uint32_t>((file_.PageSize() - 4) * 8);
  const std::size_t maps = (map_.size() - 1) / 4;
  std::uint32_t offset = (current_ + 1) % bits;
  for (std::size_t index = (current_ + 1) / bits; index < maps; ++index, offset = 0) {
    if (Le32(map_.data() + 1 + 4 * index) == 0) continue;
    const unsigned char* bitmap = MapPage(index);
    if (bitmap == nullptr) return 0;  // not Walkable
    bitmap += 4;
    for (std::uint32_t i = offset; i < bits; ++i) {
      if (bitmap[i / 8] & (1u << (i % 8))) return static_cast<std::uint32_t>(index) * bits + i;
    }
  }
  return 0;
}

bool TDataPageWalk::Next(unsigned char* out) {
  for (;;) {
    const std::uint32_t next = NextMarked();
    // The second test is libmdb's guard against a map that walks in circles.
    if (next == 0 || next == current_) return false;
    if (!file_.Read(next, out)) return false;
    current_ = next;
    const auto owner = static_cast<std::int32_t>(Le32(out + 4));
    if (out[0] == kDataPage && owner >= 0 && static_cast<std::uint64_t>(owner) == tablePage_) return true;
  }
}

}  // namespace vedograf::db::worker

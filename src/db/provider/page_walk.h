#pragma once
// A table's data pages in the order libmdb's mdb_read_next_dpg hands them
// out, read from the file in large pieces. libmdb reads every page through
// stdio with three seeks, and for a map kept on map pages rereads that map
// page before each data page: on a large log most of the worker's time went
// into those copies and calls. Rows are still cracked by libmdb, from the
// page this walk puts in its buffer, so what is read is unchanged.
//
// The walk follows the two kinds of usage map libmdb follows; for anything
// else (libmdb then falls back to trying every page) Walkable says no and the
// caller keeps libmdb's own walk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vedograf::db::worker {

// The pages of a database file, read ahead in pieces of many pages; every
// page but the header is RC4-decoded when the database says so.
class TPageFile {
 public:
  TPageFile(const std::string& path, std::size_t pageSize, std::uint32_t dbKey);
  ~TPageFile();
  TPageFile(const TPageFile&) = delete;
  TPageFile& operator=(const TPageFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  std::size_t PageSize() const { return pageSize_; }
  std::uint64_t FileSize() const { return fileSize_; }
  // Page `page` into `out` (PageSize bytes) as libmdb reads it: false when
  // the page starts past the end of the file; the part past the end reads as
  // zeros.
  bool Read(std::uint32_t page, unsigned char* out);

 private:
  int fd_ = -1;
  std::size_t pageSize_;
  std::uint32_t dbKey_;
  std::uint64_t fileSize_ = 0;
  std::vector<unsigned char> ahead_;  // pages [aheadFirst_, aheadFirst_ + aheadPages_)
  std::uint64_t aheadFirst_ = 0;
  std::size_t aheadPages_ = 0;
};

class TDataPageWalk {
 public:
  // `map` is the table's usage map as its definition gives it, `tablePage`
  // the page of that definition (a data page names it).
  TDataPageWalk(TPageFile& file, std::span<const unsigned char> map, std::uint64_t tablePage);

  // Whether this walk gives the pages libmdb would: a map of kind 0, or of
  // kind 1 whose map pages all lie inside the file.
  bool Walkable() const;
  // The next data page of the table into `out`; false at the end.
  bool Next(unsigned char* out);
  std::uint32_t Current() const { return current_; }

 private:
  // The next page the map marks after `current_`, 0 when none.
  std::uint32_t NextMarked();
  const unsigned char* MapPage(std::size_t index);

  TPageFile& file_;
  std::vector<unsigned char> map_;
  std::uint64_t tablePage_;
  std::uint32_t current_ = 0;
  std::vector<unsigned char> mapPage_;
  std::size_t mapPageIndex_ = static_cast<std::size_t>(-1);
  bool mapPageRead_ = false;
};

}  // namespace vedograf::db::worker

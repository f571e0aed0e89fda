// The database provider's reading of a log: see provider_main.cpp for why it
// runs in a process of its own and db/provider_protocol.h for what it sends.
//
// libmdb's own conversion of bound columns to text is not used: it cuts long
// values, formats by the locale and has read past its buffers on damaged
// files. Rows are cracked into field positions only, and every value is
// decoded here from the raw bytes, checked against the field's length.

// mdbtools.h includes glib inside its extern "C" block, which glib's C++
// templates refuse; taking glib first makes that inner include a no-op.
#include <glib.h>
#include <mdbtools.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text_markers.h"
#include "db/jet_format.h"
#include "db/provider/page_walk.h"
#include "db/provider/provider_run.h"

namespace vedograf::db::worker {

namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr int kMaxMemoHops = 20000;

struct TStats {
  std::uint64_t Cut = 0;
  std::uint64_t Replaced = 0;
  std::uint64_t Unreadable = 0;
};

[[noreturn]] void Fail(int fd, TProviderFailure kind, const std::string& message) {
  TFrameWriter w;
  w.U32(static_cast<std::uint32_t>(kind));
  w.Text(message);
  SendFrame(fd, TFrame::Error, w);
  throw TProviderExit{0};
}

using vedograf::jet::Le32;

bool IsIntegerType(int t) { return t == MDB_BYTE || t == MDB_INT || t == MDB_LONGINT; }
bool IsRealType(int t) {
  return IsIntegerType(t) || t == MDB_FLOAT || t == MDB_DOUBLE || t == MDB_MONEY || t == MDB_DATETIME;
}
bool IsTextType(int t) { return t == MDB_TEXT || t == MDB_MEMO; }

struct TReader {
  MdbHandle* Mdb = nullptr;
  MdbTableDef* Table = nullptr;
  std::vector<MdbField> Fields;
  std::vector<int> Types;  // per position
  TStats Stats;
  std::vector<std::uint8_t> Memo;
  std::u16string Units;
  bool Jet3 = false;

  const unsigned char* At(const MdbField& f) const { return Mdb->pg_buf + f.start; }

  // Whether the field's bytes lie inside the page (libmdb takes them from the
  // row's own offset table, which a damaged page can point anywhere).
  bool InPage(const MdbField& f) const {
    const auto page = static_cast<long>(Mdb->fmt->pg_size);
    return f.start >= 0 && f.siz >= 0 && f.start <= page && f.siz <= page - f.start;
  }

  // A fixed value that is shorter than its type is damage: read as 0, counted.
  bool Present(const MdbField& f, int need) {
    if (f.is_null) return false;
    if (f.siz < need || !InPage(f)) {
      ++Stats.Cut;
      return false;
    }
    return true;
  }

  std::int32_t Integer(int pos) {
    const MdbField& f = Fields[static_cast<std::size_t>(pos)];
    switch (Types[static_cast<std::size_t>(pos)]) {
      case MDB_BYTE: return Present(f, 1) ? At(f)[0] : 0;
      case MDB_INT: return Present(f, 2) ? static_cast<std::int16_t>(At(f)[0] | (At(f)[1] << 8)) : 0;
      case MDB_LONGINT: return Present(f, 4) ? static_cast<std::int32_t>(Le32(At(f))) : 0;
      default: {
        // A real read as an integer rounds, half to even, as the field
        // conversion of the dispatch software's tools does.
        const double v = std::nearbyint(Real(pos));
        return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<std::int32_t>(v) : 0;
      }
    }
  }

  double Real(int pos) {
    const MdbField& f = Fields[static_cast<std::size_t>(pos)];
    const int t = Types[static_cast<std::size_t>(pos)];
    if (IsIntegerType(t)) return Integer(pos);
    switch (t) {
      case MDB_FLOAT: {
        if (!Present(f, 4)) return 0.0;
        float v;
        std::memcpy(&v, At(f), 4);
        return v;
      }
      case MDB_DOUBLE:
      case MDB_DATETIME: {
        if (!Present(f, 8)) return 0.0;
        double v;
        std::memcpy(&v, At(f), 8);
        return v;
      }
      case MDB_MONEY: {
        if (!Present(f, 8)) return 0.0;
        std::int64_t v;
        std::memcpy(&v, At(f), 8);
        return static_cast<double>(v) / 10000.0;
      }
      default: return 0.0;
    }
  }

  // libmdb computes a row's length as the difference of two stored offsets, so
  // on a damaged page it can be "negative", i.e. huge after the conversion.
  bool RowInPage(int start, std::size_t len) const {
    const std::size_t page = Mdb->fmt->pg_size;
    return start >= 0 && static_cast<std::size_t>(start) <= page && len <= page - static_cast<std::size_t>(start);
  }

  // Raw bytes of a long value into Memo; a damaged value is counted as cut.
  void ReadMemo(const MdbField& f) {
    Memo.clear();
    if (f.siz < MDB_MEMO_OVERHEAD || !InPage(f)) {
      if (f.siz > 0) ++Stats.Cut;
      return;
    }
    const unsigned char* p = At(f);
    const std::uint32_t head = Le32(p);
    const std::size_t len = head & 0x00FFFFFFu;
    const std::uint32_t flags = head >> 24;
    if (flags & 0x80) {
      const std::size_t avail = static_cast<std::size_t>(f.siz) - MDB_MEMO_OVERHEAD;
      const std::size_t n = len < avail ? len : avail;
      if (len > avail) ++Stats.Cut;
      Memo.assign(p + MDB_MEMO_OVERHEAD, p + MDB_MEMO_OVERHEAD + n);
      return;
    }
    std::int32_t pgRow = static_cast<std::int32_t>(Le32(p + 4));
    void* buf = nullptr;
    int off = 0;
    std::size_t rowLen = 0;
    if (flags & 0x40) {
      if (mdb_find_pg_row(Mdb, pgRow, &buf, &off, &rowLen) != 0 || !RowInPage(off, rowLen)) {
        ++Stats.Cut;
        return;
      }
      const std::size_t n = len < rowLen ? len : rowLen;
      const auto* b = static_cast<const unsigned char*>(buf) + off;
      Memo.assign(b, b + n);
      if (n < len) ++Stats.Cut;
      return;
    }
    if (flags != 0) {
      ++Stats.Cut;
      return;
    }
    for (int hop = 0; hop < kMaxMemoHops && pgRow != 0 && Memo.size() < len; ++hop) {
      if (mdb_find_pg_row(Mdb, pgRow, &buf, &off, &rowLen) != 0 || rowLen < 4 || !RowInPage(off, rowLen))
        break;
      const auto* b = static_cast<const unsigned char*>(buf) + off;
      const std::size_t want = len - Memo.size();
      const std::size_t n = rowLen - 4 < want ? rowLen - 4 : want;
      Memo.insert(Memo.end(), b + 4, b + 4 + n);
      pgRow = static_cast<std::int32_t>(Le32(b));
    }
    if (Memo.size() < len) ++Stats.Cut;
  }

  // The stored bytes of a text field; empty for a NULL or a damaged one.
  std::span<const std::uint8_t> TextBytes(int pos) {
    const MdbField& f = Fields[static_cast<std::size_t>(pos)];
    if (f.is_null || f.siz <= 0) return {};
    if (!InPage(f)) {
      ++Stats.Cut;
      return {};
    }
    if (Types[static_cast<std::size_t>(pos)] != MDB_MEMO) return {At(f), static_cast<std::size_t>(f.siz)};
    ReadMemo(f);
    return Memo;
  }

  // A text read only for its markers: found in its UTF-16 units, which
  // spares making UTF-8 of nine rows in ten; its losses count all the same.
  std::uint32_t Markers(int pos, std::string& scratch) {
    if (Jet3) {
      Text(pos, scratch);
      return TextMarkers(scratch);
    }
    vedograf::jet::TTextLoss loss;
    vedograf::jet::Jet4Units(TextBytes(pos), Units, &loss);
    Stats.Cut += loss.Cut;
    Stats.Replaced += loss.Replaced;
    return TextMarkers(Units);
  }

  void Text(int pos, std::string& out) {
    out.clear();
    const std::span<const std::uint8_t> text = TextBytes(pos);
    const unsigned char* bytes = text.data();
    const std::size_t n = text.size();
    if (n == 0) return;
    if (Jet3) {
      vedograf::jet::DecodeJet3Text({bytes, n}, static_cast<std::uint16_t>(Mdb->f->code_page), out);
    } else {
      vedograf::jet::TTextLoss loss;
      vedograf::jet::DecodeJet4Text({bytes, n}, out, &loss);
      Stats.Cut += loss.Cut;
      Stats.Replaced += loss.Replaced;
    }
  }

  // Calls `row` for every readable row of the table, page by page, and
  // `page` after every data page.
  template <class F, class G>
  std::uint64_t Scan(TPageFile& file, F&& row, G&& page) {
    std::uint64_t read = 0;
    mdb_rewind_table(Table);
    const std::size_t pageSize = Mdb->fmt->pg_size;
    TDataPageWalk walk(file, {Table->usage_map, static_cast<std::size_t>(Table->map_sz)}, Table->entry->table_pg);
    const bool own = walk.Walkable();
    auto nextPage = [&] {
      if (!own) return mdb_read_next_dpg(Table) != 0;
      if (!walk.Next(Mdb->pg_buf)) return false;
      Mdb->cur_pg = walk.Current();  // libmdb's one-page cache stays true
      return true;
    };
    for (bool first = true;; first = false) {
      if (!first) page();
      if (!nextPage()) break;
      const int rows = mdb_get_int16(Mdb->pg_buf, Mdb->fmt->row_count_offset);
      for (int r = 0; r < rows && r <= 1000; ++r) {
        int start = 0;
        std::size_t len = 0;
        if (mdb_find_row(Mdb, r, &start, &len) != 0 || len == 0) {
          ++Stats.Unreadable;
          continue;
        }
        if (start & 0x4000) continue;  // deleted
        if (start & 0x8000) {          // moved elsewhere; libmdb cannot follow it
          ++Stats.Unreadable;
          continue;
        }
        start &= 0x1FFF;
        if (!RowInPage(start, len) || static_cast<std::size_t>(start) >= pageSize) {
          ++Stats.Unreadable;
          continue;
        }
        if (mdb_crack_row(Table, start, len, Fields.data()) < 0) {
          ++Stats.Unreadable;
          continue;
        }
        row();
        ++read;
      }
    }
    return read;
  }
};

// libmdb's handles, released in the reverse order of their making: the
// tables before the handle whose pages and catalog they point into.
struct THandleCloser {
  void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TTableFreer {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using THandle = std::unique_ptr<MdbHandle, THandleCloser>;
using TTable = std::unique_ptr<MdbTableDef, TTableFreer>;

// The usage map lists a table's data pages; libmdb keeps an empty copy when
// the map's row is empty and then dereferences it on the first page, and
// reads a map shorter than its 5-byte head past its end.
bool UsageMapSound(const MdbTableDef& t) { return t.usage_map != nullptr && t.map_sz >= 5; }

// mdb_read_catalog walks the system table whose definition is page 2 without
// that check; the same definition is read first, the way it reads it.
TTable ReadCatalogDefinition(MdbHandle* mdb) {
  MdbCatalogEntry entry{};
  entry.mdb = mdb;
  std::strcpy(entry.object_name, "MSysObjects");
  entry.object_type = MDB_TABLE;
  entry.table_pg = 2;
  return TTable(mdb_read_table(&entry));
}

bool CatalogSound(MdbHandle* mdb) {
  const TTable t = ReadCatalogDefinition(mdb);
  // Without a definition at all libmdb stops by itself.
  return !t || UsageMapSound(*t);
}

// libmdb takes a page past the end of the file for an empty one, so a log
// cut short at a page boundary reads as a file without a catalog, without
// tables or, worst, as a log whose last rows are quietly not there. Every
// page a table's definition and usage map name must lie inside the file.
std::uint64_t FilePages(const std::string& path, std::size_t pageSize) {
  struct stat st{};
  if (pageSize == 0 || ::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size) / pageSize;
}

// Whether bit `first + i` is set for some page at or past `pages`.
bool BitsPastEnd(const unsigned char* bits, std::size_t bytes, std::uint64_t first, std::uint64_t pages) {
  for (std::size_t i = bytes; i-- > 0;) {
    if (bits[i] == 0) continue;
    int top = 7;
    while ((bits[i] & (1u << top)) == 0) --top;
    return first + i * 8 + static_cast<std::uint64_t>(top) >= pages;
  }
  return false;
}

// A usage map is either a start page and a bitmap (type 0) or a list of map
// pages, each a bitmap of the pages that follow its predecessors' (type 1).
bool MapPastEnd(MdbHandle* mdb, const unsigned char* map, std::size_t size, std::uint64_t pages) {
  if (map == nullptr || size < 5) return false;
  if (map[0] == 0) return BitsPastEnd(map + 5, size - 5, Le32(map + 1), pages);
  if (map[0] != 1) return false;
  const auto pageBytes = static_cast<std::size_t>(mdb->fmt->pg_size) - 4;
  for (std::size_t j = 0; 1 + 4 * j + 4 <= size; ++j) {
    const std::uint32_t mapPage = Le32(map + 1 + 4 * j);
    if (mapPage == 0) continue;
    if (mapPage >= pages || mdb_read_alt_pg(mdb, mapPage) <= 0) return true;
    if (BitsPastEnd(mdb->alt_pg_buf + 4, pageBytes, j * pageBytes * 8, pages)) return true;
  }
  return false;
}

// The definition at `tdefPage`, its continuation and the row holding its map.
bool DefinitionPastEnd(MdbHandle* mdb, std::uint32_t tdefPage, std::uint64_t pages) {
  if (tdefPage >= pages || mdb_read_alt_pg(mdb, tdefPage) <= 0) return true;
  const unsigned char* page = mdb->alt_pg_buf;
  const std::uint32_t next = Le32(page + 4);
  return next >= pages || (Le32(page + mdb->fmt->tab_usage_map_offset) >> 8) >= pages;
}

bool TablePastEnd(MdbHandle* mdb, const MdbTableDef* t, std::uint32_t tdefPage, std::uint64_t pages) {
  return DefinitionPastEnd(mdb, tdefPage, pages) ||
         (t != nullptr && MapPastEnd(mdb, t->usage_map, t->map_sz, pages));
}

bool CatalogPastEnd(MdbHandle* mdb, std::uint64_t pages) {
  if (DefinitionPastEnd(mdb, 2, pages)) return true;
  const TTable t = ReadCatalogDefinition(mdb);
  return t && MapPastEnd(mdb, t->usage_map, t->map_sz, pages);
}

TTable OpenTable(MdbHandle* mdb, const char* name) {
  MdbCatalogEntry* e = mdb_get_catalogentry_by_name(mdb, name);
  if (!e || e->object_type != MDB_TABLE) return nullptr;
  TTable t(mdb_read_table(e));
  if (!t || !UsageMapSound(*t)) return nullptr;
  if (!mdb_read_columns(t.get())) return nullptr;
  return t;
}

int FindColumn(MdbTableDef* t, const char* name) {
  for (unsigned i = 0; i < t->num_cols; ++i) {
    auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
    if (g_ascii_strcasecmp(c->name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void Bind(TReader& r, MdbHandle* mdb, MdbTableDef* t) {
  r.Mdb = mdb;
  r.Table = t;
  r.Fields.assign(t->num_cols, MdbField{});
  r.Types.clear();
  for (unsigned i = 0; i < t->num_cols; ++i)
    r.Types.push_back(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i))->col_type);
  r.Jet3 = IS_JET3(mdb);
}

std::chrono::steady_clock::time_point lastFrame = std::chrono::steady_clock::now();

// Between pages: the program judges the worker by what arrives, so a page
// read without a row to send yet still says the reading goes on (once a
// second at most). Tests slow the log's reading down through the environment
// to stand for a slow disk or network share.
void PageRead(int fd, bool log) {
  static const long delayMs = [] {
    const char* v = std::getenv("VEDOGRAF_TEST_PAGE_DELAY_MS");
    return v != nullptr ? std::strtol(v, nullptr, 10) : 0L;
  }();
  if (log && delayMs > 0) {
    const long ms = std::min(delayMs, 60000L);
    timespec pause{ms / 1000, ms % 1000 * 1000000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  if (std::chrono::steady_clock::now() - lastFrame >= std::chrono::seconds(1)) {
    SendFrame(fd, TFrame::Progress, TFrameWriter{});
  }
}

}  // namespace

void SendFrame(int fd, TFrame kind, const TFrameWriter& payload) {
  lastFrame = std::chrono::steady_clock::now();
  unsigned char head[5];
  head[0] = static_cast<unsigned char>(kind);
  const auto n = static_cast<std::uint32_t>(payload.Size());
  std::memcpy(head + 1, &n, 4);
  auto writeAll = [fd](const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t w = ::write(fd, p, size);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw TProviderExit{3};  // the program went away
      p += w;
      size -= static_cast<std::size_t>(w);
    }
  };
  writeAll(head, 5);
  writeAll(payload.Bytes().data(), payload.Size());
}

// libmdb opens the file itself, blocking: a FIFO or a device named as the
// log would hold the worker in open() for good.
bool RegularFile(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) return true;  // libmdb says why it cannot open it
  struct stat st{};
  const bool regular = ::fstat(file, &st) == 0 && S_ISREG(st.st_mode);
  ::close(file);
  return regular;
}

namespace {

// The ADDRESS rows, in frames of about kBatchBytes.
void SendAddresses(int fd, TReader& a, TPageFile& file, TFrameWriter& w) {
  std::string text;
  a.Scan(
      file,
      [&] {
        w.I32(a.Integer(0));
        a.Text(1, text);
        w.Text(text);
        if (w.Size() >= kBatchBytes) {
          SendFrame(fd, TFrame::Address, w);
          w.Clear();
        }
      },
      [fd] { PageRead(fd, false); });
  if (w.Size() > 0) SendFrame(fd, TFrame::Address, w);
  w.Clear();
}

}  // namespace

// The two tables of a log, opened and checked as far as the file allows;
// anything else ends the worker with the failure the program maps to its message.
struct TLogTables {
  TTable Address, Log;
};

TLogTables OpenLogTables(MdbHandle* mdb, const std::string& path, int fd) {
  const std::uint64_t pages = FilePages(path, static_cast<std::size_t>(mdb->fmt->pg_size));
  if (!CatalogSound(mdb) || !mdb_read_catalog(mdb, MDB_TABLE)) {
    if (CatalogPastEnd(mdb, pages)) Fail(fd, TProviderFailure::Incomplete, "catalog cut short");
    Fail(fd, TProviderFailure::NotDatabase, "no readable catalog");
  }
  TLogTables t{OpenTable(mdb, "ADDRESS"), OpenTable(mdb, "RXLOG")};
  auto cut = [&](const TTable& table, const char* name) {
    const MdbCatalogEntry* e = mdb_get_catalogentry_by_name(mdb, name);
    return e != nullptr && TablePastEnd(mdb, table.get(), static_cast<std::uint32_t>(e->table_pg), pages);
  };
  if (CatalogPastEnd(mdb, pages) || cut(t.Address, "ADDRESS") || cut(t.Log, "RXLOG"))
    Fail(fd, TProviderFailure::Incomplete, "pages past the end of the file");
  if (!t.Address || !t.Log) Fail(fd, TProviderFailure::TablesMissing, "RXLOG or ADDRESS missing");
  if (t.Address->num_cols < 2 || t.Log->num_cols < 11) Fail(fd, TProviderFailure::TablesMissing, "columns missing");
  return t;
}

void RunProvider(const std::string& path, int fd) {
  if (!RegularFile(path)) Fail(fd, TProviderFailure::NotDatabase, "not a regular file");
  THandle mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) Fail(fd, TProviderFailure::NotDatabase, "not a Jet database");
  const TLogTables tables = OpenLogTables(mdb.get(), path, fd);
  const TTable& address = tables.Address;
  const TTable& rxlog = tables.Log;

  TReader a;
  Bind(a, mdb.get(), address.get());
  if (!IsRealType(a.Types[0]) || !IsTextType(a.Types[1]))
    Fail(fd, TProviderFailure::TablesMissing, "ADDRESS columns of unexpected types");

  TReader l;
  Bind(l, mdb.get(), rxlog.get());
  // Values are read by position; the filter and the ordering name MOBILE,
  // FLAGS and DATE. In the dispatch software's table FLAGS and DATE are the
  // columns 5 and 4; where they are not, their named values travel as well.
  const int mobile = FindColumn(rxlog.get(), "MOBILE");
  const int flags = FindColumn(rxlog.get(), "FLAGS");
  const int date = FindColumn(rxlog.get(), "DATE");
  if (mobile < 0 || flags < 0 || date < 0)
    Fail(fd, TProviderFailure::TablesMissing, "MOBILE, FLAGS or DATE missing");
  const auto& ty = l.Types;
  auto type = [&ty](int pos) { return ty[static_cast<std::size_t>(pos)]; };
  if (!IsRealType(ty[0]) || !IsTextType(ty[2]) || !IsRealType(ty[4]) || !IsRealType(ty[5]) ||
      !IsRealType(ty[7]) || !IsRealType(ty[8]) || !IsRealType(ty[10]) || !IsRealType(type(mobile)) ||
      !IsRealType(type(flags)) || !IsRealType(type(date)))
    Fail(fd, TProviderFailure::TablesMissing, "RXLOG columns of unexpected types");
  std::uint32_t layout = 0;
  if (date != 4) layout |= kLayoutNamedDate;
  if (flags != 5) layout |= kLayoutNamedFlags;

  TFrameWriter w;
  w.U64(rxlog->num_rows);
  w.U64(address->num_rows);
  w.U32(layout);
  SendFrame(fd, TFrame::Schema, w);
  w.Clear();

  TPageFile file(path, static_cast<std::size_t>(mdb->fmt->pg_size), mdb->f->db_key);
  SendAddresses(fd, a, file, w);
  std::string text;

  const std::uint64_t read = l.Scan(file, [&] {
    const std::int32_t flags5 = l.Integer(5);
    w.I32(l.Integer(0));
    w.I32(l.Integer(mobile));
    w.I32(flags5);
    w.F64(l.Real(4));
    w.F64(l.Real(7));
    w.F64(l.Real(8));
    w.F64(l.Real(10));
    // Read either way: the markers come from it, and its losses count.
    if (SendsTextOf(flags5)) {
      l.Text(2, text);
      w.Text(text);
    } else {
      w.Markers(l.Markers(2, text));
    }
    if (layout & kLayoutNamedDate) w.F64(l.Real(date));
    if (layout & kLayoutNamedFlags) w.I32(l.Integer(flags));
    if (w.Size() >= kBatchBytes) {
      SendFrame(fd, TFrame::Rows, w);
      w.Clear();
    }
  }, [fd] { PageRead(fd, true); });
  if (w.Size() > 0) SendFrame(fd, TFrame::Rows, w);
  w.Clear();

  w.U64(read);
  w.U64(a.Stats.Cut + l.Stats.Cut);
  w.U64(a.Stats.Replaced + l.Stats.Replaced);
  w.U64(a.Stats.Unreadable + l.Stats.Unreadable);
  SendFrame(fd, TFrame::Done, w);
}

}  // namespace vedograf::db::worker

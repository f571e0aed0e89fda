#include "db/log_database.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/errors.h"
#include "core/record.h"
#include "core/stage_times.h"
#include "core/text_markers.h"
#include "db/provider_protocol.h"

namespace vedograf::db {

namespace {
constexpr std::uint32_t kErrBadFilter = 0x80040E14;     // errors in the command
constexpr std::uint32_t kErrNoColumn = 0x800A0CC1;      // item not found in the collection
constexpr std::uint32_t kErrNoCurrentRow = 0x800A0BCD;  // BOF or EOF
constexpr std::size_t kMaxRows = 0xFFFFFFFFu;
constexpr std::size_t kHugePage = 2u << 20;
// The arenas' chunks are one huge page each. A text's reference is its chunk
// and its offset in 4-byte steps: 8192 chunks, 16 GB, several times what the
// texts of a 2 GB log can take even as UTF-8. A chunk holds the longest text.
constexpr int kChunkShift = 19;
constexpr std::size_t kChunkBytes = std::size_t{4} << kChunkShift;
constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kChunkShift);
constexpr std::uint32_t kOffsetMask = (1u << kChunkShift) - 1;
static_assert(kChunkBytes == kHugePage);

// Asks for huge pages over the whole 2 MB pages inside [p, p + n): the log
// is big, and with 4 KB pages every 85 rows cost a page fault while loading.
void AdviseHuge(const void* p, std::size_t n) {
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The first position in [from, to) where `below` turns false; `below` is
// true on a prefix of the range.
template <class TBelow>
std::uint32_t PartitionPoint(std::uint32_t from, std::uint32_t to, TBelow below) {
  while (from < to) {
    const std::uint32_t mid = from + (to - from) / 2;
    if (below(mid)) from = mid + 1;
    else to = mid;
  }
  return from;
}

}  // namespace

template <class T>
std::pair<std::uint32_t, std::uint32_t> TLogDatabase::TBlocks<T>::Locate(std::uint32_t i) {
  // Blocks of 16, 32, ... 512 values, then of 1024: shifted by the first
  // block's size, a position's block is its bit width below 1024 and its
  // count of 1024s above.
  const std::uint64_t j = std::uint64_t{i} + (1u << kFirstLog);
  if (j >> kBlockLog) {
    return {static_cast<std::uint32_t>((j >> kBlockLog) + (kBlockLog - kFirstLog - 1)),
            static_cast<std::uint32_t>(j & ((1u << kBlockLog) - 1))};
  }
  const int w = std::bit_width(j);
  return {static_cast<std::uint32_t>(w - kFirstLog - 1), static_cast<std::uint32_t>(j - (1u << (w - 1)))};
}

char* TLogDatabase::TArena::Take(std::size_t n, std::size_t maxChunks) {
  if (chunks_.empty() || kChunkBytes - used_ < n) {
    if (chunks_.size() >= maxChunks) return nullptr;
    char* chunk = static_cast<char*>(std::aligned_alloc(kHugePage, kChunkBytes));
    if (!chunk) throw std::bad_alloc();
    AdviseHuge(chunk, kChunkBytes);
    chunks_.emplace_back(chunk);
    used_ = 0;
  }
  char* at = chunks_.back().get() + used_;
  lastRef_ = static_cast<std::uint32_t>((chunks_.size() - 1) << kChunkShift | used_ >> 2);
  used_ += (n + 3) & ~std::size_t{3};
  return at;
}

const char* TLogDatabase::TArena::At(std::uint32_t ref) const {
  return chunks_[ref >> kChunkShift].get() + (std::size_t{ref & kOffsetMask} << 2);
}

std::size_t TLogDatabase::TArena::Bytes() const {
  return chunks_.size() * kChunkBytes + chunks_.capacity() * sizeof(chunks_[0]);
}

template <class T>
void TLogDatabase::TBlocks<T>::PushBack(const T& v, TArena& arena) {
  const auto [b, k] = Locate(size_);
  const std::size_t n = std::size_t{1} << std::min<int>(kFirstLog + static_cast<int>(b), kBlockLog);
  if (b == blocks_.size()) {
    static_assert(sizeof(T) % 8 == 0 && alignof(T) <= 8);
    blocks_.push_back(reinterpret_cast<T*>(arena.Take(n * sizeof(T))));
  }
  T* block = blocks_[b];
  block[k] = v;
  ++size_;
  // The objects' rows are interleaved in the log, so by the time an object's
  // next row comes its place has left the cache; asked for now, the write
  // does not wait for memory.
  if (k + 1 < n) {
    __builtin_prefetch(&block[k + 1], 1);
    __builtin_prefetch(reinterpret_cast<const char*>(&block[k + 1]) + sizeof(T) - 1, 1);
  }
}

class TLoadSink : public IProviderSink {
 public:
  explicit TLoadSink(TLogDatabase& db) : db_(db) {}

  void OnSchema(std::uint64_t logRows, std::uint64_t) override { db_.report_.RowsExpected = logRows; }
  void OnAddress(std::int32_t number, std::string_view name) override {
    db_.addresses_.push_back({number, std::string(name)});
  }
  void OnRow(const TProviderRow& row) override { db_.AddRow(row); }
  void OnDone(std::uint64_t rowsRead, std::uint64_t cut, std::uint64_t replaced, std::uint64_t unreadable) override {
    db_.report_.RowsRead = std::min<std::uint64_t>(rowsRead, db_.rowCount_);
    db_.report_.ValuesCut += cut;
    db_.report_.CharactersReplaced = replaced;
    db_.report_.RowsUnreadable = unreadable + (rowsRead - db_.report_.RowsRead);
  }

 private:
  TLogDatabase& db_;
};

TLogDatabase::TObject& TLogDatabase::ObjectOf(std::int32_t mobile) {
  if (lastObject_ && mobile == lastMobile_) return *lastObject_;
  const auto [it, added] = objectAt_.try_emplace(mobile, static_cast<std::uint32_t>(objects_.size()));
  if (added) {
    objects_.emplace_back();
    objects_.back().Mobile = mobile;
  }
  lastMobile_ = mobile;
  lastObject_ = &objects_[it->second];
  return *lastObject_;
}

void TLogDatabase::HoldOrderDates() {
  // The first row whose DATE differs from column 4: from now on the ordering
  // dates are held apart, for the rows before it too.
  orderApart_ = true;
  for (TObject& o : objects_) {
    for (std::uint32_t i = 0; i < o.Rows.Size(); ++i) o.OrderDates.PushBack(o.Rows[i].Date, rowArena_);
  }
}

std::optional<std::uint32_t> TLogDatabase::StoreText(std::string_view text, std::uint32_t tableRow) {
  // Texts never straddle two chunks, so a row's text is one contiguous view;
  // the row's place in the table goes before it, the row having no room.
  char* at = textArena_.Take(sizeof tableRow + text.size(), kMaxChunks);
  if (!at) return std::nullopt;
  std::memcpy(at, &tableRow, sizeof tableRow);
  std::memcpy(at + sizeof tableRow, text.data(), text.size());
  return textArena_.LastRef();
}

std::uint32_t TLogDatabase::TableRow(const TRow& r) const {
  if ((r.TextLen & kLenMask) == 0) return r.Ref;
  std::uint32_t n;
  std::memcpy(&n, textArena_.At(r.Ref), sizeof n);
  return n;
}

void TLogDatabase::AddRow(const TProviderRow& p) {
  if (rowCount_ >= kMaxRows) return;  // counted as unreadable by OnDone
  double date = p.Date;
  double order = p.OrderDate;
  // A NaN would break the ordering; such a row sorts first, counted as damaged.
  if (std::isnan(order)) {
    order = -HUGE_VAL;
    ++report_.ValuesCut;
  }
  if (std::isnan(date)) date = order;
  if (order != date && !orderApart_) HoldOrderDates();
  TObject& o = ObjectOf(p.Mobile);

  // A navigation row's text is read only for its markers, and the worker
  // sends those alone.
  const auto tableRow = static_cast<std::uint32_t>(rowCount_);
  const std::uint32_t markers = p.HasText ? TextMarkers(p.Text) : p.Markers & kMarkAll;
  std::size_t n = p.HasText && SendsTextOf(p.Flags) ? std::min<std::size_t>(p.Text.size(), kLenMask) : 0;
  std::uint32_t ref = tableRow;
  if (n > 0) {
    const std::optional<std::uint32_t> at = StoreText(p.Text.substr(0, n), tableRow);
    if (at) {
      ref = *at;
    } else {
      n = 0;
      ++report_.ValuesCut;
    }
  }
  std::uint32_t len = static_cast<std::uint32_t>(n) | markers << kMarkShift;
  if (p.FilterFlags == 12) len |= kFlags12Bit;
  // Rows come in time order but for a few that arrived late; those are
  // marked now, so ordering each object later needs no pass over its dates.
  if (order < o.MaxDate) {
    len |= kLateBit;
    if (o.Late++ == 0) o.FirstLate = o.Rows.Size();
  } else {
    o.MaxDate = order;
  }
  o.Rows.PushBack({date, p.Lon, p.Lat, p.Speed, ref, len, p.RecNo, p.Flags}, rowArena_);
  if (orderApart_) o.OrderDates.PushBack(order, rowArena_);
  ++rowCount_;
}

void TLogDatabase::SortObject(TObject& o) {
  // Logs are written in time order with a few rows arriving late, so the rows
  // marked late are taken out, sorted on their own and merged back: nothing
  // to do for an object in order, linear for one with a few late rows.
  if (o.Late == 0) return;
  struct TLateRow {
    TRow Row;
    double Order;
  };
  const bool apart = o.OrderDates.Size() != 0;
  std::vector<TLateRow> late;
  late.reserve(o.Late);
  std::uint32_t kept = o.FirstLate;
  for (std::uint32_t i = o.FirstLate; i < o.Rows.Size(); ++i) {
    TRow& r = o.Rows[i];
    if (r.TextLen & kLateBit) {
      r.TextLen &= ~kLateBit;
      late.push_back({r, o.OrderDate(i)});
      continue;
    }
    if (kept != i) {
      o.Rows[kept] = r;
      if (apart) o.OrderDates[kept] = o.OrderDates[i];
    }
    ++kept;
  }
  // Stable: equal dates stay in table order.
  std::stable_sort(late.begin(), late.end(), [](const TLateRow& a, const TLateRow& b) { return a.Order < b.Order; });
  // Merged from the back so the kept rows move in place. A late row goes
  // after the kept rows of its date: those all came before it.
  std::uint32_t out = o.Rows.Size();
  std::uint32_t a = kept;
  std::size_t b = late.size();
  while (b > 0) {
    --out;
    if (a > 0 && late[b - 1].Order < o.OrderDate(a - 1)) {
      --a;
      o.Rows[out] = o.Rows[a];
      if (apart) o.OrderDates[out] = o.OrderDates[a];
    } else {
      --b;
      o.Rows[out] = late[b].Row;
      if (apart) o.OrderDates[out] = late[b].Order;
    }
  }
  o.Late = 0;
}

void TLogDatabase::SortObjects(const std::function<void()>& pump) {
  objectAt_ = {};
  lastObject_ = nullptr;
  std::sort(objects_.begin(), objects_.end(), [](const TObject& a, const TObject& b) { return a.Mobile < b.Mobile; });
  for (TObject& o : objects_) {
    if (o.Late == 0) continue;
    SortObject(o);
    if (pump) pump();
  }
}

std::unique_ptr<TLogDatabase> TLogDatabase::Load(const std::string& absolutePath, const TProviderOptions& options,
                                                 const std::function<void()>& pump) {
  const TStageClock reading(TStage::Read);
  auto db = std::make_unique<TLogDatabase>();
  TLoadSink sink(*db);
  RunProvider(absolutePath, sink, options, pump);
  db->SortObjects(pump);
  return db;
}

std::vector<std::int32_t> TLogDatabase::LogObjects() const {
  std::vector<std::int32_t> out;
  out.reserve(objects_.size());
  for (const TObject& o : objects_) out.push_back(o.Mobile);
  return out;
}

std::size_t TLogDatabase::HeldBytes() const {
  std::size_t n = objects_.capacity() * sizeof(TObject) + cursor_.HeldBytes();
  for (const TObject& o : objects_) n += o.Rows.Bytes() + o.OrderDates.Bytes();
  n += rowArena_.Bytes() + textArena_.Bytes();
  for (const auto& a : addresses_) n += sizeof a + a.Name.capacity();
  return n;
}

void TLogDatabase::TCursor::SetFilterText(std::string_view text) {
  // Exactly the two forms the run driver sets.
  static constexpr std::string_view kHead = "MOBILE = ";
  static constexpr std::string_view kFlags = " AND FLAGS = 12";
  std::int32_t mobile = 0;
  bool ok = text.starts_with(kHead);
  const char* end = text.data() + text.size();
  const char* p = text.data() + (ok ? kHead.size() : 0);
  if (ok) {
    const auto [q, ec] = std::from_chars(p, end, mobile);
    ok = ec == std::errc() && q != p;
    p = q;
  }
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  if (!ok || (!rest.empty() && rest != kFlags))
    throw TOleError(kErrBadFilter, "Неверный фильтр: " + std::string(text));
  mobile_ = mobile;
  flags12_ = !rest.empty();
  if (filtered_) Select();
}

void TLogDatabase::TCursor::SetTimeWindow(double begin, double end) {
  winBegin_ = begin;
  winEnd_ = end;
  if (filtered_) Select();
}

void TLogDatabase::TCursor::SetFiltered(bool on) {
  filtered_ = on;
  Select();
}

void TLogDatabase::TCursor::BuildAll() const {
  // The objects' rows merged, each ascending already; equal dates in table
  // order, as a sort of the whole table would give.
  struct THead {
    double Date;
    std::uint32_t TableRow, Object;
  };
  const auto later = [](const THead& a, const THead& b) {
    return a.Date > b.Date || (a.Date == b.Date && a.TableRow > b.TableRow);
  };
  const auto head = [this](std::uint32_t k, std::uint32_t i) {
    const TObject& o = db_.objects_[k];
    return THead{o.OrderDate(i), db_.TableRow(o.Rows[i]), k};
  };
  std::vector<THead> heap;
  std::vector<std::uint32_t> next(db_.objects_.size(), 0);
  for (std::uint32_t k = 0; k < db_.objects_.size(); ++k) {
    if (db_.objects_[k].Rows.Size() > 0) heap.push_back(head(k, 0));
  }
  std::make_heap(heap.begin(), heap.end(), later);
  all_.clear();
  all_.reserve(db_.rowCount_);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::uint32_t k = heap.back().Object;
    heap.pop_back();
    all_.push_back(k);
    if (++next[k] < db_.objects_[k].Rows.Size()) {
      heap.push_back(head(k, next[k]));
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
}

void TLogDatabase::TCursor::SelectAll() const {
  allPending_ = false;
  if (all_.size() != db_.rowCount_) BuildAll();
  taken_.assign(db_.objects_.size(), 0);
  pos_ = 0;
  end_ = all_.size();
  Settle();
}

void TLogDatabase::TCursor::Select() {
  allPending_ = !filtered_;
  if (!filtered_) return;
  object_ = nullptr;
  pos_ = end_ = 0;
  current_ = nullptr;
  const auto it = std::lower_bound(db_.objects_.begin(), db_.objects_.end(), mobile_,
                                   [](const TObject& o, std::int32_t m) { return o.Mobile < m; });
  if (it == db_.objects_.end() || it->Mobile != mobile_) return;
  // The object's rows are ascending by DATE, so the window is one range.
  const TObject& o = *it;
  const std::uint32_t lo = PartitionPoint(0, o.Rows.Size(), [&](std::uint32_t i) { return o.OrderDate(i) < winBegin_; });
  const std::uint32_t hi =
      PartitionPoint(lo, o.Rows.Size(), [&](std::uint32_t i) { return !(winEnd_ < o.OrderDate(i)); });
  object_ = &o;
  pos_ = lo;
  end_ = hi;
  SkipRejected();
  Settle();
}

void TLogDatabase::TCursor::SkipRejected() {
  if (!filtered_ || !flags12_) return;
  while (pos_ < end_ && (object_->Rows[static_cast<std::uint32_t>(pos_)].TextLen & kFlags12Bit) == 0) ++pos_;
}

void TLogDatabase::TCursor::Settle() const {
  if (pos_ >= end_) {
    current_ = nullptr;
  } else if (filtered_) {
    current_ = &object_->Rows[static_cast<std::uint32_t>(pos_)];
  } else {
    const std::uint32_t k = all_[pos_];
    current_ = &db_.objects_[k].Rows[taken_[k]];
  }
}

void TLogDatabase::TCursor::First() { Select(); }

void TLogDatabase::TCursor::Next() {
  if (allPending_) SelectAll();
  if (pos_ < end_) {
    if (!filtered_) ++taken_[all_[pos_]];
    ++pos_;
  }
  SkipRejected();
  Settle();
}

const TLogDatabase::TRow& TLogDatabase::TCursor::Current() const {
  if (allPending_) SelectAll();
  if (!current_) throw TOleError(kErrNoCurrentRow, "Нет текущей записи");
  return *current_;
}

namespace {
[[noreturn]] void ThrowNoColumn(int column) {
  throw TOleError(kErrNoColumn, "Столбец " + std::to_string(column) + " не читается");
}
}  // namespace

std::int32_t TLogDatabase::TCursor::AsInteger(int column) const {
  const TRow& r = Current();
  switch (column) {
    case kColRecNo: return r.RecNo;
    case kColFlags: return r.Flags;
    default: break;
  }
  const double v = std::nearbyint(AsDouble(column));
  return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<std::int32_t>(v) : 0;
}

double TLogDatabase::TCursor::AsDouble(int column) const {
  const TRow& r = Current();
  switch (column) {
    case kColRecNo: return r.RecNo;
    case kColFlags: return r.Flags;
    case kColTime: return r.Date;
    case kColLon: return r.Lon;
    case kColLat: return r.Lat;
    case kColSpeed: return r.Speed;
    default: ThrowNoColumn(column);
  }
}

double TLogDatabase::TCursor::AsDateTime(int column) const { return AsDouble(column); }

std::uint32_t TLogDatabase::TCursor::Markers(int column) const {
  const TRow& r = Current();
  if (column != kColText) ThrowNoColumn(column);
  return r.TextLen >> kMarkShift & kMarkAll;
}

void TLogDatabase::TCursor::AsText(int column, std::string& out) const {
  const TRow& r = Current();
  if (column != kColText) ThrowNoColumn(column);
  const std::uint32_t len = r.TextLen & kLenMask;
  if (len == 0) {
    out.clear();
    return;
  }
  out.assign(db_.textArena_.At(r.Ref) + sizeof(std::uint32_t), len);
}

}  // namespace vedograf::db

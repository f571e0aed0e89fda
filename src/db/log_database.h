#pragma once
// An open log database: table RXLOG read once at opening (the static cursor)
// and held compactly, ADDRESS with the object names, and the dataset
// operations of the run driver on top. Each object's rows are held apart as
// they arrive, so selecting an object is a walk over its own rows alone.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/row_source.h"
#include "db/provider_client.h"

namespace vedograf::db {

struct TAddressRow {
  std::int32_t Number = 0;
  std::string Name;
};

// How complete the reading was; the opening tells the user when it was not.
struct TReadReport {
  std::uint64_t RowsExpected = 0;  // as the table definition says (0 after an unclean close)
  std::uint64_t RowsRead = 0;
  std::uint64_t RowsUnreadable = 0;
  std::uint64_t ValuesCut = 0;
  std::uint64_t CharactersReplaced = 0;
};

class TLogDatabase : public IRowSource {
 public:
  // Reads `absolutePath` through the database provider. Throws TOleError as
  // RunProvider does; `pump` runs while the worker streams.
  static std::unique_ptr<TLogDatabase> Load(const std::string& absolutePath, const TProviderOptions& options,
                                            const std::function<void()>& pump);

  // Distinct MOBILE values of the log, ascending (the DISTINCT query).
  std::vector<std::int32_t> LogObjects() const;
  const std::vector<TAddressRow>& Addresses() const { return addresses_; }
  const TReadReport& Report() const { return report_; }
  std::size_t RowCount() const { return rowCount_; }
  // Bytes held for the log (rows, texts and orders), for the benchmark.
  std::size_t HeldBytes() const;

  // IRowSource, on the database's own cursor. A filter other than
  // "MOBILE = <n>" with optional " AND FLAGS = 12" throws TOleError. Column
  // positions other than 0, 2, 4, 5, 7, 8 and 10, or reading at the end,
  // throw TOleError too. Only the texts of rows with FLAGS (column 5) AND
  // 12 = 0 are held; the others read as empty, their markers kept.
  void SetFilterText(std::string_view text) override { cursor_.SetFilterText(text); }
  void SetTimeWindow(double begin, double end) override { cursor_.SetTimeWindow(begin, end); }
  void SetFiltered(bool on) override { cursor_.SetFiltered(on); }
  void First() override { cursor_.First(); }
  bool Eof() const override { return cursor_.Eof(); }
  void Next() override { cursor_.Next(); }
  std::int32_t AsInteger(int column) const override { return cursor_.AsInteger(column); }
  double AsDouble(int column) const override { return cursor_.AsDouble(column); }
  double AsDateTime(int column) const override { return cursor_.AsDateTime(column); }
  void AsText(int column, std::string& out) const override { cursor_.AsText(column, out); }
  std::uint32_t Markers(int column) const override { return cursor_.Markers(column); }
  // Another cursor over the held rows: they never change once loaded.
  std::unique_ptr<IRowSource> NewCursor() const override { return std::make_unique<TCursor>(*this); }

 private:
  friend class TLoadSink;
  // One row as held: 48 bytes. MOBILE is the object's that holds the row.
  struct TRow {
    double Date, Lon, Lat, Speed;  // columns 4, 7, 8, 10
    // With a text: where it lies in the arena (see TextRef); without: the
    // row's place in the table, which a text row keeps before its text.
    std::uint32_t Ref;
    std::uint32_t TextLen;  // bytes; the top bits: FLAGS (by name) = 12, arrived late, markers
    std::int32_t RecNo;     // column 0
    std::int32_t Flags;     // column 5
  };
  static_assert(sizeof(TRow) == 48);
  static constexpr std::uint32_t kFlags12Bit = 0x80000000u;
  static constexpr std::uint32_t kLateBit = 0x40000000u;  // DATE before an earlier row's of its object
  static constexpr std::uint32_t kLenMask = 0x000FFFFFu;  // a text is shorter than a frame
  static constexpr int kMarkShift = 24;                   // the kMark* bits of the text

  // Memory in chunks of one huge page, handed out in pieces that never move
  // and never straddle two chunks: the rows and the texts of a large log
  // cost few page faults and page-table lookups. A piece is found again by
  // its reference, its chunk and its offset in 4-byte steps.
  class TArena {
   public:
    // `n` bytes (at most a chunk), 4-aligned (8 when every piece is a
    // multiple of 8), or null when that would take more than `maxChunks`.
    char* Take(std::size_t n, std::size_t maxChunks = SIZE_MAX);
    std::uint32_t LastRef() const { return lastRef_; }  // of the last Take
    const char* At(std::uint32_t ref) const;
    std::size_t Bytes() const;

   private:
    struct TChunkFree {
      void operator()(char* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, TChunkFree>> chunks_;
    std::size_t used_ = 0;
    std::uint32_t lastRef_ = 0;
  };

  // Values in blocks that never move: a small first block so that thousands
  // of objects of a few rows each waste little, doubling up to 1024 values
  // so that a large object wastes at most one block. Position i is found
  // without a search, as the window's binary search needs.
  template <class T>
  class TBlocks {
   public:
    std::uint32_t Size() const { return size_; }
    T& operator[](std::uint32_t i) {
      const auto [b, k] = Locate(i);
      return blocks_[b][k];
    }
    const T& operator[](std::uint32_t i) const {
      const auto [b, k] = Locate(i);
      return blocks_[b][k];
    }
    void PushBack(const T& v, TArena& arena);
    std::size_t Bytes() const { return blocks_.capacity() * sizeof(T*); }  // the blocks are the arena's

   private:
    static constexpr int kFirstLog = 4, kBlockLog = 10;
    static std::pair<std::uint32_t, std::uint32_t> Locate(std::uint32_t i);
    std::vector<T*> blocks_;
    std::uint32_t size_ = 0;
  };

  // One object's rows, once loaded ascending by the ordering date, table
  // order on ties. OrderDates is empty unless DATE is not column 4.
  struct TObject {
    std::int32_t Mobile = 0;
    TBlocks<TRow> Rows;
    TBlocks<double> OrderDates;
    // While loading: the latest date yet, and the first of and the count of
    // the rows marked late.
    double MaxDate = -HUGE_VAL;
    std::uint32_t FirstLate = 0, Late = 0;
    double OrderDate(std::uint32_t i) const { return OrderDates.Size() ? OrderDates[i] : Rows[i].Date; }
  };

  void AddRow(const TProviderRow& row);
  TObject& ObjectOf(std::int32_t mobile);
  void HoldOrderDates();
  // The text's reference, or none when the arena is full.
  std::optional<std::uint32_t> StoreText(std::string_view text, std::uint32_t tableRow);
  std::uint32_t TableRow(const TRow& r) const;
  void SortObjects(const std::function<void()>& pump);
  static void SortObject(TObject& o);
  std::vector<TObject> objects_;  // ascending by Mobile once loaded
  std::unordered_map<std::int32_t, std::uint32_t> objectAt_;  // while loading
  std::int32_t lastMobile_ = 0;
  TObject* lastObject_ = nullptr;
  std::size_t rowCount_ = 0;
  bool orderApart_ = false;  // the ordering dates are held apart from column 4
  TArena rowArena_;   // the objects' blocks
  TArena textArena_;  // the texts, each after its row's place in the table
  std::vector<TAddressRow> addresses_;
  TReadReport report_;

  // A position in the held rows and the filter that chose them; the
  // database has one, and hands out more for other threads.
  class TCursor final : public IRowSource {
   public:
    explicit TCursor(const TLogDatabase& db) : db_(db) {}
    void SetFilterText(std::string_view text) override;
    void SetTimeWindow(double begin, double end) override;
    void SetFiltered(bool on) override;
    void First() override;
    bool Eof() const override {
      if (allPending_) SelectAll();
      return pos_ >= end_;
    }
    void Next() override;
    std::int32_t AsInteger(int column) const override;
    double AsDouble(int column) const override;
    double AsDateTime(int column) const override;
    void AsText(int column, std::string& out) const override;
    std::uint32_t Markers(int column) const override;
    std::unique_ptr<IRowSource> NewCursor() const override { return std::make_unique<TCursor>(db_); }
    std::size_t HeldBytes() const { return all_.capacity() * 4 + taken_.capacity() * 4; }

   private:
    const TRow& Current() const;
    void Select();
    void SelectAll() const;
    void BuildAll() const;
    void SkipRejected();
    void Settle() const;

    const TLogDatabase& db_;
    // Filtered, positions [pos_, end_) of object_; unfiltered, of all_.
    std::int32_t mobile_ = 0;
    bool flags12_ = false;
    bool filtered_ = false;
    double winBegin_ = 0.0, winEnd_ = 0.0;
    const TObject* object_ = nullptr;
    mutable std::size_t pos_ = 0, end_ = 0;
    mutable const TRow* current_ = nullptr;  // null at the end
    // Every row ascending by DATE, as the object holding it, built when first
    // read: the run driver turns filtering off after every object but never
    // reads the whole log. taken_ counts each object's rows already passed.
    mutable std::vector<std::uint32_t> all_;
    mutable std::vector<std::uint32_t> taken_;
    mutable bool allPending_ = false;
  };
  TCursor cursor_{*this};
};

}  // namespace vedograf::db

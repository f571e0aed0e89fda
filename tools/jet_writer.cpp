/*
 * Writes a database file in pages of kPage bytes, straight to disk with pwrite. Page 0 is the
 * header, page 1 the global usage map, and page 2 the definition of the catalog MSysObjects, which
 * the constructor adds as table 0; every other table gets a definition page when added. AddRow
 * encodes a row into scratch buffers and places it on the table's open data page, opening a new
 * page when it does not fit; long memo and OLE values go to shared LVAL pages. Finish, called once
 * after all rows, writes catalog rows, usage maps, definitions, the global map and finally the
 * header.
 */
#include "jet_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "db/jet_format.h"

namespace vedograf::jet {

namespace {

constexpr std::size_t kPage = kJet4PageSize;
constexpr std::size_t kDataHeader = 14;        // type, 1, free space, owner, 4 unknown, row count
constexpr std::size_t kMaxRowsPerPage = 255;   // a row pointer keeps the row number in one byte
// A row may take the whole page except the data header and its own two-byte row pointer.
constexpr std::size_t kMaxRowBytes = kPage - kDataHeader - 2;
constexpr std::size_t kMemoHeader = 12;
constexpr std::size_t kInlineLongValue = 64;   // longer memo values go to LVAL pages
constexpr std::size_t kMapRowBytes = 64;       // a table usage map row
// An inline map row has one type byte and a four-byte start page, so the remaining 59 bytes cover
// 472 consecutive pages from the start.
constexpr std::size_t kMapInlineBits = (kMapRowBytes - 5) * 8;
// A bitmap page has a four-byte header and one bit per page in all the rest.
constexpr std::size_t kMapPageBits = (kPage - 4) * 8;
constexpr std::uint32_t kCatalogPage = 2;

// Little-endian writers; PutDouble copies the host's representation of the double as it is.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutDouble(std::uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Fixed columns sit at a set offset in every row; the others go to the variable area and are found
// through its offset table.
bool IsFixed(TColumnType t) {
  switch (t) {
    case TColumnType::Byte:
    case TColumnType::Integer:
    case TColumnType::Long:
    case TColumnType::Single:
    case TColumnType::Double:
    case TColumnType::DateTime:
      return true;
    default:
      return false;
  }
}

// Width of a fixed column in bytes; Double, DateTime and any other type reaching the default take
// 8.
std::size_t FixedSize(TColumnType t) {
  switch (t) {
    case TColumnType::Byte: return 1;
    case TColumnType::Integer: return 2;
    case TColumnType::Long:
    case TColumnType::Single: return 4;
    default: return 8;
  }
}

// A page being filled with rows from the end towards the header.
struct TRowPage {
  std::array<std::uint8_t, kPage> Bytes{};
  std::uint32_t Number = 0;  // 0: none open
  std::size_t Rows = 0;
  // Start of the lowest row placed so far; rows grow down from the end of the page.
  std::size_t FreeEnd = kPage;

  // Room for the row plus one more two-byte pointer between the pointer table and FreeEnd. A
  // closed page (Number 0) never fits, which is how callers learn to open one. Place does not test
  // this, so every caller checks Fits first.
  bool Fits(std::size_t len) const {
    return Number != 0 && Rows < kMaxRowsPerPage && kDataHeader + 2 * (Rows + 1) + len <= FreeEnd;
  }
  // Bytes 0 and 1 are the page type and a constant 1. Bytes 4 to 7 hold the owning table's
  // definition page, or the tag "LVAL" on long-value pages.
  void Open(std::uint32_t number, std::uint32_t owner, bool lval) {
    Bytes.fill(0);
    Bytes[0] = 0x01;
    Bytes[1] = 0x01;
    if (lval) std::memcpy(&Bytes[4], "LVAL", 4);
    else Put32(&Bytes[4], owner);
    Number = number;
    Rows = 0;
    FreeEnd = kPage;
  }
  // Places a row; returns its row number on the page.
  std::size_t Place(const std::uint8_t* data, std::size_t len) {
    // Example: on a fresh page a 100-byte row lands at kPage-100 and its pointer at byte 14 holds
    // that offset. The row count at byte 12 becomes 1, and the free space at byte 2 becomes
    // kPage-100-14-2, the gap between pointer table and rows.
    FreeEnd -= len;
    std::memcpy(&Bytes[FreeEnd], data, len);
    Put16(&Bytes[kDataHeader + 2 * Rows], static_cast<std::uint32_t>(FreeEnd));
    ++Rows;
    Put16(&Bytes[12], static_cast<std::uint32_t>(Rows));
    Put16(&Bytes[2], static_cast<std::uint32_t>(FreeEnd - kDataHeader - 2 * Rows));
    return Rows - 1;
  }
};

// FixedOffset counts from just after the row's two-byte column count; VarIndex is the column's
// position among the variable columns, in declaration order.
struct TColumn {
  TColumnDef Def;
  bool Fixed = false;
  std::uint16_t FixedOffset = 0;
  std::uint16_t VarIndex = 0;
};

// DataPages collects every page the table's rows went to, for its usage map; Rows and NextAuto end
// up in the table definition.
struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
  bool System = false;
  std::uint32_t TdefPage = 0;
  std::vector<std::uint32_t> DataPages;
  TRowPage Current;
  std::uint64_t Rows = 0;
  std::size_t FixedBytes = 0;
  std::size_t VarCount = 0;
  std::int64_t NextAuto = 1;
  bool HasAuto = false;
};

}  // namespace

// Tables[0] is the catalog, added by the constructor before any other table.
struct TJetFileWriter::TImpl {
  int Fd = -1;
  TFileOptions Options;
  std::uint32_t NextPage = 3;  // 0 header, 1 global usage map, 2 catalog definition
  std::vector<TTable> Tables;
  // One long-value page shared by all tables, opened and flushed like a data page.
  TRowPage Lval;
  bool Finished = false;

  // Scratch reused across rows.
  std::vector<std::uint8_t> Row;
  // Var collects the variable columns' data in column order, and Offsets each variable column's
  // start within it.
  std::vector<std::uint8_t> Var;
  std::vector<std::uint16_t> Offsets;
  std::string Encoded;

  // Closes a file left unfinished, for example after an exception. Finish sets Fd to -1, so a
  // finished file is not closed twice.
  ~TImpl() {
    if (Fd >= 0) ::close(Fd);
  }

  // Encryption works on this copy so the caller's page buffer is not changed.
  std::array<std::uint8_t, kPage> Cipher{};

  void WritePage(std::uint32_t number, const std::uint8_t* bytes) {
    // With a database key, every page but page 0 is RC4-encrypted under the key PageKey gives for
    // its page number; the header has its own masking in WriteHeader.
    if (Options.DbKey != 0 && number != 0) {
      std::memcpy(Cipher.data(), bytes, kPage);
      std::uint8_t key[4];
      PageKey(Options.DbKey, number, key);
      Rc4(key, Cipher);
      bytes = Cipher.data();
    }
    const off_t at = static_cast<off_t>(number) * static_cast<off_t>(kPage);
    std::size_t done = 0;
    // pwrite may write less than asked, so the loop resumes where it stopped. An interrupted call
    // is retried; any other error, or a zero-length write, throws.
    while (done < kPage) {
      const ssize_t n = ::pwrite(Fd, bytes + done, kPage - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw TJetError(std::string("cannot write the database file: ") + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }

  // A page number must fit in 24 bits, since row pointers keep it above the row number's low byte
  // in a 32-bit value.
  std::uint32_t Allocate() {
    if (NextPage >= 0x00FFFFFF) throw TJetError("database file too large");
    return NextPage++;
  }

  // Writes the open page and marks it closed, so the next row for this table opens a new one.
  void FlushTablePage(TTable& t) {
    if (t.Current.Number == 0) return;
    WritePage(t.Current.Number, t.Current.Bytes.data());
    t.Current.Number = 0;
  }

  void FlushLval() {
    if (Lval.Number == 0) return;
    WritePage(Lval.Number, Lval.Bytes.data());
    Lval.Number = 0;
  }

  // Stores one long-value row and returns its page/row pointer.
  std::uint32_t PlaceLval(const std::uint8_t* data, std::size_t len) {
    // The pointer is page << 8 | row: row 3 on page 40 gives 0x2803. Long values of every table
    // share this page.
    if (!Lval.Fits(len)) {
      FlushLval();
      Lval.Open(Allocate(), 0, true);
    }
    const std::size_t row = Lval.Place(data, len);
    return (Lval.Number << 8) | static_cast<std::uint32_t>(row);
  }

  // The 12-byte memo field plus, for short values, the value itself.
  void EncodeLongValue(const std::string& data, std::vector<std::uint8_t>& out) {
    // Bytes 0 to 3 hold the length, whose top byte is then overwritten by the storage flag, hence
    // the 24-bit limit. 0x80 means the value follows inline; 0x40 means bytes 4 to 7 point at one
    // LVAL row; 0x00 means they point at the first row of a chain.
    std::uint8_t head[kMemoHeader] = {};
    const std::size_t len = data.size();
    if (len > 0x00FFFFFF) throw TJetError("memo value too long");
    Put32(head, static_cast<std::uint32_t>(len));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (len <= kInlineLongValue) {
      head[3] = 0x80;
      out.insert(out.end(), head, head + kMemoHeader);
      out.insert(out.end(), bytes, bytes + len);
      return;
    }
    if (len <= kMaxRowBytes) {
      head[3] = 0x40;
      Put32(head + 4, PlaceLval(bytes, len));
    } else {
      // A chain of rows, each starting with the pointer to the next; written
      // from the end so that every row already knows its successor.
      constexpr std::size_t chunk = kMaxRowBytes - 4;
      // Example: a value of two and a half chunks makes 3 pieces. Piece 2 is placed first with
      // next 0, piece 1 then points at it, piece 0 at piece 1, and the header points at piece 0.
      const std::size_t pieces = (len + chunk - 1) / chunk;
      std::uint32_t next = 0;
      std::vector<std::uint8_t> piece;
      for (std::size_t k = pieces; k-- > 0;) {
        const std::size_t from = k * chunk;
        const std::size_t n = std::min(chunk, len - from);
        piece.assign(4, 0);
        Put32(piece.data(), next);
        piece.insert(piece.end(), bytes + from, bytes + from + n);
        next = PlaceLval(piece.data(), piece.size());
      }
      head[3] = 0x00;
      Put32(head + 4, next);
    }
    out.insert(out.end(), head, head + kMemoHeader);
  }

  // Builds the row in Row: a two-byte column count, the fixed area, the variable data, then the
  // offset table and variable count, and last the mask with one bit per column, set when the value
  // is present.
  void EncodeRow(TTable& t, std::span<const TValue> values) {
    if (values.size() != t.Columns.size()) throw TJetError("row of table " + t.Name + " has a wrong column count");
    const std::size_t n = t.Columns.size();
    const std::size_t maskBytes = (n + 7) / 8;
    Row.assign(2 + t.FixedBytes, 0);
    Put16(Row.data(), static_cast<std::uint32_t>(n));
    Var.clear();
    Offsets.clear();
    // 32 bytes cover 256 columns; AddTable allows at most 255.
    std::array<std::uint8_t, 32> mask{};
    for (std::size_t i = 0; i < n; ++i) {
      const TColumn& c = t.Columns[i];
      TValue v = values[i];
      // A null AutoNumber takes the next number, and an explicit integer moves the counter past
      // itself: null, null, 10, null become 1, 2, 10, 11.
      if (c.Def.AutoNumber) {
        if (v.Kind == TValue::TKind::Null) v = TValue::Integer(t.NextAuto);
        if (v.Kind == TValue::TKind::Int) t.NextAuto = std::max(t.NextAuto, v.Int + 1);
      }
      const bool isNull = v.Kind == TValue::TKind::Null;
      if (!isNull) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      if (c.Fixed) {
        if (isNull) continue;
        std::uint8_t* p = Row.data() + 2 + c.FixedOffset;
        // Integral columns take only integers; real columns take integers or reals but not text.
        // Byte, Integer and Long keep the low 8, 16 or 32 bits of the value.
        const bool integral = c.Def.Type == TColumnType::Byte || c.Def.Type == TColumnType::Integer ||
                              c.Def.Type == TColumnType::Long;
        if (integral && v.Kind != TValue::TKind::Int) throw TJetError("column " + c.Def.Name + " takes an integer");
        if (!integral && v.Kind == TValue::TKind::Text) throw TJetError("column " + c.Def.Name + " takes a number");
        const double real = v.Kind == TValue::TKind::Int ? static_cast<double>(v.Int) : v.Real;
        switch (c.Def.Type) {
          case TColumnType::Byte: p[0] = static_cast<std::uint8_t>(v.Int); break;
          case TColumnType::Integer: Put16(p, static_cast<std::uint32_t>(v.Int)); break;
          case TColumnType::Long: Put32(p, static_cast<std::uint32_t>(v.Int)); break;
          case TColumnType::Single: {
            const float f = static_cast<float>(real);
            std::memcpy(p, &f, 4);
            break;
          }
          default: PutDouble(p, real); break;
        }
        continue;
      }
      // Every variable column records its start, nulls included, so a null gets a zero-length span
      // ending where the next column begins.
      Offsets.push_back(static_cast<std::uint16_t>(Var.size()));
      if (isNull) continue;
      if (v.Kind != TValue::TKind::Text) throw TJetError("column " + c.Def.Name + " takes a text");
      switch (c.Def.Type) {
        case TColumnType::Text: {
          const std::u16string units = Utf8ToUtf16(v.Str);
          // MaxChars counts UTF-16 units, so a character above U+FFFF uses two.
          if (units.size() > static_cast<std::size_t>(c.Def.MaxChars))
            throw TJetError("text too long for column " + c.Def.Name);
          EncodeJet4Text(units, c.Def.Compressed, Encoded);
          Var.insert(Var.end(), Encoded.begin(), Encoded.end());
          break;
        }
        case TColumnType::Memo: {
          const std::u16string units = Utf8ToUtf16(v.Str);
          // Access compresses only values of up to 1024 characters.
          EncodeJet4Text(units, c.Def.Compressed && units.size() <= 1024, Encoded);
          EncodeLongValue(Encoded, Var);
          break;
        }
        case TColumnType::Ole:
          // OLE values are stored as their raw bytes through the same long-value path as memo
          // text.
          EncodeLongValue(std::string(v.Str), Var);
          break;
        case TColumnType::Binary:
          // For Binary, MaxChars is a byte limit.
          if (v.Str.size() > static_cast<std::size_t>(c.Def.MaxChars))
            throw TJetError("value too long for column " + c.Def.Name);
          Var.insert(Var.end(), v.Str.begin(), v.Str.end());
          break;
        default:
          break;
      }
    }
    // Offsets are stored from the row start. Example: with 2 + 8 fixed bytes the variable data
    // begins at 10, so a column at Var offset 5 is written as 15. The table is written end of data
    // first, then last column back to first, then the variable count.
    if (t.VarCount > 0) {
      const std::size_t varStart = Row.size();
      Row.insert(Row.end(), Var.begin(), Var.end());
      const std::size_t eod = Row.size();
      // Offset table, stored backwards: end of data, last column ... first column.
      std::uint8_t two[2];
      Put16(two, static_cast<std::uint32_t>(eod));
      Row.insert(Row.end(), two, two + 2);
      for (std::size_t k = Offsets.size(); k-- > 0;) {
        Put16(two, static_cast<std::uint32_t>(varStart + Offsets[k]));
        Row.insert(Row.end(), two, two + 2);
      }
      Put16(two, static_cast<std::uint32_t>(t.VarCount));
      Row.insert(Row.end(), two, two + 2);
    }
    Row.insert(Row.end(), mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(maskBytes));
    // A row must fit on one page beside its pointer.
    if (Row.size() > kMaxRowBytes) throw TJetError("row too long for a page in table " + t.Name);
    if (Row.size() > 0x1FFF) throw TJetError("row too long");
  }

  // Encoding comes first so Row.size() decides whether the open page fits. A newly opened page is
  // recorded in DataPages for the table's usage map.
  void AddRow(TTable& t, std::span<const TValue> values) {
    EncodeRow(t, values);
    if (!t.Current.Fits(Row.size())) {
      FlushTablePage(t);
      const std::uint32_t page = Allocate();
      t.Current.Open(page, t.TdefPage, false);
      t.DataPages.push_back(page);
    }
    t.Current.Place(Row.data(), Row.size());
    ++t.Rows;
  }

  // A type-1 map row long enough to point at the bitmap pages of `pages`
  // (ascending): the usual size, longer only past Jet's 2 GB, for the
  // benchmarks' largest logs.
  static std::size_t IndirectRowBytes(const std::vector<std::uint32_t>& pages) {
    // slots is how many bitmap pages the highest page needs. The row keeps at least the usual 64
    // bytes, room for 15 slot pointers, and grows only beyond that.
    const std::size_t slots = pages.empty() ? 0 : pages.back() / kMapPageBits + 1;
    return std::max(kMapRowBytes, 1 + 4 * slots);
  }

  // Writes 0x05 bitmap pages for `pages` and returns a type-1 map row.
  std::vector<std::uint8_t> IndirectMap(const std::vector<std::uint32_t>& pages, std::size_t rowBytes) {
    // pages must be ascending. Consecutive pages of one slot are gathered onto one bitmap page,
    // which is allocated and written at once, and its number stored in the row. Slots without
    // pages keep pointer 0. Because it allocates, each call advances NextPage.
    std::vector<std::uint8_t> row(rowBytes, 0);
    row[0] = 0x01;
    const std::size_t slots = (rowBytes - 1) / 4;
    std::size_t i = 0;
    while (i < pages.size()) {
      const std::size_t slot = pages[i] / kMapPageBits;
      if (slot >= slots) throw TJetError("database file too large for its usage map");
      std::array<std::uint8_t, kPage> bitmap{};
      bitmap[0] = 0x05;
      bitmap[1] = 0x01;
      while (i < pages.size() && pages[i] / kMapPageBits == slot) {
        const std::size_t bit = pages[i] % kMapPageBits;
        bitmap[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        ++i;
      }
      const std::uint32_t at = Allocate();
      WritePage(at, bitmap.data());
      Put32(&row[1 + 4 * slot], at);
    }
    return row;
  }

  std::vector<std::uint8_t> UsageMap(std::vector<std::uint32_t> pages) {
    std::sort(pages.begin(), pages.end());
    // A type-0 row holds a start page and a bitmap of the 472 pages from it when the span allows.
    // Example: pages 10 and 12 give start 10 and byte 5 = 0x05; pages 10 and 500 span 490 and take
    // the indirect form. No pages give start 0 and an empty bitmap.
    if (pages.empty() || pages.back() - pages.front() < kMapInlineBits) {
      std::vector<std::uint8_t> row(kMapRowBytes, 0);
      const std::uint32_t start = pages.empty() ? 0 : pages.front();
      Put32(&row[1], start);
      for (std::uint32_t p : pages) row[5 + (p - start) / 8] |= static_cast<std::uint8_t>(1u << ((p - start) % 8));
      return row;
    }
    return IndirectMap(pages, IndirectRowBytes(pages));
  }

  // A 63-byte header, a 25-byte entry per column, each column name as a byte length plus UTF-16LE
  // text, then an 0xFFFF end mark. Total size and free space go into the header once known, and
  // the whole must fit on one page. usedMap and freeMap are row pointers into Finish's map page.
  void WriteTdef(const TTable& t, std::uint32_t usedMap, std::uint32_t freeMap) {
    std::vector<std::uint8_t> d(63, 0);
    d[0] = 0x02;
    d[1] = 0x01;
    Put32(&d[16], static_cast<std::uint32_t>(t.Rows));
    // The last AutoNumber handed out, NextAuto - 1, and a flag for whether the table has one.
    Put32(&d[20], t.HasAuto ? static_cast<std::uint32_t>(t.NextAuto - 1) : 0);
    d[24] = t.HasAuto ? 1 : 0;
    d[40] = t.System ? 0x53 : 0x4E;
    Put16(&d[41], static_cast<std::uint32_t>(t.Columns.size()));
    Put16(&d[43], static_cast<std::uint32_t>(t.VarCount));
    Put16(&d[45], static_cast<std::uint32_t>(t.Columns.size()));
    Put32(&d[55], usedMap);
    Put32(&d[59], freeMap);
    for (std::size_t i = 0; i < t.Columns.size(); ++i) {
      const TColumn& c = t.Columns[i];
      std::uint8_t e[25] = {};
      e[0] = static_cast<std::uint8_t>(c.Def.Type);
      Put16(e + 5, static_cast<std::uint32_t>(i));
      Put16(e + 7, c.Fixed ? 0 : c.VarIndex);
      Put16(e + 9, static_cast<std::uint32_t>(i));
      const bool textual = c.Def.Type == TColumnType::Text || c.Def.Type == TColumnType::Memo;
      if (textual) Put16(e + 11, 0x0409);  // "General" sort order
      // Bit 0x01 marks a fixed column and 0x04 an AutoNumber; 0x02 is set on every column.
      e[15] = static_cast<std::uint8_t>((c.Fixed ? 0x01 : 0x00) | 0x02 | (c.Def.AutoNumber ? 0x04 : 0x00));
      e[16] = textual && c.Def.Compressed ? 0x01 : 0x00;
      Put16(e + 21, c.FixedOffset);
      std::uint32_t len = 0;
      // The width of a fixed type, two bytes per character for Text, MaxChars bytes for Binary,
      // and 0 for Memo and OLE.
      if (c.Fixed) len = static_cast<std::uint32_t>(FixedSize(c.Def.Type));
      else if (c.Def.Type == TColumnType::Text) len = static_cast<std::uint32_t>(c.Def.MaxChars * 2);
      else if (c.Def.Type == TColumnType::Binary) len = static_cast<std::uint32_t>(c.Def.MaxChars);
      Put16(e + 23, len);
      d.insert(d.end(), e, e + 25);
    }
    for (const TColumn& c : t.Columns) {
      const std::u16string name = Utf8ToUtf16(c.Def.Name);
      std::uint8_t two[2];
      Put16(two, static_cast<std::uint32_t>(name.size() * 2));
      d.insert(d.end(), two, two + 2);
      for (char16_t u : name) {
        d.push_back(static_cast<std::uint8_t>(u));
        d.push_back(static_cast<std::uint8_t>(u >> 8));
      }
    }
    d.push_back(0xFF);
    d.push_back(0xFF);
    if (d.size() > kPage) throw TJetError("table definition of " + t.Name + " does not fit a page");
    Put32(&d[8], static_cast<std::uint32_t>(d.size()));
    Put16(&d[2], static_cast<std::uint32_t>(kPage - d.size()));
    d.resize(kPage, 0);
    WritePage(t.TdefPage, d.data());
  }

  // All fields are set before the kJet4MaskedSize bytes from kMaskedOffset are masked with RC4
  // under kHeaderKey, so whichever fields lie in that span are masked. The page goes out as page
  // 0, which WritePage never encrypts with the database key.
  void WriteHeader() {
    std::array<std::uint8_t, kPage> h{};
    h[1] = 0x01;
    std::memcpy(&h[4], "Standard Jet DB", 16);
    h[kVersionOffset] = 0x01;
    Put16(&h[kCodePageOffset], 1252);
    Put32(&h[kDbKeyOffset], Options.DbKey);
    std::uint8_t pw[kJet4PasswordBytes];
    // The constructor makes the same call before opening the file, so an overlong password is
    // refused before any file exists.
    if (!EncodeJet4Password(Options.Password, Options.CreationDate, pw)) throw TJetError("password too long");
    std::memcpy(&h[kPasswordOffset], pw, sizeof pw);
    Put16(&h[kSortOrderOffset], 0x0409);
    PutDouble(&h[kCreationDateOffset], Options.CreationDate);
    Rc4(kHeaderKey, std::span<std::uint8_t>(&h[kMaskedOffset], kJet4MaskedSize));
    // Plain fields after the masked area, as Access writes them.
    Put16(&h[0x98], 0x0654);
    std::memcpy(&h[0x9C], "4.0", 3);
    WritePage(0, h.data());
  }

  void Finish() {
    FlushLval();
    // The catalog, table 0, is left open here because its rows are added next.
    for (std::size_t i = 1; i < Tables.size(); ++i) FlushTablePage(Tables[i]);

    TTable& catalog = Tables[0];
    // One catalog row per table, the catalog included, with the table's definition page as Id. The
    // catalog's own row count, written to its definition below, includes these rows.
    for (std::size_t i = 0; i < Tables.size(); ++i) {
      const TTable& t = Tables[i];
      const TValue row[] = {
          TValue::Integer(t.TdefPage),                       // Id
          TValue::Integer(0x0F000001),                       // ParentId: the tables container
          TValue::String(t.Name),                            // Name
          TValue::Integer(1),                                // Type: table
          TValue::Number(Options.CreationDate),              // DateCreate
          TValue::Number(Options.CreationDate),              // DateUpdate
          TValue::Integer(t.System ? static_cast<std::int64_t>(0x80000002u) : 0),  // Flags
          TValue::Null(), TValue::Null(), TValue::Null(),    // Connect, Database, ForeignName
          TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null(),  // Lv, LvProp, LvModule, LvExtra
          TValue::Null(), TValue::Null(), TValue::Null(),    // Owner, RmtInfoShort, RmtInfoLong
      };
      AddRow(catalog, row);
    }
    FlushTablePage(catalog);

    // Usage maps live as rows of their own data page.
    TRowPage maps;
    // One page holds every table's map rows, a used map and an empty free map each, as page << 8 |
    // row pointers. If they do not all fit, Finish throws.
    maps.Open(Allocate(), 0, false);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mapRows;
    for (const TTable& t : Tables) {
      const std::vector<std::uint8_t> used = UsageMap(t.DataPages);
      const std::vector<std::uint8_t> free = UsageMap({});
      if (!maps.Fits(used.size() + free.size())) throw TJetError("too many tables");
      const std::uint32_t u = (maps.Number << 8) | static_cast<std::uint32_t>(maps.Place(used.data(), used.size()));
      const std::uint32_t f = (maps.Number << 8) | static_cast<std::uint32_t>(maps.Place(free.data(), free.size()));
      mapRows.emplace_back(u, f);
    }
    WritePage(maps.Number, maps.Bytes.data());
    // Definitions follow the maps, whose pointers they hold, and the catalog rows, so every row
    // count is final.
    for (std::size_t i = 0; i < Tables.size(); ++i) WriteTdef(Tables[i], mapRows[i].first, mapRows[i].second);

    // The global usage map on page 1 marks every page of the file, including
    // its own bitmap pages, which are allocated first.
    const std::uint32_t before = NextPage;
    // IndirectMap allocates the global map's bitmap pages after before, so they are counted in
    // advance: before / kMapPageBits + 1. Example: with before = 100 one bitmap page is planned
    // and pages 0 to 100 are marked; IndirectMap then allocates page 100, the one just marked.
    const std::uint32_t bitmapPages = (before + static_cast<std::uint32_t>(kMapPageBits)) /
                                      static_cast<std::uint32_t>(kMapPageBits);
    std::vector<std::uint32_t> all;
    all.reserve(before + bitmapPages);
    for (std::uint32_t p = 0; p < before + bitmapPages; ++p) all.push_back(p);
    const std::vector<std::uint8_t> global = IndirectMap(all, IndirectRowBytes(all));
    // Page 1 is laid out as a data page holding the global map as its single row.
    TRowPage first;
    first.Open(1, 0, false);
    first.Place(global.data(), global.size());
    WritePage(1, first.Bytes.data());

    // The header comes last. The file is then cut to exactly NextPage pages, and Fd is cleared
    // whether or not close succeeds, so the destructor does not close it again.
    WriteHeader();
    if (::ftruncate(Fd, static_cast<off_t>(NextPage) * static_cast<off_t>(kPage)) != 0)
      throw TJetError(std::string("cannot size the database file: ") + std::strerror(errno));
    if (::close(Fd) != 0) {
      Fd = -1;
      throw TJetError(std::string("cannot close the database file: ") + std::strerror(errno));
    }
    Fd = -1;
    Finished = true;
  }

  // After the checks, fixed columns get consecutive offsets in declaration order and variable ones
  // consecutive indices. Names are compared exactly, so names differing only in case are both
  // accepted. Only the catalog passes a tdefPage; other tables take the next free page. The
  // returned index is what AddRow and RowCount take.
  int AddTable(std::string_view name, std::vector<TColumnDef> defs, bool system, std::uint32_t tdefPage) {
    if (Finished) throw TJetError("file already finished");
    if (name.empty() || defs.empty() || defs.size() > 255) throw TJetError("a table needs a name and 1..255 columns");
    for (const TTable& t : Tables)
      if (t.Name == name) throw TJetError("duplicate table " + std::string(name));
    TTable t;
    t.Name = std::string(name);
    t.System = system;
    t.TdefPage = tdefPage ? tdefPage : Allocate();
    for (TColumnDef& d : defs) {
      TColumn c;
      c.Fixed = IsFixed(d.Type);
      if (d.AutoNumber && d.Type != TColumnType::Long) throw TJetError("only a Long column can be an AutoNumber");
      if (d.Type == TColumnType::Text && (d.MaxChars < 1 || d.MaxChars > 255))
        throw TJetError("a Text column holds 1..255 characters");
      if (c.Fixed) {
        c.FixedOffset = static_cast<std::uint16_t>(t.FixedBytes);
        t.FixedBytes += FixedSize(d.Type);
      } else {
        c.VarIndex = static_cast<std::uint16_t>(t.VarCount++);
      }
      t.HasAuto |= d.AutoNumber;
      c.Def = std::move(d);
      t.Columns.push_back(std::move(c));
    }
    Tables.push_back(std::move(t));
    return static_cast<int>(Tables.size() - 1);
  }
};

// The password is encoded on a probe before the file is opened, so a bad password leaves no file;
// an existing file is truncated. The catalog is then added as table 0 on page 2, its columns in
// the order of the rows Finish builds.
TJetFileWriter::TJetFileWriter(const std::filesystem::path& path, const TFileOptions& options)
    : impl_(std::make_unique<TImpl>()) {
  impl_->Options = options;
  std::uint8_t probe[kJet4PasswordBytes];
  if (!EncodeJet4Password(options.Password, options.CreationDate, probe)) throw TJetError("password too long");
  impl_->Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (impl_->Fd < 0) throw TJetError("cannot create " + path.string() + ": " + std::strerror(errno));
  using C = TColumnType;
  impl_->AddTable("MSysObjects",
                  {
                      {"Id", C::Long},
                      {"ParentId", C::Long},
                      {"Name", C::Text, 255},
                      {"Type", C::Integer},
                      {"DateCreate", C::DateTime},
                      {"DateUpdate", C::DateTime},
                      {"Flags", C::Long},
                      {"Connect", C::Memo},
                      {"Database", C::Memo},
                      {"ForeignName", C::Text, 255},
                      {"Lv", C::Ole},
                      {"LvProp", C::Ole},
                      {"LvModule", C::Ole},
                      {"LvExtra", C::Ole},
                      {"Owner", C::Binary, 255},
                      {"RmtInfoShort", C::Binary, 255},
                      {"RmtInfoLong", C::Ole},
                  },
                  true, kCatalogPage);
}

// Destroying the writer before Finish closes the file as written so far, without maps, definitions
// or header.
TJetFileWriter::~TJetFileWriter() = default;

int TJetFileWriter::AddTable(std::string_view name, std::vector<TColumnDef> columns) {
  return impl_->AddTable(name, std::move(columns), false, 0);
}

// Index 0, the catalog, is refused: only Finish writes its rows.
void TJetFileWriter::AddRow(int table, std::span<const TValue> values) {
  if (impl_->Finished) throw TJetError("file already finished");
  if (table <= 0 || static_cast<std::size_t>(table) >= impl_->Tables.size()) throw TJetError("no such table");
  impl_->AddRow(impl_->Tables[static_cast<std::size_t>(table)], values);
}

// An unknown index gives 0 rather than an error. The catalog's count stays 0 until Finish.
std::uint64_t TJetFileWriter::RowCount(int table) const {
  if (table < 0 || static_cast<std::size_t>(table) >= impl_->Tables.size()) return 0;
  return impl_->Tables[static_cast<std::size_t>(table)].Rows;
}

void TJetFileWriter::Finish() {
  // A second call throws.
  if (impl_->Finished) throw TJetError("file already finished");
  impl_->Finish();
}

}  // namespace vedograf::jet

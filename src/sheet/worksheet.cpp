// Cells of a worksheet: compact storage, the range operations, reading the
// part and generating it again.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"
#include "sheet/zip_io.h"

namespace vedograf {

// ---- TPool ----

std::uint32_t TPool::Intern(std::string_view text) {
  // Returns the id already given to equal text, so equal strings share one slot. Otherwise the
  // text is appended and its id is its position. The index key views the pooled copy, not the
  // caller's text, so the caller's buffer may go away after the call.
  auto it = index_.find(text);
  if (it != index_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(items_.size());
  items_.emplace_back(text);
  index_.emplace(std::string_view(items_.back()), id);
  return id;
}

// Appends without touching index_, so the text may duplicate an existing entry and a later Intern
// of the same text will not find it. It gets a slot of its own.
std::uint32_t TPool::Add(std::string text) {
  const auto id = static_cast<std::uint32_t>(items_.size());
  items_.push_back(std::move(text));
  return id;
}

// The old text's index entry is erased only when it points to this id, because another id may own
// an equal text. emplace leaves an existing key alone, so if the new text is already interned
// elsewhere, Intern keeps returning that other id.
void TPool::Replace(std::uint32_t id, std::string text) {
  auto it = index_.find(std::string_view(items_[id]));
  if (it != index_.end() && it->second == id) index_.erase(it);
  items_[id] = std::move(text);
  index_.emplace(std::string_view(items_[id]), id);
}

// ---- cell storage ----

TRowData& TWorksheet::TImpl::Row(int row) {
  // Pending columns are turned into cells before any row is handed out, so later writes land on
  // top of them and are not overwritten at save. Rows are 1-based and the vector grows to exactly
  // row entries (row must be at least 1). Growing it invalidates references to other rows.
  if (!Pending.empty()) Settle();
  if (static_cast<int>(Rows.size()) < row) Rows.resize(static_cast<std::size_t>(row));
  return Rows[static_cast<std::size_t>(row) - 1];
}

// A row with customFormat wins over the column styles, and then the first matching column span
// wins. For example, row 5 with customFormat and style 3 gives 3; otherwise col 3 under a span
// min=2 max=4 style=7 gives 7; with neither it gives 0.
std::uint16_t TWorksheet::TImpl::DefaultStyle(int row, int col) const {
  if (row <= static_cast<int>(Rows.size())) {
    const TRowData& r = Rows[static_cast<std::size_t>(row) - 1];
    if (r.CustomFormat) return r.Style;
  }
  for (const TColStyle& c : ColStyles) {
    if (col >= c.Min && col <= c.Max) return c.Style;
  }
  return 0;
}

// Cells of a row are kept sorted by Col; both branches keep that order. A column past the last one
// appends, which is the cheap path for left-to-right filling. Otherwise a binary search finds the
// cell or its insertion point: with cells at 2 and 5, column 7 appends and column 3 is inserted
// between them. The returned reference lives only until the row's vector changes.
TCell& TWorksheet::TImpl::Cell(int row, int col) {
  std::vector<TCell>& cells = Row(row).Cells;
  if (cells.empty() || cells.back().Col < col) {
    TCell c{};
    c.Col = static_cast<std::uint16_t>(col);
    c.Style = DefaultStyle(row, col);
    c.Type = kCellBlank;
    cells.push_back(c);
    return cells.back();
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const TCell& c, int v) { return c.Col < v; });
  if (it != cells.end() && it->Col == col) return *it;
  TCell c{};
  c.Col = static_cast<std::uint16_t>(col);
  c.Style = DefaultStyle(row, col);
  c.Type = kCellBlank;
  return *cells.insert(it, c);
}

// Invalid bounds or a non-positive count do nothing. Row(lastRow) grows Rows once, so the loop can
// index every row directly.
void TWorksheet::TImpl::ReserveCells(int firstRow, int lastRow, int more) {
  if (firstRow < 1 || lastRow < firstRow || more < 1) return;
  if (!Pending.empty()) Settle();
  Row(lastRow);
  for (int r = firstRow; r <= lastRow; ++r) {
    std::vector<TCell>& cells = Rows[static_cast<std::size_t>(r) - 1].Cells;
    cells.reserve(cells.size() + static_cast<std::size_t>(more));
  }
}

// Settles first so values held by pending columns are seen as cells. Returns null for a row past
// Rows or a column with no stored cell. The pointer is valid until that row's cells change.
const TCell* TWorksheet::TImpl::FindCell(int row, int col) {
  if (!Pending.empty()) Settle();
  if (row < 1 || row > static_cast<int>(Rows.size())) return nullptr;
  const std::vector<TCell>& cells = Rows[static_cast<std::size_t>(row) - 1].Cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const TCell& c, int v) { return c.Col < v; });
  return (it != cells.end() && it->Col == col) ? &*it : nullptr;
}

// Pending is moved out and cleared before any Cell call, so Row, reached through Cell, sees no
// pending work and does not re-enter Settle. The clear is needed because a moved-from vector need
// not be empty. Each held row FirstRow..FirstRow+Count-1 gets its value written into a real cell
// by PendingCell.
void TWorksheet::TImpl::Settle() {
  std::vector<TPendingColumn> pending = std::move(Pending);
  Pending.clear();
  for (const TPendingColumn& p : pending) {
    for (int r = p.FirstRow; r < p.FirstRow + p.Count; ++r) PendingCell(p, r, Cell(r, p.Col));
  }
}

// ---- TWorksheet ----

TWorksheet::TWorksheet(TWorkbook& book) : TSheet(book, false), impl_(std::make_unique<TImpl>()) {}
// Defined here, where TImpl is complete, so the unique_ptr member can destroy it.
TWorksheet::~TWorksheet() = default;

// The name is resolved across the whole workbook, so a name that lives on another sheet is
// rejected rather than silently returned.
TRange TWorksheet::Range(std::string_view name) {
  CheckAlive();
  TRange r = Workbook().Range(name);
  if (&r.Worksheet() != this) {
    throw TOleError(kErrGeneric, "Имя " + std::string(name) + " относится к другому листу");
  }
  return r;
}

// Builds the bounding rectangle of both ranges: A1:B2 and C5 give rows 1..5 and columns 1..3, that
// is A1:C5. Both ranges must belong to this sheet.
TRange TWorksheet::Range(const TRange& a, const TRange& b) {
  CheckAlive();
  if (&a.Worksheet() != this || &b.Worksheet() != this) {
    throw TOleError(kErrGeneric, "Ячейки диапазона относятся к другому листу");
  }
  TArea area{std::min(a.Area().Row1, b.Area().Row1), std::min(a.Area().Col1, b.Area().Col1),
             std::max(a.Area().Row2, b.Area().Row2), std::max(a.Area().Col2, b.Area().Col2)};
  return TRange(*this, area);
}

// The bounds check here also guards every caller that builds ranges from cell pairs, such as
// SetColumn.
TRange TWorksheet::Cells(int row, int col) {
  CheckAlive();
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) {
    throw TOleError(kErrGeneric, "Ячейка вне листа: строка " + std::to_string(row) + ", столбец " + std::to_string(col));
  }
  return TRange(*this, TArea{row, col, row, col});
}

void TWorksheet::ReserveCells(int firstRow, int lastRow, int more) {
  CheckAlive();
  // Out-of-sheet bounds are clamped rather than rejected. The impl then ignores a range that ends
  // up empty.
  impl_->ReserveCells(std::max(firstRow, 1), std::min(lastRow, kMaxRows), std::min(more, kMaxCols));
}

namespace {

// The strings a block write interns, in its order: "#N/A" for the cells the
// block does not reach (none here), "#NUM!" at the first value that is no
// number. The pool is written whole, so the order shows in the file.
void AddPending(TWorkbook::TImpl& book, TWorksheet::TImpl& ws, TWorksheet::TImpl::TPendingColumn p) {
  // Interned even though this block has no unreached cells, so the pool order matches a block
  // write.
  book.Strings.Intern("#N/A");
  // A single NaN or infinity in either vector gives the whole column the id of "#NUM!" in
  // NumError.
  auto finite = [](auto v) { return std::isfinite(v); };
  if (!std::all_of(p.Floats.begin(), p.Floats.end(), finite) ||
      !std::all_of(p.Doubles.begin(), p.Doubles.end(), finite)) {
    p.NumError = book.Strings.Intern("#NUM!");
  }
  // A second column at the same place overwrites the first as cells would.
  for (const auto& q : ws.Pending) {
    // Settling every pending column turns the earlier same-column values into cells. The new
    // column then overwrites them at save, because a pending value replaces a stored cell at the
    // same place. This leaves at most one pending column per column number.
    if (q.Col == p.Col) {
      ws.Settle();
      break;
    }
  }
  // Rows is grown directly, not through Row, which would settle. The generator walks only ws.Rows,
  // so FirstRow 10 with Count 5 needs at least 14 rows for row 14 to be written.
  const auto last = static_cast<std::size_t>(p.FirstRow + p.Count - 1);
  if (ws.Rows.size() < last) ws.Rows.resize(last);
  ws.Pending.push_back(std::move(p));
}

// A column of float or double values, held as they are until the save.
template <class T>
TWorksheet::TImpl::TPendingColumn PendingColumn(int col, int firstRow, std::vector<T> values,
                                                std::vector<T> TWorksheet::TImpl::TPendingColumn::*slot) {
  // pointer-to-member slot chooses whether the values go to Floats or Doubles; Count is taken from
  // the vector before it is moved in.
  if (values.empty()) throw TOleError(kErrGeneric, "Пустой столбец значений");
  TWorksheet::TImpl::TPendingColumn p;
  p.Col = col;
  p.FirstRow = firstRow;
  p.Count = static_cast<int>(values.size());
  p.*slot = std::move(values);
  return p;
}

}  // namespace

TRange TWorksheet::SetColumn(int col, int firstRow, std::vector<float> values) {
  CheckAlive();
  TImpl::TPendingColumn p = PendingColumn(col, firstRow, std::move(values), &TImpl::TPendingColumn::Floats);
  // The range first: its cells are taken before the column is held.
  const TRange range = Range(Cells(firstRow, col), Cells(firstRow + p.Count - 1, col));
  AddPending(Workbook().Impl(), *impl_, std::move(p));
  return range;
}

TRange TWorksheet::SetColumn(int col, int firstRow, std::vector<double> values) {
  CheckAlive();
  // Same steps as the float overload, with the values kept as doubles.
  TImpl::TPendingColumn p = PendingColumn(col, firstRow, std::move(values), &TImpl::TPendingColumn::Doubles);
  const TRange range = Range(Cells(firstRow, col), Cells(firstRow + p.Count - 1, col));
  AddPending(Workbook().Impl(), *impl_, std::move(p));
  return range;
}

// The column holds only position and count, with neither Floats nor Doubles filled. What its cells
// receive is decided by PendingCell.
TRange TWorksheet::SetBlankColumn(int col, int firstRow, int count) {
  CheckAlive();
  if (count < 1) throw TOleError(kErrGeneric, "Пустой столбец значений");
  const TRange range = Range(Cells(firstRow, col), Cells(firstRow + count - 1, col));
  TImpl::TPendingColumn p;
  p.Col = col;
  p.FirstRow = firstRow;
  p.Count = count;
  AddPending(Workbook().Impl(), *impl_, std::move(p));
  return range;
}

// A row range spans columns 1..kMaxCols; EntireRow produces the same shape.
TRange TWorksheet::Rows(int row) {
  CheckAlive();
  if (row < 1 || row > kMaxRows) throw TOleError(kErrGeneric, "Строка вне листа: " + std::to_string(row));
  return TRange(*this, TArea{row, 1, row, kMaxCols});
}

// ---- TRange ----

TRange TRange::Offset(int rows, int cols) const {
  sheet_->CheckAlive();
  TArea a = area_;
  // Edges are summed in long long so a huge offset cannot overflow int before the bounds check.
  // For example, A1 offset by 2 rows and 1 column gives B3.
  const long long r1 = static_cast<long long>(a.Row1) + rows, r2 = static_cast<long long>(a.Row2) + rows;
  const long long c1 = static_cast<long long>(a.Col1) + cols, c2 = static_cast<long long>(a.Col2) + cols;
  if (r1 < 1 || r2 > kMaxRows || c1 < 1 || c2 > kMaxCols) {
    throw TOleError(kErrGeneric, "Смещение выходит за пределы листа");
  }
  a = TArea{static_cast<int>(r1), static_cast<int>(c1), static_cast<int>(r2), static_cast<int>(c2)};
  return TRange(*sheet_, a);
}

// Keeps the rows of this range and widens it to every column.
TRange TRange::EntireRow() const {
  sheet_->CheckAlive();
  return TRange(*sheet_, TArea{area_.Row1, 1, area_.Row2, kMaxCols});
}

namespace {

void Store(TWorkbook::TImpl& book, TCell& cell, const TValue& value) {
  // The cases follow the alternative order of TValue. Blank and empty-string values clear Num but
  // keep the cell's Style.
  switch (value.index()) {
    case 0:
      cell.Type = kCellBlank;
      cell.Num = 0;
      break;
    case 1: {
      const std::string& s = std::get<1>(value);
      if (s.empty()) {
        cell.Type = kCellBlank;
        cell.Num = 0;
      } else {
        cell.Type = kCellString;
        // Text goes through xml::FitCellText when xml::FitsCell rejects it, so the pool only
        // receives the fitted form.
        cell.Id = xml::FitsCell(s) ? book.Strings.Intern(s) : book.Strings.Intern(xml::FitCellText(s));
      }
      break;
    }
    case 2:
      cell.Type = kCellNumber;
      cell.Num = std::get<2>(value);
      break;
    case 3: {
      const double d = std::get<3>(value);
      // A non-finite double becomes the "#NUM!" error instead of a number, as pending columns do
      // at save.
      if (std::isfinite(d)) {
        cell.Type = kCellNumber;
        cell.Num = d;
      } else {
        cell.Type = kCellError;
        cell.Id = book.Strings.Intern("#NUM!");
      }
      break;
    }
    case 4: {
      const float f = std::get<4>(value);
      if (std::isfinite(f)) {
        // kCellFloat keeps the value in Num but marks it for float-width text when read back and
        // written.
        cell.Type = kCellFloat;
        cell.Num = f;
      } else {
        cell.Type = kCellError;
        cell.Id = book.Strings.Intern("#NUM!");
      }
      break;
    }
    case 5:
      cell.Type = kCellBool;
      cell.Num = std::get<5>(value) ? 1 : 0;
      break;
  }
}

// Whole rows as the object model sees them: a row range used as a cell area
// must not create 16384 cells per row for a scalar value.
void ForEachCell(const TArea& a, const std::function<void(int, int)>& f) {
  // Visits the area row by row, left to right. Each row's new cells therefore hit Cell's append
  // path.
  for (int r = a.Row1; r <= a.Row2; ++r) {
    for (int c = a.Col1; c <= a.Col2; ++c) f(r, c);
  }
}

std::string NumberText(double v, bool single) {
  // to_chars without a precision gives the shortest text that reads back exactly. With single, the
  // value prints as a float: 0.1f held in a double is 0.10000000149011612 but prints as 0.1.
  // Shortest double text fits well within 32 bytes.
  char buf[32];
  auto res = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                    : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Quotes and brackets of a formula must balance; the application refuses
// anything else and so do we, before a broken formula reaches a file.
bool FormulaBalanced(std::string_view f) {
  // Parentheses are counted only outside string literals and quoted sheet names. "=SUM(A1))" fails
  // as soon as the count goes negative; ="a(" passes because the bracket is inside a string. A
  // doubled quote in a sheet name like 'It''s' toggles twice and leaves the state unchanged.
  int paren = 0;
  bool inString = false, inSheet = false;
  for (char c : f) {
    if (inString) {
      if (c == '"') inString = false;  // "" toggles twice
      continue;
    }
    if (inSheet) {
      if (c == '\'') inSheet = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '\'') inSheet = true;
    else if (c == '(') ++paren;
    else if (c == ')' && --paren < 0) return false;
  }
  return !inString && !inSheet && paren == 0;
}

}  // namespace

void TRange::SetValue(const TValue& value) const {
  sheet_->CheckAlive();
  TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  TWorksheet::TImpl& ws = sheet_->Impl();
  // Every cell of the area is created if missing and gets the same value.
  ForEachCell(area_, [&](int r, int c) { Store(book, ws.Cell(r, c), value); });
}

void TRange::SetValue(const TValueArray& block) const {
  sheet_->CheckAlive();
  TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  TWorksheet::TImpl& ws = sheet_->Impl();
  // Interned before any Store, so "#N/A" precedes a "#NUM!" a block may add, matching the order
  // AddPending uses.
  const std::uint32_t na = book.Strings.Intern("#N/A");
  // Grows Rows to the bottom of the area once, and settles pending columns, before the
  // column-by-column loop.
  ws.Row(area_.Row2);
  // Column by column so that a tall block appends to each row's cells.
  for (int c = area_.Col1; c <= area_.Col2; ++c) {
    const int bc = c - area_.Col1;
    for (int r = area_.Row1; r <= area_.Row2; ++r) {
      const int br = r - area_.Row1;
      TCell& cell = ws.Cell(r, c);
      // Cells of the area beyond the block become #N/A errors. A 3x2 area filled from a 2x2 block
      // gets #N/A in both cells of its third row.
      if (br < block.Rows() && bc < block.Cols()) {
        Store(book, cell, block.At(br, bc));
      } else {
        cell.Type = kCellError;
        cell.Id = na;
      }
    }
  }
}

TValue TRange::Value() const {
  sheet_->CheckAlive();
  const TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  // Only the top-left cell of the range is read; a cell never created reads as an empty value.
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  if (c == nullptr) return {};
  switch (c->Type) {
    case kCellBlank: return {};
    case kCellNumber: return c->Num;
    case kCellFloat: return static_cast<float>(c->Num);
    case kCellString: return book.Strings.Get(c->Id);
    case kCellBool: return c->Num != 0;
    case kCellError: return book.Strings.Get(c->Id);
    // Formulas are stored in R1C1 form and are turned into A1 text relative to the top-left cell,
    // without a leading "=".
    case kCellFormula: return FormulaR1C1ToA1(book.Formulas.Get(c->Id), area_.Row1, area_.Col1);
  }
  return {};
}

void TRange::SetFormulaR1C1(std::string_view formula) const {
  sheet_->CheckAlive();
  // An empty formula clears the cells to blank rather than storing an empty string.
  if (formula.empty()) {
    SetValue(TValue{});
    return;
  }
  if (formula.front() != '=') {
    double d = 0;
    // Text without "=" is a number only when from_chars consumes all of it. "12.5" becomes 12.5,
    // while "12abc" stops at 'a' and stays text.
    const auto res = std::from_chars(formula.data(), formula.data() + formula.size(), d);
    // "inf" and "nan" read as numbers here but are texts to the application.
    if (res.ec == std::errc() && res.ptr == formula.data() + formula.size() && std::isfinite(d)) {
      SetValue(TValue{d});
    } else {
      SetValue(TValue{std::string(formula)});
    }
    return;
  }
  // A character XML cannot carry has no escape inside a formula.
  if (formula.size() < 2 || !FormulaBalanced(formula) || !xml::IsSafeText(formula)) {
    throw TOleError(kErrGeneric, "Ошибка в формуле " + std::string(formula));
  }
  TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  // Stored without "=" and interned, so one id serves every cell of the area. R1C1 relative
  // references mean the same text in each cell: "=R[-1]C+1" over B2:B4 refers to B1, B2 and B3 in
  // turn.
  const std::uint32_t id = book.Formulas.Intern(formula.substr(1));
  TWorksheet::TImpl& ws = sheet_->Impl();
  ForEachCell(area_, [&](int r, int c) {
    TCell& cell = ws.Cell(r, c);
    cell.Type = kCellFormula;
    cell.Id = id;
  });
}

// The inverse of SetFormulaR1C1 for the top-left cell. Numbers print in shortest form, booleans as
// TRUE or FALSE, and formulas get their "=" back.
std::string TRange::FormulaR1C1() const {
  sheet_->CheckAlive();
  const TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  if (c == nullptr) return {};
  switch (c->Type) {
    case kCellBlank: return {};
    case kCellNumber: return NumberText(c->Num, false);
    case kCellFloat: return NumberText(c->Num, true);
    case kCellString:
    case kCellError: return book.Strings.Get(c->Id);
    case kCellBool: return c->Num != 0 ? "TRUE" : "FALSE";
    case kCellFormula: return "=" + book.Formulas.Get(c->Id);
  }
  return {};
}

// Only formulas differ from FormulaR1C1; they are converted to A1 at the top-left cell's position.
std::string TRange::Formula() const {
  sheet_->CheckAlive();
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  if (c != nullptr && c->Type == kCellFormula) {
    return "=" + FormulaR1C1ToA1(sheet_->Workbook().Impl().Formulas.Get(c->Id), area_.Row1, area_.Col1);
  }
  return FormulaR1C1();
}

void TRange::AutoFill(const TRange& destination, int fillType) const {
  sheet_->CheckAlive();
  // Only fill type 1 is handled; any other value throws.
  if (fillType != 1) throw TOleError(kErrGeneric, "Неподдерживаемый тип заполнения " + std::to_string(fillType));
  const TArea& s = area_;
  const TArea& d = destination.Area();
  // The destination must start at the source's top-left, span the same columns and reach at least
  // as far down.
  if (&destination.Worksheet() != sheet_ || d.Row1 != s.Row1 || d.Col1 != s.Col1 || d.Col2 != s.Col2 ||
      d.Row2 < s.Row2) {
    throw TOleError(kErrGeneric, "Метод AutoFill: диапазон назначения не продолжает исходный");
  }
  TWorksheet::TImpl& ws = sheet_->Impl();
  // Pending columns become cells first so the copy sees their values.
  ws.Settle();
  const int height = s.Row2 - s.Row1 + 1;
  const bool wholeRows = s.Col1 == 1 && s.Col2 == kMaxCols;
  if (d.Row2 > s.Row2) ws.Row(d.Row2);  // rows vector is stable from here on
  for (int r = s.Row2 + 1; r <= d.Row2; ++r) {
    // Source rows repeat cyclically. With source rows 2..3 (height 2) and destination down to row
    // 7, rows 4, 5, 6 and 7 copy rows 2, 3, 2 and 3.
    const TRowData& src = ws.Rows[static_cast<std::size_t>(s.Row1 + (r - s.Row1) % height) - 1];
    TRowData& dst = ws.Rows[static_cast<std::size_t>(r) - 1];
    // Whole-row sources replace the entire row data, attributes and row style included.
    if (wholeRows) {
      dst = src;
      continue;
    }
    auto inCols = [&](const TCell& c) { return c.Col >= s.Col1 && c.Col <= s.Col2; };
    // Only the source's columns are replaced; cells of the destination row outside them stay. The
    // sort restores the column order Cell and FindCell rely on.
    std::erase_if(dst.Cells, inCols);
    for (const TCell& c : src.Cells) {
      if (inCols(c)) dst.Cells.push_back(c);
    }
    std::sort(dst.Cells.begin(), dst.Cells.end(), [](const TCell& a, const TCell& b) { return a.Col < b.Col; });
  }
  // Merged cells of the source rows are repeated; merges the copy overwrites go.
  pugi::xml_node root = ws.Doc.document_element();
  pugi::xml_node merges = xml::Child(root, "mergeCells");
  // Returns here only after the cells are copied; with no mergeCells element, or a destination
  // equal to the source, there is no merge to change.
  if (!merges || d.Row2 == s.Row2) return;
  std::vector<TArea> keep, add;
  for (pugi::xml_node m = merges.first_child(); m; m = m.next_sibling()) {
    TArea a;
    // A child that is no element or whose ref does not parse is neither kept nor re-added, so the
    // rewrite below drops it.
    if (m.type() != pugi::node_element || !ParseArea(m.attribute("ref").value(), a)) continue;
    // A merge reaching below the source and touching the destination rows and columns would clash
    // with the copied cells, so it is not kept.
    const bool overlapsDest = a.Row2 > s.Row2 && a.Row1 <= d.Row2 && a.Col2 >= s.Col1 && a.Col1 <= s.Col2;
    if (!overlapsDest) keep.push_back(a);
    const bool inSource = a.Row1 >= s.Row1 && a.Row2 <= s.Row2 && a.Col1 >= s.Col1 && a.Col2 <= s.Col2;
    if (inSource) {
      // A merge inside the source is repeated every height rows while it still fits. Source rows
      // 2..3 with merge A3:B3 and destination down to row 7 add A5:B5 and A7:B7.
      for (int shift = height; a.Row2 + shift <= d.Row2; shift += height) {
        add.push_back(TArea{a.Row1 + shift, a.Col1, a.Row2 + shift, a.Col2});
      }
    }
  }
  while (pugi::xml_node m = merges.first_child()) merges.remove_child(m);
  keep.insert(keep.end(), add.begin(), add.end());
  for (const TArea& a : keep) {
    std::string ref = CellName(a.Row1, a.Col1) + ":" + CellName(a.Row2, a.Col2);
    merges.append_child("mergeCell").append_attribute("ref").set_value(ref.c_str());
  }
  // count is rewritten to the number of mergeCell children now present.
  merges.attribute("count").set_value(static_cast<unsigned>(keep.size()));
}

// ---- reading the part ----

namespace {

// Letters, then digits. "B12" gives column B and row 12, while "B12x" fails because from_chars
// must consume the rest. A reference whose letters ColumnNumber maps to 0 is rejected.
bool ParseCellRef(std::string_view ref, int& row, int& col) {
  std::size_t i = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
  col = ColumnNumber(ref.substr(0, i));
  if (col == 0) return false;
  row = 0;
  const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  return res.ec == std::errc() && res.ptr == ref.data() + ref.size() && row >= 1 && row <= kMaxRows;
}

// Concatenates plain <t> text and the <t> of each rich-text run in order, then decodes it and fits
// it like any other cell text.
std::string InlineText(pugi::xml_node is) {
  std::string out;
  for (pugi::xml_node n : is.children()) {
    if (xml::LocalName(n) == "t") out += n.text().get();
    if (xml::LocalName(n) == "r") out += xml::Child(n, "t").text().get();
  }
  return xml::FitCellText(xml::DecodeSpreadsheetText(out));
}

}  // namespace

// The parsed document is kept in ws.Doc and later serves as the save template, so everything
// except the cell data survives unchanged.
void ParseWorksheet(TWorkbook::TImpl& book, TWorksheet& sheet, const std::string& data, const std::string& part,
                    const std::vector<std::uint32_t>& sst) {
  TWorksheet::TImpl& ws = sheet.Impl();
  xml::Load(ws.Doc, data, part);
  pugi::xml_node root = ws.Doc.document_element();
  if (pugi::xml_node cols = xml::Child(root, "cols")) {
    for (pugi::xml_node c : cols.children()) {
      if (c.type() != pugi::node_element || !c.attribute("style")) continue;
      // MaxStyle tracks the highest style index seen in columns, rows and cells.
      book.MaxStyle = std::max(book.MaxStyle, c.attribute("style").as_uint());
      ws.ColStyles.push_back({c.attribute("min").as_int(), c.attribute("max").as_int(),
                              static_cast<std::uint16_t>(c.attribute("style").as_uint())});
    }
  }
  pugi::xml_node sheetData = xml::Child(root, "sheetData");
  if (!sheetData) sheetData = root.insert_child_after("sheetData", xml::Child(root, "cols") ? xml::Child(root, "cols") : xml::Child(root, "sheetFormatPr"));
  std::map<unsigned, std::uint32_t> shared;  // shared formula group -> formula id
  int lastRow = 0;
  for (pugi::xml_node rowNode : sheetData.children()) {
    if (rowNode.type() != pugi::node_element || xml::LocalName(rowNode) != "row") continue;
    // A row without r follows the previous one; the first such row is row 1.
    int rowNum = rowNode.attribute("r").as_int(lastRow + 1);
    if (rowNum < 1 || rowNum > kMaxRows) throw TOleError(kErrFileOpen, "Неверный номер строки в " + part);
    lastRow = rowNum;
    TRowData& row = ws.Row(rowNum);
    // Row attributes other than r and spans are kept as escaped text and written back verbatim;
    // spans is not written again.
    for (pugi::xml_attribute a : rowNode.attributes()) {
      std::string_view n = a.name();
      if (n == "r" || n == "spans") continue;
      row.Attrs += ' ';
      row.Attrs += n;
      row.Attrs += "=\"";
      xml::AppendEscaped(row.Attrs, a.value(), true);
      row.Attrs += '"';
      if (n == "s") {
        row.Style = static_cast<std::uint16_t>(a.as_uint());
        book.MaxStyle = std::max(book.MaxStyle, a.as_uint());
      }
      if (n == "customFormat") row.CustomFormat = a.as_bool();
    }
    int lastCol = 0;
    for (pugi::xml_node c : rowNode.children()) {
      if (c.type() != pugi::node_element || xml::LocalName(c) != "c") continue;
      // A cell without r takes the column after the previous cell.
      int r = rowNum, col = lastCol + 1;
      if (pugi::xml_attribute ref = c.attribute("r")) {
        if (!ParseCellRef(ref.value(), r, col) || r != rowNum) {
          throw TOleError(kErrFileOpen, std::string("Неверная ссылка на ячейку ") + ref.value() + " в " + part);
        }
      }
      // Columns must strictly increase within a row, which leaves row.Cells sorted as Cell and
      // FindCell need.
      if (col <= lastCol || col > kMaxCols) throw TOleError(kErrFileOpen, "Неверный порядок ячеек в " + part);
      lastCol = col;
      TCell cell{};
      cell.Col = static_cast<std::uint16_t>(col);
      cell.Style = static_cast<std::uint16_t>(c.attribute("s").as_uint());
      book.MaxStyle = std::max(book.MaxStyle, c.attribute("s").as_uint());
      cell.Type = kCellBlank;
      const std::string_view t = c.attribute("t").value();
      pugi::xml_node f = xml::Child(c, "f");
      pugi::xml_node v = xml::Child(c, "v");
      if (f) {
        std::string_view text = f.text().get();
        const bool isShared = std::string_view(f.attribute("t").value()) == "shared";
        if (!text.empty()) {
          cell.Type = kCellFormula;
          // A1 text is converted to R1C1 at this cell, so cells of a shared group reuse the first
          // cell's id. A master B2 with "A1+1" stores "R[-1]C[-1]+1", and B3 reusing it means
          // A2+1.
          cell.Id = book.Formulas.Intern(FormulaA1ToR1C1(text, rowNum, col));
          if (isShared) shared[f.attribute("si").as_uint()] = cell.Id;
        } else if (isShared && shared.count(f.attribute("si").as_uint()) != 0) {
          cell.Type = kCellFormula;
          cell.Id = shared[f.attribute("si").as_uint()];
        }
      }
      if (cell.Type != kCellFormula) {
        if (t == "s") {
          const unsigned idx = v.text().as_uint();
          // The shared-string index is mapped through sst to pool ids; a missing value or an index
          // past sst leaves the cell blank.
          if (v && idx < sst.size()) {
            cell.Type = kCellString;
            cell.Id = sst[idx];
          }
        } else if (t == "inlineStr") {
          std::string s = InlineText(xml::Child(c, "is"));
          if (!s.empty()) {
            cell.Type = kCellString;
            cell.Id = book.Strings.Intern(s);
          }
        } else if (t == "str") {
          if (v) {
            cell.Type = kCellString;
            cell.Id = book.Strings.Intern(xml::FitCellText(xml::DecodeSpreadsheetText(v.text().get())));
          }
        } else if (t == "b") {
          if (v) {
            cell.Type = kCellBool;
            cell.Num = v.text().as_int() != 0 ? 1 : 0;
          }
        } else if (t == "e") {
          if (v) {
            cell.Type = kCellError;
            cell.Id = book.Strings.Intern(v.text().get());
          }
        } else if (v) {
          std::string_view s = v.text().get();
          double d = 0;
          const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
          // A non-finite number is not stored, and the cell stays blank.
          if (res.ec == std::errc() && std::isfinite(d)) {
            cell.Type = kCellNumber;
            cell.Num = d;
          }
        }
      }
      // A cell with neither value nor style carries nothing, so it is not stored.
      if (cell.Type == kCellBlank && cell.Style == 0) continue;
      row.Cells.push_back(cell);
    }
  }
  while (pugi::xml_node n = sheetData.first_child()) sheetData.remove_child(n);
  for (pugi::xml_attribute a = sheetData.first_attribute(); a;) {
    pugi::xml_attribute next = a.next_attribute();
    sheetData.remove_attribute(a);
    a = next;
  }
}

// A missing sheetViews is created only when selecting, with one view for workbook view 0.
void SetTabSelected(pugi::xml_node root, bool selected) {
  pugi::xml_node views = xml::Child(root, "sheetViews");
  if (!views && selected) {
    // sheetViews comes before the sheet's format and data.
    pugi::xml_node before = xml::Child(root, "sheetFormatPr");
    if (!before) before = xml::Child(root, "cols");
    if (!before) before = xml::Child(root, "sheetData");
    if (!before) before = xml::Child(root, "drawing");
    views = before ? root.insert_child_before("sheetViews", before) : root.append_child("sheetViews");
    views.append_child("sheetView").append_attribute("workbookViewId").set_value(0);
  }
  for (pugi::xml_node v : views.children()) {
    if (v.type() != pugi::node_element) continue;
    pugi::xml_attribute a = v.attribute("tabSelected");
    if (selected) {
      // Selecting marks the first element view and clears the flag on the others, while
      // deselecting clears every view.
      if (!a) a = v.prepend_attribute("tabSelected");
      a.set_value(1);
    } else if (a) {
      v.remove_attribute(a);
    }
    selected = false;  // only the first view of a sheet is the workbook's
  }
}

// ---- generating the part ----

namespace {

// A pull stream over the sheet's XML: the saved prefix, then rows generated about 256 KiB at a
// time, then the suffix. It holds references to the workbook and sheet, and pointers into Pending,
// so neither may change while it is read.
class TSheetStream : public IZipStream {
 public:
  TSheetStream(TWorkbook::TImpl& book, TWorksheet& sheet, bool selected) : book_(book), ws_(sheet.Impl()) {
    pugi::xml_node root = ws_.Doc.document_element();
    SetTabSelected(root, selected);
    // The used range.
    int r1 = 0, r2 = 0, c1 = kMaxCols + 1, c2 = 0;
    for (std::size_t i = 0; i < ws_.Rows.size(); ++i) {
      const auto& cells = ws_.Rows[i].Cells;
      if (cells.empty()) continue;
      if (r1 == 0) r1 = static_cast<int>(i) + 1;
      r2 = static_cast<int>(i) + 1;
      c1 = std::min<int>(c1, cells.front().Col);
      c2 = std::max<int>(c2, cells.back().Col);
    }
    for (const TWorksheet::TImpl::TPendingColumn& p : ws_.Pending) {
      pending_.push_back(&p);
      const int last = p.FirstRow + p.Count - 1;
      r1 = r1 == 0 ? p.FirstRow : std::min(r1, p.FirstRow);
      r2 = std::max(r2, last);
      c1 = std::min(c1, p.Col);
      c2 = std::max(c2, p.Col);
    }
    // Sorted by column so each row's active columns come out in column order for the merge in
    // WriteRow.
    std::sort(pending_.begin(), pending_.end(), [](auto* a, auto* b) { return a->Col < b->Col; });
    if (pugi::xml_node dim = xml::Child(root, "dimension")) {
      // An empty sheet is recorded as A1, and a single cell gets no colon part.
      std::string ref = r1 == 0 ? std::string("A1") : CellName(r1, c1);
      if (r1 != 0 && (r2 != r1 || c2 != c1)) ref += ":" + CellName(r2, c2);
      dim.attribute("ref").set_value(ref.c_str());
    }
    const std::string text = xml::Save(ws_.Doc);
    std::size_t at = text.find("<sheetData");
    // sheetData was emptied when read, so it saves as one empty tag, possibly with attributes.
    // Everything up to its '>' is replaced by an open tag.
    std::size_t end = at == std::string::npos ? std::string::npos : text.find('>', at);
    if (at == std::string::npos || end == std::string::npos) throw TOleError(kErrFileSave, "Нет данных листа");
    buf_ = text.substr(0, at);
    buf_ += "<sheetData>";
    suffix_ = "</sheetData>";
    suffix_ += text.substr(end + 1);
    // 26 one-letter plus 676 two-letter names give the 702 cached ones.
    for (int c = 1; c <= 702; ++c) cols_.push_back(ColumnName(c));  // A..ZZ cached
  }

  std::size_t Read(char* out, std::size_t size) override {
    while (buf_.size() - pos_ < size && !done_) Generate();
    const std::size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    // A fully consumed buffer is cleared so its storage is reused for the next chunk.
    if (pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    return n;
  }

 private:
  void Generate() {
    if (pos_ > 0) {
      // Consumed bytes are dropped before appending, so the buffer holds only unread text.
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    // 1 << 18 is 262144 bytes. Rows are written whole, so a chunk can pass the target by one row.
    const std::size_t target = buf_.size() + (1u << 18);
    while (buf_.size() < target) {
      if (row_ >= ws_.Rows.size()) {
        buf_ += suffix_;
        done_ = true;
        return;
      }
      // row_ counts from 0 while sheet rows count from 1.
      WriteRow(static_cast<int>(row_) + 1, ws_.Rows[row_]);
      ++row_;
    }
  }

  void AppendInt(long long v) {
    // 24 bytes cover any long long, which needs at most 20 characters with its sign.
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, res.ptr);
  }

  void WriteCellStart(const TCell& c, std::string_view rowDigits, bool next) {
    buf_ += "<c";
    if (!next) {
      buf_ += " r=\"";
      // Names up to ZZ come from the cache; wider columns are built each time.
      buf_ += c.Col <= 702 ? cols_[c.Col - 1] : ColumnName(c.Col);
      buf_ += rowDigits;
      buf_ += '"';
    }
    if (c.Style != 0) {
      buf_ += " s=\"";
      AppendInt(c.Style);
      buf_ += '"';
    }
  }

  void WriteRow(int r, const TRowData& row) {
    active_.clear();
    // active_ keeps pending_'s column order.
    for (const TWorksheet::TImpl::TPendingColumn* p : pending_) {
      if (r >= p->FirstRow && r < p->FirstRow + p->Count) active_.push_back(p);
    }
    // A row with no cells, no pending values and no kept attributes is not written at all.
    if (row.Cells.empty() && active_.empty() && row.Attrs.empty()) return;
    // A row or cell right after the previous one goes without its address,
    // which readers count on from there: the graph sheet's ever-changing
    // addresses were a third of its text and kept the compressor from
    // matching one row against the next.
    if (r == lastRow_ + 1) {
      buf_ += "<row";
    } else {
      buf_ += "<row r=\"";
      AppendInt(r);
      buf_ += '"';
    }
    // lastRow_ moves only for written rows, so after rows 1 and 2, a skipped row 3 makes row 4
    // carry r="4".
    lastRow_ = r;
    buf_ += row.Attrs;
    // A row with only attributes is closed at once as an empty element.
    if (row.Cells.empty() && active_.empty()) {
      buf_ += "/>";
      return;
    }
    buf_ += '>';
    char rowText[16];
    // Row digits are made once per row and appended to every cell address in it.
    const auto rowEnd = std::to_chars(rowText, rowText + sizeof rowText, r).ptr;
    const std::string_view rowDigits(rowText, static_cast<std::size_t>(rowEnd - rowText));
    int lastCol = 0;
    // The stored cells and the pending columns, merged by column; a pending
    // value lands in a stored cell with that cell's format.
    std::size_t ci = 0, pi = 0;
    const std::size_t cn = row.Cells.size(), pn = active_.size();
    while (ci < cn || pi < pn) {
      // A stored cell in a lower column goes first. At equal columns the pending value is written
      // into a copy of the stored cell, keeping its style.
      if (pi == pn || (ci < cn && row.Cells[ci].Col < active_[pi]->Col)) {
        WriteCell(r, row.Cells[ci++], rowDigits, lastCol);
        continue;
      }
      const TWorksheet::TImpl::TPendingColumn& p = *active_[pi++];
      TCell c{};
      if (ci < cn && row.Cells[ci].Col == p.Col) {
        c = row.Cells[ci++];
      } else {
        c.Col = static_cast<std::uint16_t>(p.Col);
        // A pending value with no stored cell takes the row's or column's default style, as a new
        // cell would.
        c.Style = ws_.DefaultStyle(r, p.Col);
      }
      TWorksheet::TImpl::PendingCell(p, r, c);
      WriteCell(r, c, rowDigits, lastCol);
    }
    buf_ += "</row>";
  }

  void WriteCell(int r, const TCell& c, std::string_view rowDigits, int& lastCol) {
    {
      // A cell right after the previous one omits its address; lastCol is advanced for every cell,
      // so a gap makes the next cell carry r.
      const bool next = c.Col == lastCol + 1;
      lastCol = c.Col;
      // Error and formula texts can be long and need escaping, so they go straight to buf_ rather
      // than the fixed buffer.
      if (c.Type == kCellError || c.Type == kCellFormula) {
        WriteCellStart(c, rowDigits, next);
        if (c.Type == kCellError) {
          buf_ += " t=\"e\"><v>";
          xml::AppendEscaped(buf_, book_.Strings.Get(c.Id));
          buf_ += "</v></c>";
        } else {
          buf_ += "><f>";
          // The stored R1C1 text becomes A1 at this cell, so one pooled formula gives each cell
          // its own references.
          xml::AppendEscaped(buf_, FormulaR1C1ToA1(book_.Formulas.Get(c.Id), r, c.Col));
          buf_ += "</f></c>";
        }
        return;
      }
      // The common cells are built in one small buffer and appended at once:
      // the volume graph has millions of them.
      char cell[128];
      // The buffer takes only short tag text, a column name, the row digits, the style number and
      // one number or pool id.
      char* p = cell;
      auto put = [&p](std::string_view t) {
        std::memcpy(p, t.data(), t.size());
        p += t.size();
      };
      put("<c");
      if (!next) {
        put(" r=\"");
        // A wide column's name is kept in spare_ so the reference stays valid while put copies it.
        const std::string& col = c.Col <= 702 ? cols_[c.Col - 1] : (spare_ = ColumnName(c.Col));
        put(col);
        put(rowDigits);
        *p++ = '"';
      }
      if (c.Style != 0) {
        put(" s=\"");
        p = std::to_chars(p, cell + sizeof cell, c.Style).ptr;
        *p++ = '"';
      }
      switch (c.Type) {
        case kCellBlank:
          put("/>");
          break;
        case kCellNumber:
        case kCellFloat:
          put("><v>");
          p = (c.Type == kCellFloat ? std::to_chars(p, cell + sizeof cell, static_cast<float>(c.Num))
                                    : std::to_chars(p, cell + sizeof cell, c.Num))
                  .ptr;
          put("</v></c>");
          break;
        case kCellString:
          put(" t=\"s\"><v>");
          // The pool id is written as the shared-string index, so the string pool must be saved
          // whole, in id order.
          p = std::to_chars(p, cell + sizeof cell, c.Id).ptr;
          put("</v></c>");
          break;
        case kCellBool:
          put(c.Num != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
          break;
        default:
          break;
      }
      buf_.append(cell, static_cast<std::size_t>(p - cell));
    }
  }

  TWorkbook::TImpl& book_;
  TWorksheet::TImpl& ws_;
  // buf_ holds generated text not yet read; suffix_ is the closing sheetData tag and the rest of
  // the document.
  std::string buf_, suffix_;
  // pos_ is the read position within buf_.
  std::size_t pos_ = 0;
  // row_ is the 0-based index of the next row to generate.
  std::size_t row_ = 0;
  int lastRow_ = 0;  // the last row written
  // Set once the suffix has been appended; no more text follows.
  bool done_ = false;
  std::vector<std::string> cols_;
  std::string spare_;  // a column name beyond the cached ones
  // These pointers point into ws_.Pending, which must not change while the stream is read.
  std::vector<const TWorksheet::TImpl::TPendingColumn*> pending_;  // by column
  std::vector<const TWorksheet::TImpl::TPendingColumn*> active_;   // those of the row being written
};

}  // namespace

// The stream references book and sheet, which must outlive it and stay unchanged until it is fully
// read.
std::unique_ptr<IZipStream> MakeSheetStream(TWorkbook::TImpl& book, TWorksheet& sheet, bool selected) {
  return std::make_unique<TSheetStream>(book, sheet, selected);
}

}  // namespace vedograf

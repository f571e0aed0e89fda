// Cells of a worksheet: compact storage and the range operations. Reading
// the part is in worksheet_read.cpp, generating it in worksheet_write.cpp.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"

namespace vedograf {

// ---- TPool ----

std::uint32_t TPool::Intern(std::string_view text) {
  // Returns the id already given to an equal text, so each distinct text is stored once; otherwise
  // the text is appended and its id is its position in items_.
  auto it = index_.find(text);
  if (it != index_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(items_.size());
  items_.emplace_back(text);
  // The key views the pooled copy, not the caller's text, so the key stays valid after the
  // caller's buffer is gone.
  index_.emplace(std::string_view(items_.back()), id);
  return id;
}

// Appends without consulting or updating index_, so an equal text added here gets a new id and a
// later Intern never returns it.
std::uint32_t TPool::Add(std::string text) {
  const auto id = static_cast<std::uint32_t>(items_.size());
  items_.push_back(std::move(text));
  return id;
}

void TPool::Replace(std::uint32_t id, std::string text) {
  // The index entry is dropped only if it points at this id, because an interned equal text may
  // own that key instead.
  auto it = index_.find(std::string_view(items_[id]));
  if (it != index_.end() && it->second == id) index_.erase(it);
  items_[id] = std::move(text);
  index_.emplace(std::string_view(items_[id]), id);
}

// ---- cell storage ----

TRowData& TWorksheet::TImpl::Row(int row) {
  // Pending columns become real cells before any row is handed out, so callers never see a row
  // that a held column would later overwrite.
  if (!Pending.empty()) Settle();
  // Rows is 1-based by index: row r lives at Rows[r-1], and the vector only grows. The caller must
  // pass row >= 1.
  if (static_cast<int>(Rows.size()) < row) Rows.resize(static_cast<std::size_t>(row));
  return Rows[static_cast<std::size_t>(row) - 1];
}

// A new cell takes the row's style when the row has a custom format, else the first column range
// covering it, else style 0. Rows beyond Rows.size() fall through to the column styles.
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

TCell& TWorksheet::TImpl::Cell(int row, int col) {
  std::vector<TCell>& cells = Row(row).Cells;
  // Cells of a row stay sorted by Col. Writing left to right hits this append path, which skips
  // the binary search.
  if (cells.empty() || cells.back().Col < col) {
    TCell c{};
    c.Col = static_cast<std::uint16_t>(col);
    c.Style = DefaultStyle(row, col);
    c.Type = kCellBlank;
    cells.push_back(c);
    return cells.back();
  }
  // Otherwise the existing cell is returned, or a blank one with the default style is inserted at
  // its sorted place.
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const TCell& c, int v) { return c.Col < v; });
  if (it != cells.end() && it->Col == col) return *it;
  TCell c{};
  c.Col = static_cast<std::uint16_t>(col);
  c.Style = DefaultStyle(row, col);
  c.Type = kCellBlank;
  return *cells.insert(it, c);
}

void TWorksheet::TImpl::ReserveCells(int firstRow, int lastRow, int more) {
  // Invalid or empty requests do nothing. Row(lastRow) below grows Rows so every row in the span
  // exists before reserving.
  if (firstRow < 1 || lastRow < firstRow || more < 1) return;
  if (!Pending.empty()) Settle();
  Row(lastRow);
  for (int r = firstRow; r <= lastRow; ++r) {
    std::vector<TCell>& cells = Rows[static_cast<std::size_t>(r) - 1].Cells;
    cells.reserve(cells.size() + static_cast<std::size_t>(more));
  }
}

// The pointer is valid only until that row's Cells vector changes. A row or column with no stored
// cell gives nullptr.
const TCell* TWorksheet::TImpl::FindCell(int row, int col) {
  if (!Pending.empty()) Settle();
  if (row < 1 || row > static_cast<int>(Rows.size())) return nullptr;
  const std::vector<TCell>& cells = Rows[static_cast<std::size_t>(row) - 1].Cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const TCell& c, int v) { return c.Col < v; });
  return (it != cells.end() && it->Col == col) ? &*it : nullptr;
}

void TWorksheet::TImpl::Settle() {
  // Pending is moved out and emptied first, because Cell() calls Row(), which would call Settle
  // again while Pending is non-empty.
  std::vector<TPendingColumn> pending = std::move(Pending);
  Pending.clear();
  for (const TPendingColumn& p : pending) {
    // Each held value is written into its cell in the order the columns were added.
    for (int r = p.FirstRow; r < p.FirstRow + p.Count; ++r) PendingCell(p, r, Cell(r, p.Col));
  }
}

// ---- TWorksheet ----

TWorksheet::TWorksheet(TWorkbook& book) : TSheet(book, false), impl_(std::make_unique<TImpl>()) {}
TWorksheet::~TWorksheet() = default;

TRange TWorksheet::Range(std::string_view name) {
  CheckAlive();
  // The workbook resolves the name, and a name that points at another sheet is refused.
  TRange r = Workbook().Range(name);
  if (&r.Worksheet() != this) {
    throw TOleError(kErrGeneric, "Имя " + std::string(name) + " относится к другому листу");
  }
  return r;
}

TRange TWorksheet::Range(const TRange& a, const TRange& b) {
  CheckAlive();
  if (&a.Worksheet() != this || &b.Worksheet() != this) {
    throw TOleError(kErrGeneric, "Ячейки диапазона относятся к другому листу");
  }
  // The result is the bounding box of both ranges. For example, B2 and D1 give rows 1..2 and
  // columns 2..4, which is B1:D2.
  TArea area{std::min(a.Area().Row1, b.Area().Row1), std::min(a.Area().Col1, b.Area().Col1),
             std::max(a.Area().Row2, b.Area().Row2), std::max(a.Area().Col2, b.Area().Col2)};
  return TRange(*this, area);
}

TRange TWorksheet::Cells(int row, int col) {
  CheckAlive();
  // Rows and columns are 1-based and bounded by kMaxRows and kMaxCols.
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) {
    throw TOleError(kErrGeneric, "Ячейка вне листа: строка " + std::to_string(row) + ", столбец " + std::to_string(col));
  }
  return TRange(*this, TArea{row, col, row, col});
}

void TWorksheet::ReserveCells(int firstRow, int lastRow, int more) {
  CheckAlive();
  // The span is clamped to the sheet before use. An empty span left after clamping is ignored by
  // the implementation.
  impl_->ReserveCells(std::max(firstRow, 1), std::min(lastRow, kMaxRows), std::min(more, kMaxCols));
}

namespace {

// The strings a block write interns, in its order: "#N/A" for the cells the
// block does not reach (none here), "#NUM!" at the first value that is no
// number. The pool is written whole, so the order shows in the file.
void AddPending(TWorkbook::TImpl& book, TWorksheet::TImpl& ws, TWorksheet::TImpl::TPendingColumn p) {
  // "#N/A" is interned on every call, even though a held column fills all of its cells, so the
  // pool order is the same as SetValue(block) produces.
  book.Strings.Intern("#N/A");
  auto finite = [](auto v) { return std::isfinite(v); };
  if (!std::all_of(p.Floats.begin(), p.Floats.end(), finite) ||
      !std::all_of(p.Doubles.begin(), p.Doubles.end(), finite)) {
    // NumError records the id of "#NUM!", which is interned only when some value is infinite or
    // NaN.
    p.NumError = book.Strings.Intern("#NUM!");
  }
  // A second column at the same place overwrites the first as cells would.
  for (const auto& q : ws.Pending) {
    if (q.Col == p.Col) {
      // Settling turns the earlier columns into cells, so the new column then overwrites them
      // instead of two held columns sharing a place.
      ws.Settle();
      break;
    }
  }
  const auto last = static_cast<std::size_t>(p.FirstRow + p.Count - 1);
  // Rows is grown to cover the column's last row without settling, so the writer's row loop
  // reaches these rows.
  if (ws.Rows.size() < last) ws.Rows.resize(last);
  ws.Pending.push_back(std::move(p));
}

// A column of float or double values, held as they are until the save.
template <class T>
TWorksheet::TImpl::TPendingColumn PendingColumn(int col, int firstRow, std::vector<T> values,
                                                std::vector<T> TWorksheet::TImpl::TPendingColumn::*slot) {
  // An empty vector is refused before any state changes.
  if (values.empty()) throw TOleError(kErrGeneric, "Пустой столбец значений");
  TWorksheet::TImpl::TPendingColumn p;
  p.Col = col;
  p.FirstRow = firstRow;
  p.Count = static_cast<int>(values.size());
  // The member pointer selects which vector, Floats or Doubles, receives the values.
  p.*slot = std::move(values);
  return p;
}

}  // namespace

TRange TWorksheet::SetColumn(int col, int firstRow, std::vector<float> values) {
  CheckAlive();
  TImpl::TPendingColumn p = PendingColumn(col, firstRow, std::move(values), &TImpl::TPendingColumn::Floats);
  // The range first: its cells are taken before the column is held.
  const TRange range = Range(Cells(firstRow, col), Cells(firstRow + p.Count - 1, col));
  // The Cells calls above throw for a column or end row outside the sheet, so a bad call leaves
  // Pending unchanged.
  AddPending(Workbook().Impl(), *impl_, std::move(p));
  return range;
}

TRange TWorksheet::SetColumn(int col, int firstRow, std::vector<double> values) {
  CheckAlive();
  TImpl::TPendingColumn p = PendingColumn(col, firstRow, std::move(values), &TImpl::TPendingColumn::Doubles);
  const TRange range = Range(Cells(firstRow, col), Cells(firstRow + p.Count - 1, col));
  AddPending(Workbook().Impl(), *impl_, std::move(p));
  return range;
}

// Only Col, FirstRow and Count are set; neither value vector is filled.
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

TRange TWorksheet::Rows(int row) {
  CheckAlive();
  if (row < 1 || row > kMaxRows) throw TOleError(kErrGeneric, "Строка вне листа: " + std::to_string(row));
  return TRange(*this, TArea{row, 1, row, kMaxCols});
}

// ---- TRange ----

TRange TRange::Offset(int rows, int cols) const {
  sheet_->CheckAlive();
  TArea a = area_;
  // The sums are done in long long so a huge offset cannot overflow int before the bounds check.
  // For example, B2:C3 offset by (-1, 0) gives B1:C2, while (-2, 0) gives r1 = 0 and throws.
  const long long r1 = static_cast<long long>(a.Row1) + rows, r2 = static_cast<long long>(a.Row2) + rows;
  const long long c1 = static_cast<long long>(a.Col1) + cols, c2 = static_cast<long long>(a.Col2) + cols;
  if (r1 < 1 || r2 > kMaxRows || c1 < 1 || c2 > kMaxCols) {
    throw TOleError(kErrGeneric, "Смещение выходит за пределы листа");
  }
  a = TArea{static_cast<int>(r1), static_cast<int>(c1), static_cast<int>(r2), static_cast<int>(c2)};
  return TRange(*sheet_, a);
}

TRange TRange::EntireRow() const {
  sheet_->CheckAlive();
  // Keeps the range's rows and widens the columns to the whole width of the sheet.
  return TRange(*sheet_, TArea{area_.Row1, 1, area_.Row2, kMaxCols});
}

namespace {

// A real that is no number (infinite, NaN) is stored as #NUM!.
template <class T>
void StoreReal(TWorkbook::TImpl& book, TCell& cell, T value, TCellType type) {
  if (std::isfinite(value)) {
    cell.Type = type;
    cell.Num = value;
  } else {
    // Num is left as it was; the error text is looked up through Id.
    cell.Type = kCellError;
    cell.Id = book.Strings.Intern("#NUM!");
  }
}

void Store(TWorkbook::TImpl& book, TCell& cell, const TValue& value) {
  switch (value.index()) {
    // The alternatives are handled by position in TValue: 0 empty, 1 string, 2 and 3 numbers, 4
    // float, 5 bool.
    case 0:
      cell.Type = kCellBlank;
      cell.Num = 0;
      break;
    case 1: {
      const std::string& s = std::get<1>(value);
      // An empty string is stored as a blank cell, not as a pooled text.
      if (s.empty()) {
        cell.Type = kCellBlank;
        cell.Num = 0;
      } else {
        cell.Type = kCellString;
        // Text that xml::FitsCell rejects is pooled in the form that xml::FitCellText returns.
        cell.Id = xml::FitsCell(s) ? book.Strings.Intern(s) : book.Strings.Intern(xml::FitCellText(s));
      }
      break;
    }
    case 2:
      cell.Type = kCellNumber;
      cell.Num = std::get<2>(value);
      break;
    case 3:
      StoreReal(book, cell, std::get<3>(value), kCellNumber);
      break;
    case 4:
      StoreReal(book, cell, std::get<4>(value), kCellFloat);
      break;
    case 5:
      cell.Type = kCellBool;
      cell.Num = std::get<5>(value) ? 1 : 0;
      break;
  }
}

// Whole rows as the object model sees them: a row range used as a cell area
// must not create 16384 cells per row for a scalar value.
void ForEachCell(const TArea& a, const std::function<void(int, int)>& f) {
  // Row-major over the inclusive area, creating every cell that f touches.
  for (int r = a.Row1; r <= a.Row2; ++r) {
    for (int c = a.Col1; c <= a.Col2; ++c) f(r, c);
  }
}

std::string NumberText(double v, bool single) {
  char buf[32];
  // to_chars without a precision gives the shortest text that reads back to the same value. Going
  // through float for single values makes 0.1f print as 0.1, not its double expansion.
  auto res = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                    : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Quotes and brackets of a formula must balance; the application refuses
// anything else and so do we, before a broken formula reaches a file.
bool FormulaBalanced(std::string_view f) {
  int paren = 0;
  bool inString = false, inSheet = false;
  for (char c : f) {
    if (inString) {
      // An escaped quote "" ends the string and reopens it at once, so it nets out as staying
      // inside the string.
      if (c == '"') inString = false;  // "" toggles twice
      continue;
    }
    if (inSheet) {
      if (c == '\'') inSheet = false;
      continue;
    }
    // Parentheses inside a string or a quoted sheet name are not counted. So =SUM('A(1'!B1)
    // balances, and a ')' before its '(' fails at once.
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
  // The same value is stored in every cell of the area.
  ForEachCell(area_, [&](int r, int c) { Store(book, ws.Cell(r, c), value); });
}

void TRange::SetValue(const TValueArray& block) const {
  sheet_->CheckAlive();
  TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  TWorksheet::TImpl& ws = sheet_->Impl();
  // Interned once, before the loop, for the cells the block does not cover.
  const std::uint32_t na = book.Strings.Intern("#N/A");
  // Growing Rows to the last row up front also settles pending columns once, rather than inside
  // the loop.
  ws.Row(area_.Row2);
  // Column by column so that a tall block appends to each row's cells.
  for (int c = area_.Col1; c <= area_.Col2; ++c) {
    const int bc = c - area_.Col1;
    for (int r = area_.Row1; r <= area_.Row2; ++r) {
      const int br = r - area_.Row1;
      TCell& cell = ws.Cell(r, c);
      // Cells outside the block's size get #N/A. For example, a 2x1 block written to A1:B3 leaves
      // column B and row 3 as #N/A.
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
  // Only the top-left cell of the range is read.
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  if (c == nullptr) return {};
  switch (c->Type) {
    case kCellBlank: return {};
    case kCellNumber: return c->Num;
    case kCellFloat: return static_cast<float>(c->Num);
    case kCellString: return book.Strings.Get(c->Id);
    case kCellBool: return c->Num != 0;
    case kCellError: return book.Strings.Get(c->Id);
    // Formulas are stored in R1C1 form and are shown in A1 form relative to the top-left cell.
    case kCellFormula: return FormulaR1C1ToA1(book.Formulas.Get(c->Id), area_.Row1, area_.Col1);
  }
  return {};
}

void TRange::SetFormulaR1C1(std::string_view formula) const {
  sheet_->CheckAlive();
  // An empty text clears the range to blanks.
  if (formula.empty()) {
    SetValue(TValue{});
    return;
  }
  if (formula.front() != '=') {
    double d = 0;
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
  // The pooled text drops the leading '='. Every cell shares one id because an R1C1 formula reads
  // the same from any cell.
  const std::uint32_t id = book.Formulas.Intern(formula.substr(1));
  TWorksheet::TImpl& ws = sheet_->Impl();
  ForEachCell(area_, [&](int r, int c) {
    TCell& cell = ws.Cell(r, c);
    cell.Type = kCellFormula;
    cell.Id = id;
  });
}

std::string TRange::FormulaR1C1() const {
  sheet_->CheckAlive();
  const TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  if (c == nullptr) return {};
  switch (c->Type) {
    case kCellBlank: return {};
    // The numbers use the same shortest round-trip text as NumberText, in single precision for
    // float cells.
    case kCellNumber: return NumberText(c->Num, false);
    case kCellFloat: return NumberText(c->Num, true);
    case kCellString:
    case kCellError: return book.Strings.Get(c->Id);
    case kCellBool: return c->Num != 0 ? "TRUE" : "FALSE";
    case kCellFormula: return "=" + book.Formulas.Get(c->Id);
  }
  return {};
}

std::string TRange::Formula() const {
  sheet_->CheckAlive();
  const TCell* c = sheet_->Impl().FindCell(area_.Row1, area_.Col1);
  // Only formulas differ from FormulaR1C1; every other type yields the same text.
  if (c != nullptr && c->Type == kCellFormula) {
    return "=" + FormulaR1C1ToA1(sheet_->Workbook().Impl().Formulas.Get(c->Id), area_.Row1, area_.Col1);
  }
  return FormulaR1C1();
}

void TRange::SetNumberFormat(std::string_view code) const {
  sheet_->CheckAlive();
  if (code.empty() || !xml::IsSafeText(code)) throw TOleError(kErrGeneric, "Недопустимый формат " + xml::SafeText(code));
  TWorkbook::TImpl& book = sheet_->Workbook().Impl();
  TWorksheet::TImpl& ws = sheet_->Impl();
  const std::string text(code);
  // Cells are created across the whole area, so blank cells also get the new format.
  ForEachCell(area_, [&](int r, int c) {
    TCell& cell = ws.Cell(r, c);
    cell.Style = book.StyleWithFormat(cell.Style, text);
  });
}

void TRange::AutoFill(const TRange& destination, int fillType) const {
  sheet_->CheckAlive();
  // Only fill type 1 is accepted. The destination must start at the source's top-left, span the
  // same columns and end at or below it.
  if (fillType != 1) throw TOleError(kErrGeneric, "Неподдерживаемый тип заполнения " + std::to_string(fillType));
  const TArea& s = area_;
  const TArea& d = destination.Area();
  if (&destination.Worksheet() != sheet_ || d.Row1 != s.Row1 || d.Col1 != s.Col1 || d.Col2 != s.Col2 ||
      d.Row2 < s.Row2) {
    throw TOleError(kErrGeneric, "Метод AutoFill: диапазон назначения не продолжает исходный");
  }
  TWorksheet::TImpl& ws = sheet_->Impl();
  // Settling first makes pending columns ordinary cells, so they are copied like the rest.
  ws.Settle();
  const int height = s.Row2 - s.Row1 + 1;
  const bool wholeRows = s.Col1 == 1 && s.Col2 == kMaxCols;
  // Rows is grown once before any reference into it is taken, so the src and dst references below
  // are never invalidated by a resize.
  if (d.Row2 > s.Row2) ws.Row(d.Row2);  // rows vector is stable from here on
  for (int r = s.Row2 + 1; r <= d.Row2; ++r) {
    // Source rows repeat cyclically. For source rows 2..3 (height 2), destination rows 4, 5 and 6
    // copy rows 2, 3 and 2.
    const TRowData& src = ws.Rows[static_cast<std::size_t>(s.Row1 + (r - s.Row1) % height) - 1];
    TRowData& dst = ws.Rows[static_cast<std::size_t>(r) - 1];
    if (wholeRows) {
      // For whole-row ranges the entire row is copied, its attributes included.
      dst = src;
      continue;
    }
    auto inCols = [&](const TCell& c) { return c.Col >= s.Col1 && c.Col <= s.Col2; };
    // Only cells inside the range's columns are replaced. Re-sorting restores the Col order that
    // Cell and FindCell rely on.
    std::erase_if(dst.Cells, inCols);
    for (const TCell& c : src.Cells) {
      if (inCols(c)) dst.Cells.push_back(c);
    }
    std::sort(dst.Cells.begin(), dst.Cells.end(), [](const TCell& a, const TCell& b) { return a.Col < b.Col; });
  }
  // Merged cells of the source rows are repeated; merges the copy overwrites go.
  pugi::xml_node root = ws.Doc.document_element();
  pugi::xml_node merges = xml::Child(root, "mergeCells");
  if (!merges || d.Row2 == s.Row2) return;
  std::vector<TArea> keep, add;
  for (pugi::xml_node m = merges.first_child(); m; m = m.next_sibling()) {
    TArea a;
    if (m.type() != pugi::node_element || !ParseArea(m.attribute("ref").value(), a)) continue;
    // A merge that reaches any destination row below the source and overlaps its columns is
    // dropped.
    const bool overlapsDest = a.Row2 > s.Row2 && a.Row1 <= d.Row2 && a.Col2 >= s.Col1 && a.Col1 <= s.Col2;
    if (!overlapsDest) keep.push_back(a);
    const bool inSource = a.Row1 >= s.Row1 && a.Row2 <= s.Row2 && a.Col1 >= s.Col1 && a.Col2 <= s.Col2;
    if (inSource) {
      // Each merge lying wholly in the source is repeated every height rows while it fits. For a
      // merge A2:B2 over source rows 2..3 filled to row 7, this adds A4:B4 and A6:B6.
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
  // The count attribute is set to the number of merges written.
  merges.attribute("count").set_value(static_cast<unsigned>(keep.size()));
}

}  // namespace vedograf

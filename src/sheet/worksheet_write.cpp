// Generating a worksheet part while the zip is written, and the parts of the
// sheet's XML the writers change beside its cells (tab selection, footer).

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"
#include "sheet/zip_io.h"

namespace vedograf {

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

using TPendingColumn = TWorksheet::TImpl::TPendingColumn;

// The sheet's XML in blocks of rows, made on several threads at once: the
// first block leads with the part's start, the last ends with its end, and
// the text of every block but the first depends only on which row was
// written last before it.
class TSheetStream : public IZipStream {
 public:
  TSheetStream(const TWorkbook::TImpl& book, TWorksheet& sheet, bool selected, std::size_t blockCells)
      : book_(book), ws_(sheet.Impl()) {
    pugi::xml_node root = sheet.Impl().Doc.document_element();
    SetTabSelected(root, selected);
    for (const TPendingColumn& p : ws_.Pending) pending_.push_back(&p);
    std::sort(pending_.begin(), pending_.end(), [](auto* a, auto* b) { return a->Col < b->Col; });
    if (pugi::xml_node dim = xml::Child(root, "dimension")) dim.attribute("ref").set_value(UsedRange().c_str());
    const std::string text = xml::Save(ws_.Doc);
    std::size_t at = text.find("<sheetData");
    std::size_t end = at == std::string::npos ? std::string::npos : text.find('>', at);
    if (at == std::string::npos || end == std::string::npos) throw TOleError(kErrFileSave, "Нет данных листа");
    prefix_ = text.substr(0, at);
    prefix_ += "<sheetData>";
    suffix_ = "</sheetData>";
    suffix_ += text.substr(end + 1);
    for (int c = 1; c <= 702; ++c) cols_.push_back(ColumnName(c));  // A..ZZ cached
    Split(blockCells);
  }

  std::size_t Count() const override { return blocks_.size(); }
  void Make(std::size_t i, std::string& out) const override;

 private:
  friend class TRowWriter;

  // Rows [First, End) (0-based), and the row (1-based, 0 for none) written
  // last before them.
  struct TBlock {
    std::size_t First, End;
    int LastRow;
  };

  std::string UsedRange() const {
    int r1 = 0, r2 = 0, c1 = kMaxCols + 1, c2 = 0;
    for (std::size_t i = 0; i < ws_.Rows.size(); ++i) {
      const auto& cells = ws_.Rows[i].Cells;
      if (cells.empty()) continue;
      if (r1 == 0) r1 = static_cast<int>(i) + 1;
      r2 = static_cast<int>(i) + 1;
      c1 = std::min<int>(c1, cells.front().Col);
      c2 = std::max<int>(c2, cells.back().Col);
    }
    for (const TPendingColumn* p : pending_) {
      const int last = p->FirstRow + p->Count - 1;
      r1 = r1 == 0 ? p->FirstRow : std::min(r1, p->FirstRow);
      r2 = std::max(r2, last);
      c1 = std::min(c1, p->Col);
      c2 = std::max(c2, p->Col);
    }
    std::string ref = r1 == 0 ? std::string("A1") : CellName(r1, c1);
    if (r1 != 0 && (r2 != r1 || c2 != c1)) ref += ":" + CellName(r2, c2);
    return ref;
  }

  // Blocks of about `blockCells` cells. By default a megabyte or two of
  // text each: large enough that the compressor loses little by starting
  // afresh, small enough that the two threads share a sheet evenly and hold
  // little.
  void Split(std::size_t blockCells) {
    TBlock block{0, 0, 0};
    int lastRow = 0;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < ws_.Rows.size(); ++i) {
      const TRowData& row = ws_.Rows[i];
      const int r = static_cast<int>(i) + 1;
      std::size_t active = 0;
      for (const TPendingColumn* p : pending_) active += r >= p->FirstRow && r < p->FirstRow + p->Count ? 1 : 0;
      if (row.Cells.empty() && active == 0 && row.Attrs.empty()) continue;  // not written
      cells += row.Cells.size() + active + 1;
      lastRow = r;
      if (cells >= blockCells) {
        block.End = i + 1;
        blocks_.push_back(block);
        block = {i + 1, 0, lastRow};
        cells = 0;
      }
    }
    block.End = ws_.Rows.size();
    if (blocks_.empty() || block.First < block.End) blocks_.push_back(block);
  }

  const TWorkbook::TImpl& book_;
  const TWorksheet::TImpl& ws_;
  std::string prefix_, suffix_;
  std::vector<std::string> cols_;
  std::vector<const TPendingColumn*> pending_;  // by column
  std::vector<TBlock> blocks_;
};

// One block's rows as XML, appended to `out`.
class TRowWriter {
 public:
  TRowWriter(const TSheetStream& sheet, std::string& out, int lastRow)
      : sheet_(sheet), book_(sheet.book_), ws_(sheet.ws_), cols_(sheet.cols_), buf_(out), lastRow_(lastRow) {}

  void WriteRow(int r, const TRowData& row) {
    active_.clear();
    for (const TPendingColumn* p : sheet_.pending_) {
      if (r >= p->FirstRow && r < p->FirstRow + p->Count) active_.push_back(p);
    }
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
    lastRow_ = r;
    buf_ += row.Attrs;
    if (row.Cells.empty() && active_.empty()) {
      buf_ += "/>";
      return;
    }
    buf_ += '>';
    char rowText[16];
    const auto rowEnd = std::to_chars(rowText, rowText + sizeof rowText, r).ptr;
    const std::string_view rowDigits(rowText, static_cast<std::size_t>(rowEnd - rowText));
    int lastCol = 0;
    // The stored cells and the pending columns, merged by column; a pending
    // value lands in a stored cell with that cell's format.
    std::size_t ci = 0, pi = 0;
    const std::size_t cn = row.Cells.size(), pn = active_.size();
    while (ci < cn || pi < pn) {
      if (pi == pn || (ci < cn && row.Cells[ci].Col < active_[pi]->Col)) {
        WriteCell(r, row.Cells[ci++], rowDigits, lastCol);
        continue;
      }
      const TPendingColumn& p = *active_[pi++];
      TCell c{};
      if (ci < cn && row.Cells[ci].Col == p.Col) {
        c = row.Cells[ci++];
      } else {
        c.Col = static_cast<std::uint16_t>(p.Col);
        c.Style = ws_.DefaultStyle(r, p.Col);
      }
      TWorksheet::TImpl::PendingCell(p, r, c);
      WriteCell(r, c, rowDigits, lastCol);
    }
    buf_ += "</row>";
  }

 private:
  void WriteCell(int r, const TCell& c, std::string_view rowDigits, int& lastCol) {
    {
      const bool next = c.Col == lastCol + 1;
      lastCol = c.Col;
      if (c.Type == kCellError || c.Type == kCellFormula) {
        WriteCellStart(c, rowDigits, next);
        if (c.Type == kCellError) {
          buf_ += " t=\"e\"><v>";
          xml::AppendEscaped(buf_, book_.Strings.Get(c.Id));
          buf_ += "</v></c>";
        } else {
          buf_ += "><f>";
          xml::AppendEscaped(buf_, FormulaR1C1ToA1(book_.Formulas.Get(c.Id), r, c.Col));
          buf_ += "</f></c>";
        }
        return;
      }
      // The common cells are built in one small buffer and appended at once:
      // the volume graph has millions of them.
      char cell[128];
      char* p = cell;
      auto put = [&p](std::string_view t) {
        std::memcpy(p, t.data(), t.size());
        p += t.size();
      };
      put("<c");
      if (!next) {
        put(" r=\"");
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

  void AppendInt(long long v) {
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, res.ptr);
  }

  void WriteCellStart(const TCell& c, std::string_view rowDigits, bool next) {
    buf_ += "<c";
    if (!next) {
      buf_ += " r=\"";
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

  const TSheetStream& sheet_;
  const TWorkbook::TImpl& book_;
  const TWorksheet::TImpl& ws_;
  const std::vector<std::string>& cols_;
  std::string& buf_;
  int lastRow_;       // the last row written
  std::string spare_;  // a column name beyond the cached ones
  std::vector<const TPendingColumn*> active_;  // the pending columns of the row being written
};

void TSheetStream::Make(std::size_t i, std::string& out) const {
  const TBlock& block = blocks_[i];
  out.clear();
  if (i == 0) out = prefix_;
  TRowWriter writer(*this, out, block.LastRow);
  for (std::size_t row = block.First; row < block.End; ++row) writer.WriteRow(static_cast<int>(row) + 1, ws_.Rows[row]);
  if (i + 1 == blocks_.size()) out += suffix_;
}

}  // namespace

std::unique_ptr<IZipStream> MakeSheetStream(TWorkbook::TImpl& book, TWorksheet& sheet, bool selected,
                                            std::size_t blockCells) {
  return std::make_unique<TSheetStream>(book, sheet, selected, blockCells);
}

// ---- the printed footer ----

namespace {

// The start of the next part code (&L, &C, &R) at or after `from` in a
// header or footer text, or npos; "&&" is a printed ampersand.
std::size_t NextPartCode(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    const char c = text[i + 1];
    if (c == 'L' || c == 'C' || c == 'R') return i;
    ++i;  // "&&" and the other codes
  }
  return std::string_view::npos;
}

}  // namespace

void TWorksheet::SetRightFooter(std::string_view text) {
  CheckAlive();
  pugi::xml_node root = impl_->Doc.document_element();
  const std::string_view rootName = root.name();
  const std::string prefix(rootName.substr(0, rootName.find(':') + 1));
  pugi::xml_node hf = xml::Child(root, "headerFooter");
  if (!hf) {
    pugi::xml_node before;
    for (pugi::xml_node c : root.children()) {
      static constexpr std::string_view kAfter[] = {"rowBreaks", "colBreaks", "customProperties", "cellWatches",
                                                    "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
                                                    "legacyDrawingHF", "drawingHF", "picture", "oleObjects",
                                                    "controls", "webPublishItems", "tableParts", "extLst"};
      if (c.type() == pugi::node_element && std::find(std::begin(kAfter), std::end(kAfter), xml::LocalName(c)) != std::end(kAfter)) {
        before = c;
        break;
      }
    }
    const std::string name = prefix + "headerFooter";
    hf = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
  }
  pugi::xml_node footer = xml::Child(hf, "oddFooter");
  if (!footer) {
    const std::string name = prefix + "oddFooter";
    pugi::xml_node header = xml::Child(hf, "oddHeader");
    footer = header ? hf.insert_child_after(name.c_str(), header) : hf.prepend_child(name.c_str());
  }
  const std::string old = footer.text().get();
  // The old right part goes, its leading font codes (&8, &"Arial,Bold")
  // stay for the new text.
  std::string kept, codes;
  std::size_t at = 0;
  for (std::size_t part; (part = NextPartCode(old, at)) != std::string::npos;) {
    std::size_t end = NextPartCode(old, part + 2);
    if (end == std::string::npos) end = old.size();
    if (old[part + 1] == 'R') {
      kept.append(old, at, part - at);
      std::size_t i = part + 2;
      while (i + 1 < end && old[i] == '&') {
        std::size_t j = i + 1;
        if (old[j] == '"') {
          j = old.find('"', j + 1);
          j = j == std::string::npos || j >= end ? end : j + 1;
        } else {
          while (j < end && old[j] >= '0' && old[j] <= '9') ++j;
          if (j == i + 1) break;  // no font code
        }
        i = j;
      }
      codes.assign(old, part + 2, i - part - 2);
    } else {
      kept.append(old, at, end - at);
    }
    at = end;
  }
  kept.append(old, at, std::string::npos);
  std::string printed;
  for (char c : xml::SafeText(text)) {
    printed += c;
    if (c == '&') printed += '&';
  }
  // A size code runs on into digits that follow it.
  if (!codes.empty() && codes.back() >= '0' && codes.back() <= '9' && !printed.empty() && printed.front() >= '0' &&
      printed.front() <= '9') {
    codes += ' ';
  }
  footer.text().set((kept + "&R" + codes + printed).c_str());
}

}  // namespace vedograf

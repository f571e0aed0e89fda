// Reading a worksheet part of the template into compact cells.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"

namespace vedograf {

namespace {

bool ParseCellRef(std::string_view ref, int& row, int& col) {
  std::size_t i = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
  col = ColumnNumber(ref.substr(0, i));
  if (col == 0) return false;
  row = 0;
  const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // The digits must run to the end of the text; a sign or a row outside 1..kMaxRows is refused by
  // the range check.
  return res.ec == std::errc() && res.ptr == ref.data() + ref.size() && row >= 1 && row <= kMaxRows;
}

std::string InlineText(pugi::xml_node is) {
  std::string out;
  for (pugi::xml_node n : is.children()) {
    // Plain text and the text of each rich run are joined in document order before decoding.
    if (xml::LocalName(n) == "t") out += n.text().get();
    if (xml::LocalName(n) == "r") out += xml::Child(n, "t").text().get();
  }
  return xml::FitCellText(xml::DecodeSpreadsheetText(out));
}

// The reading of one part: the workbook's pools, the file's string table,
// and the shared formulas met so far.
struct TSheetReader {
  TWorkbook::TImpl& Book;
  const std::string& Part;
  // Maps the file's shared string index to an id in the workbook's string pool.
  const std::vector<std::uint32_t>& Sst;
  std::map<unsigned, std::uint32_t> Shared;  // shared formula group -> formula id

  void ReadRowAttributes(pugi::xml_node rowNode, TRowData& row);
  void ReadRow(pugi::xml_node rowNode, int rowNum, TRowData& row);
  bool ReadFormula(pugi::xml_node f, int row, int col, TCell& cell);
  void ReadValue(pugi::xml_node c, TCell& cell);
};

// The row's attributes other than its number and spans are kept as text and
// written back as they were.
void TSheetReader::ReadRowAttributes(pugi::xml_node rowNode, TRowData& row) {
  for (pugi::xml_attribute a : rowNode.attributes()) {
    std::string_view n = a.name();
    if (n == "r" || n == "spans") continue;
    // Each kept attribute is stored as ` name="value"` with the value escaped, ready to paste into
    // the generated <row>.
    row.Attrs += ' ';
    row.Attrs += n;
    row.Attrs += "=\"";
    xml::AppendEscaped(row.Attrs, a.value(), true);
    row.Attrs += '"';
    if (n == "s") {
      // The row style is also tracked in MaxStyle, and is used for new cells only when
      // customFormat is set.
      row.Style = static_cast<std::uint16_t>(a.as_uint());
      Book.MaxStyle = std::max(Book.MaxStyle, a.as_uint());
    }
    if (n == "customFormat") row.CustomFormat = a.as_bool();
  }
}

void TSheetReader::ReadRow(pugi::xml_node rowNode, int rowNum, TRowData& row) {
  int lastCol = 0;
  for (pugi::xml_node c : rowNode.children()) {
    if (c.type() != pugi::node_element || xml::LocalName(c) != "c") continue;
    // A cell without an r attribute is taken to be the one right after the previous cell.
    int r = rowNum, col = lastCol + 1;
    if (pugi::xml_attribute ref = c.attribute("r")) {
      if (!ParseCellRef(ref.value(), r, col) || r != rowNum) {
        throw TOleError(kErrFileOpen, std::string("Неверная ссылка на ячейку ") + ref.value() + " в " + Part);
      }
    }
    // Columns must strictly ascend, which keeps Cells sorted as the binary searches in Cell and
    // FindCell require.
    if (col <= lastCol || col > kMaxCols) throw TOleError(kErrFileOpen, "Неверный порядок ячеек в " + Part);
    lastCol = col;
    TCell cell{};
    cell.Col = static_cast<std::uint16_t>(col);
    cell.Style = static_cast<std::uint16_t>(c.attribute("s").as_uint());
    Book.MaxStyle = std::max(Book.MaxStyle, c.attribute("s").as_uint());
    cell.Type = kCellBlank;
    if (!ReadFormula(xml::Child(c, "f"), rowNum, col, cell)) ReadValue(c, cell);
    // Blank unstyled cells are not stored; they would be written back as nothing.
    if (cell.Type == kCellBlank && cell.Style == 0) continue;
    row.Cells.push_back(cell);
  }
}

// A formula, or a later cell of a shared formula's group; false when the
// cell has none (its cached value is read instead).
bool TSheetReader::ReadFormula(pugi::xml_node f, int row, int col, TCell& cell) {
  if (!f) return false;
  std::string_view text = f.text().get();
  const bool isShared = std::string_view(f.attribute("t").value()) == "shared";
  if (!text.empty()) {
    cell.Type = kCellFormula;
    // The master formula is stored in R1C1 form relative to its own cell, so the group's other
    // cells can share the same id unchanged.
    cell.Id = Book.Formulas.Intern(FormulaA1ToR1C1(text, row, col));
    if (isShared) Shared[f.attribute("si").as_uint()] = cell.Id;
    return true;
  }
  // A group member met before its master, or with an unknown si, falls back to its cached value.
  if (isShared && Shared.count(f.attribute("si").as_uint()) != 0) {
    cell.Type = kCellFormula;
    cell.Id = Shared[f.attribute("si").as_uint()];
    return true;
  }
  return false;
}

// A constant by the cell's type; one that does not read stays blank.
void TSheetReader::ReadValue(pugi::xml_node c, TCell& cell) {
  const std::string_view t = c.attribute("t").value();
  pugi::xml_node v = xml::Child(c, "v");
  if (t == "s") {
    const unsigned idx = v.text().as_uint();
    // An index outside the file's string table leaves the cell blank.
    if (v && idx < Sst.size()) {
      cell.Type = kCellString;
      cell.Id = Sst[idx];
    }
  } else if (t == "inlineStr") {
    std::string s = InlineText(xml::Child(c, "is"));
    if (!s.empty()) {
      cell.Type = kCellString;
      cell.Id = Book.Strings.Intern(s);
    }
  } else if (t == "str") {
    if (v) {
      cell.Type = kCellString;
      cell.Id = Book.Strings.Intern(xml::FitCellText(xml::DecodeSpreadsheetText(v.text().get())));
    }
  } else if (t == "b") {
    if (v) {
      cell.Type = kCellBool;
      cell.Num = v.text().as_int() != 0 ? 1 : 0;
    }
  } else if (t == "e") {
    if (v) {
      cell.Type = kCellError;
      cell.Id = Book.Strings.Intern(v.text().get());
    }
  } else if (v) {
    std::string_view s = v.text().get();
    double d = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    // An unreadable or non-finite number leaves the cell blank.
    if (res.ec == std::errc() && std::isfinite(d)) {
      cell.Type = kCellNumber;
      cell.Num = d;
    }
  }
}

void ReadColumnStyles(TWorkbook::TImpl& book, TWorksheet::TImpl& ws, pugi::xml_node root) {
  pugi::xml_node cols = xml::Child(root, "cols");
  for (pugi::xml_node c : cols.children()) {
    // Only column ranges carrying a style matter here; DefaultStyle consults them for new cells.
    if (c.type() != pugi::node_element || !c.attribute("style")) continue;
    book.MaxStyle = std::max(book.MaxStyle, c.attribute("style").as_uint());
    ws.ColStyles.push_back({c.attribute("min").as_int(), c.attribute("max").as_int(),
                            static_cast<std::uint16_t>(c.attribute("style").as_uint())});
  }
}

}  // namespace

void ParseWorksheet(TWorkbook::TImpl& book, TWorksheet& sheet, const std::string& data, const std::string& part,
                    const std::vector<std::uint32_t>& sst) {
  TWorksheet::TImpl& ws = sheet.Impl();
  xml::Load(ws.Doc, data, part);
  pugi::xml_node root = ws.Doc.document_element();
  ReadColumnStyles(book, ws, root);
  pugi::xml_node sheetData = xml::Child(root, "sheetData");
  if (!sheetData) {
    pugi::xml_node after = xml::Child(root, "cols") ? xml::Child(root, "cols") : xml::Child(root, "sheetFormatPr");
    // A part without sheetData gets one, so the writer can always find the place where the rows
    // go.
    sheetData = root.insert_child_after("sheetData", after);
  }
  TSheetReader reader{book, part, sst, {}};
  int lastRow = 0;
  for (pugi::xml_node rowNode : sheetData.children()) {
    if (rowNode.type() != pugi::node_element || xml::LocalName(rowNode) != "row") continue;
    // A row without r is numbered right after the previous one.
    int rowNum = rowNode.attribute("r").as_int(lastRow + 1);
    if (rowNum < 1 || rowNum > kMaxRows) throw TOleError(kErrFileOpen, "Неверный номер строки в " + part);
    lastRow = rowNum;
    TRowData& row = ws.Row(rowNum);
    reader.ReadRowAttributes(rowNode, row);
    reader.ReadRow(rowNode, rowNum, row);
  }
  // The cells live apart until the save generates the data again.
  while (pugi::xml_node n = sheetData.first_child()) sheetData.remove_child(n);
  for (pugi::xml_attribute a = sheetData.first_attribute(); a;) {
    pugi::xml_attribute next = a.next_attribute();
    sheetData.remove_attribute(a);
    a = next;
  }
}

}  // namespace vedograf

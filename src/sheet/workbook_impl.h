#pragma once
// Inside of the workbook engine, shared by its source files.

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/workbook.h"

namespace vedograf {

enum TCellType : std::uint8_t { kCellBlank, kCellNumber, kCellFloat, kCellString, kCellBool, kCellError, kCellFormula };

// 16 bytes: a sheet may hold millions of them (the volume graph's columns
// are kept apart, see TWorksheet::TImpl::Pending).
struct TCell {
  union {
    double Num;
    std::uint32_t Id;  // string, error text or formula in the workbook's pools
  };
  std::uint16_t Col;
  std::uint16_t Style;
  TCellType Type;
};
static_assert(sizeof(TCell) == 16);

struct TRowData {
  std::vector<TCell> Cells;  // ascending Col
  std::string Attrs;         // the row's attributes other than r and spans, as in the file
  std::uint16_t Style = 0;
  bool CustomFormat = false;
};

// Interned texts; ids are stable for the workbook's life.
class TPool {
 public:
  std::uint32_t Intern(std::string_view text);
  // Adds without looking for an equal text (rich strings with the same plain text).
  std::uint32_t Add(std::string text);
  const std::string& Get(std::uint32_t id) const { return items_[id]; }
  std::size_t Size() const { return items_.size(); }
  void Replace(std::uint32_t id, std::string text);

 private:
  std::deque<std::string> items_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

struct TWorksheet::TImpl {
  pugi::xml_document Doc;  // the part with an emptied <sheetData/>
  std::vector<TRowData> Rows;
  struct TColStyle {
    int Min, Max;
    std::uint16_t Style;
  };
  std::vector<TColStyle> ColStyles;
  // Columns set whole (the volume graph's) and not yet cells: distinct
  // columns, each written over whatever cells it meets, which keep their
  // format. Anything that reads or changes cells settles them first.
  struct TPendingColumn {
    int Col = 0, FirstRow = 0, Count = 0;
    std::vector<float> Floats;    // or
    std::vector<double> Doubles;  // or neither: blanks
    std::uint32_t NumError = 0;   // "#NUM!" for a value that is no number
  };
  std::vector<TPendingColumn> Pending;

  // The rows vector grown to `row` rows, settled first.
  TRowData& Row(int row);
  // Turns the pending columns into cells.
  void Settle();
  // The pending column's value at a row as a cell would hold it.
  static inline void PendingCell(const TPendingColumn& p, int row, TCell& cell);
  // The cell, created with the row's or column's format when missing.
  TCell& Cell(int row, int col);
  void ReserveCells(int firstRow, int lastRow, int more);
  const TCell* FindCell(int row, int col);
  std::uint16_t DefaultStyle(int row, int col) const;
};

inline void TWorksheet::TImpl::PendingCell(const TPendingColumn& p, int row, TCell& cell) {
  const auto i = static_cast<std::size_t>(row - p.FirstRow);
  if (!p.Floats.empty()) {
    const float f = p.Floats[i];
    if (std::isfinite(f)) {
      cell.Type = kCellFloat;
      cell.Num = f;
    } else {
      cell.Type = kCellError;
      cell.Id = p.NumError;
    }
  } else if (!p.Doubles.empty()) {
    const double d = p.Doubles[i];
    if (std::isfinite(d)) {
      cell.Type = kCellNumber;
      cell.Num = d;
    } else {
      cell.Type = kCellError;
      cell.Id = p.NumError;
    }
  } else {
    cell.Type = kCellBlank;
    cell.Num = 0;
  }
}

struct TChart::TImpl {
  std::string DrawingPart;
  std::string ChartPart;
  pugi::xml_document Doc;  // the chart part
  bool HasChart = false;
  std::vector<pugi::xml_node> Series();
  pugi::xml_node ChartNode();
};

struct TWorkbook::TImpl {
  std::map<std::string, std::string> Parts;  // carried over as they are
  std::set<std::string> PartNames;           // every part name in use, owned ones too
  pugi::xml_document ContentTypes, Workbook, WorkbookRels;
  std::string WorkbookPart;
  std::string SharedStringsPart = "xl/sharedStrings.xml";
  std::uint32_t MaxStyle = 0;  // the highest cell format a worksheet of the template uses
  std::string StylesPart;      // carried in Parts; changed only to add formats
  std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> FormatStyles;  // (style, code) -> style
  std::vector<std::unique_ptr<TSheet>> Sheets;     // tab order
  std::vector<std::unique_ptr<TSheet>> Graveyard;  // deleted, kept so old handles fail cleanly
  TSheet* Selected = nullptr;
  TPool Strings, Formulas;
  std::unordered_map<std::uint32_t, std::string> RichStrings;  // id -> the <si> inner XML
  // Workbook-level names by lower-case name, resolved; a writer looks a name
  // up for every cell it writes. Null sheet: the name is no single area of a
  // worksheet. Rebuilt after anything changes names or sheets.
  struct TResolvedName {
    TWorksheet* Sheet = nullptr;
    TArea Area;
  };
  std::unordered_map<std::string, TResolvedName> NameCache;
  bool NameCacheValid = false;

  int IndexOf(const TSheet& sheet) const;
  std::string NewRelId();
  int NewSheetId() const;
  std::string FreePartName(const std::string& like);
  std::string ContentTypeOf(const std::string& part);
  void SetOverride(const std::string& part, const std::string& type);
  std::string CopyPartTree(const std::string& part, std::map<std::string, std::string>& copied);
  // The cell format `style` with the number format `code` instead of its
  // own, added to the styles part the first time it is asked for.
  std::uint16_t StyleWithFormat(std::uint16_t style, const std::string& code);
};

inline bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The formula (or reference) with every reference qualified by the sheet
// `from` (compared ignoring case) qualified by `to` instead.
std::string RenameSheetRefs(std::string_view formula, std::string_view from, std::string_view to);
// The rules of a tab name: 1 to 31 characters (UTF-16 units), none of
// []:*?/\ or of the characters XML cannot carry, no quote at either end.
bool ValidSheetName(std::string_view name);

// Opens a chart sheet's drawing and chart parts (taking the chart out of Parts).
void LoadChart(TWorkbook::TImpl& book, TChart& chart, const std::string& sheetPart);

}  // namespace vedograf

namespace vedograf {

class IZipStream;

// Reads a worksheet part into compact cells; `sst` maps the file's shared
// string indices to pool ids.
void ParseWorksheet(TWorkbook::TImpl& book, TWorksheet& sheet, const std::string& data, const std::string& part,
                    const std::vector<std::uint32_t>& sst);
// The worksheet part, generated while the archive is written in blocks of
// about `blockCells` cells; `selected` marks its tab.
std::unique_ptr<IZipStream> MakeSheetStream(TWorkbook::TImpl& book, TWorksheet& sheet, bool selected,
                                            std::size_t blockCells = std::size_t{1} << 16);
// Sets or clears tabSelected on the sheet views of a worksheet or chart sheet part.
void SetTabSelected(pugi::xml_node root, bool selected);

}  // namespace vedograf

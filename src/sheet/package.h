#pragma once
// The package parts a saved workbook is made of, one function a part, in the
// order TWorkbook::Save calls them. Each works on the open workbook; the
// ones that return a text also update the engine's own copy of the part
// (relationships, sheet list, content types), so a second save starts from
// what the first wrote.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "sheet/workbook_impl.h"

namespace vedograf {

class IZipStream;
class TZipWriter;

namespace package {

inline constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kTypeWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kTypeSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// The parts of one save: texts by name, and the worksheets, generated while
// the zip is written.
struct TParts {
  std::map<std::string, std::string> Texts;
  std::map<std::string, std::unique_ptr<IZipStream>> Streams;
  bool Has(const std::string& part) const { return Texts.count(part) != 0 || Streams.count(part) != 0; }
};

// The workbook's relationships: no calculation chain (the formulas changed,
// the chain would point at results no longer there), a shared-string table
// always (added under the next free id when the template had none).
std::string WorkbookRelsXml(TWorkbook::TImpl& book);
// The shared-string table: every string of the pool in pool order, rich ones
// with their runs as read, spaces kept where a reader would drop them.
std::string SharedStringsXml(const TWorkbook::TImpl& book);
// Tab position of the sheet a reader opens on.
int SelectedIndex(const TWorkbook::TImpl& book);
// The workbook part: the sheet list in tab order, the active tab and the
// first tab shown, and everything recalculated when the file is opened
// (formulas are stored without results).
std::string WorkbookXml(TWorkbook::TImpl& book);
// Each worksheet as a stream, each chart sheet with its tab selection, each
// chart as it is now.
void AddSheetParts(TWorkbook::TImpl& book, TParts& parts);
// Every part reachable from the package relationships, relationship parts
// included; a relationship to a part that is not written is dropped from its
// part's text.
std::set<std::string> ReachableParts(TParts& parts);
// The content types with the overrides of unreachable parts dropped.
std::string ContentTypesXml(TWorkbook::TImpl& book, const std::set<std::string>& reach);
// The zip: content types first, then the package relationships, the
// reachable texts by name, the worksheets.
void AddToZip(TZipWriter& zip, std::string contentTypes, TParts& parts, const std::set<std::string>& reach);

}  // namespace package
}  // namespace vedograf

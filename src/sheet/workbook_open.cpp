// Opening a template: the package read and checked, the workbook part, the
// shared strings and the sheets.

#include <algorithm>
#include <set>
#include <string_view>

#include "sheet/package.h"
#include "sheet/xml_util.h"
#include "sheet/zip_io.h"

namespace vedograf {

namespace {

using package::kRelOfficeDocument;
using package::kRelSharedStrings;

struct TRel {
  std::string Type, Target;
};

std::map<std::string, TRel> ReadRels(const std::map<std::string, std::string>& parts, const std::string& part,
                                     pugi::xml_document* keep = nullptr) {
  std::map<std::string, TRel> out;
  const std::string path = xml::RelsPathOf(part);
  auto it = parts.find(path);
  if (it == parts.end()) return out;
  pugi::xml_document local;
  pugi::xml_document& doc = keep != nullptr ? *keep : local;
  xml::Load(doc, it->second, path);
  std::set<std::string_view> ids;
  for (pugi::xml_node r : doc.document_element().children("Relationship")) {
    // Readers differ on which of two like ids they take; such a part is
    // refused rather than read one way and checked another.
    if (!ids.insert(r.attribute("Id").value()).second) {
      throw TOleError(kErrFileOpen, "Поврежден элемент книги " + path + ": повторяется идентификатор " +
                                        r.attribute("Id").value());
    }
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    out[r.attribute("Id").value()] = {r.attribute("Type").value(), xml::ResolveTarget(part, r.attribute("Target").value())};
  }
  return out;
}

std::vector<std::uint32_t> ReadSharedStrings(TWorkbook::TImpl& b, const std::string& data, const std::string& part) {
  pugi::xml_document doc;
  xml::Load(doc, data, part);
  std::vector<std::uint32_t> ids;
  for (pugi::xml_node si : doc.document_element().children()) {
    if (si.type() != pugi::node_element || xml::LocalName(si) != "si") continue;
    bool rich = false;
    std::string text;
    for (pugi::xml_node n : si.children()) {
      if (xml::LocalName(n) == "t") text += n.text().get();
      if (xml::LocalName(n) == "r") {
        rich = true;
        text += xml::Child(n, "t").text().get();
      }
    }
    text = xml::DecodeSpreadsheetText(text);
    // A text no cell may hold is cut; a rich one loses its runs then.
    const std::string fitted = xml::FitCellText(text);
    if (fitted != text) {
      ids.push_back(b.Strings.Intern(fitted));
      continue;
    }
    if (rich) {
      const std::uint32_t id = b.Strings.Add(text);
      std::string inner;
      struct W : pugi::xml_writer {
        std::string& o;
        explicit W(std::string& s) : o(s) {}
        void write(const void* d, size_t n) override { o.append(static_cast<const char*>(d), n); }
      } w(inner);
      for (pugi::xml_node n : si.children()) n.print(w, "", pugi::format_raw);
      b.RichStrings[id] = std::move(inner);
      ids.push_back(id);
    } else {
      ids.push_back(b.Strings.Intern(text));
    }
  }
  return ids;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsXmlPart(std::string_view name) {
  const std::string lower = AsciiLower(name);
  return EndsWith(lower, ".xml") || EndsWith(lower, ".rels") || EndsWith(lower, ".vml");
}

// One opening of a file into a new workbook.
struct TOpening {
  TWorkbook& Book;
  TWorkbook::TImpl& B;
  const std::filesystem::path& Path;
  std::set<std::string> XmlExtensions;

  std::string& Need(const std::string& name);
  bool IsXml(const std::string& name);
  void CheckPartTexts();
  std::map<std::string, TRel> LoadWorkbookPart();
  std::uint32_t CountCellFormats(const std::map<std::string, TRel>& rels);
  std::vector<std::uint32_t> ReadStringTable(const std::map<std::string, TRel>& rels);
  void ReadSheets(const std::map<std::string, TRel>& rels, const std::vector<std::uint32_t>& sst);
  std::unique_ptr<TSheet> ReadSheet(const TRel& rel, const std::vector<std::uint32_t>& sst);
};

std::string& TOpening::Need(const std::string& name) {
  auto it = B.Parts.find(name);
  if (it == B.Parts.end()) throw TOleError(kErrFileOpen, "Файл " + Path.string() + " не является книгой: нет " + name);
  return it->second;
}

// XML is known by its name or by the type the package gives it.
bool TOpening::IsXml(const std::string& name) {
  const auto dot = name.rfind('.');
  return IsXmlPart(name) || (dot != std::string::npos && XmlExtensions.count(AsciiLower(name.substr(dot + 1))) != 0) ||
         EndsWith(B.ContentTypeOf(name), "xml");
}

// Parts are carried over as they are: one a strict reader refuses would
// make every report made from the template unreadable.
void TOpening::CheckPartTexts() {
  for (pugi::xml_node d : B.ContentTypes.document_element().children("Default")) {
    if (EndsWith(d.attribute("ContentType").value(), "xml")) XmlExtensions.insert(AsciiLower(d.attribute("Extension").value()));
  }
  for (const auto& [name, data] : B.Parts) {
    if (!IsXml(name)) continue;
    if (std::string why = xml::PartTextProblem(data); !why.empty()) {
      throw TOleError(kErrFileOpen, "Поврежден элемент книги " + name + ": " + why);
    }
  }
}

// The workbook part and its relationships, taken out of the carried parts.
std::map<std::string, TRel> TOpening::LoadWorkbookPart() {
  for (const auto& [id, rel] : ReadRels(B.Parts, "")) {
    if (rel.Type == kRelOfficeDocument) B.WorkbookPart = rel.Target;
  }
  if (B.WorkbookPart.empty()) throw TOleError(kErrFileOpen, "Файл " + Path.string() + " не является книгой");
  xml::Load(B.Workbook, Need(B.WorkbookPart), B.WorkbookPart);
  B.Parts.erase(B.WorkbookPart);
  return ReadRels(B.Parts, B.WorkbookPart, &B.WorkbookRels);
}

// Every cell's style is an index into the styles part: a book without it
// gives readers indices into nothing.
std::uint32_t TOpening::CountCellFormats(const std::map<std::string, TRel>& rels) {
  std::uint32_t cellFormats = 0;
  bool styles = false;
  for (const auto& [id, rel] : rels) {
    auto it = B.Parts.find(rel.Target);
    if (!EndsWith(rel.Type, "/styles") || it == B.Parts.end()) continue;
    styles = true;
    B.StylesPart = rel.Target;
    pugi::xml_document doc;
    xml::Load(doc, it->second, rel.Target);
    for (pugi::xml_node xf : xml::Child(doc.document_element(), "cellXfs").children()) {
      cellFormats += xf.type() == pugi::node_element && xml::LocalName(xf) == "xf" ? 1 : 0;
    }
  }
  if (!styles) throw TOleError(kErrFileOpen, "Файл " + Path.string() + " не является книгой: нет стилей");
  return cellFormats;
}

// The file's shared strings as pool ids, by their index in the file.
std::vector<std::uint32_t> TOpening::ReadStringTable(const std::map<std::string, TRel>& rels) {
  std::vector<std::uint32_t> sst;
  for (const auto& [id, rel] : rels) {
    if (rel.Type != kRelSharedStrings) continue;
    if (!xml::IsPartName(rel.Target)) {
      // A target that names no part ("", a folder, outside the package):
      // the relationship goes and the table is written under a name of its own.
      pugi::xml_node root = B.WorkbookRels.document_element();
      for (pugi::xml_node r : root.children("Relationship")) {
        if (id == r.attribute("Id").value()) {
          root.remove_child(r);
          break;
        }
      }
      continue;
    }
    B.SharedStringsPart = rel.Target;
    if (auto it = B.Parts.find(rel.Target); it != B.Parts.end()) {
      sst = ReadSharedStrings(B, it->second, rel.Target);
      B.Parts.erase(it);
    }
  }
  // A book without a table of its own gets one, under a name no part has
  // (a part still unread under the usual name is something else).
  if (B.Parts.count(B.SharedStringsPart) != 0) B.SharedStringsPart = B.FreePartName(B.SharedStringsPart);
  return sst;
}

std::unique_ptr<TSheet> TOpening::ReadSheet(const TRel& rel, const std::vector<std::uint32_t>& sst) {
  if (EndsWith(rel.Type, "/worksheet")) {
    auto ws = std::make_unique<TWorksheet>(Book);
    ParseWorksheet(B, *ws, Need(rel.Target), rel.Target, sst);
    B.Parts.erase(rel.Target);
    return ws;
  }
  if (EndsWith(rel.Type, "/chartsheet")) {
    // Its part is passed through on saving: a sheet without one would
    // make a book that no reader (ours included) opens.
    (void)Need(rel.Target);
    auto ch = std::make_unique<TChart>(Book);
    LoadChart(B, *ch, rel.Target);
    return ch;
  }
  (void)Need(rel.Target);
  return std::make_unique<TOtherSheet>(Book);
}

void TOpening::ReadSheets(const std::map<std::string, TRel>& rels, const std::vector<std::uint32_t>& sst) {
  for (pugi::xml_node s : xml::Child(B.Workbook.document_element(), "sheets").children()) {
    if (s.type() != pugi::node_element) continue;
    const std::string relId = xml::AttrEndingWith(s, "id").value();
    auto rel = rels.find(relId);
    if (rel == rels.end()) throw TOleError(kErrFileOpen, "Нет листа " + std::string(s.attribute("name").value()));
    std::unique_ptr<TSheet> sheet = ReadSheet(rel->second, sst);
    sheet->Meta.Name = s.attribute("name").value();
    if (!ValidSheetName(sheet->Meta.Name)) {
      throw TOleError(kErrFileOpen, "Недопустимое имя листа " + sheet->Meta.Name + " в книге " + Path.string());
    }
    if (Book.FindSheet(sheet->Meta.Name) != nullptr) {
      throw TOleError(kErrFileOpen, "Лист с именем " + sheet->Meta.Name + " повторяется в книге " + Path.string());
    }
    sheet->Meta.RelId = relId;
    sheet->Meta.Part = rel->second.Target;
    sheet->Meta.State = s.attribute("state").value();
    sheet->Meta.SheetId = s.attribute("sheetId").as_int();
    B.Sheets.push_back(std::move(sheet));
  }
  if (B.Sheets.empty()) throw TOleError(kErrFileOpen, "В книге " + Path.string() + " нет листов");
}

}  // namespace

void LoadChart(TWorkbook::TImpl& b, TChart& chart, const std::string& sheetPart) {
  TChart::TImpl& c = chart.Impl();
  for (const auto& [id, rel] : ReadRels(b.Parts, sheetPart)) {
    if (!EndsWith(rel.Type, "/drawing")) continue;
    c.DrawingPart = rel.Target;
    // A drawing or a chart named but missing would be passed on to a book
    // that readers refuse (a key they cannot find).
    if (b.Parts.count(rel.Target) == 0) {
      throw TOleError(kErrFileOpen, "Нет части " + rel.Target + " листа-диаграммы " + sheetPart);
    }
    for (const auto& [id2, rel2] : ReadRels(b.Parts, rel.Target)) {
      if (!EndsWith(rel2.Type, "/chart")) continue;
      auto it = b.Parts.find(rel2.Target);
      if (it == b.Parts.end()) {
        throw TOleError(kErrFileOpen, "Нет диаграммы " + rel2.Target + " листа-диаграммы " + sheetPart);
      }
      c.ChartPart = rel2.Target;
      xml::Load(c.Doc, it->second, rel2.Target);
      b.Parts.erase(it);
      c.HasChart = true;
      return;
    }
  }
}

std::unique_ptr<TWorkbook> TWorkbook::Open(const std::filesystem::path& path) {
  std::unique_ptr<TWorkbook> book(new TWorkbook());
  TImpl& b = *book->impl_;
  TOpening opening{*book, b, path, {}};
  b.Parts = ReadZip(path);
  for (const auto& [name, data] : b.Parts) b.PartNames.insert(name);
  xml::Load(b.ContentTypes, opening.Need("[Content_Types].xml"), "[Content_Types].xml");
  opening.CheckPartTexts();
  const std::map<std::string, TRel> rels = opening.LoadWorkbookPart();
  const std::uint32_t cellFormats = opening.CountCellFormats(rels);
  const std::vector<std::uint32_t> sst = opening.ReadStringTable(rels);
  opening.ReadSheets(rels, sst);
  if (b.MaxStyle > 0 && b.MaxStyle >= cellFormats) {
    throw TOleError(kErrFileOpen, "В книге " + path.string() + " нет формата ячеек " + std::to_string(b.MaxStyle));
  }
  // The parts left are carried over unread: each must at least be XML a
  // reader takes, or the saved report would be refused for them.
  for (const auto& [name, data] : b.Parts) {
    if (!opening.IsXml(name)) continue;
    pugi::xml_document doc;
    xml::Load(doc, data, name);
  }
  const int active = xml::Child(xml::Child(b.Workbook.document_element(), "bookViews"), "workbookView")
                         .attribute("activeTab")
                         .as_int(0);
  b.Selected = b.Sheets[static_cast<std::size_t>(std::clamp<int>(active, 0, static_cast<int>(b.Sheets.size()) - 1))].get();
  return book;
}

}  // namespace vedograf

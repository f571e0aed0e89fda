// Saving: the package parts of package.h put together into the zip.

#include <functional>
#include <string_view>
#include <vector>

#include "sheet/package.h"
#include "sheet/xml_util.h"
#include "sheet/zip_io.h"

namespace vedograf {
namespace package {

// Edits the workbook relationships in place and returns them serialized. It creates the root and
// namespace when absent, drops every relationship whose Type ends in "/calcChain", and adds a
// shared-strings relationship with a new Id when none exists, because SharedStringsXml always
// writes that part.
std::string WorkbookRelsXml(TWorkbook::TImpl& b) {
  pugi::xml_node rels = b.WorkbookRels.document_element();
  if (!rels) rels = b.WorkbookRels.append_child("Relationships");
  if (!rels.attribute("xmlns")) rels.append_attribute("xmlns").set_value("http://schemas.openxmlformats.org/package/2006/relationships");
  bool haveSst = false;
  // next is read before r may be removed, since a removed node no longer leads to its sibling.
  for (pugi::xml_node r = rels.first_child(); r;) {
    pugi::xml_node next = r.next_sibling();
    const std::string_view type = r.attribute("Type").value();
    // Only what a reader takes for a relationship counts as one.
    if (std::string_view(r.name()) == "Relationship") {
      if (EndsWith(type, "/calcChain")) rels.remove_child(r);
      if (type == kRelSharedStrings) haveSst = true;
    }
    r = next;
  }
  if (!haveSst) {
    pugi::xml_node r = rels.append_child("Relationship");
    r.append_attribute("Id").set_value(b.NewRelId().c_str());
    r.append_attribute("Type").set_value(kRelSharedStrings);
    r.append_attribute("Target").set_value(xml::RelativeTarget(b.WorkbookPart, b.SharedStringsPart).c_str());
  }
  return xml::Save(b.WorkbookRels);
}

// Entries are written in index order, so a cell's shared-string index is its position here. count
// and uniqueCount both equal the table size. An entry found in RichStrings is written verbatim
// inside <si> instead of its plain text.
std::string SharedStringsXml(const TWorkbook::TImpl& b) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  out += std::to_string(b.Strings.Size()) + "\" uniqueCount=\"" + std::to_string(b.Strings.Size()) + "\">";
  for (std::size_t i = 0; i < b.Strings.Size(); ++i) {
    auto rich = b.RichStrings.find(static_cast<std::uint32_t>(i));
    if (rich != b.RichStrings.end()) {
      out += "<si>" + rich->second + "</si>";
      continue;
    }
    const std::string& s = b.Strings.Get(static_cast<std::uint32_t>(i));
    // " x", "x ", "a  b", or text with a tab or line break gets xml:space="preserve". "a b" and
    // the empty string get a plain <t>.
    const bool keepSpace = !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string::npos ||
                                          s.find_first_of("\t\n\r") != std::string::npos);
    out += keepSpace ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml::AppendSpreadsheetText(out, s);
    out += "</t></si>";
  }
  out += "</sst>";
  return out;
}

// No selection, or a sheet IndexOf cannot find, falls back to index 0.
int SelectedIndex(const TWorkbook::TImpl& b) {
  const int index = b.Selected != nullptr ? b.IndexOf(*b.Selected) : -1;
  return index < 0 ? 0 : index;
}

// <sheets> is rebuilt from b.Sheets, so names, order, ids and states follow the in-memory sheets.
// state is written only when set.
std::string WorkbookXml(TWorkbook::TImpl& b) {
  pugi::xml_node root = b.Workbook.document_element();
  pugi::xml_node sheets = xml::Child(root, "sheets");
  while (pugi::xml_node n = sheets.first_child()) sheets.remove_child(n);
  for (const auto& s : b.Sheets) {
    pugi::xml_node n = sheets.append_child("sheet");
    n.append_attribute("name").set_value(s->Meta.Name.c_str());
    n.append_attribute("sheetId").set_value(s->Meta.SheetId);
    if (!s->Meta.State.empty()) n.append_attribute("state").set_value(s->Meta.State.c_str());
    n.append_attribute("r:id").set_value(s->Meta.RelId.c_str());
  }
  // The r:id attributes written above need the r prefix declared.
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r").set_value(kRelNs);
  pugi::xml_node views = xml::Child(root, "bookViews");
  // activeTab is set only when a workbookView exists, and a present firstSheet goes to 0.
  if (pugi::xml_node view = xml::Child(views, "workbookView")) {
    if (!view.attribute("activeTab")) view.append_attribute("activeTab");
    view.attribute("activeTab").set_value(SelectedIndex(b));
    if (view.attribute("firstSheet")) view.attribute("firstSheet").set_value(0);
  }
  pugi::xml_node calc = xml::Child(root, "calcPr");
  // A missing calcPr goes after definedNames, or else after sheets, keeping the schema's element
  // order.
  if (!calc) {
    pugi::xml_node after = xml::Child(root, "definedNames");
    if (!after) after = sheets;
    calc = root.insert_child_after("calcPr", after);
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  calc.attribute("fullCalcOnLoad").set_value(1);
  return xml::Save(b.Workbook);
}

// Worksheets are regenerated as streams, and their template text is erased so that only the stream
// is zipped. Chart sheets keep their template XML with just the tab selection updated, and their
// chart part is saved from the in-memory document when there is one.
void AddSheetParts(TWorkbook::TImpl& b, TParts& parts) {
  const int selectedIndex = SelectedIndex(b);
  for (std::size_t i = 0; i < b.Sheets.size(); ++i) {
    TSheet& s = *b.Sheets[i];
    const bool selected = static_cast<int>(i) == selectedIndex;
    if (auto* ws = dynamic_cast<TWorksheet*>(&s)) {
      parts.Streams[s.Meta.Part] = MakeSheetStream(b, *ws, selected);
      parts.Texts.erase(s.Meta.Part);
    } else if (auto* ch = dynamic_cast<TChart*>(&s)) {
      if (auto it = parts.Texts.find(s.Meta.Part); it != parts.Texts.end()) {
        pugi::xml_document doc;
        xml::Load(doc, it->second, s.Meta.Part);
        SetTabSelected(doc.document_element(), selected);
        it->second = xml::Save(doc);
      }
      if (ch->Impl().HasChart) parts.Texts[ch->Impl().ChartPart] = xml::Save(ch->Impl().Doc);
    }
  }
}

// Walks relationships depth-first from the package root, RelsPathOf(""). The result holds each
// relationships file found and each internal target that exists. A target is queued only when
// insert first succeeds, so cycles end.
std::set<std::string> ReachableParts(TParts& parts) {
  std::set<std::string> reach;
  std::vector<std::string> todo{""};
  while (!todo.empty()) {
    const std::string part = todo.back();
    todo.pop_back();
    const std::string relsPath = xml::RelsPathOf(part);
    auto it = parts.Texts.find(relsPath);
    if (it == parts.Texts.end()) continue;
    reach.insert(relsPath);
    pugi::xml_document doc;
    xml::Load(doc, it->second, relsPath);
    pugi::xml_node relRoot = doc.document_element();
    bool changed = false;
    for (pugi::xml_node r = relRoot.first_child(); r;) {
      pugi::xml_node next = r.next_sibling();
      // External targets are neither checked nor followed.
      if (r.type() == pugi::node_element && std::string_view(r.attribute("TargetMode").value()) != "External") {
        const std::string target = xml::ResolveTarget(part, r.attribute("Target").value());
        if (!parts.Has(target)) {
          relRoot.remove_child(r);  // no dangling relationships
          changed = true;
        } else if (reach.insert(target).second) {
          todo.push_back(target);
        }
      }
      r = next;
    }
    if (changed) it->second = xml::Save(doc);
  }
  return reach;
}

// Override entries for unreachable parts are removed, with PartName "/xl/workbook.xml" compared as
// "xl/workbook.xml". Other entries, such as Default, stay.
std::string ContentTypesXml(TWorkbook::TImpl& b, const std::set<std::string>& reach) {
  pugi::xml_node types = b.ContentTypes.document_element();
  for (pugi::xml_node o = types.first_child(); o;) {
    pugi::xml_node next = o.next_sibling();
    if (std::string_view(o.name()) == "Override") {
      std::string_view name = o.attribute("PartName").value();
      if (!name.empty() && name.front() == '/') name.remove_prefix(1);
      if (reach.count(std::string(name)) == 0) types.remove_child(o);
    }
    o = next;
  }
  return xml::Save(b.ContentTypes);
}

void AddToZip(TZipWriter& zip, std::string contentTypes, TParts& parts, const std::set<std::string>& reach) {
  // [Content_Types].xml goes first and _rels/.rels second, then the other reachable texts and
  // every stream. These are moved out, so parts is spent afterwards.
  zip.Add("[Content_Types].xml", std::move(contentTypes));
  if (auto it = parts.Texts.find("_rels/.rels"); it != parts.Texts.end()) zip.Add(it->first, it->second);
  for (auto& [name, data] : parts.Texts) {
    if (name == "_rels/.rels" || name == "[Content_Types].xml" || reach.count(name) == 0) continue;
    zip.Add(name, std::move(data));
  }
  for (auto& [name, stream] : parts.Streams) zip.Add(name, std::move(stream));
}

}  // namespace package

void TWorkbook::SaveAs(const std::filesystem::path& path) {
  Save([&](TZipWriter& zip) { zip.Write(path); });
}

// Writes to an already open descriptor, and shownAs is handed to the zip writer with it.
void TWorkbook::SaveTo(int fd, const std::filesystem::path& shownAs) {
  Save([&](TZipWriter& zip) { zip.WriteTo(fd, shownAs); });
}

// Order matters here. The relationships are fixed before the strings part is added, and
// SetOverride registers types before ContentTypesXml filters them. ReachableParts runs once every
// part is in place. parts copies b.Parts, but the workbook, relationships and content-types
// documents in b keep their edits.
void TWorkbook::Save(const std::function<void(TZipWriter&)>& write) {
  using namespace package;
  TImpl& b = *impl_;
  TParts parts;
  parts.Texts = b.Parts;
  std::string rels = WorkbookRelsXml(b);
  parts.Texts[b.SharedStringsPart] = SharedStringsXml(b);
  b.SetOverride(b.SharedStringsPart, kTypeSharedStrings);
  AddSheetParts(b, parts);
  parts.Texts[b.WorkbookPart] = WorkbookXml(b);
  // Stored after the sheet parts so that it replaces the copy taken from b.Parts.
  parts.Texts[xml::RelsPathOf(b.WorkbookPart)] = std::move(rels);
  b.SetOverride(b.WorkbookPart, kTypeWorkbook);
  // Only parts still reachable from the package relationships are written.
  const std::set<std::string> reach = ReachableParts(parts);
  TZipWriter zip;
  AddToZip(zip, ContentTypesXml(b, reach), parts, reach);
  write(zip);
}

}  // namespace vedograf

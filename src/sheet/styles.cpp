// Number formats added to the template's cell formats. The styles part is
// otherwise carried over as it is; it is read again only when a format is
// asked for that no cell format of the book has yet.

#include <algorithm>
#include <string_view>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"

namespace vedograf {

namespace {

// The built-in formats a reader knows without a definition.
int BuiltInFormat(std::string_view code) {
  if (code == "General") return 0;
  if (code == "0") return 1;
  if (code == "0.00") return 2;
  return -1;
}

// The id of the format `code` in the styles part, defined there when new.
int FormatId(pugi::xml_node root, const std::string& prefix, const std::string& code) {
  if (int id = BuiltInFormat(code); id >= 0) return id;
  pugi::xml_node formats = xml::Child(root, "numFmts");
  if (!formats) formats = root.prepend_child((prefix + "numFmts").c_str());  // the first child of the part
  int next = 164;  // the first id of formats a book defines
  for (pugi::xml_node f : formats.children()) {
    if (f.type() != pugi::node_element) continue;
    if (code == f.attribute("formatCode").value()) return f.attribute("numFmtId").as_int();
    next = std::max(next, f.attribute("numFmtId").as_int() + 1);
  }
  pugi::xml_node f = formats.append_child((prefix + "numFmt").c_str());
  f.append_attribute("numFmtId").set_value(next);
  f.append_attribute("formatCode").set_value(code.c_str());
  if (!formats.attribute("count")) formats.append_attribute("count");
  formats.attribute("count").set_value(static_cast<int>(std::distance(formats.children().begin(), formats.children().end())));
  return next;
}

}  // namespace

std::uint16_t TWorkbook::TImpl::StyleWithFormat(std::uint16_t style, const std::string& code) {
  const auto key = std::make_pair(style, code);
  if (auto it = FormatStyles.find(key); it != FormatStyles.end()) return it->second;
  auto part = Parts.find(StylesPart);
  if (part == Parts.end()) throw TOleError(kErrGeneric, "В книге нет стилей");
  pugi::xml_document doc;
  xml::Load(doc, part->second, StylesPart);
  pugi::xml_node root = doc.document_element();
  const std::string_view rootName = root.name();
  const std::string prefix(rootName.substr(0, rootName.find(':') + 1));
  pugi::xml_node formats = xml::Child(root, "cellXfs");
  std::vector<pugi::xml_node> xfs;
  for (pugi::xml_node xf : formats.children()) {
    if (xf.type() == pugi::node_element && xml::LocalName(xf) == "xf") xfs.push_back(xf);
  }
  if (style >= xfs.size() || xfs.size() >= 0xffff) throw TOleError(kErrGeneric, "Нет формата ячеек " + std::to_string(style));
  const int id = FormatId(root, prefix, code);
  if (xfs[style].attribute("numFmtId").as_int() == id) {
    FormatStyles.emplace(key, style);  // it has that format already
    return style;
  }
  pugi::xml_node xf = formats.append_copy(xfs[style]);
  if (!xf.attribute("numFmtId")) xf.prepend_attribute("numFmtId");
  xf.attribute("numFmtId").set_value(id);
  if (!xf.attribute("applyNumberFormat")) xf.append_attribute("applyNumberFormat");
  xf.attribute("applyNumberFormat").set_value(1);
  formats.attribute("count").set_value(static_cast<unsigned>(xfs.size() + 1));
  part->second = xml::Save(doc);
  const auto added = static_cast<std::uint16_t>(xfs.size());
  FormatStyles.emplace(key, added);
  return added;
}

}  // namespace vedograf

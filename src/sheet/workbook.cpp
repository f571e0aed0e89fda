// The workbook: its sheets and names, the bookkeeping of its parts, and the
// application object. Opening is in workbook_open.cpp, saving in
// workbook_package.cpp.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"

namespace vedograf {

namespace {

// Sheet and defined names compare without regard to case, Cyrillic too.
bool SameName(std::string_view a, std::string_view b) { return a == b || xml::FoldCase(a) == xml::FoldCase(b); }

// Looks a child of the workbook root up by its local name.
pugi::xml_node WorkbookChild(TWorkbook::TImpl& b, const char* local) {
  return xml::Child(b.Workbook.document_element(), local);
}

// Every formula that names a sheet, changed by `change`.
void ChangeSheetFormulas(TWorkbook::TImpl& b, const std::function<std::string(const std::string&)>& change) {
  // Formula ids run from 0 to Size() - 1; only formulas containing '!' can name a sheet, so the
  // others are skipped.
  for (std::size_t id = 0; id < b.Formulas.Size(); ++id) {
    const std::string& f = b.Formulas.Get(static_cast<std::uint32_t>(id));
    if (f.find('!') == std::string::npos) continue;
    // Replace is called only when `change` altered the text, so unchanged formulas keep their
    // entries untouched.
    if (std::string changed = change(f); changed != f) b.Formulas.Replace(static_cast<std::uint32_t>(id), std::move(changed));
  }
}

// Every reference element (tx, cat, val, xVal, yVal ... of every series) of
// the charts of the book, but those of `skip`.
void ForEachSeriesRef(TWorkbook::TImpl& b, const TSheet* skip, const std::function<void(pugi::xml_node)>& f) {
  // `skip` excludes one chart, the one being deleted; sheets that are not charts, and charts
  // without chart content, have no series to visit.
  for (const auto& s : b.Sheets) {
    auto* chart = dynamic_cast<TChart*>(s.get());
    if (chart == nullptr || chart == skip || !chart->Impl().HasChart) continue;
    for (pugi::xml_node ser : chart->Impl().Series()) {
      for (pugi::xml_node data : ser.children()) {
        // Each series child (tx, cat, val ...) holds reference elements, so `f` sees the
        // grandchildren of the series.
        for (pugi::xml_node ref : data.children()) f(ref);
      }
    }
  }
}

// Names of a sheet being deleted: local ones of this sheet and global ones
// pointing into it go; local ones of later sheets follow their sheet's new
// position.
void DropNamesOfSheet(TWorkbook::TImpl& b, int index, const std::string& sheet) {
  pugi::xml_node names = WorkbookChild(b, "definedNames");
  // The sheet reference is searched in three spellings: as QuoteSheetName writes it, always
  // quoted, and bare.
  const std::string quoted = QuoteSheetName(sheet) + "!";
  const std::string plainQuoted = "'" + sheet + "'!";
  // A template made elsewhere may name a sheet of letters and digits bare,
  // Cyrillic ones too.
  const bool bareName = std::all_of(sheet.begin(), sheet.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '.';
  });
  // A name with other characters can only appear quoted, so `bare` then repeats the quoted
  // spelling.
  const std::string bare = bareName ? sheet + "!" : quoted;
  for (pugi::xml_node n = names.first_child(); n;) {
    // The next sibling is saved first, because removing `n` would leave it without a link to
    // follow.
    pugi::xml_node next = n.next_sibling();
    if (n.type() == pugi::node_element) {
      bool drop = false;
      if (pugi::xml_attribute local = n.attribute("localSheetId")) {
        // Local names of sheets after the deleted one have their index lowered by one so they keep
        // pointing at the same sheet.
        if (local.as_int() == index) drop = true;
        else if (local.as_int() > index) local.set_value(local.as_int() - 1);
      }
      std::string sheetName;
      TArea area;
      const std::string text = n.text().get();
      // A definition that parses as one sheet area is judged by its sheet name,
      // case-insensitively; any other formula is searched for the sheet's name followed by '!'.
      if (ParseSheetArea(text, sheetName, area) ? SameName(sheetName, sheet)
                                                : (text.find(quoted) != std::string::npos ||
                                                   text.find(plainQuoted) != std::string::npos ||
                                                   text.find(bare) != std::string::npos)) {
        drop = true;
      }
      if (drop) names.remove_child(n);
    }
    n = next;
  }
  // An empty definedNames element is removed rather than left behind.
  if (names && !names.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) {
    b.Workbook.document_element().remove_child(names);
  }
}

}  // namespace

// Scans the formula token by token, copying everything but references to sheet `from`
// (case-insensitive), which become QuoteSheetName(to). Example: from "Sheet1" to "Totals",
// =Sheet1!A1&"Sheet1!" has its reference renamed but the text constant kept.
std::string RenameSheetRefs(std::string_view formula, std::string_view from, std::string_view to) {
  auto nameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::string out;
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"') {  // a text constant, "" inside
      std::size_t k = i + 1;
      // Stops at a quote not followed by another; a doubled quote is skipped in one step of two.
      while (k < formula.size() && !(formula[k] == '"' && (k + 1 >= formula.size() || formula[k + 1] != '"'))) {
        k += formula[k] == '"' ? 2 : 1;
      }
      // Takes in the closing quote; an unterminated constant runs to the end of the formula.
      k = std::min(k + 1, formula.size());
      out.append(formula.substr(i, k - i));
      i = k;
      continue;
    }
    // Error values are copied whole, so the "REF" of "#REF!" is never taken for a sheet name
    // before '!'.
    if (c == '#') {  // an error value: #REF!, #NAME? ...
      std::size_t k = i + 1;
      while (k < formula.size() && (nameChar(formula[k]) || formula[k] == '/')) ++k;
      if (k < formula.size() && (formula[k] == '!' || formula[k] == '?')) ++k;
      out.append(formula.substr(i, k - i));
      i = k;
      continue;
    }
    std::string sheet;
    std::size_t k = i;
    // A quoted name is unescaped, doubled apostrophes becoming one, so it compares with `from` as
    // the sheet is really named.
    if (c == '\'') {
      for (k = i + 1; k < formula.size(); ++k) {
        if (formula[k] == '\'') {
          if (k + 1 < formula.size() && formula[k + 1] == '\'') {
            sheet += '\'';
            ++k;
            continue;
          }
          break;
        }
        sheet += formula[k];
      }
      // Steps past the closing apostrophe; for an unterminated name k runs past the end, hence the
      // clamps below.
      ++k;
    } else if (nameChar(c) && (i == 0 || !nameChar(formula[i - 1]))) {
      while (k < formula.size() && nameChar(formula[k])) ++k;
      sheet = std::string(formula.substr(i, k - i));
    } else {
      out += c;
      ++i;
      continue;
    }
    if (k < formula.size() && formula[k] == '!' && SameName(sheet, from)) {
      out += QuoteSheetName(to);
    } else {
      // Anything not a reference to `from` is copied exactly as written, quotes included.
      out.append(formula.substr(i, std::min(k, formula.size()) - i));
    }
    i = std::min(k, formula.size());
  }
  return out;
}

bool ValidSheetName(std::string_view name) {
  // Length is counted in UTF-16 units, so a Cyrillic name of 31 letters fits though its UTF-8
  // bytes number 62.
  const std::size_t units = xml::Utf16Length(name);
  return units >= 1 && units <= 31 && xml::IsSafeText(name) &&
         name.find_first_of("[]:*?/\\") == std::string_view::npos && name.front() != '\'' && name.back() != '\'';
}

// ---- TWorkbook::TImpl ----

int TWorkbook::TImpl::IndexOf(const TSheet& sheet) const {
  // Compares addresses, not names; -1 when the sheet is not among the live sheets.
  for (std::size_t i = 0; i < Sheets.size(); ++i) {
    if (Sheets[i].get() == &sheet) return static_cast<int>(i);
  }
  return -1;
}

std::string TWorkbook::TImpl::NewRelId() {
  int maxId = 0;
  for (pugi::xml_node r : WorkbookRels.document_element().children()) {
    std::string_view id = r.attribute("Id").value();
    // Only ids of the form "rId<number>" count. Example: rId3 and rId7 give "rId8".
    if (id.size() > 3 && id.substr(0, 3) == "rId") maxId = std::max(maxId, std::atoi(std::string(id.substr(3)).c_str()));
  }
  return "rId" + std::to_string(maxId + 1);
}

int TWorkbook::TImpl::NewSheetId() const {
  int maxId = 0;
  for (const auto& s : Sheets) maxId = std::max(maxId, s->Meta.SheetId);
  // Deleted sheets count too, so an id is not handed out again within the same workbook.
  for (const auto& s : Graveyard) maxId = std::max(maxId, s->Meta.SheetId);
  return maxId + 1;
}

std::string TWorkbook::TImpl::FreePartName(const std::string& like) {
  // "xl/charts/chart1.xml" -> "xl/charts/chart<N>.xml" with the first free N.
  const auto dot = like.rfind('.');
  std::size_t stemEnd = dot == std::string::npos ? like.size() : dot;
  std::size_t digits = stemEnd;
  while (digits > 0 && like[digits - 1] >= '0' && like[digits - 1] <= '9') --digits;
  const std::string stem = like.substr(0, digits);
  const std::string ext = like.substr(stemEnd);
  for (int n = 1;; ++n) {
    std::string name = stem + std::to_string(n) + ext;
    if (PartNames.count(name) == 0) {
      // The chosen name is reserved at once, so two calls never return the same name.
      PartNames.insert(name);
      return name;
    }
  }
}

std::string TWorkbook::TImpl::ContentTypeOf(const std::string& part) {
  // Only Override entries are searched; a part typed by its extension yields an empty string, and
  // CopyPartTree then adds no override for its copy.
  for (pugi::xml_node o : ContentTypes.document_element().children("Override")) {
    if (std::string_view(o.attribute("PartName").value()) == "/" + part) return o.attribute("ContentType").value();
  }
  return {};
}

void TWorkbook::TImpl::SetOverride(const std::string& part, const std::string& type) {
  const std::string name = "/" + part;
  pugi::xml_node root = ContentTypes.document_element();
  // An existing override for the part is updated in place, so a part never gets two entries.
  for (pugi::xml_node o : root.children("Override")) {
    if (name == o.attribute("PartName").value()) {
      o.attribute("ContentType").set_value(type.c_str());
      return;
    }
  }
  pugi::xml_node o = root.append_child("Override");
  o.append_attribute("PartName").set_value(name.c_str());
  o.append_attribute("ContentType").set_value(type.c_str());
}

std::string TWorkbook::TImpl::CopyPartTree(const std::string& part, std::map<std::string, std::string>& copied) {
  // Every part reachable from `part` gets its copy first, then each copy's
  // relationships are pointed at the copies: a loop, not a recursion, since
  // the relationships come from the file and may chain through thousands of
  // parts.
  std::vector<std::string> order;
  std::vector<std::string> todo{part};
  while (!todo.empty()) {
    const std::string p = todo.back();
    todo.pop_back();
    // `copied` maps originals to copies across calls: a part copied before keeps its earlier copy
    // and is not copied again.
    if (copied.count(p) != 0) continue;
    const std::string copy = FreePartName(p);
    copied[p] = copy;
    order.push_back(p);
    const std::string rels = xml::RelsPathOf(p);
    auto it = Parts.find(rels);
    if (it == Parts.end()) continue;
    pugi::xml_document doc;
    xml::Load(doc, it->second, rels);
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
      // External targets are not parts of the package and are left alone.
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      const std::string target = xml::ResolveTarget(p, r.attribute("Target").value());
      // Only targets present in the package are followed; relationships to parts that are not
      // there keep their target.
      if (Parts.count(target) != 0 && copied.count(target) == 0) todo.push_back(target);
    }
  }
  for (const std::string& p : order) {
    const std::string& copy = copied[p];
    // Copy names keep the directory of the original, so relationship targets left unchanged still
    // resolve from the copy.
    Parts[copy] = Parts[p];
    if (std::string type = ContentTypeOf(p); !type.empty()) SetOverride(copy, type);
    const std::string rels = xml::RelsPathOf(p);
    auto it = Parts.find(rels);
    if (it == Parts.end()) continue;
    pugi::xml_document doc;
    xml::Load(doc, it->second, rels);
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      const std::string target = xml::ResolveTarget(p, r.attribute("Target").value());
      auto c = copied.find(target);
      if (c == copied.end()) continue;
      // Targets are written relative to the copy's location.
      r.attribute("Target").set_value(xml::RelativeTarget(copy, c->second).c_str());
    }
    const std::string copyRels = xml::RelsPathOf(copy);
    PartNames.insert(copyRels);
    // The copy's relationships part is registered in PartNames as well as written, so FreePartName
    // will not hand its name out.
    Parts[copyRels] = xml::Save(doc);
  }
  // When `part` was already in `copied`, this is its earlier copy.
  return copied[part];
}

TWorkbook::TWorkbook() : impl_(std::make_unique<TImpl>()) {}
TWorkbook::~TWorkbook() = default;

// ---- sheets and names ----

std::vector<TSheet*> TWorkbook::Sheets() const {
  std::vector<TSheet*> out;
  // The pointers stay owned by the workbook and are in sheet order.
  for (const auto& s : impl_->Sheets) out.push_back(s.get());
  return out;
}

TSheet* TWorkbook::FindSheet(std::string_view name) const {
  // An exact match is tried first, so it wins over a sheet whose name differs only in case.
  for (const auto& s : impl_->Sheets) {
    if (s->Meta.Name == name) return s.get();
  }
  for (const auto& s : impl_->Sheets) {
    if (SameName(s->Meta.Name, name)) return s.get();
  }
  return nullptr;
}

TWorksheet& TWorkbook::Worksheets(int index) {
  int n = 0;
  for (const auto& s : impl_->Sheets) {
    // `index` is 1-based and counts worksheets only, charts skipped; Charts below counts the other
    // way round.
    if (auto* ws = dynamic_cast<TWorksheet*>(s.get()); ws != nullptr && ++n == index) return *ws;
  }
  throw TOleError(kErrBadIndex, "Нет рабочего листа с номером " + std::to_string(index));
}

TChart& TWorkbook::Charts(int index) {
  int n = 0;
  for (const auto& s : impl_->Sheets) {
    if (auto* ch = dynamic_cast<TChart*>(s.get()); ch != nullptr && ++n == index) return *ch;
  }
  throw TOleError(kErrBadIndex, "Нет листа диаграммы с номером " + std::to_string(index));
}

int TWorkbook::WorksheetCount() const {
  int n = 0;
  for (const auto& s : impl_->Sheets) n += dynamic_cast<TWorksheet*>(s.get()) != nullptr ? 1 : 0;
  return n;
}

int TWorkbook::ChartCount() const {
  int n = 0;
  for (const auto& s : impl_->Sheets) n += dynamic_cast<TChart*>(s.get()) != nullptr ? 1 : 0;
  return n;
}

std::vector<std::pair<std::string, std::string>> TWorkbook::Names() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (pugi::xml_node n : xml::Child(impl_->Workbook.document_element(), "definedNames").children()) {
    // Only global names are listed; names local to a sheet carry localSheetId.
    if (n.type() != pugi::node_element || n.attribute("localSheetId")) continue;
    out.emplace_back(n.attribute("name").value(), n.text().get());
  }
  return out;
}

TRange TWorkbook::Range(std::string_view name) {
  TImpl& b = *impl_;
  // The cache is built lazily and rebuilt after SetName or Delete clears NameCacheValid.
  if (!b.NameCacheValid) {
    b.NameCache.clear();
    for (pugi::xml_node n : xml::Child(b.Workbook.document_element(), "definedNames").children()) {
      if (n.type() != pugi::node_element || n.attribute("localSheetId")) continue;
      // The first definition of a name is the one that counts.
      auto [it, added] = b.NameCache.try_emplace(xml::FoldCase(n.attribute("name").value()));
      if (!added) continue;
      std::string sheetName;
      TArea area;
      // A name that is not a single sheet area, or that points at a sheet which is not a
      // worksheet, stays in the cache with no sheet, so looking it up throws below.
      if (!ParseSheetArea(n.text().get(), sheetName, area)) continue;
      if (auto* ws = dynamic_cast<TWorksheet*>(FindSheet(sheetName))) it->second = {ws, area};
    }
    b.NameCacheValid = true;
  }
  auto it = b.NameCache.find(xml::FoldCase(name));
  if (it == b.NameCache.end() || it->second.Sheet == nullptr) {
    throw TOleError(kErrGeneric, "Не найдено имя ячейки " + std::string(name));
  }
  return TRange(*it->second.Sheet, it->second.Area);
}

void TSheet::CheckAlive() const {
  // Deleted sheets live on in Graveyard, so a pointer held to one stays valid and only its use
  // throws.
  if (Meta.Deleted) throw TOleError(kErrGeneric, "Лист " + Meta.Name + " удален");
}

void TSheet::SetName(std::string_view name) {
  CheckAlive();
  if (!ValidSheetName(name)) throw TOleError(kErrGeneric, "Недопустимое имя листа " + xml::SafeText(name));
  TSheet* other = book_->FindSheet(name);
  // FindSheet ignores case, so a sheet may change only the case of its own name but may not take
  // another sheet's name in any case.
  if (other != nullptr && other != this) throw TOleError(kErrGeneric, "Лист с именем " + std::string(name) + " уже есть");
  // Names, formulas and chart series that refer to the old name follow it,
  // written the way a reader expects the new one (quoted when it must be).
  TWorkbook::TImpl& b = book_->Impl();
  // Captures Meta.Name by reference, so the old name must stay in place until every reference has
  // been rewritten; it is replaced only at the end.
  auto rename = [&](const std::string& text) { return RenameSheetRefs(text, Meta.Name, name); };
  for (pugi::xml_node n : WorkbookChild(b, "definedNames").children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string text = n.text().get();
    if (std::string changed = rename(text); changed != text) n.text().set(changed.c_str());
  }
  ChangeSheetFormulas(b, rename);
  ForEachSeriesRef(b, nullptr, [&](pugi::xml_node ref) {
    pugi::xml_node f = xml::Child(ref, "f");
    const std::string text = f.text().get();
    if (!f || text.empty()) return;
    if (std::string changed = rename(text); changed != text) f.text().set(changed.c_str());
  });
  Meta.Name = std::string(name);
  book_->Impl().NameCacheValid = false;
}

void TSheet::Select() {
  CheckAlive();
  book_->Impl().Selected = this;
}


void TSheet::Delete() {
  CheckAlive();
  TWorkbook::TImpl& b = book_->Impl();
  // A workbook must keep at least one sheet.
  if (b.Sheets.size() <= 1) throw TOleError(kErrGeneric, "Нельзя удалить единственный лист книги");
  // Taken before anything is removed: DropNamesOfSheet needs the position the sheet had.
  const int index = b.IndexOf(*this);
  DropNamesOfSheet(b, index, Meta.Name);
  // Formulas elsewhere that point here become #REF!, as the application does.
  ChangeSheetFormulas(b, [&](const std::string& f) { return FormulaDropSheet(f, Meta.Name); });
  // So do chart series that take their values or labels from here; a
  // reference to a sheet that is gone would make the file unreadable.
  ForEachSeriesRef(b, this, [&](pugi::xml_node ref) {
    const std::string_view kind = xml::LocalName(ref);
    if (kind != "numRef" && kind != "strRef") return;
    pugi::xml_node f = xml::Child(ref, "f");
    std::string sheetName;
    TArea area;
    if (f && ParseSheetArea(f.text().get(), sheetName, area) && SameName(sheetName, Meta.Name)) f.text().set("#REF!");
  });
  pugi::xml_node rels = b.WorkbookRels.document_element();
  for (pugi::xml_node r : rels.children("Relationship")) {
    if (Meta.RelId == r.attribute("Id").value()) {
      rels.remove_child(r);
      break;
    }
  }
  Meta.Deleted = true;
  b.NameCacheValid = false;
  // The sheet is moved to Graveyard before erase, so the object stays alive for pointers held to
  // it and its SheetId is not reused.
  b.Graveyard.push_back(std::move(b.Sheets[static_cast<std::size_t>(index)]));
  b.Sheets.erase(b.Sheets.begin() + index);
  if (b.Selected == this) {
    // A hidden sheet is never the one a reader opens on.
    auto visible = std::find_if(b.Sheets.begin(), b.Sheets.end(), [](const auto& s) { return s->Meta.State.empty(); });
    // Falls back to the first sheet when every remaining sheet is hidden.
    b.Selected = (visible != b.Sheets.end() ? *visible : b.Sheets.front()).get();
  }
}

// ---- TExcelApp ----

TWorkbook& TExcelApp::Open(const std::filesystem::path& path) {
  books_.push_back(TWorkbook::Open(path));
  // Opening a book after Quit makes the application usable again.
  quit_ = false;
  return *books_.back();
}

TWorkbook& TExcelApp::ActiveWorkbook() {
  if (books_.empty()) throw TOleError(kErrGeneric, "Нет открытой книги");
  // The active workbook is the one opened last.
  return *books_.back();
}

TWorkbook& TExcelApp::Workbook(int index) {
  // Workbooks are numbered from 1, in the order they were opened.
  if (index < 1 || index > static_cast<int>(books_.size())) {
    throw TOleError(kErrBadIndex, "Нет книги с номером " + std::to_string(index));
  }
  return *books_[static_cast<std::size_t>(index) - 1];
}

void TExcelApp::Quit() {
  // Clearing books_ destroys every open workbook.
  books_.clear();
  quit_ = true;
}

}  // namespace vedograf

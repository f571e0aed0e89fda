/*
 * Checks a saved .xlsx the way a strict reader would and returns one text line per problem.
 * CheckWorkbook reads every zip entry into memory and parses XML parts lazily through a shared
 * cache. It then checks, in order: content types, relationships, the workbook part and its sheet
 * names, defined names, shared strings, styles, the cells of each worksheet and chart formulas.
 * Later steps use what earlier ones collect: the case-folded sheet names, the shared string count
 * and the cell format count. The workbook_check helpers do UTF-8 decoding, case folding, escape
 * undoing and formula scanning with no code of the engine.
 */
#pragma once
// An independent look at a saved .xlsx: what a strict reader (the desktop
// spreadsheet application, which "repairs" or refuses a file instead of
// opening it) would object to. It reads the zip with libzip and the parts with
// pugixml itself and shares no code with the engine, so a fault of the engine
// cannot hide in both.
//
// Header-only so that every test folder, and the loader's fuzz target, can
// route its saved workbooks through it without a library of its own.

#include <pugixml.hpp>
#include <zip.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vedograf::test {

namespace workbook_check {

// Compared against Utf16Units of a cell's text after its escapes are undone, so a character above
// U+FFFF counts as two.
inline constexpr std::size_t kMaxCellChars = 32767;  // UTF-16 units

// Decodes one UTF-8 character at s[i]; 0 when the bytes are no valid UTF-8.
inline std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  // The lead byte gives the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and
  // 11110xxx four. Any other lead byte, or a sequence running past the end, yields 0. Example: C3
  // A9 gives cp = (0x03 << 6) | 0x29 = 0xE9 and returns 2.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms (C0 80 decodes to 0 with two bytes), values beyond U+10FFFF and UTF-16
  // surrogate halves are rejected, so each accepted sequence is the one shortest encoding of a
  // scalar value.
  const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The Char production of XML 1.0.
inline bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Each invalid byte becomes one U+FFFD and the scan moves on by one byte, so this never fails. A
// bad byte costs exactly one character in Utf16Units and in the 255-character limit of
// ValidDefinedName.
inline std::vector<char32_t> Chars(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0xFFFD;
    const std::size_t n = Utf8At(s, i, cp);
    out.push_back(n == 0 ? 0xFFFD : cp);
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Lower case for the scripts a tab name is written in here (Latin, Greek,
// Cyrillic): what the application folds when it compares sheet names.
inline char32_t Lower(char32_t c) {
  // Basic Latin and Latin-1 capitals move up by 0x20, skipping U+00D7, which is no letter.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // In this block most pairs have the capital at the even code point, but in 0x139–0x148 and
  // 0x179–0x17E it is the odd one, hence oddUpper. Example: U+0100 is even and not oddUpper, so it
  // gives U+0101; U+0139 is odd and oddUpper, so it gives U+013A; U+0101 stays. U+0178 maps out of
  // the block to U+00FF, and the four listed exceptions are left alone.
  if (c >= 0x100 && c <= 0x17F) {
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x178) return 0xFF;
    if (c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && ((c % 2 == 1) == oddUpper)) return c + 1;
    return c;
  }
  // Greek and the main Cyrillic capitals move by 0x20, with U+03A2 left alone, and U+0400–U+040F
  // move by 0x50. The further Cyrillic ranges alternate capital and small letter, the capital at
  // the even point except in 0x4C1–0x4CE, where it is odd; U+04C0 pairs with U+04CF.
  if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
    return c % 2 == 0 ? c + 1 : c;
  }
  if (c >= 0x4C1 && c <= 0x4CE) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x4C0) return 0x4CF;
  return c;
}

// The key for every case-insensitive comparison here: duplicate sheet names, defined names per
// scope and sheet lookups from formulas. Two names that differ only in letters Lower knows are
// therefore one name.
inline std::u32string Folded(std::string_view s) {
  std::u32string out;
  for (char32_t c : Chars(s)) out += Lower(c);
  return out;
}

// Counts as a UTF-16 reader does: one unit per character up to U+FFFF, two above. Example: "a😀" is
// 5 bytes, 2 characters and 3 units. An invalid byte counts as one unit through its U+FFFD.
inline std::size_t Utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (char32_t c : Chars(s)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

inline bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A stored string with its _xHHHH_ escapes undone, as a reader shows it.
inline std::string Unescaped(std::string_view s) {
  // Only the exact form "_x", four hex digits, "_" is replaced, seven bytes at a time. "_x0041_"
  // becomes "A" and "_x00E9_" becomes C3 A9; "_x41_" or a non-hex digit is copied byte by byte.
  // Four digits give at most 0xFFFF, so one to three output bytes suffice.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
        IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_') {
      const auto cp = static_cast<char32_t>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      i += 7;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Bytes and character references XML 1.0 cannot carry. pugixml reads both
// without complaint, so the raw text is looked at.
inline void CheckXmlChars(const std::string& part, std::string_view data, std::vector<std::string>& problems) {
  // Walks the raw bytes rather than parsed text, so markup, attribute values and content are all
  // covered. Each problem returns at once, so a part yields at most one line.
  for (std::size_t i = 0; i < data.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8At(data, i, cp);
    if (n == 0) {
      problems.push_back(part + ": byte " + std::to_string(i) + " is no UTF-8");
      return;
    }
    if (!XmlChar(cp)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      problems.push_back(part + ": character " + hex + " at byte " + std::to_string(i) + " is not allowed in XML");
      return;
    }
    // Numeric references "&#…;" and "&#x…;" are evaluated here. Example: "&#65;" gives 65 and
    // passes; "&#x1;" gives 1, which is no XML character, and is reported; "&#;" gives 0 and is
    // reported too. Digits stop being taken once v passes 0x10FFFF, so a long digit run cannot
    // overflow v and still fails at the next test.
    if (cp == '&' && i + 2 < data.size() && data[i + 1] == '#') {
      const bool hex = data[i + 2] == 'x';
      std::size_t k = i + (hex ? 3 : 2);
      unsigned long long v = 0;
      while (k < data.size() && (hex ? IsHex(data[k]) : (data[k] >= '0' && data[k] <= '9')) && v <= 0x10FFFF) {
        // OR-ing 0x20 turns A–F into a–f before conversion, so "&#x4A;" and "&#x4a;" give the same
        // value.
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(IsHex(data[k]) && data[k] > '9' ? (data[k] | 0x20) - 'a' + 10
                                                                                        : data[k] - '0');
        ++k;
      }
      if (k >= data.size() || data[k] != ';' || v > 0x10FFFF || !XmlChar(static_cast<char32_t>(v))) {
        problems.push_back(part + ": character reference at byte " + std::to_string(i) + " names no XML character");
        return;
      }
    }
    i += n;
  }
}

// Strips a namespace prefix, so "x:sheet" and "sheet" compare equal and the checks do not depend
// on which prefix a part uses.
inline std::string_view LocalName(pugi::xml_node n) {
  std::string_view s = n.name();
  const auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Returns the first element child with that local name, or pugixml's null node, on which further
// Child, children() and text() calls yield nothing. This lets CheckWorkbook chain lookups through
// parts that may be missing.
inline pugi::xml_node Child(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && LocalName(c) == local) return c;
  }
  return {};
}

// The folder of a part name with its trailing slash, or empty at the package root:
// "xl/workbook.xml" gives "xl/".
inline std::string Dir(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Targets are relative to the source part's folder unless they start with "/". Examples: from
// "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml"; from
// "xl/drawings/d1.xml", "../charts/c1.xml" normalizes to "xl/charts/c1.xml"; "/xl/styles.xml"
// gives "xl/styles.xml". Results use "/" so they match zip entry names.
inline std::string Resolve(const std::string& source, std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  return std::filesystem::path(Dir(source) + std::string(target)).lexically_normal().generic_string();
}

// The relationships part of a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
inline std::string RelsOf(const std::string& part) { return Dir(part) + "_rels/" + part.substr(Dir(part).size()) + ".rels"; }

// "AB12", "$AB$12", "R1C1", "R", "C12", "R[1]"... read as a reference rather
// than a name by a formula parser.
inline bool LooksLikeCell(std::string_view s) {
  // First the A1 form, upper-cased: one to three letters naming a column up to 16384, then only
  // digits naming a row from 1 to 1048576. Example: "XFD1" gives column 24*676 + 6*26 + 4 = 16384
  // and is a reference. "ABCD1" stops at four letters and fails this form, while "Tax2024" passes
  // it and counts as a reference.
  std::string u;
  for (char c : s) u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  std::size_t i = 0;
  long long col = 0;
  while (i < u.size() && u[i] >= 'A' && u[i] <= 'Z' && i < 4) col = col * 26 + (u[i++] - 'A' + 1);
  if (i > 0 && i <= 3 && i < u.size() && col <= 16384) {
    std::size_t k = i;
    long long row = 0;
    while (k < u.size() && u[k] >= '0' && u[k] <= '9' && row <= 1048576) row = row * 10 + (u[k++] - '0');
    if (k == u.size() && row >= 1 && row <= 1048576) return true;
  }
  // R1C1 forms: R, C, Rn, Cn, RnCn.
  auto number = [&](std::size_t& k) {
    while (k < u.size() && u[k] >= '0' && u[k] <= '9') ++k;
  };
  // The R1C1 form is R, then C, each optionally followed by digits, in that order. "R", "C", "RC"
  // and "R2C3" pass; "CR" and the empty string do not.
  std::size_t k = 0;
  if (k < u.size() && u[k] == 'R') {
    ++k;
    number(k);
  }
  if (k < u.size() && u[k] == 'C') {
    ++k;
    number(k);
  }
  return k == u.size() && k > 0;
}

// How a sheet name must appear before "!" in a formula: bare only when it is
// plain ASCII letters, digits, "_" and "." not starting with a digit or dot
// and not readable as a reference; quoted otherwise, quotes doubled.
inline bool BareNameAllowed(std::string_view s) {
  // Example: "Sheet1" may stand bare, since "SHEET" has more than three letters and S starts no
  // R1C1 form. "ABC1" and "R2" need quotes because they read as references, and "Q1 data" needs
  // them for its space. Non-ASCII names always need quotes.
  if (s.empty() || (s.front() >= '0' && s.front() <= '9') || s.front() == '.') return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return !LooksLikeCell(s);
}

// Every sheet a formula text refers to, checking the quoting on the way.
inline void CheckFormulaRefs(const std::string& where, std::string_view f, const std::set<std::u32string>& sheets,
                             std::vector<std::string>& problems) {
  // Bytes from 0x80 up count as name characters, so a bare UTF-8 sheet name is read whole and then
  // reported by BareNameAllowed as needing quotes.
  auto nameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    // String literals are skipped, with doubled quotes kept inside, so a "!" in text is not taken
    // for a sheet reference. An unterminated literal runs to the end of the formula.
    if (c == '"') {
      for (++i; i < f.size(); ++i) {
        if (f[i] == '"') {
          if (i + 1 < f.size() && f[i + 1] == '"') ++i;
          else break;
        }
      }
      ++i;
      continue;
    }
    if (c == '#') {  // an error value such as #REF! or #NAME?
      // Skips the error name, "/" included as in "#DIV/0!", and its closing "!" or "?", so "#REF!"
      // is not read as a reference to a sheet REF.
      for (++i; i < f.size() && (nameChar(f[i]) || f[i] == '/'); ++i) {
      }
      if (i < f.size() && (f[i] == '!' || f[i] == '?')) ++i;
      continue;
    }
    // Doubled quotes inside are undone: "'It''s'!A1" yields the sheet "It's". A quoted run not
    // followed by "!" is reported and ends the scan of this formula.
    if (c == '\'') {
      std::string name;
      std::size_t k = i + 1;
      bool closed = false;
      for (; k < f.size(); ++k) {
        if (f[k] == '\'') {
          if (k + 1 < f.size() && f[k + 1] == '\'') {
            name += '\'';
            ++k;
            continue;
          }
          closed = true;
          break;
        }
        name += f[k];
      }
      if (!closed || k + 1 >= f.size() || f[k + 1] != '!') {
        problems.push_back(where + ": quoted sheet name not closed before \"!\" in " + std::string(f));
        return;
      }
      // Names containing "[" refer to another workbook and are not looked up here. Others are
      // compared after folding, so 'sheet1'!A1 matches a sheet named "Sheet1".
      if (name.find('[') == std::string::npos && sheets.count(Folded(name)) == 0) {
        problems.push_back(where + ": refers to no sheet '" + name + "' in " + std::string(f));
      }
      i = k + 2;
      continue;
    }
    // An unquoted run followed by "!" is a sheet name. Any other run, such as a function name, a
    // cell like A1 or a number, is stepped over whole so its letters are not scanned again.
    if (nameChar(c)) {
      std::size_t k = i;
      while (k < f.size() && nameChar(f[k])) ++k;
      if (k < f.size() && f[k] == '!') {
        const std::string_view name = f.substr(i, k - i);
        if (!BareNameAllowed(name)) {
          problems.push_back(where + ": sheet name " + std::string(name) + " must be quoted in " + std::string(f));
        } else if (sheets.count(Folded(name)) == 0) {
          problems.push_back(where + ": refers to no sheet " + std::string(name) + " in " + std::string(f));
        }
        i = k + 1;
        continue;
      }
      i = k;
      continue;
    }
    ++i;
  }
}

// Accepts an optional sign, digits with an optional fraction and at least one digit overall, then
// an optional exponent with at least one digit. "-1.5E3", "+.5" and "7." pass; ".", "1e", "1e+",
// "NaN", " 1" and the empty string fail.
inline bool ValidNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// The name rules of the application: a letter, "_" or "\" first, then
// letters, digits, "_", "." or "\"; no reference look-alikes, 255 at most.
inline bool ValidDefinedName(std::string_view name) {
  // Length is counted in code points, not bytes, so a 255-letter Cyrillic name passes. Every code
  // point from U+00C0 up counts as a letter except U+00D7, U+00F7 and U+FFFD, the last being what
  // Chars puts for invalid UTF-8, so a malformed name fails. Example: "_xlnm.Print_Area" passes;
  // "A1", "R" and "1st" fail.
  const std::vector<char32_t> cs = Chars(name);
  if (cs.empty() || cs.size() > 255) return false;
  auto letter = [](char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFD);
  };
  if (!letter(cs[0]) && cs[0] != '_' && cs[0] != '\\') return false;
  for (char32_t c : cs) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.' && c != '\\') return false;
  }
  return !LooksLikeCell(name);
}

// The direct <t> of a string item or inline string, followed by the <t> of each <r> run in order;
// other children are not read.
inline std::string CellText(pugi::xml_node holder) {
  std::string out;
  for (pugi::xml_node n : holder.children()) {
    if (LocalName(n) == "t") out += n.text().get();
    if (LocalName(n) == "r") out += Child(n, "t").text().get();
  }
  return out;
}

}  // namespace workbook_check

struct TCheckScope {
  // Also what the engine carries over from its template unchanged: defined
  // names, references in formulas and charts, relationship ids, content
  // types of untouched parts, a calculation chain anywhere. Off for books
  // made from arbitrary files, where only what the engine itself guarantees
  // is looked at.
  bool Carried = true;
};

// Every problem of the workbook at `file`, one line each; empty when a strict
// reader would take it as it is.
inline std::vector<std::string> CheckWorkbook(const std::filesystem::path& file, TCheckScope scope = {}) {
  using namespace workbook_check;
  std::vector<std::string> problems;
  int code = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged archive fails
  // here and that is the only problem reported.
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (z == nullptr) return {file.string() + ": no zip (libzip error " + std::to_string(code) + ")"};
  std::map<std::string, std::string> parts;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  // Every entry is read whole into parts, keyed by name. An unreadable entry is reported and
  // skipped, and a second entry with an existing name is reported while the first one's data is
  // kept.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    zip_file_t* f = name != nullptr ? zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0) : nullptr;
    if (f == nullptr) {
      problems.push_back("entry " + std::to_string(i) + " cannot be read");
      continue;
    }
    std::string data;
    char buf[65536];
    for (zip_int64_t got; (got = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(got));
    zip_fclose(f);
    if (!parts.emplace(name, std::move(data)).second) problems.push_back(std::string(name) + ": twice in the zip");
  }
  // Discards the read-only handle without writing anything; all later steps work on the in-memory
  // copies.
  zip_discard(z);

  // One parsed document per part. load always creates the entry, so a part that failed to parse
  // gives a null document element to every later doc call and is never parsed twice.
  std::map<std::string, pugi::xml_document> docs;
  auto load = [&](const std::string& name, const std::string& data) {
    CheckXmlChars(name, data, problems);
    pugi::xml_document& d = docs[name];
    // parse_declaration keeps the XML declaration as a node so its attributes and position can be
    // checked below.
    if (!d.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_declaration,
                       pugi::encoding_utf8)) {
      problems.push_back(name + ": no well-formed XML");
    } else if (data.find("<!DOCTYPE") != std::string::npos) {
      problems.push_back(name + ": has a document type declaration");
    } else {
      // pugixml takes what XML does not: several top-level elements, an XML
      // declaration with any attributes or after other nodes.
      int roots = 0;
      for (pugi::xml_node n : d.children()) {
        roots += n.type() == pugi::node_element ? 1 : 0;
        if (n.type() != pugi::node_declaration) continue;
        std::string attrs;
        for (pugi::xml_attribute a : n.attributes()) attrs += std::string(a.name()) + " ";
        // The declaration must be the first node, with attributes in the order version, encoding,
        // standalone, the last two optional. "encoding version", or a declaration after a comment,
        // is reported.
        if (n != d.first_child() || !(attrs == "version " || attrs == "version encoding " ||
                                      attrs == "version standalone " || attrs == "version encoding standalone ")) {
          problems.push_back(name + ": no well-formed XML declaration");
        }
      }
      if (roots != 1) problems.push_back(name + ": " + std::to_string(roots) + " top-level elements");
    }
  };
  // Parts known as XML by name at once, the rest when a relationship or a
  // content type says they are.
  for (const auto& [name, data] : parts) {
    // Only parts with these endings are parsed up front; others, such as binary media, are parsed
    // only when doc asks for them by name.
    if (name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml")) load(name, data);
  }
  // Returns a part's root element, parsing the part on first use. A missing part gives a null node
  // and records nothing, so loops over it are empty.
  auto doc = [&](const std::string& part) -> pugi::xml_node {
    auto it = docs.find(part);
    if (it == docs.end()) {
      auto p = parts.find(part);
      if (p == parts.end()) return {};
      load(part, p->second);
      it = docs.find(part);
    }
    return it->second.document_element();
  };

  // Content types: every override names a part, every part has a type.
  std::set<std::string> defaults;
  std::map<std::string, std::string> overrides;
  // Extensions are compared in lower case. Override names lose their leading slash so they match
  // zip entry names.
  for (pugi::xml_node t : doc("[Content_Types].xml").children()) {
    if (LocalName(t) == "Default") {
      std::string ext = t.attribute("Extension").value();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      defaults.insert(ext);
    } else if (LocalName(t) == "Override") {
      std::string_view pn = t.attribute("PartName").value();
      if (pn.empty() || pn.front() != '/') {
        problems.push_back("[Content_Types].xml: part name " + std::string(pn) + " is not absolute");
        continue;
      }
      overrides[std::string(pn.substr(1))] = t.attribute("ContentType").value();
      if (parts.count(std::string(pn.substr(1))) == 0) {
        problems.push_back("[Content_Types].xml: names a missing part " + std::string(pn));
      }
    }
  }
  // Tested after the loop, because a missing part makes the loop above do nothing rather than
  // fail.
  if (!doc("[Content_Types].xml")) problems.push_back("no [Content_Types].xml");
  for (const auto& [name, data] : parts) {
    // Entries ending in "/" are folders, not parts. A name without a dot gets an empty extension,
    // which only a Default with an empty Extension matches. Parts without a type are reported only
    // under Carried.
    if (name == "[Content_Types].xml" || name.ends_with("/")) continue;
    std::string ext = name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scope.Carried && overrides.count(name) == 0 && defaults.count(ext) == 0) {
      problems.push_back(name + ": has no content type");
    }
  }

  // Relationships: internal targets exist, ids unique; no calculation chain.
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> rels;  // part -> id -> type, target
  for (const auto& [name, data] : parts) {
    if (scope.Carried && name.find("calcChain") != std::string::npos) problems.push_back(name + ": calculation chain left in");
    if (!name.ends_with(".rels")) continue;
    const auto at = name.rfind("_rels/");
    if (at == std::string::npos) {
      problems.push_back(name + ": relationships outside a _rels folder");
      continue;
    }
    // The source is the .rels name with "_rels/" and the trailing ".rels" removed.
    // "xl/_rels/workbook.xml.rels" gives "xl/workbook.xml", and "_rels/.rels" gives "", the
    // package itself, whose relationships are kept under the key "".
    const std::string source = name.substr(0, at) + name.substr(at + 6, name.size() - at - 6 - 5);
    if (!source.empty() && parts.count(source) == 0) problems.push_back(name + ": relationships of a missing part");
    for (pugi::xml_node r : doc(name).children()) {
      if (LocalName(r) != "Relationship") continue;
      const std::string id = r.attribute("Id").value();
      const std::string type = r.attribute("Type").value();
      if (type.ends_with("/calcChain") && scope.Carried) {
        problems.push_back(name + ": relationship to a calculation chain");
      }
      // External targets are neither resolved nor entered into rels, so their ids also take no
      // part in the duplicate check.
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      const std::string target = Resolve(source, r.attribute("Target").value());
      if (parts.count(target) == 0) problems.push_back(name + ": " + id + " points to missing " + target);
      // Ids need only be unique within one source part, which is why rels is keyed by source
      // first.
      if (!rels[source].emplace(id, std::make_pair(type, target)).second && scope.Carried) {
        problems.push_back(name + ": id " + id + " twice");
      }
    }
  }
  for (const auto& [part, type] : overrides) {
    if (scope.Carried && type.find("calcChain") != std::string::npos) {
      problems.push_back("[Content_Types].xml: calculation chain type");
    }
  }

  // The workbook part.
  std::string bookPart;
  // rels is ordered by id, so when several package relationships are of type officeDocument the
  // one with the greatest id names the workbook. Without a workbook nothing below can be checked,
  // hence the early return.
  for (const auto& [id, rel] : rels[""]) {
    if (rel.first.ends_with("/officeDocument")) bookPart = rel.second;
  }
  pugi::xml_node book = doc(bookPart);
  if (!book) {
    problems.push_back("no workbook part");
    return problems;
  }
  // Without Carried the chain checks above were skipped; only the workbook's own relationship to a
  // calculation chain is looked at here.
  if (!scope.Carried) {
    for (const auto& [id, rel] : rels[bookPart]) {
      if (rel.first.ends_with("/calcChain")) problems.push_back(bookPart + ": relationship to a calculation chain");
    }
  }
  std::set<std::u32string> sheetNames;
  std::vector<std::string> sheetParts;
  int sheetCount = 0;
  for (pugi::xml_node s : Child(book, "sheets").children()) {
    if (LocalName(s) != "sheet") continue;
    ++sheetCount;
    const std::string name = s.attribute("name").value();
    // A sheet name must have 1 to 31 UTF-16 units, none of []:*?/\, no apostrophe at either end,
    // and be unique after folding. sheetNames is complete before defined names and formulas are
    // checked, so a formula may refer to a sheet at any position.
    const std::size_t units = Utf16Units(name);
    if (units == 0 || units > 31) problems.push_back("sheet name \"" + name + "\" has " + std::to_string(units) + " characters");
    if (name.find_first_of("[]:*?/\\") != std::string::npos) {
      problems.push_back("sheet name \"" + name + "\" has a forbidden character");
    }
    if (!name.empty() && (name.front() == '\'' || name.back() == '\'')) {
      problems.push_back("sheet name \"" + name + "\" begins or ends with a quote");
    }
    if (!sheetNames.insert(Folded(name)).second) problems.push_back("sheet name \"" + name + "\" twice (ignoring case)");
    // The relationship id attribute is found by its ":id" suffix whatever its prefix. Only targets
    // of type worksheet are queued for the cell checks.
    std::string rid;
    for (pugi::xml_attribute a : s.attributes()) {
      if (std::string_view(a.name()).ends_with(":id")) rid = a.value();
    }
    auto rel = rels[bookPart].find(rid);
    if (rel == rels[bookPart].end()) {
      problems.push_back("sheet \"" + name + "\" has no relationship " + rid);
    } else if (rel->second.first.ends_with("/worksheet")) {
      sheetParts.push_back(rel->second.second);
    }
  }
  if (sheetCount == 0) problems.push_back("the workbook has no sheets");

  std::map<std::pair<std::string, std::u32string>, int> seenNames;
  for (pugi::xml_node n : Child(book, "definedNames").children()) {
    // This tests the TCheckScope parameter; the string named scope declared below shadows it from
    // there on.
    if (!scope.Carried) break;
    if (LocalName(n) != "definedName") continue;
    const std::string name = n.attribute("name").value();
    const std::string scope = n.attribute("localSheetId").value();
    if (!ValidDefinedName(name)) problems.push_back("defined name \"" + name + "\" is not a legal name");
    // localSheetId is a zero-based sheet position, so a value equal to or above the sheet count
    // names no sheet.
    if (!scope.empty() && n.attribute("localSheetId").as_int(-1) >= sheetCount) {
      problems.push_back("defined name \"" + name + "\" belongs to no sheet " + scope);
    }
    // The key is the scope text plus the folded name. The report fires as the count goes from 1 to
    // 2, so three copies in one scope give one line.
    if (seenNames[{scope, Folded(name)}]++ == 1) problems.push_back("defined name \"" + name + "\" twice in its scope");
    CheckFormulaRefs("defined name " + name, n.text().get(), sheetNames, problems);
  }

  // Shared strings.
  std::size_t sstCount = 0;
  // Strings are counted over every sharedStrings relationship of the workbook, and the total
  // bounds the cells' shared string indices below. Length is judged after _xHHHH_ escapes are
  // undone, as a reader shows the text.
  for (const auto& [id, rel] : rels[bookPart]) {
    if (!rel.first.ends_with("/sharedStrings")) continue;
    for (pugi::xml_node si : doc(rel.second).children()) {
      if (LocalName(si) != "si") continue;
      ++sstCount;
      const std::string text = Unescaped(CellText(si));
      if (Utf16Units(text) > kMaxCellChars) {
        problems.push_back(rel.second + ": string " + std::to_string(sstCount - 1) + " has " +
                           std::to_string(Utf16Units(text)) + " characters");
      }
    }
  }

  // Styles: a cell's style is an index into the cell formats of the styles
  // part, which every book needs.
  std::size_t xfCount = 0;
  bool styles = false;
  // xfCount totals the xf entries of cellXfs, and a cell's s attribute must lie below it. A styles
  // relationship whose part is missing or unparsable does not count as a styles part.
  for (const auto& [id, rel] : rels[bookPart]) {
    if (!rel.first.ends_with("/styles") || !doc(rel.second)) continue;
    styles = true;
    for (pugi::xml_node xf : Child(doc(rel.second), "cellXfs").children()) xfCount += LocalName(xf) == "xf" ? 1 : 0;
  }
  if (!styles) problems.push_back("no styles part");

  // Cells.
  for (const std::string& part : sheetParts) {
    // ref joins the part and the cell address for the report, as in "xl/worksheets/sheet1.xml B3".
    for (pugi::xml_node row : Child(doc(part), "sheetData").children()) {
      for (pugi::xml_node c : row.children()) {
        if (LocalName(c) != "c") continue;
        const std::string ref = part + " " + c.attribute("r").value();
        const std::string_view t = c.attribute("t").value();
        pugi::xml_node v = Child(c, "v");
        // Only tested when a styles part exists; otherwise "no styles part" is already reported
        // and xfCount is 0.
        if (styles && c.attribute("s") && c.attribute("s").as_ullong() >= xfCount) {
          problems.push_back(ref + ": no cell format " + c.attribute("s").value());
        }
        if (pugi::xml_node f = Child(c, "f"); f && scope.Carried) CheckFormulaRefs(ref, f.text().get(), sheetNames, problems);
        // The type attribute picks the check: none or "n" a number, "s" a shared string index, "b"
        // 0 or 1, "str" and "inlineStr" the text length. A number cell without <v> is not checked.
        // A shared-string cell without <v> reads as empty and is reported.
        if ((t.empty() || t == "n") && v && !ValidNumber(v.text().get())) {
          problems.push_back(ref + ": number cell holds \"" + std::string(v.text().get()) + "\"");
        } else if (t == "s" && (std::string_view(v.text().get()).find_first_not_of("0123456789") != std::string_view::npos ||
                                !*v.text().get() || v.text().as_ullong() >= sstCount)) {
          problems.push_back(ref + ": no shared string " + std::string(v.text().get()));
        } else if (t == "b" && std::string_view(v.text().get()) != "0" && std::string_view(v.text().get()) != "1") {
          problems.push_back(ref + ": truth value \"" + std::string(v.text().get()) + "\"");
        } else if (t == "inlineStr" || t == "str") {
          // "str" keeps its text in <v>, "inlineStr" in the runs of <is>; both are measured in
          // UTF-16 units after unescaping.
          const std::string text = Unescaped(t == "str" ? std::string(v.text().get()) : CellText(Child(c, "is")));
          if (Utf16Units(text) > kMaxCellChars) problems.push_back(ref + ": text of " + std::to_string(Utf16Units(text)) + " characters");
        }
      }
    }
  }

  // Chart references.
  for (const auto& [name, type] : overrides) {
    if (!scope.Carried || type.find("drawingml.chart+xml") == std::string::npos) continue;
    pugi::xml_node root = doc(name);
    // Matches elements named f in any namespace anywhere in the chart, so every formula reference
    // it holds is checked. Only parts given a chart content type by an override are looked at.
    for (pugi::xpath_node f : root.select_nodes("//*[local-name()='f']")) {
      CheckFormulaRefs(name, f.node().text().get(), sheetNames, problems);
    }
  }
  return problems;
}

}  // namespace vedograf::test

/*
 * Builds OOXML packages for tests as maps from part name to content and writes them out as zip
 * files with libzip. MinimalBook supplies a workbook of empty or given worksheets with their
 * relationships, content types and a one-style stylesheet, and a test edits or adds parts before
 * writing. WriteZip writes the map in the name order of its keys, while WriteEntries keeps
 * whatever order the caller gives. SheetXml wraps row markup into a worksheet part.
 */
#pragma once
// Hand-made packages for the engine's and the checker's tests: a minimal
// workbook whose parts a test replaces or adds to, written with libzip.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vedograf::test {

// The prefix of every relationship type used here, completed with "worksheet", "styles" or
// "officeDocument".
inline const std::string kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Entries in the order given; `level` 0 stores them uncompressed.
inline void WriteEntries(const std::filesystem::path& file,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                     int level = 6) {
  int code = 0;
  // ZIP_TRUNCATE empties an existing file, so a rerun does not append to an old archive.
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // ASSERT returns from this void function on failure, so nothing is written to a null archive.
  ASSERT_NE(z, nullptr) << "libzip error " << code;
  for (const auto& [name, data] : entries) {
    // The source borrows the string without copying it, and libzip reads the data at zip_close.
    // The entries must therefore stay alive until the end of this call, which the const reference
    // guarantees.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << name << ": " << zip_strerror(z);
    // Level 0 stores the entry, and any other level deflates at that level.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// A workbook of one worksheet per name (parts xl/worksheets/sheetN.xml) with
// a shared-string table; `sheetXml` is the first sheet's part.
inline std::map<std::string, std::string> MinimalBook(const std::vector<std::string>& names = {"Лист 1"},
                                                      const std::string& sheetXml = {}) {
  // std::map orders parts by name, so WriteZip writes them in byte order: "[Content_Types].xml"
  // first, then "_rels/.rels", then the "xl/" parts.
  std::map<std::string, std::string> parts;
  // Only the workbook and stylesheet get overrides; worksheet parts fall under the generic xml
  // default.
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Sheet i becomes sheetId, rId and file number i+1. Names are placed into the attribute as they
  // are given.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + names[i] + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelBase + "worksheet\" Target=\"worksheets/sheet" + n +
            ".xml\"/>";
    // Only the first sheet takes sheetXml, and only when it is non-empty; every other sheet gets
    // an empty sheetData.
    parts["xl/worksheets/sheet" + n + ".xml"] =
        i == 0 && !sheetXml.empty()
            ? sheetXml
            : "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>";
  }
  book += "</sheets></workbook>";
  // The id "rIdStyles" cannot clash with the numbered sheet ids.
  rels += "<Relationship Id=\"rIdStyles\" Type=\"" + kRelBase + "styles\" Target=\"styles.xml\"/>";
  rels += "</Relationships>";
  // One font, fill, border and cell format, so style 0 is the only valid style index.
  parts["xl/styles.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Arial\"/></font></fonts>"
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
      "</styleSheet>";
  types += "</Types>";
  parts["[Content_Types].xml"] = types;
  // The package root points to the workbook part.
  parts["_rels/.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
      kRelBase + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/workbook.xml"] = book;
  parts["xl/_rels/workbook.xml.rels"] = rels;
  return parts;
}

inline void WriteZip(const std::filesystem::path& file, const std::map<std::string, std::string>& parts,
                     int level = 6) {
  // Copying the map into a vector fixes the entry order to the map's key order.
  WriteEntries(file, std::vector<std::pair<std::string, std::string>>(parts.begin(), parts.end()), level);
}

// A worksheet part around the given <sheetData> content.
inline std::string SheetXml(const std::string& rows) {
  // rows must be row elements in the main namespace, since they are inserted as they are given.
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
         "</sheetData></worksheet>";
}

}  // namespace vedograf::test

// The package parts a save writes, each compared with the exact XML it
// must be, on one small workbook: two sheets, the second active, a
// calculation chain that has to go, three strings (one whose spaces a
// reader would drop), a part nothing points at.

#include <gtest/gtest.h>

#include <string>

#include "sheet/package.h"
#include "workbook_test_util.h"
#include "zip_builder.h"

namespace vedograf {
namespace {

// The declaration most expected parts start with; the shared strings part uses a different one,
// with standalone and a CRLF.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class PackageParts : public ::testing::Test {
 protected:
  // The source book starts on sheet 1 through its bookViews and carries a calculation chain with
  // its relationship and content type override. It then gets four string cells with three distinct
  // texts, and sheet 2 is selected.
  void SetUp() override {
    auto parts = test::MinimalBook({"Лист 1", "Итог"});
    std::string& book = parts["xl/workbook.xml"];
    // Replacing zero characters inserts the view in front of <sheets>.
    book.replace(book.find("<sheets>"), 0, "<bookViews><workbookView firstSheet=\"1\"/></bookViews>");
    std::string& rels = parts["xl/_rels/workbook.xml.rels"];
    rels.insert(rels.find("</Relationships>"),
                "<Relationship Id=\"rId9\" Type=\"" + test::kRelBase + "calcChain\" Target=\"calcChain.xml\"/>");
    parts["xl/calcChain.xml"] = "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    std::string& types = parts["[Content_Types].xml"];
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/xl/calcChain.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
    test::WriteZip(scratch_ / "in.xlsx", parts);
    book_ = TWorkbook::Open(scratch_ / "in.xlsx");
    TWorksheet& first = book_->Worksheets(1);
    // The same text twice, so the pool holds it once.
    first.Cells(1, 1).SetValue(std::string("Ведограф"));
    // The leading space needs xml:space="preserve" and the ampersand needs escaping.
    first.Cells(2, 1).SetValue(std::string(" a & b"));
    first.Cells(3, 1).SetValue(std::string("Ведограф"));
    book_->Worksheets(2).Cells(1, 1).SetValue(std::string("<итог>"));
    // Selecting sheet 2 is what the written activeTab and tabSelected reflect.
    book_->Worksheets(2).Select();
  }
  TWorkbook::TImpl& B() { return book_->Impl(); }

  // Directory that holds the source zip and the written one.
  test::TScratch scratch_;
  std::unique_ptr<TWorkbook> book_;
};

TEST_F(PackageParts, WorkbookRelationshipsLoseTheChainAndGainTheStringTable) {
  const std::string expected =
      kDecl +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + test::kRelBase + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + test::kRelBase + "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
      "<Relationship Id=\"rIdStyles\" Type=\"" + test::kRelBase + "styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + test::kRelBase + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "</Relationships>";
  // The sheet and style ids stay as read; the new shared strings relationship takes rId3 rather
  // than an id above the dropped rId9.
  EXPECT_EQ(package::WorkbookRelsXml(B()), expected);
  // The chain went before the new id was chosen; a second save finds the
  // table there and adds no other.
  EXPECT_EQ(package::WorkbookRelsXml(B()), expected);
}

TEST_F(PackageParts, SharedStringsInPoolOrderWithSpacesKept) {
  // Strings appear in first-use order; count and uniqueCount are both 3 although four cells hold
  // strings.
  EXPECT_EQ(package::SharedStringsXml(B()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" uniqueCount=\"3\">"
            "<si><t>Ведограф</t></si><si><t xml:space=\"preserve\"> a &amp; b</t></si><si><t>&lt;итог&gt;</t></si>"
            "</sst>");
}

TEST_F(PackageParts, WorkbookPartListsTheSheetsAndOpensOnTheActiveOne) {
  // firstSheet from the source becomes 0 and activeTab points at the selected second sheet. calcPr
  // fullCalcOnLoad makes a reader recompute on open, now that the chain is gone.
  EXPECT_EQ(package::WorkbookXml(B()),
            kDecl +
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<bookViews><workbookView firstSheet=\"0\" activeTab=\"1\"/></bookViews>"
                "<sheets><sheet name=\"Лист 1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Итог\" sheetId=\"2\" "
                "r:id=\"rId2\"/></sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>");
}

TEST_F(PackageParts, ContentTypesKeepOnlyWhatIsReachedAndTheZipHoldsIt) {
  TWorkbook::TImpl& b = B();
  package::TParts parts;
  // Assembles the parts as a save would: every part as read, then the regenerated shared strings,
  // workbook and relationships, then the sheet parts.
  parts.Texts = b.Parts;
  parts.Texts[b.SharedStringsPart] = package::SharedStringsXml(b);
  // The shared strings part needs its content type override before ContentTypesXml runs.
  b.SetOverride(b.SharedStringsPart, package::kTypeSharedStrings);
  parts.Texts[b.WorkbookPart] = package::WorkbookXml(b);
  parts.Texts["xl/_rels/workbook.xml.rels"] = package::WorkbookRelsXml(b);
  package::AddSheetParts(b, parts);
  const std::set<std::string> reach = package::ReachableParts(parts);
  EXPECT_EQ(reach, (std::set<std::string>{"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                          "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/styles.xml",
                                          "xl/sharedStrings.xml"}));
  // Only reached parts keep their overrides, so the calcChain override added in SetUp is gone.
  const std::string types = package::ContentTypesXml(b, reach);
  EXPECT_EQ(types,
            kDecl +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                "<Override PartName=\"/xl/sharedStrings.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                "</Types>");
  TZipWriter zip;
  package::AddToZip(zip, types, parts, reach);
  zip.Write(scratch_ / "out.xlsx");
  const auto written = test::Parts(scratch_ / "out.xlsx");
  // Every reached part is written, plus [Content_Types].xml.
  EXPECT_EQ(written.size(), reach.size() + 1);  // and the content types
  EXPECT_EQ(written.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(written.at("[Content_Types].xml"), types);
  // The selected sheet's part marks its tab as selected.
  EXPECT_NE(written.at("xl/worksheets/sheet2.xml").find("tabSelected=\"1\""), std::string::npos);
}

TEST_F(PackageParts, NumberFormatsJoinTheStylesPartOnce) {
  TWorksheet& first = book_->Worksheets(1);
  // Two cells share one custom format, defined once with id 164 and a single cell format entry.
  first.Range(first.Cells(1, 1), first.Cells(2, 1)).SetNumberFormat("0.0");
  first.Cells(3, 1).SetNumberFormat("0.00");  // built in: no definition, a cell format of its own
  first.Cells(4, 1).SetNumberFormat("General");  // the format the cell has: nothing added
  const std::string expected =
      kDecl +
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Arial\"/></font></fonts>"
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs></styleSheet>";
  // cellXfs keeps the base entry and adds one per distinct format: 164 and built-in 2.
  EXPECT_EQ(B().Parts.at("xl/styles.xml"), expected);
  EXPECT_EQ(first.Impl().FindCell(2, 1)->Style, 1);
  EXPECT_EQ(first.Impl().FindCell(3, 1)->Style, 2);
  // General leaves the cell on style 0.
  EXPECT_EQ(first.Impl().FindCell(4, 1)->Style, 0);
  // An empty format code is refused.
  EXPECT_THROW(first.Cells(1, 1).SetNumberFormat(""), TOleError);
}

}  // namespace
}  // namespace vedograf

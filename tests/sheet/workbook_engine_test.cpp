// The workbook engine on the real template: names, values, formulas, row
// copies, sheet deletion and what a saved file keeps.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

using test::Num;
using test::Text;

// SetUp asserts that the template exists, so a missing file fails with its path rather than inside
// Open. Each test gets a fresh workbook and its own scratch folder.
class WorkbookEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(test::TemplatePath())) << test::TemplatePath();
    book = TWorkbook::Open(test::TemplatePath());
  }
  std::unique_ptr<TWorkbook> book;
  test::TScratch scratch;
};

TEST_F(WorkbookEngine, OpensTheTemplateWithItsSheetsAndNames) {
  // The template holds 15 worksheets and one chart sheet.
  EXPECT_EQ(book->WorksheetCount(), 15);
  EXPECT_EQ(book->ChartCount(), 1);
  const TRange r = book->Range("ObjNum_w");
  EXPECT_EQ(r.Worksheet().Name(), "Путевые параметры");
  EXPECT_EQ(r.Row(), 7);
  EXPECT_EQ(r.Column(), 1);
  EXPECT_EQ(book->Range("objnum_W").Row(), 7) << "names compare without case";
  // ObjNum_w lies on the first worksheet.
  EXPECT_EQ(&book->Worksheets(1), &r.Worksheet());
  EXPECT_EQ(book->Range("Consump").Worksheet().Name(), "Нормы расхода");
  EXPECT_THROW(book->Range("NoSuchName"), TOleError);
  try {
    book->Range("NoSuchName");
  } catch (const TOleError& e) {
    // Only the generic error code is expected for an unknown name; the message is not checked.
    EXPECT_EQ(e.Code(), kErrGeneric);
  }
  // Worksheets and charts are 1-based, so the 16th worksheet and the second chart do not exist.
  EXPECT_THROW(book->Worksheets(16), TOleError);
  EXPECT_THROW(book->Charts(2), TOleError);
  // A worksheet gives only its own names.
  EXPECT_THROW(book->Worksheets(2).Range("ObjNum_w"), TOleError);
  // ObjNum_ew lives on the second worksheet, so that sheet resolves it.
  EXPECT_EQ(book->Worksheets(2).Range("ObjNum_ew").Row(), 7);
}

TEST_F(WorkbookEngine, MissingOrBrokenFilesFailWithTheFileCode) {
  try {
    TWorkbook::Open(scratch / "none.xltx");
    FAIL();
  } catch (const TOleError& e) {
    // A missing file gives kErrFileOpen. A file that is not a zip only has to throw; its error
    // code is not checked.
    EXPECT_EQ(e.Code(), kErrFileOpen);
  }
  {
    std::ofstream(scratch / "text.xltx") << "this is no zip";
  }
  EXPECT_THROW(TWorkbook::Open(scratch / "text.xltx"), TOleError);
}

TEST_F(WorkbookEngine, ValuesOfEveryKindSurviveSaving) {
  TWorksheet& ws = book->Range("ObjNum_p").Worksheet();
  // Row 7 holds an int, text with XML-special characters, a date serial and a float. Row 8 holds a
  // bool, whitespace with a tab and CR LF, a control character next to a literal shaped like the
  // _xHHHH_ escape, and an invalid UTF-8 byte.
  ws.Cells(7, 1).SetValue(std::int32_t{17});
  ws.Cells(7, 2).SetValue(std::string("Автобус «Ю» & <сын>"));
  ws.Cells(7, 3).SetValue(40603.208333333336);
  ws.Cells(7, 4).SetValue(0.1f);
  ws.Cells(8, 1).SetValue(true);
  ws.Cells(8, 2).SetValue(std::string("  leading and\ttab\r\nline"));
  ws.Cells(8, 3).SetValue(std::string("bell\x07 and _x0041_ literal"));
  ws.Cells(8, 4).SetValue(std::string("bad \xFF byte"));
  ws.Cells(9, 1).SetValue(std::string("x"));
  ws.Cells(9, 1).SetValue(std::string());  // empty text empties the cell
  // NaN cannot be stored as a number, so it reads back as the #NUM! error text.
  ws.Cells(9, 2).SetValue(std::numeric_limits<double>::quiet_NaN());

  auto again = test::Reopen(*book, scratch / "values.xlsx");
  TWorksheet& w2 = again->Range("ObjNum_p").Worksheet();
  EXPECT_EQ(Num(w2.Cells(7, 1).Value()), 17);
  EXPECT_EQ(Text(w2.Cells(7, 2).Value()), "Автобус «Ю» & <сын>");
  EXPECT_DOUBLE_EQ(Num(w2.Cells(7, 3).Value()), 40603.208333333336);
  EXPECT_EQ(Num(w2.Cells(7, 4).Value()), 0.1) << "a 32-bit real is written with its own shortest digits";
  EXPECT_EQ(std::get<bool>(w2.Cells(8, 1).Value()), true);
  EXPECT_EQ(Text(w2.Cells(8, 2).Value()), "  leading and\ttab\r\nline");
  // Both the control character and the _x0041_ literal survive unchanged; the literal is not read
  // back as "A".
  EXPECT_EQ(Text(w2.Cells(8, 3).Value()), "bell\x07 and _x0041_ literal");
  // The invalid byte is replaced by U+FFFD.
  EXPECT_EQ(Text(w2.Cells(8, 4).Value()), "bad \xEF\xBF\xBD byte");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(w2.Cells(9, 1).Value()));
  EXPECT_EQ(Text(w2.Cells(9, 2).Value()), "#NUM!");
  // Header texts of the template are still there.
  EXPECT_EQ(Text(w2.Cells(5, 3).Value()), "Интервал выключения");
}

TEST_F(WorkbookEngine, BlockValuesFillTheRangeFromItsCorner) {
  TWorksheet& ws = book->Range("Graph_Data").Worksheet();
  TValueArray block(3, 2);
  block.At(0, 0) = 1.5;
  block.At(1, 0) = std::int32_t{2};
  block.At(2, 0) = std::string("три");
  block.At(0, 1) = 4.0f;
  // The block is 3 rows by 2 columns, and the range B2:C5 is 4 rows by 2.
  ws.Range(ws.Cells(2, 2), ws.Cells(5, 3)).SetValue(block);  // one row more than the block
  EXPECT_EQ(Num(ws.Cells(2, 2).Value()), 1.5);
  EXPECT_EQ(Num(ws.Cells(3, 2).Value()), 2);
  EXPECT_EQ(Text(ws.Cells(4, 2).Value()), "три");
  EXPECT_EQ(Num(ws.Cells(2, 3).Value()), 4);
  // An element of the block that was never assigned leaves its cell empty.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ws.Cells(3, 3).Value()));
  // The range row past the block's last row gets #N/A.
  EXPECT_EQ(Text(ws.Cells(5, 2).Value()), "#N/A");
  // Cells outside the range, such as B1, are untouched.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ws.Cells(1, 2).Value()));
}

TEST_F(WorkbookEngine, FormulasInBothNotations) {
  const TRange k7 = book->Range("RConsump_f");
  // K7 in R1C1 notation: RC[-6] is column 11 − 6 = 5 on the same row, that is E7.
  EXPECT_EQ(k7.FormulaR1C1(), "=RC[-6]+RC[-4]-RC[-2]-RC[-5]");
  EXPECT_EQ(k7.Formula(), "=E7+G7-I7-F7");
  const TRange l7 = book->Range("CConsump_f");
  l7.Offset(3).SetFormulaR1C1("=R[-1]C+R[-2]C");
  // Offset(3) is L10, so R[-1]C is L9 and R[-2]C is L8.
  EXPECT_EQ(l7.Offset(3).Formula(), "=L9+L8");
  EXPECT_EQ(l7.Offset(3).FormulaR1C1(), "=R[-1]C+R[-2]C");
  // Constants through the formula property.
  l7.Offset(4).SetFormulaR1C1("12.5");
  // A string without "=" is stored as a constant: numeric text as a number, any other text as
  // text.
  EXPECT_EQ(Num(l7.Offset(4).Value()), 12.5);
  l7.Offset(5).SetFormulaR1C1("Всего");
  EXPECT_EQ(Text(l7.Offset(5).Value()), "Всего");
  // An empty string clears the formula.
  l7.SetFormulaR1C1("");
  EXPECT_EQ(l7.FormulaR1C1(), "");
  // An unclosed parenthesis and an unclosed string are both refused.
  EXPECT_THROW(l7.Offset(6).SetFormulaR1C1("=SUM(R[-1]C"), TOleError);
  EXPECT_THROW(l7.Offset(6).SetFormulaR1C1("=\"open"), TOleError);
  EXPECT_EQ(l7.Offset(6).FormulaR1C1(), "") << "a refused formula leaves the cell as it was";

  auto again = test::Reopen(*book, scratch / "formulas.xlsx");
  EXPECT_EQ(again->Range("CConsump_f").Offset(3).Formula(), "=L9+L8");
  EXPECT_EQ(again->Range("RConsump_f").Formula(), "=E7+G7-I7-F7");
}

TEST_F(WorkbookEngine, OffsetAndRowsStayOnTheSheet) {
  const TRange a7 = book->Range("ObjNum_w");
  // Offset with a single argument moves rows only.
  EXPECT_EQ(a7.Offset(5).Row(), 12);
  EXPECT_EQ(a7.Offset(5).Column(), 1);
  // Row 7 minus 7 is row 0, which is off the sheet; adding kMaxRows goes past the last row.
  EXPECT_THROW(a7.Offset(-7), TOleError);
  EXPECT_THROW(a7.Offset(kMaxRows), TOleError);
  const TRange row = a7.EntireRow();
  // EntireRow spans columns 1 to kMaxCols.
  EXPECT_EQ(row.Area(), (TArea{7, 1, 7, kMaxCols}));
  TWorksheet& ws = a7.Worksheet();
  // Corners given in either order are normalised to top-left and bottom-right.
  EXPECT_EQ(ws.Range(ws.Cells(9, 3), ws.Cells(7, 1)).Area(), (TArea{7, 1, 9, 3}));
  EXPECT_THROW(ws.Cells(0, 1), TOleError);
  EXPECT_THROW(ws.Rows(kMaxRows + 1), TOleError);
  // Corners on two different sheets are refused.
  EXPECT_THROW(ws.Range(ws.Cells(1, 1), book->Worksheets(2).Cells(1, 1)), TOleError);
}

TEST_F(WorkbookEngine, AutoFillCopiesTheDataRowDownwards) {
  TWorksheet& ws = book->Range("ObjNum_f").Worksheet();
  // This cell is set before the fill, so the test can show that the fill overwrites destination
  // cells.
  ws.Cells(9, 11).SetValue(std::string("overwritten"));
  ws.Cells(7, 1).SetValue(std::int32_t{5});
  const TRange dest = ws.Range(ws.Cells(7, 1), ws.Cells(10, 1)).EntireRow();
  // Row 7 is copied into rows 8 to 10. Relative references move with the row, while the name
  // Consump stays as written.
  ws.Rows(7).AutoFill(dest, 1);
  for (int r = 8; r <= 10; ++r) {
    const std::string n = std::to_string(r);
    EXPECT_EQ(ws.Cells(r, 11).Formula(), "=E" + n + "+G" + n + "-I" + n + "-F" + n);
    EXPECT_EQ(ws.Cells(r, 13).Formula(), "=C" + n + "*Consump/100");
    EXPECT_EQ(Num(ws.Cells(r, 1).Value()), 5);
    const TCell* src = ws.Impl().FindCell(7, 11);
    const TCell* dst = ws.Impl().FindCell(r, 11);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->Style, src->Style) << "formats are copied";
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ws.Cells(11, 11).Value())) << "nothing below the destination";
  // Row 6 is a header row, and the template's text "11" there remains.
  EXPECT_EQ(ws.Cells(6, 11).Formula(), "11") << "nothing above the source";
  // A fill type of 0 is refused; 1 is the type used throughout.
  EXPECT_THROW(ws.Rows(7).AutoFill(dest, 0), TOleError);
  EXPECT_THROW(ws.Rows(8).AutoFill(dest, 1), TOleError) << "the destination must start with the source";

  auto again = test::Reopen(*book, scratch / "filled.xlsx");
  TWorksheet& w2 = again->Range("ObjNum_f").Worksheet();
  // After saving, N10 keeps its shifted formula.
  EXPECT_EQ(w2.Cells(10, 14).Formula(), "=K10-M10");
}

TEST_F(WorkbookEngine, AutoFillRepeatsRowHeightsAndMerges) {
  TWorksheet& ws = book->Range("ObjNum_w").Worksheet();
  // Row 1 is 18 points high and merged A1:F1 in the template.
  ws.Rows(1).AutoFill(ws.Range(ws.Cells(1, 1), ws.Cells(3, 1)).EntireRow(), 1);
  auto again = test::Reopen(*book, scratch / "merged.xlsx");
  const auto parts = test::Parts(scratch / "merged.xlsx");
  const std::string& sheet = parts.at(again->Worksheets(1).Meta.Part);
  // Row 3 received row 1's height attributes as they were.
  EXPECT_EQ(again->Worksheets(1).Impl().Row(3).Attrs, " ht=\"18\" customHeight=\"1\"");
  EXPECT_NE(sheet.find("<mergeCell ref=\"A3:F3\"/>"), std::string::npos);
  // Filling over row 2 drops the merge that row 2 had.
  EXPECT_EQ(sheet.find("<mergeCell ref=\"A2:B2\"/>"), std::string::npos) << "the overwritten row's merge goes";
  EXPECT_EQ(Text(again->Worksheets(1).Cells(3, 1).Value()), "Путевые и дополнительные параметры");
}

TEST_F(WorkbookEngine, AddressesGoOnlyWhereARowOrCellIsSkipped) {
  TWorksheet& ws = book->Worksheets(1);
  const int cells[][2] = {{1000, 1}, {1000, 2}, {1000, 4}, {1001, 1}, {1003, 2}, {1003, 3}};
  // Cells go into rows 1000, 1001 and 1003, leaving gaps at C1000, row 1002 and A1003. The value i
  // + 0.5 identifies each cell when it is read back.
  for (std::size_t i = 0; i < std::size(cells); ++i) ws.Cells(cells[i][0], cells[i][1]).SetValue(TValue(i + 0.5));
  auto again = test::Reopen(*book, scratch / "addresses.xlsx");
  const auto parts = test::Parts(scratch / "addresses.xlsx");
  const std::string& sheet = parts.at(again->Worksheets(1).Meta.Part);
  // An address is written only where a row or cell does not follow the previous one. That covers
  // row 1000 after the template's rows, D1000 after B1000, row 1003 after row 1001, and B1003 as a
  // row's first cell that is not in column A.
  for (const char* kept : {"<row r=\"1000\"", "r=\"D1000\"", "<row r=\"1003\"", "r=\"B1003\""}) {
    EXPECT_NE(sheet.find(kept), std::string::npos) << kept;
  }
  // Addresses that would follow directly are left out, so a reader has to infer them from
  // position.
  for (const char* left : {"r=\"A1000\"", "r=\"B1000\"", "\"1001\"", "r=\"A1001\"", "r=\"C1003\""}) {
    EXPECT_EQ(sheet.find(left), std::string::npos) << left;
  }
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    EXPECT_EQ(Num(again->Worksheets(1).Cells(cells[i][0], cells[i][1]).Value()), i + 0.5) << i;
  }
  // Index 0 of the value variant is std::monostate, meaning an empty cell.
  EXPECT_TRUE(again->Worksheets(1).Cells(1000, 3).Value().index() == 0);
  EXPECT_TRUE(again->Worksheets(1).Cells(1002, 1).Value().index() == 0);
}

TEST_F(WorkbookEngine, DeletingSheetsTakesTheirNamesAlong) {
  // The names are counted before any deletion so the loss can be measured.
  const std::size_t names = book->Names().size();
  book->Range("ObjNum_p").Worksheet().Delete();
  book->Range("Consump").Worksheet().Delete();
  EXPECT_EQ(book->WorksheetCount(), 13);
  EXPECT_THROW(book->Range("ObjNum_p"), TOleError);
  EXPECT_THROW(book->Range("Length_p"), TOleError);
  EXPECT_THROW(book->Range("Consump"), TOleError);
  // The two deleted sheets held seven names between them.
  EXPECT_EQ(book->Names().size(), names - 7);
  // Names of the other sheets still resolve, after saving too.
  EXPECT_EQ(book->Range("ObjNum_n").Worksheet().Name(), "Пропадание навигации");
  auto again = test::Reopen(*book, scratch / "deleted.xlsx");
  EXPECT_EQ(again->Names().size(), names - 7);
  EXPECT_EQ(again->Range("Period_n").Row(), 3);
  EXPECT_EQ(again->Range("CConsump_f").Column(), 12);
  EXPECT_EQ(again->FindSheet("Выключение контроллера"), nullptr);
  // Worksheet 3 held ObjNum_p; after its deletion, the next sheet takes index 3.
  EXPECT_EQ(again->Worksheets(3).Name(), "Пропадание навигации");
}

// Print titles are names local to their sheet: after sheets go, are renamed
// or copied in front, each must still be held by the sheet it names.
TEST_F(WorkbookEngine, PrintTitlesStayWithTheirSheets) {
  // Two sheets are deleted, one is renamed and a chart copy is inserted, so sheet indexes shift
  // before the save.
  book->Range("ObjNum_p").Worksheet().Delete();
  book->Range("ObjNum_st").Worksheet().Delete();
  book->Range("ObjNum_n").Worksheet().SetName("Навигация");
  book->Charts(1).Copy();
  auto again = test::Reopen(*book, scratch / "titles.xlsx");
  pugi::xml_document wb;
  xml::Load(wb, test::Parts(scratch / "titles.xlsx").at("xl/workbook.xml"), "workbook");
  std::set<std::string> titled;
  for (pugi::xml_node n : xml::Child(wb.document_element(), "definedNames").children("definedName")) {
    if (std::string_view(n.attribute("name").value()) != "_xlnm.Print_Titles") continue;
    // localSheetId is a 0-based index into all sheets of the reopened book, charts included.
    const TSheet* sheet = again->Sheets().at(n.attribute("localSheetId").as_uint());
    // The summary and the checks have one heading row, the others two.
    const bool oneRow = sheet->Name() == "Сводка по парку" || sheet->Name() == "Проверки";
    const std::string rows = oneRow ? "$5:$5" : "$5:$6";
    EXPECT_EQ(n.text().get(), "'" + sheet->Name() + "'!" + rows);
    // No sheet may hold two print-title names.
    EXPECT_TRUE(titled.insert(sheet->Name()).second) << sheet->Name();
  }
  EXPECT_EQ(titled.size(), 11u) << "the thirteen report sheets less the two deleted";
  EXPECT_EQ(titled.count("Навигация"), 1u);
}

// The graph data sheet is hidden; a workbook left with it and the charts
// must open on a chart, not on a sheet the reader cannot see.
TEST_F(WorkbookEngine, DeletingTheSelectedSheetSelectsAVisibleOne) {
  TSheet& data = book->Range("Graph_Data").Worksheet();
  // Graph_Data starts out hidden.
  EXPECT_EQ(data.Meta.State, "hidden");
  for (TSheet* s : book->Sheets()) {
    // Every worksheet except the hidden data sheet is deleted, leaving only that sheet and the
    // chart.
    if (s != &data && !s->IsChart()) s->Delete();
  }
  auto again = test::Reopen(*book, scratch / "graph_only.xlsx");
  pugi::xml_document wb;
  xml::Load(wb, test::Parts(scratch / "graph_only.xlsx").at("xl/workbook.xml"), "workbook");
  // activeTab is the 0-based index of the sheet that opens first.
  const int active = xml::Child(xml::Child(wb.document_element(), "bookViews"), "workbookView").attribute("activeTab").as_int();
  EXPECT_TRUE(again->Sheets().at(static_cast<std::size_t>(active))->IsChart());
}

TEST_F(WorkbookEngine, RightFooterKeepsTheOtherPartsAndTheFontCodes) {
  TWorksheet& ws = book->Worksheets(1);
  auto footer = [&] {
    // The footer is read as the text of oddFooter inside headerFooter.
    return std::string(xml::Child(xml::Child(ws.Impl().Doc.document_element(), "headerFooter"), "oddFooter").text().get());
  };
  ws.SetRightFooter("Отчет & итог");
  // The left and centre parts are kept. The & in the text is doubled so it is not read as a code,
  // and &R&8 sets the right part's font size.
  EXPECT_EQ(footer(), "&L&8&A&C&8стр. &P из &N&R&8Отчет && итог");
  ws.SetRightFooter("12:30  04.03.2024");
  EXPECT_EQ(footer(), "&L&8&A&C&8стр. &P из &N&R&8 12:30  04.03.2024") << "a space keeps the size code apart";
  // A sheet without a footer gets one, in the place the schema gives it.
  TWorksheet& norms = book->Range("Consump").Worksheet();
  pugi::xml_node root = norms.Impl().Doc.document_element();
  // The node is removed to test the path where a sheet has no footer.
  root.remove_child(xml::Child(root, "headerFooter"));
  norms.SetRightFooter("x");
  auto again = test::Reopen(*book, scratch / "footer.xlsx");
  const std::string part = test::Parts(scratch / "footer.xlsx").at(again->Range("Consump").Worksheet().Meta.Part);
  // The new headerFooter holds only the right part, with no size code, and is the last child of
  // worksheet.
  EXPECT_NE(part.find("<headerFooter><oddFooter>&amp;Rx</oddFooter></headerFooter></worksheet>"), std::string::npos) << part;
}

TEST_F(WorkbookEngine, DeletedSheetsFailCleanlyAndTheLastOneStays) {
  TSheet& first = book->Worksheets(1);
  const TRange cell = book->Range("ObjNum_w");
  first.Delete();
  // Writing through a range of a deleted sheet throws, and so does deleting the same sheet twice.
  EXPECT_THROW(cell.SetValue(std::int32_t{1}), TOleError);
  EXPECT_THROW(first.Delete(), TOleError);
  // The next worksheet now comes first.
  EXPECT_EQ(book->Worksheets(1).Name(), "Детали маршрута");
  // Every worksheet goes, the chart stays last.
  while (book->Sheets().size() > 1) {
    // Each pass deletes the first worksheet found and restarts, since the sheet list changes. The
    // loop ends with only the chart sheet left.
    for (TSheet* s : book->Sheets()) {
      if (!s->IsChart()) {
        s->Delete();
        break;
      }
    }
  }
  // The last sheet of a workbook cannot be deleted.
  EXPECT_THROW(book->Sheets().front()->Delete(), TOleError);
  EXPECT_EQ(book->ChartCount(), 1);
  auto again = test::Reopen(*book, scratch / "chart_only.xlsx");
  EXPECT_EQ(again->Sheets().size(), 1u);
  // With every worksheet gone, no defined name is left.
  EXPECT_TRUE(again->Names().empty());
}

TEST_F(WorkbookEngine, FormulasIntoADeletedSheetBecomeRefErrors) {
  TWorksheet& ws = book->Range("ObjNum_l").Worksheet();
  // The formula doubles cell B1 of the sheet Нормы расхода, which is deleted next.
  ws.Cells(10, 1).SetFormulaR1C1("='Нормы расхода'!R1C2*2");
  book->Range("Consump").Worksheet().Delete();
  // Only the reference to the deleted sheet becomes #REF!; the rest of the formula stays.
  EXPECT_EQ(ws.Cells(10, 1).Formula(), "=#REF!*2");
}

TEST_F(WorkbookEngine, SheetNamesFollowTheApplicationsRules) {
  TSheet& ws = book->Worksheets(3);
  // A name that is empty, contains '/', is taken by another sheet, or is over 31 characters long
  // is refused.
  EXPECT_THROW(ws.SetName(""), TOleError);
  EXPECT_THROW(ws.SetName("a/b"), TOleError);
  EXPECT_THROW(ws.SetName("Остановки"), TOleError) << "another sheet has it";
  EXPECT_THROW(ws.SetName(std::string(32, 'x')), TOleError);
  ws.SetName("Выключения");
  EXPECT_EQ(book->Range("ObjNum_p").Worksheet().Name(), "Выключения") << "names follow the new tab name";
  // 31 characters is accepted.
  ws.SetName(std::string(31, 'y'));
}

TEST_F(WorkbookEngine, SavedFileIsAWorkbookAndKeepsWhatWasNotTouched) {
  // The template's parts are kept for comparison with the saved file.
  const auto before = test::Parts(test::TemplatePath());
  book->Range("ObjNum_w").SetValue(std::int32_t{3});
  book->Range("ObjNum_c").Worksheet().Delete();
  book->Worksheets(2).Select();
  test::SaveChecked(*book, scratch / "book.xlsx");
  const auto after = test::Parts(scratch / "book.xlsx");

  // Parts nobody touched are written back byte for byte.
  EXPECT_EQ(after.at("xl/styles.xml"), before.at("xl/styles.xml"));
  EXPECT_EQ(after.at("docProps/core.xml"), before.at("docProps/core.xml"));
  const std::string& types = after.at("[Content_Types].xml");
  EXPECT_NE(types.find("spreadsheetml.sheet.main+xml"), std::string::npos);
  // The file is saved as a workbook, not as a template.
  EXPECT_EQ(types.find("template.main+xml"), std::string::npos);
  // The deleted sheet's part is neither written nor listed in the content types.
  EXPECT_EQ(types.find("/xl/worksheets/sheet5.xml"), std::string::npos) << "no override of a deleted part";
  EXPECT_EQ(after.count("xl/worksheets/sheet5.xml"), 0u);
  const std::string& wb = after.at("xl/workbook.xml");
  EXPECT_NE(wb.find("fullCalcOnLoad=\"1\""), std::string::npos);
  // Selecting worksheet 2 makes it the active tab, at 0-based index 1.
  EXPECT_NE(wb.find("activeTab=\"1\""), std::string::npos);
  EXPECT_EQ(wb.find("Контрольные районы"), std::string::npos);

  // Column widths, merges, print settings and the frozen pane of a sheet.
  const std::string& s1 = after.at("xl/worksheets/sheet1.xml");
  const std::string& t1 = before.at("xl/worksheets/sheet1.xml");
  for (const char* piece : {"<col min=\"5\" max=\"5\" width=\"26\" customWidth=\"1\"/>", "<mergeCell ref=\"A1:F1\"/>",
                            "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>",
                            "state=\"frozen\"", "&amp;C&amp;8стр. &amp;P из &amp;N"}) {
    // Each piece is first checked in the template, so a template change fails here instead of
    // passing without testing anything.
    EXPECT_NE(t1.find(piece), std::string::npos) << piece;
    EXPECT_NE(s1.find(piece), std::string::npos) << piece;
  }
  // Sheet1 must not carry tabSelected.
  EXPECT_EQ(s1.find("tabSelected"), std::string::npos) << "only the selected sheet's tab is selected";
  EXPECT_NE(after.at("xl/worksheets/sheet2.xml").find("tabSelected=\"1\""), std::string::npos);

  // Every relationship points at a part of the package and every part but
  // the content types is reachable.
  std::set<std::string> targets;
  for (const auto& [name, data] : after) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".rels") continue;
    pugi::xml_document doc;
    xml::Load(doc, data, name);
    std::string source = name;
    // A part at dir/_rels/name.rels describes dir/name. Dropping "_rels/" and the ".rels" suffix
    // gives its source, against which relative targets are resolved.
    source.erase(source.find("_rels/"), 6);
    source.resize(source.size() - 5);
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
      const std::string target = xml::ResolveTarget(source, r.attribute("Target").value());
      // Every relationship target must exist in the package.
      EXPECT_EQ(after.count(target), 1u) << name << " -> " << target;
      targets.insert(target);
    }
  }
  for (const auto& [name, data] : after) {
    // Every other part must be the target of at least one relationship.
    if (name == "[Content_Types].xml" || name.find("_rels/") != std::string::npos) continue;
    EXPECT_EQ(targets.count(name), 1u) << name << " is not referenced";
  }
}

TEST_F(WorkbookEngine, SavingReplacesAFileWholeOrNotAtAll) {
  const auto file = scratch / "keep.xlsx";
  { std::ofstream(file) << "old contents"; }
  // A folder that does not exist makes the save throw.
  EXPECT_THROW(book->SaveAs(scratch / "no such folder" / "x.xlsx"), TOleError);
  // Saving over an existing file replaces it with a workbook that opens.
  test::SaveChecked(*book, file);
  EXPECT_NO_THROW(TWorkbook::Open(file));
  // Nothing but the file is left behind in the folder.
  int entries = 0;
  // Only keep.xlsx may remain; any temporary file left in the folder would raise the count.
  for (const auto& e : std::filesystem::directory_iterator(scratch.Path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

// Columns set whole stay values until the save; the file and the cells read
// back must be those of the same columns written as blocks of cells, over
// the template's formatted cells, with an ordinary write in between and a
// column set twice.
TEST_F(WorkbookEngine, ColumnsSetWholeSaveAsTheirCells) {
  // other receives the same data as ordinary cell blocks, and both saved packages must match part
  // for part.
  auto other = TWorkbook::Open(test::TemplatePath());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<float> f1 = {1.5f, -2.25f, 0.1f, 7.0f, 3e-7f, 12345.6f};
  const std::vector<float> f2 = {4.0f, std::numeric_limits<float>::infinity(), 5.0f};
  const std::vector<double> d1 = {45352.0, 45352.0 + 1.0 / 1440, nan, 45352.5};
  auto asBlock = [](const auto& values) {
    TValueArray block(static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i) block.At(static_cast<int>(i), 0) = values[i];
    return block;
  };
  auto blocks = [&](TWorksheet& ws, const TValueArray& block, int col, int firstRow) {
    ws.Range(ws.Cells(firstRow, col), ws.Cells(firstRow + block.Rows() - 1, col)).SetValue(block);
  };
  TWorksheet& a = book->Worksheets(1);
  TWorksheet& b = other->Worksheets(1);
  // SetColumn returns the range it wrote: six values from row 5 in column 2 fill rows 5 to 10.
  EXPECT_EQ(a.SetColumn(2, 5, f1).Area(), (TArea{5, 2, 10, 2}));
  blocks(b, asBlock(f1), 2, 5);
  a.SetColumn(1, 6, d1);
  blocks(b, asBlock(d1), 1, 6);
  a.Cells(8, 1).SetValue(TValue{std::string("между")});  // settles what came before
  b.Cells(8, 1).SetValue(TValue{std::string("между")});
  a.SetColumn(30, 3, f2);
  // f1 covers rows 2 to 7 of column 30, completely over f2's rows 3 to 5.
  a.SetColumn(30, 2, f1);  // over the previous one
  blocks(b, asBlock(f2), 30, 3);
  blocks(b, asBlock(f1), 30, 2);
  // Pending at the save, over the header's and the data row's formats.
  a.SetBlankColumn(4, 6, 3);
  // A TValueArray that is never assigned is all empty, which matches SetBlankColumn.
  blocks(b, TValueArray(3, 1), 4, 6);
  a.SetColumn(3, 1, d1);
  blocks(b, asBlock(d1), 3, 1);
  a.SetColumn(5, 4, f1);
  blocks(b, asBlock(f1), 5, 4);
  a.SetColumn(6, 20, d1);
  blocks(b, asBlock(d1), 6, 20);
  // Column 16385 and a blank column of zero rows are both refused.
  EXPECT_THROW(a.SetColumn(16385, 1, f1), TOleError);
  EXPECT_THROW(a.SetBlankColumn(1, 1, 0), TOleError);

  book->SaveAs(scratch / "columns.xlsx");
  other->SaveAs(scratch / "cells.xlsx");
  const auto pa = test::Parts(scratch / "columns.xlsx"), pb = test::Parts(scratch / "cells.xlsx");
  ASSERT_EQ(pa.size(), pb.size());
  for (const auto& [name, text] : pa) EXPECT_TRUE(text == pb.at(name)) << name;
  // Read through the sheet after the save, the values are cells again.
  for (int r = 1; r <= 24; ++r) {
    for (int c : {1, 2, 3, 4, 5, 6, 30}) {
      // Cells read from a after the save are compared with b's cells; rows 1 to 24 cover every row
      // written, up to row 23 of column 6.
      EXPECT_EQ(a.Cells(r, c).Value(), b.Cells(r, c).Value()) << r << "," << c;
    }
  }
}

TEST_F(WorkbookEngine, ManyRowsAreStreamedAndReadBack) {
  TWorksheet& ws = book->Range("Graph_Data").Worksheet();
  const int rows = 5000;
  TValueArray block(rows, 1);
  for (int c = 1; c <= 20; ++c) {
    // Each value c·100000 + i over 8 differs in every cell, 5000 rows × 20 columns.
    for (int i = 0; i < rows; ++i) block.At(i, 0) = static_cast<float>(c * 100000 + i) / 8.0f;
    ws.Range(ws.Cells(1, c), ws.Cells(rows, c)).SetValue(block);
  }
  auto again = test::Reopen(*book, scratch / "many.xlsx");
  TWorksheet& w2 = again->Range("Graph_Data").Worksheet();
  // 100000 / 8 = 12500 exactly.
  EXPECT_EQ(Num(w2.Cells(1, 1).Value()), 100000 / 8.0);
  // 32-bit reals are written with the shortest digits that read back as the same 32-bit real.
  EXPECT_EQ(static_cast<float>(Num(w2.Cells(rows, 20).Value())), static_cast<float>(20 * 100000 + rows - 1) / 8.0f);
  EXPECT_EQ(static_cast<float>(Num(w2.Cells(2500, 7).Value())), static_cast<float>(7 * 100000 + 2499) / 8.0f);
  // Nothing is written past the last row.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(w2.Cells(rows + 1, 1).Value()));
}

TEST(ExcelApp, WorkbooksAndSwitches) {
  TExcelApp app;
  // The application reports version "16.0".
  EXPECT_EQ(app.Version(), "16.0");
  EXPECT_THROW(app.ActiveWorkbook(), TOleError);
  // A failed open adds no workbook.
  EXPECT_THROW(app.Open("/nonexistent/Отчет.xltx"), TOleError);
  EXPECT_EQ(app.WorkbookCount(), 0);
  TWorkbook& a = app.Open(test::TemplatePath());
  TWorkbook& b = app.Open(test::TemplatePath());
  // The last workbook opened is the active one.
  EXPECT_EQ(&app.ActiveWorkbook(), &b);
  EXPECT_EQ(&app.Workbook(1), &a);
  // app.Range acts on the active workbook only. a, opened from the same template, keeps its own
  // cells.
  app.Range("ObjNum_w").SetValue(std::int32_t{9});
  EXPECT_EQ(Num(b.Range("ObjNum_w").Value()), 9);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a.Range("ObjNum_w").Value())) << "two workbooks, two copies";
  app.Quit();
  EXPECT_TRUE(app.Quitted());
  // After Quit, no workbook is left.
  EXPECT_EQ(app.WorkbookCount(), 0);
}

}  // namespace
}  // namespace vedograf

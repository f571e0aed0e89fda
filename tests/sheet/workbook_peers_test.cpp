// Saved workbooks read back by readers nobody here wrote: openpyxl (names,
// values, formulas, formats, chart series) and LibreOffice (computed formula
// results, every sheet and chart present). A peer that is not installed
// skips its test; scripts/install-deps installs both.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/datetime.h"
#include "sheet/cell_write.h"
#include "peer_util.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

namespace fs = std::filesystem;

using test::Fact;
using test::Facts;
using test::kPeerScript;
using test::PeerPython;
using test::RunShell;
using test::ShellQuote;

// A workbook as the writers leave it: a fuel sheet of one object with two
// channels (the total row's rewritten template formula included), a route
// sheet, the graph with a copied chart, one sheet deleted.
class WorkbookPeers : public ::testing::Test {
 protected:
  // Builds one saved workbook for the whole suite, so both peer readers inspect the same file. The
  // process id in the name keeps parallel test runs from writing over each other's file. The path
  // is a heap-held static that TearDownTestSuite removes and frees.
  static void SetUpTestSuite() {
    file = new fs::path(fs::temp_directory_path() / ("vedograf_peers_" + std::to_string(::getpid()) + ".xlsx"));
    auto book = TWorkbook::Open(test::TemplatePath());
    TObjReports objects;
    // The report period runs from 05:00 to 17:00 on the same day, and LibreOffice reads it back as
    // the period line in C3. The object list, request and buffers stay empty, so the writer is
    // driven only by the calls below.
    TReportParams current{0, EncodeDateTime(2011, 3, 1, 5, 0), EncodeDateTime(2011, 3, 1, 17, 0)};
    TRequestParams req;
    TEventBuffers buffers;
    const TRunView run{objects, current, req, buffers, nullptr};
    TCellWriter w(*book, run);

    // The trip sheet gets a single object row. Its name holds "&", "<" and ">", so the saved XML
    // must escape them and openpyxl must read the name back unchanged.
    w.PrepareWorksheet("ObjNum_w", "Time_w", "", 1, "Period_w");
    w.toExcel("ObjNum_w", 0, 17);
    w.toExcel("ObjName_w", 0, "Автобус №1 & <второй>");
    // Only the cell formats of these two values are checked. WTime is 1.5 days, which LibreOffice
    // shows as 36:00:00 under the duration format.
    w.toExcel("Distance_w", 0, 123.4567);
    w.toExcel("WTime_w", 0, 1.5);

    // The fuel sheet has k channel rows, then a total row at index k, then a separator row at k+1.
    // That makes k+2 rows, placing the total on sheet row 9 and the separator on row 10.
    const int k = 2;
    w.PrepareWorksheet("ObjNum_f", "Time_f", "", k + 2, "Period_f");
    std::string total = book->Range("CConsump_f").FormulaR1C1();
    // Inserts "[-k]" after the R of each "RC", so with k = 2 "RC" becomes "R[-2]C" and points two
    // rows up from the total row. The search restarts from the start each time, and the loop ends
    // because the insertion breaks the "RC" pair it found.
    for (std::size_t at; (at = total.find("RC")) != std::string::npos;) total.insert(at + 1, "[-" + std::to_string(k) + "]");
    // Adds the two rows above, so it is only right for k = 2; on the total row it reads as K9 =
    // K8+K7.
    const std::string sum = "=R[-1]C+R[-2]C";
    w.toExcel("ObjNum_f", 0, 17);
    w.toExcel("ObjName_f", 0, "Автобус №1");
    // Each channel row has start level 200, end level 150, load 50 and drain 10. The template
    // formula E+G-I-F therefore gives 200+50-10-150 = 90 per channel, which is the value
    // LibreOffice reports in K7.
    for (int row = 0; row < k; ++row) {
      w.toExcel("Distance_f", row, 100.0);
      w.toExcel("Sensor_f", row, row == 0 ? 1 : 3);
      w.toExcel("SLevel_f", row, 200.0f);
      w.toExcel("FLevel_f", row, 150.0f);
      w.toExcel("LoadV_f", row, 50.0f);
      w.toExcel("LoadC_f", row, 1);
      w.toExcel("UnloadV_f", row, 10.0f);
      w.toExcel("UnloadC_f", row, 1);
      // Empties the per-100 km and overrun cells on channel rows; openpyxl then finds no L7 at
      // all.
      w.toExcel("CConsump_f", row, "");
      w.toExcel("OConsump_f", row, "");
    }
    // The sensor column of the total row (D9) carries the label instead of a number.
    w.toExcel("Sensor_f", k, "Всего");
    for (const char* name : {"LoadV_f", "LoadC_f", "UnloadV_f", "UnloadC_f", "RConsump_f"}) {
      w.toExcelFormulaR1C1(name, k, sum);
    }
    // The rewritten template formula goes into the total row. With k = 2 it computes
    // INDEX(K:K,9)*100/C7 = 180*100/100 = 180.
    w.toExcelFormulaR1C1("CConsump_f", k, total);
    w.toExcelFormulaR1C1("LConsump_f", k, sum);
    // The separator row (sheet row 10) loses the template content of the four consumption columns,
    // so K10 is absent when read back.
    for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f", "LConsump_f"}) w.toExcel(name, k + 1, "");

    w.UseSheetOf("Graph_Data");
    TValueArray block(3, 1);
    // Three times spaced one minute apart, since 1/1440 of a day is a minute.
    const double times[] = {40603.25, 40603.25 + 1.0 / 1440, 40603.25 + 2.0 / 1440};
    const float a[] = {100.5f, 99.5f, 98.0f}, b[] = {10.0f, 11.0f, 12.0f};
    // Writes the times into column 1, rows 1 to 3, and returns that range as the X values, which
    // openpyxl sees as $A$1:$A$3.
    const TRange labels = w.TimeColToExcel(block, times, 1, 1, 3);
    TChart* chart = &book->Charts(1);
    // Each delete shifts the later series down one index, so three deletes at index 2 leave only
    // series 1 of the template's four.
    chart->SeriesCollection(2).Delete();
    chart->SeriesCollection(2).Delete();
    chart->SeriesCollection(2).Delete();
    // The first pass fills the template chart. The second copies it and from then on works on
    // chart 2, whose values come from column 3 (C) instead of 2 (B).
    for (int i = 0; i < 2; ++i) {
      if (i > 0) {
        chart->Copy(chart);
        chart = &book->Charts(2);
      }
      chart->SeriesCollection(1).SetValues(w.ColToExcel(block, i == 0 ? a : b, 2 + i, 1, 3));
      chart->SeriesCollection(1).SetXValues(labels);
      chart->Axes(1).SetTickLabelSpacing(1);
      chart->SetHasTitle(true);
      chart->SetTitleText("Объект №" + std::to_string(17 + i));
      chart->SetName("График - №" + std::to_string(17 + i));
    }
    // Deletes the sheet that holds ObjNum_st. The openpyxl test checks that the sheet and its
    // defined names are both gone.
    book->Range("ObjNum_st").Worksheet().Delete();
    book->Worksheets(1).Select();
    book->SaveAs(*file);
    test::ExpectValidWorkbook(*file);
  }
  // Uses the error_code overload, so a file that was never written does not throw during teardown.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove(*file, ec);
    delete file;
  }
  static fs::path* file;
};
fs::path* WorkbookPeers::file = nullptr;

TEST_F(WorkbookPeers, OpenpyxlReadsNamesValuesFormulasAndCharts) {
  std::string text;
  // A failed import means the peer is missing, so the test skips rather than fails.
  if (!RunShell(PeerPython() + " -c 'import openpyxl'", text)) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The peer script prints facts that Facts parses into a multimap. Text values come back in
  // quotes, and numbers and formats come back bare.
  ASSERT_TRUE(RunShell(PeerPython() + " " + ShellQuote(kPeerScript) + " openpyxl " + ShellQuote(*file), text)) << text;
  const auto facts = Facts(text);
  const std::string sheets = Fact(facts, "sheets");
  EXPECT_EQ(sheets.find("Остановки"), std::string::npos) << sheets;
  EXPECT_NE(sheets.find("Расход топлива"), std::string::npos) << sheets;
  // Data rows start at row 7, so the first fuel cell is A7.
  EXPECT_EQ(Fact(facts, "name:ObjNum_f"), "'Расход топлива'!$A$7");
  EXPECT_EQ(Fact(facts, "name:Graph_Data"), "'Данные графика'!$A$1");
  EXPECT_EQ(facts.count("name:ObjNum_st"), 0u) << "names of the deleted sheet are gone";
  EXPECT_EQ(Fact(facts, "cell:Путевые параметры!A7"), "17");
  EXPECT_EQ(Fact(facts, "cell:Путевые параметры!B7"), "'Автобус №1 & <второй>'");
  EXPECT_EQ(Fact(facts, "fmt:Путевые параметры!F7"), "[h]:mm:ss") << "working time is a duration";
  EXPECT_EQ(Fact(facts, "fmt:Путевые параметры!D7"), "0.000") << "kilometres with three decimals";
  EXPECT_EQ(Fact(facts, "cell:Расход топлива!K7"), "'=E7+G7-I7-F7'");
  // The summed total row as it is stored, in A1 form.
  EXPECT_EQ(Fact(facts, "cell:Расход топлива!K9"), "'=K8+K7'");
  // Shows the rewrite: R[-2]C from row 9 lands on row 7, so C7 is the distance of the first
  // channel row.
  EXPECT_EQ(Fact(facts, "cell:Расход топлива!L9"), "'=IF(C7>0,INDEX(K:K,ROW())*100/C7,0)'");
  EXPECT_EQ(Fact(facts, "cell:Расход топлива!D9"), "'Всего'");
  EXPECT_EQ(facts.count("cell:Расход топлива!L7"), 0u) << "emptied on a channel row";
  EXPECT_EQ(facts.count("cell:Расход топлива!K10"), 0u) << "emptied on the separator row";
  // The overrun formula on the total row comes from the template as it is and was never rewritten.
  EXPECT_EQ(Fact(facts, "cell:Расход топлива!N9"), "'=K9-M9'");
  EXPECT_EQ(Fact(facts, "fmt:Данные графика!A1"), "hh:mm\\ \\ dd.mm.yyyy");
  EXPECT_EQ(Fact(facts, "chartsheet:1"), "График - №17");
  EXPECT_EQ(Fact(facts, "chartsheet:2"), "График - №18");
  EXPECT_EQ(Fact(facts, "chart:1:series:1"), "'Данные графика'!$B$1:$B$3|'Данные графика'!$A$1:$A$3");
  EXPECT_EQ(Fact(facts, "chart:2:series:1"), "'Данные графика'!$C$1:$C$3|'Данные графика'!$A$1:$A$3");
  EXPECT_EQ(facts.count("chart:1:series:2"), 0u);
  EXPECT_EQ(Fact(facts, "chart:2:title"), "Объект №18");
}

TEST_F(WorkbookPeers, LibreOfficeComputesTheFormulasAndShowsEverySheet) {
  std::string text;
  // "command -v" fails when soffice is not on the PATH.
  if (!RunShell("command -v soffice", text)) GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
  // A per-process directory holds the profile and the converted file.
  const fs::path dir = fs::temp_directory_path() / ("vedograf_lo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // An own profile: a concurrent LibreOffice of the user does not interfere.
  const std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                              " --headless --norestore --convert-to ods --outdir " + ShellQuote(dir) + " " + ShellQuote(*file);
  ASSERT_TRUE(RunShell(command, text)) << text;
  // --convert-to keeps the stem and swaps the extension to .ods.
  const fs::path ods = dir / (file->stem().string() + ".ods");
  ASSERT_TRUE(fs::exists(ods)) << text;
  ASSERT_TRUE(RunShell(PeerPython() + " " + ShellQuote(kPeerScript) + " ods " + ShellQuote(ods), text)) << text;
  // Only reached when every assertion above passed, since a failed ASSERT returns first.
  fs::remove_all(dir);
  const auto facts = Facts(text);
  std::vector<std::string> tables;
  for (auto [it, end] = facts.equal_range("table"); it != end; ++it) tables.push_back(it->second);
  // The template's 15 worksheets, less the one deleted sheet, leave 14; the two chart sheets bring
  // the total to 16.
  EXPECT_EQ(tables.size(), 16u) << "14 worksheets (the summary and the checks kept) and 2 chart sheets";
  EXPECT_EQ(Fact(facts, "charts:График - №17"), "1");
  EXPECT_EQ(Fact(facts, "charts:График - №18"), "1");
  EXPECT_EQ(Fact(facts, "objects"), "2");
  // Real consumption = start + loads - drains - end; per 100 km; by norm; overrun.
  EXPECT_EQ(Fact(facts, "value:Расход топлива!K7"), "90");
  EXPECT_EQ(Fact(facts, "value:Расход топлива!M7"), "30");
  EXPECT_EQ(Fact(facts, "value:Расход топлива!K9"), "180");
  EXPECT_EQ(Fact(facts, "value:Расход топлива!L9"), "180");
  EXPECT_EQ(Fact(facts, "value:Расход топлива!M9"), "60");
  EXPECT_EQ(Fact(facts, "value:Расход топлива!N9"), "120");
  // G9 is the summed loads, 50+50.
  EXPECT_EQ(Fact(facts, "value:Расход топлива!G9"), "100");
  // 1.5 days is 36 hours.
  EXPECT_EQ(Fact(facts, "value:Путевые параметры!F7"), "36:00:00") << "1.5 days as a duration";
  EXPECT_EQ(Fact(facts, "value:Данные графика!B2"), "99.5");
  EXPECT_EQ(Fact(facts, "value:Путевые параметры!C3"), "05:00  01.03.2011 - 17:00  01.03.2011 (UTC+00:00)");
}

}  // namespace
}  // namespace vedograf

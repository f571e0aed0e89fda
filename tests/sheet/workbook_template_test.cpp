// The report template's contract with the writers: every sheet and name,
// the data row, the number formats of the columns, the fuel formulas and
// the chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "sheet/workbook_impl.h"
#include "sheet/xml_util.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

// One report sheet of the template: Suffix ends every defined name on that sheet, and Columns
// lists the data-row names beyond ObjNum and ObjName.
struct TSheetContract {
  const char* Suffix;
  std::vector<const char*> Columns;  // after ObjNum and ObjName
};

// Thirteen contracts, one per report sheet, as the first test confirms.
const std::vector<TSheetContract> kSheets = {
    {"_w", {"LPeriod", "Distance", "Speed2", "WTime"}},
    {"_ew", {"LPeriod", "Speed1", "Points", "DTime", "DDistance"}},
    {"_p", {"Interval", "Length"}},
    {"_n", {"Interval", "Length"}},
    {"_c", {"Interval", "Length", "CPoint"}},
    {"_st", {"CPoint", "Interval", "Length", "DDistance", "DTime", "Speed"}},
    {"_e", {"CPoint", "Interval", "Length", "Speed"}},
    {"_s", {"Sensor", "CPoint", "Interval", "Length", "Distance"}},
    {"_a", {"Sensor", "CPoint", "Moment", "Delta", "NewValue", "TotalDelta"}},
    {"_f", {"Distance", "Sensor", "SLevel", "FLevel", "LoadV", "LoadC", "UnloadV", "UnloadC", "RConsump", "CConsump",
            "LConsump", "OConsump"}},
    {"_l", {"Sensor", "Interval", "Volume", "Load"}},
    {"_sv", {"Day", "Distance", "MoveTime", "Stops", "StopTime", "Engine", "EngineMove", "Idle", "IdleCount",
             "MaxSpeed", "Excess", "ExcessTime", "Fuel", "Fuel100", "FuelHour", "Loads", "LoadV", "Drains", "DrainV",
             "PowerOff", "NavLoss", "Areas"}},
    {"_k", {"Check", "What", "Figures", "Value", "Limit", "Verdict"}},
};

class WorkbookTemplate : public ::testing::Test {
 protected:
  // Maps each style index to its number format code. The built-in ids 0, 1 and 2 are seeded, and
  // the custom numFmts are added over them. cellXfs entries are read in order, so formats[i] is
  // the code of style i. A built-in id not seeded here yields an empty code.
  void SetUp() override {
    book = TWorkbook::Open(test::TemplatePath());
    pugi::xml_document styles;
    xml::Load(styles, test::Parts(test::TemplatePath()).at("xl/styles.xml"), "xl/styles.xml");
    std::map<unsigned, std::string> codes{{0, "General"}, {1, "0"}, {2, "0.00"}};
    for (pugi::xml_node f : xml::Child(styles.document_element(), "numFmts").children("numFmt")) {
      codes[f.attribute("numFmtId").as_uint()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node xf : xml::Child(styles.document_element(), "cellXfs").children("xf")) {
      formats.push_back(codes[xf.attribute("numFmtId").as_uint()]);
    }
  }
  // The number format of a named cell.
  std::string Format(const std::string& name) {
    const TRange r = book->Range(name);
    const TCell* c = r.Worksheet().Impl().FindCell(r.Row(), r.Column());
    // A cell not present in the sheet takes the default style of its row or column.
    const std::uint16_t style = c != nullptr ? c->Style : r.Worksheet().Impl().DefaultStyle(r.Row(), r.Column());
    // An index past the table yields a marker string, so the comparison fails with the index
    // shown.
    return style < formats.size() ? formats[style] : "<no style " + std::to_string(style) + ">";
  }
  std::unique_ptr<TWorkbook> book;
  std::vector<std::string> formats;
};

TEST_F(WorkbookTemplate, EveryTableSheetHasItsHeaderAndOneDataRow) {
  std::set<TWorksheet*> sheets;
  for (const TSheetContract& s : kSheets) {
    const std::string suffix = s.Suffix;
    SCOPED_TRACE(suffix);
    const TRange first = book->Range("ObjNum" + suffix);
    TWorksheet& ws = first.Worksheet();
    // insert().second is false when two contracts share one sheet.
    EXPECT_TRUE(sheets.insert(&ws).second) << "one sheet per report";
    for (const char* header : {"Time", "Period"}) {
      const TRange h = book->Range(header + suffix);
      EXPECT_EQ(&h.Worksheet(), &ws) << header;
      EXPECT_LT(h.Row(), first.Row()) << header << " lies above the data row";
    }
    // Seeded with ObjNum's column, so no other name may share it.
    std::set<int> columns{first.Column()};
    std::vector<std::string> names{"ObjName"};
    for (const char* c : s.Columns) names.emplace_back(c);
    for (const std::string& n : names) {
      const TRange cell = book->Range(n + suffix);
      EXPECT_EQ(&cell.Worksheet(), &ws) << n;
      EXPECT_EQ(cell.Row(), first.Row()) << n << " lies on the data row";
      // Row2 equal to the top row means the name spans one row.
      EXPECT_EQ(cell.Area().Row2, cell.Row()) << n << " is a single cell";
      EXPECT_TRUE(columns.insert(cell.Column()).second) << n << " has a column of its own";
    }
  }
  EXPECT_EQ(sheets.size(), 13u);
}

TEST_F(WorkbookTemplate, TheOtherPartsAndAllNamesAreWorkbookLevel) {
  const TRange consump = book->Range("Consump");
  EXPECT_NE(&consump.Worksheet(), &book->Range("ObjNum_f").Worksheet()) << "the norms have a sheet of their own";
  EXPECT_GT(test::Num(consump.Value()), 0);
  const TRange graph = book->Range("Graph_Data");
  EXPECT_EQ(graph.Area(), (TArea{1, 1, 1, 1}));
  EXPECT_EQ(book->WorksheetCount(), 15);
  EXPECT_EQ(book->ChartCount(), 1);
  // Each contract adds its 4 fixed names (ObjNum, ObjName, Time, Period) plus its columns: 13*4 +
  // 81 columns + these 4 = 137 names.
  std::size_t expected = 4;  // Consump, Graph_Data, the summary's and the checks' notes
  for (const TSheetContract& sheet : kSheets) expected += 4 + sheet.Columns.size();
  EXPECT_EQ(book->Names().size(), expected) << "every name of the contract and no other";
  std::set<std::string> seen;
  // Catches a name listed twice, which the count alone would not tell from a missing one.
  for (const auto& [name, ref] : book->Names()) EXPECT_TRUE(seen.insert(name).second) << name;
}

TEST_F(WorkbookTemplate, NumberFormatsOfTheColumns) {
  for (const char* duration : {"WTime_w", "Length_p", "Length_n", "Length_c", "Length_st", "DTime_st", "Length_e",
                               "Length_s"}) {
    EXPECT_EQ(Format(duration), "[h]:mm:ss") << duration;
  }
  EXPECT_EQ(Format("Moment_a"), "hh:mm\\ \\ dd.mm.yyyy");
  EXPECT_EQ(Format("Graph_Data"), "hh:mm\\ \\ dd.mm.yyyy");
  for (const char* km : {"Distance_w", "DDistance_st", "Distance_s", "Distance_f"}) EXPECT_EQ(Format(km), "0.000") << km;
  for (const char* whole : {"ObjNum_w", "ObjNum_f", "LoadC_f", "UnloadC_f"}) EXPECT_EQ(Format(whole), "0") << whole;
  for (const char* litres : {"SLevel_f", "FLevel_f", "LoadV_f", "UnloadV_f", "RConsump_f", "Volume_l"}) {
    EXPECT_EQ(Format(litres), "0.0") << litres;
  }
  for (const char* analog : {"Delta_a", "NewValue_a", "TotalDelta_a"}) EXPECT_EQ(Format(analog), "0.00") << analog;
  for (const char* text : {"Interval_p", "Interval_l", "Speed2_w", "DTime_ew", "Points_ew"}) {
    // A format without "h" cannot show hours, so these cells hold the text they are given.
    EXPECT_EQ(Format(text).find('h'), std::string::npos) << text << " is written as text";
  }
}

// The total row of several channels rewrites the template's consumption per
// 100 km: every "RC" becomes a reference k rows up. That only works when the
// formula has no function name with those letters and takes the distance
// from the same row.
TEST_F(WorkbookTemplate, FuelFormulasSurviveTheTotalRowRewrite) {
  EXPECT_EQ(book->Range("RConsump_f").Formula(), "=E7+G7-I7-F7") << "start + loads - drains - end";
  EXPECT_EQ(book->Range("OConsump_f").Formula(), "=K7-M7");
  EXPECT_NE(book->Range("LConsump_f").Formula().find("Consump"), std::string::npos) << "the norm of the Consump sheet";
  const TRange cconsump = book->Range("CConsump_f");
  for (int k : {2, 3}) {
    std::string f = cconsump.FormulaR1C1();
    // Same rewrite as the writer uses, for two and three channel rows.
    for (std::size_t at; (at = f.find("RC")) != std::string::npos;) f.insert(at + 1, "[-" + std::to_string(k) + "]");
    const TRange total = cconsump.Offset(k);
    total.SetFormulaR1C1(f);
    // The total sits k rows below row 7 and every "RC" now points k rows up, so for k = 3 row 10
    // still reads C7 and the same A1 text is expected.
    EXPECT_EQ(total.Formula(), "=IF(C7>0,INDEX(K:K,ROW())*100/C7,0)") << "k = " << k;
  }
}

// What a printed report needs: each report sheet on pages one wide, its
// column headings on every page, a footer naming sheet and page; the graph's
// data sheet never shown or printed.
TEST_F(WorkbookTemplate, ReportSheetsPrintLandscapeWithTitlesAndFooter) {
  const auto parts = test::Parts(test::TemplatePath());
  pugi::xml_document wb;
  xml::Load(wb, parts.at("xl/workbook.xml"), "workbook");
  std::map<int, std::string> titles;
  // Print titles are defined names keyed by localSheetId, the 0-based tab index of their sheet.
  for (pugi::xml_node n : xml::Child(wb.document_element(), "definedNames").children("definedName")) {
    if (std::string_view(n.attribute("name").value()) == "_xlnm.Print_Titles") {
      titles[n.attribute("localSheetId").as_int()] = n.text().get();
    }
  }
  EXPECT_EQ(book->Range("Graph_Data").Worksheet().Meta.State, "hidden");
  for (const TSheetContract& s : kSheets) {
    TWorksheet& ws = book->Range(std::string("ObjNum") + s.Suffix).Worksheet();
    SCOPED_TRACE(ws.Name());
    const std::vector<TSheet*> tabs = book->Sheets();
    // The tab position of this sheet, used to find its localSheetId entry.
    const int index = static_cast<int>(std::find(tabs.begin(), tabs.end(), &ws) - tabs.begin());
    // Headings from row 5 (the summary and the checks have one heading row,
    // the others a second of column numbers), the data right below them.
    const int dataRow = book->Range(std::string("ObjNum") + s.Suffix).Row();
    const std::string suffix = s.Suffix;
    EXPECT_EQ(dataRow, suffix == "_sv" || suffix == "_k" ? 6 : 7);
    // Titles run from row 5 to the row above the data, e.g. $5:$6 when the data starts on row 7.
    EXPECT_EQ(titles[index], "'" + ws.Name() + "'!$5:$" + std::to_string(dataRow - 1)) << "the data follows the titles";
    pugi::xml_node root = ws.Impl().Doc.document_element();
    pugi::xml_node setup = xml::Child(root, "pageSetup");
    EXPECT_STREQ(setup.attribute("orientation").value(), "landscape");
    // as_int(1) supplies the default when the attribute is absent. fitToHeight 0 leaves the page
    // count in height free while the width is fitted to one page.
    EXPECT_EQ(setup.attribute("fitToWidth").as_int(1), 1);
    EXPECT_EQ(setup.attribute("fitToHeight").as_int(1), 0);
    EXPECT_TRUE(xml::Child(xml::Child(root, "sheetPr"), "pageSetUpPr").attribute("fitToPage").as_bool());
    const std::string footer = xml::Child(xml::Child(root, "headerFooter"), "oddFooter").text().get();
    // In the footer, &A is the sheet name, &P the page, &N the page count and &R the right
    // section.
    for (const char* code : {"&A", "&P", "&N", "&R"}) EXPECT_NE(footer.find(code), std::string::npos) << code;
    EXPECT_STREQ(xml::Child(xml::Child(xml::Child(root, "sheetViews"), "sheetView"), "pane").attribute("state").value(),
                 "frozen");
  }
}

// Printed in grey, the channels differ by their dashes; the legend names them.
TEST_F(WorkbookTemplate, TheChartReadsInGreyWithDatesAndAZeroBasedLevel) {
  TChart& chart = book->Charts(1);
  std::set<std::string> dashes;
  int s = 0;
  for (pugi::xml_node ser : chart.Impl().Series()) {
    ++s;
    const std::string name = xml::Child(xml::Child(ser, "tx"), "v").text().get();
    // The first three series are named after their sensors and the fourth is the total.
    EXPECT_EQ(name, s <= 3 ? "Датчик №" + std::to_string(s) : "Всего");
    dashes.insert(xml::Child(xml::Child(xml::Child(ser, "spPr"), "ln"), "prstDash").attribute("val").value());
  }
  // Four different dash presets, one per series, so the lines can be told apart in grey.
  EXPECT_EQ(dashes.size(), 4u);
  EXPECT_TRUE(chart.HasLegend());
  pugi::xml_node plot = xml::Child(chart.Impl().ChartNode(), "plotArea");
  EXPECT_STREQ(xml::Child(xml::Child(plot, "catAx"), "numFmt").attribute("formatCode").value(), "dd.mm hh:mm");
  // The value axis starts at zero, so levels are not drawn from an offset baseline.
  EXPECT_STREQ(xml::Child(xml::Child(xml::Child(plot, "valAx"), "scaling"), "min").attribute("val").value(), "0");
}

TEST_F(WorkbookTemplate, TheChartIsALineOfFourSeriesOverTheTimes) {
  TChart& chart = book->Charts(1);
  ASSERT_EQ(chart.SeriesCount(), 4);
  pugi::xml_node plot = xml::Child(chart.Impl().ChartNode(), "plotArea");
  EXPECT_TRUE(xml::Child(plot, "lineChart"));
  EXPECT_TRUE(xml::Child(plot, "catAx"));
  for (int s = 1; s <= 4; ++s) {
    // rfind at position 0 tests that the X values start on the graph data sheet at A1.
    EXPECT_EQ(chart.SeriesCollection(s).XValuesRef().rfind("'Данные графика'!$A$1:", 0), 0u) << s;
  }
  EXPECT_EQ(book->Sheets()[13], &chart) << "the chart sheet is the last tab";
}

}  // namespace
}  // namespace vedograf

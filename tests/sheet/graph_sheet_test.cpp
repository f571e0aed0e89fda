/*
 * Checks the graph data sheet and the per-object chart sheets that MakeGraphReport writes from
 * stored level series. Store adds one minute-by-minute series to the shared graph store under an
 * owner number and marks that owner's channels as read. Fleet builds whole fleets that way, so
 * object i, series c starts at 100·i + 10·c. Column A of the data sheet holds the time axis. Each
 * object then takes one column per chosen channel, plus a total column when two or three channels
 * are chosen, and gets a chart sheet whose series point at those columns. The tests read back cell
 * values, series ranges and tick spacing from the chart XML.
 */
#include <pugixml.hpp>

#include "core/units.h"
#include "sheet/sheet_text.h"
#include "writer_fixture.h"

namespace vedograf::test {
namespace {

class GraphSheetTest : public TWriterTest {
 protected:
  // One level series of `count` minutes, v(m) = base + m, owned by `owner`.
  void Store(std::int32_t owner, int count, float base) {
    TGraphStore& g = buffers.Graph;
    std::vector<float> levels(static_cast<std::size_t>(count));
    for (int m = 0; m < count; ++m) levels[m] = base + static_cast<float>(m);
    // Series fill store slots in the order they are added, and the count must stay below the fixed
    // capacity. The Owner entry is what ties a slot to an object number.
    ASSERT_LT(g.GraphSeriesCount, kMaxGraphSeries);
    ASSERT_TRUE(g.Series[g.GraphSeriesCount].CopyFrom(TMemory::Default(), levels.data(), levels.size()));
    g.Owner[g.GraphSeriesCount] = owner;
    ++g.GraphSeriesCount;
    // Marks every channel of the owner as read, so a test that wants an unread channel clears the
    // flag after storing.
    for (TObjReport& o : objects) {
      if (o.Number == owner) {
        for (TFuelSummary& f : o.Fuel) f.HasReadings = true;
      }
    }
  }
  // Objects 1..n, each with one series per chosen channel, as a run stores them.
  void Fleet(int n, int k, int count) {
    for (int i = 1; i <= n; ++i) {
      AddObject(i);
      // Series indices run 0..k-1 whichever channels the request picks; for example, object 2's
      // second series starts at 210.
      for (int c = 0; c < k; ++c) Store(i, count, 100.0f * i + 10.0f * c);
    }
  }
  // Cell value from the sheet the Graph_Data name lives on. Rows and columns count from 1, and
  // column 1 is the time axis.
  TValue Data(int row, int col) {
    TWorksheet& sheet = book->Range("Graph_Data").Worksheet();
    return sheet.Cells(row, col).Value();
  }
  double DataNumber(int row, int col) {
    const TValue v = Data(row, col);
    // Values may come back as float or double; anything else fails the test and returns a value no
    // check can match.
    if (const auto* f = std::get_if<float>(&v)) return *f;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    ADD_FAILURE() << "no number at " << row << "," << col;
    return -1e300;
  }
  std::vector<std::string> SeriesNames(TChart& chart) {
    std::vector<std::string> names;
    // Each series' name is the text under its c:tx element in the chart XML.
    for (const pugi::xpath_node& n : chart.Impl().Doc.select_nodes("//c:ser/c:tx//c:v")) {
      names.emplace_back(n.node().text().get());
    }
    return names;
  }
  int TickSkip(TChart& chart, const char* element) {
    const pugi::xpath_node n = chart.Impl().Doc.select_node((std::string("//c:catAx/") + element).c_str());
    // Returns -1 when the category axis has no such element.
    return n ? n.node().attribute("val").as_int() : -1;
  }
};

TEST_F(GraphSheetTest, TickSpacingFollowsThePointCount) {
  using sheet_text::GraphTickSpacing;
  // Examples of the point count mapped to label spacing: 1440 minutes are labelled every 60, and
  // zero points still give 1.
  EXPECT_EQ(GraphTickSpacing(1440), 60);
  EXPECT_EQ(GraphTickSpacing(100), 5);
  EXPECT_EQ(GraphTickSpacing(30), 1);
  EXPECT_EQ(GraphTickSpacing(0), 1);
  EXPECT_EQ(GraphTickSpacing(18 * 15 - 1), 10);
  EXPECT_EQ(GraphTickSpacing(31679), 1440);
}

TEST_F(GraphSheetTest, OneChannelThreeObjectsOneColumnEachNoTotal) {
  req.FuelSensors = {false, true, false};
  req.TimeBias = 3.0 / 24;
  // Three objects, each with one series of 100 minutes, fill columns B, C and D. With one channel
  // there is no total column, so column E stays empty.
  Fleet(3, 1, 100);
  Run(MakeGraphReport);

  ASSERT_EQ(book->ChartCount(), 3);
  // The time axis: the period start in display time, minute by minute.
  EXPECT_DOUBLE_EQ(DataNumber(1, 1), current.Begin + req.TimeBias);
  EXPECT_DOUBLE_EQ(DataNumber(100, 1), current.Begin + 99 * kMinuteToDays + req.TimeBias);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_DOUBLE_EQ(DataNumber(1, i + 1), 100.0 * i);
    EXPECT_DOUBLE_EQ(DataNumber(100, i + 1), 100.0 * i + 99);
    TChart& chart = book->Charts(i);
    EXPECT_EQ(chart.Name(), "График - №" + std::to_string(i));
    EXPECT_EQ(chart.TitleText(), "Объект №" + std::to_string(i));
    EXPECT_TRUE(chart.HasTitle());
    EXPECT_TRUE(chart.HasLegend());
    ASSERT_EQ(chart.SeriesCount(), 1);
    EXPECT_EQ(SeriesNames(chart), std::vector<std::string>{"Датчик №2"});
    // Object i's only column is the letter i places after A: B, C, D.
    const std::string col(1, static_cast<char>('A' + i));
    EXPECT_EQ(chart.SeriesCollection(1).ValuesRef(), "'Данные графика'!$" + col + "$1:$" + col + "$100");
    EXPECT_EQ(chart.SeriesCollection(1).XValuesRef(), "'Данные графика'!$A$1:$A$100");
    // 100 points give a spacing of 5, the same value GraphTickSpacing(100) returns.
    EXPECT_EQ(TickSkip(chart, "c:tickLblSkip"), 5);
    EXPECT_EQ(TickSkip(chart, "c:tickMarkSkip"), 5);
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 5)));
  // The copies follow each other in object order.
  std::vector<std::string> tabs;
  // Chart sheets are collected in workbook order.
  for (TSheet* s : book->Sheets()) {
    if (s->IsChart()) tabs.push_back(s->Name());
  }
  EXPECT_EQ(tabs, (std::vector<std::string>{"График - №1", "График - №2", "График - №3"}));
}

TEST_F(GraphSheetTest, TwoChannelsGetATotalColumnAndSeries) {
  req.FuelSensors = {true, false, true};
  // Channels 1 and 3 plus a total give each object three columns: B to D for object 1, E to G for
  // object 2.
  Fleet(2, 2, 1440);
  Run(MakeGraphReport);

  ASSERT_EQ(book->ChartCount(), 2);
  TChart& first = book->Charts(1);
  ASSERT_EQ(first.SeriesCount(), 3);
  EXPECT_EQ(SeriesNames(first), (std::vector<std::string>{"Датчик №1", "Датчик №3", "Всего"}));
  EXPECT_EQ(first.SeriesCollection(1).ValuesRef(), "'Данные графика'!$B$1:$B$1440");
  EXPECT_EQ(first.SeriesCollection(2).ValuesRef(), "'Данные графика'!$C$1:$C$1440");
  EXPECT_EQ(first.SeriesCollection(3).ValuesRef(), "'Данные графика'!$D$1:$D$1440");
  // 1440 points give 60.
  EXPECT_EQ(TickSkip(first, "c:tickLblSkip"), 60);
  TChart& second = book->Charts(2);
  EXPECT_EQ(second.SeriesCollection(1).ValuesRef(), "'Данные графика'!$E$1:$E$1440");
  EXPECT_EQ(second.SeriesCollection(3).ValuesRef(), "'Данные графика'!$G$1:$G$1440");
  EXPECT_EQ(second.SeriesCollection(3).XValuesRef(), "'Данные графика'!$A$1:$A$1440");
  // Row 10 is minute 9, so object 1's total column D holds (100 + 9) + (110 + 9) = 228.
  EXPECT_DOUBLE_EQ(DataNumber(10, 4), (100.0 + 9) + (110.0 + 9));
  EXPECT_DOUBLE_EQ(DataNumber(10, 7), (200.0 + 9) + (210.0 + 9));
  // Column H, past object 2's total, is empty.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 8)));
}

TEST_F(GraphSheetTest, SensorWithoutReadingsHasAnEmptyColumnAndStaysOutOfTheTotal) {
  req.FuelSensors = {true, true, true};
  Fleet(2, 3, 60);
  // Object 1 loses channel 2 and object 2 loses every channel, after Store marked them all as
  // read.
  objects[0].Fuel[1].HasReadings = false;
  for (TFuelSummary& f : objects[1].Fuel) f.HasReadings = false;
  Run(MakeGraphReport);

  ASSERT_EQ(book->ChartCount(), 2);
  // Object 1 has four columns, B to E; the unread channel 2 in C is left empty over all 60 rows.
  EXPECT_DOUBLE_EQ(DataNumber(1, 2), 100.0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 3)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(60, 3)));
  // The total in E adds channels 1 and 3 only: at minute 4, (100 + 4) + (120 + 4) = 228.
  EXPECT_DOUBLE_EQ(DataNumber(5, 5), (100.0 + 4) + (120.0 + 4));
  // The series keep their columns, so the chart is laid out as always.
  EXPECT_EQ(book->Charts(1).SeriesCollection(2).ValuesRef(), "'Данные графика'!$C$1:$C$60");
  // Object 2 takes F to I, all empty, yet its total series still points at I.
  for (int col = 6; col <= 9; ++col) EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, col))) << col;
  EXPECT_EQ(book->Charts(2).SeriesCollection(4).ValuesRef(), "'Данные графика'!$I$1:$I$60");

  // A single sensor with readings is the total by itself.
  book = TWorkbook::Open(VEDOGRAF_TEMPLATE_PATH);
  // Channel 3 also goes unread, leaving channel 1 alone: at minute 6 the total is 100 + 6 = 106.
  objects[0].Fuel[2].HasReadings = false;
  Run(MakeGraphReport);
  EXPECT_DOUBLE_EQ(DataNumber(7, 5), 106.0);
}

TEST_F(GraphSheetTest, ThreeChannelsSeventyObjectsStopAtColumn254) {
  req.FuelSensors = {true, true, true};
  // Three channels plus a total take four columns per object after column A, so object i ends at
  // column 1 + 4i. Object 63 ends at 253 and object 64 would pass column 254, so only 63 charts
  // are written.
  Fleet(70, 3, 30);
  Run(MakeGraphReport);

  ASSERT_EQ(book->ChartCount(), 63);
  TChart& last = book->Charts(63);
  EXPECT_EQ(last.Name(), "График - №63");
  ASSERT_EQ(last.SeriesCount(), 4);
  EXPECT_EQ(last.SeriesCollection(4).ValuesRef(), "'Данные графика'!$IS$1:$IS$30");  // column 253
  // Object 63's series start at 6300, 6310 and 6320, summed at minute 0.
  EXPECT_DOUBLE_EQ(DataNumber(1, 253), 6300.0 + 6310.0 + 6320.0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 254)));
  // 30 points give a spacing of 1.
  EXPECT_EQ(TickSkip(last, "c:tickLblSkip"), 1);
}

TEST_F(GraphSheetTest, OneChannelUsesColumn254ButNot255) {
  req.FuelSensors = {false, false, true};
  // With one column per object and no total, object i sits in column i + 1. Object 253 takes 254,
  // and object 254 would need 255.
  Fleet(254, 1, 20);
  Run(MakeGraphReport);
  ASSERT_EQ(book->ChartCount(), 253);
  EXPECT_EQ(book->Charts(253).SeriesCollection(1).ValuesRef(), "'Данные графика'!$IT$1:$IT$20");  // column 254
  // 100 × 253 at minute 0.
  EXPECT_DOUBLE_EQ(DataNumber(1, 254), 25300.0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 255)));
}

TEST_F(GraphSheetTest, SeriesAreFoundByOwnerNotByPosition) {
  // Object 5 was computed before object 9 but written in its own workbook:
  // this workbook holds object 9 only.
  req.FuelSensors = {true, false, false};
  // Object 5's series sits first in the store, so column B holding 900 shows that the writer
  // matched the Owner entry of object 9.
  AddObject(5, "", false);
  Store(5, 60, 500.0f);
  AddObject(9);
  Store(9, 60, 900.0f);
  Run(MakeGraphReport);
  ASSERT_EQ(book->ChartCount(), 1);
  EXPECT_EQ(book->Charts(1).Name(), "График - №9");
  EXPECT_DOUBLE_EQ(DataNumber(1, 2), 900.0);
}

TEST_F(GraphSheetTest, NoPointsSetsTheAxisAndDrawsNothing) {
  req.FuelSensors = {true, false, false};
  AddObject(1);
  // A zero-length series: the chart still gets its series and a spacing of 1, but no time value is
  // written, so A1 stays empty.
  Store(1, 0, 0.0f);
  Run(MakeGraphReport);
  ASSERT_EQ(book->ChartCount(), 1);
  TChart& chart = book->Charts(1);
  EXPECT_EQ(chart.SeriesCount(), 1);
  EXPECT_EQ(TickSkip(chart, "c:tickLblSkip"), 1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Data(1, 1)));
}

}  // namespace
}  // namespace vedograf::test

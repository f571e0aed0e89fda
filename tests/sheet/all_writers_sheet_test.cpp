// Every writer into one workbook, saved and read back by readers nobody here
// wrote: openpyxl (cells, formulas, charts as stored) and LibreOffice (the
// formulas computed, every sheet and chart present).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "peer_util.h"
#include "support/valid_workbook.h"
#include "writer_fixture.h"

namespace vedograf::test {
namespace {

namespace fs = std::filesystem;

double At(int hour, int minute = 0) { return EncodeDateTime(2011, 3, 1, hour, minute); }

class AllWritersTest : public TWriterTest {
 protected:
  void SetUp() override {
    TWriterTest::SetUp();
    // Names the directory by process id and test name, so the two tests and parallel runs never
    // share files. The remove_all first clears what a crashed run with the same pid left behind.
    dir = fs::temp_directory_path() / ("vedograf_writers_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    current.Begin = At(0);
    current.End = At(23, 59);
    req.SensorStates = {1, 0, 0, 0, 0};
    req.AnalogThres = {0.0, -1.0, -1.0};
    // Fuel channels 1 and 3 are on, matching the loop below that fills Fuel[0] and Fuel[2] only.
    req.FuelSensors = {true, false, true};
    areas.AddPoint(55.0, 37.0, "Склад");

    for (std::int32_t n : {1, 2}) {
      // Object 1's name carries &, < and >, so the saved XML must escape them; the openpyxl test
      // expects B7 to read back unchanged.
      TObjReport& o = AddObject(n, n == 1 ? "Автобус & <второй>" : "Газель");
      o.Distance = 100000.0;
      o.SpeedMean = 40.0;
      o.WorkTime = 0.5;
      Put(o.PowerOffs, o.PowerOffCount, {TInterval{current.Begin, At(6)}});
      Put(o.Stops, o.StopCount, {TStopRecord{0, At(9), At(10), 0.0, 2500.0, 0.125, 240000.0, 1200000.0, 1800000.0}});
      Put(o.InputActivity[0], o.InputCount[0], {TInputActivity{-1, 600, At(8), At(9)}});
      o.InputActiveTime[0] = 1.0 / 24;
      Put(o.AnalogChanges[0], o.AnalogCount[0], {TAnalogChange{0, 1.0, 10.0, At(7)}, TAnalogChange{0, 2.0, 12.0, At(8)}});
      for (int c : {0, 2}) {
        TFuelSummary& f = o.Fuel[c];
        f.StartLevel = 200.0f;
        f.EndLevel = 150.0f;
        f.Distance = 100000.0f;
        f.LoadVolume = 50.0f;
        f.LoadCount = 1;
        f.DrainVolume = -35.5f;
        f.DrainCount = 1;
        f.HasReadings = n == 1 || c == 0;  // the second's sensor 3 never read
      }
      // Only channel 1 of each object gets an event, and it becomes the "заправка" row the load
      // sheet shows at F7.
      Put(o.Fuel[0].Events, o.Fuel[0].EventCount, {TFuelEvent{50.0f, At(11), At(11, 10)}});
      for (int c = 0; c < 2; ++c) {
        TGraphStore& g = buffers.Graph;
        // Each series is constant at 100·n + c, so one cell read back names its series: 100 and
        // 101 for object 1, 200 and 201 for object 2.
        std::vector<float> levels(120, 100.0f * n + c);
        // ASSERT_TRUE returns from SetUp on a failed copy, and the test then fails before any
        // writer runs.
        ASSERT_TRUE(g.Series[g.GraphSeriesCount].CopyFrom(TMemory::Default(), levels.data(), levels.size()));
        // The slot at GraphSeriesCount is tied to object n, then the count moves on to the next
        // free slot.
        g.Owner[g.GraphSeriesCount++] = n;
      }
    }
    // Every writer runs in one job, so all of them fill the same workbook that is saved below.
    Run([](const TSheetJob& job) {
      MakeWayReport(job, false);
      MakePowerUpReport(job);
      MakeNavLackReport(job);
      MakePointReport(job);
      MakeStopReport(job);
      MakeSpeedExReport(job);
      MakeSensorReport(job);
      MakeAnalogInReport(job);
      MakeFuelReport(job);
      MakeLoadReport(job);
      MakeGraphReport(job);
    });
    file = dir / "report.xlsx";
    // Makes the first worksheet the selected one in the saved file.
    book->Worksheets(1).Select();
    book->SaveAs(file);
    // Checks the file before either outside reader sees it, so a broken package fails here and not
    // inside a peer script.
    ExpectValidWorkbook(file);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, file;
};

TEST_F(AllWritersTest, OpenpyxlReadsCellsFormulasAndCharts) {
  std::string text;
  // A missing openpyxl skips the test instead of failing it.
  if (!RunShell(PeerPython() + " -c 'import openpyxl'", text)) GTEST_SKIP() << "python3-openpyxl is not installed";
  ASSERT_TRUE(RunShell(PeerPython() + " " + ShellQuote(kPeerScript) + " openpyxl " + ShellQuote(file), text)) << text;
  const auto facts = Facts(text);
  auto fact = [&](const std::string& key) { return Fact(facts, key); };
  // openpyxl facts are printed as Python reprs, so cell strings and formulas come back in quotes,
  // while chart titles and sheet names do not.
  EXPECT_EQ(fact("cell:Путевые параметры!B7"), "'Автобус & <второй>'");
  EXPECT_EQ(fact("cell:Путевые параметры!C8"), "'весь интервал'");
  EXPECT_EQ(fact("cell:Остановки!H7"), "'10.0 / 50.0 / 75.0'");
  EXPECT_EQ(fact("cell:Выключение контроллера!D7"), "'-'");
  EXPECT_EQ(fact("cell:Дискретные входы!E8"), "'Всего'");
  // The formulas are checked as stored, uncomputed. Both channel rows feed the total row G9. L9
  // takes K from its own row through INDEX(K:K,ROW()). M9 uses the defined name Consump.
  EXPECT_EQ(fact("cell:Расход топлива!G9"), "'=G8+G7'");
  EXPECT_EQ(fact("cell:Расход топлива!L9"), "'=IF(C7>0,INDEX(K:K,ROW())*100/C7,0)'");
  EXPECT_EQ(fact("cell:Расход топлива!M9"), "'=C9*Consump/100'");
  EXPECT_EQ(fact("cell:Расход топлива!E12"), "'нет данных'");
  EXPECT_EQ(fact("cell:Данные графика!F1"), "<missing>");
  EXPECT_EQ(fact("cell:Заправки и сливы!F7"), "'заправка'");
  EXPECT_EQ(fact("chartsheet:1"), "График - №1");
  EXPECT_EQ(fact("chartsheet:2"), "График - №2");
  EXPECT_EQ(fact("chart:2:title"), "Объект №2");
  EXPECT_EQ(fact("chart:2:series:3"), "'Данные графика'!$G$1:$G$120|'Данные графика'!$A$1:$A$120");
}

TEST_F(AllWritersTest, LibreOfficeComputesAndShowsEverySheetAndChart) {
  std::string text;
  if (!RunShell("command -v soffice", text)) GTEST_SKIP() << "LibreOffice is not installed";
  // Gives LibreOffice a private profile inside the test directory, so it never locks or changes
  // the user's profile and is removed with the directory. Timeout stops a hung conversion after
  // 300 seconds.
  const std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                              " --headless --norestore --convert-to ods --outdir " + ShellQuote(dir) + " " + ShellQuote(file);
  ASSERT_TRUE(RunShell(command, text)) << text;
  // The .ods holds the values LibreOffice computed, unlike the xlsx formulas read by openpyxl.
  ASSERT_TRUE(RunShell(PeerPython() + " " + ShellQuote(kPeerScript) + " ods " + ShellQuote(dir / "report.ods"), text)) << text;
  const auto facts = Facts(text);
  auto fact = [&](const std::string& key) { return Fact(facts, key); };
  EXPECT_EQ(fact("objects"), "2");
  EXPECT_EQ(fact("charts:График - №1"), "1");
  EXPECT_EQ(fact("charts:График - №2"), "1");
  // The power-off starts at the period's own start, and that start is shown as "?".
  EXPECT_EQ(fact("value:Выключение контроллера!C7"), "?  -  06:00  01.03.2011");
  // Channels 1 and 3: 200 + 50 - 35.5 - 150 = 64.5 each; the total row sums
  // them, takes the distance of the first channel row (129 l over 100 km),
  // the norm once from the vehicle's 100 km (30 l per 100 km) and the overrun.
  EXPECT_EQ(fact("value:Расход топлива!K7"), "64.5");
  EXPECT_EQ(fact("value:Расход топлива!I7"), "35.5");
  // The second channel row of object 1 is sensor 3.
  EXPECT_EQ(fact("value:Расход топлива!D8"), "3");
  // The norm is written only in the total row, not in channel rows.
  EXPECT_EQ(fact("value:Расход топлива!M8"), "<missing>");
  EXPECT_EQ(fact("value:Расход топлива!K9"), "129");
  EXPECT_EQ(fact("value:Расход топлива!L9"), "129");
  EXPECT_EQ(fact("value:Расход топлива!M9"), "30");
  // The overrun is the total less the norm: 129 − 30 = 99.
  EXPECT_EQ(fact("value:Расход топлива!N9"), "99");
  // The second object's sensor 3 never read: its row adds nothing.
  EXPECT_EQ(fact("value:Расход топлива!E12"), "нет данных");
  EXPECT_EQ(fact("value:Расход топлива!K12"), "<missing>");
  EXPECT_EQ(fact("value:Расход топлива!K13"), "64.5");
  EXPECT_EQ(fact("value:Расход топлива!L13"), "64.5");
  EXPECT_EQ(fact("value:Расход топлива!M13"), "30");
  // Only channel 1 counts for object 2: 64.5 − 30 = 34.5.
  EXPECT_EQ(fact("value:Расход топлива!N13"), "34.5");
  EXPECT_EQ(fact("value:Аналоговые входы!H8"), "2");
  EXPECT_EQ(fact("value:Данные графика!G1"), "200");
}

}  // namespace
}  // namespace vedograf::test

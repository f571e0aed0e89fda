// The fleet summary and the checks sheet from hand-made results; the totals
// and the norm's verdict as LibreOffice computes them.

#include "sheet/summary_sheets.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <filesystem>

#include "peer_util.h"
#include "support/valid_workbook.h"
#include "writer_fixture.h"

namespace vedograf::test {
namespace {

namespace fs = std::filesystem;

constexpr double kHourDays = 1.0 / 24;
constexpr TReportMask kComputed =
    kMaskWay | kMaskDays | kMaskStops | kMaskSpeedExcess | kMaskFuel | kMaskPowerUp | kMaskNavLack | kMaskPoints;

double At(int day, int hour, int minute = 0) { return EncodeDateTime(2011, 3, day, hour, minute); }

class SummarySheetTest : public TWriterTest {
 protected:
  void SetUp() override {
    TWriterTest::SetUp();
    current.Begin = At(1, 0);
    current.End = At(3, 0);
    req.FuelSensors = {true, false, false};
    req.FuelThres = {10, 10, 10};
    req.CPointsChosen = true;
    areas.AddPoint(55.0, 37.0, "Склад");
    const double day1 = std::floor(At(1, 0));

    // Moves 08:00-10:00, stops to 11:00, moves to 09:00 next day, stops to
    // 10:00, moves to the last fix at 12:00.
    TObjReport& a = AddObject(1, "Камаз");
    a.Distance = 120000;
    a.SpeedMax = 90;
    Put(a.Days, a.DayCount,
        {TDayRecord{day1, 70000, 0, 0, 0, 90, 0, 10, true, false}, TDayRecord{day1 + 1, 50000, 0, 0, 0, 60, 0, 8, true, false}});
    Put(a.Stops, a.StopCount,
        {TStopRecord{0, At(1, 10), At(1, 11), 0, 0, 2 * kHourDays, 0, 0, 0},
         TStopRecord{0, At(2, 9), At(2, 10), 0, 0, 22 * kHourDays, 0, 0, 0},
         TStopRecord{0, 0.0, 0.0, 0, 0, 2 * kHourDays, 0, 0, 0}});
    Put(a.SpeedExcesses, a.SpeedExcessCount, {TSpeedExcess{-1, 2400000, At(1, 23, 50), At(2, 0, 10)}});
    Put(a.PowerOffs, a.PowerOffCount, {TInterval{At(1, 0), At(1, 8)}});
    Put(a.AreaVisits, a.AreaVisitCount, {TAreaVisit{0, At(1, 8), At(1, 10)}});
    TFuelSummary& f = a.Fuel[0];
    f.StartLevel = 200;
    f.EndLevel = 150;
    f.LoadVolume = 50;
    f.LoadCount = 1;
    f.HasReadings = true;
    Put(f.Events, f.EventCount, {TFuelEvent{50.0f, At(2, 8), At(2, 8, 10)}});
    TEngineSummary& e = a.Engine;
    e.HasIgnition = e.HasFuel = true;
    e.EngineTime = 5 * kHourDays;
    e.IdleTime = 1 * kHourDays;
    e.IdleCount = 2;
    e.FirstFix = At(1, 8);
    e.LastFix = At(2, 12);
    Put(e.Days, e.DayCount,
        {TEngineDay{day1, 3 * kHourDays, 0.5 * kHourDays, 1, {30, 0, 0}},
         TEngineDay{day1 + 1, 2 * kHourDays, 0.5 * kHourDays, 1, {20, 0, 0}}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Put(e.Gaps, e.GapCount,
        {TUnseenGap{kGapPowerOff, At(1, 0), At(1, 8), 0, At(1, 8), -1, {120, nan, nan}, {100, nan, nan}},
         TUnseenGap{kGapNavLoss, At(1, 14), At(1, 14, 28), At(1, 13, 59), At(1, 14, 29), 2000, {nan, nan, nan},
                    {nan, nan, nan}}});

    // No stop, no fuel reading; its days add up to less than its route.
    TObjReport& b = AddObject(2, "Газель");
    b.Distance = 30000;
    b.SpeedMax = 70;
    Put(b.Days, b.DayCount,
        {TDayRecord{day1, 29000, 0, 0, 0, 70, 0, 10, true, false}, TDayRecord{day1 + 1, 0, 0, 0, 0, 0, 0, 0, false, false}});
    Put(b.Stops, b.StopCount, {TStopRecord{0, 0.0, 0.0, 0, 0, 4 * kHourDays, 0, 0, 0}});
    b.Engine.HasIgnition = true;
    b.Engine.EngineTime = 2 * kHourDays;
    b.Engine.FirstFix = At(1, 9);
    b.Engine.LastFix = At(1, 13);
    Put(b.Engine.Days, b.Engine.DayCount,
        {TEngineDay{day1, 2 * kHourDays, 0, 0, {0, 0, 0}}, TEngineDay{day1 + 1, 0, 0, 0, {0, 0, 0}}});
  }

  std::string AutoFilter(const std::string& name) {
    return book->Range(name).Worksheet().Impl().Doc.document_element().child("autoFilter").attribute("ref").value();
  }
};

TEST_F(SummarySheetTest, VehicleRowsAndFleetTotal) {
  Run([](const TSheetJob& job) { WriteSummarySheet(job, false, kComputed); });
  EXPECT_EQ(PreparedRows("ObjNum_sv"), 3);
  EXPECT_EQ(Text("Day_sv", 0), "весь период");
  EXPECT_DOUBLE_EQ(Number("Distance_sv", 0), 120.0);
  EXPECT_NEAR(Number("MoveTime_sv", 0), 26 * kHourDays, 1e-9);
  EXPECT_EQ(Number("Stops_sv", 0), 2);
  EXPECT_NEAR(Number("StopTime_sv", 0), 2 * kHourDays, 1e-9);
  EXPECT_NEAR(Number("Engine_sv", 0), 5 * kHourDays, 1e-12);
  EXPECT_NEAR(Number("Idle_sv", 0), 1 * kHourDays, 1e-12);
  EXPECT_EQ(Number("IdleCount_sv", 0), 2);
  EXPECT_EQ(Number("MaxSpeed_sv", 0), 90);
  EXPECT_EQ(Number("Excess_sv", 0), 1);
  EXPECT_NEAR(Number("ExcessTime_sv", 0), 20.0 / 1440, 1e-9);
  EXPECT_NEAR(Number("Fuel_sv", 0), 100.0, 1e-6);
  EXPECT_EQ(Number("Loads_sv", 0), 1);
  EXPECT_NEAR(Number("LoadV_sv", 0), 50.0, 1e-6);
  EXPECT_NEAR(Number("PowerOff_sv", 0), 8 * kHourDays, 1e-9);
  EXPECT_EQ(Number("NavLoss_sv", 0), 0);
  EXPECT_NEAR(Number("Areas_sv", 0), 2 * kHourDays, 1e-9);
  // The second vehicle's sensor never read: nothing is made up.
  EXPECT_EQ(Text("Fuel_sv", 1), "-");
  EXPECT_EQ(Text("Loads_sv", 1), "-");
  EXPECT_EQ(Text("ObjName_sv", 2), "Всего по парку");
  EXPECT_EQ(Formula("Distance_sv", 2), "=SUMIF(R[-2]C3:R[-1]C3,\"весь период\",R[-2]C:R[-1]C)");
  EXPECT_EQ(Formula("MaxSpeed_sv", 2), "=MAX(R[-2]C:R[-1]C)");
  // The derived columns keep the data row's formulas, the total row too.
  EXPECT_EQ(Formula("Fuel100_sv", 2), Formula("Fuel100_sv", 0));
  EXPECT_EQ(AutoFilter("ObjNum_sv"), "A5:X7");
}

TEST_F(SummarySheetTest, DailyRowsCutIntervalsAtMidnight) {
  Run([](const TSheetJob& job) { WriteSummarySheet(job, true, kComputed); });
  EXPECT_EQ(PreparedRows("ObjNum_sv"), 7);
  EXPECT_DOUBLE_EQ(Number("Day_sv", 1), std::floor(At(1, 0)));
  EXPECT_DOUBLE_EQ(Number("Distance_sv", 1), 70.0);
  EXPECT_NEAR(Number("MoveTime_sv", 1), 15 * kHourDays, 1e-9);
  EXPECT_NEAR(Number("MoveTime_sv", 2), 11 * kHourDays, 1e-9);
  EXPECT_EQ(Number("Excess_sv", 1), 1);
  EXPECT_EQ(Number("Excess_sv", 2), 0);
  EXPECT_NEAR(Number("ExcessTime_sv", 2), 10.0 / 1440, 1e-9);
  EXPECT_NEAR(Number("Fuel_sv", 2), 20.0, 1e-6);
  EXPECT_EQ(Number("Loads_sv", 2), 1);
  EXPECT_EQ(Number("Loads_sv", 1), 0);
  EXPECT_NEAR(Number("Engine_sv", 1), 3 * kHourDays, 1e-12);
  EXPECT_EQ(Text("Day_sv", 3), "весь период");
  EXPECT_EQ(Formula("Engine_sv", 6), "=SUMIF(R[-6]C3:R[-1]C3,\"весь период\",R[-6]C:R[-1]C)");
  EXPECT_EQ(AutoFilter("ObjNum_sv"), "A5:X11");
}

TEST_F(SummarySheetTest, ChecksJudgeEachFigure) {
  const std::vector<TCheckRow> a = CheckRows(objects[0], req, kComputed);
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0].Verdict, "в норме");  // 70 + 50 km = 120 km
  EXPECT_EQ(a[1].Verdict, "в норме");  // 08:00 .. 12:00 next day without a gap
  EXPECT_NEAR(a[1].Value, 0.0, 1e-3);
  EXPECT_EQ(a[2].Verdict, "-");  // power-off from the period start: no fix before it
  EXPECT_EQ(a[2].Figures, "нет отметки до интервала");
  EXPECT_EQ(a[3].Verdict, "внимание");  // 2000 m while navigation was lost
  EXPECT_EQ(a[3].Figures, "между отметками 13:59  01.03.2011 и 14:29  01.03.2011: 2000 м, 4.0 км/ч");
  EXPECT_EQ(a[4].Verdict, "внимание");  // 20 l less after the controller was off, threshold 10 l
  EXPECT_NEAR(a[4].Value, 20.0, 1e-6);
  EXPECT_TRUE(a[5].Verdict.empty());  // the norm decides, in the workbook
  EXPECT_NEAR(a[5].Value, 100.0 * 100 / 120, 1e-9);

  const std::vector<TCheckRow> b = CheckRows(objects[1], req, kComputed);
  EXPECT_EQ(b[0].Verdict, "внимание");
  EXPECT_NEAR(b[0].Value, 1000.0, 1e-9);
  EXPECT_EQ(b[1].Verdict, "в норме");  // one movement over the whole track
  EXPECT_EQ(b[2].What, "интервалов нет");
  EXPECT_EQ(b.back().Verdict, "-");  // no fuel read: nothing to judge

  // Broken cover: the second stop begins an hour before the movement to it could.
  objects[0].Stops[1].MoveTime = 21 * kHourDays;
  EXPECT_EQ(CheckRows(objects[0], req, kComputed)[1].Verdict, "внимание");
}

// The source tree, from the shared folder beside it: independent of how the
// compiler spelled this file's path.
fs::path SourceDir() { return fs::path(VEDOGRAF_SHARED_DIR).parent_path().parent_path(); }

TEST_F(SummarySheetTest, LibreOfficeComputesTheTotalsAndTheNormVerdict) {
  std::string text;
  if (!RunShell("command -v soffice", text)) GTEST_SKIP() << "LibreOffice is not installed";
  Run([](const TSheetJob& job) {
    WriteSummarySheet(job, true, kComputed);
    WriteChecksSheet(job, kComputed);
  });
  const fs::path dir = fs::temp_directory_path() / ("vedograf_summary_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  book->SaveAs(dir / "report.xlsx");
  ASSERT_TRUE(RunShell("timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                           " --headless --norestore --convert-to ods --outdir " + ShellQuote(dir) + " " +
                           ShellQuote(dir / "report.xlsx"),
                       text))
      << text;
  ASSERT_TRUE(RunShell(PeerPython() + " " + ShellQuote(SourceDir() / "tests/sheet/peer_read.py") + " ods " +
                           ShellQuote(dir / "report.ods"),
                       text))
      << text;
  fs::remove_all(dir);
  const auto facts = Facts(text);
  auto fact = [&](const std::string& key) { return Fact(facts, key); };
  // Total row 12: the whole-period rows only (the daily ones are left out).
  EXPECT_EQ(fact("value:Сводка по парку!B12"), "Всего по парку");
  EXPECT_EQ(fact("value:Сводка по парку!D12"), "150");
  EXPECT_EQ(fact("value:Сводка по парку!F12"), "2");
  EXPECT_EQ(fact("value:Сводка по парку!H12"), "7:00:00");
  EXPECT_EQ(fact("value:Сводка по парку!L12"), "90");
  EXPECT_EQ(fact("value:Сводка по парку!O12"), "100");
  EXPECT_EQ(fact("value:Сводка по парку!P12").substr(0, 7), "66.6666");
  EXPECT_EQ(fact("value:Сводка по парку!Q12").substr(0, 7), "14.2857");  // 100 l over 7 engine hours
  // 83.3 l per 100 km against the template's norm of 30: within 0.3..3 times.
  EXPECT_EQ(fact("value:Проверки!G11"), "30");
  EXPECT_EQ(fact("value:Проверки!H11"), "в норме");
}

}  // namespace
}  // namespace vedograf::test

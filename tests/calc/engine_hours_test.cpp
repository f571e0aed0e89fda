// Ignition, engine hours and idling, and the unseen stretches the checks look
// across, on hand-made tracks whose figures can be worked out by hand.

#include "calc/engine_hours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "calc/fuel_report.h"
#include "support/calc_fixture.h"

namespace vedograf {
namespace {

using test::Fix;
using test::NorthDegrees;
using test::TCalcHarness;

constexpr double kLat = 55.0, kLon = 37.0;
constexpr double kHour = 3600;

// Whole seconds of a duration in days.
long Seconds(double days) { return std::lround(days * 86400.0); }

// "Входы:" with IN1..IN5 and the first analog (fuel) field.
std::string InputText(const std::string& states, double fuel = 0) {
  std::string text = "Входы:";
  for (char c : states) (text += ' ') += c;
  char field[16];
  std::snprintf(field, sizeof field, " %6.1f", fuel);
  return text + field;
}

// Ignition on IN`input` (1: on when closed, 2: when open), stops from 3 km/h
// and 120 s.
TRequestParams Request(int input = 1, int state = 1) {
  TRequestParams req;
  req.Ignition = input;
  req.IgnitionState = state;
  req.MaxSpeed = 3 * kKmhToMpd;
  req.MinStopTime = 120 * kSecondToDays;
  return req;
}

struct TEngineRun {
  TCalcHarness h;
  explicit TEngineRun(TRequestParams req = Request(), bool withFuel = false)
      : h(withFuel ? kMaskFuel : 0, std::move(req)) {
    if (withFuel) InitFuelReport(h.ctx, h.obj, 0);
    EXPECT_EQ(InitEngineReport(h.ctx, h.obj), 0);
  }
  // A navigation row; `north_m` metres north of the start.
  int Nav(double seconds, double speed, double north_m = 0, const char* text = "Свежее 3D") {
    TRecord r = Fix(seconds, kLat + NorthDegrees(north_m), kLon, speed, text);
    int full = EngineReportNavStep(h.ctx, h.obj, r);
    if (fuel_) FuelReportNavStep(h.ctx, h.obj, 0, r);
    return full;
  }
  void In(double seconds, const std::string& states, double fuel = 0) {
    TRecord r = Fix(seconds, 0, 0);
    r.Text = InputText(states, fuel);
    EngineReportInStep(h.ctx, h.obj, r);
    if (fuel_) FuelReportInStep(h.ctx, h.obj, 0, r);
  }
  void Close() {
    if (fuel_) CloseFuelReport(h.ctx, h.obj, 0);
    EXPECT_EQ(CloseEngineReport(h.ctx, h.obj), 0);
  }
  const TEngineSummary& e() { return h.obj.Engine; }
  bool fuel_ = false;
};

// Ignition on at 0 and off at 900 s; standing 0-300 s (an idle stretch of
// 300 s) and 660-750 s (90 s, shorter than the 120 s minimum stop: motion).
TEST(EngineHours, EngineTimeSplitsIntoMotionAndIdling) {
  TEngineRun run;
  run.In(0, "10000");
  run.Nav(0, 0);
  run.Nav(60, 0);
  run.Nav(300, 50);
  run.Nav(600, 40);
  run.Nav(660, 0);
  run.Nav(720, 0);
  run.Nav(750, 60);
  run.Nav(800, 60);
  run.In(900, "00000");
  run.Nav(1000, 0);
  run.Nav(1500, 0);
  run.Close();
  EXPECT_TRUE(run.e().HasIgnition);
  EXPECT_EQ(Seconds(run.e().EngineTime), 900);
  EXPECT_EQ(Seconds(run.e().IdleTime), 300);
  EXPECT_EQ(run.e().IdleCount, 1);
  ASSERT_EQ(run.e().DayCount, 1);
  EXPECT_EQ(Seconds(run.e().Days[0].EngineTime), 900);
  EXPECT_EQ(run.e().Days[0].IdleCount, 1);
}

// The same stretch with the stop filter off: both standing stretches idle.
TEST(EngineHours, WithoutMinimumStopEveryStandingStretchIdles) {
  TRequestParams req = Request();
  req.MinStopTime = 0;
  TEngineRun run(req);
  run.In(0, "10000");
  for (auto [t, v] : {std::pair{0.0, 0.0}, {300.0, 50.0}, {660.0, 0.0}, {750.0, 60.0}, {800.0, 60.0}}) run.Nav(t, v);
  run.Close();
  EXPECT_EQ(Seconds(run.e().EngineTime), 800);
  EXPECT_EQ(Seconds(run.e().IdleTime), 300 + 90);
  EXPECT_EQ(run.e().IdleCount, 2);
}

// A device silent for 6 h with the ignition on at both ends: whether it comes
// back with a power-up row or without one, the silence is no engine time.
TEST(EngineHours, SixSilentHoursWithIgnitionOnCountNothing) {
  for (const char* comeBack : {"Свежее 3D PU ", "Свежее 3D"}) {
    SCOPED_TRACE(comeBack);
    TEngineRun run;
    run.In(0, "10000");
    run.Nav(0, 50);
    run.Nav(60, 50);
    run.In(60, "10000");
    run.Nav(60 + 6 * kHour, 50, 1000, comeBack);
    run.In(60 + 6 * kHour, "10000");
    run.Nav(120 + 6 * kHour, 50, 1800);
    run.Close();
    EXPECT_EQ(Seconds(run.e().EngineTime), 120);
    EXPECT_EQ(run.e().IdleCount, 0);
  }
}

// The power-off gap keeps the fixes on both sides: 1000 m apart in 6 h.
TEST(EngineHours, PowerOffGapIsMeasuredBetweenTheFixesAroundIt) {
  TEngineRun run;
  run.Nav(0, 0);
  run.Nav(60, 0);
  run.Nav(60 + 6 * kHour, 0, 1000, "Свежее 3D PU ");
  run.Nav(60 + 6 * kHour, 0, 1000, "Свежее 3D PU ");  // the same switch-on again
  run.Close();
  ASSERT_EQ(run.e().GapCount, 1);
  const TUnseenGap& g = run.e().Gaps[0];
  EXPECT_EQ(g.Kind, kGapPowerOff);
  EXPECT_EQ(Seconds(g.End - g.Begin), 6 * 3600);
  EXPECT_EQ(g.FromTime, g.Begin);
  EXPECT_EQ(g.ToTime, g.End);
  EXPECT_NEAR(g.Distance, 1000.0, 0.01);
  EXPECT_TRUE(std::isnan(g.FuelBefore[0]));
}

// Navigation lost from 120 s to 240 s and again from 300 s to the end: not
// engine time (0-120 and 240-300 s are); each loss is a gap from the last fix
// before it to the first fresh fix after it.
TEST(EngineHours, NavigationLossIsCutAndKeptAsAGap) {
  TEngineRun run;
  run.In(0, "10000");
  run.Nav(0, 20);
  run.Nav(60, 20, 300);
  run.Nav(120, 0, 300, "Старое 2D");
  run.Nav(180, 0, 300, "Старое 2D");
  run.Nav(240, 20, 900);
  run.Nav(300, 0, 900, "Старое 2D");  // still lost at the end: closes at the period end
  run.Close();
  EXPECT_EQ(Seconds(run.e().EngineTime), 180);
  ASSERT_EQ(run.e().GapCount, 2);
  const TUnseenGap& g = run.e().Gaps[0];
  EXPECT_EQ(g.Kind, kGapNavLoss);
  EXPECT_EQ(Seconds(g.End - g.Begin), 120);
  EXPECT_EQ(Seconds(g.ToTime - g.FromTime), 180);
  EXPECT_NEAR(g.Distance, 600.0, 0.01);
  const TUnseenGap& open = run.e().Gaps[1];
  EXPECT_EQ(open.End, run.h.ctx.Current.End);
  EXPECT_EQ(open.ToTime, 0);
  EXPECT_EQ(open.Distance, -1);
}

// The ignition's active state is the one chosen for its input: IN3, on when open.
TEST(EngineHours, IgnitionFollowsItsInputAndActiveState) {
  TEngineRun run(Request(3, 2));
  run.In(0, "11111");  // IN3 closed: off
  run.In(100, "11011");
  run.In(160, "1-111");  // IN2 says nothing, IN3 is closed again: off
  run.In(400, "00000");
  run.In(450, "11-11");  // no state for IN3: still on
  run.In(500, "00000");
  run.Close();
  EXPECT_EQ(Seconds(run.e().EngineTime), 60 + 100);
  EXPECT_FALSE(TEngineRun(Request(0)).e().HasIgnition);
}

// Engine time crossing midnight falls into both days. The fuel summary of
// an earlier run (no fuel calculator runs now) gives no fuel figures.
TEST(EngineHours, DaysSplitAtTheirBoundary) {
  TRequestParams req = Request();
  req.FuelSensors[0] = true;
  TCalcHarness h(0, req);
  h.ctx.Current.End += 1.0;
  h.obj.Fuel[0].HasReadings = true;
  ASSERT_EQ(InitEngineReport(h.ctx, h.obj), 0);
  TRecord in = Fix(86400 - 60, 0, 0);
  in.Text = InputText("10000");
  EngineReportInStep(h.ctx, h.obj, in);
  EngineReportNavStep(h.ctx, h.obj, Fix(86400 + 240, kLat, kLon, 50));
  CloseEngineReport(h.ctx, h.obj);
  ASSERT_EQ(h.obj.Engine.DayCount, 2);
  EXPECT_EQ(Seconds(h.obj.Engine.Days[0].EngineTime), 60);
  EXPECT_EQ(Seconds(h.obj.Engine.Days[1].EngineTime), 240);
  EXPECT_FALSE(h.obj.Engine.HasFuel);
}

// 100 l before a 2-hour power-off, 60 l after it: the levels around the gap
// show the fall, and the day's consumption is the fuel sheet's.
TEST(EngineHours, FuelLevelsAroundAPowerOff) {
  TRequestParams req = Request();
  req.FuelSensors[0] = true;
  req.MinLoad = 7;
  req.MinUnload = 15;
  req.FuelFilterDelta = 1;
  req.FuelThres[0] = 10;
  TEngineRun run(req, true);
  run.fuel_ = true;
  for (int m = 0; m <= 120; ++m) {
    run.Nav(m * 60.0, 0);
    run.In(m * 60.0, "10000", 100);
  }
  run.Nav(10 * kHour, 0, 0, "Свежее 3D PU ");
  for (int m = 0; m <= 120; ++m) {
    run.Nav(10 * kHour + m * 60.0, 0);
    run.In(10 * kHour + m * 60.0, "10000", 60);
  }
  run.Close();
  ASSERT_TRUE(run.e().HasFuel);
  ASSERT_EQ(run.e().GapCount, 1);
  EXPECT_NEAR(run.e().Gaps[0].FuelBefore[0], 100.0, 0.5);
  EXPECT_NEAR(run.e().Gaps[0].FuelAfter[0], 60.0, 0.5);
  const TFuelSummary& f = run.h.obj.Fuel[0];
  const double sheet = f.StartLevel + f.LoadVolume + f.DrainVolume - f.EndLevel;
  EXPECT_NEAR(run.e().Days[0].FuelUsed[0], sheet, 1e-3);
}

}  // namespace
}  // namespace vedograf

// The output action: which mask and parameters reach the run, and what the
// user is told or asked on the way.

#include "run/request.h"

#include <gtest/gtest.h>

#include "areas/control_point.h"
#include "core/datetime.h"
#include "core/units.h"
#include "support/test_services.h"

namespace vedograf {
namespace {

using test::TShown;
using test::TTestServices;

// The fixture's form has UTC bounds exactly one day apart, three objects of which only 17 is
// selected, and two areas with neither selected; every other control keeps its designed state.
class RequestTest : public ::testing::Test {
 protected:
  RequestTest() {
    form.TimeRadioGroup = 2;  // UTC: the bounds are the pickers' values
    form.SDDateTimePicker = EncodeDate(2010, 3, 1);
    form.STDateTimePicker = EncodeTime(8, 0);
    form.FDDateTimePicker = EncodeDate(2010, 3, 2);
    form.FTDateTimePicker = EncodeTime(8, 0);
    // These numbers match the list items below by the item text up to its first blank: "5", "17"
    // and "123".
    for (int n : {5, 17, 123}) {
      TObjReport o;
      o.Number = n;
      objects.push_back(std::move(o));
    }
    form.ObjectsListBox.SetItems({"5", "17  -  Газель", "123  -  КамАЗ"});
    form.ObjectsListBox.Selected[1] = true;
    areas.AddPoint(55.0, 37.0, "Склад");
    areas.AddPoint(55.1, 37.1, "Клиент");
    // Neither point is selected, so a run with the area report ticked first asks the area
    // question.
    form.PointsListBox.SetItems({"Склад", "Клиент"});
  }

  // ReportBoxes is not cleared here, so tests of the later report kinds set it themselves.
  void UntickAll() {
    for (bool* b : {&form.WayCheckBox, &form.PowerupCheckBox, &form.NavLackCheckBox, &form.PointsCheckBox,
                    &form.StopsCheckBox, &form.SpeedExcessCheckBox, &form.SensorsCheckBox,
                    &form.AnalogInputsCheckBox, &form.FuelCheckBox, &form.LoadCheckBox, &form.GraphCheckBox,
                    &form.DeleteSheetsCheckBox}) {
      *b = false;
    }
  }

  // The context is rebuilt from the fixture on each call, so form changes between clicks take
  // effect; the callback only fires when a run happens, so an empty runs list means nothing ran.
  TRequestOutcome Click(bool autoMode = false) {
    TRequestContext ctx{form, services, objects, &areas, nullptr, req, requestParams, personal, autoMode, "", false};
    return CalcButtonClick(ctx, [this](TReportMask mask, const TRunInputs& in) {
      runs.push_back(mask);
      lastInputs = in;
    });
  }

  TFormState form;
  TTestServices services;
  TObjReports objects;
  TControlPointList areas;
  TRequestParams req;
  TReportParams requestParams;
  TPersonalParams personal;
  std::vector<TReportMask> runs;
  TRunInputs lastInputs;
};

TEST_F(RequestTest, DesignedFormRunsEveryReportAfterTheAreaQuestion) {
  // One Yes is queued for the area question; the designed sensor boxes keep the fuel question from
  // being asked.
  services.answers.push_back(TAnswer::Yes);
  const TRequestOutcome out = Click();
  ASSERT_TRUE(out.Ran);
  // No area selected: the area report and its filter are dropped after asking.
  EXPECT_EQ(services.shown, (std::vector<TShown>{{TShown::YesNo, kMsgNoAreas}}));
  // 0x3FFFF sets all eighteen low bits: every report and filter of the designed form, less the
  // area report and its filter dropped after the question.
  EXPECT_EQ(out.Mask, 0x3FFFFu & ~(kMaskPoints | kMaskPointFilter));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(lastInputs.Objects, &objects);
  EXPECT_EQ(lastInputs.Req, &req);
  EXPECT_FALSE(req.CPointsChosen);
  EXPECT_TRUE(objects[1].Chosen);
  EXPECT_FALSE(objects[0].Chosen || objects[2].Chosen);
  EXPECT_DOUBLE_EQ(requestParams.Begin, EncodeDateTime(2010, 3, 1, 8, 0));
  EXPECT_DOUBLE_EQ(requestParams.End, EncodeDateTime(2010, 3, 2, 8, 0));
  // Designed edits: 30 s, 60 s, 3 km/h, 80 km/h; the area filter never read.
  EXPECT_DOUBLE_EQ(req.MinNavTime, 30 * kSecondToDays);
  EXPECT_DOUBLE_EQ(req.MinStopTime, 60 * kSecondToDays);
  EXPECT_DOUBLE_EQ(req.MaxSpeed, 3 * kKmhToMpd);
  EXPECT_DOUBLE_EQ(req.SpeedThres, 80 * kKmhToMpd);
  // MinTime stays zero because the area filter went out with the area report.
  EXPECT_DOUBLE_EQ(req.MinTime, 0.0);
  EXPECT_EQ(req.SensorStates, (std::array<std::int32_t, 5>{2, 1, 1, 1, 1}));
  EXPECT_EQ(req.AnalogThres, (std::array<double, 3>{1000, 1000, 1000}));
  EXPECT_EQ(req.FuelThres, (std::array<std::int32_t, 3>{99, 99, 99}));
  EXPECT_FLOAT_EQ(req.MinLoad, 99.0f);
}

TEST_F(RequestTest, AnswerNoToEitherQuestionStopsWithoutRun) {
  services.answers.push_back(TAnswer::No);
  EXPECT_FALSE(Click().Ran);
  EXPECT_TRUE(runs.empty());

  services.shown.clear();
  // With an area selected the area question is skipped, and clearing the sensor boxes brings up
  // the fuel question instead.
  form.PointsListBox.Selected[0] = true;
  form.SensorCheckBox = {false, false, false};
  services.answers = {TAnswer::No};
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.shown, (std::vector<TShown>{{TShown::YesNo, kMsgNoFuelSensors}}));
  // The area selection is written into the list before the fuel question, so it stays even though
  // the run stops.
  EXPECT_TRUE(areas.Items(0)->Selected);
  EXPECT_FALSE(areas.Items(1)->Selected);
}

TEST_F(RequestTest, UnattendedSkipsBothQuestionsAndGoesOn) {
  form.SensorCheckBox = {false, false, false};
  const TRequestOutcome out = Click(/*autoMode=*/true);
  ASSERT_TRUE(out.Ran);
  EXPECT_TRUE(services.shown.empty());
  // In unattended mode both questions are taken as No without being shown: the fuel reports and
  // the area report with its filter are dropped.
  EXPECT_EQ(out.Mask & (kMaskFuelReports | kMaskPoints | kMaskPointFilter), 0u);
}

TEST_F(RequestTest, NothingLeftToReport) {
  // Only the sheet-deletion box.
  UntickAll();
  // Sheet deletion alone does not count as a report.
  form.DeleteSheetsCheckBox = true;
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.Errors(), (std::vector<std::string>{kMsgNoReports}));

  // The area question answered Yes with nothing else chosen: refused after it.
  services.shown.clear();
  form.PointsCheckBox = true;
  services.answers = {TAnswer::Yes};
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.shown,
            (std::vector<TShown>{{TShown::YesNo, kMsgNoAreas}, {TShown::Error, kMsgNoReports}}));

  // Input reports chosen with none of their inputs: dropped silently.
  services.shown.clear();
  form.PointsCheckBox = false;
  form.SensorsCheckBox = form.AnalogInputsCheckBox = true;
  form.InCheckBox.fill(false);
  form.AnInCheckBox.fill(false);
  ASSERT_TRUE(form.SensorFilterCheckBox);  // its bit must not keep the run alive
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.shown, (std::vector<TShown>{{TShown::Error, kMsgNoReports}}));
}

TEST_F(RequestTest, NoFuelQuestionWithoutFuelReport) {
  form.FuelCheckBox = form.LoadCheckBox = form.GraphCheckBox = false;
  form.SensorCheckBox = {false, false, false};
  form.PointsListBox.Selected[1] = true;
  ASSERT_TRUE(Click().Ran);
  EXPECT_TRUE(services.shown.empty());
  EXPECT_TRUE(req.CPointsChosen);
}

// The bounds are checked before the mask is built; equal start and end are refused.
TEST_F(RequestTest, RefusalsBeforeTheMask) {
  form.FDDateTimePicker = form.SDDateTimePicker;
  form.FTDateTimePicker = form.STDateTimePicker;
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.Errors(), (std::vector<std::string>{"Конечное время должно быть больше начального"}));

  services.shown.clear();
  form.FDDateTimePicker = EncodeDate(2010, 3, 2);
  // The text up to the first blank is "Газель", which is not a number, so the selected item
  // chooses nothing.
  form.ObjectsListBox.Items[1] = "Газель 17";  // selected, but names no object
  EXPECT_FALSE(Click().Ran);
  EXPECT_EQ(services.Errors(), (std::vector<std::string>{kMsgNoObjects}));
  // The flag from earlier clicks is cleared before the items are read.
  EXPECT_FALSE(objects[1].Chosen);
}

TEST_F(RequestTest, ParameterReadingAndFallbacks) {
  form.PointsListBox.Selected[0] = true;
  form.MinTimeEdit = "";
  form.MaxSpeedEdit = "5";
  form.AnInEdit[1] = "0,5";
  form.AnInEdit[2] = "2.5";
  form.AnInCheckBox[0] = false;
  form.InComboBox[3] = 7;  // no entry selected
  form.SensThresEdit[0] = "x";
  form.MinUnloadEdit = "";
  form.ShiftDateTimePicker = EncodeDateTime(2001, 1, 1, 6, 30);
  form.FilterCheckBox = false;
  ASSERT_TRUE(Click().Ran);
  EXPECT_DOUBLE_EQ(req.MinTime, 0.0) << "the area filter is not ticked";

  form.FilterCheckBox = true;
  form.NavFilterCheckBox = false;
  ASSERT_TRUE(Click().Ran);
  // The empty MinTimeEdit falls back to 120 s: 120 / 86400 = 0.0013888… days.
  EXPECT_DOUBLE_EQ(req.MinTime, 0.001388888888888889);
  EXPECT_DOUBLE_EQ(req.MinNavTime, 0.0);
  EXPECT_DOUBLE_EQ(req.MaxSpeed, 120000.0);
  // AnInCheckBox[0] is unticked, so it reads -1; "0,5" and "2.5" both parse, with either decimal
  // mark.
  EXPECT_EQ(req.AnalogThres, (std::array<double, 3>{-1.0, 0.5, 2.5}));
  // A combo index with no entry gives state 0.
  EXPECT_EQ(req.SensorStates[3], 0);
  // An unreadable "x" falls back to 10, and an empty MinUnloadEdit falls back to 15.
  EXPECT_EQ(req.FuelThres[0], 10);
  EXPECT_FLOAT_EQ(req.MinUnload, 15.0f);
  // Only the time of day counts: 6:30 is 6.5 / 24 of a day, and the 2001 date is ignored.
  EXPECT_NEAR(req.DaysShift, 6.5 / 24, 1e-9);
}

TEST_F(RequestTest, FilterWithoutItsReportLeavesDurationZero) {
  form.StopsCheckBox = false;
  form.TimeFilterCheckBox = true;
  form.SpeedExcessCheckBox = false;
  // Both durations are preset to 1.0 so the test can show the click resets them to zero, not
  // merely leaves them alone.
  req.MinStopTime = req.MinSpeedTime = 1.0;
  services.answers = {TAnswer::Yes};
  const TRequestOutcome out = Click();
  ASSERT_TRUE(out.Ran);
  EXPECT_EQ(out.Mask & (kMaskStopFilter | kMaskSpeedFilter), 0u);
  EXPECT_DOUBLE_EQ(req.MinStopTime, 0.0);
  EXPECT_DOUBLE_EQ(req.MinSpeedTime, 0.0);
}

// The summary alone: the kinds it reads run without their sheets, the stops
// cut by the window's stop filter; no fuel question without sensors; the
// ignition input with the active state chosen for it.
TEST_F(RequestTest, SummaryRunsWhatItReadsAndTakesTheIgnition) {
  UntickAll();
  // The later report kinds are ticked through mask bits in ReportBoxes, not through their own
  // boolean fields.
  form.ReportBoxes = kMaskSummary;
  form.TimeFilterCheckBox = true;
  form.MinStopTimeEdit = "60";
  form.SensorCheckBox = {false, false, false};
  form.IgnitionComboBox = 2;
  form.InComboBox[1] = 1;  // "Разомкнут"
  const TRequestOutcome out = Click();
  ASSERT_TRUE(out.Ran);
  EXPECT_TRUE(services.shown.empty());
  EXPECT_EQ(out.Mask, kMaskSummary);
  // CalcMask widens the summary to the way, stop and power-up reports it reads, while out.Mask
  // keeps only the summary bit.
  EXPECT_EQ(CalcMask(out.Mask) & (kMaskWay | kMaskStops | kMaskPowerUp), kMaskWay | kMaskStops | kMaskPowerUp);
  EXPECT_DOUBLE_EQ(req.MinStopTime, 60.0 / 86400);
  EXPECT_EQ(req.Ignition, 2);
  // IgnitionComboBox 2 takes the second input, whose combo index 1 reaches the request as state 2.
  EXPECT_EQ(req.IgnitionState, 2);

  form.ReportBoxes = 0;
  form.WayCheckBox = true;
  ASSERT_TRUE(Click().Ran);
  // With only the way report ticked, the ignition is reset to 0 even though the combo still says
  // 2.
  EXPECT_EQ(req.Ignition, 0) << "only the summary and the checks read the ignition";
}

TEST(ReadObjectsTest, ItemTextUpToTheFirstBlank) {
  TObjReports objects(3);
  objects[0].Number = 12;
  objects[1].Number = 17;
  objects[2].Number = 123;
  TFormState form;
  // "12" is not selected; "17  -  name" yields 17; "x123" is selected but its text up to the first
  // blank is not a number, so 123 stays unchosen.
  form.ObjectsListBox.SetItems({"12", "17  -  name", "x123"});
  form.ObjectsListBox.Selected = {false, true, true};
  TTestServices services;
  EXPECT_EQ(ReadObjects(form, objects, services), 0);
  EXPECT_FALSE(objects[0].Chosen);
  EXPECT_TRUE(objects[1].Chosen);
  EXPECT_FALSE(objects[2].Chosen);
}

TEST(ReadFloatValueTest, BothDecimalMarksAndFallbacks) {
  EXPECT_DOUBLE_EQ(ReadFloatValue("2.5", 1), 2.5);
  EXPECT_DOUBLE_EQ(ReadFloatValue("2,5", 1), 2.5);
  EXPECT_DOUBLE_EQ(ReadFloatValue(",5", 1), 0.5);
  EXPECT_DOUBLE_EQ(ReadFloatValue("-3", 1), -3.0);
  EXPECT_DOUBLE_EQ(ReadFloatValue(" 7 ", 1), 7.0);
  // Each of these falls back to the default: empty text, several commas, words, inf and nan, hex,
  // overflow and trailing text.
  for (const char* bad : {"", "1,2,3", "abc", "inf", "nan", "0x10", "1e999", "5 kg"}) {
    EXPECT_DOUBLE_EQ(ReadFloatValue(bad, 42), 42.0) << bad;
  }
  // Leading zeros are read as decimal; overflow and a fraction both fall back to the default.
  EXPECT_EQ(ReadIntValue("0120", 1), 120);
  EXPECT_EQ(ReadIntValue("99999999999", 1), 1);
  EXPECT_EQ(ReadIntValue("12.5", 1), 1);
}

}  // namespace
}  // namespace vedograf

#include "run/request.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <set>
#include <utility>

#include "areas/control_point.h"
#include "core/text_parse.h"
#include "core/time_zone.h"
#include "core/units.h"
#include "core/user_services.h"
#include "run/job_file.h"

namespace vedograf {
namespace {

double Seconds(const std::string& text, std::int32_t fallback) {
  return ReadIntValue(text, fallback) * kSecondToDays;
}

double Kmh(const std::string& text, std::int32_t fallback) { return ReadIntValue(text, fallback) * kKmhToMpd; }

}  // namespace

std::int32_t ReadIntValue(std::string_view text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseInteger(text, value) ? value : fallback;
}

double ReadFloatValue(std::string_view text, double fallback) {
  double value = 0.0;
  return ParseDecimal(text, value) ? value : fallback;
}

int ReadObjects(const TFormState& form, TObjReports& objects, IUserServices& services) {
  for (TObjReport& obj : objects) obj.Chosen = false;
  bool any = false;
  const TListState& list = form.ObjectsListBox;
  for (std::size_t i = 0; i < objects.size() && i < list.Items.size(); ++i) {
    if (!list.IsSelected(i)) continue;
    const std::string_view numberText = ItemNumberText(list.Items[i]);
    std::int32_t number = 0;
    const auto [end, ec] = std::from_chars(numberText.data(), numberText.data() + numberText.size(), number, 10);
    if (numberText.empty() || ec != std::errc() || end != numberText.data() + numberText.size()) continue;
    for (TObjReport& obj : objects) {
      if (obj.Number == number) {
        obj.Chosen = true;
        any = true;
        break;
      }
    }
  }
  if (any) return 0;
  services.ShowError(kMsgNoObjects);
  return 1;
}

bool ReportBoxChecked(const TFormState& f, TReportMask bit) {
  // The kinds laid out by hand have members of their own; the later ones are
  // bits of ReportBoxes.
  static constexpr std::pair<TReportMask, bool TFormState::*> kMembers[] = {
      {kMaskWay, &TFormState::WayCheckBox},
      {kMaskDays, &TFormState::DaysCheckBox},
      {kMaskPowerUp, &TFormState::PowerupCheckBox},
      {kMaskNavLack, &TFormState::NavLackCheckBox},
      {kMaskNavFilter, &TFormState::NavFilterCheckBox},
      {kMaskPoints, &TFormState::PointsCheckBox},
      {kMaskPointFilter, &TFormState::FilterCheckBox},
      {kMaskStops, &TFormState::StopsCheckBox},
      {kMaskStopFilter, &TFormState::TimeFilterCheckBox},
      {kMaskSpeedExcess, &TFormState::SpeedExcessCheckBox},
      {kMaskSpeedFilter, &TFormState::SpeedFilterCheckBox},
      {kMaskSensors, &TFormState::SensorsCheckBox},
      {kMaskSensorFilter, &TFormState::SensorFilterCheckBox},
      {kMaskAnalogInputs, &TFormState::AnalogInputsCheckBox},
      {kMaskFuel, &TFormState::FuelCheckBox},
      {kMaskLoad, &TFormState::LoadCheckBox},
      {kMaskGraph, &TFormState::GraphCheckBox},
      {kMaskDeleteSheets, &TFormState::DeleteSheetsCheckBox},
  };
  for (const auto& [b, member] : kMembers) {
    if (b == bit) return f.*member;
  }
  return (f.ReportBoxes & bit) != 0;
}

TReportMask ReadRepMask(const TFormState& f) {
  TReportMask m = 0;
  for (const TReportKind& k : kReportKinds) {
    if (!ReportBoxChecked(f, k.Bit) || (k.Needs != 0 && !ReportBoxChecked(f, k.Needs))) continue;
    m |= k.Bit;
    if (k.FilterBit != 0 && ReportBoxChecked(f, k.FilterBit)) m |= k.FilterBit;
  }
  if (f.DeleteSheetsCheckBox) m |= kMaskDeleteSheets;
  return m;
}

int ReadDaysShift(const TFormState& form, TRequestParams& req) {
  req.DaysShift = form.ShiftDateTimePicker - std::floor(form.ShiftDateTimePicker);
  return 1;
}

bool ReadCPoints(const TFormState& form, TControlPointList* areas) {
  if (areas == nullptr) return false;
  bool any = false;
  for (std::size_t i = 0; i < areas->Count(); ++i) {
    TControlPoint* area = areas->Items(i);
    if (area == nullptr) continue;
    area->Selected = form.PointsListBox.IsSelected(i);
    any = any || area->Selected;
  }
  return any;
}

int ReadMinTime(const TFormState& f, TRequestParams& req) { return req.MinTime = Seconds(f.MinTimeEdit, 120), 1; }
int ReadMinNavTime(const TFormState& f, TRequestParams& req) {
  return req.MinNavTime = Seconds(f.MinNavTimeEdit, 300), 1;
}
int ReadMinStopTime(const TFormState& f, TRequestParams& req) {
  return req.MinStopTime = Seconds(f.MinStopTimeEdit, 120), 1;
}
int ReadMinSensorTime(const TFormState& f, TRequestParams& req) {
  return req.MinSensorTime = Seconds(f.MinSensorTimeEdit, 30), 1;
}
int ReadMinSpeedTime(const TFormState& f, TRequestParams& req) {
  return req.MinSpeedTime = Seconds(f.MinSpeedTimeEdit, 30), 1;
}
int ReadMaxSpeed(const TFormState& f, TRequestParams& req) { return req.MaxSpeed = Kmh(f.MaxSpeedEdit, 3), 1; }
int ReadSpeedThres(const TFormState& f, TRequestParams& req) {
  return req.SpeedThres = Kmh(f.SpeedThresholdEdit, 80), 1;
}

int ReadSensors(const TFormState& f, TRequestParams& req) {
  bool any = false;
  for (std::size_t k = 0; k < 5; ++k) {
    if (f.InCheckBox[k]) {
      // A list with no entry chosen has index -1, so the input is "not chosen"
      // although its box is ticked.
      const int index = f.InComboBox[k] == 0 || f.InComboBox[k] == 1 ? f.InComboBox[k] : -1;
      req.SensorStates[k] = index + 1;
      any = true;
    } else {
      req.SensorStates[k] = 0;
    }
  }
  return any ? 0 : 1;
}

int ReadAnalogInputs(const TFormState& f, TRequestParams& req) {
  bool any = false;
  for (std::size_t k = 0; k < 3; ++k) {
    req.AnalogThres[k] = f.AnInCheckBox[k] ? ReadFloatValue(f.AnInEdit[k], 1.0) : -1.0;
    any = any || f.AnInCheckBox[k];
  }
  return any ? 0 : 1;
}

int ReadFuelSensors(const TFormState& f, TRequestParams& req) {
  int count = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    req.FuelSensors[k] = f.SensorCheckBox[k];
    count += f.SensorCheckBox[k] ? 1 : 0;
  }
  req.UseLLS = f.UseLLSComboBox != 0;
  for (std::size_t k = 0; k < 3; ++k) req.FuelThres[k] = ReadIntValue(f.SensThresEdit[k], 10);
  req.MinLoad = static_cast<float>(ReadFloatValue(f.MinLoadEdit, 7.0));
  req.MinUnload = static_cast<float>(ReadFloatValue(f.MinUnloadEdit, 15.0));
  req.FuelFilterDelta = static_cast<float>(ReadFloatValue(f.FuelFilterDeltaEdit, 1.0));
  return count;
}

namespace {

// The parameters of one report kind (of the three fuel kinds, for all of
// them). `mask` is the run's so far; false: the user declined to go on.
struct TParamReader {
  TReportMask Bit;
  bool (*Read)(TRequestContext& ctx, TReportMask& mask);
};

// A kind that other chosen kinds use runs too (CalcMask), so it needs its
// parameters as if chosen, without its filter.
bool Needed(TReportMask mask, TReportMask bit) { return (CalcMask(mask) & bit) != 0; }

bool ReadDaysParams(TRequestContext& ctx, TReportMask& mask) {
  if (Needed(mask, kMaskWay) && Needed(mask, kMaskDays)) ReadDaysShift(ctx.Form, ctx.Req);
  return true;
}

bool ReadNavLackParams(TRequestContext& ctx, TReportMask& mask) {
  ctx.Req.MinNavTime = 0.0;
  if ((mask & kMaskNavLack) && (mask & kMaskNavFilter)) ReadMinNavTime(ctx.Form, ctx.Req);
  return true;
}

// The areas' selection is read whether or not the areas report is chosen:
// the input reports name the area of each event too.
bool ReadPointParams(TRequestContext& ctx, TReportMask& mask) {
  ctx.Req.MinTime = 0.0;
  ctx.Req.CPointsChosen = ReadCPoints(ctx.Form, ctx.Areas);
  if (!ctx.Req.CPointsChosen && (mask & kMaskPoints)) {
    mask &= ~(kMaskPoints | kMaskPointFilter);
    if (!ctx.AutoMode && !ctx.Services.AskYesNo(kMsgNoAreas)) return false;
  }
  if ((mask & kMaskPoints) && (mask & kMaskPointFilter)) ReadMinTime(ctx.Form, ctx.Req);
  return true;
}

bool ReadStopParams(TRequestContext& ctx, TReportMask& mask) {
  ctx.Req.MinStopTime = 0.0;
  if (Needed(mask, kMaskStops)) {
    // Used by another kind only, the stops are cut as the window's stop
    // filter says: the summary's stop counts and idling follow the stops sheet.
    const bool filter = (mask & kMaskStops) ? (mask & kMaskStopFilter) != 0 : ReportBoxChecked(ctx.Form, kMaskStopFilter);
    if (filter) ReadMinStopTime(ctx.Form, ctx.Req);
    ReadMaxSpeed(ctx.Form, ctx.Req);
  }
  return true;
}

bool ReadSpeedParams(TRequestContext& ctx, TReportMask& mask) {
  ctx.Req.MinSpeedTime = 0.0;
  if (Needed(mask, kMaskSpeedExcess)) {
    ReadSpeedThres(ctx.Form, ctx.Req);
    if (mask & kMaskSpeedFilter) ReadMinSpeedTime(ctx.Form, ctx.Req);
  }
  return true;
}

// The filter bit goes with its report: left alone it would start a run
// that computes nothing.
bool ReadSensorParams(TRequestContext& ctx, TReportMask& mask) {
  if (Needed(mask, kMaskSensors) && ReadSensors(ctx.Form, ctx.Req) == 1) mask &= ~(kMaskSensors | kMaskSensorFilter);
  ctx.Req.MinSensorTime = 0.0;
  if ((mask & kMaskSensors) && (mask & kMaskSensorFilter)) ReadMinSensorTime(ctx.Form, ctx.Req);
  return true;
}

bool ReadAnalogParams(TRequestContext& ctx, TReportMask& mask) {
  if (Needed(mask, kMaskAnalogInputs) && ReadAnalogInputs(ctx.Form, ctx.Req) == 1) mask &= ~kMaskAnalogInputs;
  return true;
}

bool ReadFuelParams(TRequestContext& ctx, TReportMask& mask) {
  // Without sensors a kind that only uses the fuel results goes on without
  // them; only a chosen fuel report asks.
  if (HasFuelReport(CalcMask(mask)) && ReadFuelSensors(ctx.Form, ctx.Req) < 1 && HasFuelReport(mask)) {
    mask &= ~kMaskFuelReports;
    if (!ctx.AutoMode && !ctx.Services.AskYesNo(kMsgNoFuelSensors)) return false;
  }
  return true;
}

// The ignition input of the engine hours, with the active state chosen for
// that input ("Разомкнут" = on when open).
bool ReadIgnitionParams(TRequestContext& ctx, TReportMask& mask) {
  ctx.Req.Ignition = 0;
  ctx.Req.IgnitionState = 1;
  const int input = ctx.Form.IgnitionComboBox;
  if ((mask & (kMaskSummary | kMaskChecks)) == 0 || input < 1 || input > 5) return true;
  ctx.Req.Ignition = input;
  ctx.Req.IgnitionState = ctx.Form.InComboBox[static_cast<std::size_t>(input - 1)] == 1 ? 2 : 1;
  return true;
}

// By kind; called in the order of kReportKinds.
constexpr TParamReader kParamReaders[] = {
    {kMaskDays, ReadDaysParams},       {kMaskNavLack, ReadNavLackParams},
    {kMaskPoints, ReadPointParams},    {kMaskStops, ReadStopParams},
    {kMaskSpeedExcess, ReadSpeedParams}, {kMaskSensors, ReadSensorParams},
    {kMaskAnalogInputs, ReadAnalogParams}, {kMaskFuel, ReadFuelParams},
    {kMaskSummary, ReadIgnitionParams},
};

}  // namespace

TRequestOutcome CalcButtonClick(TRequestContext& ctx, const TRunStarter& start) {
  TFormState& form = ctx.Form;
  TRequestParams& req = ctx.Req;
  IUserServices& services = ctx.Services;

  if (ReadTimes(form.IntervalInputs(), services, req, ctx.RequestParams) != 0) return {};
  // The job file is read afresh for every run, after ReadTimes has set this
  // run's TimeBias, so an edited file takes effect and entries never pile up.
  if (ctx.AutoFileGiven) {
    ctx.Personal.clear();
    std::size_t refused = 0;
    const TJobContext job{form, req.TimeBias, ctx.AutoFileName, services, &refused};
    const int status = ReadAutoFile(job, ctx.Personal);
    if (status == 2) return {};
    // One message for them all: a job file written for another log would
    // otherwise give one box per line.
    std::set<std::int32_t> numbers, unknown;
    for (const TObjReport& obj : ctx.Objects) numbers.insert(obj.Number);
    for (const TReportParams& p : ctx.Personal) {
      if (numbers.count(p.ObjNum) == 0) unknown.insert(p.ObjNum);
    }
    if (!unknown.empty()) {
      std::string list;
      for (std::int32_t n : unknown) list += (list.empty() ? "№" : ", №") + std::to_string(n);
      services.ShowError("Нет в базе " + std::string(unknown.size() == 1 ? "объекта " : "объектов ") + list +
                         "\r\nиз файла " + ctx.AutoFileName);
    }
    if (ctx.StrictJobFile && (status != 0 || refused != 0 || !unknown.empty())) return {};
  }
  if (ReadObjects(form, ctx.Objects, services) != 0) return {};

  TReportMask mask = ReadRepMask(form);
  // Each kind reads its parameters (and may drop itself, or refuse the run)
  // in the order of the check boxes, whether chosen or not: an unchosen
  // kind's thresholds go back to none.
  for (const TReportKind& kind : kReportKinds) {
    for (const TParamReader& reader : kParamReaders) {
      if (reader.Bit == kind.Bit && !reader.Read(ctx, mask)) return {};
    }
  }
  if (!AnyReportChosen(mask)) {
    services.ShowError(kMsgNoReports);
    return {};
  }
  TRunInputs in;
  in.Objects = &ctx.Objects;
  in.Rows = ctx.Rows;
  in.Req = &req;
  in.RequestParams = &ctx.RequestParams;
  in.Personal = &ctx.Personal;
  in.Areas = ctx.Areas;
  start(mask, in);
  return {true, mask};
}

TRunStarter DriverStarter(TReportDriver& driver, IUserServices& services) {
  return [&driver, &services](TReportMask mask, const TRunInputs& in) {
    services.ShowWait(TWaitMode::MakingReport, "");
    try {
      driver.CalcReports(mask, in);
    } catch (...) {
      services.CloseWait();
      throw;
    }
    services.CloseWait();
    // A warning, not an error: the (empty) workbook was written as asked.
    if (driver.NoRowsInLastRun()) services.ShowWarning(kMsgNoRows);
  };
}

}  // namespace vedograf

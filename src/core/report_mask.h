#pragma once
// The report mask: one bit per report check box and per "shorter than"
// filter of the main window, and the table of report kinds that says, in the
// order of the check boxes, what each bit is called and where it shows.
//
// The table is the one list every layer walks: the request builds the mask
// from it, the settings file takes its keys, the window its check boxes, the
// sheet side the sheets to delete and the order of the writers, the headless
// command its --list-reports. What a kind computes and which writer fills
// its sheet are bound by bit one layer up (calc/report_calculators.cpp,
// sheet/sheet_writers.h), where those functions are visible.

#include <array>
#include <cstdint>
#include <string_view>

namespace vedograf {

using TReportMask = std::uint32_t;

inline constexpr TReportMask kMaskWay = 1;
inline constexpr TReportMask kMaskDays = 2;             // only with kMaskWay
inline constexpr TReportMask kMaskPowerUp = 4;
inline constexpr TReportMask kMaskNavLack = 8;
inline constexpr TReportMask kMaskNavFilter = 16;       // only with kMaskNavLack
inline constexpr TReportMask kMaskPoints = 32;
inline constexpr TReportMask kMaskPointFilter = 64;     // only with kMaskPoints
inline constexpr TReportMask kMaskStops = 128;
inline constexpr TReportMask kMaskStopFilter = 256;     // only with kMaskStops
inline constexpr TReportMask kMaskSensors = 512;
inline constexpr TReportMask kMaskSpeedExcess = 1024;
inline constexpr TReportMask kMaskAnalogInputs = 2048;
inline constexpr TReportMask kMaskSpeedFilter = 4096;   // only with kMaskSpeedExcess
inline constexpr TReportMask kMaskSensorFilter = 8192;  // only with kMaskSensors
inline constexpr TReportMask kMaskFuel = 16384;
inline constexpr TReportMask kMaskLoad = 32768;
inline constexpr TReportMask kMaskGraph = 65536;
inline constexpr TReportMask kMaskDeleteSheets = 131072;
// New kinds take the bits from here up.

inline constexpr TReportMask kMaskFuelReports = 0x1C000;
inline constexpr TReportMask kMaskInputReports = 0x1CA00;

// True when the mask asks for any report (the sheet-deletion bit is no report).
constexpr bool AnyReportChosen(TReportMask mask) { return (mask & ~kMaskDeleteSheets) != 0; }
constexpr bool HasInputReport(TReportMask mask) { return (mask & kMaskInputReports) != 0; }
constexpr bool HasFuelReport(TReportMask mask) { return (mask & kMaskFuelReports) != 0; }

// The page of the window a kind's check box is on.
enum class TReportPage : std::uint8_t { Route, Inputs, Fuel, Params };

struct TReportKind {
  std::string_view Id;       // the name --list-reports prints
  std::string_view Caption;  // the check box's text, as the window shows it
  TReportMask Bit;
  // The kind is chosen only together with this one (its check box is a
  // sub-option of that one's): the daily breakdown with the route.
  TReportMask Needs = 0;
  TReportMask FilterBit = 0;  // its "shorter than" filter; 0 = none
  // Kinds whose calculators it reads (their results on the object): they run
  // whenever this one is chosen, whether or not their own sheets are asked for.
  TReportMask Uses = 0;
  std::string_view CheckBoxName;       // object name of the window's check box
  std::string_view FilterBoxName = {};  // and of its filter's
  std::string_view Key;                // settings-file key of the check box
  std::string_view FilterKey = {};     // and of its filter's
  TReportPage Page = TReportPage::Route;
  // Defined names that anchor its sheets in the template: with the
  // sheet-deletion bit those sheets go when the kind is not produced.
  std::array<std::string_view, 2> Sheets = {};
  bool DeletesChart = false;  // the template's chart sheet goes with them
};

// Every kind, in the order of the check boxes; the sheets are written and
// deleted in this order.
inline constexpr TReportKind kReportKinds[] = {
    {"way", "Путевые и дополнительные параметры", kMaskWay, 0, 0, 0, "WayCheckBox", {}, "GenerateWayReport", {},
     TReportPage::Route, {"ObjNum_w", "ObjNum_ew"}},
    {"days", "Посуточная раскладка", kMaskDays, kMaskWay, 0, 0, "DaysCheckBox", {}, "GenerateDaysReport", {},
     TReportPage::Route},
    {"powerup", "Выключение контроллера", kMaskPowerUp, 0, 0, 0, "PowerupCheckBox", {}, "GeneratePowerupReport", {},
     TReportPage::Route, {"ObjNum_p"}},
    {"navlack", "Пропадание навигации", kMaskNavLack, 0, kMaskNavFilter, 0, "NavLackCheckBox", "NavFilterCheckBox",
     "GenerateNavLackReport", "NavFilterPoints", TReportPage::Route, {"ObjNum_n"}},
    {"points", "Нахождение в контрольных районах", kMaskPoints, 0, kMaskPointFilter, 0, "PointsCheckBox",
     "FilterCheckBox", "GeneratePointReport", "FilterPoints", TReportPage::Route, {"ObjNum_c"}},
    {"stops", "Остановки", kMaskStops, 0, kMaskStopFilter, 0, "StopsCheckBox", "TimeFilterCheckBox",
     "GenerateStopReport", "FilterStops", TReportPage::Route, {"ObjNum_st"}},
    {"speed", "Превышения скорости", kMaskSpeedExcess, 0, kMaskSpeedFilter, 0, "SpeedExcessCheckBox",
     "SpeedFilterCheckBox", "GenerateSpeedExcessReport", "FilterSpeedExcess", TReportPage::Route, {"ObjNum_e"}},
    {"inputs", "Активность дискретных входов", kMaskSensors, 0, kMaskSensorFilter, 0, "SensorsCheckBox",
     "SensorFilterCheckBox", "GenerateSensorsReport", "SensorFilterPoints", TReportPage::Inputs, {"ObjNum_s"}},
    {"analog", "Изменения аналоговых входов", kMaskAnalogInputs, 0, 0, 0, "AnalogInputsCheckBox", {},
     "GenerateAnalogInputsReport", {}, TReportPage::Inputs, {"ObjNum_a"}},
    {"fuel", "Расход топлива", kMaskFuel, 0, 0, 0, "FuelCheckBox", {}, "GenerateFuelReport", {}, TReportPage::Fuel,
     {"ObjNum_f", "Consump"}},
    {"loads", "Заправки и сливы", kMaskLoad, 0, 0, 0, "LoadCheckBox", {}, "GenerateLoadReport", {},
     TReportPage::Fuel, {"ObjNum_l"}},
    {"graph", "График объема топлива", kMaskGraph, 0, 0, 0, "GraphCheckBox", {}, "DrawGraph", {}, TReportPage::Fuel,
     {"Graph_Data"}, true},
};

// The kinds whose check boxes have members, places and settings keys of
// their own in the form, the window and the settings file (laid out by hand
// before the table existed). Kinds added later are laid out from the table:
// their boxes are TFormState::ReportBoxes bits, placed below the page's own
// controls, their keys written after the others.
inline constexpr TReportMask kPlacedReportBits = 0x1FFFF;

// The kind of `bit` (its report or its filter bit), or null.
constexpr const TReportKind* FindReportKind(TReportMask bit) {
  for (const TReportKind& k : kReportKinds) {
    if (bit != 0 && (k.Bit == bit || k.FilterBit == bit)) return &k;
  }
  return nullptr;
}

// The mask the calculators run for: `mask` and every kind a chosen kind uses.
constexpr TReportMask CalcMask(TReportMask mask) {
  TReportMask out = mask;
  for (const TReportKind& k : kReportKinds) {
    if ((mask & k.Bit) != 0) out |= k.Uses;
  }
  return out;
}

namespace report_kinds_check {
// Every bit is one kind's, a filter goes with exactly one kind, and no kind
// takes the sheet-deletion bit.
constexpr bool BitsAreDistinct() {
  TReportMask seen = kMaskDeleteSheets;
  for (const TReportKind& k : kReportKinds) {
    if (k.Bit == 0 || (k.Bit & (k.Bit - 1)) != 0 || (seen & k.Bit) != 0) return false;
    seen |= k.Bit;
    if (k.FilterBit != 0) {
      if ((seen & k.FilterBit) != 0) return false;
      seen |= k.FilterBit;
    }
  }
  return true;
}
static_assert(BitsAreDistinct(), "each report kind needs a bit (and filter bit) of its own");
}  // namespace report_kinds_check

}  // namespace vedograf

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
inline constexpr TReportMask kMaskSummary = kMaskDeleteSheets << 1;
inline constexpr TReportMask kMaskChecks = kMaskDeleteSheets << 2;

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
  TReportMask Bit = 0;
  // The kind is chosen only together with this one (its check box is a
  // sub-option of that one's): the daily breakdown with the route.
  TReportMask Needs = 0;
  TReportMask FilterBit = 0;  // its "shorter than" filter; 0 = none
  // Kinds whose calculators it reads (their results on the object): they run
  // whenever this one is chosen, whether or not their own sheets are asked for.
  TReportMask Uses = 0;
  TReportPage Page = TReportPage::Route;
  std::string_view CheckBoxName;       // object name of the window's check box
  std::string_view Key;                // settings-file key of the check box
  std::string_view FilterCaption = {};  // the filter's check box: text,
  std::string_view FilterBoxName = {};  // object name
  std::string_view FilterKey = {};      // and settings key
  // Defined names that anchor its sheets in the template: with the
  // sheet-deletion bit those sheets go when the kind is not produced.
  std::array<std::string_view, 2> Sheets = {};
  bool DeletesChart = false;  // the template's chart sheet goes with them
};

inline constexpr std::string_view kShorterThan = "Исключать интервалы короче";

// Every kind, in the order of the check boxes; the sheets are written and
// deleted in this order.
inline constexpr TReportKind kReportKinds[] = {
    {.Id = "way", .Caption = "Путевые и дополнительные параметры", .Bit = kMaskWay,
     .CheckBoxName = "WayCheckBox", .Key = "GenerateWayReport", .Sheets = {"ObjNum_w", "ObjNum_ew"}},
    {.Id = "days", .Caption = "Посуточная раскладка", .Bit = kMaskDays, .Needs = kMaskWay,
     .CheckBoxName = "DaysCheckBox", .Key = "GenerateDaysReport"},
    {.Id = "powerup", .Caption = "Выключение контроллера", .Bit = kMaskPowerUp,
     .CheckBoxName = "PowerupCheckBox", .Key = "GeneratePowerupReport", .Sheets = {"ObjNum_p"}},
    {.Id = "navlack", .Caption = "Пропадание навигации", .Bit = kMaskNavLack, .FilterBit = kMaskNavFilter,
     .CheckBoxName = "NavLackCheckBox", .Key = "GenerateNavLackReport", .FilterCaption = kShorterThan,
     .FilterBoxName = "NavFilterCheckBox", .FilterKey = "NavFilterPoints", .Sheets = {"ObjNum_n"}},
    {.Id = "points", .Caption = "Нахождение в контрольных районах", .Bit = kMaskPoints,
     .FilterBit = kMaskPointFilter, .CheckBoxName = "PointsCheckBox", .Key = "GeneratePointReport",
     .FilterCaption = kShorterThan, .FilterBoxName = "FilterCheckBox", .FilterKey = "FilterPoints",
     .Sheets = {"ObjNum_c"}},
    {.Id = "stops", .Caption = "Остановки", .Bit = kMaskStops, .FilterBit = kMaskStopFilter,
     .CheckBoxName = "StopsCheckBox", .Key = "GenerateStopReport", .FilterCaption = "Порог длительности",
     .FilterBoxName = "TimeFilterCheckBox", .FilterKey = "FilterStops", .Sheets = {"ObjNum_st"}},
    {.Id = "speed", .Caption = "Превышения скорости", .Bit = kMaskSpeedExcess, .FilterBit = kMaskSpeedFilter,
     .CheckBoxName = "SpeedExcessCheckBox", .Key = "GenerateSpeedExcessReport", .FilterCaption = kShorterThan,
     .FilterBoxName = "SpeedFilterCheckBox", .FilterKey = "FilterSpeedExcess", .Sheets = {"ObjNum_e"}},
    {.Id = "inputs", .Caption = "Активность дискретных входов", .Bit = kMaskSensors, .FilterBit = kMaskSensorFilter,
     .Page = TReportPage::Inputs, .CheckBoxName = "SensorsCheckBox", .Key = "GenerateSensorsReport",
     .FilterCaption = kShorterThan, .FilterBoxName = "SensorFilterCheckBox", .FilterKey = "SensorFilterPoints",
     .Sheets = {"ObjNum_s"}},
    {.Id = "analog", .Caption = "Изменения аналоговых входов", .Bit = kMaskAnalogInputs, .Page = TReportPage::Inputs,
     .CheckBoxName = "AnalogInputsCheckBox", .Key = "GenerateAnalogInputsReport", .Sheets = {"ObjNum_a"}},
    {.Id = "fuel", .Caption = "Расход топлива", .Bit = kMaskFuel, .Page = TReportPage::Fuel,
     .CheckBoxName = "FuelCheckBox", .Key = "GenerateFuelReport", .Sheets = {"ObjNum_f", "Consump"}},
    {.Id = "loads", .Caption = "Заправки и сливы", .Bit = kMaskLoad, .Page = TReportPage::Fuel,
     .CheckBoxName = "LoadCheckBox", .Key = "GenerateLoadReport", .Sheets = {"ObjNum_l"}},
    {.Id = "graph", .Caption = "График объема топлива", .Bit = kMaskGraph, .Page = TReportPage::Fuel,
     .CheckBoxName = "GraphCheckBox", .Key = "DrawGraph", .Sheets = {"Graph_Data"}, .DeletesChart = true},
    // Built from the other kinds' results (and engine hours of their own):
    // on the parameters page, where there is room below its controls.
    {.Id = "summary", .Caption = "Сводка по парку", .Bit = kMaskSummary,
     .Uses = kMaskWay | kMaskStops | kMaskSpeedExcess | kMaskPowerUp | kMaskNavLack | kMaskPoints | kMaskFuel,
     .Page = TReportPage::Params, .CheckBoxName = "SummaryCheckBox", .Key = "GenerateSummaryReport",
     .Sheets = {"ObjNum_sv"}},
    {.Id = "checks", .Caption = "Проверки отчета", .Bit = kMaskChecks,
     .Uses = kMaskWay | kMaskDays | kMaskStops | kMaskPowerUp | kMaskNavLack | kMaskFuel, .Page = TReportPage::Params,
     .CheckBoxName = "ChecksCheckBox", .Key = "GenerateChecksReport", .Sheets = {"ObjNum_k"}},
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

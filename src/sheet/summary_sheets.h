#pragma once
// The fleet summary ("Сводка по парку") and the report's checks of itself
// ("Проверки"). Both only read what the calculators left in the objects:
// neither makes a pass of its own over the log.

#include <cstdint>
#include <string>

#include "calc/obj_report.h"
#include "core/report_mask.h"
#include "core/request_params.h"
#include "sheet/sheet_writers.h"

namespace vedograf {

// One row of the summary: a vehicle over the whole period or over one day.
// A Has flag is false where the calculator behind the figures did not run
// (or, for fuel, no chosen sensor read anything); those cells show "-".
struct TSummaryFigures {
  bool HasRoute = false, HasStops = false, HasEngine = false, HasExcess = false, HasFuel = false;
  bool HasPowerOff = false, HasNavLoss = false, HasAreas = false;
  double Distance_m = 0, MaxSpeed_kmh = 0;
  double MoveTime = 0, StopTime = 0;  // days
  std::int32_t Stops = 0;
  double EngineTime = 0, IdleTime = 0;
  std::int32_t IdleCount = 0;
  std::int32_t Excesses = 0;
  double ExcessTime = 0;
  double Fuel_l = 0, Loaded_l = 0, Drained_l = 0;  // drained as a positive volume
  std::int32_t Loads = 0, Drains = 0;
  double PowerOffTime = 0, NavLossTime = 0, AreaTime = 0;
};

// The figures of `obj` computed under `computed` (the calculators that ran)
// over the whole period (day < 0) or over day `day` of obj.Engine.Days (the
// stored-time span of that local, shifted day; intervals are cut at its
// ends, events counted on the day they begin).
TSummaryFigures SummaryFigures(const TObjReport& obj, const TRequestParams& req, TReportMask computed, int day);

// What the checks sheet says of one object, one entry per row.
struct TCheckRow {
  std::string Check, What, Figures;
  bool HasValue = false;
  double Value = 0, Limit = 0;
  // "в норме", "внимание" or "-" (nothing to judge by); empty = a formula
  // against the fuel norm decides.
  std::string Verdict;
};

inline constexpr std::string_view kVerdictOk = "в норме";
inline constexpr std::string_view kVerdictWarn = "внимание";
inline constexpr double kUnseenMoveLimit_m = 500.0;

// The five checks of one object, `computed` as above.
std::vector<TCheckRow> CheckRows(const TObjReport& obj, const TRequestParams& req, TReportMask computed);

// `days`: also one row per vehicle and day. `computed`: the calculators that
// ran (more than the sheets chosen when the summary asked for them).
void WriteSummarySheet(const TSheetJob& job, bool days, TReportMask computed);
void WriteChecksSheet(const TSheetJob& job, TReportMask computed);
// MakeSummaryReport / MakeChecksReport (sheet_writers.h) are these with the
// run's mask: days when the daily breakdown is chosen, CalcMask(job.Mask).

}  // namespace vedograf

// The fleet summary and the checks sheet. Numbers are written as numbers and
// durations as day fractions the template formats as times, so the columns
// sort, filter and add up; totals are formulas, so an edited cell recomputes.

#include "sheet/summary_sheets.h"

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/units.h"
#include "sheet/cell_write.h"
#include "sheet/sheet_text.h"
#include "sheet/workbook_impl.h"

namespace vedograf {

namespace {

using namespace sheet_text;

// The label written in the Day_sv column of each whole-period row; the fleet total's SUMIF matches
// it to pick those rows out from the day rows.
constexpr std::string_view kWholePeriod = "весь период";
constexpr std::string_view kFleetTotal = "Всего по парку";

// Length of [b, e] inside [from, to].
double Overlap(double b, double e, double from, double to) {
  // Example: an interval from 0.9 to 1.2 inside a day [1.0, 2.0) gives lo 1.0 and hi 1.2, so 0.2
  // (4.8 hours); disjoint or reversed intervals give 0.
  const double lo = std::max(b, from), hi = std::min(e, to);
  return hi > lo ? hi - lo : 0.0;
}

// Half-open on purpose: an event starting exactly at a day's end belongs to the next day only, so
// it is never counted twice.
bool Inside(double t, double from, double to) { return t >= from && t < to; }

// The movements between the stops, as stored-time spans: each stop record's
// movement ends at its Begin, the closing record's follows the last stop.
template <class Fn>
void ForEachMovement(const TObjReport& obj, Fn fn) {
  // A record with Begin != 0 is a stop whose movement of MoveTime led up to it; a record with
  // Begin == 0 is the closing movement, which starts at the previous stop's End, or at the first
  // fix when there was no stop. Example: a stop beginning at 0.50 with MoveTime 0.10 gives the
  // movement [0.40, 0.50].
  const std::size_t n = Records(obj.StopCount, obj.Stops);
  for (std::size_t i = 0; i < n; ++i) {
    const TStopRecord& r = obj.Stops[i];
    if (r.Begin != 0) {
      fn(r.Begin - r.MoveTime, r.Begin);
    } else {
      const double from = i > 0 ? obj.Stops[i - 1].End : obj.Engine.FirstFix;
      fn(from, from + r.MoveTime);
    }
  }
}

}  // namespace

namespace {

// The stretch a summary row covers: the whole period, or one (shift) day.
struct TSpan {
  // The defaults of Whole, From and To stand for the whole period; the open bounds let the spans
  // lambda in SummaryFigures call Overlap directly and still get full lengths.
  bool Whole = true;
  std::size_t Day = 0;
  double From = -1e300, To = 1e300;
  // The whole period takes the interval as it is; a day cuts it at its ends, so a stop from 23:30
  // to 00:30 adds 30 minutes to each of the two days.
  double Part(double begin, double end) const { return Whole ? end - begin : Overlap(begin, end, From, To); }
  // Counted events belong to the day they begin in, even when they run into the next one.
  bool Holds(double t) const { return Whole || Inside(t, From, To); }
};

// For one day, route figures come from obj.Days only when the day calculator ran and its day list
// matches the engine's day for day; otherwise HasRoute stays false and the cells show "-". A day
// without data shows 0 distance and 0 speed rather than "-".
void AddRoute(TSummaryFigures& f, const TObjReport& obj, const TSpan& span, TReportMask computed) {
  if (span.Whole) {
    f.HasRoute = true;
    f.Distance_m = obj.Distance;
    f.MaxSpeed_kmh = obj.SpeedMax;
  } else if ((computed & kMaskDays) && obj.DayCount == obj.Engine.DayCount && span.Day < obj.Days.size()) {
    const TDayRecord& d = obj.Days[span.Day];
    f.HasRoute = true;
    f.Distance_m = d.HasData ? d.Distance : 0.0;
    f.MaxSpeed_kmh = d.HasData ? d.SpeedMax : 0.0;
  }
}

// Stops and movements are both taken from the stop records: movement time through ForEachMovement,
// stop count and time from the records that have a Begin.
void AddStops(TSummaryFigures& f, const TObjReport& obj, const TSpan& span) {
  f.HasStops = true;
  ForEachMovement(obj, [&](double b, double en) { f.MoveTime += span.Part(b, en); });
  const std::size_t n = Records(obj.StopCount, obj.Stops);
  for (std::size_t i = 0; i < n; ++i) {
    const TStopRecord& r = obj.Stops[i];
    // The closing record carries only movement time, which ForEachMovement has already added.
    if (r.Begin == 0) continue;
    if (span.Holds(r.Begin)) ++f.Stops;
    f.StopTime += span.Part(r.Begin, r.End);
  }
}

// The day index is not checked here: SummaryFigures has already returned when it lies beyond
// e.Days.
void AddEngine(TSummaryFigures& f, const TEngineSummary& e, const TSpan& span) {
  f.HasEngine = true;
  if (span.Whole) {
    f.EngineTime = e.EngineTime;
    f.IdleTime = e.IdleTime;
    f.IdleCount = e.IdleCount;
  } else {
    const TEngineDay& d = e.Days[span.Day];
    f.EngineTime = d.EngineTime;
    f.IdleTime = d.IdleTime;
    f.IdleCount = d.IdleCount;
  }
}

// As with stops, an excess is counted on the day it begins but its time is split across the days
// it covers.
void AddExcesses(TSummaryFigures& f, const TObjReport& obj, const TSpan& span) {
  f.HasExcess = true;
  const std::size_t n = Records(obj.SpeedExcessCount, obj.SpeedExcesses);
  for (std::size_t i = 0; i < n; ++i) {
    const TSpeedExcess& x = obj.SpeedExcesses[i];
    if (span.Holds(x.Begin)) ++f.Excesses;
    f.ExcessTime += span.Part(x.Begin, x.End);
  }
}

// Fuel adds up over the sensors chosen in the request that have readings; HasFuel stays false when
// none of them does, so the fuel cells show "-".
void AddFuel(TSummaryFigures& f, const TObjReport& obj, const TRequestParams& req, const TSpan& span) {
  for (std::size_t k = 0; k < 3; ++k) {
    const TFuelSummary& fuel = obj.Fuel[k];
    if (!req.FuelSensors[k] || !fuel.HasReadings) continue;
    f.HasFuel = true;
    if (span.Whole) {
      // The fuel sheet's consumption: start + loaded - drained - end.
      f.Fuel_l += static_cast<double>(fuel.StartLevel) + fuel.LoadVolume + fuel.DrainVolume - fuel.EndLevel;
      // Whole-period counts and volumes come from the fuel summary as they are; for a day they are
      // rebuilt from the events below.
      f.Loads += fuel.LoadCount;
      f.Loaded_l += fuel.LoadVolume;
      f.Drains += fuel.DrainCount;
      f.Drained_l -= fuel.DrainVolume;
      continue;
    }
    // A day's consumption is read from the engine's per-day figures for sensor k rather than
    // derived from levels.
    f.Fuel_l += obj.Engine.Days[span.Day].FuelUsed[k];
    const std::size_t n = Records(fuel.EventCount, fuel.Events);
    for (std::size_t i = 0; i < n; ++i) {
      const TFuelEvent& ev = fuel.Events[i];
      // Events are assigned by their start only, so an event crossing midnight counts once, on its
      // first day.
      if (!Inside(ev.Begin, span.From, span.To)) continue;
      // A positive volume is a load; otherwise the event is a drain, whose negative volume is
      // subtracted to keep Drained_l positive.
      if (ev.Volume > 0) {
        ++f.Loads;
        f.Loaded_l += ev.Volume;
      } else {
        ++f.Drains;
        f.Drained_l -= ev.Volume;
      }
    }
  }
}

}  // namespace

// day < 0 gives the whole period; day >= 0 picks an entry of obj.Engine.Days.
TSummaryFigures SummaryFigures(const TObjReport& obj, const TRequestParams& req, TReportMask computed, int day) {
  TSummaryFigures f;
  const TEngineSummary& e = obj.Engine;
  TSpan span;
  if (day >= 0) {
    // A day beyond the engine's day list yields figures with every Has flag false, which
    // WriteFigures shows as "-".
    if (static_cast<std::size_t>(day) >= e.Days.size()) return f;
    span.Whole = false;
    span.Day = static_cast<std::size_t>(day);
    // The local day start plus the request's shift, turned into stored time; the day then runs one
    // day-fraction unit. Example: with DaysShift 0.25 a shift day runs from 06:00 local to 06:00
    // the next day.
    span.From = req.ToUtc(e.Days[span.Day].Date + req.DaysShift);
    span.To = span.From + 1.0;
  }
  // Sums the part of each [Begin, End] record inside the span; with the whole-period span's open
  // bounds this is each record's full length.
  auto spans = [&](auto&& list, std::size_t n, double& sum) {
    for (std::size_t i = 0; i < n; ++i) sum += Overlap(list[i].Begin, list[i].End, span.From, span.To);
  };
  if (computed & kMaskWay) AddRoute(f, obj, span, computed);
  if (computed & kMaskStops) AddStops(f, obj, span);
  // Engine figures depend on the ignition data rather than on a calculator bit of `computed`.
  if (e.HasIgnition) AddEngine(f, e, span);
  if (computed & kMaskSpeedExcess) AddExcesses(f, obj, span);
  if (HasFuelReport(computed)) AddFuel(f, obj, req, span);
  if (computed & kMaskPowerUp) {
    f.HasPowerOff = true;
    spans(obj.PowerOffs, Records(obj.PowerOffCount, obj.PowerOffs), f.PowerOffTime);
  }
  if (computed & kMaskNavLack) {
    f.HasNavLoss = true;
    spans(obj.NavLosses, Records(obj.NavLossCount, obj.NavLosses), f.NavLossTime);
  }
  // Area time is written only when control points were chosen in the request as well as computed.
  if ((computed & kMaskPoints) && req.CPointsChosen) {
    f.HasAreas = true;
    spans(obj.AreaVisits, Records(obj.AreaVisitCount, obj.AreaVisits), f.AreaTime);
  }
  return f;
}

namespace {

// Only "в норме" or "внимание" comes from here; "-" and an empty verdict are set by the callers.
std::string Verdict(bool ok) { return std::string(ok ? kVerdictOk : kVerdictWarn); }

TCheckRow DaysAddUp(const TObjReport& obj, TReportMask computed) {
  // The limit is 1 metre: the day distances must add up to the route distance to within a metre.
  TCheckRow r{"Пробеги суток складываются в пробег маршрута", std::string(kWholePeriod), "", false, 0, 1, "-"};
  if (!(computed & kMaskWay) || !(computed & kMaskDays)) {
    r.Figures = std::string(kNoData);
    return r;
  }
  // Days without data add nothing. Example: days of 120 000.4 m and 80 000.0 m against a route of
  // 200 000.0 m give a difference of 0.4 m, judged "в норме".
  double sum = 0;
  for (std::size_t i = 0; i < Records(obj.DayCount, obj.Days); ++i) {
    if (obj.Days[i].HasData) sum += obj.Days[i].Distance;
  }
  r.HasValue = true;
  r.Value = std::fabs(sum - obj.Distance);
  r.Figures = "по суткам " + FormatFixed(sum * 0.001, 3) + " км, маршрут " + FormatFixed(obj.Distance * 0.001, 3) +
              " км, расхождение " + FormatFixed(r.Value, 1) + " м";
  r.Verdict = Verdict(r.Value < r.Limit);
  return r;
}

// Walks the stop records keeping `expected`, the stored time where the next movement should start,
// and adds up every gap or overlap between where it does start and where it should.
TCheckRow StopsCoverTheTrack(const TObjReport& obj, TReportMask computed) {
  TCheckRow r{"Остановки и движения идут без разрывов и наложений", std::string(kWholePeriod), "", false, 0, 1, "-"};
  if (!(computed & kMaskStops)) {
    r.Figures = std::string(kNoData);
    return r;
  }
  const TEngineSummary& e = obj.Engine;
  // Each movement must start where the previous stop ended (the first at
  // the first fix) and the last stop or movement end at the last fix.
  double expected = e.FirstFix, mismatch = 0, moving = 0, standing = 0;
  const std::size_t n = Records(obj.StopCount, obj.Stops);
  for (std::size_t i = 0; i < n; ++i) {
    const TStopRecord& s = obj.Stops[i];
    if (s.Begin != 0) {
      mismatch += std::fabs((s.Begin - s.MoveTime) - expected);
      // A stop ending before it begins adds its reversed length to the mismatch.
      if (s.End < s.Begin) mismatch += s.Begin - s.End;
      moving += s.MoveTime;
      standing += s.End - s.Begin;
      expected = s.End;
    } else {
      moving += s.MoveTime;
      // The closing movement has no Begin of its own, so only its length moves `expected` on.
      expected += s.MoveTime;
    }
  }
  // With no records nothing is compared against the last fix and the mismatch stays 0.
  if (n > 0) mismatch += std::fabs(expected - e.LastFix);
  r.HasValue = true;
  // The mismatch is in days; 86400 turns it into seconds against the 1-second limit. Example: a
  // movement starting 2 s after the previous stop ended gives 2 s, "внимание".
  r.Value = mismatch * 86400.0;
  r.Figures = "движение " + PrintDeltaTime(moving) + ", остановки " + PrintDeltaTime(standing) +
              ", от первой до последней отметки " + PrintDeltaTime(e.LastFix - e.FirstFix) + ", расхождение " +
              FormatFixed(r.Value, 1) + " с";
  r.Verdict = Verdict(r.Value < r.Limit);
  return r;
}

void AddUnseenMoves(std::vector<TCheckRow>& rows, const TEngineSummary& e, const TRequestParams& req) {
  const std::string check = "Перемещение без наблюдения не более 500 м";
  const std::size_t gaps = Records(e.GapCount, e.Gaps);
  // With no unseen-movement intervals a single row says so, judged "в норме", so the check still
  // appears on the sheet.
  if (gaps == 0)
    rows.push_back({check, "интервалов нет", std::string(kNoData), false, 0, kUnseenMoveLimit_m, std::string(kVerdictOk)});
  for (std::size_t i = 0; i < gaps; ++i) {
    const TUnseenGap& g = e.Gaps[i];
    TCheckRow r{check, "", "", false, 0, kUnseenMoveLimit_m, "-"};
    r.What = std::string(g.Kind == kGapPowerOff ? "выключение контроллера " : "пропадание навигации ") +
             IntervalText(req, g.Begin, g.End);
    // A negative distance or a missing later fix means there was no fix on one side of the
    // interval; FromTime == 0 tells which side.
    if (g.Distance >= 0 && g.ToTime > g.FromTime) {
      // The time between the surrounding fixes, scaled by kKmhToMpd, turns the distance covered
      // unseen into a speed in km/h.
      const double kmh = g.Distance / ((g.ToTime - g.FromTime) * kKmhToMpd);
      r.HasValue = true;
      r.Value = g.Distance;
      r.Figures = "между отметками " + SheetTime(req.ToLocal(g.FromTime)) + " и " + SheetTime(req.ToLocal(g.ToTime)) +
                  ": " + FormatFixed(g.Distance, 0) + " м, " + FormatFixed(kmh, 1) + " км/ч";
      r.Verdict = Verdict(g.Distance <= kUnseenMoveLimit_m);
    } else {
      r.Figures = g.FromTime == 0 ? "нет отметки до интервала" : "нет отметки после интервала";
    }
    rows.push_back(r);
  }
}

// One row per power-off gap and fuel sensor with readings on both sides; a NaN on either side
// skips that sensor.
void AddFuelWhileOff(std::vector<TCheckRow>& rows, const TEngineSummary& e, const TRequestParams& req) {
  const std::string check = "Убыль топлива при выключенном контроллере";
  std::size_t added = 0;
  for (std::size_t i = 0; i < Records(e.GapCount, e.Gaps); ++i) {
    const TUnseenGap& g = e.Gaps[i];
    if (g.Kind != kGapPowerOff) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::isnan(g.FuelBefore[k]) || std::isnan(g.FuelAfter[k])) continue;
      TCheckRow r{check, IntervalText(req, g.Begin, g.End) + ", датчик №" + std::to_string(k + 1), "", true, 0,
                  static_cast<double>(req.FuelThres[k]), ""};
      // Fuel lost while the controller was off. Example: 50.0 l before and 47.5 l after against a
      // threshold of 3 gives 2.5, "в норме".
      r.Value = static_cast<double>(g.FuelBefore[k]) - g.FuelAfter[k];
      r.Figures = "до " + FormatFixed(g.FuelBefore[k], 1) + " л, после " + FormatFixed(g.FuelAfter[k], 1) + " л";
      // Written as !(Value > Limit), a loss equal to the threshold still counts as normal.
      r.Verdict = Verdict(!(r.Value > r.Limit));
      rows.push_back(r);
      ++added;
    }
  }
  // When no power-off gap had usable readings a single placeholder row stands for the check.
  if (added == 0) rows.push_back({check, "интервалов нет", std::string(kNoData), false, 0, 0, std::string(kVerdictOk)});
}

TCheckRow ConsumptionNearNorm(const TObjReport& obj, const TRequestParams& req, TReportMask computed) {
  TCheckRow r{"Расход на 100 км в пределах 0,3…3 нормы", std::string(kWholePeriod), "", false, 0, 0, "-"};
  // Reuses the whole-period summary figures, so the fuel and distance match the summary sheet's
  // whole-period row.
  const TSummaryFigures f = SummaryFigures(obj, req, computed, -1);
  if (f.HasFuel && f.HasRoute && f.Distance_m > 0) {
    r.HasValue = true;
    // Litres per 100 km from metres: 30 l over 250 000 m gives 30 × 100000 / 250000 = 12.
    r.Value = f.Fuel_l * 100000.0 / f.Distance_m;
    r.Figures = "расход " + FormatFixed(f.Fuel_l, 1) + " л на " + FormatFixed(f.Distance_m * 0.001, 3) + " км";
    r.Verdict.clear();  // a formula against the norm's cell decides
  } else {
    r.Figures = f.HasFuel ? "нет пробега" : std::string(kNoData);
  }
  return r;
}

}  // namespace

// Rows come in a fixed order: the day sum, the stop coverage, the unseen-movement rows (at least
// one), the fuel-while-off rows when fuel was computed and the engine has fuel data, then
// consumption.
std::vector<TCheckRow> CheckRows(const TObjReport& obj, const TRequestParams& req, TReportMask computed) {
  std::vector<TCheckRow> rows;
  rows.push_back(DaysAddUp(obj, computed));
  rows.push_back(StopsCoverTheTrack(obj, computed));
  AddUnseenMoves(rows, obj.Engine, req);
  if (HasFuelReport(computed) && obj.Engine.HasFuel) AddFuelWhileOff(rows, obj.Engine, req);
  rows.push_back(ConsumptionNearNorm(obj, req, computed));
  return rows;
}

namespace {

// The template's autofilter covers its header and data row; make it cover
// the rows written, the total row below them left out.
void StretchAutoFilter(TCellWriter& cells, int lastRowOffset) {
  // Quietly does nothing when the writer has no worksheet, the template has no autofilter, or its
  // ref has no range end with a row number.
  TWorksheet* ws = cells.ExcelSheet();
  if (ws == nullptr) return;
  pugi::xml_node filter = ws->Impl().Doc.document_element().child("autoFilter");
  if (!filter) return;
  const std::string ref = filter.attribute("ref").value();
  const std::size_t colon = ref.find(':');
  if (colon == std::string::npos) return;
  std::string end = ref.substr(colon + 1);
  std::size_t digits = end.find_first_of("0123456789");
  if (digits == std::string::npos) return;
  // Example: a ref of "A5:R6" gives end "R6" and data row 6; with lastRowOffset 9 the ref becomes
  // "A5:R15", ending at the last data row so the total row below stays out of the filter.
  const int dataRow = std::stoi(end.substr(digits));
  const std::string stretched = ref.substr(0, colon + 1) + end.substr(0, digits) + std::to_string(dataRow + lastRowOffset);
  filter.attribute("ref").set_value(stretched.c_str());
}

void WriteDuration(TCellWriter& cells, std::string_view name, int row, bool has, double days) {
  // Durations are written as plain day fractions; the template's number format shows them as
  // times, so they still add up.
  if (has) cells.toExcel(name, row, days);
  else cells.toExcel(name, row, kNoData);
}

void WriteFigures(TCellWriter& cells, int row, const TSummaryFigures& f) {
  // Numbers and counts are written as numbers when their calculator ran and as "-" otherwise, so
  // empty figures never read as zero.
  auto number = [&](std::string_view name, bool has, double v) {
    if (has) cells.toExcel(name, row, v);
    else cells.toExcel(name, row, kNoData);
  };
  auto count = [&](std::string_view name, bool has, std::int32_t v) {
    if (has) cells.toExcel(name, row, v);
    else cells.toExcel(name, row, kNoData);
  };
  // Metres become kilometres for the sheet.
  number("Distance_sv", f.HasRoute, f.Distance_m * 0.001);
  WriteDuration(cells, "MoveTime_sv", row, f.HasStops, f.MoveTime);
  count("Stops_sv", f.HasStops, f.Stops);
  WriteDuration(cells, "StopTime_sv", row, f.HasStops, f.StopTime);
  WriteDuration(cells, "Engine_sv", row, f.HasEngine, f.EngineTime);
  WriteDuration(cells, "Idle_sv", row, f.HasEngine, f.IdleTime);
  count("IdleCount_sv", f.HasEngine, f.IdleCount);
  number("MaxSpeed_sv", f.HasRoute, f.MaxSpeed_kmh);
  count("Excess_sv", f.HasExcess, f.Excesses);
  WriteDuration(cells, "ExcessTime_sv", row, f.HasExcess, f.ExcessTime);
  number("Fuel_sv", f.HasFuel, f.Fuel_l);
  count("Loads_sv", f.HasFuel, f.Loads);
  number("LoadV_sv", f.HasFuel, f.Loaded_l);
  count("Drains_sv", f.HasFuel, f.Drains);
  number("DrainV_sv", f.HasFuel, f.Drained_l);
  WriteDuration(cells, "PowerOff_sv", row, f.HasPowerOff, f.PowerOffTime);
  WriteDuration(cells, "NavLoss_sv", row, f.HasNavLoss, f.NavLossTime);
  WriteDuration(cells, "Areas_sv", row, f.HasAreas, f.AreaTime);
}

}  // namespace

void WriteSummarySheet(const TSheetJob& job, bool days, TReportMask computed) {
  const TRequestParams& req = job.Run.Req;
  int dataRows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    // One whole-period row per reported object, plus one per engine day when the daily breakdown
    // is on.
    dataRows += 1 + (days ? static_cast<int>(obj.Engine.Days.size()) : 0);
  }
  TCellWriter cells(job.Book, job.Run);
  // One row more than the data rows leaves room for the fleet total row.
  cells.PrepareWorksheet("ObjNum_sv", "Time_sv", "", dataRows + 1, "Period_sv");

  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    cells.toExcel("ObjNum_sv", row, obj.Number);
    cells.toExcel("ObjName_sv", row, ObjectName(obj));
    cells.toExcel("Day_sv", row, kWholePeriod);
    // An object not computed gets only its number, name and label; its figure cells are not
    // written.
    if (obj.Computed) WriteFigures(cells, row, SummaryFigures(obj, req, computed, -1));
    ++row;
    if (!days) continue;
    for (std::size_t d = 0; d < obj.Engine.Days.size(); ++d, ++row) {
      cells.toExcel("ObjNum_sv", row, obj.Number);
      cells.toExcel("ObjName_sv", row, ObjectName(obj));
      // The local time the (shift) day begins: a date-time the column sorts by.
      cells.toExcel("Day_sv", row, obj.Engine.Days[d].Date + req.DaysShift);
      if (obj.Computed) WriteFigures(cells, row, SummaryFigures(obj, req, computed, static_cast<int>(d)));
    }
  }

  // The fleet total adds the whole-period rows only, wherever sorting put them.
  const std::string up = std::to_string(row);
  // Relative R1C1 reference: R[-up] is the first data row and R[-1] the last one above the total.
  // SUMIF tests column 3 for the whole-period label and adds the same rows of the current column.
  // Example: with 12 data rows up is "12".
  const std::string sum = "=SUMIF(R[-" + up + "]C3:R[-1]C3,\"" + std::string(kWholePeriod) + "\",R[-" + up +
                          "]C:R[-1]C)";
  cells.toExcel("ObjNum_sv", row, "");
  cells.toExcel("ObjName_sv", row, kFleetTotal);
  cells.toExcel("Day_sv", row, "");
  for (const char* name : {"Distance_sv", "MoveTime_sv", "Stops_sv", "StopTime_sv", "Engine_sv", "Idle_sv",
                           "IdleCount_sv", "Excess_sv", "ExcessTime_sv", "Fuel_sv", "Loads_sv", "LoadV_sv",
                           "Drains_sv", "DrainV_sv", "PowerOff_sv", "NavLoss_sv", "Areas_sv"}) {
    cells.toExcelFormulaR1C1(name, row, sum);
  }
  // Maximum speed takes the largest value over every data row, day rows included, since a sum of
  // maxima means nothing.
  cells.toExcelFormulaR1C1("MaxSpeed_sv", row, "=MAX(R[-" + up + "]C:R[-1]C)");
  // Offset dataRows - 1 stretches the filter from the template's single data row to the last one
  // written.
  StretchAutoFilter(cells, dataRows - 1);
}

void WriteChecksSheet(const TSheetJob& job, TReportMask computed) {
  const TRequestParams& req = job.Run.Req;
  std::vector<std::vector<TCheckRow>> perObject;
  int rows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    // All check rows are built first, because PrepareWorksheet needs the row count before anything
    // is written; an object without checks still takes one row.
    perObject.push_back(obj.Computed ? CheckRows(obj, req, computed) : std::vector<TCheckRow>{});
    rows += std::max<int>(static_cast<int>(perObject.back().size()), 1);
  }
  // The fuel norm of the template, when its sheet is still in the workbook.
  bool haveNorm = false;
  try {
    // Only whether the name resolves matters; a failing lookup throws, which leaves haveNorm
    // false.
    job.Book.Range("Consump");
    haveNorm = true;
  } catch (const std::exception&) {
  }
  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet("ObjNum_k", "Time_k", "", rows, "Period_k");

  int row = 0;
  std::size_t index = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    // perObject holds one entry per reported object in the same order as this loop, so `index`
    // pairs them.
    const std::vector<TCheckRow>& checks = perObject[index++];
    if (checks.empty()) {
      cells.toExcel("ObjNum_k", row, obj.Number);
      cells.toExcel("ObjName_k", row, ObjectName(obj));
      ++row;
      continue;
    }
    for (const TCheckRow& c : checks) {
      cells.toExcel("ObjNum_k", row, obj.Number);
      cells.toExcel("ObjName_k", row, ObjectName(obj));
      cells.toExcel("Check_k", row, c.Check);
      cells.toExcel("What_k", row, c.What);
      cells.toExcel("Figures_k", row, c.Figures);
      // A row without a value leaves the Value cell unwritten rather than showing 0.
      if (c.HasValue) cells.toExcel("Value_k", row, c.Value);
      if (!c.Verdict.empty()) {
        cells.toExcel("Limit_k", row, c.Limit);
        cells.toExcel("Verdict_k", row, c.Verdict);
      } else if (haveNorm) {
        // Against the norm of the "Нормы расхода" sheet: edit it there and
        // the verdict follows.
        cells.toExcelFormulaR1C1("Limit_k", row, "=Consump");
        // RC[-2] is the Value cell and RC[-1] the Limit cell of the same row, so Value, Limit and
        // Verdict must stay adjacent in the template. Example: a norm of 20 and 5 l/100 km gives 5
        // < 6, "внимание".
        cells.toExcelFormulaR1C1("Verdict_k", row,
                                 "=IF(OR(RC[-2]<0.3*RC[-1],RC[-2]>3*RC[-1]),\"" + std::string(kVerdictWarn) + "\",\"" +
                                     std::string(kVerdictOk) + "\")");
      } else {
        // Without the norm there is nothing to compare the consumption with, so the verdict shows
        // "-".
        cells.toExcel("Verdict_k", row, kNoData);
      }
      ++row;
    }
  }
  StretchAutoFilter(cells, rows - 1);
}

void MakeSummaryReport(const TSheetJob& job) {
  // The daily breakdown follows the user's choice in job.Mask; figures use CalcMask of it, the
  // calculators that actually ran.
  WriteSummarySheet(job, (job.Mask & kMaskDays) != 0, CalcMask(job.Mask));
}

void MakeChecksReport(const TSheetJob& job) { WriteChecksSheet(job, CalcMask(job.Mask)); }

}  // namespace vedograf

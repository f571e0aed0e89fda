#include "calc/engine_hours.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/buffers.h"
#include "calc/calc_context.h"
#include "calc/input_fields.h"
#include "core/record.h"
#include "core/units.h"

namespace vedograf {

namespace {

constexpr float kNoFuel = std::numeric_limits<float>::quiet_NaN();

// The day table's index of a display day number, kept inside the table: a
// row exactly at a period end that falls on a day boundary belongs to the
// last day, as on the route sheet.
std::size_t DayIndex(const TEngineSummary& e, std::int32_t firstDay, double day) {
  const double i = day - static_cast<double>(firstDay);
  if (!(i > 0)) return 0;
  return std::min(static_cast<std::size_t>(i), e.Days.size() - 1);
}

// Adds the stored-time span [from, to) to a field of the days it covers.
void AddToDays(const TCalcContext& ctx, TEngineSummary& e, std::int32_t firstDay, double from, double to,
               double TEngineDay::*field) {
  if (e.Days.empty()) return;
  const double offset = ctx.Req.TimeBias - ctx.Req.DaysShift;
  double a = from + offset;
  const double b = to + offset;
  while (a < b) {
    const double day = std::floor(a);
    const double end = std::min(b, day + 1.0);
    e.Days[DayIndex(e, firstDay, day)].*field += end - a;
    a = end;
  }
}

void CloseRun(TCalcContext& ctx, TObjReport& obj) {
  TEngineState& s = ctx.Engine;
  if (!s.RunOpen) return;
  s.RunOpen = false;
  const double length = s.RunEnd - s.RunStart;
  if (!(length > 0) || length < ctx.Req.MinStopTime) return;
  obj.Engine.IdleTime += length;
  ++obj.Engine.IdleCount;
  AddToDays(ctx, obj.Engine, s.FirstDay, s.RunStart, s.RunEnd, &TEngineDay::IdleTime);
  if (!obj.Engine.Days.empty()) {
    const double day = std::floor(ctx.Req.ToLocal(s.RunStart) - ctx.Req.DaysShift);
    ++obj.Engine.Days[DayIndex(obj.Engine, s.FirstDay, day)].IdleCount;
  }
}

// The time from the previous row to this one, judged by the state the
// previous rows left: engine time when the ignition was on and the log saw
// the vehicle throughout.
void Advance(TCalcContext& ctx, TObjReport& obj, double t, bool endsPowerOff) {
  TEngineState& s = ctx.Engine;
  if (!s.HaveRow) {
    s.HaveRow = true;
    s.LastRow = t;
    return;
  }
  if (!(t > s.LastRow)) return;
  const double dt = t - s.LastRow;
  const bool engine = s.IgnitionOn && !s.NavLost && !endsPowerOff && dt <= kLongestSeenGap;
  if (engine) {
    obj.Engine.EngineTime += dt;
    AddToDays(ctx, obj.Engine, s.FirstDay, s.LastRow, t, &TEngineDay::EngineTime);
    if (s.HaveFix && s.Standing) {
      if (!s.RunOpen) {
        s.RunOpen = true;
        s.RunStart = s.LastRow;
      }
      s.RunEnd = t;
    } else {
      CloseRun(ctx, obj);
    }
  } else {
    CloseRun(ctx, obj);
  }
  s.LastRow = t;
}

// Appends a gap with the latest fix as the one before it; 1 when full.
int AddGap(TCalcContext& ctx, TObjReport& obj, std::int32_t kind, double begin, double end, bool haveFrom,
           double fromTime, double fromLat, double fromLon) {
  TEngineState& s = ctx.Engine;
  TEngineSummary& e = obj.Engine;
  if (e.GapCount >= kEventLimit || static_cast<std::size_t>(e.GapCount) >= s.Buffer.size()) return 1;
  TUnseenGap& g = s.Buffer[static_cast<std::size_t>(e.GapCount++)];
  g = TUnseenGap{};
  g.Kind = kind;
  g.Begin = begin;
  g.End = end;
  g.Distance = -1.0;
  if (haveFrom) g.FromTime = fromTime;
  // The positions wait beside the record until Close measures the gap.
  s.GapFrom[static_cast<std::size_t>(e.GapCount - 1)] = {fromLat, fromLon};
  return 0;
}

}  // namespace

int InitEngineReport(TCalcContext& ctx, TObjReport& obj) {
  TEngineState& s = ctx.Engine;
  TArray<TUnseenGap> buffer = std::move(s.Buffer);
  TArray<TFixPosition> from = std::move(s.GapFrom);
  TArray<TFixPosition> to = std::move(s.GapTo);
  s = TEngineState{};
  s.Buffer = std::move(buffer);
  s.GapFrom = std::move(from);
  s.GapTo = std::move(to);
  s.LastFresh = ctx.Current.Begin;
  for (TFuelSummary& fuel : obj.Fuel) fuel.HasReadings = false;

  TEngineSummary& e = obj.Engine;
  e.HasIgnition = ctx.Req.Ignition >= 1 && ctx.Req.Ignition <= 5;
  e.EngineTime = e.IdleTime = 0.0;
  e.IdleCount = 0;
  e.FirstFix = e.LastFix = 0.0;
  e.HasFuel = false;
  e.Days.Clear();
  e.DayCount = 0;
  e.Gaps.Clear();
  e.GapCount = 0;

  if (s.Buffer.empty()) {
    if (!s.Buffer.Reset(ctx.Memory, kEventLimit) || !s.GapFrom.Reset(ctx.Memory, kEventLimit) ||
        !s.GapTo.Reset(ctx.Memory, kEventLimit)) {
      s.Buffer.Clear();
      return 1;
    }
  }

  const double offset = ctx.Req.TimeBias - ctx.Req.DaysShift;
  const double firstDay = std::floor(ctx.Current.Begin + offset);
  const double lastDay = std::ceil(ctx.Current.End + offset);
  // Outside any calendar, or ending before it begins: no days, as on the route sheet.
  if (!(firstDay >= -1e9 && lastDay <= 1e9) || !(lastDay > firstDay)) return 0;
  const double n = lastDay - firstDay;
  if (n > static_cast<double>(kMaxIntervalDayRows) || !e.Days.Reset(ctx.Memory, static_cast<std::size_t>(n))) {
    return 1;
  }
  s.FirstDay = static_cast<std::int32_t>(firstDay);
  e.DayCount = static_cast<std::int32_t>(n);
  for (std::size_t i = 0; i < e.Days.size(); ++i) e.Days[i].Date = firstDay + static_cast<double>(i);
  return 0;
}

int EngineReportNavStep(TCalcContext& ctx, TObjReport& obj, const TRecord& row) {
  TEngineState& s = ctx.Engine;
  const double t = row.Time;
  Advance(ctx, obj, t, row.PowerUp);

  int full = 0;
  if (row.Fresh) {
    if (row.PowerUp) {
      // A repeated power-up row (same time) is the same switch-on.
      bool add = true;
      for (std::int32_t i = obj.Engine.GapCount - 1; i >= 0; --i) {
        const TUnseenGap& g = s.Buffer[static_cast<std::size_t>(i)];
        if (g.Kind != kGapPowerOff) continue;
        add = g.End < t;
        break;
      }
      if (add) full |= AddGap(ctx, obj, kGapPowerOff, s.LastFresh, t, s.HaveFix, s.FixTime, s.FixLat, s.FixLon);
    }
    if (s.LossOpen) {
      s.LossOpen = false;
      if (t - s.LossStart >= ctx.Req.MinNavTime) {
        full |= AddGap(ctx, obj, kGapNavLoss, s.LossStart, t, s.LossFromTime != 0, s.LossFromTime, s.LossFromLat,
                       s.LossFromLon);
      }
    }
    s.LastFresh = t;
  } else if (!s.LossOpen) {
    s.LossOpen = true;
    s.LossStart = t;
    s.LossFromTime = s.HaveFix ? s.FixTime : 0.0;
    s.LossFromLat = s.FixLat;
    s.LossFromLon = s.FixLon;
  }
  s.NavLost = !row.Fresh;

  if (IsPositionFix(row)) {
    for (std::int32_t i = s.FirstPending; i < obj.Engine.GapCount; ++i) {
      s.Buffer[static_cast<std::size_t>(i)].ToTime = t;
      s.GapTo[static_cast<std::size_t>(i)] = {row.Lat, row.Lon};
    }
    s.FirstPending = obj.Engine.GapCount;
    if (!s.HaveFix) obj.Engine.FirstFix = t;
    obj.Engine.LastFix = std::max(obj.Engine.LastFix, t);
    s.HaveFix = true;
    s.FixLat = row.Lat;
    s.FixLon = row.Lon;
    s.FixTime = t;
    s.Standing = row.Speed * kKmhToMpd <= ctx.Req.MaxSpeed;
  }
  return full;
}

int EngineReportInStep(TCalcContext& ctx, TObjReport& obj, const TRecord& row) {
  TEngineState& s = ctx.Engine;
  Advance(ctx, obj, row.Time, false);
  const int input = ctx.Req.Ignition;
  if (input < 1 || input > 5) return 0;
  const char c = ctx.InputFields(row.Text).CharAt(SensorCharPos(input - 1));
  if (c == '0' || c == '1') s.IgnitionOn = (c == '1') == (ctx.Req.IgnitionState != 2);
  return 0;
}

namespace {

// The smoothed level of sensor k at a stored time inside the period: the
// lagging filter's for the level a change started from, the anticipating
// one's for the level it ended at, their mean for a boundary in between.
enum class TLevelSide { Before, After, Between };

float LevelAt(const TCalcContext& ctx, int k, double t, TLevelSide side) {
  const TFuelState& f = ctx.Fuel[static_cast<std::size_t>(k)];
  const TFuelSeries& series = ctx.Buffers.FuelSeries[static_cast<std::size_t>(k)];
  const std::int32_t n = f.MinuteCountN;
  if (n <= 0 || series.Forward.size() < static_cast<std::size_t>(n) ||
      series.Backward.size() < static_cast<std::size_t>(n)) {
    return kNoFuel;
  }
  const double m = (t - f.PeriodStart) * kDaysToMinutes;
  const auto i = static_cast<std::size_t>(std::clamp(m, 0.0, static_cast<double>(n - 1)));
  switch (side) {
    case TLevelSide::Before: return series.Forward[i];
    case TLevelSide::After: return series.Backward[i];
    case TLevelSide::Between: break;
  }
  return 0.5f * (series.Forward[i] + series.Backward[i]);
}

void FuelPerDay(TCalcContext& ctx, TObjReport& obj, int k) {
  TEngineSummary& e = obj.Engine;
  const TFuelSummary& fuel = obj.Fuel[static_cast<std::size_t>(k)];
  const double begin = ctx.Current.Begin, end = ctx.Current.End;
  const double offset = ctx.Req.TimeBias - ctx.Req.DaysShift;
  auto level = [&](double t) -> double {
    if (t <= begin) return fuel.StartLevel;
    if (t >= end) return fuel.EndLevel;
    return LevelAt(ctx, k, t, TLevelSide::Between);
  };
  // Each day: its level at the start less that at the end, plus what was
  // loaded and drained in it. The first and last levels are the fuel sheet's,
  // so the days add up to its consumption.
  for (std::size_t i = 0; i < e.Days.size(); ++i) {
    const double from = e.Days[i].Date - offset, to = from + 1.0;
    e.Days[i].FuelUsed[k] = static_cast<float>(level(from) - level(to));
  }
  const std::size_t events = std::min(static_cast<std::size_t>(std::max(fuel.EventCount, 0)), fuel.Events.size());
  for (std::size_t j = 0; j < events && !e.Days.empty(); ++j) {
    const TFuelEvent& ev = fuel.Events[j];
    e.Days[DayIndex(e, ctx.Engine.FirstDay, std::floor(ev.Begin + offset))].FuelUsed[k] += ev.Volume;
  }
}

}  // namespace

int CloseEngineReport(TCalcContext& ctx, TObjReport& obj) {
  TEngineState& s = ctx.Engine;
  TEngineSummary& e = obj.Engine;
  CloseRun(ctx, obj);
  if (s.LossOpen) {
    // Beyond the limit it is dropped, as the navigation-loss report drops it.
    s.LossOpen = false;
    AddGap(ctx, obj, kGapNavLoss, s.LossStart, ctx.Current.End, s.LossFromTime != 0, s.LossFromTime, s.LossFromLat,
           s.LossFromLon);
  }

  for (std::int32_t i = 0; i < e.GapCount; ++i) {
    TUnseenGap& g = s.Buffer[static_cast<std::size_t>(i)];
    if (g.FromTime != 0 && g.ToTime != 0) {
      const TFixPosition& a = s.GapFrom[static_cast<std::size_t>(i)];
      const TFixPosition& b = s.GapTo[static_cast<std::size_t>(i)];
      g.Distance = ctx.Distance(a.Lat, a.Lon, b.Lat, b.Lon);
    }
    for (int k = 0; k < 3; ++k) g.FuelBefore[k] = g.FuelAfter[k] = kNoFuel;
  }

  for (int k = 0; k < 3; ++k) {
    if (!ctx.Req.FuelSensors[static_cast<std::size_t>(k)] || !obj.Fuel[static_cast<std::size_t>(k)].HasReadings) {
      continue;
    }
    e.HasFuel = true;
    FuelPerDay(ctx, obj, k);
    for (std::int32_t i = 0; i < e.GapCount; ++i) {
      TUnseenGap& g = s.Buffer[static_cast<std::size_t>(i)];
      if (g.Kind != kGapPowerOff) continue;
      g.FuelBefore[k] = LevelAt(ctx, k, g.Begin, TLevelSide::Before);
      g.FuelAfter[k] = LevelAt(ctx, k, g.End, TLevelSide::After);
    }
  }
  return CopyEvents(ctx.Memory, s.Buffer, e.GapCount, e.Gaps);
}

}  // namespace vedograf

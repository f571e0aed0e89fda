/*
 * Turns a discrete input's states into activity intervals. Input rows open and close the intervals
 * in the run buffer Inputs[index], counted by obj.InputCount, and navigation rows give each
 * interval its area and distance. The next navigation step settles the flags an input step sets,
 * before or after adding that row's distance, depending on whether the input row matched the
 * previous navigation row.
 */
#include "calc/sensor_report.h"

#include "calc/calc_context.h"
#include "calc/input_fields.h"
#include "core/record.h"

namespace vedograf {
namespace {

// The distance counted since the last navigation row now belongs to the
// activity that started or ended at the input rows in between.
void SettleDistance(TSensorState& s, TArray<TInputActivity>& buffer, std::int32_t count) {
  if (s.JustStarted) {
    s.RunDistance = 0;
    s.JustStarted = false;
  }
  // Only an interval that lasted MinSensorTime was counted, so its record is count - 1; a shorter
  // one leaves nothing to update.
  if (s.JustEnded) {
    if (s.EndedCounted && count > 0 && static_cast<std::size_t>(count) <= buffer.size()) {
      buffer[count - 1].Distance = static_cast<std::int32_t>(s.RunDistance);
    }
    s.JustEnded = false;
  }
}

}  // namespace

int InitSensorReport(TCalcContext& ctx, TObjReport& obj, int index) {
  ctx.Sensor[index] = TSensorState{};
  obj.InputCount[index] = 0;
  obj.InputActiveTime[index] = 0.0;
  obj.InputActivity[index].Clear();
  return 0;
}

int SensorReportInStep(TCalcContext& ctx, TObjReport& obj, int index, const TRecord& row) {
  TSensorState& s = ctx.Sensor[index];
  TArray<TInputActivity>& buffer = ctx.Buffers.Inputs[index];
  std::int32_t& count = obj.InputCount[index];
  return s.InputRow(row, count, [&] {
    const char c = ctx.InputFields(row.Text).CharAt(SensorCharPos(index));
    if (c != '0' && c != '1') return;
    const double t = row.Time;
    s.NavAdjacent = s.NextTo(row);
    // With SensorStates 1, '1' is active; with any other chosen state, '0' is.
    const bool active = (c == '1') == (ctx.Req.SensorStates[index] == 1);
    // An ActiveSince of 0 means no open interval; the record at count is started here but counted
    // only when the interval ends.
    if (active && s.ActiveSince == 0) {
      s.JustStarted = true;
      s.ActiveSince = t;
      if (Writable(buffer, count)) {
        TInputActivity& rec = buffer[count];
        rec.Distance = 0;
        rec.Area = s.AreaAtInput(ctx, row);
      }
    } else if (!active && s.ActiveSince != 0) {
      s.JustEnded = true;
      s.AreaPending = false;
      s.EndedCounted = false;
      // A shorter interval is dropped and count stays, so the next start overwrites the same slot.
      if (t - s.ActiveSince >= ctx.Req.MinSensorTime && Writable(buffer, count)) {
        TInputActivity& rec = buffer[count];
        rec.Begin = s.ActiveSince;
        rec.End = t;
        ++count;
        obj.InputActiveTime[index] += t - s.ActiveSince;
        s.EndedCounted = true;
      }
      s.ActiveSince = 0;
    }
  });
}

int SensorReportNavStep(TCalcContext& ctx, TObjReport& obj, int index, const TRecord& row) {
  TSensorState& s = ctx.Sensor[index];
  TArray<TInputActivity>& buffer = ctx.Buffers.Inputs[index];
  const std::int32_t count = obj.InputCount[index];

  // The input row before this one happened at the previous position, so its
  // activity starts or ends there, before this row's distance is added.
  if (s.NavAdjacent) SettleDistance(s, buffer, count);
  if (s.NavStopped()) return 1;

  const double prevLat = s.NavLat, prevLon = s.NavLon;
  const bool good = s.TakeFix(row);
  if (good && (prevLat != 0 || prevLon != 0)) s.RunDistance += ctx.Distance(prevLat, prevLon, row.Lat, row.Lon);

  // A start whose area is still pending retries on each usable fix until FindArea gives 0 or more.
  if (s.AreaPending && good && Writable(buffer, count)) {
    const int area = ctx.FindArea(row.Lon, row.Lat);
    buffer[count].Area = area;
    if (area >= 0) s.AreaPending = false;
  }

  s.EndNavRow(row);
  // The input row waited for this navigation row, so its interval starts or ends here, after this
  // row's distance.
  if (!s.NavAdjacent) SettleDistance(s, buffer, count);
  return 0;
}

int CloseSensorReport(TCalcContext& ctx, TObjReport& obj, int index) {
  TSensorState& s = ctx.Sensor[index];
  TArray<TInputActivity>& buffer = ctx.Buffers.Inputs[index];
  std::int32_t& count = obj.InputCount[index];
  // An interval still open closes at the period's end, without the MinSensorTime check and with a
  // distance of 0.
  if (s.ActiveSince != 0 && Writable(buffer, count)) {
    const double end = ctx.Current.End;
    TInputActivity& rec = buffer[count];
    rec.Begin = s.ActiveSince;
    rec.End = end;
    rec.Distance = 0;
    ++count;
    obj.InputActiveTime[index] += end - s.ActiveSince;
  }
  return CopyEvents(ctx.Memory, buffer, count, obj.InputActivity[index]);
}

}  // namespace vedograf

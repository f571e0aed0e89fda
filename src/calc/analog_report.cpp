/*
 * Tracks one analog input per index over a report period. Init clears the input's state, count and
 * change list. Each input row may append a change to the per-input buffer in ctx.Buffers.Analog.
 * Navigation rows share the same TAnalogState, and while an area is pending they give the latest
 * change the area found at their fix. Close copies the buffered changes into AnalogChanges, so
 * Init must run before the steps and Close after them.
 */
#include "calc/analog_report.h"

#include <cmath>

#include "calc/calc_context.h"
#include "calc/input_fields.h"
#include "core/record.h"

namespace vedograf {

int InitAnalogInputReport(TCalcContext& ctx, TObjReport& obj, int index) {
  ctx.Analog[index] = TAnalogState{};
  obj.AnalogCount[index] = 0;
  obj.AnalogChanges[index].Clear();
  return 0;
}

int AnalogInputReportInStep(TCalcContext& ctx, TObjReport& obj, int index, const TRecord& row) {
  TAnalogState& s = ctx.Analog[index];
  TArray<TAnalogChange>& buffer = ctx.Buffers.Analog[index];
  std::int32_t& count = obj.AnalogCount[index];
  return s.InputRow(row, count, [&] {
    double v = 0.0;
    if (!ctx.InputFields(row.Text).NumberAt(AnalogFieldPos(index), kInputFieldWidth, v)) return;
    // On the first valid reading the delta comes out 0 and the change is stored whatever the
    // threshold.
    if (s.First) s.LastValue = v;
    // With threshold 0.5 and reference 10.0, a reading of 10.4 is not stored but still becomes the
    // reference, so a later 10.8 is not stored either.
    if ((s.First || std::fabs(s.LastValue - v) > ctx.Req.AnalogThres[index]) && Writable(buffer, count)) {
      TAnalogChange& rec = buffer[count];
      rec.Time = row.Time;
      rec.Delta = v - s.LastValue;
      rec.Value = v;
      rec.Area = s.AreaAtInput(ctx, row);
      ++count;
    }
    s.First = false;
    s.LastValue = v;
  });
}

int AnalogInputReportNavStep(TCalcContext& ctx, TObjReport& obj, int index, const TRecord& row) {
  TAnalogState& s = ctx.Analog[index];
  if (s.NavStopped()) return 1;

  const bool good = s.TakeFix(row);
  if (s.AreaPending) {
    s.AreaPending = false;
    TArray<TAnalogChange>& buffer = ctx.Buffers.Analog[index];
    const std::int32_t count = obj.AnalogCount[index];
    // The input row of the change happened here only when this fix follows it directly.
    if (good && s.NextTo(row) && count > 0 && static_cast<std::size_t>(count) <= buffer.size()) {
      buffer[count - 1].Area = ctx.FindArea(row.Lon, row.Lat);
    }
  }
  s.EndNavRow(row);
  return 0;
}

int CloseAnalogInputReport(TCalcContext& ctx, TObjReport& obj, int index) {
  return CopyEvents(ctx.Memory, ctx.Buffers.Analog[index], obj.AnalogCount[index], obj.AnalogChanges[index]);
}

}  // namespace vedograf

#include "calc/buffers.h"

#include "calc/report_calculators.h"
#include "core/request_params.h"

namespace vedograf {

int AllocateBuffers(TEventBuffers& b, TReportMask mask, const TRequestParams& req, TMemory& memory) {
  for (const TCalculatorRow& row : ReportCalculators()) {
    if ((mask & row.Kinds) != 0 && row.Allocate != nullptr && !row.Allocate(b, memory, req)) return 1;
  }
  return 0;
}

void FreeBuffers(TEventBuffers& b, TReportMask /*mask*/) {
  // Everything is released whatever the mask: a buffer the mask did not ask
  // for is empty anyway, and a stale one must not outlive the run.
  b.PowerOff.Clear();
  b.NavLoss.Clear();
  b.Areas.Clear();
  b.Stops.Clear();
  b.SpeedExcess.Clear();
  for (auto& a : b.Inputs) a.Clear();
  for (auto& a : b.Analog) a.Clear();
  for (auto& a : b.Fuel) a.Clear();
  ClearFuelSeries(b);
}

void ClearFuelSeries(TEventBuffers& b) {
  for (TFuelSeries& s : b.FuelSeries) {
    s.Raw.Clear();
    s.Forward.Clear();
    s.Backward.Clear();
    s.Capacity = 0;
  }
  b.Graph.TimeAxis.Clear();
  for (TArray<float>& s : b.Graph.Series) s.Clear();
}

}  // namespace vedograf

/*
 * Binds each report kind to its calculator functions, the rows its steps see, its channel count
 * and its run-buffer allocation, in one constant table that ReportCalculators exposes. Per-object
 * kinds have functions without a channel argument, so the Once and OnceStep adapters fit them to
 * the table's shared signatures and drop the channel. The allocation helpers reset each chosen
 * channel's event buffer to a fixed record count and return false at the first failure.
 */
#include "calc/report_calculators.h"

#include "calc/calc_context.h"
#include "calc/engine_hours.h"
#include "core/record.h"
#include "core/request_params.h"

namespace vedograf {
namespace {

// Adapters to the table's one shape: a kind computed once per object
// ignores the channel.
template <int (*F)(TCalcContext&, TObjReport&)>
int Once(TCalcContext& ctx, TObjReport& obj, int) {
  return F(ctx, obj);
}
template <int (*F)(TCalcContext&, TObjReport&, const TRecord&)>
int OnceStep(TCalcContext& ctx, TObjReport& obj, int, const TRecord& row) {
  return F(ctx, obj, row);
}

// Reset releases any earlier storage and takes `size` value-initialised records, so each call
// replaces the buffer; on failure the buffer is left empty.
template <class T>
bool Events(TArray<T>& buffer, TMemory& memory, std::int32_t size = kEventLimit) {
  return buffer.Reset(memory, size);
}

// Any non-zero state chooses the input; the sensor step then treats '1' as active for state 1 and
// '0' as active for any other state.
bool SensorChosen(const TRequestParams& req, int i) { return req.SensorStates[i] != 0; }
// A threshold of 0 or more chooses the analog input; a negative one leaves it out.
bool AnalogChosen(const TRequestParams& req, int i) { return req.AnalogThres[i] >= 0.0; }
bool FuelChosen(const TRequestParams& req, int i) { return req.FuelSensors[i]; }

// An unchosen input keeps an empty buffer, which Writable rejects, so its steps record nothing; a
// failure stops the loop and leaves the buffers already made allocated.
bool SensorBuffers(TEventBuffers& b, TMemory& memory, const TRequestParams& req) {
  for (int i = 0; i < 5; ++i) {
    if (SensorChosen(req, i) && !Events(b.Inputs[i], memory)) return false;
  }
  return true;
}

bool AnalogBuffers(TEventBuffers& b, TMemory& memory, const TRequestParams& req) {
  for (int i = 0; i < 3; ++i) {
    if (AnalogChosen(req, i) && !Events(b.Analog[i], memory)) return false;
  }
  return true;
}

// All three event lists whatever the sensors chosen; the minute series grow
// per object (InitFuelReport), so they start the run empty.
bool FuelBuffers(TEventBuffers& b, TMemory& memory, const TRequestParams&) {
  for (int k = 0; k < 3; ++k) {
    if (!Events(b.Fuel[k], memory)) return false;
  }
  ClearFuelSeries(b);
  return true;
}

// The driver calls each Init in this order, then every row's steps, then each Close. Rows with a
// null Allocate use no run buffer, and the channelled kinds list their functions directly because
// these already take the channel.
const TCalculatorRow kCalculators[] = {
    {kMaskNavLack, TRowsTaken::Navigation, 1, nullptr,
     [](TEventBuffers& b, TMemory& m, const TRequestParams&) { return Events(b.NavLoss, m); },
     Once<InitNavLackReport>, OnceStep<NavLackReportStep>, nullptr, Once<CloseNavLackReport>},
    {kMaskPowerUp, TRowsTaken::Fresh, 1, nullptr,
     [](TEventBuffers& b, TMemory& m, const TRequestParams&) { return Events(b.PowerOff, m); },
     Once<InitPowerUpReport>, OnceStep<PowerUpReportStep>, nullptr, Once<ClosePowerUpReport>},
    // The breakdown before the route: its Init is the one that can fail.
    {kMaskDays, TRowsTaken::PositionFix, 1, nullptr, nullptr, Once<InitDaysReport>, OnceStep<DaysReportStep>,
     nullptr, Once<CloseDaysReport>},
    {kMaskWay, TRowsTaken::PositionFix, 1, nullptr, nullptr, Once<InitWayReport>, OnceStep<WayReportStep>, nullptr,
     Once<CloseWayReport>},
    {kMaskPoints, TRowsTaken::PositionFix, 1, nullptr,
     [](TEventBuffers& b, TMemory& m, const TRequestParams&) { return Events(b.Areas, m); },
     Once<InitPointReport>, OnceStep<PointReportStep>, nullptr, Once<ClosePointReport>},
    {kMaskStops, TRowsTaken::PositionFix, 1, nullptr,
     [](TEventBuffers& b, TMemory& m, const TRequestParams&) { return Events(b.Stops, m, kStopBufferSize); },
     Once<InitStopReport>, OnceStep<StopReportStep>, nullptr, Once<CloseStopReport>},
    {kMaskSpeedExcess, TRowsTaken::PositionFix, 1, nullptr,
     [](TEventBuffers& b, TMemory& m, const TRequestParams&) { return Events(b.SpeedExcess, m); },
     Once<InitSpeedExcessReport>, OnceStep<SpeedExcessReportStep>, nullptr, Once<CloseSpeedExcessReport>},
    {kMaskSensors, TRowsTaken::NavigationInput, 5, SensorChosen, SensorBuffers, InitSensorReport,
     SensorReportNavStep, SensorReportInStep, CloseSensorReport},
    {kMaskAnalogInputs, TRowsTaken::NavigationInput, 3, AnalogChosen, AnalogBuffers, InitAnalogInputReport,
     AnalogInputReportNavStep, AnalogInputReportInStep, CloseAnalogInputReport},
    {kMaskFuelReports, TRowsTaken::NavigationInput, 3, FuelChosen, FuelBuffers, InitFuelReport, FuelReportNavStep,
     FuelReportInStep, CloseFuelReport},
    // After the kinds whose results the summary and the checks read (the
    // fuel levels above all), so its Close sees theirs.
    {kMaskSummary | kMaskChecks, TRowsTaken::NavigationInput, 1, nullptr, nullptr, Once<InitEngineReport>,
     OnceStep<EngineReportNavStep>, OnceStep<EngineReportInStep>, Once<CloseEngineReport>},
};

}  // namespace

// The table is a static constant, so the span stays valid for the whole program.
std::span<const TCalculatorRow> ReportCalculators() { return kCalculators; }

}  // namespace vedograf

#pragma once
// Ignition and engine hours, and the stretches the log does not see the
// vehicle through. Fed by the same rows as the other calculators, in the same
// pass: navigation rows give the position, the speed and the controller's and
// receiver's state, input rows the ignition.
//
// Engine time is the time between consecutive rows while the ignition input
// is on, except what the log cannot vouch for: the gap that ends at a
// power-up row (the controller was off), the time from a row without fresh
// navigation to the next fresh one, and any gap between rows longer than
// kLongestSeenGap (a device that stays silent is not known to be running).
// Of the engine time, idling is each unbroken stretch of it with the vehicle
// standing (its latest fix's speed at most the stop report's speed threshold)
// that lasts at least the minimum stop time; shorter ones count as motion, as
// a short stop counts into the movement on the stops sheet.

#include <cstdint>

#include "calc/memory.h"
#include "calc/obj_report.h"

namespace vedograf {

struct TCalcContext;
struct TRecord;

// Longer silences between two rows are not counted as engine time. The same
// half hour up to which the fuel levels bridge a gap in the readings.
inline constexpr double kLongestSeenGap = 30.0 / 1440.0;

struct TFixPosition {
  double Lat, Lon;
};

struct TEngineState {
  bool HaveRow = false;
  double LastRow = 0;      // time of the latest row of either kind
  bool IgnitionOn = false; // latest known state of the ignition input
  bool NavLost = false;    // the latest navigation row was not fresh
  bool HaveFix = false;
  bool Standing = false;   // the latest fix's speed was at most the stop threshold
  double FixLat = 0, FixLon = 0, FixTime = 0;  // latest position fix
  bool RunOpen = false;    // an idle stretch is being measured
  double RunStart = 0, RunEnd = 0;
  std::int32_t FirstDay = 0;

  double LastFresh = 0;    // latest fresh navigation row, or the period begin
  bool LossOpen = false;
  double LossStart = 0;
  double LossFromTime = 0, LossFromLat = 0, LossFromLon = 0;  // the fix before the loss
  std::int32_t FirstPending = 0;  // gaps from here on wait for the fix after them
  // Gaps of the object being computed; taken once, at the first Init of the
  // run, so that no step allocates.
  TArray<TUnseenGap> Buffer;
  TArray<TFixPosition> GapFrom, GapTo;  // the fixes on both sides of each gap
};

// Resets the state and obj.Engine for ctx.Current and builds its day table
// (the daily breakdown's days). Clears the fuel summaries' HasReadings: only
// a fuel calculator running in the same pass (and closing before
// CloseEngineReport) sets it again, so levels of an earlier run are never
// taken for this one's. Returns 1 when the gap buffer or the day table cannot
// be had (obj.Engine empty).
int InitEngineReport(TCalcContext& ctx, TObjReport& obj);
// Every navigation row of the object. 1 when a gap was found but 10000 are
// already stored (the gap is dropped; engine hours go on); otherwise 0.
int EngineReportNavStep(TCalcContext& ctx, TObjReport& obj, const TRecord& row);
// Every input row: the ignition input's '0'/'1' sets its state (another
// character, or no marker, changes nothing). Always 0.
int EngineReportInStep(TCalcContext& ctx, TObjReport& obj, const TRecord& row);
// Ends the idle stretch and a navigation loss still open (at the period end,
// without a fix after it), measures the gaps, reads the fuel levels around
// them and per day from the fuel sensors' minute levels (the fuel Closes must
// have run), and copies the gaps into obj.Engine. 1 only when that copy fails.
int CloseEngineReport(TCalcContext& ctx, TObjReport& obj);

}  // namespace vedograf

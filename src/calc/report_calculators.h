#pragma once
// What each report kind computes: its calculator's Init / Step / Close, the
// rows that reach it, its channels and its run buffer, bound to the kinds of
// core/report_mask.h by mask bit. The driver walks this table for every
// object and row; AllocateBuffers walks it once per run.

#include <cstdint>
#include <span>

#include "core/report_mask.h"

namespace vedograf {

struct TCalcContext;
struct TEventBuffers;
struct TObjReport;
struct TRecord;
struct TRequestParams;
class TMemory;

// The rows a calculator's steps are offered.
enum class TRowsTaken : std::uint8_t {
  None,             // no step: Init and Close only (a kind built from other kinds' results)
  Navigation,       // every navigation row
  Fresh,            // fresh navigation rows, whatever their position
  PositionFix,      // fresh navigation rows with a usable position (IsPositionFix)
  NavigationInput,  // every navigation row (NavStep) and every input row (InStep)
};

struct TCalculatorRow {
  // Runs when the run's calculation mask (CalcMask) holds any of these bits:
  // the fuel calculator serves fuel, loads and graph alike.
  TReportMask Kinds;
  TRowsTaken Rows;
  // Channels: 1 for a kind computed once per object; 5 discrete inputs, 3
  // analog inputs, 3 fuel sensors. `Chosen` picks the channels the request
  // asks for (null: all of them).
  int Channels = 1;
  bool (*Chosen)(const TRequestParams& req, int channel) = nullptr;
  // Makes the run's buffers of the kind (null: none); false when memory runs out.
  bool (*Allocate)(TEventBuffers& buffers, TMemory& memory, const TRequestParams& req) = nullptr;
  // Non-zero from Init: the object cannot be computed (memory).
  int (*Init)(TCalcContext& ctx, TObjReport& obj, int channel) = nullptr;
  // Non-zero from a step: the event limit is reached.
  int (*NavStep)(TCalcContext& ctx, TObjReport& obj, int channel, const TRecord& row) = nullptr;
  int (*InStep)(TCalcContext& ctx, TObjReport& obj, int channel, const TRecord& row) = nullptr;
  // Non-zero from Close: its copy ran out of memory.
  int (*Close)(TCalcContext& ctx, TObjReport& obj, int channel) = nullptr;
};

// Every calculator, in the order the driver calls them for an object (each
// Init, then each row's steps, then each Close, in this order). A kind that
// reads other kinds' results comes after them, so its Close sees theirs.
std::span<const TCalculatorRow> ReportCalculators();

}  // namespace vedograf

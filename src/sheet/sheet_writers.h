#pragma once
// The sheet writers, one per report family, as the workbook dispatch calls
// them. Each fills its sheet(s) of the workbook just opened from the template
// for the objects whose InReport flag is set.

#include <array>
#include <string>

#include "core/report_mask.h"
#include "sheet/report_output.h"

namespace vedograf {

class TWorkbook;

// The names the window shows for discrete inputs 1..5 and analog inputs 1..3.
using TInputNames = std::array<std::string, 8>;
TInputNames DefaultInputNames();  // "IN1".."IN5", "AN_IN1".."AN_IN3"

struct TSheetJob {
  TWorkbook& Book;
  const TRunView& Run;
  int ObjCount;     // all objects of the run
  int ReportCount;  // objects with InReport set
  const TInputNames& InputNames;
  TReportMask Mask = 0;  // the kinds chosen for the run (CalcMask: those computed)
};

void MakeWayReport(const TSheetJob& job, bool days);
void MakePowerUpReport(const TSheetJob& job);
void MakeNavLackReport(const TSheetJob& job);
void MakePointReport(const TSheetJob& job);
void MakeStopReport(const TSheetJob& job);
void MakeSpeedExReport(const TSheetJob& job);
void MakeSensorReport(const TSheetJob& job);
void MakeAnalogInReport(const TSheetJob& job);
void MakeFuelReport(const TSheetJob& job);
void MakeLoadReport(const TSheetJob& job);
void MakeGraphReport(const TSheetJob& job);
void MakeSummaryReport(const TSheetJob& job);  // sheet/summary_sheets.cpp
void MakeChecksReport(const TSheetJob& job);

// The writer of each report kind with a sheet of its own, by mask bit; the
// dispatch calls them in the order of kReportKinds. The route's writer
// (MakeWayReport) also takes whether its daily breakdown was asked for, so it
// is bound apart (TSheetWriters::Way); the breakdown has no writer of its own.
struct TSheetWriterRow {
  TReportMask Bit;
  void (*Write)(const TSheetJob& job);
};
inline constexpr TSheetWriterRow kSheetWriterRows[] = {
    {kMaskPowerUp, MakePowerUpReport}, {kMaskNavLack, MakeNavLackReport}, {kMaskPoints, MakePointReport},
    {kMaskStops, MakeStopReport},      {kMaskSpeedExcess, MakeSpeedExReport}, {kMaskSensors, MakeSensorReport},
    {kMaskAnalogInputs, MakeAnalogInReport}, {kMaskFuel, MakeFuelReport}, {kMaskLoad, MakeLoadReport},
    {kMaskGraph, MakeGraphReport}, {kMaskSummary, MakeSummaryReport}, {kMaskChecks, MakeChecksReport},
};

}  // namespace vedograf

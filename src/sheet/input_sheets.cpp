// The discrete and analog input sheets: object, then each chosen input under
// the name the user gave it, then its events; an empty row after each object.

#include <algorithm>
#include <charconv>
#include <string>

#include "sheet/cell_write.h"
#include "sheet/sheet_text.h"
#include "sheet/sheet_writers.h"

namespace vedograf {

namespace {

using namespace sheet_text;

// -1 is a position outside every chosen area; -2 a position not known yet.
std::string InputArea(const TSheetJob& job, std::int32_t area) {
  if (area == kNoArea) return std::string(kNoAreaText);
  if (area < 0) return std::string(kNoPositionText);
  return AreaName(job.Run.Areas, area);
}

// A discrete input is reported only when its requested state is non-zero.
bool DiscreteChosen(const TSheetJob& job, int k) { return job.Run.Req.SensorStates[k] != 0; }
// A negative threshold leaves the analog input out; zero still counts as chosen.
bool AnalogChosen(const TSheetJob& job, int k) { return job.Run.Req.AnalogThres[k] >= 0.0; }

}  // namespace

namespace sheet_text {
std::string AnalogValueFormat(double threshold) {
  char text[400];
  // With no precision, fixed notation gives the shortest text that reads back as the same double,
  // so 0.1 gives "0.1" rather than its full binary expansion.
  const auto res = std::to_chars(text, text + sizeof text, threshold, std::chars_format::fixed);
  // On a conversion error the view is empty, so no point is found and the format comes back empty.
  const std::string_view shortest(text, res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - text) : 0);
  const std::size_t point = shortest.find('.');
  if (point == std::string_view::npos) return {};
  // For 0.125 the point is at 1 and the text has size 5, so 5-1-1 = 3 decimals and the result is
  // "0.000"; 0.0000001 has 7 decimals and is capped at "0.000000".
  return "0." + std::string(std::min<std::size_t>(shortest.size() - point - 1, 6), '0');
}

}  // namespace sheet_text

// The order matters: the writers read discrete input k at index k and analog input k at index 5 +
// k.
TInputNames DefaultInputNames() { return {"IN1", "IN2", "IN3", "IN4", "IN5", "AN_IN1", "AN_IN2", "AN_IN3"}; }

void MakeSensorReport(const TSheetJob& job) {
  // This first pass counts the rows the second pass writes. Each object adds one row for the empty
  // row after it. Each chosen input adds its records plus a total row, or a single "-" row.
  int rows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    rows += 1;
    for (int k = 0; k < 5; ++k) {
      if (!DiscreteChosen(job, k)) continue;
      const std::size_t n = Records(obj.InputCount[k], obj.InputActivity[k]);
      // For example, 3 records take 4 rows: the 3 records and one total row.
      rows += n > 0 ? static_cast<int>(n) + 1 : 1;
    }
  }
  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet("ObjNum_s", "Time_s", "", rows, "Period_s");

  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    // The object's number and name share a row with the first row of its first chosen input.
    cells.toExcel("ObjNum_s", row, obj.Number);
    cells.toExcel("ObjName_s", row, ObjectName(obj));
    for (int k = 0; k < 5; ++k) {
      if (!DiscreteChosen(job, k)) continue;
      cells.toExcel("Sensor_s", row, job.InputNames[k]);
      const std::size_t n = Records(obj.InputCount[k], obj.InputActivity[k]);
      if (n == 0) {
        cells.toExcel("CPoint_s", row, kNoData);
        cells.toExcel("Interval_s", row, kNoData);
        cells.toExcel("Length_s", row, kNoData);
        ++row;
        continue;
      }
      double km = 0.0;
      for (std::size_t i = 0; i < n; ++i, ++row) {
        const TInputActivity& r = obj.InputActivity[k][i];
        cells.toExcel("CPoint_s", row, InputArea(job, r.Area));
        cells.toExcel("Interval_s", row, IntervalText(job.Run.Req, r.Begin, r.End));
        cells.toExcel("Length_s", row, r.End - r.Begin);
        cells.toExcel("Distance_s", row, r.Distance * 0.001);
        km += r.Distance * 0.001;
      }
      cells.toExcel("Interval_s", row, kTotal);
      // The total length is the object's own active time, not a sum of the lengths above; the
      // distance total is the sum of the same scaled values written in the rows.
      cells.toExcel("Length_s", row, obj.InputActiveTime[k]);
      cells.toExcel("Distance_s", row, km);
      ++row;
    }
    ++row;
  }
}

void MakeAnalogInReport(const TSheetJob& job) {
  // Analog inputs have no total row, so an input takes n rows, or one "-" row when it has no
  // changes.
  int rows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    rows += 1;
    for (int k = 0; k < 3; ++k) {
      if (!AnalogChosen(job, k)) continue;
      const std::size_t n = Records(obj.AnalogCount[k], obj.AnalogChanges[k]);
      rows += n > 0 ? static_cast<int>(n) : 1;
    }
  }
  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet("ObjNum_a", "Time_a", "", rows, "Period_a");

  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    cells.toExcel("ObjNum_a", row, obj.Number);
    cells.toExcel("ObjName_a", row, ObjectName(obj));
    for (int k = 0; k < 3; ++k) {
      if (!AnalogChosen(job, k)) continue;
      cells.toExcel("Sensor_a", row, job.InputNames[5 + k]);
      const std::size_t n = Records(obj.AnalogCount[k], obj.AnalogChanges[k]);
      if (n == 0) {
        for (const char* name : {"CPoint_a", "Moment_a", "Delta_a", "NewValue_a", "TotalDelta_a"}) {
          cells.toExcel(name, row, kNoData);
        }
        ++row;
        continue;
      }
      // Counted from the first change of this input of this object.
      const double first = obj.AnalogChanges[k][0].Value;
      const std::string format = AnalogValueFormat(job.Run.Req.AnalogThres[k]);
      for (std::size_t i = 0; i < n; ++i, ++row) {
        const TAnalogChange& r = obj.AnalogChanges[k][i];
        cells.toExcel("CPoint_a", row, InputArea(job, r.Area));
        cells.toExcel("Moment_a", row, job.Run.Req.ToLocal(r.Time));
        cells.toExcel("Delta_a", row, r.Delta);
        cells.toExcel("NewValue_a", row, r.Value);
        // The first change always reads 0 here.
        cells.toExcel("TotalDelta_a", row, r.Value - first);
        // An empty format means a whole-number threshold, so the template's number formats stay.
        if (format.empty()) continue;
        for (const char* name : {"Delta_a", "NewValue_a", "TotalDelta_a"}) cells.NumberFormatToExcel(name, row, format);
      }
    }
    ++row;
  }
}

}  // namespace vedograf

// The five interval sheets: power-off, navigation loss, control areas, stops
// and speed excess. Each object gets one row per record (a "-" row when it
// has none) and an empty row after it. The sheets differ only in their
// names and columns, so each is a table the one writer below fills.

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "sheet/cell_write.h"
#include "sheet/sheet_text.h"
#include "sheet/sheet_writers.h"

namespace vedograf {

namespace {

using namespace sheet_text;

// What a column puts in a record's row: nothing (the template's cell
// stays), a text, or a number (days, km, km/h; the template formats it).
using TIntervalCell = std::variant<std::monostate, std::string, double>;

template <class Rec>
struct TIntervalColumn {
  const char* Name;  // of the template's data row, without the sheet's suffix
  // The cell of record `i` of the object.
  TIntervalCell (*Value)(const TSheetJob& job, const TArray<Rec>& records, std::size_t i);
  // The text of the row of an object without records.
  std::string_view NoRecords = kNoData;
};

template <class Rec>
struct TIntervalSheet {
  const char* Suffix;  // "_p": the names of the sheet are ObjNum_p, Time_p ...
  std::int32_t TObjReport::*Count;
  TArray<Rec> TObjReport::*Records;
  std::vector<TIntervalColumn<Rec>> Columns;
};

std::string AreaOrUnset(const TSheetJob& job, std::int32_t area) {
  return area < 0 ? std::string(kNoAreaText) : AreaName(job.Run.Areas, area);
}

template <class Rec>
TIntervalCell Interval(const TSheetJob& job, const TArray<Rec>& r, std::size_t i) {
  return IntervalText(job.Run.Req, r[i].Begin, r[i].End);
}

template <class Rec>
TIntervalCell Length(const TSheetJob&, const TArray<Rec>& r, std::size_t i) {
  return r[i].End - r[i].Begin;
}

template <class Rec>
void WriteIntervalSheet(const TSheetJob& job, const TIntervalSheet<Rec>& sheet) {
  const std::string suffix = sheet.Suffix;
  auto records = [&](const TObjReport& o) { return Records(o.*sheet.Count, o.*sheet.Records); };
  int rows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (obj.InReport) rows += static_cast<int>(std::max<std::size_t>(records(obj), 1)) + 1;
  }
  const std::string objNum = "ObjNum" + suffix, objName = "ObjName" + suffix;
  std::vector<std::string> names;
  for (const TIntervalColumn<Rec>& column : sheet.Columns) names.push_back(column.Name + suffix);

  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet(objNum, "Time" + suffix, "", rows, "Period" + suffix);
  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    cells.toExcel(objNum, row, obj.Number);
    cells.toExcel(objName, row, ObjectName(obj));
    const std::size_t n = records(obj);
    if (n == 0) {
      std::size_t c = 0;
      for (const TIntervalColumn<Rec>& column : sheet.Columns) cells.toExcel(names[c++], row, column.NoRecords);
      ++row;
    }
    for (std::size_t i = 0; i < n; ++i, ++row) {
      std::size_t c = 0;
      for (const TIntervalColumn<Rec>& column : sheet.Columns) {
        const TIntervalCell value = column.Value(job, obj.*sheet.Records, i);
        if (const auto* text = std::get_if<std::string>(&value)) cells.toExcel(names[c], row, *text);
        if (const auto* number = std::get_if<double>(&value)) cells.toExcel(names[c], row, *number);
        ++c;
      }
    }
    ++row;
  }
}

// Only the first power-off can have begun before the report: the controller
// was off at its start. Any may still be open at the report's end, though
// only the last one really is.
bool OpenBegin(const TSheetJob& job, const TArray<TInterval>& r, std::size_t i) {
  return i == 0 && r[i].Begin == job.Run.Current.Begin;
}
bool OpenEnd(const TSheetJob& job, const TArray<TInterval>& r, std::size_t i) {
  return r[i].End == job.Run.Current.End;
}

const TIntervalSheet<TInterval> kPowerOffSheet{
    "_p",
    &TObjReport::PowerOffCount,
    &TObjReport::PowerOffs,
    {{"Interval",
      [](const TSheetJob& job, const TArray<TInterval>& r, std::size_t i) -> TIntervalCell {
        std::string text = OpenBegin(job, r, i) ? std::string(kOpenBound) : SheetTime(job.Run.Req.ToLocal(r[i].Begin));
        text += kIntervalDash;
        text += OpenEnd(job, r, i) ? std::string(kOpenBound) : SheetTime(job.Run.Req.ToLocal(r[i].End));
        return text;
      }},
     {"Length", [](const TSheetJob& job, const TArray<TInterval>& r, std::size_t i) -> TIntervalCell {
        if (i == 0 && (OpenBegin(job, r, i) || OpenEnd(job, r, i))) return std::string(kNoData);
        return r[i].End - r[i].Begin;
      }}}};

const TIntervalSheet<TInterval> kNavLossSheet{
    "_n", &TObjReport::NavLossCount, &TObjReport::NavLosses, {{"Interval", Interval}, {"Length", Length}}};

const TIntervalSheet<TAreaVisit> kAreaVisitSheet{
    "_c",
    &TObjReport::AreaVisitCount,
    &TObjReport::AreaVisits,
    {{"Interval", Interval},
     {"Length", Length},
     {"CPoint", [](const TSheetJob& job, const TArray<TAreaVisit>& r, std::size_t i) -> TIntervalCell {
        return AreaName(job.Run.Areas, r[i].Area);
      }}}};

// A stop record without a stop (Begin 0) carries the movement after the
// last stop: its stop columns stay as the template has them.
template <TIntervalCell (*Column)(const TSheetJob&, const TArray<TStopRecord>&, std::size_t)>
TIntervalCell IfStopped(const TSheetJob& job, const TArray<TStopRecord>& r, std::size_t i) {
  return r[i].Begin > 0.0 ? Column(job, r, i) : TIntervalCell{};
}

TIntervalCell StopArea(const TSheetJob& job, const TArray<TStopRecord>& r, std::size_t i) {
  return AreaOrUnset(job, r[i].Area);
}

const TIntervalSheet<TStopRecord> kStopSheet{
    "_st",
    &TObjReport::StopCount,
    &TObjReport::Stops,
    {{"CPoint", IfStopped<StopArea>},
     {"Interval", IfStopped<Interval<TStopRecord>>},
     {"Length", IfStopped<Length<TStopRecord>>},
     {"DDistance",
      [](const TSheetJob&, const TArray<TStopRecord>& r, std::size_t i) -> TIntervalCell {
        return r[i].MoveDistance * 0.001;
      }},
     {"DTime",
      [](const TSheetJob&, const TArray<TStopRecord>& r, std::size_t i) -> TIntervalCell { return r[i].MoveTime; }},
     {"Speed",
      [](const TSheetJob&, const TArray<TStopRecord>& r, std::size_t i) -> TIntervalCell {
        return Triple(r[i].MoveSpeedMin * kSpeedToKmh, r[i].MoveSpeedMean * kSpeedToKmh,
                      r[i].MoveSpeedMax * kSpeedToKmh, 1);
      },
      "- / - / -"}}};

const TIntervalSheet<TSpeedExcess> kSpeedExcessSheet{
    "_e",
    &TObjReport::SpeedExcessCount,
    &TObjReport::SpeedExcesses,
    {{"CPoint",
      [](const TSheetJob& job, const TArray<TSpeedExcess>& r, std::size_t i) -> TIntervalCell {
        return AreaOrUnset(job, r[i].Area);
      }},
     {"Interval", Interval},
     {"Length", Length},
     {"Speed", [](const TSheetJob&, const TArray<TSpeedExcess>& r, std::size_t i) -> TIntervalCell {
        return r[i].PeakSpeed * kSpeedToKmh;
      }}}};

}  // namespace

void MakePowerUpReport(const TSheetJob& job) { WriteIntervalSheet(job, kPowerOffSheet); }
void MakeNavLackReport(const TSheetJob& job) { WriteIntervalSheet(job, kNavLossSheet); }
void MakePointReport(const TSheetJob& job) { WriteIntervalSheet(job, kAreaVisitSheet); }
void MakeStopReport(const TSheetJob& job) { WriteIntervalSheet(job, kStopSheet); }
void MakeSpeedExReport(const TSheetJob& job) { WriteIntervalSheet(job, kSpeedExcessSheet); }

}  // namespace vedograf

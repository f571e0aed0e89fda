/*
 * Writes values, formulas and number formats into named template cells, each at a row offset below
 * the named cell, on the sheet made current by PrepareWorksheet or UseSheetOf. PrepareWorksheet
 * must come first: it sets the current sheet and the row limit that the offset writes check,
 * copies the data row down, and fills the time stamp and period cells. Single-cell writes swallow
 * exceptions. The column methods put whole value columns on the current sheet in one call and
 * throw on failure. The free helpers format durations, fixed-point numbers and the local clock.
 */
#include "sheet/cell_write.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/datetime.h"
#include "core/version.h"
#include "sheet/cell_ref.h"

namespace vedograf {

// VEDOGRAF_VERSION is joined by string concatenation, so it has to be a string literal or C
// string.
std::string ProgramVersionText() { return std::string(" (версия программы ") + VEDOGRAF_VERSION + ")"; }

std::string PrintDeltaTime(double x) {
  // The negated comparison catches NaN as well as negatives, since any comparison with NaN is
  // false.
  if (!(x >= 0.0)) return {};  // negative or NaN
  // Positive infinity passes the first test and is turned away here.
  if (!std::isfinite(x)) return {};
  // Each part is taken from the fraction left by the previous one and truncated. For example, 2.75
  // gives d = 2, then 0.75 * 24 = 18 h with nothing left over, which prints "2сут 18:00:00".
  const double d = std::trunc(x);
  x = (x - d) * 24.0;
  const int h = static_cast<int>(x);
  x = (x - h) * 60.0;
  const int m = static_cast<int>(x);
  x = (x - m) * 60.0;
  const int s = static_cast<int>(x);
  std::string out;
  if (d > 0) {
    char days[32];
    std::snprintf(days, sizeof days, "%.0f", d);
    out = days;
    out += "сут ";
  }
  char hms[48];
  // With integers, "%.2d" pads with zeros to at least two digits, so 6 prints as "06".
  std::snprintf(hms, sizeof hms, "%.2d:%.2d:%.2d", h, m, s);
  return out + hms;
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];
  // std::to_chars ignores the C locale, so the decimal separator is always a point. A negative
  // digit count is clamped to zero.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  return std::string(buf, res.ptr);
}

double LocalNow() {
  // A frozen clock ("yyyy-mm-dd hh:mm:ss", local time) makes the time stamps
  // and file names of a run reproducible; a value that does not read so is
  // ignored.
  if (const char* frozen = std::getenv("VEDOGRAF_NOW"); frozen != nullptr) {
    int y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1, end = 0;
    // %n stores how many characters were read, and the check for '\0' at that point rejects any
    // trailing text. The field checks only bound each part on its own; they do not check that the
    // day exists in that month.
    if (std::sscanf(frozen, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &end) == 6 && frozen[end] == '\0' &&
        y >= 1900 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 &&
        s >= 0 && s <= 59) {
      // A frozen time has no milliseconds.
      return EncodeDateTime(y, mo, d, h, mi, s);
    }
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // localtime_r gives only whole seconds, so the sub-second part comes from the epoch count modulo
  // 1000.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(ms));
}

TCellWriter::TCellWriter(TWorkbook& book, const TRunView& run)
    : VersionText(ProgramVersionText()), book_(book), run_(run) {}

// Only the current sheet changes; rowLimit_ keeps whatever value it had before.
void TCellWriter::UseSheetOf(std::string_view name) { sheet_ = &book_.Range(name).Worksheet(); }

void TCellWriter::Write(std::string_view name, std::int32_t offset, const TValue& value) {
  // A single cell that cannot be written leaves that cell empty; the writer
  // goes on with its next cell.
  try {
    // Offsets past the last sheet row are dropped here. This is how rows cut off by
    // PrepareWorksheet stay unwritten.
    if (sheet_ == nullptr || offset >= rowLimit_) return;
    sheet_->Range(name).Offset(offset).SetValue(value);
  } catch (const std::exception&) {
  }
}

void TCellWriter::toExcel(std::string_view name, std::string_view text) {
  try {
    // This overload writes the named cell itself and does not check rowLimit_.
    if (sheet_ == nullptr) return;
    sheet_->Range(name).SetValue(TValue{std::string(text)});
  } catch (const std::exception&) {
  }
}

void TCellWriter::toExcel(std::string_view name, std::int32_t offset, std::string_view text) {
  Write(name, offset, TValue{std::string(text)});
}
void TCellWriter::toExcel(std::string_view name, std::int32_t offset, double value) { Write(name, offset, value); }
void TCellWriter::toExcel(std::string_view name, std::int32_t offset, float value) { Write(name, offset, value); }
void TCellWriter::toExcel(std::string_view name, std::int32_t offset, std::int32_t value) {
  Write(name, offset, value);
}

void TCellWriter::toExcelFormulaR1C1(std::string_view name, std::int32_t offset, std::string_view formula) {
  try {
    if (sheet_ == nullptr || offset >= rowLimit_) return;
    sheet_->Range(name).Offset(offset).SetFormulaR1C1(formula);
  } catch (const std::exception&) {
  }
}

void TCellWriter::NumberFormatToExcel(std::string_view name, std::int32_t offset, std::string_view code) {
  try {
    if (sheet_ == nullptr || offset >= rowLimit_) return;
    sheet_->Range(name).Offset(offset).SetNumberFormat(code);
  } catch (const std::exception&) {
  }
}

// Begin and End are converted to the request's local time before formatting, so the period matches
// the zone shown after "UTC".
std::string TCellWriter::PeriodText(const TReportParams& current, const TRequestParams& req, std::string_view suffix) {
  std::string out = FormatDateTime(kSheetDateTimePattern, req.ToLocal(current.Begin));
  out += " - ";
  out += FormatDateTime(kSheetDateTimePattern, req.ToLocal(current.End));
  out += " (UTC";
  out += req.TimeZoneText;
  out += ")";
  out += suffix;
  return out;
}

void TCellWriter::PrepareWorksheet(std::string_view firstColName, std::string_view timeName, std::string_view suffix,
                                   std::int32_t rows, std::string_view periodName) {
  const TRange first = book_.Range(firstColName);
  sheet_ = &first.Worksheet();
  // r is the sheet row of the data row. Offsets 0 to kMaxRows - r fit on the sheet; with r = 5
  // that is kMaxRows - 4 offsets.
  const int r = first.EntireRow().Row();
  // A fleet's month can have more rows than a sheet: the first ones are
  // written, the rest counted for the user, and the other sheets still made.
  rowLimit_ = kMaxRows - r + 1;
  if (rows > rowLimit_) {
    sheet_->Meta.RowsCut = rows - rowLimit_;
    rows = rowLimit_;
  }
  // Copying row r down over rows r to r + rows - 1 repeats the data row's formats and formulas.
  // With 0 or 1 rows the single template row is enough.
  if (rows > 1) {
    const TRange dest = sheet_->Range(sheet_->Cells(r, 1), sheet_->Cells(r + rows - 1, 1)).EntireRow();
    sheet_->Rows(r).AutoFill(dest, 1);
  }
  // The stamp is taken through Now, so a frozen clock yields identical stamps.
  const std::string stamp = FormatDateTime(kSheetDateTimePattern, Now()) + VersionText;
  toExcel(timeName, stamp);
  // A printed page handed on alone still tells when its report was made.
  sheet_->SetRightFooter("Отчет сформирован: " + stamp);
  toExcel(periodName, PeriodText(run_.Current, run_.Req, suffix));
}

namespace {
void CheckBlock(const TValueArray& block, int count) {
  // The block must have at least count rows and one column. A count of zero or less is refused.
  if (count < 1 || block.Rows() < count || block.Cols() < 1) {
    throw TOleError(kErrGeneric, "Массив значений меньше столбца из " + std::to_string(count) + " строк");
  }
}
}  // namespace

TWorksheet& TCellWriter::ColumnSheet(const TValueArray& block, int count) const {
  // The block is checked before the sheet, so a bad block is reported even when no sheet is
  // current.
  CheckBlock(block, count);
  if (sheet_ == nullptr) throw TOleError(kErrGeneric, "Не выбран лист для записи столбца");
  return *sheet_;
}

// The columns go to the sheet as the values themselves: the volume graph's
// millions of them would otherwise be cells until the save.
TRange TCellWriter::TimeColToExcel(TValueArray& block, const double* values, int col, int firstRow, int count) {
  TWorksheet& ws = ColumnSheet(block, count);
  // values must hold at least count elements. They are copied into the vector that SetColumn
  // receives.
  return ws.SetColumn(col, firstRow, std::vector<double>(values, values + count));
}

TRange TCellWriter::ColToExcel(TValueArray& block, const float* values, int col, int firstRow, int count) {
  TWorksheet& ws = ColumnSheet(block, count);
  return ws.SetColumn(col, firstRow, std::vector<float>(values, values + count));
}

TRange TCellWriter::EmptyColToExcel(TValueArray& block, int col, int firstRow, int count) {
  return ColumnSheet(block, count).SetBlankColumn(col, firstRow, count);
}

TRange TCellWriter::SumToExcel(TValueArray& block, const float* a, int col, int firstRow, int count, const float* b) {
  TWorksheet& ws = ColumnSheet(block, count);
  std::vector<float> sum(static_cast<std::size_t>(count));
  // Adding in long double and rounding to float once avoids an extra rounding of the partial sum.
  for (int i = 0; i < count; ++i) sum[i] = static_cast<float>(static_cast<long double>(a[i]) + b[i]);
  return ws.SetColumn(col, firstRow, std::move(sum));
}

TRange TCellWriter::SumToExcel(TValueArray& block, const float* a, int col, int firstRow, int count, const float* b,
                               const float* c) {
  TWorksheet& ws = ColumnSheet(block, count);
  std::vector<float> sum(static_cast<std::size_t>(count));
  // Same as the two-column sum: the three values are added in long double and converted to float
  // once.
  for (int i = 0; i < count; ++i) sum[i] = static_cast<float>(static_cast<long double>(a[i]) + b[i] + c[i]);
  return ws.SetColumn(col, firstRow, std::move(sum));
}

}  // namespace vedograf

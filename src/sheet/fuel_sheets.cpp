// The fuel sheets: consumption (values beside the template's own formulas),
// loads and drains, and the volume graph (data columns and one chart sheet
// per object).

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/units.h"
#include "sheet/cell_write.h"
#include "sheet/sheet_text.h"
#include "sheet/sheet_writers.h"

namespace vedograf {

namespace {

using namespace sheet_text;

// The chosen fuel channels, 1-based, in channel order.
struct TChannels {
  std::array<int, 3> List{};
  int K = 0;
};

TChannels ChosenChannels(const TSheetJob& job) {
  TChannels c;
  for (int i = 0; i < 3; ++i) {
    if (job.Run.Req.FuelSensors[i]) c.List[c.K++] = i + 1;
  }
  return c;
}

// The graph data sheet ends at column 254: an object whose columns would
// reach 255 is not drawn, nor any after it.
constexpr int kGraphLastColumn = 254;

}  // namespace

namespace sheet_text {

// "RC" (a reference to the formula's own row) becomes "R[-k]C": on the total
// row that is the object's first channel row.
std::string ShiftSameRowRefs(std::string formula, int k) {
  const std::string up = "[-" + std::to_string(k) + "]";
  for (std::size_t at = formula.find("RC"); at != std::string::npos; at = formula.find("RC", at)) {
    formula.insert(at + 1, up);
  }
  return formula;
}

// The largest of the usual minute steps not above count / 18, so the time
// axis carries about 18 labels on whole minutes, hours or days.
int GraphTickSpacing(int count) {
  static constexpr int kSteps[] = {1, 2, 3, 5, 10, 15, 30, 60, 120, 240, 360, 720, 1440};
  const int q = count / 18;
  int spacing = 1;
  for (int step : kSteps) {
    if (step <= q) spacing = step;
  }
  return spacing;
}

}  // namespace sheet_text

void MakeFuelReport(const TSheetJob& job) {
  const TChannels ch = ChosenChannels(job);
  const int k = ch.K;
  const int perObject = k <= 1 ? 2 : k + 2;
  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet("ObjNum_f", "Time_f", "", job.ReportCount * perObject, "Period_f");

  std::string totalConsumption, sum;
  if (k >= 2) {
    totalConsumption = ShiftSameRowRefs(job.Book.Range("CConsump_f").FormulaR1C1(), k);
    sum = "=R[-1]C+R[-2]C";
    if (k == 3) sum += "+R[-3]C";
  }

  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    cells.toExcel("ObjNum_f", row, obj.Number);
    cells.toExcel("ObjName_f", row, ObjectName(obj));
    bool anyReadings = false;
    for (int i = 0; i < k; ++i, ++row) {
      const int c = ch.List[i];
      const TFuelSummary& f = obj.Fuel[c - 1];
      cells.toExcel("Distance_f", row, f.Distance * 0.001);
      cells.toExcel("Sensor_f", row, c);
      if (f.HasReadings) {
        anyReadings = true;
        cells.toExcel("SLevel_f", row, static_cast<double>(f.StartLevel));
        cells.toExcel("FLevel_f", row, static_cast<double>(f.EndLevel));
        cells.toExcel("LoadV_f", row, static_cast<double>(f.LoadVolume));
        cells.toExcel("LoadC_f", row, f.LoadCount);
        cells.toExcel("UnloadV_f", row, std::fabs(static_cast<double>(f.DrainVolume)));
        cells.toExcel("UnloadC_f", row, f.DrainCount);
      } else {
        // The calculator's levels of a sensor that never read are
        // placeholders: nothing is shown that nobody measured.
        cells.toExcel("SLevel_f", row, kNoReadings);
        for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f"}) cells.toExcel(name, row, "");
      }
      if (k >= 2) {
        // Consumption per 100 km, the norm and the overrun belong to the
        // vehicle: they are on its total row only.
        for (const char* name : {"CConsump_f", "OConsump_f", "LConsump_f"}) cells.toExcel(name, row, "");
      }
    }
    if (k >= 2) {
      // The vehicle's mileage (every channel row carries the same) is what
      // the data row's norm formula takes, once.
      cells.toExcel("Distance_f", row, obj.Fuel[ch.List[0] - 1].Distance * 0.001);
      cells.toExcel("Sensor_f", row, kTotal);
      if (anyReadings) {
        for (const char* name : {"LoadV_f", "LoadC_f", "UnloadV_f", "UnloadC_f", "RConsump_f"}) {
          cells.toExcelFormulaR1C1(name, row, sum);
        }
        cells.toExcelFormulaR1C1("CConsump_f", row, totalConsumption);
      } else {
        for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f"}) cells.toExcel(name, row, "");
      }
      ++row;
    }
    for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f", "LConsump_f"}) cells.toExcel(name, row, "");
    ++row;
  }
}

void MakeLoadReport(const TSheetJob& job) {
  const TChannels ch = ChosenChannels(job);
  int rows = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    rows += 1;
    for (int i = 0; i < ch.K; ++i) {
      const TFuelSummary& f = obj.Fuel[ch.List[i] - 1];
      rows += std::max<int>(static_cast<int>(Records(f.EventCount, f.Events)), 1);
    }
  }
  TCellWriter cells(job.Book, job.Run);
  cells.PrepareWorksheet("ObjNum_l", "Time_l", "", rows, "Period_l");

  int row = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    cells.toExcel("ObjNum_l", row, obj.Number);
    cells.toExcel("ObjName_l", row, ObjectName(obj));
    for (int i = 0; i < ch.K; ++i) {
      const int c = ch.List[i];
      const TFuelSummary& f = obj.Fuel[c - 1];
      cells.toExcel("Sensor_l", row, c);
      const std::size_t n = Records(f.EventCount, f.Events);
      if (n == 0) {
        if (f.HasReadings) {
          for (const char* name : {"Interval_l", "Volume_l", "Load_l"}) cells.toExcel(name, row, kNoData);
        } else {
          cells.toExcel("Interval_l", row, kNoReadings);  // not "no change": nothing was measured
        }
        ++row;
      }
      for (std::size_t e = 0; e < n; ++e, ++row) {
        const TFuelEvent& ev = f.Events[e];
        cells.toExcel("Interval_l", row, IntervalText(job.Run.Req, ev.Begin, ev.End));
        cells.toExcel("Volume_l", row, std::fabs(static_cast<double>(ev.Volume)));
        cells.toExcel("Load_l", row, ev.Volume >= 0.0f ? "заправка" : "слив");
      }
    }
    ++row;
  }
}

namespace {

using TObjSeries = std::array<const TArray<float>*, 3>;

// The stored level series of the object's chosen channels. The series of
// each object are found by owner: with objects written in workbooks of
// their own, this workbook's objects need not come first. False when the
// store could not keep all of them.
bool SeriesOf(const TSheetJob& job, int k, const TObjReport& obj, TObjSeries& out) {
  const TGraphStore& store = job.Run.Buffers.Graph;
  const int stored = std::clamp<int>(store.GraphSeriesCount, 0, kMaxGraphSeries);
  int found = 0;
  for (int s = 0; s < stored && found < k; ++s) {
    if (store.Owner[s] == obj.Number) out[found++] = &store.Series[s];
  }
  return found == k;
}

// The template chart has channels 1 to 3 and their total; keep the chosen
// channels, and the total only when there is something to add up.
void KeepChosenSeries(const TSheetJob& job, TChart& chart, int k) {
  int j = 0;
  for (int c = 1; c <= 3; ++c) {
    if (job.Run.Req.FuelSensors[c - 1]) {
      ++j;
    } else {
      chart.SeriesCollection(j + 1).Delete();
    }
  }
  if (k <= 1) chart.SeriesCollection(k + 1).Delete();
}

// The one graph's columns on the data sheet from column w + 1 on: a level
// column per chosen channel and, for two or more, their total; the chart's
// series are pointed at them. Returns the last column written.
int WriteGraphColumns(const TChannels& ch, const TObjReport& obj, const TObjSeries& series,
                      TCellWriter& cells, TValueArray& block, TChart& chart, const TRange& labels, int w) {
  const int count = block.Rows();
  // A sensor that never read has only the calculator's placeholder level:
  // its column stays empty (no line) and it adds nothing to the total.
  std::array<const float*, 3> measured{};
  int m = 0;
  for (int s = 0; s < ch.K; ++s) {
    const bool read = obj.Fuel[ch.List[s] - 1].HasReadings;
    if (read) measured[m++] = series[s]->data();
    const TRange values = read ? cells.ColToExcel(block, series[s]->data(), w + 1, 1, count)
                               : cells.EmptyColToExcel(block, w + 1, 1, count);
    TSeries line = chart.SeriesCollection(s + 1);
    line.SetValues(values);
    line.SetXValues(labels);
    ++w;
  }
  if (ch.K >= 2) {
    const int col = w + 1;
    const TRange total = m == 3   ? cells.SumToExcel(block, measured[0], col, 1, count, measured[1], measured[2])
                         : m == 2 ? cells.SumToExcel(block, measured[0], col, 1, count, measured[1])
                         : m == 1 ? cells.ColToExcel(block, measured[0], col, 1, count)
                                  : cells.EmptyColToExcel(block, col, 1, count);
    TSeries line = chart.SeriesCollection(ch.K + 1);
    line.SetValues(total);
    line.SetXValues(labels);
    ++w;
  }
  return w;
}

}  // namespace

void MakeGraphReport(const TSheetJob& job) {
  const TChannels ch = ChosenChannels(job);
  const int k = ch.K;
  TCellWriter cells(job.Book, job.Run);
  cells.UseSheetOf("Graph_Data");
  TChart* chart = &job.Book.Charts(1);
  KeepChosenSeries(job, *chart, k);

  int count = 0;
  for (const TObjReport& obj : job.Run.Objects) {
    TObjSeries series{};
    if (!obj.InReport || !SeriesOf(job, k, obj, series)) continue;
    for (int i = 0; i < k; ++i) count = std::max(count, static_cast<int>(series[i]->size()));
  }
  const int spacing = GraphTickSpacing(count);
  TAxis axis = chart->Axes(1);
  axis.SetTickLabelSpacing(spacing);
  axis.SetTickMarkSpacing(spacing);
  if (count == 0) return;

  // The time axis of this workbook's period, as the fuel calculator builds it.
  std::vector<double> times(static_cast<std::size_t>(count));
  for (int m = 0; m < count; ++m) times[m] = job.Run.Req.ToLocal(job.Run.Current.Begin + m * kMinuteToDays);
  TValueArray block(count, 1);
  const TRange labels = cells.TimeColToExcel(block, times.data(), 1, 1, count);

  int w = 1;
  int i = 1;
  for (const TObjReport& obj : job.Run.Objects) {
    if (!obj.InReport) continue;
    const int last = k == 1 ? w + 1 : w + k + 1;
    if (last > kGraphLastColumn) break;
    TObjSeries series{};
    if (!SeriesOf(job, k, obj, series)) break;  // beyond the series the store could keep
    // A series cut short by a failed allocation (already reported by the
    // calculation) has no levels to draw for this object.
    bool complete = true;
    for (int s = 0; s < k; ++s) complete = complete && static_cast<int>(series[s]->size()) >= count;
    if (!complete) continue;
    if (i > 1) {
      try {
        chart->Copy(chart);
        chart = &job.Book.Charts(i);
      } catch (const std::exception&) {
        return;  // no more charts: what is drawn stays
      }
    }
    w = WriteGraphColumns(ch, obj, series, cells, block, *chart, labels, w);
    chart->SetHasLegend(true);
    chart->SetHasTitle(true);
    chart->SetTitleText("Объект №" + std::to_string(obj.Number));
    chart->SetName("График - №" + std::to_string(obj.Number));
    ++i;
  }
}

}  // namespace vedograf

#pragma once
// A track export run (vedograf-report --track, the window's track menu):
// the report pass with the stops and speed excesses computed, feeding a
// track export instead of the workbook writers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run/request.h"
#include "sheet/report_output.h"
#include "track/track_export.h"

namespace vedograf {

class IUserServices;
class TReportDriver;
struct TFormState;

class TTrackRun : public IReportOutput {
 public:
  // Chooses the calculators the tracks need in `form` (stops, speed excesses;
  // their settings as saved) and nothing else.
  TTrackRun(TTrackFormat format, std::filesystem::path folder, bool single, TFormState& form);

  // No workbook: the tracks are all the output.
  int ExcelInit() override { return 0; }
  void MakeReport(const TRunView&, int, TReportMask) override {}
  void ShowExcel() override {}

  // Runs the driver with the export attached; failures reach `services`.
  TRunStarter Starter(TReportDriver& driver, IUserServices& services);
  const std::vector<std::filesystem::path>& Files() const { return files_; }

 private:
  TTrackFormat format_;
  std::filesystem::path folder_;
  bool single_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace vedograf

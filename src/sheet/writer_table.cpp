// The real writers behind the dispatch table; kept apart so that a test
// giving its own table does not need them.

#include "sheet/workbook_output.h"

namespace vedograf {
namespace {

using TWriter = std::function<void(const TSheetJob&)>;

// The kinds whose writers have members of their own, so that a test can
// replace them one by one; the writers of later kinds go to Others.
constexpr std::pair<TReportMask, TWriter TSheetWriters::*> kMembers[] = {
    {kMaskPowerUp, &TSheetWriters::PowerUp},  {kMaskNavLack, &TSheetWriters::NavLack},
    {kMaskPoints, &TSheetWriters::Point},     {kMaskStops, &TSheetWriters::Stop},
    {kMaskSpeedExcess, &TSheetWriters::SpeedEx}, {kMaskSensors, &TSheetWriters::Sensor},
    {kMaskAnalogInputs, &TSheetWriters::AnalogIn}, {kMaskFuel, &TSheetWriters::Fuel},
    {kMaskLoad, &TSheetWriters::Load},        {kMaskGraph, &TSheetWriters::Graph},
};

TWriter TSheetWriters::* Member(TReportMask bit) {
  for (const auto& [b, member] : kMembers) {
    if (b == bit) return member;
  }
  return nullptr;
}

}  // namespace

void TSheetWriters::Write(const TReportKind& kind, const TSheetJob& job, TReportMask mask) const {
  if (kind.Bit == kMaskWay) {
    if (Way) Way(job, (mask & kMaskDays) != 0);
    return;
  }
  const TWriter* writer = nullptr;
  if (TWriter TSheetWriters::*member = Member(kind.Bit)) {
    writer = &(this->*member);
  } else if (const auto it = Others.find(kind.Bit); it != Others.end()) {
    writer = &it->second;
  }
  if (writer != nullptr && *writer) (*writer)(job);
}

TSheetWriters DefaultSheetWriters() {
  TSheetWriters w;
  w.Way = MakeWayReport;
  for (const TSheetWriterRow& row : kSheetWriterRows) {
    if (TWriter TSheetWriters::*member = Member(row.Bit)) w.*member = row.Write;
    else w.Others[row.Bit] = row.Write;
  }
  return w;
}

}  // namespace vedograf

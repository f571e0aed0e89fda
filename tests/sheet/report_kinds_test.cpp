// The table of report kinds against what it binds: the sheets it deletes are
// the template's, every kind with a sheet reaches a writer, every kind is
// computed, and a writer of a kind added later is found by its bit.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calc/report_calculators.h"
#include "sheet/workbook_impl.h"
#include "sheet/workbook_output.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

TEST(ReportKinds, SheetsToDeleteAreTheTemplatesOneEach) {
  const auto book = TWorkbook::Open(test::TemplatePath());
  std::set<const TWorksheet*> sheets;
  for (const TReportKind& kind : kReportKinds) {
    for (std::string_view name : kind.Sheets) {
      if (name.empty()) continue;
      SCOPED_TRACE(std::string(name));
      const TWorksheet* sheet = nullptr;
      EXPECT_NO_THROW(sheet = &book->Range(name).Worksheet());
      EXPECT_TRUE(sheets.insert(sheet).second) << "a sheet deleted twice";
    }
  }
}

TEST(ReportKinds, EveryKindIsComputedAndWritten) {
  TReportMask computed = 0;
  for (const TCalculatorRow& row : ReportCalculators()) computed |= row.Kinds;
  for (const TReportKind& kind : kReportKinds) {
    SCOPED_TRACE(std::string(kind.Id));
    EXPECT_TRUE((computed & kind.Bit) != 0 || kind.Uses != 0) << "no calculator";
    EXPECT_EQ(FindReportKind(kind.Bit), &kind);
    if (kind.Sheets[0].empty() || kind.Bit == kMaskWay) continue;
    int writers = 0;
    for (const TSheetWriterRow& row : kSheetWriterRows) writers += row.Bit == kind.Bit ? 1 : 0;
    EXPECT_EQ(writers, 1);
  }
  for (const TSheetWriterRow& row : kSheetWriterRows) EXPECT_NE(FindReportKind(row.Bit), nullptr);
}

TEST(ReportKinds, WritersAreCalledInTableOrderAndLaterKindsByBit) {
  const auto book = TWorkbook::Open(test::TemplatePath());
  TObjReports objects;
  TReportParams current;
  TRequestParams req;
  TEventBuffers buffers;
  const TRunView run{objects, current, req, buffers, nullptr};
  TInputNames names = DefaultInputNames();
  const TSheetJob job{*book, run, 0, 0, names};

  std::vector<std::string> calls;
  TSheetWriters w;
  w.Way = [&](const TSheetJob&, bool days) { calls.push_back(days ? "way+days" : "way"); };
  w.Graph = [&](const TSheetJob&) { calls.push_back("graph"); };
  constexpr TReportMask kLater = kMaskDeleteSheets << 12;  // a bit no kind of the table has
  w.Others[kLater] = [&](const TSheetJob&) { calls.push_back("later"); };
  const TReportKind later{.Id = "later", .Caption = "", .Bit = kLater};
  const TReportMask mask = kMaskWay | kMaskDays | kMaskGraph | kLater;
  for (const TReportKind& kind : kReportKinds) {
    if ((mask & kind.Bit) != 0) w.Write(kind, job, mask);
  }
  w.Write(later, job, mask);
  w.Write(later, job, mask & ~kLater);  // the caller decides; the writer is found all the same
  EXPECT_EQ(calls, (std::vector<std::string>{"way+days", "graph", "later", "later"}));
  calls.clear();
  w.Others.clear();
  w.Write(later, job, mask);  // no writer: nothing, no failure
  w.Write(*FindReportKind(kMaskLoad), job, mask);  // an empty member likewise
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace vedograf

#include "run/report_driver.h"

#include <exception>
#include <string>
#include <vector>

#include "areas/area_lookup.h"
#include "calc/calc_context.h"
#include "calc/report_calculators.h"
#include "core/datetime.h"
#include "core/errors.h"
#include "core/message_pump.h"
#include "core/row_source.h"
#include "core/stage_times.h"
#include "core/user_services.h"
#include "sheet/report_output.h"
#include "track/track_sink.h"

namespace vedograf {
namespace {

constexpr const char* kNoMemoryRun = "Недостаточно памяти для формирования отчета";
constexpr const char* kNoMemoryFull = "Недостаточно памяти для формирования полного отчета";

std::string HexCode(std::uint32_t code) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, code >>= 4) s[i] = digits[code & 0xF];
  return s;
}

// An object counts as computed once its closes went through; a memory
// failure leaves it and those after it marked on their sheets. Returns the
// count of chosen objects.
int MarkUncomputed(TObjReports& objects) {
  int total = 0;
  for (TObjReport& obj : objects) {
    obj.Computed = !obj.Chosen;
    total += obj.Chosen ? 1 : 0;
  }
  return total;
}

// The message of an exception that ended an object's pass; called inside
// the handler, so the exception is rethrown to be told apart.
std::string CalcErrorText(std::int32_t number, double time) {
  std::string text = "Ошибка вычисления отчета для объекта №" + std::to_string(number) + "  " +
                     FormatDateTime(kErrorTimePattern, time);
  try {
    throw;
  } catch (const TOleError& e) {
    text += " код " + HexCode(e.Code()) + ":\r\n" + e.what();
  } catch (const std::exception& e) {
    text += std::string("\r\n ") + e.what();
  } catch (...) {
  }
  return text;
}

// Resets the busy flag however the run ends.
class TBusyGuard {
 public:
  explicit TBusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyGuard() { flag_ = false; }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// One object's pass: Inits, rows, Closes, in the order of the calculator
// table. Each member mirrors one stage so CalcReports reads as the sequence.
class TObjectPass {
 public:
  TObjectPass(TCalcContext& ctx, TReportMask mask) : ctx_(ctx) {
    // The chosen calculators and channels are fixed for the run; listing them
    // once keeps the row loop free of the selection tests.
    for (const TCalculatorRow& row : ReportCalculators()) {
      if ((mask & row.Kinds) == 0) continue;
      inputRows_ = inputRows_ || row.InStep != nullptr;
      for (int i = 0; i < row.Channels; ++i) {
        if (row.Chosen == nullptr || row.Chosen(ctx.Req, i)) active_.push_back({&row, i});
      }
    }
  }

  // Some calculator takes input rows: without one only navigation rows are read.
  bool InputRows() const { return inputRows_; }

  // False when a calculator could not get its memory (the daily breakdown).
  bool Init(TObjReport& obj) {
    for (const TActive& a : active_) {
      if (a.Row->Init != nullptr && a.Row->Init(ctx_, obj, a.Channel) != 0) return false;
    }
    return true;
  }

  // Offers the decoded row to the steps that take it; true when some step
  // reported a full event buffer.
  bool Step(TObjReport& obj, const TRecord& rec, bool navigation) {
    int full = 0;
    const bool fix = navigation && IsPositionFix(rec);
    for (const TActive& a : active_) {
      const TCalculatorRow& row = *a.Row;
      switch (row.Rows) {
        case TRowsTaken::None:
          break;
        case TRowsTaken::Navigation:
        case TRowsTaken::NavigationInput:
          if (navigation) full |= row.NavStep(ctx_, obj, a.Channel, rec);
          else if (row.InStep != nullptr) full |= row.InStep(ctx_, obj, a.Channel, rec);
          break;
        case TRowsTaken::Fresh:
          if (navigation && rec.Fresh) full |= row.NavStep(ctx_, obj, a.Channel, rec);
          break;
        case TRowsTaken::PositionFix:
          if (fix) full |= row.NavStep(ctx_, obj, a.Channel, rec);
          break;
      }
    }
    return full != 0;
  }

  // False when some Close ran out of memory.
  bool Close(TObjReport& obj) {
    int failed = 0;
    for (const TActive& a : active_) {
      if (a.Row->Close != nullptr) failed |= a.Row->Close(ctx_, obj, a.Channel);
    }
    return failed == 0;
  }

 private:
  struct TActive {
    const TCalculatorRow* Row;
    int Channel;
  };

  TCalcContext& ctx_;
  std::vector<TActive> active_;
  bool inputRows_ = false;
};

// What every object's pass shares within one run.
struct TPassView {
  TCalcContext& Ctx;
  TObjectPass& Pass;
  TMessagePump& Pump;
  bool InputRows;  // input rows reach some calculator: no FLAGS filter
};

TReportDriver::TReportDriver(IUserServices& services, IReportOutput& output, TMemory& memory)
    : services_(services), output_(output), memory_(memory) {}

bool TReportDriver::CalcReports(TReportMask mask, const TRunInputs& in) {
  if (busy_ || mask == 0) return false;
  TBusyGuard busy(busy_);
  noRows_ = false;
  // A Cancel that came before the run (a signal during the database's
  // opening) stops it at its first row; one that comes too late to stop
  // anything is forgotten when the run ends.
  struct TCancelReset {
    std::atomic<bool>& Flag;
    ~TCancelReset() { Flag.store(false, std::memory_order_relaxed); }
  } cancelReset{cancel_};
  cancelled_ = false;
  TObjReports& objects = *in.Objects;
  const TRequestParams& req = *in.Req;
  static const TPersonalParams kNoPersonal;
  const TPersonalParams& personal = in.Personal != nullptr ? *in.Personal : kNoPersonal;

  if (output_.ExcelInit() != 0) return true;
  // Kinds built from other kinds' results have those computed too; the
  // sheets follow `mask` alone.
  const TReportMask calcMask = CalcMask(mask);
  if (AllocateBuffers(buffers_, calcMask, req, memory_) != 0) {
    services_.ShowError(kNoMemoryRun);
    FreeBuffers(buffers_, calcMask);
    return true;
  }
  buffers_.Graph.GraphSeriesCount = 0;
  record_ = TRecord{};

  const TAreaLookup lookup =
      (in.Areas != nullptr && req.CPointsChosen) ? TAreaLookup(*in.Areas) : TAreaLookup();
  TCalcContext ctx(req, buffers_, memory_, lookup);
  TObjectPass pass(ctx, calcMask);
  TMessagePump pump(services_);
  const TPassView view{ctx, pass, pump, pass.InputRows()};

  const int total = MarkUncomputed(objects);
  int done = 0;
  int passed = 0;  // objects calculated to their end
  bool anyRow = false;
  bool error = false;

  for (TObjReport& obj : objects) {
    if (!obj.Chosen) continue;
    if (cancelled_) {
      obj.Chosen = false;  // never started
      continue;
    }
    services_.SetWaitProgress(done++, total);
    if (!GetPersonalParams(personal, obj.Number, current_)) current_ = *in.RequestParams;
    ctx.Current = current_;
    const TObjectEnd end = CalcObject(obj, view, in, anyRow);
    if (end == TObjectEnd::Failed) {
      error = true;
      break;
    }
    if (end == TObjectEnd::NoMemory) break;
    if (end == TObjectEnd::Done) ++passed;
  }
  services_.SetWaitProgress(total, total);
  if (cancelled_) {
    services_.ShowWarning("Отчет прерван пользователем");
    if (!KeepPartial) error = true;
  }

  // Only a run that got through every object may say the log had nothing.
  noRows_ = total > 0 && passed == total && !anyRow;
  if (!error) WriteReports(objects, in, personal, mask);
  try {
    output_.ShowExcel();
  } catch (...) {
  }
  FreeBuffers(buffers_, calcMask);
  return true;
}

TReportDriver::TObjectEnd TReportDriver::CalcObject(TObjReport& obj, const TPassView& view, const TRunInputs& in,
                                                   bool& anyRow) {
  TObjectPass& pass = view.Pass;
  IRowSource& rows = *in.Rows;
  try {
    if (!pass.Init(obj)) {
      services_.ShowError(kNoMemoryFull);
      return TObjectEnd::NoMemory;
    }
    if (in.Track != nullptr) in.Track->BeginObject(obj, current_.Begin, current_.End, in.Req->TimeBias);
    std::string filter = "MOBILE = " + std::to_string(obj.Number);
    if (!view.InputRows) filter += " AND FLAGS = 12";
    rows.SetFilterText(filter);
    rows.SetTimeWindow(current_.Begin, current_.End);
    rows.SetFiltered(true);
    {
      const TStageClock reading(TStage::Read);
      rows.First();
    }
    anyRow = anyRow || !rows.Eof();

    const TStageClock computing(TStage::Compute);
    bool limit = false;
    while (!rows.Eof()) {
      const bool navigation = DecodeRow(rows, view.InputRows, record_);
      limit |= pass.Step(obj, record_, navigation);
      if (in.Track != nullptr && navigation && record_.Fresh && IsUsablePosition(record_.Lat, record_.Lon)) {
        in.Track->Fix(record_);
      }
      view.Pump.Tick();
      if (cancel_.load(std::memory_order_relaxed)) break;
      rows.Next();
    }
    if (cancel_.load(std::memory_order_relaxed)) {
      // Half an object's rows would read as a whole report of it.
      cancelled_ = true;
      obj.Chosen = false;
      rows.SetFiltered(false);
      return TObjectEnd::Cancelled;
    }
    if (!pass.Close(obj)) {
      services_.ShowError(kNoMemoryFull);
      return TObjectEnd::NoMemory;
    }
    if (in.Track != nullptr) in.Track->EndObject(obj, in.Areas);
    obj.Computed = true;
    if (limit) {
      services_.ShowWarning("Превышен лимит событий в отчете для объекта №" + std::to_string(obj.Number) +
                            "\r\nОтчет будет отображен не полностью");
    }
    rows.SetFiltered(false);
    return TObjectEnd::Done;
  } catch (...) {
    services_.ShowError(CalcErrorText(obj.Number, record_.Time));
    return TObjectEnd::Failed;
  }
}

void TReportDriver::WriteReports(TObjReports& objects, const TRunInputs& in, const TPersonalParams& personal,
                                 TReportMask mask) {
  const TRunView view{objects, current_, *in.Req, buffers_, in.Areas};
  // Objects with intervals of their own each get a workbook; the rest share one.
  for (TObjReport& obj : objects) {
    if (!obj.Chosen || !GetPersonalParams(personal, obj.Number, current_)) continue;
    for (TObjReport& other : objects) other.InReport = false;
    obj.InReport = true;
    try {
      const TStageClock writing(TStage::Write);
      output_.MakeReport(view, 1, mask);
    } catch (...) {
      services_.ShowError("Ошибка формирования отчета для объекта №" + std::to_string(obj.Number));
    }
    obj.Chosen = false;
  }
  current_ = *in.RequestParams;
  int count = 0;
  for (TObjReport& obj : objects) {
    obj.InReport = obj.Chosen;
    count += obj.Chosen ? 1 : 0;
  }
  if (count == 0) return;
  try {
    const TStageClock writing(TStage::Write);
    output_.MakeReport(view, count, mask);
  } catch (...) {
    services_.ShowError("Ошибка формирования отчета");
  }
}

}  // namespace vedograf

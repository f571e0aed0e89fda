#include "run/report_driver.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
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

// What one thread's passes share within a run: its calculators' context and
// table, its cursor over the log and the record the rows are decoded into.
struct TReportDriver::TLane {
  TLane(const TRequestParams& req, TEventBuffers& buffers, TMemory& memory, const TAreaLookup& areas,
        TReportMask mask, IRowSource& rows, TMessagePump* pump, TRecord& record)
      : Ctx(req, buffers, memory, areas), Pass(Ctx, mask), Rows(rows), Pump(pump), Record(record) {}

  TCalcContext Ctx;
  TObjectPass Pass;
  IRowSource& Rows;
  TMessagePump* Pump;  // only the thread that may pump the window's messages
  TRecord& Record;
  int Index = 0;
};

namespace {

// The interval in force for an object: its own from the job file, else the request's.
TReportParams ParamsOf(const TObjReport& obj, const TRunInputs& in) {
  TReportParams p;
  if (in.Personal == nullptr || !GetPersonalParams(*in.Personal, obj.Number, p)) p = *in.RequestParams;
  return p;
}

// The graph series of the kept objects in object order, as one thread would
// have stored them: each thread stored its objects' series in its own order,
// and the store's time axis is the one made with the first series kept.
void MergeGraph(TGraphStore& into, TGraphStore& other, const std::vector<TObjReport*>& order,
                const std::vector<int>& lanes, const std::vector<bool>& kept) {
  TGraphStore* stores[2] = {&into, &other};
  std::int32_t at[2] = {0, 0};
  std::array<TArray<float>, kMaxGraphSeries> series;
  std::array<std::int32_t, kMaxGraphSeries> owner{};
  TArray<double> axis;
  std::int32_t count = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (lanes[i] < 0) continue;
    TGraphStore& s = *stores[lanes[i]];
    std::int32_t& k = at[lanes[i]];
    for (; k < s.GraphSeriesCount && s.Owner[k] == order[i]->Number; ++k) {
      if (!kept[i] || count >= kMaxGraphSeries) continue;
      if (count == 0) axis = std::move(s.TimeAxis);
      series[count] = std::move(s.Series[k]);
      owner[count++] = s.Owner[k];
    }
  }
  into.TimeAxis = std::move(axis);
  into.Series = std::move(series);
  into.Owner = owner;
  into.GraphSeriesCount = count;
}

// Joins a thread however the pass ends.
struct TJoin {
  std::thread& Thread;
  ~TJoin() {
    if (Thread.joinable()) Thread.join();
  }
};

}  // namespace

int TReportDriver::MachineThreads() { return std::thread::hardware_concurrency() >= 2 ? 2 : 1; }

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
  TMessagePump pump(services_);
  TLane lane(req, buffers_, memory_, lookup, calcMask, *in.Rows, &pump, record_);

  const int total = MarkUncomputed(objects);
  int passed = 0;  // objects calculated to their end
  bool anyRow = false;
  bool error = false;
  if (!CalcInTwo(objects, lane, in, calcMask, passed, anyRow, error)) {
    error = !CalcInOrder(objects, lane, in, total, passed, anyRow);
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

bool TReportDriver::CalcInOrder(TObjReports& objects, TLane& lane, const TRunInputs& in, int total, int& passed,
                                bool& anyRow) {
  int done = 0;
  for (TObjReport& obj : objects) {
    if (!obj.Chosen) continue;
    if (cancelled_) {
      obj.Chosen = false;  // never started
      continue;
    }
    services_.SetWaitProgress(done++, total);
    current_ = ParamsOf(obj, in);
    lane.Ctx.Current = current_;
    const TOutcome o = ComputeObject(obj, lane, in, true);
    anyRow = anyRow || o.AnyRow;
    const TObjectEnd end = Tell(obj, o);
    if (end == TObjectEnd::Failed) return false;
    if (end == TObjectEnd::NoMemory) break;
    if (end == TObjectEnd::Done) ++passed;
  }
  return true;
}

bool TReportDriver::CalcInTwo(TObjReports& objects, TLane& main, const TRunInputs& in, TReportMask calcMask,
                              int& passed, bool& anyRow, bool& failed) {
  if (Threads < 2 || in.Track != nullptr || &memory_ != &TMemory::Default()) return false;
  std::vector<TObjReport*> order;
  for (TObjReport& obj : objects) {
    if (obj.Chosen) order.push_back(&obj);
  }
  std::unique_ptr<IRowSource> cursor = order.size() >= 2 ? in.Rows->NewCursor() : nullptr;
  if (!cursor) return false;
  TEventBuffers buffers;
  struct TFree {
    TEventBuffers& Buffers;
    TReportMask Mask;
    ~TFree() { FreeBuffers(Buffers, Mask); }
  } freeBuffers{buffers, calcMask};
  if (AllocateBuffers(buffers, calcMask, *in.Req, memory_) != 0) return false;
  buffers.Graph.GraphSeriesCount = 0;
  TRecord record;
  TLane second(*in.Req, buffers, memory_, main.Ctx.Areas, calcMask, *cursor, nullptr, record);
  second.Index = 1;

  // Objects are handed out in order; after one that did not end well the
  // later ones are not needed, as the pass in order would not reach them.
  std::vector<TOutcome> outcomes(order.size());
  std::atomic<std::size_t> next{0}, stopAt{order.size()};
  const auto work = [&](TLane& lane) {
    for (std::size_t i; (i = next.fetch_add(1)) < stopAt.load();) {
      if (lane.Pump != nullptr) services_.SetWaitProgress(static_cast<int>(i), static_cast<int>(order.size()));
      lane.Ctx.Current = ParamsOf(*order[i], in);
      outcomes[i] = ComputeObject(*order[i], lane, in, false);
      if (outcomes[i].End == TObjectEnd::Done) continue;
      for (std::size_t cut = stopAt.load(); i + 1 < cut && !stopAt.compare_exchange_weak(cut, i + 1);) {
      }
    }
  };
  {
    const TStageClock computing(TStage::Compute);
    std::thread helper;
    try {
      helper = std::thread([&] { work(second); });
    } catch (const std::system_error&) {
      // Without a second thread this one takes every object.
    }
    const TJoin join{helper};
    work(main);
  }
  // The first object that did not end well.
  const auto bad = std::find_if(outcomes.begin(), outcomes.end(),
                                [](const TOutcome& o) { return o.Started && o.End != TObjectEnd::Done; });
  if (bad != outcomes.end() && bad->End == TObjectEnd::NoMemory) {
    // What the pass in order leaves then (the objects after it untouched,
    // their sheets marked) comes from running it in order.
    MarkUncomputed(objects);
    ClearFuelSeries(buffers_);
    buffers_.Graph.GraphSeriesCount = 0;
    return false;
  }
  std::vector<int> lanes(order.size(), -1);
  std::vector<bool> kept(order.size(), false);
  Replay(order, outcomes, in, record, passed, anyRow, failed, lanes, kept);
  if (!failed) MergeGraph(buffers_.Graph, buffers.Graph, order, lanes, kept);
  return true;
}

void TReportDriver::Replay(const std::vector<TObjReport*>& order, const std::vector<TOutcome>& outcomes,
                           const TRunInputs& in, const TRecord& second, int& passed, bool& anyRow, bool& failed,
                           std::vector<int>& lanes, std::vector<bool>& kept) {
  for (std::size_t i = 0; i < order.size() && !failed; ++i) {
    TObjReport& obj = *order[i];
    const TOutcome& o = outcomes[i];
    if (o.Started && o.End == TObjectEnd::Done) lanes[i] = o.Lane;
    if (cancelled_ || !o.Started) {
      obj.Chosen = false;  // never started, as far as the pass in order goes
      obj.Computed = false;
      continue;
    }
    current_ = ParamsOf(obj, in);
    if (o.Lane == 1) record_ = second;
    anyRow = anyRow || o.AnyRow;
    const TObjectEnd end = Tell(obj, o);
    failed = end == TObjectEnd::Failed;
    kept[i] = end == TObjectEnd::Done;
    passed += kept[i] ? 1 : 0;
  }
}

TReportDriver::TOutcome TReportDriver::ComputeObject(TObjReport& obj, TLane& lane, const TRunInputs& in, bool timed) {
  TOutcome o;
  o.Started = true;
  o.Lane = lane.Index;
  IRowSource& rows = lane.Rows;
  TRecord& record = lane.Record;
  const TReportParams& current = lane.Ctx.Current;
  try {
    if (!lane.Pass.Init(obj)) {
      o.End = TObjectEnd::NoMemory;
      return o;
    }
    if (in.Track != nullptr) in.Track->BeginObject(obj, current.Begin, current.End, in.Req->TimeBias);
    std::string filter = "MOBILE = " + std::to_string(obj.Number);
    if (!lane.Pass.InputRows()) filter += " AND FLAGS = 12";
    rows.SetFilterText(filter);
    rows.SetTimeWindow(current.Begin, current.End);
    rows.SetFiltered(true);
    {
      std::optional<TStageClock> reading;
      if (timed) reading.emplace(TStage::Read);
      rows.First();
    }
    o.AnyRow = !rows.Eof();

    std::optional<TStageClock> computing;
    if (timed) computing.emplace(TStage::Compute);
    while (!rows.Eof()) {
      const bool navigation = DecodeRow(rows, lane.Pass.InputRows(), record);
      o.Limit |= lane.Pass.Step(obj, record, navigation);
      if (in.Track != nullptr && navigation && record.Fresh && IsUsablePosition(record.Lat, record.Lon)) {
        in.Track->Fix(record);
      }
      if (lane.Pump != nullptr) lane.Pump->Tick();
      if (cancel_.load(std::memory_order_relaxed)) break;
      rows.Next();
    }
    if (cancel_.load(std::memory_order_relaxed)) {
      // Half an object's rows would read as a whole report of it.
      rows.SetFiltered(false);
      o.End = TObjectEnd::Cancelled;
      return o;
    }
    if (!lane.Pass.Close(obj)) {
      o.End = TObjectEnd::NoMemory;
      return o;
    }
    if (in.Track != nullptr) in.Track->EndObject(obj, in.Areas);
    obj.Computed = true;
    rows.SetFiltered(false);
    return o;
  } catch (...) {
    o.End = TObjectEnd::Failed;
    o.Error = CalcErrorText(obj.Number, record.Time);
    return o;
  }
}

TReportDriver::TObjectEnd TReportDriver::Tell(TObjReport& obj, const TOutcome& o) {
  switch (o.End) {
    case TObjectEnd::NoMemory: services_.ShowError(kNoMemoryFull); break;
    case TObjectEnd::Failed: services_.ShowError(o.Error); break;
    case TObjectEnd::Cancelled:
      cancelled_ = true;
      obj.Chosen = false;
      break;
    case TObjectEnd::Done:
      if (o.Limit) {
        services_.ShowWarning("Превышен лимит событий в отчете для объекта №" + std::to_string(obj.Number) +
                              "\r\nОтчет будет отображен не полностью");
      }
      break;
  }
  return o.End;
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

#pragma once
// CalcReports: one pass over every chosen object's rows through the chosen
// calculators, then the sheet writers, then the hand-over. Every outcome
// reaches the user as a message box or as the workbook.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/buffers.h"
#include "calc/obj_report.h"
#include "core/record.h"
#include "core/report_mask.h"
#include "core/report_params.h"
#include "core/request_params.h"

namespace vedograf {

class IRowSource;
class IUserServices;
class IReportOutput;
class TControlPointList;
class TMemory;
class ITrackSink;
class TObjectPass;
struct TPassView;

// What one run reads and writes; owned by the caller, which must keep it alive
// and unchanged while Busy() is true.
struct TRunInputs {
  TObjReports* Objects = nullptr;       // ObjReports; Chosen marks the objects to compute
  IRowSource* Rows = nullptr;           // the log dataset
  const TRequestParams* Req = nullptr;  // filled by the request
  const TReportParams* RequestParams = nullptr;
  const TPersonalParams* Personal = nullptr;  // job-file intervals; may be empty
  const TControlPointList* Areas = nullptr;   // may be null when no area is chosen
  ITrackSink* Track = nullptr;                // gets the fixes, stops and excesses; may be null
};

class TReportDriver {
 public:
  TReportDriver(IUserServices& services, IReportOutput& output, TMemory& memory);

  // Runs a whole report for `mask`. Returns false without doing anything when
  // a run is already in progress (a window message let through by the row
  // loop may try to start another) or the mask is 0; true otherwise.
  bool CalcReports(TReportMask mask, const TRunInputs& in);

  // A run is in progress: its objects, rows and buffers must not be released.
  bool Busy() const { return busy_; }

  // The last run read no row at all, for any of its objects, and wrote its
  // workbook anyway (empty): the faces tell the user once it is handed over.
  bool NoRowsInLastRun() const { return noRows_; }
  // Asks the run in progress (or the next one) to stop after its current
  // row; safe from a signal handler. The unfinished object is dropped, the finished ones are
  // written when KeepPartial holds, and "Отчет прерван пользователем" is told.
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  // The last run was stopped by Cancel.
  bool Cancelled() const { return cancelled_; }
  bool KeepPartial = true;
  // Objects computed at once. With 2 a second thread takes objects too, when
  // the row source gives a second cursor, no track is made and the memory is
  // the default one (a test's failing allocator counts allocations in order);
  // what is computed, written and told is the same as with 1.
  int Threads = 1;
  // What the faces set: two when the machine has a second core.
  static int MachineThreads();

  // CurrentParams as the last run left it.
  const TReportParams& CurrentParams() const { return current_; }
  // The run's record, as the last decoded row left it.
  const TRecord& LastRecord() const { return record_; }

 private:
  enum class TObjectEnd { Done, Cancelled, NoMemory, Failed };
  // How one object's pass ended, before anything is told.
  struct TOutcome {
    bool Started = false;
    TObjectEnd End = TObjectEnd::Done;
    bool Limit = false;   // an event buffer filled up
    bool AnyRow = false;  // the object had a row in its interval
    std::string Error;    // the message of a Failed end
    int Lane = 0;         // which thread computed it
  };
  struct TLane;

  // Tells the outcomes of a pass on two threads in object order, as the pass
  // in order would have, and leaves the objects as it would: which thread
  // computed each finished object (-1: none) and which are kept.
  void Replay(const std::vector<TObjReport*>& order, const std::vector<TOutcome>& outcomes, const TRunInputs& in,
              const TRecord& second, int& passed, bool& anyRow, bool& failed, std::vector<int>& lanes,
              std::vector<bool>& kept);
  // One object's rows through the calculators of `lane`; tells nothing.
  TOutcome ComputeObject(TObjReport& obj, TLane& lane, const TRunInputs& in, bool timed);
  // Tells what an outcome calls for; returns its end.
  TObjectEnd Tell(TObjReport& obj, const TOutcome& o);
  // The sequential pass over the chosen objects; false when it failed.
  bool CalcInOrder(TObjReports& objects, TLane& lane, const TRunInputs& in, int total, int& passed, bool& anyRow);
  // The same on two threads; false when it cannot (then nothing was
  // computed) and `failed` when the pass failed.
  bool CalcInTwo(TObjReports& objects, TLane& main, const TRunInputs& in, TReportMask calcMask, int& passed,
                 bool& anyRow, bool& failed);
  // The workbooks of the computed objects: one per object with an interval
  // of its own, then one for the rest.
  void WriteReports(TObjReports& objects, const TRunInputs& in, const TPersonalParams& personal, TReportMask mask);

  IUserServices& services_;
  IReportOutput& output_;
  TMemory& memory_;
  TEventBuffers buffers_;
  TReportParams current_;
  TRecord record_;
  bool busy_ = false;
  bool noRows_ = false;
  std::atomic<bool> cancel_{false};
  bool cancelled_ = false;
};

}  // namespace vedograf

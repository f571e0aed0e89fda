#pragma once
// What a face of the program holds between runs: the open log and its
// objects, the control areas, the request and the personal intervals. The
// window keeps one while it is open, the headless command one for its run;
// both start every run through it, so a run is wired the same way in both.

#include <string>

#include "areas/control_point.h"
#include "core/report_params.h"
#include "core/request_params.h"
#include "db/open_base.h"
#include "run/request.h"

namespace vedograf {

// How the questions and the job file are taken in a run.
struct TJobOptions {
  bool AutoMode = false;       // unattended: the questions are taken as Yes
  std::string AutoFileName;    // the job file; empty when none
  bool AutoFileGiven = false;
  bool StrictJobFile = false;  // a job file not read whole refuses the run
};

struct TReportSession {
  db::TBaseState Base;
  TControlPointList Areas;
  TRequestParams Req;
  TReportParams RequestParams;
  TPersonalParams Personal;

  // Reads `form` into the request and, when it stands, starts the run.
  TRequestOutcome Run(TFormState& form, IUserServices& services, const TJobOptions& job, const TRunStarter& start);
};

}  // namespace vedograf

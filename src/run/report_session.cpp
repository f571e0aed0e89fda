/*
 * Wires one run: the session's log, objects, areas, request and intervals, plus the job options,
 * go into a request context for CalcButtonClick.
 */
#include "run/report_session.h"

namespace vedograf {

TRequestOutcome TReportSession::Run(TFormState& form, IUserServices& services, const TJobOptions& job,
                                    const TRunStarter& start) {
  TRequestContext ctx{form, services, Base.Objects, &Areas, Base.Database.get(), Req, RequestParams,
                      Personal, job.AutoMode, job.AutoFileName, job.AutoFileGiven};
  // With this set, a job file that is not read whole or that names objects missing from the log
  // refuses the run.
  ctx.StrictJobFile = job.StrictJobFile;
  return CalcButtonClick(ctx, start);
}

}  // namespace vedograf

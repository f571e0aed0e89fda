/*
 * Sets up a track export run. The constructor leaves only the stop and speed-excess boxes ticked
 * in the form. Starter wraps the standard driver starter so that each run builds a TTrackExport,
 * hands it to the driver through the run inputs, finishes it and records the files written.
 * Failures are shown through the user services instead of leaving the starter.
 */
#include "run/track_run.h"

#include <exception>
#include <system_error>

#include "core/user_services.h"
#include "settings/form_state.h"
#include "run/report_driver.h"

namespace vedograf {

TTrackRun::TTrackRun(TTrackFormat format, std::filesystem::path folder, bool single, TFormState& form)
    : format_(format), folder_(std::move(folder)), single_(single) {
  // ReportBoxes is not touched, so report kinds held there keep their ticks.
  form.WayCheckBox = form.DaysCheckBox = form.PowerupCheckBox = form.NavLackCheckBox = false;
  form.PointsCheckBox = form.SensorsCheckBox = form.AnalogInputsCheckBox = false;
  form.FuelCheckBox = form.LoadCheckBox = form.GraphCheckBox = false;
  form.StopsCheckBox = form.SpeedExcessCheckBox = true;
}

TRunStarter TTrackRun::Starter(TReportDriver& driver, IUserServices& services) {
  const TRunStarter inner = DriverStarter(driver, services);
  // It captures this and services by reference, so the TTrackRun and the services must outlive the
  // returned starter.
  return [this, inner, &services](TReportMask mask, const TRunInputs& in) {
    try {
      TTrackExport track(format_, folder_, single_);
      TRunInputs withTrack = in;
      withTrack.Track = &track;
      // Files finished before a failure are still there: name them all.
      struct TKeep {
        TTrackExport& Track;
        std::vector<std::filesystem::path>& Files;
        // The destructor runs on normal exit and during unwinding alike, so files_ is filled even
        // when inner or Finish throws. It is declared after track, so it is destroyed first, while
        // Track is still valid.
        ~TKeep() { Files = Track.Files(); }
      } keep{track, files_};
      inner(mask, withTrack);
      track.Finish();
    } catch (const std::system_error& e) {
      services.ShowError("Трек не записан в папку " + folder_.string() + ": " + e.code().message());
    } catch (const std::exception& e) {
      services.ShowError(std::string("Трек не записан: ") + e.what());
    }
  };
}

}  // namespace vedograf

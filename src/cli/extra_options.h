#pragma once
// Options of vedograf-report beyond the window's controls: a period named
// relative to the clock, track files, the workbook's file name. Left unused,
// a run is exactly what it was without them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vedograf {
struct TFormState;
struct TObjReport;
class TTrackRun;
}

namespace vedograf::cli {

struct TExtraOptions {
  std::optional<std::string> Period, Now, Track, Name;
  bool TrackSingle = false;
};

extern const char* const kExtraHelp;

// Takes the option at args[i] (and its value, moving i past it) when it is
// one of these; `ok` false when its value is missing.
bool TakeExtraOption(const std::vector<std::string>& args, std::size_t& i, TExtraOptions& o, bool& ok);

// Conflicts among the options; an error text, empty when there is none.
std::string CheckExtraOptions(const TExtraOptions& o, bool fromOrToGiven);

// Puts the interval named by --period (at --now or the current moment) into
// the form's pickers, in the settings' time zone and shift start. An error
// text, empty on success or when no period is given.
std::string ApplyPeriod(const TExtraOptions& o, TFormState& form);

// The workbook name --name makes of its template: {from} and {to} become
// the interval's local bounds ("yyyy-mm-dd hh-nn"), {object} the object's
// number. False (an error text in `name`) for another placeholder, an
// unclosed brace or a "/".
bool ExpandName(const std::string& pattern, double from, double to, const std::string& object, std::string& name);

// Runs `run` as --name asks: once with the workbook's file named after the
// template, or, when the template holds {object}, once for each selected
// object with only that object selected. Without --name, once as it is.
// `run` says whether the request went ahead; so does the result (any run).
// An error text in `error` stops it before any run.
bool RunNamed(const TExtraOptions& o, TFormState& form, const std::vector<TObjReport>& objects,
              const std::filesystem::path& folder, std::filesystem::path& outputFile,
              const std::function<bool()>& run, std::string& error);

// The track run --track asks for, writing to `folder`; null without --track.
std::unique_ptr<TTrackRun> MakeTrackRun(const TExtraOptions& o, const std::filesystem::path& folder, TFormState& form);

}  // namespace vedograf::cli

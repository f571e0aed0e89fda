#pragma once
// Options of vedograf-report beyond the window's controls: a period named
// relative to the clock, track files, the workbook's file name. Left unused,
// a run is exactly what it was without them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vedograf {
struct TFormState;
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

}  // namespace vedograf::cli

/*
 * Implements the command's extra options in the order a run uses them. TakeExtraOption collects
 * each option into TExtraOptions during parsing, and CheckExtraOptions refuses conflicting
 * combinations. ApplyPeriod turns --period into the form's pickers. RunNamed names the workbook
 * file from the --name template before each run, and MakeTrackRun builds the writer that replaces
 * the workbook. Errors come back as bilingual texts, not exit statuses, so the caller chooses the
 * status.
 */
#include "cli/extra_options.h"

#include <algorithm>
#include <cmath>

#include "calc/obj_report.h"
#include "core/datetime.h"
#include "core/day_parts.h"
#include "core/time_zone.h"
#include "settings/form_state.h"
#include "run/relative_period.h"
#include "run/track_run.h"

namespace vedograf::cli {

// Printed after the main help text, so its lines continue that list of options, Russian and
// English side by side.
const char* const kExtraHelp =
    "\n"
    "  --period P            интервал относительно текущего момента, в часовом поясе настроек,\n"
    "                        сутки от начала смены, неделя с понедельника:\n"
    "                        interval relative to now, in the settings' time zone, days from the\n"
    "                        shift start, weeks from Monday:\n"
    "                        today, yesterday, last-24h, this-week, last-week, this-month,\n"
    "                        last-month, last-shift (не вместе с --from/--to / not with --from/--to)\n"
    "  --now \"dd.mm.yyyy hh:mm\"  текущий момент для --period (местное время или ISO 8601 с Z)\n"
    "                        the moment --period counts from (local time, or ISO 8601 with Z)\n"
    "  --track gpx|kml|geojson  записать треки (точки маршрута, остановки, превышения скорости)\n"
    "                        вместо книги, по файлу на объект / write tracks (route fixes, stops,\n"
    "                        speed excesses) instead of a workbook, one file per object\n"
    "  --track-single        все треки в одном файле / all tracks in one file\n"
    "  --name TEMPLATE       имя книги: {from}, {to} (yyyy-mm-dd hh-nn), {object} (книга на объект)\n"
    "                        workbook name: {from}, {to}, {object} (one workbook per object)\n";

bool TakeExtraOption(const std::vector<std::string>& args, std::size_t& i, TExtraOptions& o, bool& ok) {
  const std::string& a = args[i];
  // Takes the next argument as the value and moves i onto it. With none left, ok turns false but
  // the option still counts as recognised, so the caller reports a missing value rather than an
  // unknown option.
  auto value = [&](std::optional<std::string>& slot) {
    ok = i + 1 < args.size();
    if (ok) slot = args[++i];
  };
  ok = true;
  if (a == "--period") value(o.Period);
  else if (a == "--now") value(o.Now);
  else if (a == "--track") value(o.Track);
  else if (a == "--name") value(o.Name);
  else if (a == "--track-single") o.TrackSingle = true;
  else return false;
  return true;
}

std::string CheckExtraOptions(const TExtraOptions& o, bool fromOrToGiven) {
  TRelativePeriod period{};
  // The period is parsed first, so an unknown name is reported even when it also clashes with
  // --from/--to.
  if (o.Period && !ParseRelativePeriod(*o.Period, period)) return "неизвестный период / unknown period: " + *o.Period;
  if (o.Period && fromOrToGiven) return "--period и --from/--to вместе / both given";
  if (o.Now && !o.Period) return "--now без --period / --now needs --period";
  if (o.Track && *o.Track != "gpx" && *o.Track != "kml" && *o.Track != "geojson") {
    return "неизвестный формат трека / unknown track format: " + *o.Track;
  }
  if (o.TrackSingle && !o.Track) return "--track-single без --track / --track-single needs --track";
  if (o.Track && o.Name) return "--name относится к книгам, не к трекам / --name is for workbooks, not tracks";
  return {};
}

std::string ApplyPeriod(const TExtraOptions& o, TFormState& form) {
  if (!o.Period) return {};
  TRelativePeriod period{};
  ParseRelativePeriod(*o.Period, period);
  const double bias = TimeBiasFromControls(form.TimeZoneControls());
  // Without --now the period counts from the current UTC moment; a --now text is read with the
  // same settings' bias.
  double now = CurrentUtc();
  if (o.Now && !ParseClock(*o.Now, bias, now)) return "неверное время / bad time: " + *o.Now;
  // Both bounds come back as local times, and each fills a date picker and a time picker pair, as
  // --from and --to do.
  const TLocalInterval local = ResolveRelativePeriod(now, bias, form.ShiftDateTimePicker, period);
  PickMoment(local.Begin, form.SDDateTimePicker, form.STDateTimePicker);
  PickMoment(local.End, form.FDDateTimePicker, form.FTDateTimePicker);
  return {};
}

bool ExpandName(const std::string& pattern, double from, double to, const std::string& object, std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '/' outside a placeholder fails the whole name at once, whatever follows it.
    if (pattern[i] == '/') {
      name = "в имени книги нет места для \"/\" / no \"/\" in a workbook name";
      return false;
    }
    if (pattern[i] != '{') {
      out += pattern[i];
      continue;
    }
    // An unclosed brace leaves the key empty, which falls to the unknown-placeholder error, so i
    // never takes npos.
    const std::size_t close = pattern.find('}', i);
    const std::string key = close == std::string::npos ? std::string() : pattern.substr(i + 1, close - i - 1);
    if (key == "from") out += FormatDateTime("yyyy-mm-dd hh-nn", from);
    else if (key == "to") out += FormatDateTime("yyyy-mm-dd hh-nn", to);
    else if (key == "object") out += object;
    else {
      name = "неизвестная подстановка в имени книги / unknown placeholder in the name: " + pattern.substr(i);
      return false;
    }
    i = close;
  }
  if (out.empty()) {
    name = "пустое имя книги / empty workbook name";
    return false;
  }
  // The workbook writer would take a dot in a bound's text for an extension.
  if (out.size() < 5 || out.compare(out.size() - 5, 5, ".xlsx") != 0) out += ".xlsx";
  name = out;
  return true;
}

bool RunNamed(const TExtraOptions& o, TFormState& form, const std::vector<TObjReport>& objects,
              const std::filesystem::path& folder, std::filesystem::path& outputFile,
              const std::function<bool()>& run, std::string& error) {
  if (!o.Name) return run();
  const double from = PickedMoment(form.SDDateTimePicker, form.STDateTimePicker);
  const double to = PickedMoment(form.FDDateTimePicker, form.FTDateTimePicker);
  std::string name;
  // This first expansion, with an empty object, checks the template before any run; an error stops
  // here with nothing run.
  if (!ExpandName(*o.Name, from, to, "", name)) {
    error = name;
    return false;
  }
  if (o.Name->find("{object}") == std::string::npos) {
    outputFile = folder / name;
    return run();
  }
  // The selection is copied because each pass below overwrites it, and it is put back after the
  // last pass.
  const std::vector<bool> chosen = form.ObjectsListBox.Selected;
  // Nothing selected: the request refuses it as it would without --name.
  if (std::find(chosen.begin(), chosen.end(), true) == chosen.end()) return run();
  bool ran = false;
  // Each selected object gets its own run, with only that object selected and its number in the
  // file name. The result is true when any of these runs went ahead.
  for (std::size_t i = 0; i < chosen.size() && i < objects.size(); ++i) {
    if (!chosen[i]) continue;
    ExpandName(*o.Name, from, to, std::to_string(objects[i].Number), name);
    form.ObjectsListBox.Selected.assign(chosen.size(), false);
    form.ObjectsListBox.Selected[i] = true;
    outputFile = folder / name;
    ran |= run();
  }
  form.ObjectsListBox.Selected = chosen;
  return ran;
}

std::unique_ptr<TTrackRun> MakeTrackRun(const TExtraOptions& o, const std::filesystem::path& folder, TFormState& form) {
  TTrackFormat format{};
  if (!o.Track || !ParseTrackFormat(*o.Track, format)) return nullptr;
  // An empty folder means the current directory.
  return std::make_unique<TTrackRun>(format, folder.empty() ? std::filesystem::path(".") : folder, o.TrackSingle,
                                     form);
}

}  // namespace vedograf::cli

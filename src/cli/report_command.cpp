#include "cli/report_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "areas/area_files.h"
#include "core/version.h"
#include "areas/control_point.h"
#include "calc/memory.h"
#include "cli/console_services.h"
#include "cli/extra_options.h"
#include "core/report_mask.h"
#include "core/stage_times.h"
#include "db/open_base.h"
#include "settings/form_state.h"
#include "run/report_driver.h"
#include "run/track_run.h"
#include "run/report_session.h"
#include "run/request.h"
#include "settings/date_text.h"
#include "settings/settings_file.h"
#include "sheet/workbook_output.h"

namespace vedograf::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "vedograf-report — отчеты Ведографа без окна / Vedograf reports without a window\n"
    "\n"
    "vedograf-report [--settings FILE] [--db FILE] [--password TEXT | --password-file FILE]\n"
    "                [--areas FILE] [--job FILE] [--from \"dd.mm.yyyy hh:mm\"] [--to \"dd.mm.yyyy hh:mm\"]\n"
    "                [--objects N,N,...|all] [--out DIR] [--partial] [--list] [--list-reports]\n"
    "                [--timings] [--threads 1|2] [--version]\n"
    "\n"
    "  --settings FILE       файл настроек вместо файла окна (vedograf.ini рядом с программой\n"
    "                        или в ~/.config/vedograf); не записывается никогда\n"
    "                        settings file instead of the window's; it is never written\n"
    "  --db FILE             база данных .mdb / the .mdb log database\n"
    "  --password TEXT       пароль базы / database password\n"
    "  --password-file FILE  пароль из первой строки файла (не виден в списке процессов)\n"
    "                        password from the file's first line (kept out of the process list)\n"
    "  --areas FILE          контрольные районы (.mrk или .obj) / control areas (.mrk or .obj)\n"
    "  --job FILE            файл заданий с интервалами объектов / job file with per-object intervals\n"
    "  --from, --to          начало и конец интервала (местное время по настройкам):\n"
    "                        \"дд.мм.гггг чч:мм\", \"гггг-мм-дд\", \"гггг-мм-ддTчч:мм\", \"гггг-мм-дд чч:мм\"\n"
    "                        start and end of the interval (local time as the settings say)\n"
    "  --objects N,N,...|all объекты отчета вместо сохраненного выбора\n"
    "                        objects to report instead of the saved selection\n"
    "  --out DIR             папка для книг (иначе ReportsFolder настроек); если в нее\n"
    "                        нельзя записать, книга не сохраняется в другом месте\n"
    "                        folder for the workbooks (else the settings' ReportsFolder);\n"
    "                        when it cannot be written, nothing is saved elsewhere\n"
    "  --partial             после SIGINT/SIGTERM записать готовые объекты (иначе книги нет)\n"
    "                        after SIGINT/SIGTERM write the finished objects (else no workbook)\n"
    "  --list                вывести список объектов, строку \"--\" и список районов и выйти\n"
    "                        print the objects, a line \"--\" and the areas, then exit\n"
    "  --list-reports        вывести отчеты: имя, выбран ли настройками (1/0), ключ настроек,\n"
    "                        название, по строке через табуляцию, и выйти\n"
    "                        print the reports: name, chosen by the settings (1/0), settings key,\n"
    "                        caption, one tab-separated line each, then exit\n"
    "  --timings             время чтения, расчета, заполнения и записи книг в stderr\n"
    "  --threads 1|2         объекты считаются в один или два потока (по умолчанию два, если ядер два и больше)\n"
    "                        time spent reading, calculating, filling and saving, on stderr\n"
    "  --version             версия программы / the program's version\n"
    "  --help                эта справка / this help\n"
    "\n"
    "Пути записанных книг выводятся в stdout, сообщения — в stderr, по строке на сообщение\n"
    "(управляющие символы — как \\xHH).\n"
    "Paths of the written workbooks go to stdout, messages to stderr, one line each\n"
    "(control characters as \\xHH).\n"
    "Код выхода / exit status: 0 книга записана / workbook written, 1 запрос отклонен / request\n"
    "refused, 2 база не открыта / database not opened, 3 другая ошибка или сообщение об ошибке\n"
    "при формировании / any other failure, or an error shown while the reports were made,\n"
    "130 / 143 прерван SIGINT / SIGTERM / stopped by SIGINT / SIGTERM.\n";

struct TOptions {
  std::optional<std::string> Settings, Db, Password, PasswordFile, Areas, Job, From, To, Objects, Out, Threads;
  bool List = false;
  bool ListReports = false;
  bool Timings = false;
  bool Help = false;
  bool Version = false;
  bool Partial = false;
  TExtraOptions Extra;
};

// SIGINT / SIGTERM stop the run after its current row instead of killing
// the process half-way through a workbook.
std::atomic<int> gStopSignal{0};
std::atomic<TReportDriver*> gDriver{nullptr};

extern "C" void OnStopSignal(int sig) {
  gStopSignal.store(sig);
  if (TReportDriver* driver = gDriver.load()) driver->Cancel();
}

// Installs the handlers for its lifetime. A signal that comes before the
// run has its driver stops the run at its first row.
class TStopSignals {
 public:
  TStopSignals() {
    gStopSignal.store(0);
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~TStopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    gDriver.store(nullptr);
  }
  void Attach(TReportDriver& driver) {
    gDriver.store(&driver);
    if (gStopSignal.load() != 0) driver.Cancel();
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  struct sigaction oldInt_ = {}, oldTerm_ = {};
};

// One line of the command's own on stderr.
void Say(const std::string& text) {
  const std::string line = "vedograf-report: " + OneLine(text, true) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Fail(const std::string& text, int status = kExitFailure) {
  Say(text);
  return status;
}

// Returns an error text, empty when the options are good.
std::string ParseOptions(const std::vector<std::string>& args, TOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::optional<std::string>& slot) -> bool {
      if (i + 1 >= args.size()) return false;
      slot = args[++i];
      return true;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") o.Help = true;
    else if (a == "--list") o.List = true;
    else if (a == "--list-reports") o.ListReports = true;
    else if (a == "--version") o.Version = true;
    else if (a == "--timings") o.Timings = true;
    else if (a == "--partial") o.Partial = true;
    else if (a == "--settings") ok = value(o.Settings);
    else if (a == "--db") ok = value(o.Db);
    else if (a == "--password") ok = value(o.Password);
    else if (a == "--password-file") ok = value(o.PasswordFile);
    else if (a == "--areas") ok = value(o.Areas);
    else if (a == "--job") ok = value(o.Job);
    else if (a == "--from") ok = value(o.From);
    else if (a == "--to") ok = value(o.To);
    else if (a == "--objects") ok = value(o.Objects);
    else if (a == "--out") ok = value(o.Out);
    else if (a == "--threads") ok = value(o.Threads);
    else if (TakeExtraOption(args, i, o.Extra, ok)) {
    } else return "неизвестный параметр / unknown option: " + a;
    if (!ok) return "нет значения после / missing value after " + a;
  }
  if (o.Password && o.PasswordFile) return "--password и --password-file вместе / both given";
  if (o.Threads && *o.Threads != "1" && *o.Threads != "2") return "--threads: 1 или 2 / 1 or 2, не / not " + *o.Threads;
  return {};
}

// A Jet password is at most 20 characters: a first line much longer is no
// password, and /dev/zero or a runaway pipe must not be read to the end.
constexpr std::size_t kMaxPasswordChars = 20;

// The first line, at most kMaxPasswordChars characters; false when the file
// cannot be read or its first line is longer.
bool ReadFirstLine(const std::string& path, std::string& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buf[4 * kMaxPasswordChars + 3];
  in.read(buf, sizeof buf);
  if (in.bad()) return false;
  const std::string_view got(buf, static_cast<std::size_t>(in.gcount()));
  line = got.substr(0, got.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t chars = 0;
  for (const char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return chars <= kMaxPasswordChars && line.size() < sizeof buf - 2;
}

// "all" or numbers separated by commas; selects the items of those objects.
// Returns an error text, empty when every number names an object of the log.
std::string SelectObjects(const std::string& text, const TObjReports& objects, TListState& list) {
  list.Selected.assign(list.Items.size(), false);
  if (text == "all") {
    list.Selected.assign(list.Items.size(), true);
    return {};
  }
  std::set<std::int32_t> wanted;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    const std::int32_t n = ReadIntValue(std::string_view(text).substr(from, comma - from), -1);
    if (n < 1) {
      return "--objects: неверный список объектов \"" + text +
             "\" (номера через запятую или all) / bad object list (numbers separated by commas, or all)";
    }
    wanted.insert(n);
    from = comma + 1;
  }
  std::set<std::int32_t> unknown = wanted;
  for (std::size_t i = 0; i < objects.size() && i < list.Items.size(); ++i) {
    if (wanted.count(objects[i].Number) == 0) continue;
    list.Selected[i] = true;
    unknown.erase(objects[i].Number);
  }
  if (unknown.empty()) return {};
  std::string numbers;
  for (std::int32_t n : unknown) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
  return "--objects: нет в базе объектов / not in the log: " + numbers;
}

// "yyyy-mm-dd", optionally with "Thh:mm[:ss]" or " hh:mm[:ss]", read through
// the same checks as the day-first form.
bool TryParseIsoDateTime(std::string_view text, double& value) {
  auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > text.size()) return false;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  if (!digits(0, 4) || text.size() < 10 || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2)) {
    return false;
  }
  const std::string day = std::string(text.substr(8, 2)) + "." + std::string(text.substr(5, 2)) + "." +
                          std::string(text.substr(0, 4));
  double date = 0.0, time = 0.0;
  if (!TryParseDate(day, date)) return false;
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != ' ') return false;
    if (!TryParseTime(text.substr(11), time)) return false;
  }
  value = date + time;
  return true;
}

// The interval bound as the window's pickers hold it: the date picker takes
// the day, the time picker the time of day.
bool SetBound(const std::string& text, double& datePicker, double& timePicker) {
  double v = 0.0;
  if (!TryParseDateTime(text, v) && !TryParseIsoDateTime(text, v)) return false;
  datePicker = std::floor(v);
  timePicker = std::floor(timePicker) + (v - std::floor(v));
  return true;
}

std::string BadDate(const std::string& option, const std::string& text) {
  return option + ": не удается прочитать дату \"" + text +
         "\"; формы: \"дд.мм.гггг чч:мм\", \"гггг-мм-дд\", \"гггг-мм-ддTчч:мм\", \"гггг-мм-дд чч:мм\""
         " / cannot read the date; accepted forms as listed";
}

// Parses the command line and answers --help and --version; an exit status
// when there is nothing more to do.
std::optional<int> ReadCommandLine(const std::vector<std::string>& args, TOptions& opt) {
  if (const std::string error = ParseOptions(args, opt); !error.empty()) {
    Fail(error);
    std::fputs("vedograf-report --help\n", stderr);
    return kExitFailure;
  }
  if (opt.Help) {
    std::fputs(kHelp, stdout);
    std::fputs(kExtraHelp, stdout);
    return kExitWritten;
  }
  if (opt.Version) {
    std::fputs("vedograf-report " VEDOGRAF_VERSION "\n", stdout);
    return kExitWritten;
  }
  if (const std::string error = CheckExtraOptions(opt.Extra, opt.From || opt.To); !error.empty()) {
    Fail(error);
    return kExitRefused;
  }
  return std::nullopt;
}

// The settings: the window's file unless one is named; a named file must exist.
std::optional<int> ReadSettings(const TOptions& opt, const std::string& self, TFormState& form,
                                fs::path& settingsFile) {
  if (opt.Settings) {
    settingsFile = *opt.Settings;
    std::error_code ec;
    if (!fs::is_regular_file(settingsFile, ec)) return Fail("нет файла настроек / no settings file: " + *opt.Settings);
  } else {
    settingsFile = SettingsFilePath(fs::path(self).parent_path() / "vedograf");
  }
  std::vector<TSettingsWarning> settingsWarnings;
  if (!ReadIniData(settingsFile, form, nullptr, {}, &settingsWarnings)) {
    return Fail("файл настроек не прочитан / settings file unreadable: " + settingsFile.string());
  }
  // The window shows what it put in instead; here nobody would see it.
  for (const TSettingsWarning& w : settingsWarnings) {
    std::fprintf(stderr, "в файле настроек %s=\"%s\" не прочитано, взято %s / settings key %s unreadable, using %s\n",
                 w.Key.c_str(), w.Text.c_str(), w.Used.c_str(), w.Key.c_str(), w.Used.c_str());
  }
  return std::nullopt;
}

int ListReports(const TFormState& form) {
  for (const TReportKind& kind : kReportKinds) {
    const bool chosen = ReportBoxChecked(form, kind.Bit) && (kind.Needs == 0 || ReportBoxChecked(form, kind.Needs));
    std::printf("%.*s\t%d\t%.*s\t%.*s\n", static_cast<int>(kind.Id.size()), kind.Id.data(), chosen ? 1 : 0,
                static_cast<int>(kind.Key.size()), kind.Key.data(), static_cast<int>(kind.Caption.size()),
                kind.Caption.data());
  }
  return kExitWritten;
}

// What the command line puts over the settings: files, interval, password.
std::optional<int> ApplyOptions(const TOptions& opt, bool bareRun, const fs::path& settingsFile, TFormState& form,
                                TConsoleServices& services) {
  if (opt.Db) form.OpenDialog1.FileName = *opt.Db;
  if (opt.Areas) form.OpenDialog2.FileName = *opt.Areas;
  if (opt.From && !SetBound(*opt.From, form.SDDateTimePicker, form.STDateTimePicker)) {
    return Fail(BadDate("--from", *opt.From), kExitRefused);
  }
  if (opt.To && !SetBound(*opt.To, form.FDDateTimePicker, form.FTDateTimePicker)) {
    return Fail(BadDate("--to", *opt.To), kExitRefused);
  }
  // Everything from the settings file: say which one, and which log, so a
  // bare run on a scheduler's account can be told from the intended one.
  if (bareRun) {
    Say("файл настроек / settings file: " + settingsFile.string());
    Say("база данных / database: " + form.OpenDialog1.FileName);
  }
  if (const std::string error = ApplyPeriod(opt.Extra, form); !error.empty()) return Fail(error);
  if (opt.Password) services.Password = *opt.Password;
  if (opt.PasswordFile) {
    std::string line;
    if (!ReadFirstLine(*opt.PasswordFile, line)) return Fail("файл пароля не прочитан или пароль длиннее 20 знаков / cannot read a password of at most 20 characters from " + *opt.PasswordFile);
    services.Password = line;
  }
  return std::nullopt;
}

// Control areas, quietly as at start-up. The stored default is a dialog
// pattern ("…\*.obj"), not a file: nothing to open then.
void LoadAreas(const TOptions& opt, TFormState& form, TConsoleServices& services, TControlPointList& areas) {
  const std::string& areaFile = form.OpenDialog2.FileName;
  if (!areaFile.empty() && areaFile.find('*') == std::string::npos) {
    const int before = services.Messages();
    // Named on the command line or in the settings: an extension the
    // readers do not know is said, not passed over.
    OpenCPoints(areaFile, opt.Areas.has_value(), services, areas);
    // The reader's messages name no file: the path on a line of its own.
    if (services.Messages() != before) Say(areaFile);
  }
  form.PointsListBox.SetItems(AreaNames(areas));
  RestorePointsSelection(form.PointsListBox, form.SavedPointsText);
}

// Opens the log and chooses its objects: the named ones or the saved choice.
std::optional<int> OpenLog(const TOptions& opt, TFormState& form, TConsoleServices& services, db::TBaseState& base) {
  if (db::OpenBase(form.OpenDialog1.FileName, services, base) != 0) {
    // The system's text names no file: the path on a line of its own.
    Say(form.OpenDialog1.FileName);
    return kExitNoBase;
  }
  form.ObjectsListBox.SetItems(base.Items);
  if (opt.Objects) {
    if (const std::string error = SelectObjects(*opt.Objects, base.Objects, form.ObjectsListBox); !error.empty()) {
      return Fail(error, kExitRefused);
    }
  } else {
    RestoreObjectsSelection(form.ObjectsListBox, form.SavedObjectsText);
  }
  return std::nullopt;
}

int ListObjectsAndAreas(const TFormState& form) {
  for (const std::string& item : form.ObjectsListBox.Items) std::printf("%s\n", OneLine(item, false).c_str());
  std::printf("--\n");
  for (const std::string& item : form.PointsListBox.Items) std::printf("%s\n", OneLine(item, false).c_str());
  return kExitWritten;
}

void SetUpOutput(const TOptions& opt, const TFormState& form, TWorkbookOutput& output) {
  output.Options.OpenInDesktop = false;
  output.Options.NameFiles = true;
  if (opt.Out) {
    // A folder named on the command line is the only place: a report that
    // cannot go there fails rather than turning up somewhere else.
    output.Options.ReportsFolder = *opt.Out;
    output.Options.FallBack = false;
  } else {
    output.Options.ReportsFolder = form.ReportsFolder;
  }
  for (std::size_t n = 0; n < 5; ++n) output.InputNames[n] = form.InLabel[n];
  for (std::size_t n = 0; n < 3; ++n) output.InputNames[5 + n] = form.AnInLabel[n];
}

// The saved workbooks, one path a line, and the exit status that sums up the run.
int ReportOutcome(const TOptions& opt, const std::vector<fs::path>& saved, TReportDriver& driver, bool ran,
                  TConsoleServices& services, const db::TLogDatabase* log) {
  if (opt.Timings) {
    const TStageTimes& t = TStageTimes::Run();
    std::fprintf(stderr, "timings: read %.2f s, compute %.2f s, write %.2f s, save %.2f s\n", t.Seconds(TStage::Read),
                 t.Seconds(TStage::Compute), t.Seconds(TStage::Write), t.Seconds(TStage::Save));
    if (log && log->RowCount() > 0) {
      std::fprintf(stderr, "timings: log %zu rows, %.1f bytes per row held\n", log->RowCount(),
                   static_cast<double>(log->HeldBytes()) / static_cast<double>(log->RowCount()));
    }
  }
  // One path a line: a line break in a folder name must not split it.
  for (const fs::path& file : saved) std::printf("%s\n", OneLine(file.string(), false).c_str());
  std::fflush(stdout);
  if (driver.Cancelled()) return 128 + gStopSignal.load();
  if (!ran) return kExitRefused;
  if (saved.empty()) return kExitFailure;
  return services.Errors() != 0 ? kExitFailure : kExitWritten;
}

int RunReports(const TOptions& opt, TFormState& form, TConsoleServices& services, TReportSession& session,
               TStopSignals& stopSignals) {
  TWorkbookOutput output(services);
  SetUpOutput(opt, form, output);
  std::unique_ptr<TTrackRun> track = MakeTrackRun(opt.Extra, output.Options.ReportsFolder, form);
  TReportDriver driver(services, track ? static_cast<IReportOutput&>(*track) : output, TMemory::Default());
  driver.KeepPartial = opt.Partial;
  driver.Threads = opt.Threads ? std::stoi(*opt.Threads) : TReportDriver::MachineThreads();
  stopSignals.Attach(driver);
  struct TDetach {
    ~TDetach() { gDriver.store(nullptr); }  // before the driver goes
  } detach;
  // Unattended; a job file not read whole refuses the run.
  const TJobOptions job{true, opt.Job.value_or(""), opt.Job.has_value(), true};
  std::vector<fs::path> saved;
  std::string nameError;
  const bool ran = RunNamed(opt.Extra, form, session.Base.Objects, output.Options.ReportsFolder, output.Options.OutputFile, [&] {
    const TRequestOutcome outcome =
        session.Run(form, services, job, track ? track->Starter(driver, services) : DriverStarter(driver, services));
    if (!outcome.Ran) return false;
    for (const fs::path& file : track ? track->Files() : output.SavedFiles()) {
      if (std::find(saved.begin(), saved.end(), file) == saved.end()) saved.push_back(file);
    }
    return outcome.Ran;
  }, nameError);
  if (!nameError.empty()) Fail(nameError);
  return ReportOutcome(opt, saved, driver, ran, services, session.Base.Database.get());
}

}  // namespace

int RunReportCommand(const std::vector<std::string>& args, const std::string& self) {
  TOptions opt;
  if (const std::optional<int> status = ReadCommandLine(args, opt)) return *status;

  TStopSignals stopSignals;
  TConsoleServices services;
  TFormState form;
  fs::path settingsFile;
  if (const std::optional<int> status = ReadSettings(opt, self, form, settingsFile)) return *status;
  if (opt.ListReports) return ListReports(form);
  if (const std::optional<int> status = ApplyOptions(opt, args.empty(), settingsFile, form, services)) return *status;

  TReportSession session;
  LoadAreas(opt, form, services, session.Areas);
  if (const std::optional<int> status = OpenLog(opt, form, services, session.Base)) return *status;
  if (opt.List) return ListObjectsAndAreas(form);
  return RunReports(opt, form, services, session, stopSignals);
}

}  // namespace vedograf::cli

/*
 * Drives a report run through the in-process spreadsheet engine held in app_. ExcelInit creates
 * the engine and picks the template name from its version. MakeReport opens a workbook from that
 * template, deletes the sheets of kinds left out and calls the sheet writers. ShowExcel saves
 * every open workbook through SaveOne into the first folder that takes it, under a name not yet
 * taken, then releases the engine and can open the files. MakeReport needs a successful ExcelInit,
 * and after ShowExcel or QuitExcel the handle is null until ExcelInit runs again.
 */
#include "sheet/workbook_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include "core/datetime.h"
#include "core/new_file.h"
#include "core/program_files.h"
#include "core/stage_times.h"
#include "sheet/cell_ref.h"
#include "sheet/cell_write.h"

namespace vedograf {

namespace fs = std::filesystem;

// std::from_chars reads only '.' as the decimal point and ignores the locale, so a comma is turned
// into a point first. "16.0" gives 16 and "Отчет.xltx". "11,5" becomes 11.5 and "Отчет.xlt". "12
// beta" stops before the end and counts as 0, as does an empty text.
std::string TemplateNameForVersion(std::string_view version) {
  std::string text(version);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  double number = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), number);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) number = 0;
  return number >= 12 ? "Отчет.xltx" : "Отчет.xlt";
}

fs::path FindTemplate(const std::string& name, const fs::path& preferred) {
  // A folder the caller names is the only place looked at.
  if (!preferred.empty()) return preferred / name;
  return FindProgramFile(name, {"share"});
}

// The first XDG_DOCUMENTS_DIR line that yields an absolute path other than home wins. A missing
// file reads as empty and gives home/Documents. With HOME=/home/u, "$HOME/Docs" becomes
// /home/u/Docs.
fs::path DocumentsFolder() {
  const char* homeEnv = std::getenv("HOME");
  // An unset or empty HOME falls back to the temporary folder, which then also stands in for
  // "$HOME" and the default.
  const fs::path home = homeEnv != nullptr && *homeEnv != '\0' ? fs::path(homeEnv) : fs::temp_directory_path();
  const char* configEnv = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = configEnv != nullptr && *configEnv != '\0' ? fs::path(configEnv) : home / ".config";
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
    // "$HOME/" alone means the user switched the folder off.
    if (!value.empty() && value.front() == '/' && fs::path(value) != home) return fs::path(value);
  }
  return home / "Documents";
}

TWorkbookOutput::TWorkbookOutput(IUserServices& services, TSheetWriters writers)
    : services_(services), writers_(std::move(writers)) {}

TWorkbookOutput::~TWorkbookOutput() = default;

// The engine is created once per run. A later call reuses it and only recomputes the template
// name. A constructor failure is reported and returns 1 with app_ still null.
int TWorkbookOutput::ExcelInit() {
  if (!app_) {
    try {
      app_ = std::make_unique<TExcelApp>();
    } catch (const std::exception&) {
      services_.ShowError("Невозможно открыть Microsoft Excel!\nВозможно Excel не установлен на компьютере.");
      return 1;
    }
  }
  templateName_ = TemplateNameForVersion(app_->Version());
  return 0;
}

void TWorkbookOutput::MakeReport(const TRunView& run, int count, TReportMask mask) {
  if (!app_) throw TOleError(kErrGeneric, "Нет соединения с приложением");
  const fs::path path = FindTemplate(templateName_, Options.TemplateFolder);
  TWorkbook* book = nullptr;
  try {
    // On failure the error is shown, with the path only when NameFiles is set, and nothing is
    // written.
    book = &app_->Open(path);
  } catch (const std::exception&) {
    std::string text = "Ошибка открытия шаблона отчета!";
    if (Options.NameFiles) text += "\r\n" + path.string();
    services_.ShowError(text);
    return;
  }
  // Turned back on in ShowExcel before the workbooks are saved.
  app_->ScreenUpdating = false;
  // The kinds added after the first twelve never leave a sheet behind when
  // they are off: a workbook without them is the one it always was.
  DeleteSheets((mask & kMaskDeleteSheets) != 0 ? mask : mask | kPlacedReportBits);

  // The object count comes from the run itself, while `count` is passed through unchanged.
  const TSheetJob job{*book, run, static_cast<int>(run.Objects.size()), count, InputNames, mask};
  for (const TReportKind& kind : kReportKinds) {
    // Writers run in kReportKinds order, and each gets the whole mask, not just its own bit.
    if ((mask & kind.Bit) != 0) writers_.Write(kind, job, mask);
  }
  for (TSheet* sheet : book->Sheets()) {
    // One warning for each sheet whose writer recorded rows that did not fit within kMaxRows.
    if (sheet->Meta.RowsCut > 0) {
      services_.ShowWarning("Лист «" + sheet->Name() + "»: " + std::to_string(sheet->Meta.RowsCut) +
                            " строк отчета не поместились (на листе не больше " + std::to_string(kMaxRows) +
                            " строк)\r\nОтчет будет отображен не полностью");
    }
  }
  app_->Worksheets(1).Select();
}

void TWorkbookOutput::DeleteSheets(TReportMask mask) {
  // Alerts are off only while sheets are deleted, so the deletions raise no prompts.
  app_->DisplayAlerts = false;
  for (const TReportKind& kind : kReportKinds) {
    if ((mask & kind.Bit) != 0) continue;
    for (std::string_view name : kind.Sheets) {
      // Each non-empty name is looked up as a range, and its whole worksheet is deleted.
      if (!name.empty()) app_->Range(name).Worksheet().Delete();
    }
    // The chart sheet follows the data it draws.
    if (kind.DeletesChart) app_->Charts(1).Delete();
  }
  app_->DisplayAlerts = true;
}

namespace {

void OpenWithDesktop(const fs::path& file) {
  // Detached through an intermediate child so that no zombie is left and the
  // spreadsheet application outlives us.
  const pid_t child = ::fork();
  // When fork fails, nothing is opened and nothing is reported.
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    // Only the grandchild runs xdg-open. If execvp returns, it falls through to _exit(0) like the
    // intermediate child.
    if (::fork() == 0) {
      char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
      ::execvp("xdg-open", argv);
    }
    ::_exit(0);
  }
  // Waits only for the intermediate child, which exits at once, so this returns without waiting
  // for xdg-open.
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

namespace {

// A folder to save in and the file name there.
struct TSaveTarget {
  fs::path Folder;
  std::string Stem, Extension;
};

// Saves `book` in `target`'s folder under the first free name; returns the
// file, or empty with `reason` set.
fs::path SaveInFolder(TWorkbook& book, const TSaveTarget& target, std::string& reason) {
  const fs::path& folder = target.Folder;
  std::error_code ec;
  // Missing folders are created first. An error here becomes the reason, and no file is started.
  fs::create_directories(folder, ec);
  if (ec) {
    reason = ec.message();
    return {};
  }
  // For stem "Отчет S" and ".xlsx", n = 1 gives "Отчет S.xlsx" and n = 3 gives "Отчет S (3).xlsx".
  auto nameOf = [&](int n) {
    return folder / (target.Stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + target.Extension);
  };
  // Written in full before it gets a name; the name must not exist, so
  // no earlier report is ever replaced and a failure leaves nothing.
  fs::path current = nameOf(1);
  try {
    TNewFile file(folder);
    book.SaveTo(file.Fd(), current);
    // Publish returning false moves on to the next number. After 9999 names the loop ends with no
    // reason set, which SaveOne reads as no free file name.
    for (int n = 1; n < 10000; ++n) {
      current = nameOf(n);
      if (file.Publish(current)) return current;
    }
  } catch (const std::system_error& e) {
    // current names the last path tried, which is the first name when SaveTo itself threw.
    reason = "Не удается сохранить файл " + current.string() + ": " + e.code().message();
  } catch (const std::bad_alloc&) {
    reason = "Не удается сохранить файл " + current.string() + ": недостаточно памяти";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  return {};
}

}  // namespace

bool TWorkbookOutput::SaveOne(TWorkbook& book, const std::string& stamp, std::vector<fs::path>& failedFolders) {
  // Where to try, in order.
  std::vector<TSaveTarget> targets;
  // Empty folders and folders already listed are dropped, so the first target for a folder keeps
  // its stem and extension.
  auto add = [&](const fs::path& folder, const std::string& stem, const std::string& ext) {
    if (folder.empty()) return;
    for (const TSaveTarget& t : targets) {
      if (t.Folder == folder) return;
    }
    targets.push_back({folder, stem, ext});
  };
  const std::string stem = "Отчет " + stamp;
  if (!Options.OutputFile.empty()) {
    std::error_code aec;
    // The path is made absolute so that a bare name like "day.xlsx" still has a parent folder,
    // which add would otherwise drop as empty.
    fs::path file = fs::absolute(Options.OutputFile, aec);
    if (aec) file = Options.OutputFile;
    // For "/out/day.xls" the target is folder /out, stem "day" and extension ".xls". Without an
    // extension, ".xlsx" is used.
    add(file.parent_path(), file.stem().string(), file.has_extension() ? file.extension().string() : ".xlsx");
  }
  add(Options.ReportsFolder, stem, ".xlsx");
  if (Options.FallBack) {
    add(DocumentsFolder() / "Ведограф", stem, ".xlsx");
    std::error_code tec;
    add(fs::temp_directory_path(tec) / "Ведограф", stem, ".xlsx");
  }

  struct TFailure {
    fs::path Folder;
    std::string Reason;
  };
  std::vector<TFailure> failures;
  fs::path savedAt;
  for (const TSaveTarget& target : targets) {
    bool failedBefore = false;
    // A folder that failed for an earlier workbook of the same ShowExcel is skipped, so it is
    // tried and reported once.
    for (const fs::path& f : failedFolders) failedBefore |= f == target.Folder;
    if (failedBefore) continue;
    std::string reason;
    savedAt = SaveInFolder(book, target, reason);
    if (!savedAt.empty()) break;
    if (reason.empty()) reason = "нет свободного имени файла";
    failures.push_back({target.Folder, reason});
    failedFolders.push_back(target.Folder);
  }
  // Each failure is shown as information when a later folder took the report, and as an error when
  // none did.
  for (const TFailure& f : failures) {
    const std::string text = "Невозможно сохранить отчет в папку " + f.Folder.string() + "\r\n" + f.Reason +
                             (savedAt.empty() ? std::string("\r\nОтчет не сохранен")
                                              : "\r\nОтчет сохранен в файл " + savedAt.string());
    if (savedAt.empty()) services_.ShowError(text);
    else services_.ShowInfo(text);
  }
  if (savedAt.empty()) {
    // No failures and no file means every target was empty or had failed for an earlier workbook.
    if (failures.empty()) services_.ShowError("Отчет не сохранен: нет папки для сохранения");
    return false;
  }
  saved_.push_back(savedAt);
  return true;
}

void TWorkbookOutput::ShowExcel() {
  saved_.clear();
  if (!app_) return;
  app_->ScreenUpdating = true;
  app_->Visible = true;
  const double now = Options.Now ? Options.Now() : LocalNow();
  // One stamp serves every workbook of the run, so later workbooks get " (2)", " (3)" ... when
  // SaveInFolder finds the name taken.
  const std::string stamp = FormatDateTime("yyyy-mm-dd hh-nn-ss", now);
  std::vector<fs::path> failedFolders;
  for (int i = 1; i <= app_->WorkbookCount(); ++i) {
    const TStageClock saving(TStage::Save);
    SaveOne(app_->Workbook(i), stamp, failedFolders);
  }
  // The handle goes before anything can fail: after the hand-over the run
  // holds nothing.
  app_.reset();
  if (!Options.OpenInDesktop) return;
  if (Options.Opener) {
    // With an opener set, each saved file goes to it whether or not a display exists.
    for (const fs::path& p : saved_) Options.Opener(p);
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool haveDisplay = (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!haveDisplay) return;
  for (const fs::path& p : saved_) OpenWithDesktop(p);
}

void TWorkbookOutput::QuitExcel() {
  if (!app_) return;
  try {
    // Exceptions from Quit are swallowed, and the handle is reset anyway, so a later ExcelInit
    // starts a fresh engine.
    app_->Quit();
  } catch (...) {
  }
  app_.reset();
}

}  // namespace vedograf

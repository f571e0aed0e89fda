// The actions of the buttons and menus: opening the log and the area file
// into their lists, the run, and the notice of the saved workbooks.

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

#include "app/aux_windows.h"
#include "app/main_window.h"
#include "app/qt_user_services.h"
#include "areas/area_files.h"
#include "run/request.h"
#include "settings/settings_file.h"
#include "sheet/workbook_output.h"

namespace vedograf::app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// "Все файлы (*.*)|*.*|База данных Access (*.mdb)|*.mdb" as the file
// dialog's filters. "*.*" stands for every file, with or without a dot.
QStringList DialogFilters(std::string_view filter) {
  // Splits the filter text at '|' into alternating name and pattern entries; the loop keeps only
  // the names at even indexes and stops when a name has no pattern after it, so "A|a|B" gives one
  // filter and the trailing "B" is dropped.
  QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    // Qt reads a name filter's pattern from the parentheses in its name, and "*.*" there would
    // match only names containing a dot, so the caption's "(*.*)" becomes "(*)".
    if (parts[i + 1] == QStringLiteral("*.*")) name.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
    out << name;
  }
  return out;
}

// Runs one of the two open dialogs over `state`; true when a file was chosen.
bool RunOpenDialog(QWidget* parent, const char* name, std::string_view filter, TOpenDialogState& state) {
  QFileDialog dialog(parent);
  dialog.setObjectName(name);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = DialogFilters(filter);
  dialog.setNameFilters(filters);
  // FilterIndex counts from 1; zero or an index past the list leaves the dialog on its first
  // filter.
  if (state.FilterIndex >= 1 && state.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[state.FilterIndex - 1]);
  const QFileInfo current(Q(state.FileName));
  // Starts in the folder of the last chosen file while that folder still exists, and preselects
  // the file when it is still there; otherwise the home folder.
  if (!state.FileName.empty() && current.absoluteDir().exists()) {
    dialog.setDirectory(current.absolutePath());
    if (current.isFile()) dialog.selectFile(current.fileName());
  } else {
    dialog.setDirectory(QDir::homePath());
  }
  // Cancelling, or accepting with nothing selected, leaves `state` untouched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  state.FileName = dialog.selectedFiles().front().toStdString();
  // indexOf returns -1 for a filter not among ours, stored as 0, which the next opening treats as
  // no choice.
  state.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

}  // namespace

// ---- lists ----

void TForm1::FillObjectsList() {
  // The model's items are set first and the widget is filled in the same order, so widget row i
  // and model index i name the same vehicle.
  form_.ObjectsListBox.SetItems(session_.Base.Items);
  ObjectsListBox->clear();
  for (const auto& item : session_.Base.Items) ObjectsListBox->addItem(Q(item));
}

void TForm1::FillPointsList() {
  // The widget is filled from the model's items rather than from the areas, keeping rows and model
  // indexes aligned.
  form_.PointsListBox.SetItems(AreaNames(session_.Areas));
  PointsListBox->clear();
  for (const auto& item : form_.PointsListBox.Items) PointsListBox->addItem(Q(item));
}

void TForm1::RestorePointsSelection() {
  // Works on a copy, so restoring the saved selection text leaves form_ alone; only the widget
  // rows receive the result, matched by index.
  TListState state = form_.PointsListBox;
  vedograf::RestorePointsSelection(state, form_.SavedPointsText);
  for (int i = 0; i < PointsListBox->count(); ++i) PointsListBox->item(i)->setSelected(state.IsSelected(static_cast<std::size_t>(i)));
}

void TForm1::OpenBase() {
  // running_ makes a second opening, or one during a run, do nothing.
  if (running_) return;
  running_ = true;
  // Only the start-up opening makes the unattended report; one opened later
  // from the menu does not.
  const bool atStart = atStart_;
  atStart_ = false;
  SetBusy(true, true);
  // form_ is refreshed from the widgets before the core call, as for every other core call.
  form_ = PullState();
  // The same database opened again keeps the vehicles chosen in it.
  QStringList kept;
  // Selection is kept by item text, and only when the list already shows this same database.
  if (listedBase_ == form_.OpenDialog1.FileName) {
    for (const QListWidgetItem* item : ObjectsListBox->selectedItems()) kept << item->text();
  }
  // A zero result is success; any other value stops the opening after the list is refilled.
  const int rc = db::OpenBase(form_.OpenDialog1.FileName, *services_, session_.Base, options_.Provider);
  // The caption is set whatever the result, from whether a database is now open.
  setWindowTitle(Q(WindowCaption(session_.Base.Database != nullptr, form_.OpenDialog1.FileName)));
  FillObjectsList();
  // A failed opening clears listedBase_, so reopening that file later keeps no selection.
  listedBase_ = rc == 0 ? form_.OpenDialog1.FileName : std::string();
  for (int i = 0; i < ObjectsListBox->count(); ++i)
    if (kept.contains(ObjectsListBox->item(i)->text())) ObjectsListBox->item(i)->setSelected(true);
  SetBusy(false, true);
  running_ = false;
  // A close asked for while busy was put off; it happens now that running_ is false, before
  // anything else runs.
  if (closeAsked_) {
    close();
    return;
  }
  if (rc != 0) return;
  // The settings' saved selection applies only at start-up and replaces the kept one row by row.
  if (atStart) {
    TListState state = form_.ObjectsListBox;
    RestoreObjectsSelection(state, form_.SavedObjectsText);
    for (int i = 0; i < ObjectsListBox->count(); ++i) ObjectsListBox->item(i)->setSelected(state.IsSelected(static_cast<std::size_t>(i)));
  }
  ObjectPanelResize();
  // The unattended run starts only after a successful start-up opening and after the saved
  // vehicles are selected, so it reports on them.
  if (commandLine_.AutoMode && atStart) CalcButtonClick();
}

void TForm1::OpenCPoints(bool showError) {
  if (running_) return;
  // On a failed read the list and listedPoints_ stay as they were.
  if (vedograf::OpenCPoints(form_.OpenDialog2.FileName, showError, *services_, session_.Areas)) {
    FillPointsList();
    listedPoints_ = form_.OpenDialog2.FileName;
  }
}

void TForm1::BaseOpenMenuItemClick() {
  if (running_) return;
  if (RunOpenDialog(this, "OpenDialog1", kBaseDialogFilter, form_.OpenDialog1)) {
    // Cleared so an opening from the menu never starts the unattended run.
    atStart_ = false;
    OpenBase();
  }
  // Runs even when the dialog was cancelled.
  ObjectPanelResize();
}

void TForm1::CPointsOpenMenuItemClick() {
  if (running_) return;
  if (!RunOpenDialog(this, "OpenDialog2", kPointsDialogFilter, form_.OpenDialog2)) return;
  QStringList kept;
  // RunOpenDialog has already stored the new name, so this compares the newly chosen file with the
  // one the list shows.
  const bool same = listedPoints_ == form_.OpenDialog2.FileName;
  for (const QListWidgetItem* item : PointsListBox->selectedItems()) kept << item->text();
  // A failed read returns before the list is touched, keeping the old areas and their selection.
  if (!vedograf::OpenCPoints(form_.OpenDialog2.FileName, true, *services_, session_.Areas)) return;
  FillPointsList();
  listedPoints_ = form_.OpenDialog2.FileName;
  if (same) {
    // The same file again keeps the areas chosen in it.
    for (int i = 0; i < PointsListBox->count(); ++i)
      PointsListBox->item(i)->setSelected(kept.contains(PointsListBox->item(i)->text()));
  } else {
    // A different file starts with every area chosen.
    PointsListBox->selectAll();
  }
  PointsListBox->scrollToTop();
}

void TForm1::AboutMenuItemClick() { AboutBox->exec(); }

void TForm1::CalcButtonClick() {
  if (running_) return;
  form_ = PullState();
  // Only when the window made its own workbook output; an empty reports folder leaves the engine's
  // folder unchanged.
  if (workbook_ != nullptr) {
    workbook_->InputNames = {form_.InLabel[0],  form_.InLabel[1],  form_.InLabel[2],  form_.InLabel[3],
                             form_.InLabel[4],  form_.AnInLabel[0], form_.AnInLabel[1], form_.AnInLabel[2]};
    if (!form_.ReportsFolder.empty()) workbook_->Options.ReportsFolder = form_.ReportsFolder;
  }
  // Checked after the workbook settings are handed over, but before the window turns busy.
  if (session_.Base.Database == nullptr) {
    // Without a database every other message would be beside the point.
    services_->ShowWarning("Не открыта база данных.\r\nОткройте ее: Файл - Открыть базу данных...");
    return;
  }
  running_ = true;
  SetBusy(true, false);
  // Reset for each run; ReportReady reads it to choose between the status line and the box.
  openFailed_ = false;
  lastOutcome_ = session_.Run(form_, *services_, JobOptions(), DriverStarter(*driver_, *services_));
  SetBusy(false, false);
  running_ = false;
  // Disabling the button moved the focus on to "Выход": the next Space
  // would quit.
  CalcButton->setFocus(Qt::OtherFocusReason);
  if (closeAsked_) {
    close();
    return;
  }
  // No notice when the request did not run.
  if (lastOutcome_.Ran) ReportReady();
}

bool OpenWithDesktopProgram(const std::filesystem::path& file) {
  // Without xdg-open nothing is tried.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  // xdg-open says nothing useful when no program takes the type: it may
  // even hand the file to a browser. The desktop's own answer decides.
  QProcess query;
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"),
               QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")});
  // Waits up to five seconds; on a timeout or a failed query the process is killed and awaited
  // briefly so the QProcess is not destroyed while running.
  if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  // An empty answer means the desktop names no default program for .xlsx files.
  if (QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty()) return false;
  // Not waited for: true means xdg-open was started, not that a spreadsheet program opened the
  // file.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(file.string())});
}

void TForm1::ReportReady() {
  if (workbook_ == nullptr) return;
  const auto& files = workbook_->SavedFiles();
  if (files.empty()) return;
  QStringList paths;
  for (const auto& f : files) paths << QString::fromStdString(f.string());
  const QString heading = QStringLiteral("Отчет сохранен в файл");
  // The quiet status line is used only when opening on the desktop was asked for and no workbook
  // of the run failed to open.
  if (workbook_->Options.OpenInDesktop && !openFailed_) {
    statusBar()->showMessage(heading + QStringLiteral(" ") + paths.join(QStringLiteral(", ")));
    return;
  }
  QMessageBox box(QMessageBox::Information, windowTitle(), heading + QStringLiteral("\n") + paths.join(u'\n'),
                  QMessageBox::Ok, this);
  // Replaces the window title given to the constructor with the program's name.
  box.setWindowTitle(QString::fromUtf8(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())));
  box.setObjectName("ReportReadyBox");
  QPushButton* folder = box.addButton(QStringLiteral("Открыть папку"), QMessageBox::ActionRole);
  folder->setObjectName("OpenFolderButton");
  // Enter and Escape both mean OK; the folder opens only through its own button.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  services_->ExecNotice(box);
  if (box.clickedButton() == folder)
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string())));
}

}  // namespace vedograf::app

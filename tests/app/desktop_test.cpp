// The window as a desktop user meets it: where the report went, the
// questions, the focus and the close, the lists' choosing, the stopping of a
// run.

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QDateEdit>
#include <QTimeEdit>
#include <QTabWidget>
#include <QLabel>

#include "app/aux_windows.h"
#include "app/widgets.h"
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/qt_user_services.h"
#include "app_fixture.h"
#include "fleet.h"
#include "sheet/workbook_output.h"

namespace vedograf::app {
namespace {

using test::TTempDir;

// A generated log of `objects` vehicles and a settings file that chooses the
// first one and writes into out/.
struct TFleetDir {
  // Oddities are off so the generated log holds regular data only. The settings file keeps
  // OpenBase=1, so the window opens the database itself at start, and Opened waits for that. It
  // selects O0=101, the first generated object, so one object starts chosen and the count later
  // reads "1 of 4".
  explicit TFleetDir(int objects = 2) : dir("vedograf-desktop") {
    jet::TFleetOptions fleet;
    fleet.Objects = objects;
    fleet.Days = 1;
    fleet.Oddities = false;
    jet::WriteFleetDatabase(dir / "fleet.mdb", fleet);
    jet::WriteFleetAreas(dir / "fleet.mrk", dir / "fleet.obj", fleet);
    // ReportsFolder points here, and one test counts the files in this folder, so it must exist
    // and be empty before the window starts.
    std::filesystem::create_directory(dir / "out");
    test::WriteFile(dir / "vedograf.ini", "[Settings]\r\nBaseFileName=" + (dir / "fleet.mdb").string() +
                                              "\r\nPointsFileName=" + (dir / "fleet.obj").string() +
                                              "\r\nSDate=04.03.2024\r\nFDate=05.03.2024\r\nOpenBase=1\r\n"
                                              "GeneratePointReport=0\r\nReportsFolder=" +
                                              (dir / "out").string() + "\r\n[SelectedObjects]\r\nO0=101\r\n");
  }
  // The opener gets each saved report's path and returns whether it opened it. The ReportReady
  // tests show that false leads to an information box and true leads to a status-line message.
  // autoCloseMs is passed as AutoCloseMs; it defaults to 30 s, and the unattended test sets it to
  // 300 ms.
  std::unique_ptr<TForm1> Window(std::function<bool(const std::filesystem::path&)> opener,
                                 std::vector<std::string> args = {}, int autoCloseMs = 30000) {
    TStartOptions options;
    options.SettingsPath = (dir / "vedograf.ini").string();
    options.Args = std::move(args);
    options.Opener = std::move(opener);
    options.AutoCloseMs = autoCloseMs;
    return std::make_unique<TForm1>(std::move(options));
  }
  TTempDir dir;
};

// The list being filled with no run busy marks the end of the start-up database open. The wait
// gives up after 30 s.
bool Opened(TForm1& w) { return test::WaitFor([&] { return w.ObjectsListBox->count() > 0 && !w.RunInProgress(); }, 30000); }

TEST(ReportReady, WithoutASpreadsheetProgramAnInformationBoxNamesTheFile) {
  TFleetDir fleet;
  std::vector<std::filesystem::path> tried;
  auto w = fleet.Window([&](const std::filesystem::path& p) {
    tried.push_back(p);
    return false;
  });
  w->show();
  ASSERT_TRUE(Opened(*w));
  test::TBoxAnswerer answerer;
  w->CalcButtonClick();
  ASSERT_EQ(w->Workbook()->SavedFiles().size(), 1u);
  // The opener is asked once, for exactly the file that was saved.
  EXPECT_EQ(tried, w->Workbook()->SavedFiles());
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  const auto& box = answerer.Boxes.front();
  EXPECT_EQ(box.Icon, QMessageBox::Information);
  EXPECT_EQ(box.Text, "Отчет сохранен в файл\n" + tried.front().string());
  EXPECT_EQ(box.Buttons, QMessageBox::Ok);  // and the folder's own button
  // After the box is answered, focus goes back to the button that started the run.
  EXPECT_EQ(w->focusWidget(), w->CalcButton);
  w->close();
}

TEST(ReportReady, AnOpenedReportIsOnlyToldInTheStatusLine) {
  TFleetDir fleet;
  auto w = fleet.Window([](const std::filesystem::path&) { return true; });
  w->show();
  ASSERT_TRUE(Opened(*w));
  test::TBoxAnswerer answerer;
  w->CalcButtonClick();
  ASSERT_EQ(w->Workbook()->SavedFiles().size(), 1u);
  EXPECT_TRUE(answerer.Boxes.empty());
  EXPECT_TRUE(w->statusBar()->currentMessage().contains(
      QString::fromStdString(w->Workbook()->SavedFiles().front().string())));
  w->close();
}

// With "-auto" the report runs by itself at start, and with 300 ms the information box closes
// without an answer.
TEST(ReportReady, UnattendedTheBoxClosesItselfAndOnlyTheStartUpRunHappens) {
  TFleetDir fleet;
  auto w = fleet.Window([](const std::filesystem::path&) { return false; }, {"-auto"}, 300);
  w->show();
  // Nobody answers: the run still ends.
  ASSERT_TRUE(test::WaitFor([&] { return w->LastOutcome().Ran && !w->RunInProgress(); }, 60000));
  EXPECT_EQ(w->Workbook()->SavedFiles().size(), 1u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Opening the database again from the menu makes no second report.
  const auto first = w->Workbook()->SavedFiles();
  // A second open of the same database must not repeat the start-up report. The out folder still
  // holds one file.
  w->OpenBase();
  EXPECT_EQ(w->Workbook()->SavedFiles(), first);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fleet.dir / "out"), {}), 1);
  w->close();
}

TEST(ReportReady, SavedElsewhereIsAnInformationWithTheReasonInRussian) {
  // RussianReasons replaces the system's error text with a Russian phrase. For example, the ENOSPC
  // message becomes "нет места на диске", and the EACCES one is given a phrase containing
  // "недоступна".
  const QString text = RussianReasons(QStringLiteral("Не удается сохранить файл /x: ") +
                                      QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_EQ(text, QStringLiteral("Не удается сохранить файл /x: нет места на диске"));
  EXPECT_TRUE(RussianReasons(QString::fromLocal8Bit(std::strerror(EACCES))).contains(QStringLiteral("недоступна")));
  QWidget owner;
  TQtUserServices services(&owner, nullptr, nullptr);
  services.InfoAutoCloseMs = 100;
  // With InfoAutoCloseMs at 100 this box closes by itself, so the call returns without anyone
  // answering.
  services.ShowInfo("Невозможно сохранить отчет в папку /x\r\nОтчет сохранен в файл /y");  // closes by itself
  test::TBoxAnswerer answerer;
  // At 0 the box waits for an answer, which the answerer gives and records.
  services.InfoAutoCloseMs = 0;
  services.ShowInfo("Отчет сохранен в файл /y");
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Icon, QMessageBox::Information);
}

// An output that, once the run holds it, does what `during` says and lets
// the window's messages run, as a click in the middle of the rows would.
class TInterruptingOutput : public IReportOutput {
 public:
  std::function<void()> during;
  TForm1* Window = nullptr;
  int Reports = 0;
  // ExcelInit runs `during`, then pumps the window's messages. A close or a Cancel click queued by
  // `during` is therefore handled inside the run, before any report is made. It returns 0.
  int ExcelInit() override {
    if (during) during();
    Window->Services().PumpMessages();
    return 0;
  }
  // Reports counts finished reports. A value of 0 after a stop means nothing was written.
  void MakeReport(const TRunView&, int, TReportMask) override { ++Reports; }
  void ShowExcel() override {}
};

// The members are built in declaration order: fleet, then output, then w. The body can therefore
// use fleet.dir and &output. The members are destroyed in reverse order, so the window goes before
// the output it points at.
struct TInterruptedRun {
  explicit TInterruptedRun(std::function<void(TForm1&)> during) {
    TStartOptions options;
    options.SettingsPath = (fleet.dir / "vedograf.ini").string();
    options.Output = &output;
    w = std::make_unique<TForm1>(std::move(options));
    output.Window = w.get();
    // Captures `this` rather than `w`, so `during` sees the window that exists by the time
    // ExcelInit calls it.
    output.during = [this, during] { during(*w); };
    w->show();
  }
  TFleetDir fleet;
  TInterruptingOutput output;
  std::unique_ptr<TForm1> w;
};

TEST(StopARun, ClosingDuringARunAsksAndYesStopsItWithNothingHalfWritten) {
  // Runs once for each answer to the stop question.
  for (const bool yes : {true, false}) {
    // The close is queued, so it takes effect only when ExcelInit pumps messages, in the middle of
    // the run.
    TInterruptedRun run([](TForm1& w) { QMetaObject::invokeMethod(&w, [&w] { w.close(); }, Qt::QueuedConnection); });
    ASSERT_TRUE(Opened(*run.w));
    test::TBoxAnswerer answerer;
    answerer.Script = {yes ? QMessageBox::Yes : QMessageBox::No};
    run.w->CalcButtonClick();
    ASSERT_FALSE(answerer.Boxes.empty());
    EXPECT_EQ(answerer.Boxes[0].Text, "Прервать формирование отчета?");
    EXPECT_EQ(answerer.Boxes[0].Icon, QMessageBox::Question);
    if (yes) {
      // With Yes the last box reports the stop, no report is produced, and the window closes.
      EXPECT_EQ(answerer.Texts().back(), "Отчет прерван пользователем");
      EXPECT_EQ(run.output.Reports, 0);
      EXPECT_FALSE(run.w->isVisible());
    } else {
      // With No the question is the only box, the report finishes, and the window stays open.
      EXPECT_EQ(answerer.Boxes.size(), 1u);
      EXPECT_EQ(run.output.Reports, 1);
      EXPECT_TRUE(run.w->isVisible());
      // After a finished report the window closes without a question.
      run.w->close();
      EXPECT_FALSE(run.w->isVisible());
      EXPECT_EQ(answerer.Boxes.size(), 1u);
    }
  }
}

TEST(StopARun, TheWaitWindowsButtonStopsTheRunAndTheWindowStaysUsable) {
  bool shownWithButton = false;
  // Inside the run the wait window is in report mode: Cancel and Label3 are shown and Label1 is
  // hidden. Clicking Cancel there must stop the run.
  TInterruptedRun run([&](TForm1& w) {
    shownWithButton = w.Form2->isVisible() && w.Form2->CancelButton->isVisible() &&
                      w.Form2->Label3->isVisible() && !w.Form2->Label1->isVisible();
    w.Form2->CancelButton->click();
  });
  ASSERT_TRUE(Opened(*run.w));
  test::TBoxAnswerer answerer;
  run.w->CalcButtonClick();
  EXPECT_TRUE(shownWithButton);
  EXPECT_EQ(answerer.Texts(), std::vector<std::string>{"Отчет прерван пользователем"});
  EXPECT_EQ(run.output.Reports, 0);
  EXPECT_FALSE(run.w->Form2->isVisible());
  // The button is enabled again, so a stopped run leaves the window usable.
  EXPECT_TRUE(run.w->CalcButton->isEnabled());
  // The next press runs to the end.
  run.output.during = nullptr;
  // Object 0 is selected before the second press, so the run has an object to report on.
  run.w->ObjectsListBox->item(0)->setSelected(true);
  run.w->CalcButtonClick();
  EXPECT_EQ(run.output.Reports, 1);
  run.w->close();
}

// With no settings file the period defaults to yesterday 00:00 to today 00:00, both file names are
// empty, and the date pickers use the Russian locale.
TEST(FirstStart, NoSettingsMeanYesterdayNoDatabaseAndAHintToOpenOne) {
  TTempDir dir("vedograf-first");
  auto w = test::MakeWindow(dir / "vedograf.ini");
  w->show();
  QApplication::processEvents();
  const QDate today = QDate::currentDate();
  EXPECT_EQ(w->SDDateTimePicker->date(), today.addDays(-1));
  EXPECT_EQ(w->FDDateTimePicker->date(), today);
  EXPECT_EQ(w->STDateTimePicker->time(), QTime(0, 0));
  EXPECT_EQ(w->FTDateTimePicker->time(), QTime(0, 0));
  EXPECT_TRUE(w->Form().OpenDialog1.FileName.empty());
  EXPECT_TRUE(w->Form().OpenDialog2.FileName.empty());
  EXPECT_EQ(w->SDDateTimePicker->locale().language(), QLocale::Russian);
  test::TBoxAnswerer answerer;
  w->CalcButtonClick();
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "Не открыта база данных.\nОткройте ее: Файл - Открыть базу данных...");
  // The window cannot be made so small that its two buttons go.
  w->resize(10, 10);
  QApplication::processEvents();
  const QRect panel = w->ObjectPanel->rect();
  EXPECT_TRUE(panel.contains(w->CalcButton->geometry())) << w->size().width() << "x" << w->size().height();
  EXPECT_TRUE(panel.contains(w->ExitButton->geometry()));
  // Each tab's tooltip repeats its caption.
  for (int i = 0; i < w->ReportsPageControl->count(); ++i)
    EXPECT_EQ(w->ReportsPageControl->tabToolTip(i), w->ReportsPageControl->tabText(i));
  w->close();
}

// Four objects with O0=101 in the settings give "1 of 4" at start.
TEST(ChoosingVehicles, ClicksAddAndTheButtonsCountAndReopeningKeepsTheChoice) {
  TFleetDir fleet(4);
  auto w = fleet.Window([](const std::filesystem::path&) { return true; });
  w->show();
  ASSERT_TRUE(Opened(*w));
  QListWidget* list = w->ObjectsListBox;
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(w->ObjectsChooser.Count->text(), QStringLiteral("Выбрано: 1 из 4"));
  // The list is MultiSelection, so clicking item 2 adds it to item 0.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_TRUE(list->item(0)->isSelected());  // a plain click drops nothing
  EXPECT_TRUE(list->item(2)->isSelected());
  EXPECT_EQ(w->ObjectsChooser.Count->text(), QStringLiteral("Выбрано: 2 из 4"));
  w->ObjectsChooser.All->click();
  EXPECT_EQ(w->ObjectsChooser.Count->text(), QStringLiteral("Выбрано: 4 из 4"));
  w->ObjectsChooser.None->click();
  EXPECT_TRUE(list->selectedItems().isEmpty());
  list->item(1)->setSelected(true);
  list->item(3)->setSelected(true);
  // Reopening the same database keeps the current choice, items 1 and 3, and drops the settings
  // file's item 0.
  w->OpenBase();  // the same database again
  ASSERT_EQ(list->count(), 4);
  EXPECT_FALSE(list->item(0)->isSelected());
  EXPECT_TRUE(list->item(1)->isSelected());
  EXPECT_TRUE(list->item(3)->isSelected());
  w->close();
}

// The integer edit drops the typed point and shows a tooltip explaining why.
TEST(IntegerEdits, APointIsRefusedVisibly) {
  TTempDir dir("vedograf-edits");
  auto w = test::MakeWindow(dir / "vedograf.ini");
  w->show();
  w->MaxSpeedEdit->setFocus();
  w->MaxSpeedEdit->clear();
  QTest::keyClicks(w->MaxSpeedEdit, QStringLiteral("10."));
  EXPECT_EQ(w->MaxSpeedEdit->text(), QStringLiteral("10"));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Здесь только целое число"));
  w->close();
}

}  // namespace
}  // namespace vedograf::app

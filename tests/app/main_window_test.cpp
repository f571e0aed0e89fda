// The main window's controls, enabling rules, numeric edits and sizing, on
// a window that starts without a settings file (the file's defaults apply).

#include "app/main_window.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "app/widgets.h"
#include "app_fixture.h"

namespace vedograf::app {
namespace {

using test::MakeWindow;
using test::TTempDir;

// Sends a FocusOut directly to the edit. Its leave handling runs without moving real focus and
// without showing the window.
void Leave(QWidget* edit) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
}

// The window starts without a settings file, so every value is the settings file's default.
class MainWindowTest : public ::testing::Test {
 protected:
  TTempDir dir{"vedograf-window"};
  std::unique_ptr<TForm1> w = MakeWindow(dir / "vedograf.ini");
};

TEST_F(MainWindowTest, ControlsCarryTheirDesignedNamesAndCaptions) {
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ведограф"));
  // Each designed object name must be findable with findChild; ApplyHandler, for example, runs
  // handlers by such names.
  for (const char* name : {"WayCheckBox", "MinSpeedTimeEdit", "In5ComboBox", "AnIn3Edit", "Sens2ThresEdit",
                           "HoursCSpinEdit", "ObjectsListBox", "PointsListBox", "Splitter1", "Splitter2",
                           "ReportsPageControl", "PinNameEdit", "Button1", "BaseOpenTimer"})
    EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;
  ASSERT_EQ(w->ReportsPageControl->count(), 4);
  EXPECT_EQ(w->ReportsPageControl->tabText(0), QStringLiteral("Отчеты по маршруту"));
  EXPECT_EQ(w->ReportsPageControl->tabText(3), QStringLiteral("Параметры"));
  EXPECT_EQ(w->CalcButton->text(), QStringLiteral("Вывести"));
  EXPECT_FALSE(w->Button1->isVisibleTo(w.get()));
  EXPECT_TRUE(w->PinNameEdit->isHidden());
  EXPECT_EQ(w->MinutesComboBox->count(), 4);
  EXPECT_FALSE(w->MinutesComboBox->isEditable());
  EXPECT_EQ(w->HoursCSpinEdit->maximum(), 12);
  EXPECT_EQ(w->ObjectsListBox->selectionMode(), QAbstractItemView::MultiSelection);
  // The base-open timer has a 100 ms interval and is not running at start.
  EXPECT_EQ(w->BaseOpenTimer->interval(), 100);
  EXPECT_FALSE(w->BaseOpenTimer->isActive());
}

TEST_F(MainWindowTest, WithoutSettingsTheFileDefaultsShowAndLabelsAgree) {
  EXPECT_EQ(w->ReportsPageControl->currentIndex(), 0);
  EXPECT_EQ(w->MinNavTimeEdit->text(), QStringLiteral("300"));
  // Durations of a minute or more get a readable form in parentheses. For example, 300 s gives "(5
  // мин)", and 3725 s = 3600 + 120 + 5 gives "(1 ч  2 мин  5 с)". Below a minute only the unit
  // shows.
  EXPECT_EQ(w->MinNavTimeLabel->text(), QStringLiteral("с  (5 мин)"));
  EXPECT_EQ(w->MinStopTimeLabel->text(), QStringLiteral("с  (2 мин)"));
  EXPECT_EQ(w->MinSpeedTimeLabel->text(), QStringLiteral("с"));
  EXPECT_FALSE(w->NavFilterCheckBox->isChecked());
  EXPECT_FALSE(w->MinNavTimeEdit->isEnabled());
  EXPECT_TRUE(w->SensorCheckBox[0]->isChecked());
  EXPECT_FALSE(w->SensorCheckBox[1]->isChecked());
  // The captions follow the level source once the settings are applied.
  EXPECT_EQ(w->SensorCheckBox[0]->text(), QStringLiteral("AN1"));
  // Time basis 1 leaves the hours spin disabled. Basis 0 enables it together with the sign button.
  EXPECT_EQ(w->TimeRadioButtons->checkedId(), 1);
  EXPECT_FALSE(w->HoursCSpinEdit->isEnabled());
}

TEST_F(MainWindowTest, UntickingStopsDisablesItsParametersAndTickingRestoresByTheFilter) {
  w->TimeFilterCheckBox->click();  // tick it (default off)
  ASSERT_TRUE(w->TimeFilterCheckBox->isChecked());
  EXPECT_TRUE(w->MinStopTimeEdit->isEnabled());
  // Unticking Stops disables the speed limit, the time filter and the stop duration together.
  w->StopsCheckBox->click();
  for (QWidget* c : std::initializer_list<QWidget*>{w->MaxSpeedLabel1, w->MaxSpeedEdit, w->MaxSpeedLabel3,
                                                    w->TimeFilterCheckBox, w->MinStopTimeEdit,
                                                    w->MinStopTimeLabel})
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  w->StopsCheckBox->click();
  EXPECT_TRUE(w->MaxSpeedEdit->isEnabled());
  EXPECT_TRUE(w->MinStopTimeEdit->isEnabled());
  // With the filter unticked the duration stays off after ticking the report.
  w->TimeFilterCheckBox->click();
  w->StopsCheckBox->click();
  w->StopsCheckBox->click();
  EXPECT_TRUE(w->TimeFilterCheckBox->isEnabled());
  EXPECT_FALSE(w->MinStopTimeEdit->isEnabled());
}

TEST_F(MainWindowTest, UntickingTheRouteDisablesTheShiftThoughTheBreakdownStaysTicked) {
  ASSERT_TRUE(w->DaysCheckBox->isChecked());
  // The day breakdown is disabled but keeps its tick, and the shift controls are disabled with it.
  w->WayCheckBox->click();
  EXPECT_FALSE(w->DaysCheckBox->isEnabled());
  EXPECT_TRUE(w->DaysCheckBox->isChecked());
  EXPECT_FALSE(w->ShiftDateTimePicker->isEnabled());
  EXPECT_FALSE(w->ShiftLabel->isEnabled());
  w->WayCheckBox->click();
  EXPECT_TRUE(w->ShiftDateTimePicker->isEnabled());
}

TEST_F(MainWindowTest, FuelPageWithOnlyTheGraphAndAChildBoxOnItsOwn) {
  w->FuelCheckBox->click();
  w->LoadCheckBox->click();
  ASSERT_TRUE(w->GraphCheckBox->isChecked());
  EXPECT_TRUE(w->UseLLSComboBox->isEnabled());
  for (auto* s : w->SensorCheckBox) EXPECT_TRUE(s->isEnabled());
  for (auto* e : w->SensThresEdit) EXPECT_FALSE(e->isEnabled());
  EXPECT_FALSE(w->MinLoadEdit->isEnabled());
  EXPECT_FALSE(w->FuelFilterDeltaEdit->isEnabled());
  EXPECT_TRUE(w->SensGroupBox->isEnabled());
  // The child's own rule looks at the child alone...
  w->SensorCheckBox[1]->click();
  EXPECT_TRUE(w->SensThresEdit[1]->isEnabled());
  // ...and the parent's rule brings back the combined state.
  w->GraphCheckBox->click();
  w->GraphCheckBox->click();
  EXPECT_FALSE(w->SensThresEdit[1]->isEnabled());
  w->GraphCheckBox->click();
  EXPECT_FALSE(w->UseLLSComboBox->isEnabled());
  EXPECT_FALSE(w->SensorCheckBox[0]->isEnabled());
}

TEST_F(MainWindowTest, InputAndAnalogRulesIncludingTheNameHints) {
  w->SensorsCheckBox->click();
  EXPECT_FALSE(w->InComboBox[2]->isEnabled());
  EXPECT_FALSE(w->InCheckBox[2]->isEnabled());
  EXPECT_FALSE(w->InLabel[2]->isEnabled());
  // A disabled input label also loses its double-click hint.
  EXPECT_TRUE(w->InLabel[2]->toolTip().isEmpty());
  EXPECT_FALSE(w->SensorFilterCheckBox->isEnabled());
  w->SensorsCheckBox->click();
  EXPECT_EQ(w->InLabel[2]->toolTip(), QStringLiteral("Щелкните дважды для редактирования"));
  // An input unticked on its own keeps its combo disabled even after its parent is toggled off and
  // on.
  w->InCheckBox[3]->click();
  EXPECT_FALSE(w->InComboBox[3]->isEnabled());
  w->SensorsCheckBox->click();
  w->SensorsCheckBox->click();
  EXPECT_FALSE(w->InComboBox[3]->isEnabled());
  EXPECT_TRUE(w->InCheckBox[3]->isEnabled());

  w->AnInCheckBox[1]->click();
  EXPECT_FALSE(w->AnInEdit[1]->isEnabled());
  w->AnalogInputsCheckBox->click();
  EXPECT_FALSE(w->AnInCheckBox[0]->isEnabled());
  EXPECT_FALSE(w->AnInLabel[0]->isEnabled());
  EXPECT_FALSE(w->AnInNameLabel->isEnabled());
  w->AnalogInputsCheckBox->click();
  EXPECT_TRUE(w->AnInEdit[0]->isEnabled());
  EXPECT_FALSE(w->AnInEdit[1]->isEnabled());
}

TEST_F(MainWindowTest, NumericEditsRefuseLettersAndKeepTheirLength) {
  // A disabled edit ignores keys, so the area filter is ticked first.
  w->FilterCheckBox->click();  // the edit takes keys only while enabled
  ASSERT_TRUE(w->MinTimeEdit->isEnabled());
  w->MinTimeEdit->clear();
  // Integer edits keep digits only, up to four characters, so "1a2-b 3x4 5" becomes "1234".
  QTest::keyClicks(w->MinTimeEdit, "1a2-b 3x4 5");
  EXPECT_EQ(w->MinTimeEdit->text(), QStringLiteral("1234"));  // four characters at most
  w->AnInEdit[0]->clear();
  // The analog threshold also keeps '.' and ','. The sensor threshold is integer-only, so "1.5"
  // becomes "15".
  QTest::keyClicks(w->AnInEdit[0], "2.5e,1x");
  EXPECT_EQ(w->AnInEdit[0]->text(), QStringLiteral("2.5,1"));
  w->SensThresEdit[0]->clear();
  QTest::keyClicks(w->SensThresEdit[0], "1.5");
  EXPECT_EQ(w->SensThresEdit[0]->text(), QStringLiteral("15"));
  QTest::keyClick(w->SensThresEdit[0], Qt::Key_Backspace);
  EXPECT_EQ(w->SensThresEdit[0]->text(), QStringLiteral("1"));
}

TEST_F(MainWindowTest, APastedNonNumberBecomesTheDefaultWhenTheFocusLeaves) {
  // On leaving, text that is not a number becomes that edit's default: 120 here, 10 for a
  // threshold, 15 for the unload. A valid number is rewritten plainly, so "007" becomes "7".
  w->MinTimeEdit->setText(QStringLiteral("x1"));  // as a paste would put it
  Leave(w->MinTimeEdit);
  EXPECT_EQ(w->MinTimeEdit->text(), QStringLiteral("120"));
  w->SensThresEdit[2]->setText(QStringLiteral("--"));
  Leave(w->SensThresEdit[2]);
  EXPECT_EQ(w->SensThresEdit[2]->text(), QStringLiteral("10"));
  w->MinUnloadEdit->setText(QStringLiteral("1,2,3"));
  Leave(w->MinUnloadEdit);
  EXPECT_EQ(w->MinUnloadEdit->text(), QStringLiteral("15"));
  w->MaxSpeedEdit->setText(QStringLiteral("007"));
  Leave(w->MaxSpeedEdit);
  EXPECT_EQ(w->MaxSpeedEdit->text(), QStringLiteral("7"));
}

TEST_F(MainWindowTest, EmptyingTheAreaDurationShowsTheDefaultAtOnce) {
  w->MinTimeEdit->setText(QStringLiteral("30"));
  EXPECT_EQ(w->PeriodLabel->text(), QStringLiteral("с"));
  // When the edit is emptied the label shows the default's 2 minutes at once. The text stays empty
  // until focus leaves.
  w->MinTimeEdit->clear();
  EXPECT_EQ(w->PeriodLabel->text(), QStringLiteral("с  (2 мин)"));
  EXPECT_TRUE(w->MinTimeEdit->text().isEmpty());
  Leave(w->MinTimeEdit);
  EXPECT_EQ(w->MinTimeEdit->text(), QStringLiteral("120"));
  w->MinSensorTimeEdit->setText(QStringLiteral("3725"));
  EXPECT_EQ(w->MinSensorTimeLabel->text(), QStringLiteral("с  (1 ч  2 мин  5 с)"));
}

TEST_F(MainWindowTest, AnAnalogThresholdTakesTheSystemDecimalMark) {
  // On leaving, the analog threshold is rewritten with the default locale's decimal mark. The
  // default locale is reset to C afterwards so that later tests see the usual mark.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  w->AnInEdit[0]->clear();
  QTest::keyClicks(w->AnInEdit[0], "2.5");
  Leave(w->AnInEdit[0]);
  EXPECT_EQ(w->AnInEdit[0]->text(), QStringLiteral("2,5"));
  QLocale::setDefault(QLocale::c());
  Leave(w->AnInEdit[0]);
  EXPECT_EQ(w->AnInEdit[0]->text(), QStringLiteral("2.5"));
}

TEST_F(MainWindowTest, TwelveHoursForceZeroMinutesAndTheRowFollowsTheTimeBasis) {
  w->TimeRadioButtons->button(0)->click();
  EXPECT_TRUE(w->HoursCSpinEdit->isEnabled());
  EXPECT_TRUE(w->SignButton->isEnabled());
  w->MinutesComboBox->setCurrentIndex(2);
  // At 12 hours the minutes are forced to 00 and locked.
  w->HoursCSpinEdit->setValue(12);
  EXPECT_EQ(w->MinutesComboBox->currentText(), QStringLiteral("00"));
  EXPECT_FALSE(w->MinutesComboBox->isEnabled());
  // Going back to 11 unlocks the minutes but leaves them at 00.
  w->HoursCSpinEdit->setValue(11);
  EXPECT_TRUE(w->MinutesComboBox->isEnabled());
  EXPECT_EQ(w->MinutesComboBox->currentText(), QStringLiteral("00"));
  // The spin's maximum of 12 clamps 13 to 12.
  w->HoursCSpinEdit->setValue(13);
  EXPECT_EQ(w->HoursCSpinEdit->value(), 12);

  w->SignButton->click();
  EXPECT_EQ(w->SignButton->text(), QStringLiteral("-"));
  w->HoursCSpinEdit->setValue(5);
  w->MinutesComboBox->setCurrentIndex(3);
  // Basis 2 disables the offset row. The sign, hours and minutes set before are kept, as PullState
  // shows.
  w->TimeRadioButtons->button(2)->click();
  EXPECT_FALSE(w->HoursCSpinEdit->isEnabled());
  EXPECT_FALSE(w->TimeZoneLabel1->isEnabled());
  // Disabled, the offset is kept as it was.
  const TFormState s = w->PullState();
  EXPECT_EQ(s.SignButton, "-");
  EXPECT_EQ(s.HoursCSpinEdit, 5);
  EXPECT_EQ(s.MinutesComboBox, 3);
}

TEST_F(MainWindowTest, TheLevelSourceCaptionsTheSensors) {
  // Level source 1 captions the sensors LLS1 to LLS3, and source 0 captions them AN1 and so on.
  w->UseLLSComboBox->setCurrentIndex(1);
  EXPECT_EQ(w->SensorCheckBox[2]->text(), QStringLiteral("LLS3"));
  w->UseLLSComboBox->setCurrentIndex(0);
  EXPECT_EQ(w->SensorCheckBox[0]->text(), QStringLiteral("AN1"));
}

TEST_F(MainWindowTest, StartsAtTheMinimumSizeAndCannotBeMadeSmaller) {
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->ObjectPanel->height(), w->GetPanelMinHeight());
  EXPECT_EQ(w->ObjectPanel->width(), w->GetPanelMinWidth());
  EXPECT_EQ(w->GridPanel->width(), 248);
  EXPECT_EQ(w->ObjectsGroupBox->height(), 201);
  // The pages' lowest control (the ignition choice of the inputs page, below
  // the route page's last edit) shows with a margin below it.
  const int lowestOnPage = std::max(w->MinSpeedTimeEdit->geometry().bottom(), w->IgnitionComboBox->geometry().bottom()) + 1;
  const QPoint lowest = w->ReportsTabSheet->mapTo(w->ObjectPanel, QPoint(0, lowestOnPage));
  auto pageBottom = [&] { return w->ReportsTabSheet->mapTo(w->ObjectPanel, QPoint(0, w->ReportsTabSheet->height())).y(); };
  EXPECT_EQ(pageBottom(), lowest.y() + 8);
  EXPECT_EQ(w->CalcButton->geometry().bottom() + 1, w->ObjectPanel->height() - 8);

  // Smaller would put "Вывести" and "Выход" out of sight.
  w->resize(w->width() - 150, w->height() - 150);
  QApplication::processEvents();
  const QPoint lowest2 = w->ReportsTabSheet->mapTo(w->ObjectPanel, QPoint(0, lowestOnPage));
  EXPECT_EQ(lowest2.y(), lowest.y());
  EXPECT_EQ(pageBottom(), lowest.y() + 8);
  EXPECT_EQ(w->ObjectPanel->height(), w->GetPanelMinHeight());
  EXPECT_EQ(w->CalcButton->geometry().bottom() + 1, w->ObjectPanel->height() - 8);
  // The page control is 16 px narrower than the panel's minimum width. The group box matches the
  // page control's width, and the Exit button lines up with its right edge.
  EXPECT_EQ(w->ReportsPageControl->width(), w->GetPanelMinWidth() - 16);
  EXPECT_EQ(w->ReportsGroupBox->width(), w->ReportsPageControl->width());
  EXPECT_EQ(w->ExitButton->geometry().right(), w->ReportsPageControl->geometry().right());
}

TEST_F(MainWindowTest, AHandlerCanBeRunByItsDesignedName) {
  // ApplyHandler runs the rule of the named handler and returns true when the name exists. It
  // returns false for names without a handler, In6CheckBoxClick included.
  w->PointsCheckBox->setChecked(false);
  EXPECT_TRUE(w->ApplyHandler("PointsCheckBoxClick"));
  EXPECT_FALSE(w->FilterCheckBox->isEnabled());
  w->AnInCheckBox[2]->setChecked(false);
  EXPECT_TRUE(w->ApplyHandler("AnIn3CheckBoxClick"));
  EXPECT_FALSE(w->AnInEdit[2]->isEnabled());
  EXPECT_FALSE(w->ApplyHandler("In6CheckBoxClick"));
  EXPECT_FALSE(w->ApplyHandler("NoSuchClick"));
}

}  // namespace
}  // namespace vedograf::app

// The wait window, the password dialog, the about box and the message boxes.

#include "app/aux_windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/qt_user_services.h"
#include "app_fixture.h"

namespace vedograf::app {
namespace {

using test::MakeWindow;
using test::TTempDir;

// Each test gets a new window whose settings file does not yet exist in a fresh temporary folder.
class DialogsTest : public ::testing::Test {
 protected:
  TTempDir dir{"vedograf-dialogs"};
  std::unique_ptr<TForm1> w = MakeWindow(dir / "vedograf.ini");
};

TEST_F(DialogsTest, ThePasswordFieldIsEmptyAtEveryOpening) {
  std::vector<QString> seen;
  // AskPassword runs a modal loop, so the answer is scheduled on a 50 ms timer that fires inside
  // that loop. The timer records the field's text at opening, checks that the field has focus,
  // types, and clicks OK or Cancel. `ok` and `typed` are captured by value because the timer fires
  // after `answer` has returned.
  auto answer = [&](bool ok, const char* typed) {
    QTimer::singleShot(50, [&, ok, typed] {
      seen.push_back(w->PasswordDlg->Password->text());
      EXPECT_TRUE(w->PasswordDlg->Password->hasFocus());
      QTest::keyClicks(w->PasswordDlg->Password, typed);
      (ok ? w->PasswordDlg->OKBtn : w->PasswordDlg->CancelBtn)->click();
    });
  };
  EXPECT_EQ(w->PasswordDlg->windowTitle(), QStringLiteral("Запрос пароля"));
  EXPECT_EQ(w->PasswordDlg->Password->echoMode(), QLineEdit::Password);
  answer(true, "secret");
  // OK returns the typed text, and Cancel returns nullopt.
  EXPECT_EQ(w->Services().AskPassword(), std::optional<std::string>("secret"));
  answer(false, "other");
  EXPECT_EQ(w->Services().AskPassword(), std::nullopt);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].isEmpty());
  EXPECT_TRUE(seen[1].isEmpty());
  // Both recorded openings began empty, and the field is empty after the last close as well.
  EXPECT_TRUE(w->PasswordDlg->Password->text().isEmpty());
}

TEST_F(DialogsTest, CtrlAltAShowsTheCreditLineUntilAKeyGoesUp) {
  TAboutBox& about = *w->AboutBox;
  about.show();
  EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
  EXPECT_EQ(about.Version->text(), QStringLiteral("Версия 1.8.3"));
  EXPECT_EQ(about.VersionText(), " (версия программы 1.8.3)");
  EXPECT_FALSE(about.Label4->isVisible());
  // A plain A and a Ctrl+A leave the credit line hidden. Only Ctrl+Alt+A shows it.
  QTest::keyPress(about.OKButton, Qt::Key_A);
  EXPECT_FALSE(about.Label4->isVisible());
  QTest::keyRelease(about.OKButton, Qt::Key_A);
  QTest::keyPress(about.OKButton, Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(about.Label4->isVisible());
  QTest::keyRelease(about.OKButton, Qt::Key_A, Qt::ControlModifier);
  QTest::keyPress(about.OKButton, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(about.Label4->isVisible());
  EXPECT_EQ(about.Label4->x(), 80);
  EXPECT_LE(about.Label4->geometry().right(), about.Panel->width());
  // The release of any key hides the line again, here Shift. The line keeps x = 80 and stays
  // inside Panel.
  QTest::keyRelease(about.OKButton, Qt::Key_Shift);
  EXPECT_FALSE(about.Label4->isVisible());
  EXPECT_EQ(about.Label4->x(), 80);
  about.hide();
}

TEST_F(DialogsTest, TheWaitWindowShowsTheLabelsOfItsUser) {
  TForm2& wait = *w->Form2;
  const QString path = QStringLiteral("/home/dispatcher/Документы/Журналы/2010/март/очень/длинный/путь/к/базе/ZNT.mdb");
  w->Services().ShowWait(TWaitMode::OpeningBase, path.toStdString());
  EXPECT_TRUE(wait.isVisible());
  EXPECT_EQ(wait.windowTitle(), QStringLiteral("Информация"));
  EXPECT_TRUE(wait.Label1->isVisible());
  EXPECT_TRUE(wait.Label2->isVisible());
  EXPECT_FALSE(wait.Label3->isVisible());
  // The label's text has zero-width spaces (U+200B) added as break points, so the path without
  // them must equal the original.
  EXPECT_EQ(wait.Label2->text().remove(QChar(0x200B)), path);
  // The path wraps at its folders and is cut at the label's 37 pixels.
  EXPECT_GT(wait.Label2->heightForWidth(wait.Label2->width()), wait.Label2->fontMetrics().height());
  EXPECT_EQ(wait.Label2->height(), 37);
  w->Services().CloseWait();
  EXPECT_FALSE(wait.isVisible());

  // Report mode swaps Label1 and Label2 for Label3. SetWaitProgress(3, 12) makes the progress
  // label read "Объект 3 из 12".
  w->Services().ShowWait(TWaitMode::MakingReport, "");
  w->Services().SetWaitProgress(3, 12);
  EXPECT_FALSE(wait.Label1->isVisible());
  EXPECT_FALSE(wait.Label2->isVisible());
  EXPECT_TRUE(wait.Label3->isVisible());
  EXPECT_EQ(wait.ProgressLabel->text(), QStringLiteral("Объект 3 из 12"));
  EXPECT_TRUE(wait.ProgressLabel->isVisible());
  w->Services().CloseWait();
}

TEST_F(DialogsTest, MessageBoxesHaveTheRightIconButtonsAndTitle) {
  test::TBoxAnswerer answerer;
  // The script answers the six boxes in call order: Ok, Ok, No, Yes, YesToAll, No. The results of
  // the four questions below follow from it.
  answerer.Script = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::No, QMessageBox::Yes, QMessageBox::YesToAll,
                     QMessageBox::No};
  IUserServices& s = w->Services();
  s.ShowError("Ошибка открытия базы:\r\nвведен неверный пароль");
  s.ShowWarning("предупреждение");
  EXPECT_FALSE(s.AskYesNo("вопрос"));
  EXPECT_TRUE(s.AskYesNo("вопрос"));
  EXPECT_EQ(s.AskYesNoAll("район"), TAnswer::YesToAll);
  EXPECT_EQ(s.AskYesNoAll("район"), TAnswer::No);
  ASSERT_EQ(answerer.Boxes.size(), 6u);
  for (const auto& b : answerer.Boxes) EXPECT_EQ(b.Title, "Ведограф");
  // The CRLF in the error text is shown as a single LF.
  EXPECT_EQ(answerer.Boxes[0].Text, "Ошибка открытия базы:\nвведен неверный пароль");
  EXPECT_EQ(answerer.Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.Boxes[0].Buttons, QMessageBox::Ok);
  EXPECT_EQ(answerer.Boxes[1].Icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.Boxes[2].Icon, QMessageBox::Question);
  EXPECT_EQ(answerer.Boxes[4].Icon, QMessageBox::Question);
  EXPECT_EQ(answerer.Boxes[2].Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(answerer.Boxes[4].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
}

TEST_F(DialogsTest, AQuestionClosedWithEscapeIsAnsweredNo) {
  // The timer finds the question through the active modal widget and presses Escape on it.
  QTimer::singleShot(50, [] {
    if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_FALSE(w->Services().AskYesNo("Не выбраны датчики для отчетов по топливу\r\nПродолжить?"));
}

}  // namespace
}  // namespace vedograf::app

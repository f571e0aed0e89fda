/*
 * Shows the program's notices and questions as modal Qt boxes titled with the program name, and
 * drives a separate wait window. Every box text passes through BoxText, which turns CR LF into LF.
 * Error and info texts also pass through RussianReasons, which swaps system error phrases for
 * Russian ones. Notices can close themselves after InfoAutoCloseMs. The wait window is pumped
 * through the event loop until it is actually painted.
 */
#include "app/qt_user_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "app/aux_windows.h"
#include "app/window_rules.h"

namespace vedograf::app {

namespace {

QString Title() { return QString::fromUtf8(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())); }

}  // namespace

QString BoxText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// Each errno in the table is rendered by strerror in the local 8-bit encoding. Every occurrence of
// that text in the message is replaced by the Russian phrase; other text is left as it is.
QString RussianReasons(QString text) {
  struct TReason {
    int Code;
    const char* Text;
  };
  static const TReason kReasons[] = {
      {EACCES, "папка недоступна для записи"},
      {EPERM, "нет прав на запись"},
      {ENOSPC, "нет места на диске"},
      {EDQUOT, "превышена дисковая квота"},
      {EROFS, "диск доступен только для чтения"},
      {ENOENT, "папка не существует"},
      {ENOTDIR, "в пути есть файл вместо папки"},
      {EISDIR, "на месте файла папка"},
      {EIO, "ошибка ввода-вывода"},
      {ENAMETOOLONG, "слишком длинное имя файла"},
      {EMFILE, "открыто слишком много файлов"},
      {ENOMEM, "недостаточно памяти"},
  };
  for (const TReason& r : kReasons) {
    const QString english = QString::fromLocal8Bit(std::strerror(r.Code));
    // An empty pattern is skipped, since QString::replace with an empty search string would insert
    // the phrase between every character.
    if (!english.isEmpty()) text.replace(english, QString::fromUtf8(r.Text));
  }
  return text;
}

TQtUserServices::TQtUserServices(QWidget* owner, TForm2* wait, TPasswordDlg* password)
    : owner_(owner), wait_(wait), password_(password) {}

void TQtUserServices::ShowError(std::string_view text) {
  QMessageBox box(QMessageBox::Critical, Title(), RussianReasons(BoxText(text)), QMessageBox::Ok, owner_);
  box.setObjectName("ErrorBox");
  ExecNotice(box);
}

void TQtUserServices::ShowWarning(std::string_view text) {
  QMessageBox box(QMessageBox::Warning, Title(), BoxText(text), QMessageBox::Ok, owner_);
  box.setObjectName("WarningBox");
  ExecNotice(box);
}

void TQtUserServices::ShowInfo(std::string_view text) {
  QMessageBox box(QMessageBox::Information, Title(), RussianReasons(BoxText(text)), QMessageBox::Ok, owner_);
  box.setObjectName("InfoBox");
  ExecNotice(box);
}

void TQtUserServices::ExecNotice(QMessageBox& box) const {
  // The timer is parented to the box, so it is dropped with the box if the user answers first.
  // InfoAutoCloseMs of zero or less leaves the box open until it is answered.
  if (InfoAutoCloseMs > 0) QTimer::singleShot(InfoAutoCloseMs, &box, [&box] { box.done(QMessageBox::Ok); });
  box.exec();
}

bool TQtUserServices::AskYesNo(std::string_view text) {
  QMessageBox box(QMessageBox::Question, Title(), BoxText(text), QMessageBox::Yes | QMessageBox::No, owner_);
  box.setObjectName("YesNoBox");
  // A stray Escape, or the title bar's close, must not start what the user
  // did not agree to: only a deliberate Yes goes on.
  box.setEscapeButton(box.button(QMessageBox::No));
  box.exec();
  // Comparing buttons, rather than exec's return value, makes Escape and the close button both
  // give false.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

TAnswer TQtUserServices::AskYesNoAll(std::string_view text) {
  QMessageBox box(QMessageBox::Question, Title(), BoxText(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, owner_);
  box.setObjectName("YesNoAllBox");
  box.setEscapeButton(box.button(QMessageBox::No));
  box.exec();
  const auto* clicked = box.clickedButton();
  if (clicked == box.button(QMessageBox::Yes)) return TAnswer::Yes;
  if (clicked == box.button(QMessageBox::YesToAll)) return TAnswer::YesToAll;
  // Anything else, including Escape mapped to No, gives No.
  return TAnswer::No;
}

std::optional<std::string> TQtUserServices::AskPassword() { return password_->Ask(); }

void TQtUserServices::ShowWait(TWaitMode mode, std::string_view path) {
  if (mode == TWaitMode::OpeningBase) {
    wait_->PrepareOpening(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  } else {
    wait_->PrepareReport();
  }
  wait_->show();
  // Raising after show brings the wait window above the form before it is painted.
  wait_->raise();
  PaintWait();
  if (owner_) owner_->repaint();
}

void TQtUserServices::PaintWait() {
  // A window just shown is painted only once the window system has mapped
  // it; until then a repaint draws nothing and the work ahead would leave an
  // empty frame, or the previous stage's text, on the screen.
  QElapsedTimer clock;
  clock.start();
  // Waits at most 500 ms, in 20 ms event slices. User input is excluded, so clicks and keys do not
  // reach the form meanwhile. With no native window yet, the loop is skipped.
  while (wait_->windowHandle() != nullptr && !wait_->windowHandle()->isExposed() && clock.elapsed() < 500)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  wait_->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtUserServices::SetWaitProgress(int done, int total) {
  wait_->SetProgress(done, total);
  // Only a visible window is pumped; a hidden one is never exposed, so the wait loop would use up
  // its full 500 ms.
  if (wait_->isVisible()) PaintWait();
}

void TQtUserServices::CloseWait() { wait_->hide(); }

// Unlike PaintWait, this also delivers user input.
void TQtUserServices::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace vedograf::app

#pragma once
// The user services of the windowed program: real message boxes titled with
// the program's name, the password dialog, the wait window, and the event
// loop let through during long loops.

#include <QPointer>
#include <QWidget>

#include "core/user_services.h"

class QMessageBox;

namespace vedograf::app {

class TForm2;
class TPasswordDlg;

class TQtUserServices : public IUserServices {
 public:
  // `owner` parents the message boxes; the two windows are the program's own.
  TQtUserServices(QWidget* owner, TForm2* wait, TPasswordDlg* password);

  void ShowError(std::string_view text) override;
  void ShowWarning(std::string_view text) override;
  // Information icon; the system's English reasons said in Russian.
  void ShowInfo(std::string_view text) override;
  // Question icon; only the answer Yes says yes (Escape is No).
  bool AskYesNo(std::string_view text) override;
  TAnswer AskYesNoAll(std::string_view text) override;
  std::optional<std::string> AskPassword() override;
  void ShowWait(TWaitMode mode, std::string_view path) override;
  void SetWaitProgress(int done, int total) override;
  void CloseWait() override;
  void PumpMessages() override;

  // Unattended, a notice must not wait for a click forever: the boxes with
  // one OK button close themselves after this many milliseconds (0 = never).
  int InfoAutoCloseMs = 0;
  // Runs `box` modally, closing it after InfoAutoCloseMs when that is set.
  void ExecNotice(QMessageBox& box) const;

 private:
  void PaintWait();

  QPointer<QWidget> owner_;
  TForm2* wait_;
  TPasswordDlg* password_;
};

// The message text as the boxes show it: the Windows line breaks of the
// texts ("\r\n") become plain line breaks.
QString BoxText(std::string_view text);

// The C library's English texts of the usual file errors ("Permission
// denied", "No space left on device") replaced by Russian ones.
QString RussianReasons(QString text);

}  // namespace vedograf::app

#pragma once
// User services without a window: every message box becomes one line on
// stderr ("vedograf-report: …", warnings and questions with their kind after
// the program's name), questions are answered as the unattended mode answers
// them (Yes), and the database password comes from the command line instead
// of a dialog.

#include <cstdio>
#include <optional>
#include <string>

#include "core/user_services.h"

namespace vedograf::cli {

// The text made fit for one line of a terminal or a log: control characters
// (NUL included) shown as \xHH. Line breaks inside a message ("\r\n") become
// one blank when `joinLines`; otherwise they are escaped like the rest.
std::string OneLine(std::string_view text, bool joinLines);

class TConsoleServices : public IUserServices {
 public:
  explicit TConsoleServices(std::FILE* err = stderr) : err_(err) {}

  void ShowError(std::string_view text) override {
    ++errors_;
    Line("", text, {});
  }
  void ShowWarning(std::string_view text) override { Line("предупреждение: ", text, {}); }
  // A report saved to the fallback folder is news, not a failure.
  void ShowInfo(std::string_view text) override { Line("", text, {}); }
  bool AskYesNo(std::string_view text) override {
    Line("вопрос: ", text, " -> да");
    return true;
  }
  TAnswer AskYesNoAll(std::string_view text) override {
    Line("вопрос: ", text, " -> да");
    return TAnswer::Yes;
  }
  // The password given on the command line; an empty one when none was
  // given, so a protected database fails with the wrong-password message
  // instead of passing for a cancelled dialog.
  std::optional<std::string> AskPassword() override { return Password.value_or(std::string()); }

  void ShowWait(TWaitMode, std::string_view) override {}
  void SetWaitProgress(int, int) override {}
  void CloseWait() override {}
  void PumpMessages() override {}

  // Messages printed so far, and those of them of the error kind: a run that
  // showed an error is not a success, whatever it wrote.
  int Messages() const { return messages_; }
  int Errors() const { return errors_; }

  std::optional<std::string> Password;

 private:
  void Line(std::string_view kind, std::string_view text, std::string_view tail);

  std::FILE* err_;
  int messages_ = 0;
  int errors_ = 0;
};

}  // namespace vedograf::cli

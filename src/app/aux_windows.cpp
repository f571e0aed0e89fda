/*
 * Builds the three auxiliary windows, each with a fixed pixel layout, and the small helpers they
 * share. TForm2 switches between two modes: opening a database, with the path shown, and making a
 * report, with a progress line and a cancel button that calls OnCancel. It resizes itself for each
 * mode. TPasswordDlg runs modally through Ask and empties its field both before and after each
 * run. TAboutBox paints a gradient strip showing the program name and takes its version text once
 * from its version label; a key chord on its OK button reveals a hidden label. TForm2 and
 * TPasswordDlg centre themselves over the main window each time they are shown, while TAboutBox
 * centres itself on the primary screen.
 */
#include "app/aux_windows.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "app/window_rules.h"

namespace vedograf::app {

namespace {

// The explicit length means the view does not need to be null-terminated, and it may contain
// embedded nulls.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Every label uses x 8 and width 289 inside the 302-wide form, so text centred in it is centred in
// the window. Only the top and the height vary between labels.
QLabel* CentredLabel(QWidget* parent, const char* name, int top, int height) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(8, top, 289, height);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

// Frame sizes, not client sizes, are passed to CentreOver, which fills in left and top. With no
// main window the position is left to the window system.
void CentreOverMain(QWidget* self, QWidget* main) {
  if (main == nullptr) return;
  const QRect outer = main->frameGeometry();
  int left = 0, top = 0;
  CentreOver(TRect{outer.left(), outer.top(), outer.width(), outer.height()}, self->frameGeometry().width(),
             self->frameGeometry().height(), left, top);
  self->move(left, top);
}

// A path has no blanks to break at; a zero-width space after every folder
// separator lets a long one wrap at its folders instead of running off the
// label.
QString BreakablePath(const QString& path) {
  QString out;
  // The worst case is a path made only of separators, where every character gains a zero-width
  // space and the length doubles.
  out.reserve(path.size() * 2);
  for (QChar c : path) {
    out += c;
    if (c == u'/' || c == u'\\') out += QChar(0x200B);
  }
  return out;
}

QPixmap AboutPicture() {
  // The size matches the ProgramIcon label's 60 by 318 geometry, so the label shows the picture
  // unscaled.
  QPixmap pix(60, 318);
  QPainter p(&pix);
  QLinearGradient g(0, 0, 0, 318);
  g.setColorAt(0.0, QColor(30, 60, 120));
  g.setColorAt(1.0, QColor(120, 170, 220));
  p.fillRect(pix.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(18);
  f.setBold(true);
  p.setFont(f);
  // Translating before rotating by -90 makes the text run from bottom to top, starting 300 pixels
  // down with its baseline at x 40.
  p.translate(40, 300);
  p.rotate(-90);
  p.drawText(0, 0, Q(kProgramName));
  return pix;
}

}  // namespace

// The hints list no close or maximize button, so the title bar offers only the system menu and
// minimize.
TForm2::TForm2(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint),
      main_(mainWindow) {
  setObjectName("Form2");
  setWindowTitle(QStringLiteral("Информация"));
  // A height of 73 fits the opening labels. PrepareReport grows the window to 103 so that the
  // cancel button at y 70, which is 25 high, fits.
  setFixedSize(302, 73);
  Label1 = CentredLabel(this, "Label1", 16, 17);
  Label1->setText(QStringLiteral("Подождите, идет открытие базы"));
  // 37 pixels: about two and a half lines; the rest of a long path is cut.
  Label2 = CentredLabel(this, "Label2", 36, 37);
  // Label3 overlaps the area of Label1 and Label2; the two modes never show them at the same time.
  Label3 = CentredLabel(this, "Label3", 24, 17);
  Label3->setText(QStringLiteral("Подождите, идет формирование отчета"));
  ProgressLabel = CentredLabel(this, "ProgressLabel", 46, 17);
  ProgressLabel->hide();
  CancelButton = new QPushButton(QStringLiteral("Прервать"), this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setGeometry(108, 70, 87, 25);
  CancelButton->hide();
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    CancelButton->setEnabled(false);  // once is enough; the run stops at its next row
    if (OnCancel) OnCancel();
  });
}

// Also brings the height back from report size to 73 when a report window is reused for an
// opening.
void TForm2::PrepareOpening(const QString& path) {
  Label1->show();
  Label2->setText(BreakablePath(path));
  Label2->show();
  Label3->hide();
  ProgressLabel->hide();
  CancelButton->hide();
  setFixedSize(302, 73);
}

void TForm2::PrepareReport() {
  Label1->hide();
  Label2->hide();
  Label3->show();
  // Clearing it keeps the previous run's last count from flashing up before the first SetProgress
  // of this run.
  ProgressLabel->clear();
  ProgressLabel->hide();
  // The click handler disabled the button, so each run has to enable it again.
  CancelButton->setEnabled(true);
  CancelButton->show();
  setFixedSize(302, 103);
}

void TForm2::SetProgress(int done, int total) {
  // A negative total is treated like zero.
  if (total <= 0) {
    ProgressLabel->hide();
    return;
  }
  ProgressLabel->setText(QStringLiteral("Объект %1 из %2").arg(done).arg(total));
  // The text is only shown in report mode. For example, SetProgress(3, 12) with Label3 visible
  // shows "Объект 3 из 12"; during an opening the text is stored but stays hidden.
  ProgressLabel->setVisible(Label3->isVisible());
}

void TForm2::showEvent(QShowEvent* event) {
  // Runs on every show, so the window follows the main window if it has moved since the last use.
  CentreOverMain(this, main_);
  QWidget::showEvent(event);
}

TPasswordDlg::TPasswordDlg(QWidget* mainWindow) : QDialog(mainWindow), main_(mainWindow) {
  setObjectName("PasswordDlg");
  setWindowTitle(QStringLiteral("Запрос пароля"));
  setFixedSize(233, 93);
  auto* label = new QLabel(QStringLiteral("Введите пароль для доступа к базе:"), this);
  label->setObjectName("Label1");
  label->setGeometry(8, 9, 217, 16);
  Password = new QLineEdit(this);
  Password->setObjectName("Password");
  Password->setGeometry(8, 27, 217, 21);
  Password->setEchoMode(QLineEdit::Password);
  Password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(62, 59, 75, 25);
  // As the default button, OK is pressed by Enter in the password field.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(150, 59, 75, 25);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::string> TPasswordDlg::Ask() {
  // Cleared before exec as well as after, so the field starts empty even if something wrote to it
  // between runs.
  Password->clear();
  const int result = exec();
  std::optional<std::string> out;
  // Only an accepted result gives a value. Cancel, Escape or closing the window all reject, and an
  // empty accepted entry gives an empty string rather than nullopt. The text is converted to
  // UTF-8.
  if (result == QDialog::Accepted) out = Password->text().toStdString();
  Password->clear();
  return out;
}

void TPasswordDlg::showEvent(QShowEvent* event) {
  CentreOverMain(this, main_);
  QDialog::showEvent(event);
  // The focus is set after the base show, so typing goes straight into the field.
  Password->setFocus();
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle(QStringLiteral("О программе"));
  setFixedSize(242, 391);
  Panel = new QFrame(this);
  Panel->setObjectName("Panel1");
  Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel->setGeometry(8, 8, 225, 337);
  ProgramIcon = new QLabel(Panel);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(8, 8, 60, 318);
  ProgramIcon->setPixmap(AboutPicture());
  ProductName = new QLabel(Q(kProgramName), Panel);
  ProductName->setObjectName("ProductName");
  ProductName->move(80, 24);
  QFont big = ProductName->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 4);
  ProductName->setFont(big);
  ProductName->adjustSize();
  Version = new QLabel(Q(kVersionCaption), Panel);
  Version->setObjectName("Version");
  Version->move(80, 64);
  Version->adjustSize();
  Label4 = new QLabel(QStringLiteral("Сделано с заботой о диспетчерах"), Panel);
  Label4->setObjectName("Label4");
  Label4->setWordWrap(true);
  // x 280 lies beyond the 225-wide panel, so the label is out of view even before hide(). The
  // event filter moves it to x 80 and keeps its y.
  Label4->setGeometry(280, 312, 140, 17);
  Label4->hide();
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(83, 356, 75, 25);
  OKButton->setDefault(true);
  // Key events reach the filter only while the OK button has the keyboard focus.
  OKButton->installEventFilter(this);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // Computed once here, so VersionText stays fixed even if the label's text changes later.
  versionText_ = ProgramVersionText(Version->text().toStdString());
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == OKButton) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const auto mods = key->modifiers();
      // Both Ctrl and Alt must be held; an extra modifier such as Shift does not block the match.
      if (key->key() == Qt::Key_A && (mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
        Label4->move(80, Label4->y());
        Label4->show();
      }
    } else if (event->type() == QEvent::KeyRelease) {
      // Any key release hides the label, including letting go of Ctrl or Alt.
      if (Label4->isVisible()) Label4->hide();
    }
  }
  // The filter never consumes an event, so the button still receives every key.
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::showEvent(QShowEvent* event) {
  // With no primary screen the position is left to the window system.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    // Integer halving of the free space: a screen 1920 wide and a frame 250 wide give a left edge
    // of 835.
    move(s.left() + (s.width() - frameGeometry().width()) / 2, s.top() + (s.height() - frameGeometry().height()) / 2);
  }
  QDialog::showEvent(event);
}

}  // namespace vedograf::app

// TForm1's life: the start-up sequence, the binding of the widgets to the
// form state, the settings and the close.

#include "app/main_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTimeEdit>
#include <QTimer>
#include <cmath>
#include <memory>

#include "app/aux_windows.h"
#include "app/input_naming.h"
#include "app/qt_user_services.h"
#include "app/widgets.h"
#include "areas/area_files.h"
#include "run/request.h"
#include "settings/legacy_registry.h"
#include "settings/settings_file.h"
#include "sheet/workbook_output.h"

namespace vedograf::app {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Only the date fields of the decoded parts are used; any time of day is dropped.
QDate ToQDate(double v) {
  const TDateTimeParts p = DecodeDateTime(v);
  return QDate(p.Year, p.Month, p.Day);
}

QTime ToQTime(double v) {
  const TDateTimeParts p = DecodeDateTime(v);
  return QTime(p.Hour, p.Minute, p.Second);
}

// A date picker keeps the time of day it was given; a time picker its date.
double WithDate(double whole, const QDate& d) {
  // The integer part comes from the picker and the fraction from the old value. For example, a
  // whole value of 100.25 with a picked date that encodes to 102 gives 102.25.
  return EncodeDate(d.year(), d.month(), d.day()) + (whole - std::floor(whole));
}
// The reverse of WithDate: 102.25 with a picked time that encodes to 0.5 gives 102.5.
double WithTime(double whole, const QTime& t) {
  return std::floor(whole) + EncodeTime(t.hour(), t.minute(), t.second());
}

// Skipping equal text leaves the field's cursor position and undo history untouched.
void SetTextIfChanged(QLineEdit* edit, const std::string& text) {
  const QString q = Q(text);
  if (edit->text() != q) edit->setText(q);
}

// The settings readers set the model; each handler they apply must see the
// values set so far, so the model goes into the widgets before it runs.
class THandlers : public ISettingsHandlers {
 public:
  // Keeps references only. The state has to outlive the handlers, which ReadData ensures by
  // keeping both as locals.
  THandlers(TForm1& w, TFormState& f) : w_(w), f_(f) {}
  void DaysCheckBoxClick() override { Run(&TForm1::DaysCheckBoxClick); }
  void NavFilterCheckBoxClick() override { Run(&TForm1::NavFilterCheckBoxClick); }
  void NavLackCheckBoxClick() override { Run(&TForm1::NavLackCheckBoxClick); }
  void FilterCheckBoxClick() override { Run(&TForm1::FilterCheckBoxClick); }
  void PointsCheckBoxClick() override { Run(&TForm1::PointsCheckBoxClick); }
  void TimeFilterCheckBoxClick() override { Run(&TForm1::TimeFilterCheckBoxClick); }
  void StopsCheckBoxClick() override { Run(&TForm1::StopsCheckBoxClick); }
  void InCheckBoxClick(int n) override { RunN(&TForm1::InCheckBoxClick, n, 5); }
  void SensorFilterCheckBoxClick() override { Run(&TForm1::SensorFilterCheckBoxClick); }
  void SensorsCheckBoxClick() override { Run(&TForm1::SensorsCheckBoxClick); }
  void UseLLSComboBoxChange() override { Run(&TForm1::UseLLSComboBoxChange); }
  void SensorCheckBoxClick(int n) override { RunN(&TForm1::SensorCheckBoxClick, n, 3); }
  void FuelCheckBoxClick() override { Run(&TForm1::FuelCheckBoxClick); }
  void TimeRadioGroupClick() override { Run(&TForm1::TimeRadioGroupClick); }
  void SpeedFilterCheckBoxClick() override { Run(&TForm1::SpeedFilterCheckBoxClick); }
  void SpeedExcessCheckBoxClick() override { Run(&TForm1::SpeedExcessCheckBoxClick); }
  void AnInCheckBoxClick(int n) override { RunN(&TForm1::AnInCheckBoxClick, n, 3); }
  void AnalogInputsCheckBoxClick() override { Run(&TForm1::AnalogInputsCheckBoxClick); }

 private:
  // The state read so far goes into form_ and the widgets first, because the handler reads the
  // widgets, not the state.
  void Run(void (TForm1::*handler)()) {
    w_.PushState(f_);
    (w_.*handler)();
  }
  // n comes 1-based from the settings readers. For example, n 3 with count 5 calls the handler
  // with 2, while n 0 or n 6 is ignored quietly.
  void RunN(void (TForm1::*handler)(int), int n, int count) {
    if (n < 1 || n > count) return;
    w_.PushState(f_);
    (w_.*handler)(n - 1);
  }
  TForm1& w_;
  TFormState& f_;
};

}  // namespace

TForm1::TForm1(TStartOptions options, QWidget* parent) : QMainWindow(parent), options_(std::move(options)) {
  setObjectName("Form1");
  setWindowTitle(QString::fromUtf8(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())));
  QFont font = this->font();
  font.setPointSize(8);
  setFont(font);
  resize(685, 523);

  // The panels have to exist before the splitter, which takes GridPanel and ObjectPanel as its two
  // panes.
  BuildMenus();
  BuildLeftPanel();
  BuildObjectPanel();
  Splitter1 = new QSplitter(Qt::Horizontal);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(6);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(GridPanel);
  Splitter1->addWidget(ObjectPanel);
  // Extra width goes only to the object panel. 248 plus 431 plus the 6-pixel handle makes the 685
  // given to resize.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({248, 431});
  setCentralWidget(Splitter1);

  BaseOpenTimer = new QTimer(this);
  BaseOpenTimer->setObjectName("BaseOpenTimer");
  // Single shot and only started by FormShow, so the database opens once the event loop is running
  // and the window is on screen.
  BaseOpenTimer->setInterval(100);
  BaseOpenTimer->setSingleShot(true);

  // Must run before ReadData and the command line: both use services_ and options_.Registry, which
  // are filled in here.
  CreateRunServices();

  ConnectHandlers();
  connect(BaseOpenTimer, &QTimer::timeout, this, &TForm1::BaseOpenTimerTimer);
  connect(CalcButton, &QPushButton::clicked, this, &TForm1::CalcButtonClick);
  connect(ExitButton, &QPushButton::clicked, this, &QWidget::close);
  connect(ExitMenuItem, &QAction::triggered, this, &QWidget::close);
  connect(BaseOpenMenuItem, &QAction::triggered, this, &TForm1::BaseOpenMenuItemClick);
  connect(CPointsOpenMenuItem, &QAction::triggered, this, &TForm1::CPointsOpenMenuItemClick);
  connect(TrackExportMenuItem, &QAction::triggered, this, &TForm1::TrackExportMenuItemClick);
  connect(AboutMenuItem, &QAction::triggered, this, &TForm1::AboutMenuItemClick);
  // A click on any of these commits the name being edited; a resize of ObjectPanel lays it out
  // again.
  for (QWidget* w : {static_cast<QWidget*>(ObjectPanel), ReportsTabSheet, InReportsTabSheet,
                     static_cast<QWidget*>(ReportsGroupBox)})
    w->installEventFilter(this);

  // 1. The input labels, in the order the input sheets count them.
  naming_ = std::make_unique<TInputNaming>(
      PinNameEdit, std::array<QLabel*, 8>{InLabel[0], InLabel[1], InLabel[2], InLabel[3], InLabel[4], AnInLabel[0],
                                          AnInLabel[1], AnInLabel[2]});
  // 2. The page control below the interval group, then the first layout.
  ReportsPageControl->move(ReportsPageControl->x(), ReportsGroupBox->height() + 2 * ReportsGroupBox->y());
  ObjectPanelResize();
  // Below this the panel would push "Вывести" and "Выход" out of sight.
  ObjectPanel->setMinimumSize(GetPanelMinWidth(), GetPanelMinHeight());
  // 3. The area list starts empty (session_.Areas). 4. The stored settings.
  form_ = PullState();
  // The native window, so its frame is known (where the platform says it
  // before mapping) when the stored outer bounds are turned into sizes.
  winId();
  ReadData();
  // 5. The command line.
  commandLine_ = ProcessCommandLine(options_.Args);
  // The automatic closing of info messages applies only in auto mode.
  if (commandLine_.AutoMode) services_->InfoAutoCloseMs = options_.AutoCloseMs;
  // 6. The last area file, quietly, and the saved area selection.
  if (CPointsOpenCheckBox->isChecked() || commandLine_.AutoMode) OpenCPoints(false);
  RestorePointsSelection();
  PointsListBox->scrollToTop();
  // 7. The job-file list starts empty (session_.Personal).
}

void TForm1::CreateRunServices() {
  // The auxiliary windows exist before anything can need them; the start-up
  // sequence may already show a message.
  Form2 = new TForm2(this);
  AboutBox = new TAboutBox(this);
  PasswordDlg = new TPasswordDlg(this);
  services_ = std::make_unique<TQtUserServices>(this, Form2, PasswordDlg);
  // driver_ is created further down, but the lambda only runs on a click, which comes after
  // construction.
  Form2->OnCancel = [this] { driver_->Cancel(); };
  IReportOutput* output = options_.Output;
  // An injected output is used as it is and is not owned. Only the workbook created here is owned
  // and gets an opener, since workbook_ stays null otherwise.
  if (output == nullptr) {
    auto own = std::make_unique<TWorkbookOutput>(*services_);
    workbook_ = own.get();
    output = own.get();
    ownOutput_ = std::move(own);
  }
  if (workbook_ != nullptr) {
    workbook_->Options.Opener = [this](const std::filesystem::path& file) {
      const bool opened = options_.Opener ? options_.Opener(file) : OpenWithDesktopProgram(file);
      // The flag only accumulates: once one open fails, a later success does not clear it.
      openFailed_ |= !opened;
    };
  }
  driver_ = std::make_unique<TReportDriver>(*services_, *output, TMemory::Default());
  driver_->Threads = TReportDriver::MachineThreads();
  // An injected registry is used as given; otherwise the platform one is created and owned here.
  if (options_.Registry == nullptr) {
    ownRegistry_ = settings::PlatformRegistry();
    options_.Registry = ownRegistry_.get();
  }
}

TForm1::~TForm1() {
  BaseOpenTimer->stop();
  // Widgets go before the services the core might still call.
  naming_.reset();
}

IUserServices& TForm1::Services() { return *services_; }

// Fixed when AboutBox was constructed.
const std::string& TForm1::VersionText() const { return AboutBox->VersionText(); }

// ---- form state ----

TFormState TForm1::PullState() const {
  // Starting from form_ carries over the fields no widget holds, such as the dialogs, the folder,
  // the saved texts and the list items. Each picker replaces only its own half of the stored
  // value.
  TFormState s = form_;
  s.STDateTimePicker = WithTime(form_.STDateTimePicker, STDateTimePicker->time());
  s.SDDateTimePicker = WithDate(form_.SDDateTimePicker, SDDateTimePicker->date());
  s.FTDateTimePicker = WithTime(form_.FTDateTimePicker, FTDateTimePicker->time());
  s.FDDateTimePicker = WithDate(form_.FDDateTimePicker, FDDateTimePicker->date());
  auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
  s.WayCheckBox = WayCheckBox->isChecked();
  s.DaysCheckBox = DaysCheckBox->isChecked();
  s.ShiftDateTimePicker = WithTime(form_.ShiftDateTimePicker, ShiftDateTimePicker->time());
  s.PowerupCheckBox = PowerupCheckBox->isChecked();
  s.NavLackCheckBox = NavLackCheckBox->isChecked();
  s.NavFilterCheckBox = NavFilterCheckBox->isChecked();
  s.MinNavTimeEdit = text(MinNavTimeEdit);
  s.PointsCheckBox = PointsCheckBox->isChecked();
  s.FilterCheckBox = FilterCheckBox->isChecked();
  s.MinTimeEdit = text(MinTimeEdit);
  s.StopsCheckBox = StopsCheckBox->isChecked();
  s.MaxSpeedEdit = text(MaxSpeedEdit);
  s.TimeFilterCheckBox = TimeFilterCheckBox->isChecked();
  s.MinStopTimeEdit = text(MinStopTimeEdit);
  s.SpeedExcessCheckBox = SpeedExcessCheckBox->isChecked();
  s.SpeedThresholdEdit = text(SpeedThresholdEdit);
  s.SpeedFilterCheckBox = SpeedFilterCheckBox->isChecked();
  s.MinSpeedTimeEdit = text(MinSpeedTimeEdit);
  s.SensorsCheckBox = SensorsCheckBox->isChecked();
  s.SensorFilterCheckBox = SensorFilterCheckBox->isChecked();
  s.MinSensorTimeEdit = text(MinSensorTimeEdit);
  for (int n = 0; n < 5; ++n) {
    s.InCheckBox[n] = InCheckBox[n]->isChecked();
    s.InComboBox[n] = InComboBox[n]->currentIndex();
    s.InLabel[n] = InLabel[n]->text().toStdString();
  }
  // An index of -1, meaning nothing chosen, is stored as 0.
  s.IgnitionComboBox = IgnitionComboBox->currentIndex() > 0 ? IgnitionComboBox->currentIndex() : 0;
  s.AnalogInputsCheckBox = AnalogInputsCheckBox->isChecked();
  for (int n = 0; n < 3; ++n) {
    s.AnInCheckBox[n] = AnInCheckBox[n]->isChecked();
    s.AnInEdit[n] = text(AnInEdit[n]);
    s.AnInLabel[n] = AnInLabel[n]->text().toStdString();
    s.SensorCheckBox[n] = SensorCheckBox[n]->isChecked();
    s.SensThresEdit[n] = text(SensThresEdit[n]);
  }
  s.FuelCheckBox = FuelCheckBox->isChecked();
  s.LoadCheckBox = LoadCheckBox->isChecked();
  s.GraphCheckBox = GraphCheckBox->isChecked();
  s.UseLLSComboBox = UseLLSComboBox->currentIndex();
  s.MinLoadEdit = text(MinLoadEdit);
  s.MinUnloadEdit = text(MinUnloadEdit);
  s.FuelFilterDeltaEdit = text(FuelFilterDeltaEdit);
  s.TimeRadioGroup = TimeRadioButtons->checkedId();
  s.SignButton = SignButton->text().toStdString();
  s.HoursCSpinEdit = HoursCSpinEdit->value();
  s.MinutesComboBox = MinutesComboBox->currentIndex();
  s.BaseOpenCheckBox = BaseOpenCheckBox->isChecked();
  s.CPointsOpenCheckBox = CPointsOpenCheckBox->isChecked();
  s.DeleteSheetsCheckBox = DeleteSheetsCheckBox->isChecked();
  for (const auto& [bit, box] : TableReportBoxes) {
    // Sets or clears only this box's bit. For example, with bit 4 checked and ReportBoxes at 1,
    // the result is 5.
    s.ReportBoxes = box->isChecked() ? s.ReportBoxes | bit : s.ReportBoxes & ~bit;
  }
  s.ReportsPageControl = ReportsPageControl->currentIndex();
  s.Geometry = CurrentGeometry();
  auto selection = [](const QListWidget* list, TListState& state) {
    // Sized to the items the state knows about, not to the list's row count. Extra rows are
    // ignored and missing rows stay false.
    state.Selected.assign(state.Items.size(), false);
    for (int i = 0; i < list->count() && i < static_cast<int>(state.Items.size()); ++i)
      state.Selected[static_cast<std::size_t>(i)] = list->item(i)->isSelected();
  };
  selection(ObjectsListBox, s.ObjectsListBox);
  selection(PointsListBox, s.PointsListBox);
  return s;
}

void TForm1::PushState(const TFormState& s) {
  // Only the widgetless fields listed here are copied into form_; Geometry and the list states in
  // form_ are left as they are.
  form_.STDateTimePicker = s.STDateTimePicker;
  form_.SDDateTimePicker = s.SDDateTimePicker;
  form_.FTDateTimePicker = s.FTDateTimePicker;
  form_.FDDateTimePicker = s.FDDateTimePicker;
  form_.ShiftDateTimePicker = s.ShiftDateTimePicker;
  form_.OpenDialog1 = s.OpenDialog1;
  form_.OpenDialog2 = s.OpenDialog2;
  form_.ReportsFolder = s.ReportsFolder;
  form_.SavedPointsText = s.SavedPointsText;
  form_.SavedObjectsText = s.SavedObjectsText;
  // Each picker shows just its own half, either the date or the time, of the stored value.
  STDateTimePicker->setTime(ToQTime(s.STDateTimePicker));
  SDDateTimePicker->setDate(ToQDate(s.SDDateTimePicker));
  FTDateTimePicker->setTime(ToQTime(s.FTDateTimePicker));
  FDDateTimePicker->setDate(ToQDate(s.FDDateTimePicker));
  WayCheckBox->setChecked(s.WayCheckBox);
  DaysCheckBox->setChecked(s.DaysCheckBox);
  ShiftDateTimePicker->setTime(ToQTime(s.ShiftDateTimePicker));
  PowerupCheckBox->setChecked(s.PowerupCheckBox);
  NavLackCheckBox->setChecked(s.NavLackCheckBox);
  NavFilterCheckBox->setChecked(s.NavFilterCheckBox);
  SetTextIfChanged(MinNavTimeEdit, s.MinNavTimeEdit);
  PointsCheckBox->setChecked(s.PointsCheckBox);
  FilterCheckBox->setChecked(s.FilterCheckBox);
  SetTextIfChanged(MinTimeEdit, s.MinTimeEdit);
  StopsCheckBox->setChecked(s.StopsCheckBox);
  SetTextIfChanged(MaxSpeedEdit, s.MaxSpeedEdit);
  TimeFilterCheckBox->setChecked(s.TimeFilterCheckBox);
  SetTextIfChanged(MinStopTimeEdit, s.MinStopTimeEdit);
  SpeedExcessCheckBox->setChecked(s.SpeedExcessCheckBox);
  SetTextIfChanged(SpeedThresholdEdit, s.SpeedThresholdEdit);
  SpeedFilterCheckBox->setChecked(s.SpeedFilterCheckBox);
  SetTextIfChanged(MinSpeedTimeEdit, s.MinSpeedTimeEdit);
  SensorsCheckBox->setChecked(s.SensorsCheckBox);
  SensorFilterCheckBox->setChecked(s.SensorFilterCheckBox);
  SetTextIfChanged(MinSensorTimeEdit, s.MinSensorTimeEdit);
  for (int n = 0; n < 5; ++n) {
    InCheckBox[n]->setChecked(s.InCheckBox[n]);
    // An index the list does not have leaves no entry chosen.
    InComboBox[n]->setCurrentIndex(s.InComboBox[n] >= 0 && s.InComboBox[n] < 2 ? s.InComboBox[n] : -1);
    InLabel[n]->setText(Q(s.InLabel[n]));
  }
  // Values outside 0 to 5 fall back to 0.
  IgnitionComboBox->setCurrentIndex(s.IgnitionComboBox >= 0 && s.IgnitionComboBox <= 5 ? s.IgnitionComboBox : 0);
  AnalogInputsCheckBox->setChecked(s.AnalogInputsCheckBox);
  for (int n = 0; n < 3; ++n) {
    AnInCheckBox[n]->setChecked(s.AnInCheckBox[n]);
    SetTextIfChanged(AnInEdit[n], s.AnInEdit[n]);
    AnInLabel[n]->setText(Q(s.AnInLabel[n]));
    SensorCheckBox[n]->setChecked(s.SensorCheckBox[n]);
    SetTextIfChanged(SensThresEdit[n], s.SensThresEdit[n]);
  }
  FuelCheckBox->setChecked(s.FuelCheckBox);
  LoadCheckBox->setChecked(s.LoadCheckBox);
  GraphCheckBox->setChecked(s.GraphCheckBox);
  {
    // The captions change only when the handler is applied, as designed.
    const QSignalBlocker block(UseLLSComboBox);
    // Any value other than exactly 1 selects entry 0.
    UseLLSComboBox->setCurrentIndex(s.UseLLSComboBox == 1 ? 1 : 0);
  }
  SetTextIfChanged(MinLoadEdit, s.MinLoadEdit);
  SetTextIfChanged(MinUnloadEdit, s.MinUnloadEdit);
  SetTextIfChanged(FuelFilterDeltaEdit, s.FuelFilterDeltaEdit);
  // An id with no button leaves the current radio button checked.
  if (QAbstractButton* radio = TimeRadioButtons->button(s.TimeRadioGroup)) radio->setChecked(true);
  // Any text other than "-" shows "+".
  SignButton->setText(s.SignButton == "-" ? QStringLiteral("-") : QStringLiteral("+"));
  HoursCSpinEdit->setValue(s.HoursCSpinEdit);
  // Only indices 0 to 3 are used; anything else selects 0.
  MinutesComboBox->setCurrentIndex(s.MinutesComboBox >= 0 && s.MinutesComboBox < 4 ? s.MinutesComboBox : 0);
  BaseOpenCheckBox->setChecked(s.BaseOpenCheckBox);
  CPointsOpenCheckBox->setChecked(s.CPointsOpenCheckBox);
  DeleteSheetsCheckBox->setChecked(s.DeleteSheetsCheckBox);
  for (const auto& [bit, box] : TableReportBoxes) box->setChecked((s.ReportBoxes & bit) != 0);
  ReportsPageControl->setCurrentIndex(s.ReportsPageControl >= 0 && s.ReportsPageControl < kPageCount
                                          ? s.ReportsPageControl
                                          : 0);
}

// Outer frame bounds, plus the left panel's width and the objects group's height as the two split
// positions.
TWindowGeometry TForm1::CurrentGeometry() const {
  TWindowGeometry g;
  const QRect outer = frameGeometry();
  g.Left = outer.x();
  g.Top = outer.y();
  g.Width = outer.width();
  g.Height = outer.height();
  g.LWidth = GridPanel->width();
  g.THeight = ObjectsGroupBox->height();
  return g;
}

void TForm1::ApplyGeometry(const TWindowGeometry& g) {
  // The margins are the difference between the frame and the client area. Before the window is
  // framed they are all zero, and the stored outer size is then used as the client size. For
  // example, outer 700 by 560 with margins 8, 31, 8 and 8 gives a client area of 684 by 521.
  const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                       frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  resize(g.Width - frame.left() - frame.right(), g.Height - frame.top() - frame.bottom());
  move(g.Left, g.Top);
  ApplySplitters(g);
}

void TForm1::ApplySplitters(const TWindowGeometry& g) {
  const int client = Splitter1->width();
  // The second pane gets what remains, never less than 1. For example, a client width of 685,
  // LWidth 248 and a handle of 6 give 431.
  Splitter1->setSizes({g.LWidth, std::max(1, client - g.LWidth - Splitter1->handleWidth())});
  const int clientH = Splitter2->height();
  Splitter2->setSizes({g.THeight, std::max(1, clientH - g.THeight - Splitter2->handleWidth())});
}

// ---- settings ----

void TForm1::ReadData() {
  TFormState state = PullState();
  // Nothing is laid out yet: the defaults of the split positions are the
  // designed ones, not what the unshown widgets measure.
  state.Geometry.LWidth = TWindowGeometry{}.LWidth;
  state.Geometry.THeight = TWindowGeometry{}.THeight;
  // The handlers write into this local state, which lives until the end of ReadData.
  THandlers handlers(*this, state);
  settings::TRegistryMetrics metrics;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    metrics.ScreenWidth = screen->geometry().width();
    metrics.ScreenHeight = screen->geometry().height();
  }
  metrics.PanelMinHeight = GetPanelMinHeight();
  metrics.PanelMinWidth = GetPanelMinWidth();
  metrics.FrameWidth = frameGeometry().width() - width();
  // The menu bar's height is counted as part of the frame, so the readers compare only the area
  // below it.
  metrics.FrameHeight = frameGeometry().height() - height() + menuBar()->sizeHint().height();
  metrics.SplitterWidth = Splitter1->handleWidth();
  metrics.FallbackClientHeight = CalcButton->geometry().bottom() + 1 + ReportsGroupBox->y();
  metrics.FallbackClientWidth = ObjectPanelLeft() + 2 * ReportsGroupBox->x() + ReportsGroupBox->width();
  std::error_code exists;
  // Checked before anything is written. With the error_code overload, a failed check returns
  // false, so it also counts as a first start.
  const bool firstStart = !std::filesystem::exists(options_.SettingsPath, exists);
  // The settings file is read only when the registry yields nothing.
  if (!settings::ReadRegistryData(*options_.Registry, state, &handlers, metrics)) {
    ReadIniData(options_.SettingsPath, state, &handlers, metrics);
    if (firstStart) {
      // No settings yet: the Windows install paths of the defaults mean
      // nothing here, and the day just ended is the likeliest question.
      state.OpenDialog1.FileName.clear();
      state.OpenDialog2.FileName.clear();
      const QDate now = QDate::currentDate();
      const double today = EncodeDate(now.year(), now.month(), now.day());
      state.SDDateTimePicker = today - 1;
      state.STDateTimePicker = today - 1;
      state.FDDateTimePicker = today;
      state.FTDateTimePicker = today;
    }
  }
  // Registry data is removed after every start, so from then on the settings come only from the
  // file that WriteData writes.
  settings::DeleteRegistryData(*options_.Registry);
  PushState(state);
  ApplyGeometry(state.Geometry);
  // The state is read back after pushing, so form_ holds what the widgets actually accepted. The
  // geometry is taken from the state, because the unmapped window cannot measure its own.
  form_ = PullState();
  form_.Geometry = state.Geometry;
}

void TForm1::WriteData() {
  // Re-pulled so the file gets the widgets' current values rather than the ones from start-up.
  form_ = PullState();
  vedograf::WriteData(options_.SettingsPath, form_, *services_);
}

// ---- start-up ----

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    // The window frame and the first layout exist only now: the stored outer
    // bounds and the splitter positions (pixels, which the unshown splitters
    // took as proportions) go in again.
    ApplyGeometry(form_.Geometry);
    // Under a window manager the frame exists only once the window is
    // mapped and framed, after this event: the stored outer bounds go in
    // again then, or every start would add the frame once more.
    auto* frameWait = new QTimer(this);
    // Polls every 20 ms and gives up after 50 tries, about one second, if the frame never appears.
    frameWait->setInterval(20);
    auto tries = std::make_shared<int>(0);
    connect(frameWait, &QTimer::timeout, this, [this, frameWait, tries] {
      // Once the frame has arrived, its margins are known, and ApplyGeometry converts the stored
      // outer bounds correctly.
      const bool framed = frameGeometry() != geometry();
      if (framed) ApplyGeometry(form_.Geometry);
      if (framed || ++*tries >= 50) frameWait->deleteLater();
    });
    frameWait->start();
    FormShow();
  }
}

void TForm1::FormShow() {
  // The timer defers the opening until this show event has been processed.
  if (BaseOpenCheckBox->isChecked() || commandLine_.AutoMode) BaseOpenTimer->start();
}

void TForm1::BaseOpenTimerTimer() {
  BaseOpenTimer->stop();
  // Marks the opening as the start-up one for OpenBase.
  atStart_ = true;
  OpenBase();
}

void TForm1::SetBusy(bool busy, bool wholeWindow) {
  CalcButton->setEnabled(!busy);
  BaseOpenMenuItem->setEnabled(!busy);
  CPointsOpenMenuItem->setEnabled(!busy);
  TrackExportMenuItem->setEnabled(!busy);
  // The menu items are disabled one by one because the menu bar is not inside the central widget.
  if (wholeWindow) centralWidget()->setEnabled(!busy);
}

// ---- events and close ----

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Any press on the filtered widgets commits the edit, whichever widget was pressed.
  if (event->type() == QEvent::MouseButtonPress) {
    // A click on the pages' background, the interval group or the panel
    // keeps the name being typed.
    naming_->ClosePinNameEdit(true);
  } else if (watched == ObjectPanel && event->type() == QEvent::Resize) {
    ObjectPanelResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run's objects, rows and areas must outlive it: close once it ends.
    event->ignore();
    // A repeated request, or one made while the driver reports no work, only records closeAsked_
    // and asks nothing.
    if (closeAsked_ || driver_->Busy() == false) {
      closeAsked_ = true;
      return;
    }
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())),
                    QStringLiteral("Прервать формирование отчета?"), QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("StopRunBox");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // running_ is checked again because the run may have finished while the question was open.
    if (box.exec() == QMessageBox::Yes && running_) {
      closeAsked_ = true;
      driver_->Cancel();
    }
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  // Guards against a second call writing the settings and releasing the session twice.
  if (closed_) return;
  closed_ = true;
  // The settings are written before the release, so a failure during release cannot lose them.
  WriteData();
  try {
    // The objects are cleared before the database is reset.
    session_.Base.Objects.clear();
    session_.Areas.Clear();
    session_.Base.Database.reset();
    if (workbook_ != nullptr) workbook_->QuitExcel();
  } catch (...) {
    // Nothing of the release may stop the close.
  }
}

}  // namespace vedograf::app

// The designed form: every control with its name, caption, initial state and
// place. Rows within a page are placed by hand, as the designed form does, so
// the sizing rules of the right-hand panel keep their meaning.

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "app/widgets.h"

namespace vedograf::app {

namespace {

// Takes the view's length explicitly, so a string_view without a terminating zero converts
// correctly from UTF-8.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Sets the object name and returns the same typed pointer, so a widget can be created and named in
// one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Every check box made here starts checked and is 17 pixels high.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption, int left, int top, int width = 260) {
  auto* box = Named(new QCheckBox(QString::fromUtf8(caption), parent), name);
  box->setGeometry(left, top, width, 17);
  box->setChecked(true);
  return box;
}

// The check box of a report kind, or of its filter for a filter bit, named
// and captioned as the table of kinds says.
QCheckBox* KindCheck(QWidget* parent, TReportMask bit, int left, int top, int width = 260) {
  // The result is dereferenced unchecked: `bit` must be a report bit or a filter bit the table of
  // kinds holds.
  const TReportKind& kind = *FindReportKind(bit);
  // A bit equal to the kind's FilterBit selects the filter's caption and box name; any other bit
  // selects the report's own.
  const bool filter = kind.FilterBit == bit;
  auto* box = Named(new QCheckBox(Q(filter ? kind.FilterCaption : kind.Caption), parent),
                    Q(filter ? kind.FilterBoxName : kind.CheckBoxName));
  box->setGeometry(left, top, width, 17);
  box->setChecked(true);
  return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
  auto* label = Named(new QLabel(QString::fromUtf8(caption), parent), name);
  label->setGeometry(left, top, width, 17);
  return label;
}

// The numeric edit gets its accepted key set and maximum length; edits are 21 pixels high and 41
// wide unless given a width.
TNumericEdit* Edit(QWidget* parent, const QString& name, const char* text, TEditKeys keys, int maxLength, int left,
                   int top, int width = 41) {
  auto* edit = Named(new TNumericEdit(keys, maxLength, parent), name);
  edit->setText(QString::fromUtf8(text));
  edit->setGeometry(left, top, width, 21);
  return edit;
}

QLocale RussianLocale() { return QLocale(QLocale::Russian, QLocale::Russia); }

QTimeEdit* TimePicker(QWidget* parent, const char* name) {
  auto* picker = Named(new QTimeEdit(parent), name);
  picker->setLocale(RussianLocale());
  picker->setDisplayFormat(QStringLiteral("HH:mm"));
  // Starts at 00:00 until the settings put their value in.
  picker->setTime(QTime(0, 0));
  return picker;
}

QDateEdit* DatePicker(QWidget* parent, const char* name) {
  auto* picker = Named(new QDateEdit(parent), name);
  // Month and day names in the calendar are Russian whatever LANG says,
  // like every other word of the window.
  picker->setLocale(RussianLocale());
  picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  picker->setCalendarPopup(true);
  picker->calendarWidget()->setLocale(RussianLocale());
  // A fixed starting date, shown until the settings put their value in.
  picker->setDate(QDate(2001, 1, 1));
  return picker;
}

// Columns of the route page: parameters stand indented under their report.
constexpr int kIndent1 = 8, kIndent2 = 26, kIndent3 = 44;
// The unit labels start at 278, five pixels right of a default-width edit at 232 (232 + 41 + 5).
constexpr int kEditLeft = 232, kUnitLeft = 278, kUnitWidth = 120;

}  // namespace

void TForm1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  file->setObjectName("FileMenuItem");
  BaseOpenMenuItem = Named(file->addAction(QStringLiteral("Открыть &базу данных...")), "BaseOpenMenuItem");
  CPointsOpenMenuItem =
      Named(file->addAction(QStringLiteral("Открыть &контрольные районы...")), "CPointsOpenMenuItem");
  TrackExportMenuItem = Named(file->addAction(QStringLiteral("&Экспорт трека…")), "TrackExportMenuItem");
  file->addSeparator();
  ExitMenuItem = Named(file->addAction(QStringLiteral("&Выход")), "ExitMenuItem");
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Помощь"));
  help->setObjectName("HelpMenuItem");
  AboutMenuItem = Named(help->addAction(QStringLiteral("&О программе...")), "AboutMenuItem");
}

void TForm1::BuildLeftPanel() {
  GridPanel = Named(new QWidget, "GridPanel");
  // No margins, so the splitter fills the whole left panel.
  auto* gridLayout = new QVBoxLayout(GridPanel);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  Splitter2 = Named(new QSplitter(Qt::Vertical, GridPanel), "Splitter2");
  Splitter2->setHandleWidth(6);
  Splitter2->setOpaqueResize(true);
  // Together with the groups' minimum height of 30, neither list can be dragged out of sight.
  Splitter2->setChildrenCollapsible(false);
  gridLayout->addWidget(Splitter2);

  auto makeGroup = [](const char* name, const char* caption, QListWidget*& list, const char* listName,
                      TListChooser& chooser) {
    auto* group = Named(new QGroupBox(QString::fromUtf8(caption)), name);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    list = Named(new QListWidget(group), listName);
    // A click adds or removes one entry and leaves the others chosen:
    // choosing five of forty vehicles must not take five Ctrl-clicks done right.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    // Strips the trailing "ListBox", so "ObjectsListBox" gives "ObjectsAllButton",
    // "ObjectsNoneButton" and "ObjectsCountLabel"; listName must end in "ListBox".
    const std::string prefix(listName, std::strlen(listName) - std::strlen("ListBox"));
    chooser.All = Named(new QPushButton(QStringLiteral("Выбрать все"), group), (prefix + "AllButton").c_str());
    chooser.None = Named(new QPushButton(QStringLiteral("Снять все"), group), (prefix + "NoneButton").c_str());
    chooser.Count = Named(new QLabel(group), (prefix + "CountLabel").c_str());
    for (QPushButton* b : {chooser.All, chooser.None}) b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(chooser.All);
    row->addWidget(chooser.None);
    row->addStretch(1);
    // A line of its own: beside the buttons a narrow panel would cut it.
    layout->addWidget(chooser.Count);
    layout->addLayout(row);
    QListWidget* l = list;
    QLabel* count = chooser.Count;
    // The list's model still signals while the list is being destroyed (its
    // children go before the label): a list no longer whole is not asked.
    QObject* listObject = list;
    // The list is captured as a plain QObject and cast on each call: once its QListWidget part is
    // gone the cast yields null and the label is left as it is.
    auto recount = [listObject, count] {
      const auto* live = qobject_cast<const QListWidget*>(listObject);
      if (live == nullptr) return;
      count->setText(QStringLiteral("Выбрано: %1 из %2").arg(live->selectedItems().size()).arg(live->count()));
    };
    // The buttons act on the list directly; the count follows through the selection signal below.
    QObject::connect(chooser.All, &QPushButton::clicked, l, &QListWidget::selectAll);
    QObject::connect(chooser.None, &QPushButton::clicked, l, &QListWidget::clearSelection);
    QObject::connect(l, &QListWidget::itemSelectionChanged, count, recount);
    // Rows added or a reset model change the total even when the selection stays the same, so
    // these recount too.
    QObject::connect(l->model(), &QAbstractItemModel::rowsInserted, count, recount);
    QObject::connect(l->model(), &QAbstractItemModel::modelReset, count, recount);
    // Fills the label at once, e.g. "Выбрано: 0 из 0" for the empty list.
    recount();
    group->setMinimumHeight(30);  // the splitter's minimum size
    return group;
  };
  ObjectsGroupBox = makeGroup("ObjectsGroupBox", "Объекты", ObjectsListBox, "ObjectsListBox", ObjectsChooser);
  PointsGroupBox = makeGroup("PointsGroupBox", "Контрольные районы", PointsListBox, "PointsListBox", PointsChooser);
  Splitter2->addWidget(ObjectsGroupBox);
  Splitter2->addWidget(PointsGroupBox);
  // Extra height goes to the areas group; the objects group keeps its size, starting at 201
  // against 300.
  Splitter2->setStretchFactor(0, 0);
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({201, 300});
  GridPanel->setMinimumWidth(30);
}

void TForm1::BuildObjectPanel() {
  ObjectPanel = Named(new QFrame, "ObjectPanel");
  ObjectPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ObjectPanel->setMinimumWidth(30);

  ReportsGroupBox = Named(new QGroupBox(QStringLiteral("Временной интервал"), ObjectPanel), "ReportsGroupBox");
  ReportsGroupBox->setGeometry(8, 8, 409, 49);
  // Typing order: start time, start date, end time, end date.
  Label(ReportsGroupBox, "Label2", "с", 8, 22, 14);
  STDateTimePicker = TimePicker(ReportsGroupBox, "STDateTimePicker");
  STDateTimePicker->setGeometry(24, 18, 58, 22);
  SDDateTimePicker = DatePicker(ReportsGroupBox, "SDDateTimePicker");
  SDDateTimePicker->setGeometry(86, 18, 100, 22);
  Label(ReportsGroupBox, "Label3", "по", 196, 22, 20);
  FTDateTimePicker = TimePicker(ReportsGroupBox, "FTDateTimePicker");
  FTDateTimePicker->setGeometry(220, 18, 58, 22);
  FDDateTimePicker = DatePicker(ReportsGroupBox, "FDDateTimePicker");
  FDDateTimePicker->setGeometry(282, 18, 100, 22);

  ReportsPageControl = Named(new TPageControl(ObjectPanel), "ReportsPageControl");
  ReportsPageControl->setGeometry(8, 8, 409, 369);
  // The four captions must fit side by side into the page control's minimum
  // width; common Linux fonts run wider than the designed one.
  QFont tabFont = ReportsPageControl->tabBar()->font();
  // Condensed letters help the four captions fit in the page control's minimum width.
  tabFont.setStretch(QFont::Condensed);
  ReportsPageControl->tabBar()->setFont(tabFont);
  // When they still do not fit, all four stay in sight with shortened
  // captions rather than hiding behind scroll arrows.
  ReportsPageControl->setUsesScrollButtons(false);
  ReportsPageControl->setElideMode(Qt::ElideRight);
  ReportsTabSheet = Named(new QWidget, "ReportsTabSheet");
  InReportsTabSheet = Named(new QWidget, "InReportsTabSheet");
  TabSheet1 = Named(new QWidget, "TabSheet1");
  ParamsTabSheet = Named(new QWidget, "ParamsTabSheet");
  ReportsPageControl->addTab(ReportsTabSheet, QStringLiteral("Отчеты по маршруту"));
  ReportsPageControl->addTab(InReportsTabSheet, QStringLiteral("Отчеты по входам"));
  ReportsPageControl->addTab(TabSheet1, QStringLiteral("Отчеты по топливу"));
  ReportsPageControl->addTab(ParamsTabSheet, QStringLiteral("Параметры"));
  // A narrow window elides or scrolls the captions; the whole one stays a
  // hover away.
  for (int i = 0; i < ReportsPageControl->count(); ++i)
    ReportsPageControl->setTabToolTip(i, ReportsPageControl->tabText(i));
  BuildRoutePage();
  BuildInputsPage();
  BuildFuelPage();
  BuildParamsPage();
  BuildTableReportBoxes();
  // Index 2 is the fuel page, the one shown first.
  ReportsPageControl->setCurrentIndex(2);

  CalcButton = Named(new QPushButton(QStringLiteral("Вывести"), ObjectPanel), "CalcButton");
  ExitButton = Named(new QPushButton(QStringLiteral("Выход"), ObjectPanel), "ExitButton");
  // Both buttons are 87 wide with an 8-pixel gap; the right edge is at 416.
  CalcButton->setGeometry(234, 385, 87, 25);
  ExitButton->setGeometry(329, 385, 87, 25);
}

void TForm1::BuildRoutePage() {
  QWidget* p = ReportsTabSheet;
  // Route page rows are 22 pixels apart, with 24 where one report's group ends and the next
  // begins.
  WayCheckBox = KindCheck(p, kMaskWay, kIndent1, 8);
  DaysCheckBox = KindCheck(p, kMaskDays, kIndent2, 30);
  ShiftLabel = Label(p, "ShiftLabel", "Начало смены", kIndent3, 54, 120);
  ShiftDateTimePicker = TimePicker(p, "ShiftDateTimePicker");
  // Sits 16 left of the edit column because the picker is wider than an edit (58 against 41).
  ShiftDateTimePicker->setGeometry(kEditLeft - 16, 51, 58, 22);
  PowerupCheckBox = KindCheck(p, kMaskPowerUp, kIndent1, 78);

  NavLackCheckBox = KindCheck(p, kMaskNavLack, kIndent1, 100);
  // Filter boxes are 204 wide, ending at 230, just short of the edit column at 232.
  NavFilterCheckBox = KindCheck(p, kMaskNavFilter, kIndent2, 122, 204);
  MinNavTimeEdit = Edit(p, "MinNavTimeEdit", "30", TEditKeys::Digits, 4, kEditLeft, 120);
  MinNavTimeLabel = Label(p, "MinNavTimeLabel", "с", kUnitLeft, 122, kUnitWidth);

  PointsCheckBox = KindCheck(p, kMaskPoints, kIndent1, 146);
  FilterCheckBox = KindCheck(p, kMaskPointFilter, kIndent2, 168, 204);
  MinTimeEdit = Edit(p, "MinTimeEdit", "30", TEditKeys::Digits, 4, kEditLeft, 166);
  PeriodLabel = Label(p, "PeriodLabel", "с", kUnitLeft, 168, kUnitWidth);

  StopsCheckBox = KindCheck(p, kMaskStops, kIndent1, 192);
  // kIndent2 + 18 is 44, the same column as kIndent3.
  MaxSpeedLabel1 = Label(p, "MaxSpeedLabel1", "Порог скорости", kIndent2 + 18, 214, 150);
  MaxSpeedEdit = Edit(p, "MaxSpeedEdit", "3", TEditKeys::Digits, 3, kEditLeft, 212);
  MaxSpeedLabel3 = Label(p, "MaxSpeedLabel3", "км/ч", kUnitLeft, 214, kUnitWidth);
  TimeFilterCheckBox = KindCheck(p, kMaskStopFilter, kIndent2, 236, 204);
  MinStopTimeEdit = Edit(p, "MinStopTimeEdit", "60", TEditKeys::Digits, 4, kEditLeft, 234);
  MinStopTimeLabel = Label(p, "MinStopTimeLabel", "с", kUnitLeft, 236, kUnitWidth);

  SpeedExcessCheckBox = KindCheck(p, kMaskSpeedExcess, kIndent1, 258);
  SpeedLabel = Label(p, "SpeedLabel", "Порог скорости", kIndent2 + 18, 282, 150);
  SpeedThresholdEdit = Edit(p, "SpeedThresholdEdit", "80", TEditKeys::Digits, 3, kEditLeft, 280);
  SpeedThresholdLabel = Label(p, "SpeedThresholdLabel", "км/ч", kUnitLeft, 282, kUnitWidth);
  SpeedFilterCheckBox = KindCheck(p, kMaskSpeedFilter, kIndent2, 304, 204);
  // The lowest control of the page: the minimum panel height is measured to it.
  MinSpeedTimeEdit = Edit(p, "MinSpeedTimeEdit", "30", TEditKeys::Digits, 3, kEditLeft, 302);
  MinSpeedTimeLabel = Label(p, "MinSpeedTimeLabel", "с", kUnitLeft, 304, kUnitWidth);

  // Never shown: its right edge (322 + 75) is the page's minimum width.
  Button1 = Named(new QPushButton(QStringLiteral("Calc"), p), "Button1");
  // Its right edge is 322 + 75 = 397.
  Button1->setGeometry(322, 8, 75, 25);
  Button1->hide();
}

void TForm1::BuildInputsPage() {
  QWidget* p = InReportsTabSheet;
  SensorsCheckBox = KindCheck(p, kMaskSensors, kIndent1, 8);
  SensorFilterCheckBox = KindCheck(p, kMaskSensorFilter, kIndent2, 30, 204);
  MinSensorTimeEdit = Edit(p, "MinSensorTimeEdit", "30", TEditKeys::Digits, 4, kEditLeft, 28);
  MinSensorTimeLabel = Label(p, "MinSensorTimeLabel", "с", kUnitLeft, 30, kUnitWidth);
  InNameLabel = Label(p, "InNameLabel", "Название входа", 48, 56, 140);
  InActiveStateLabel = Label(p, "InActiveStateLabel", "Активное состояние", 200, 56, 160);
  for (int n = 0; n < 5; ++n) {
    // Input rows stand 24 apart from 76 (76, 100, 124, 148, 172); the box sits 2 lower and the
    // label 4 lower so they line up with the combo box text.
    const int top = 76 + n * 24;
    InCheckBox[n] = Named(new QCheckBox(p), QStringLiteral("In%1CheckBox").arg(n + 1));
    InCheckBox[n]->setGeometry(kIndent2, top + 2, 18, 17);
    InCheckBox[n]->setChecked(true);
    // All five labels start with the same caption.
    InLabel[n] = Named(new QLabel(QStringLiteral("IN1"), p), QStringLiteral("In%1Label").arg(n + 1));
    InLabel[n]->move(48, top + 4);
    InComboBox[n] = Named(new QComboBox(p), QStringLiteral("In%1ComboBox").arg(n + 1));
    for (auto item : kInStateItems) InComboBox[n]->addItem(Q(item));
    InComboBox[n]->setGeometry(200, top, 130, 22);
    // The first input starts on the second state item, the others on the first.
    InComboBox[n]->setCurrentIndex(n == 0 ? 1 : 0);
  }
  AnalogInputsCheckBox = KindCheck(p, kMaskAnalogInputs, kIndent1, 204);
  AnInNameLabel = Label(p, "AnInNameLabel", "Название входа", 48, 226, 140);
  AnInThresholdLabel = Label(p, "AnInThresholdLabel", "Порог изменения", 200, 226, 160);
  for (int n = 0; n < 3; ++n) {
    // Analog rows follow at 246, 270 and 294, in the same 24-pixel steps as the digital inputs.
    const int top = 246 + n * 24;
    AnInCheckBox[n] = Named(new QCheckBox(p), QStringLiteral("AnIn%1CheckBox").arg(n + 1));
    AnInCheckBox[n]->setGeometry(kIndent2, top + 2, 18, 17);
    AnInCheckBox[n]->setChecked(true);
    AnInLabel[n] = Named(new QLabel(QStringLiteral("AN_IN1"), p), QStringLiteral("AnIn%1Label").arg(n + 1));
    AnInLabel[n]->move(48, top + 4);
    // Thresholds accept digits and a point, up to five characters, in a 60-pixel edit.
    AnInEdit[n] = Edit(p, QStringLiteral("AnIn%1Edit").arg(n + 1), "1000", TEditKeys::DigitsAndPoint, 5, 200, top, 60);
  }
  // Which input carries the ignition, for the engine hours of the summary;
  // its active state is the one chosen for that input above.
  IgnitionLabel = Label(p, "IgnitionLabel", "Зажигание", kIndent1, 324, 150);
  IgnitionComboBox = Named(new QComboBox(p), "IgnitionComboBox");
  IgnitionComboBox->addItem(QStringLiteral("нет"));
  // Item 0 is "нет" and item n is input n, so the combo index equals the input's number counted
  // from 1.
  for (int n = 1; n <= 5; ++n) IgnitionComboBox->addItem(QStringLiteral("вход %1").arg(n));
  IgnitionComboBox->setGeometry(200, 320, 130, 22);
  PinNameEdit = Named(new QLineEdit(p), "PinNameEdit");
  // Created but never shown.
  PinNameEdit->hide();
}

void TForm1::BuildFuelPage() {
  QWidget* p = TabSheet1;
  FuelCheckBox = KindCheck(p, kMaskFuel, kIndent1, 8);
  LoadCheckBox = KindCheck(p, kMaskLoad, kIndent1, 30);
  GraphCheckBox = KindCheck(p, kMaskGraph, kIndent1, 52);
  Label1 = Label(p, "Label1", "Использовать", kIndent1, 82, 100);
  UseLLSComboBox = Named(new QComboBox(p), "UseLLSComboBox");
  for (auto item : kUseLLSItems) UseLLSComboBox->addItem(Q(item));
  UseLLSComboBox->setGeometry(120, 79, 160, 22);
  SensorLabel = Label(p, "SensorLabel", "Датчики", kIndent1, 112, 100);
  ThresLabel = Label(p, "ThresLabel", "Пороги, л", kIndent1, 138, 100);
  for (int n = 0; n < 3; ++n) {
    // Sensor columns start at 120, 190 and 260, each 64 wide, with the threshold edit under its
    // box.
    const int left = 120 + n * 70;
    SensorCheckBox[n] =
        Check(p, QStringLiteral("Sensor%1CheckBox").arg(n + 1).toUtf8().constData(), "", left, 112, 64);
    SensorCheckBox[n]->setText(QStringLiteral("№%1").arg(n + 1));
    SensThresEdit[n] = Edit(p, QStringLiteral("Sens%1ThresEdit").arg(n + 1), "99", TEditKeys::Digits, 3, left, 136);
  }
  SensGroupBox = Named(new QGroupBox(QStringLiteral("Чувствительность"), p), "SensGroupBox");
  SensGroupBox->setGeometry(kIndent1, 168, 380, 104);
  Label11 = Label(SensGroupBox, "Label11", "по интенсивности заправки, л", 10, 26, 250);
  MinLoadEdit = Edit(SensGroupBox, "MinLoadEdit", "99", TEditKeys::DigitsAndPoint, 4, 270, 24, 50);
  Label10 = Label(SensGroupBox, "Label10", "по интенсивности слива, л", 10, 50, 250);
  MinUnloadEdit = Edit(SensGroupBox, "MinUnloadEdit", "99", TEditKeys::DigitsAndPoint, 4, 270, 48, 50);
  Label12 = Label(SensGroupBox, "Label12", "по границе заправки/слива, л", 10, 74, 250);
  FuelFilterDeltaEdit = Edit(SensGroupBox, "FuelFilterDeltaEdit", "99", TEditKeys::DigitsAndPoint, 4, 270, 72, 50);
}

// Kinds laid out from the table go below the controls of their page, off
// until the settings say otherwise.
void TForm1::BuildTableReportBoxes() {
  QWidget* const pages[] = {ReportsTabSheet, InReportsTabSheet, TabSheet1, ParamsTabSheet};
  for (const TReportKind& kind : kReportKinds) {
    // Kinds in kPlacedReportBits already have boxes placed by the page builders above.
    if ((kind.Bit & kPlacedReportBits) != 0) continue;
    // kind.Page indexes the pages in tab order: route, inputs, fuel, parameters.
    QWidget* page = pages[static_cast<int>(kind.Page)];
    // Each box goes 6 pixels below the lowest child the page has so far, including table boxes
    // added earlier, so they stack downward.
    const int top = page->childrenRect().bottom() + 6;
    QCheckBox* box = KindCheck(page, kind.Bit, kIndent1, top);
    // Starts unchecked, unlike the boxes placed by hand.
    box->setChecked(false);
    TableReportBoxes.emplace_back(kind.Bit, box);
    if (kind.FilterBit != 0) {
      // As for the kinds above: the filter is offered only with its report.
      QCheckBox* filter = KindCheck(page, kind.FilterBit, kIndent2, top + 22, 204);
      filter->setChecked(false);
      // Starts disabled to match its unchecked report; the connection below keeps it enabled
      // exactly while the report's box is checked.
      filter->setEnabled(false);
      connect(box, &QCheckBox::toggled, filter, &QWidget::setEnabled);
      TableReportBoxes.emplace_back(kind.FilterBit, filter);
    }
  }
}

void TForm1::BuildParamsPage() {
  QWidget* p = ParamsTabSheet;
  TimeRadioGroup = Named(new QGroupBox(QStringLiteral("Время"), p), "TimeRadioGroup");
  TimeRadioGroup->setGeometry(kIndent1, 8, 200, 92);
  // Button ids 0, 1 and 2 follow the order of the radio buttons.
  TimeRadioButtons = new QButtonGroup(TimeRadioGroup);
  for (int i = 0; i < 3; ++i) {
    auto* radio = Named(new QRadioButton(Q(kTimeRadioItems[i]), TimeRadioGroup), QStringLiteral("TimeRadio%1").arg(i));
    radio->setGeometry(10, 22 + i * 22, 180, 18);
    TimeRadioButtons->addButton(radio, i);
  }
  // The second radio button is chosen at start.
  TimeRadioButtons->button(1)->setChecked(true);

  TimeZoneLabel1 = Label(p, "TimeZoneLabel1", "Смещение", kIndent1, 110, 100);
  TimeZoneLabel2 = Label(p, "TimeZoneLabel2", "UTC", kIndent1, 134, 30);
  SignButton = Named(new QPushButton(QStringLiteral("+"), p), "SignButton");
  SignButton->setGeometry(40, 131, 22, 22);
  HoursCSpinEdit = Named(new QSpinBox(p), "HoursCSpinEdit");
  // Counts hours from 0 to kMaxHours only; the sign is shown separately on SignButton.
  HoursCSpinEdit->setRange(0, kMaxHours);
  HoursCSpinEdit->setGeometry(66, 131, 48, 22);
  TimeZoneLabel3 = Label(p, "TimeZoneLabel3", "ч", 118, 134, 14);
  MinutesComboBox = Named(new QComboBox(p), "MinutesComboBox");
  for (auto item : kMinutesItems) MinutesComboBox->addItem(Q(item));
  MinutesComboBox->setGeometry(134, 131, 52, 22);
  TimeZoneLabel4 = Label(p, "TimeZoneLabel4", "мин", 190, 134, 40);

  BaseOpenCheckBox = Check(p, "BaseOpenCheckBox", "Открывать базу данных при старте", kIndent1, 172, 380);
  CPointsOpenCheckBox =
      Check(p, "CPointsOpenCheckBox", "Открывать контрольные районы при старте", kIndent1, 196, 380);
  DeleteSheetsCheckBox =
      Check(p, "DeleteSheetsCheckBox", "Удалять незаполненные листы отчета", kIndent1, 220, 380);
}

}  // namespace vedograf::app

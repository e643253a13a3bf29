/*
 * Checks the main window the program builds: each named control's class and caption, the window's
 * size and font, the toolbar order, the icons, the list columns, the pages, the splitters, the
 * bottom buttons, the charts, the settings controls and the tab order. Controls are reached
 * through the Ctl accessors or by object name with findChild, so these tests depend on the object
 * names. MainFormTest creates the program on a fresh database with no board plugged in.
 * MainFormWithBoardTest plugs a board into port 1 first, so the port opens, and shows the window
 * active so that key presses reach the focused control. UpdateControlsTest runs one case for each
 * combination of open or closed port and running or stopped state.
 */
#include <qcustomplot.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>

#include "gridlines.h"
#include "icons.h"
#include "programfixture.h"
#include "shape.h"
#include "windowcontrols.h"
#include "windowlayout.h"

namespace {

// No board is plugged in, so the stored port COM1 stays closed; the first test's status line check
// relies on this.
class MainFormTest : public TProgramFixture {
 protected:
  void SetUp() override {
    MakeDatabase();
    CreateProgram();
  }
};

// One row per control: its object name, the class name that inherits() must accept, and the
// expected caption. An empty Text skips the caption check.
struct TCaptionCase {
  const char* Name;
  const char* Class;
  const char* Text;
};

// The caption is read by widget kind. Any other widget falls back to windowTitle, which is how the
// toolbar's "ToolBar1" is read.
QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return w->windowTitle();
}

TEST_F(MainFormTest, EveryNamedControlHasItsClassAndCaption) {
  const TCaptionCase cases[] = {
      {"AddBtn", "QToolButton", "Add"},
      {"InsertBtn", "QToolButton", "Insert"},
      {"EditBtn", "QToolButton", "Edit"},
      {"DelBtn", "QToolButton", "Del"},
      {"ClearBtn", "QToolButton", "Clear"},
      {"UpBtn", "QToolButton", "MoveUp"},
      {"DownBtn", "QToolButton", "MoveDown"},
      {"TopBtn", "QToolButton", "toTop"},
      {"BotBtn", "QToolButton", "toBottom"},
      {"MakeBtn", "QToolButton", "MakeInst"},
      {"PWMCheck", "QCheckBox", "PWM"},
      {"PosCheck", "QCheckBox", "Pos"},
      {"CurrentCheck", "QCheckBox", "Current"},
      {"TempCheck", "QCheckBox", "Temp"},
      {"SysBox", "QGroupBox", "Connect"},
      {"PortLabel", "QLabel", "Serial port:"},
      {"BusBox", "QGroupBox", "Bus config"},
      {"RS485BaudLabel", "QLabel", "RS485 baud:"},
      {"CANBaudLabel", "QLabel", "CAN baud:"},
      {"IsExtCheck", "QCheckBox", "Ext pri:"},
      {"PriEdit", "QLineEdit", "0"},
      {"AutoStartCheck", "QCheckBox", "self starting"},
      {"AutoRptCheck", "QCheckBox", "Sync report"},
      {"PWMRptCheck", "QCheckBox", "PWM report"},
      {"DemoLabel", "QLabel", "Demo software V0.8"},
      {"BotPanel", "QLabel", ""},
      {"LoadBtn", "QPushButton", "&Load"},
      {"ProgramBtn", "QPushButton", "&Program"},
      {"VerifyCheck", "QCheckBox", "Verify"},
      {"StartBtn", "QPushButton", "&Start"},
      {"StopBtn", "QPushButton", "S&top"},
      {"ToolBar1", "QToolBar", "ToolBar1"},
      {"RunLed", "TShape", ""},
      {"NodeList", "QTreeWidget", ""},
      {"InsList", "QTreeView", ""},
      {"Pages", "QTabWidget", ""},
      {"WaveSheet", "QWidget", ""},
      {"InsSheet", "QWidget", ""},
      {"ConfigSheet", "QWidget", ""},
      {"LSplitter", "QSplitter", ""},
      {"RWSplitter", "QSplitter", ""},
      {"RBSplitter", "QSplitter", ""},
      {"RWPanel", "QFrame", ""},
      {"ViewPanel", "QFrame", ""},
      {"AngleChart", "QCustomPlot", ""},
      {"CurrChart", "QCustomPlot", ""},
      {"TempChart", "QCustomPlot", ""},
      {"PortSel", "QComboBox", ""},
      {"RS485BaudSel", "QComboBox", ""},
      {"CANBaudSel", "QComboBox", ""},
  };
  // SCOPED_TRACE names the control in any failure. ASSERT_NE ends the test at the first name
  // findChild cannot find.
  for (const TCaptionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* w = MainForm->findChild<QWidget*>(QString::fromLatin1(c.Name));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->inherits(c.Class)) << w->metaObject()->className();
    // An empty Text such as "" makes *c.Text zero, so controls like BotPanel or the charts get
    // only their class checked.
    if (*c.Text) {
      EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.Text));
    }
  }
  EXPECT_EQ(Ctl::BotPanel()->text(), "COM1 (/nonexistent/serial-port) is not connected")
      << "the status line starts with why the stored port did not open";
}

TEST_F(MainFormTest, WindowHasItsCaptionSizeAndFont) {
  EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Communication servo demo"));
  EXPECT_EQ(MainForm->size(), QSize(773, 455));
  EXPECT_EQ(MainForm->font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(MainForm->font().pixelSize(), 12);
  // These controls set no font of their own in the test, so each must show the window's Tahoma at
  // 12 pixels.
  for (QWidget* control : std::initializer_list<QWidget*>{Ctl::PriEdit(), Ctl::NodeList(), Ctl::AddBtn(),
                                                          Ctl::PWMCheck(), Ctl::InsList(), Ctl::TempCheck()}) {
    EXPECT_EQ(control->font().pixelSize(), 12) << control->objectName().toStdString();
    EXPECT_EQ(control->font().family(), QStringLiteral("Tahoma")) << control->objectName().toStdString();
  }
}

TEST_F(MainFormTest, ToolBarHoldsItsButtonsSeparatorsAndLampInOrder) {
  QStringList order;
  for (QAction* action : Ctl::ToolBar1()->actions()) {
    QWidget* w = Ctl::ToolBar1()->widgetForAction(action);
    // A separator is written as "|", a widget as its object name, and an action with no widget as
    // "?". The expected string has two separators in a row before RunLed.
    order << (action->isSeparator() ? QStringLiteral("|") : w ? w->objectName() : QStringLiteral("?"));
  }
  EXPECT_EQ(
      order.join(QLatin1Char(' ')),
      QStringLiteral("AddBtn InsertBtn EditBtn DelBtn | ClearBtn | UpBtn DownBtn TopBtn BotBtn MakeBtn | | RunLed"));
  EXPECT_FALSE(Ctl::ToolBar1()->isMovable());
}

TEST_F(MainFormTest, ToolButtonsShowIconAboveTextAndNeverTakeTheFocus) {
  // Only direct children whose names end in "Btn" are counted. Any other tool button the toolbar
  // owns is skipped, and the ten named ones must all be found.
  const auto buttons = Ctl::ToolBar1()->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
  int named = 0;
  for (QToolButton* b : buttons) {
    if (!b->objectName().endsWith(QLatin1String("Btn"))) continue;
    SCOPED_TRACE(b->objectName().toStdString());
    ++named;
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b->size(), QSize(68, 45));
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(b->iconSize(), QSize(24, 24));
    EXPECT_FALSE(b->icon().isNull());
  }
  EXPECT_EQ(named, 10);
  // The window must be shown and active for setFocus to take. After the click, PriEdit must still
  // hold the focus, which is what Qt::NoFocus on the buttons gives.
  ShowActive();
  Ctl::PriEdit()->setFocus();
  QTest::mouseClick(Ctl::AddBtn(), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), Ctl::PriEdit()) << "a click on a tool button leaves the focus alone";
}

TEST_F(MainFormTest, ImageListsHoldDistinctPictures) {
  const QVector<QIcon> toolBar = ToolBarIcons();
  const QVector<QIcon> buses = BusIcons();
  ASSERT_EQ(toolBar.size(), 10);
  ASSERT_EQ(buses.size(), 2);
  QSet<QByteArray> seen;
  for (const QVector<QIcon>* list : {&toolBar, &buses}) {
    for (const QIcon& icon : *list) {
      // The icons are compared by their raw pixel bytes at 24x24. Twelve distinct byte arrays from
      // 10 + 2 icons means no two pictures are identical, and a smaller pixmap fails the size
      // check.
      const QImage image = icon.pixmap(24, 24).toImage();
      EXPECT_EQ(image.size(), QSize(24, 24));
      seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
  }
  EXPECT_EQ(seen.size(), 12);
}

// At start the lamp is silver (C0 C0 C0) with a white pen; the limit-trip tests compare the
// tripped colour against this brush.
TEST_F(MainFormTest, RunLampIsASilverCircleWithWhiteOutline) {
  EXPECT_EQ(Ctl::RunLed()->size(), QSize(16, 45));
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(Ctl::RunLed()->PenColor(), QColor(Qt::white));
}

struct TColumnCase {
  const char* Title;
  int Width;
  Qt::Alignment Alignment;
};

TEST_F(MainFormTest, NodeListHasItsEightColumns) {
  const TColumnCase columns[] = {
      {"Name", 95, Qt::AlignLeft | Qt::AlignVCenter},    {"Addr", 50, Qt::AlignCenter},
      {"Bus", 50, Qt::AlignLeft | Qt::AlignVCenter},     {"Angle", 50, Qt::AlignRight | Qt::AlignVCenter},
      {"Interv", 60, Qt::AlignRight | Qt::AlignVCenter}, {"Pos", 50, Qt::AlignRight | Qt::AlignVCenter},
      {"Temp", 50, Qt::AlignRight | Qt::AlignVCenter},   {"Current", 50, Qt::AlignRight | Qt::AlignVCenter},
  };
  QTreeWidget* list = Ctl::NodeList();
  ASSERT_EQ(list->columnCount(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(columns[i].Title);
    EXPECT_EQ(list->headerItem()->text(i), QString::fromLatin1(columns[i].Title));
    EXPECT_EQ(list->header()->sectionSize(i), columns[i].Width);
    // textAlignment returns an int, so it is wrapped in Qt::Alignment before it is compared with
    // the expected flags.
    EXPECT_EQ(Qt::Alignment(list->headerItem()->textAlignment(i)), columns[i].Alignment);
  }
  EXPECT_FALSE(list->rootIsDecorated());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->iconSize(), QSize(24, 24));
  EXPECT_FALSE(list->isHeaderHidden());
  // The fresh database holds no nodes, so the list starts empty.
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, InstructionListHasSixColumnsWithHiddenHeader) {
  const char* titles[] = {"Index", "Action", "Param1", "Param2", "Param3", "Param4"};
  const int widths[] = {50, 80, 70, 80, 90, 50};
  QTreeView* list = Ctl::InsList();
  // InsList is a plain QTreeView, so its titles are read from the model's header data even though
  // the header itself is hidden.
  ASSERT_EQ(list->model()->columnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), QString::fromLatin1(titles[i]));
    EXPECT_EQ(list->header()->sectionSize(i), widths[i]);
  }
  EXPECT_TRUE(list->isHeaderHidden());
  EXPECT_NE(qobject_cast<TGridLineDelegate*>(list->itemDelegate()), nullptr) << "grid lines";
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list->rootIsDecorated());
}

TEST_F(MainFormTest, PagesComeInOrderWithTheChartsShown) {
  QTabWidget* pages = Ctl::Pages();
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->widget(0), Ctl::WaveSheet());
  EXPECT_EQ(pages->widget(1), Ctl::InsSheet());
  EXPECT_EQ(pages->widget(2), Ctl::ConfigSheet());
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Moving orbit"));
  EXPECT_EQ(pages->tabText(1), QStringLiteral("Inst list"));
  EXPECT_EQ(pages->tabText(2), QStringLiteral("Sys config"));
  EXPECT_EQ(pages->currentWidget(), Ctl::WaveSheet());
  // The tab bar reports itself visible only after the window is shown.
  ShowActive();
  EXPECT_TRUE(pages->tabBar()->isVisible());
}

TEST_F(MainFormTest, SplittersAreMoneyGreenAndKeepTheirNeighboursOpen) {
  ShowActive();
  for (QSplitter* s : {Ctl::LSplitter(), Ctl::RWSplitter(), Ctl::RBSplitter()}) {
    SCOPED_TRACE(s->objectName().toStdString());
    EXPECT_EQ(s->handleWidth(), 5);
    EXPECT_FALSE(s->childrenCollapsible());
    EXPECT_TRUE(s->opaqueResize());
    // handle(1) is the handle between widget 0 and widget 1; each splitter is checked through this
    // first visible handle.
    EXPECT_EQ(s->handle(1)->palette().color(QPalette::Window), QColor(0xC0, 0xDC, 0xC0));
    EXPECT_TRUE(s->handle(1)->autoFillBackground());
    // At least 50 pixels; the charts as much as they need to be read.
    const auto least = [s](int i) {
      const QSize minimum = s->widget(i)->minimumSize();
      return s->orientation() == Qt::Horizontal ? minimum.width() : minimum.height();
    };
    // Widgets other than charts are held at exactly 50 pixels. A chart may require more, but never
    // less.
    for (int i = 0; i < s->count(); ++i) {
      if (qobject_cast<QCustomPlot*>(s->widget(i))) {
        EXPECT_GE(least(i), 50);
      } else {
        EXPECT_EQ(least(i), 50);
      }
    }
    // Drag the handle to the far edge: the neighbour stays at its least size.
    QSplitterHandle* handle = s->handle(1);
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    // The move event is built by hand so that it carries the held left button. Moving far past the
    // start drags the handle as far left or up as it can go.
    QMouseEvent drag(QEvent::MouseMove, QPointF(-2000, -2000), handle->mapToGlobal(QPointF(-2000, -2000)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drag);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(-2000, -2000));
    // Children are not collapsible, so widget 0 shrinks to its least size and no further.
    EXPECT_EQ(s->sizes().at(0), least(0));
  }
}

TEST_F(MainFormTest, RegionsHaveTheirDesignedSizes) {
  ShowActive();
  EXPECT_EQ(Ctl::LSplitter()->sizes().at(0), 260);
  EXPECT_EQ(Ctl::RWSplitter()->sizes().at(1), 200);
  // The temperature chart leaves the current chart the height it is read at.
  const QList<int> charts = Ctl::RBSplitter()->sizes();
  // The temperature chart takes 250 pixels unless that would push the current chart below its
  // minimum. For example, if the two heights sum to 300 and the minimum is 80, the current chart
  // gets max(80, 50) = 80.
  EXPECT_EQ(charts.at(0), std::max(Ctl::CurrChart()->minimumHeight(), charts.at(0) + charts.at(1) - 250));
  EXPECT_EQ(Ctl::BotPanel()->height(), 63);
  // Growing the window gives the room to the charts, and to the node list as
  // much as its columns need.
  MainForm->resize(1200, 700);
  PumpEvents(20);
  // The expected node list width comes from the program's own NodeListWidthFor, given the window
  // width and the width of the whole columns, rather than from a fixed number.
  EXPECT_EQ(Ctl::LSplitter()->sizes().at(0), NodeListWidthFor(1200, MainForm->Nodes().WholeColumnsWidth()));
  EXPECT_EQ(Ctl::RWSplitter()->sizes().at(1), 200);
  EXPECT_EQ(Ctl::RBSplitter()->sizes().at(1), 250);
}

TEST_F(MainFormTest, BottomButtonsSitAtTheirEdges) {
  ShowActive();
  // The same edges are checked at both widths, so Load and Program keep their place from the left
  // while Start and Stop keep theirs from the right.
  for (int width : {773, 1100}) {
    MainForm->resize(width, 455);
    PumpEvents(20);
    const int panel = Ctl::BotPanel()->width();
    EXPECT_EQ(Ctl::LoadBtn()->geometry().left(), 17);
    EXPECT_EQ(Ctl::ProgramBtn()->geometry().left(), 137);
    // geometry().right() is left + width - 1, so the expression is the gap to the panel's right
    // edge. For example, with a 773-pixel panel, Stop ending at x 750 gives 773 - 750 - 1 = 22.
    EXPECT_EQ(panel - Ctl::StartBtn()->geometry().right() - 1, 127);
    EXPECT_EQ(panel - Ctl::StopBtn()->geometry().right() - 1, 22);
  }
  for (QPushButton* b : {Ctl::LoadBtn(), Ctl::ProgramBtn(), Ctl::StartBtn(), Ctl::StopBtn()}) {
    EXPECT_EQ(b->size(), QSize(83, 33));
  }
  // Start is the default button, which is what the Enter tests below depend on.
  EXPECT_TRUE(Ctl::StartBtn()->isDefault());
  EXPECT_EQ(Ctl::BotPanel()->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(Ctl::BotPanel()->styleSheet().contains(QLatin1String("color: red")));
}

TEST_F(MainFormTest, ChartsHaveTheirAxesAndLegendAndNoSeries) {
  // One row per chart: the left axis title and range, and the right axis title.
  struct TAxisCase {
    QCustomPlot* Chart;
    const char* LeftTitle;
    double LeftLow, LeftHigh;  // NaN: automatic
    const char* RightTitle;    // nullptr: hidden
  };
  const double automatic = std::numeric_limits<double>::quiet_NaN();
  const TAxisCase cases[] = {
      {Ctl::AngleChart(), "PWM/Angle(°)", -120, 120, "Temp/Current*20"},
      {Ctl::TempChart(), "Temp(℃)", -20, 100, nullptr},
      {Ctl::CurrChart(), "Current(A)", automatic, automatic, nullptr},
  };
  ShowActive();
  for (const TAxisCase& c : cases) {
    SCOPED_TRACE(c.LeftTitle);
    EXPECT_EQ(c.Chart->graphCount(), 0);
    EXPECT_EQ(c.Chart->yAxis->label(), QString::fromUtf8(c.LeftTitle));
    // NaN marks an automatic range, and NaN compares unequal even to itself, so std::isnan is used
    // to skip the range check.
    if (!std::isnan(c.LeftLow)) {
      EXPECT_EQ(c.Chart->yAxis->range(), QCPRange(c.LeftLow, c.LeftHigh));
    }
    EXPECT_EQ(c.Chart->yAxis2->visible(), c.RightTitle != nullptr);
    EXPECT_FALSE(c.Chart->xAxis2->visible());
    EXPECT_TRUE(c.Chart->legend->visible());
    EXPECT_EQ(c.Chart->legend->font().pixelSize(), 13);
    // The x axis must use a date-time ticker; a plain ticker makes the dynamic cast return null
    // and ends this case.
    auto ticker = c.Chart->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
    ASSERT_FALSE(ticker.isNull());
    EXPECT_EQ(ticker->dateTimeFormat(), QStringLiteral("h:mm:ss"));
    // The legend sits above the plot.
    c.Chart->replot();
    EXPECT_LE(c.Chart->legend->outerRect().bottom(), c.Chart->axisRect()->outerRect().top());
    EXPECT_GT(c.Chart->axisRect()->width(), c.Chart->width() / 3) << "the empty legend must not squeeze the plot";
  }
  EXPECT_EQ(Ctl::AngleChart()->yAxis2->label(), QStringLiteral("Temp/Current*20"));
  EXPECT_EQ(Ctl::AngleChart()->yAxis2->range(), QCPRange(-20, 100));
}

TEST_F(MainFormTest, ViewCheckBoxesFloatOverTheAngleChart) {
  EXPECT_EQ(Ctl::ViewPanel()->parentWidget(), Ctl::AngleChart());
  EXPECT_EQ(Ctl::ViewPanel()->pos(), QPoint(100, 4));
  const QCheckBox* checks[] = {Ctl::PWMCheck(), Ctl::PosCheck(), Ctl::CurrentCheck(), Ctl::TempCheck()};
  for (int tag = 0; tag < 4; ++tag) {
    EXPECT_EQ(checks[tag]->parentWidget(), Ctl::ViewPanel());
    // The tag property numbers the boxes 0 to 3 in the order PWM, Pos, Current, Temp.
    EXPECT_EQ(checks[tag]->property("tag").toInt(), tag);
    EXPECT_TRUE(checks[tag]->isChecked());
  }
  ShowActive();
  Ctl::AngleChart()->replot();
  EXPECT_LE(Ctl::ViewPanel()->geometry().bottom(), Ctl::AngleChart()->axisRect()->outerRect().top())
      << "the boxes do not cover the plot";
}

TEST_F(MainFormTest, SettingsControlsHaveTheirItemsAndRanges) {
  struct TComboCase {
    QComboBox* Combo;
    QStringList Items;
  };
  const TComboCase combos[] = {
      {Ctl::PortSel(), {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}},
      {Ctl::RS485BaudSel(), {"9600", "19200", "38400", "57600", "115200", "256k", "512k", "921.6k"}},
      {Ctl::CANBaudSel(), {"20k", "50k", "100k", "125k", "250k", "500k", "800k", "1M"}},
  };
  for (const TComboCase& c : combos) {
    SCOPED_TRACE(c.Combo->objectName().toStdString());
    QStringList items;
    for (int i = 0; i < c.Combo->count(); ++i) items << c.Combo->itemText(i);
    // The machine's serial devices follow the COM ports.
    if (c.Combo == Ctl::PortSel()) items = items.mid(0, static_cast<int>(c.Items.size()));
    EXPECT_EQ(items, c.Items);
    EXPECT_FALSE(c.Combo->isEditable());
  }
  // Index 4 is 115200 in the RS485 list and 250k in the CAN list.
  EXPECT_EQ(Ctl::RS485BaudSel()->currentIndex(), 4);
  EXPECT_EQ(Ctl::CANBaudSel()->currentIndex(), 4);
  EXPECT_EQ(Ctl::PriEdit()->maxLength(), 3);
  const QValidator* digits = Ctl::PriEdit()->validator();
  ASSERT_NE(digits, nullptr);
  struct TTextCase {
    QString Text;
    QValidator::State State;
  };
  // An empty text is acceptable, so the field may be cleared. Up to three digits pass, while a
  // fourth digit, a letter or a sign is invalid.
  for (const TTextCase& t : {TTextCase{"", QValidator::Acceptable}, TTextCase{"7", QValidator::Acceptable},
                             TTextCase{"999", QValidator::Acceptable}, TTextCase{"1234", QValidator::Invalid},
                             TTextCase{"a", QValidator::Invalid}, TTextCase{"-1", QValidator::Invalid}}) {
    QString text = t.Text;
    int pos = 0;
    EXPECT_EQ(digits->validate(text, pos), t.State) << t.Text.toStdString();
  }
  // PriEdit starts as "0" with the cursor at the end. The "x" is rejected, "1" and "2" are
  // appended, and "345" are refused by maxLength 3, which leaves "012".
  QTest::keyClicks(Ctl::PriEdit(), QStringLiteral("x12345"));
  EXPECT_EQ(Ctl::PriEdit()->text(), QStringLiteral("012")) << "digits only, three at most";
  EXPECT_EQ(Ctl::PortLabel()->buddy(), Ctl::PortSel());
  EXPECT_TRUE(Ctl::DemoLabel()->styleSheet().contains(QLatin1String("color: blue")));
  EXPECT_EQ(Ctl::DemoLabel()->alignment(), Qt::AlignRight | Qt::AlignBottom);
}

TEST_F(MainFormTest, RunTimerIsStoppedAtThreeHundredMilliseconds) {
  // The run timer exists with its 300 ms interval but is not active until a run starts.
  EXPECT_EQ(MainForm->Session().RunTimer().objectName(), QStringLiteral("RunTimer"));
  EXPECT_EQ(MainForm->Session().RunTimer().interval(), 300);
  EXPECT_FALSE(MainForm->Session().RunTimer().isActive());
}

TEST_F(MainFormTest, TabOrderFollowsThePages) {
  const QStringList expected = {"NodeList",   "Pages",      "PWMCheck",       "PosCheck",     "CurrentCheck",
                                "TempCheck",  "InsList",    "PortSel",        "RS485BaudSel", "CANBaudSel",
                                "IsExtCheck", "PriEdit",    "AutoStartCheck", "AutoRptCheck", "PWMRptCheck",
                                "LoadBtn",    "ProgramBtn", "StartBtn",       "StopBtn"};
  QStringList chain;
  QWidget* w = Ctl::NodeList();
  do {
    // The focus chain is walked once around from NodeList. Only the first visit to each expected
    // name is kept and any other widget is skipped, so only the relative order of these controls
    // is checked.
    if (expected.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != Ctl::NodeList());
  EXPECT_EQ(chain, expected);
}

// The board is plugged in before the program is created, so the port opens at start and Start is
// enabled.
class MainFormWithBoardTest : public MainFormTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    PlugBoardInto(1);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    ShowActive();
  }
};

TEST_F(MainFormWithBoardTest, EnterPressesStartFromAnyControlButAButton) {
  QSignalSpy start(Ctl::StartBtn(), &QPushButton::clicked);
  for (QWidget* focus : std::initializer_list<QWidget*>{Ctl::PriEdit(), Ctl::NodeList(), Ctl::PortSel(),
                                                        Ctl::AutoRptCheck(), Ctl::Pages()}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
  }
  QTest::keyClick(Ctl::PriEdit(), Qt::Key_Enter, Qt::KeypadModifier);
  // Five Return presses and one keypad Enter from controls that are not buttons each click the
  // default Start button, six clicks in all.
  EXPECT_EQ(start.count(), 6);
  QSignalSpy load(Ctl::LoadBtn(), &QPushButton::clicked);
  Ctl::LoadBtn()->setFocus();
  QTest::keyClick(Ctl::LoadBtn(), Qt::Key_Return);
  // Return on a focused push button clicks that button instead, and Start gets no seventh click.
  EXPECT_EQ(load.count(), 1) << "a focused button presses itself";
  EXPECT_EQ(start.count(), 6);
}

TEST_F(MainFormWithBoardTest, EnterDoesNothingWhileStartIsDisabled) {
  // While running, Start is disabled, so Return clicks nothing. StopRunning afterwards ends the
  // run the test started.
  StartRunning();
  QSignalSpy start(Ctl::StartBtn(), &QPushButton::clicked);
  QTest::keyClick(Ctl::PriEdit(), Qt::Key_Return);
  EXPECT_EQ(start.count(), 0);
  StopRunning();
}

TEST_F(MainFormWithBoardTest, AcceleratorsPressTheirButtons) {
  Ctl::PriEdit()->setFocus();
  struct TKeyCase {
    Qt::Key Key;
    QPushButton* Button;
  };
  const TKeyCase stopped[] = {
      {Qt::Key_L, Ctl::LoadBtn()}, {Qt::Key_P, Ctl::ProgramBtn()}, {Qt::Key_S, Ctl::StartBtn()}};
  for (const TKeyCase& c : stopped) {
    QSignalSpy spy(c.Button, &QPushButton::clicked);
    QTest::keyClick(MainForm, c.Key, Qt::AltModifier);
    // An accelerator presses the button visibly: the click comes a moment later.
    EXPECT_TRUE(WaitUntil([&] { return spy.count() == 1; }, 2000)) << c.Button->objectName().toStdString();
  }
  // Stop is enabled only while running with the port open, so Alt+T is tried only after a run has
  // started.
  StartRunning();
  QSignalSpy stop(Ctl::StopBtn(), &QPushButton::clicked);
  QTest::keyClick(MainForm, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return stop.count() == 1; }, 2000));
  StopRunning();
}

// PortOpen and Running are the state a case sets up. The remaining fields are the expected enabled
// state of each control group and whether the run timer is active.
struct TControlsCase {
  bool PortOpen;
  bool Running;
  bool SysBox, BusBox, LoadProgramStart, Stop, Timer;
};

// The running states are reached through Start; the closed port while
// running through losing the port after Start.
class UpdateControlsTest : public MainFormTest, public testing::WithParamInterface<TControlsCase> {
 protected:
  void SetUp() override {
    MakeDatabase();
    // A running case needs the port open at Start, so the board is plugged in for it too. When the
    // case wants the port closed, it is closed afterwards and PortLost is emitted, as losing the
    // port would do.
    if (GetParam().PortOpen || GetParam().Running) PlugBoardInto(1);
    CreateProgram();
    if (GetParam().Running) StartRunning();
    if (!GetParam().PortOpen && CommMod->Uart.Active()) {
      CommMod->Uart.SetActive(false);
      emit CommMod->PortLost();
    }
  }

  // Any run still going is stopped, reopening COM1 first if the case closed it, so that each case
  // ends with the run timer inactive.
  void Stop() {
    if (!MainForm->Session().Running()) return;
    if (!CommMod->Uart.Active()) {
      ASSERT_TRUE(CommMod->OpenPort(QStringLiteral("COM1")));
    }
    StopRunning();
  }
};

TEST_P(UpdateControlsTest, EnablesByPortAndRunState) {
  const TControlsCase& c = GetParam();
  ASSERT_EQ(CommMod->Uart.Active(), c.PortOpen);
  ASSERT_EQ(MainForm->Session().Running(), c.Running);
  EXPECT_EQ(Ctl::SysBox()->isEnabled(), c.SysBox);
  EXPECT_EQ(Ctl::BusBox()->isEnabled(), c.BusBox);
  EXPECT_EQ(Ctl::LoadBtn()->isEnabled(), c.LoadProgramStart);
  EXPECT_EQ(Ctl::ProgramBtn()->isEnabled(), c.LoadProgramStart);
  EXPECT_EQ(Ctl::StartBtn()->isEnabled(), c.LoadProgramStart);
  EXPECT_EQ(Ctl::StopBtn()->isEnabled(), c.Stop);
  EXPECT_EQ(MainForm->Session().RunTimer().isActive(), c.Timer);
  Stop();
  EXPECT_FALSE(MainForm->Session().RunTimer().isActive());
}

INSTANTIATE_TEST_SUITE_P(States, UpdateControlsTest,
                         testing::Values(TControlsCase{false, false, true, true, false, false, false},
                                         TControlsCase{false, true, true, false, false, false, true},
                                         TControlsCase{true, false, true, true, true, false, false},
                                         TControlsCase{true, true, false, false, false, true, true}));

TEST_F(MainFormWithBoardTest, RunTimerKeepsTicking) {
  StartRunning();
  // Once the timer has run half its period, a restart would show as a longer
  // time to go. Nothing between the two readings lets the timer fire.
  const auto halfGone = [] {
    const int left = MainForm->Session().RunTimer().remainingTime();  // -1 while the timer is not running
    return left >= 0 && left < MainForm->Session().RunTimer().interval() / 2;
  };
  // This waits until less than half of the 300 ms period is left, so that a restart would show as
  // a jump back up to the full interval.
  ASSERT_TRUE(WaitUntil(halfGone, 5000));
  const int before = MainForm->Session().RunTimer().remainingTime();
  MainForm->UpdateControls();  // a second refresh while running does not restart the timer
  // The time left may only have gone down; a value above the earlier reading would mean
  // UpdateControls restarted the timer.
  EXPECT_LE(MainForm->Session().RunTimer().remainingTime(), before);
  StopRunning();
}

TEST_F(MainFormTest, StatusLineShowsTextsAndDeviceErrors) {
  MainForm->ShowStatus(QStringLiteral("Wait response..."));
  EXPECT_EQ(Ctl::BotPanel()->text(), QStringLiteral("Wait response..."));
  // Codes 1 to 7 and the out-of-range -1 and 100 must each show DeviceErrorText for that code.
  // Code 0 then clears the status line.
  for (int code : {1, 2, 3, 4, 5, 6, 7, -1, 100}) {
    MainForm->Session().ShowDeviceError(code);
    EXPECT_EQ(Ctl::BotPanel()->text(), QString::fromUtf8(DeviceErrorText(code))) << code;
  }
  MainForm->Session().ShowDeviceError(0);
  EXPECT_EQ(Ctl::BotPanel()->text(), QString());
}

TEST_F(MainFormWithBoardTest, LosingThePortClearsTheSelectionAndSaysSo) {
  ASSERT_EQ(Ctl::PortSel()->currentText(), QStringLiteral("COM1"));
  ASSERT_TRUE(Ctl::StartBtn()->isEnabled());
  const long before = Statements();
  CommMod->Uart.SetActive(false);
  emit CommMod->PortLost();
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_EQ(Ctl::BotPanel()->text(), QStringLiteral("Port lost"));
  EXPECT_FALSE(Ctl::StartBtn()->isEnabled());
  EXPECT_TRUE(Ctl::SysBox()->isEnabled());
  // Statements() must not change, so losing the port runs no SQL and the stored COMPort stays
  // COM1. SysBox stays enabled so another port can be chosen.
  EXPECT_EQ(Statements(), before) << "nothing is written";
  EXPECT_EQ(ConfigColumn(QStringLiteral("COMPort")).toString(), QStringLiteral("COM1"));
}

TEST_F(MainFormTest, KindTableNamesTheFourKindsOnTheLeftAxis) {
  const char* titles[] = {"PWM", "Pos", "Current", "Temp"};
  // SeriesMakeTable entries are indexed by series kind; each of the four kinds must carry its
  // title and be drawn on the left axis.
  for (int k = 0; k < SeriesKindCount; ++k) {
    EXPECT_STREQ(SeriesMakeTable[k].Title, titles[k]);
    EXPECT_EQ(SeriesMakeTable[k].Axis, TSeriesAxis::Left);
  }
}

}  // namespace

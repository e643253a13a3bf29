// The window beyond its designed size: the node list widens to show every
// column, the charts never get lower than they can be read, and the layout
// the operator leaves comes back at the next start. The decisions that need
// no window (where the window goes, how wide the node list is) are called
// directly; the rest drives the real window. The settings live in the test
// program's own directory (see the test entry), never the user's.
#include "windowlayout.h"

#include <qcustomplot.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "programfixture.h"
#include "statuspanel.h"
#include "windowcontrols.h"

namespace {

// One case for FittedGeometry: the geometry last stored, the free areas of the screens present
// now, and the geometry the window should get from them.
struct TFitCase {
  const char* What;
  QRect Remembered;
  QList<QRect> Screens;  // free areas, the primary screen's first
  QRect Expected;
};

// A remembered rectangle is kept only when one screen's free area holds all of it. Every other
// case falls back to the designed size centred on the primary area, including a rectangle split
// across two screens or larger than any screen. The designed rectangle follows from 773 by 455:
// (1920 - 773) / 2 = 573 and (1050 - 455) / 2 = 297, with halves rounded down.
TEST(WindowGeometryTest, ARememberedGeometryIsKeptOnlyWhereAScreenShowsAllOfIt) {
  const QRect primary(0, 0, 1920, 1050);
  const QRect second(1920, 0, 1280, 1024);
  const QRect designedOnPrimary(573, 297, 773, 455);
  // The last two cases show the fallback's limits. A free area smaller than the design is filled
  // whole. Centring counts from the area's own corner: 100 + (973 - 773) / 2 = 200 and 30 + (655 -
  // 455) / 2 = 130.
  const TFitCase cases[] = {
      {"inside the primary screen", QRect(100, 80, 900, 600), {primary, second}, QRect(100, 80, 900, 600)},
      {"inside the second screen", QRect(2000, 50, 1000, 700), {primary, second}, QRect(2000, 50, 1000, 700)},
      {"on a screen that went away", QRect(2000, 50, 1000, 700), {primary}, designedOnPrimary},
      {"off every screen", QRect(-5000, -5000, 800, 500), {primary, second}, designedOnPrimary},
      {"across two screens", QRect(1500, 100, 800, 500), {primary, second}, designedOnPrimary},
      {"larger than the screen", QRect(0, 0, 2000, 1100), {primary}, designedOnPrimary},
      {"nothing remembered", QRect(), {primary}, designedOnPrimary},
      {"a screen smaller than the design", QRect(), {QRect(0, 0, 700, 450)}, QRect(0, 0, 700, 450)},
      {"a primary screen that is not at the origin", QRect(), {QRect(100, 30, 973, 655)}, QRect(200, 130, 773, 455)},
  };
  for (const TFitCase& c : cases) {
    // All cases share one EXPECT, so the trace names the case that failed.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(FittedGeometry(c.Remembered, c.Screens), c.Expected);
  }
}

// One case for NodeListWidthFor: the window width, the width the list's columns need, and the list
// width expected.
struct TWidthCase {
  int Window;
  int Columns;
  int Expected;
};

// Traced by the cases, the list takes what its columns need. It is raised to the designed width
// and capped by two fifths of the window and by 260 plus half of what the window grew beyond 773.
// At 1280 the caps are 512 and 260 + 507 / 2 = 513, so 480 fits. At 900 the growth cap, 260 + 127
// / 2 = 323, wins over 480. Below 773 the designed width stays.
TEST(WindowGeometryTest, TheNodeListTakesWhatItsColumnsNeedWithinItsShareOfTheWindow) {
  const TWidthCase cases[] = {
      {773, 480, DesignedNodeListWidth},   // the designed size keeps the designed width
      {1280, 480, 480},                    // the columns fit: as wide as they need
      {1280, 200, DesignedNodeListWidth},  // never narrower than designed
      {1280, 900, 1280 * 2 / 5},           // at most two fifths of the window
      {900, 480, 260 + (900 - 773) / 2},   // half of what the window grew by
      {500, 480, DesignedNodeListWidth},   // a window below the designed size
  };
  for (const TWidthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Window << " px window, columns " << c.Columns);
    EXPECT_EQ(NodeListWidthFor(c.Window, c.Columns), c.Expected);
  }
}

TEST(WindowLayoutStoreTest, WhatIsWrittenIsReadBackAndForeignValuesAreIgnored) {
  // QTemporaryDir removes the directory and the file when the test ends.
  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("layout.conf"));
  TWindowLayoutStu written;
  written.Geometry = QRect(10, 20, 900, 600);
  written.Maximised = false;
  // The length 7 is given explicitly so the leading zero byte stays part of the data; the state
  // has to survive the round trip as binary.
  written.State = QByteArray("\x00\x01state", 7);
  written.Splitters.insert(QStringLiteral("LSplitter"), QByteArray("left"));
  written.Splitters.insert(QStringLiteral("RBSplitter"), QByteArray("bottom"));
  written.NodeListFollowsWindow = false;
  {
    // The enclosing scope destroys this QSettings before the reading one opens the file, and its
    // destructor writes the pending values to disk.
    QSettings settings(file, QSettings::IniFormat);
    WriteWindowLayout(settings, written);
  }
  QSettings settings(file, QSettings::IniFormat);
  const TWindowLayoutStu read = ReadWindowLayout(settings);
  EXPECT_EQ(read.Geometry, written.Geometry);
  EXPECT_EQ(read.Maximised, written.Maximised);
  EXPECT_EQ(read.State, written.State);
  EXPECT_EQ(read.Splitters, written.Splitters);
  EXPECT_EQ(read.NodeListFollowsWindow, written.NodeListFollowsWindow);

  // Values someone else put there are not taken for a layout.
  settings.setValue(QStringLiteral("MainWindow/Geometry"), QStringLiteral("wide"));
  settings.setValue(QStringLiteral("MainWindow/Maximised"), 7);
  const TWindowLayoutStu foreign = ReadWindowLayout(settings);
  EXPECT_TRUE(foreign.Geometry.isEmpty());
  EXPECT_TRUE(foreign.Maximised);
}

// Runs the real main window against a database of four nodes. Each test starts and ends with the
// test program's settings emptied, so no test sees a layout another one left.
class WindowLayoutTest : public TProgramFixture {
 protected:
  void SetUp() override {
    // QSettings with no arguments opens the program's default store, the same one the off-screen
    // test writes a layout into for Restart to read.
    QSettings().clear();
    MakeDatabase();
    SqlNode(QStringLiteral("Shoulder left"), 1, 1, 30, 600);
    SqlNode(QStringLiteral("Elbow"), 1, 2, 45, 400);
    SqlNode(QStringLiteral("Wrist"), 0, 5, 20, 500);
    SqlNode(QStringLiteral("Gripper"), 0, 6, 60, 300);
    CreateProgram();
    // The errors collected while creating the program go into the failure message, so a broken
    // setup shows at once.
    ASSERT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  }

  void TearDown() override { QSettings().clear(); }

  // The operator closes the window and starts the program again.
  void Restart() {
    // The window is closed before the program is destroyed, as when the operator closes it. The
    // restart tests compare the new window against what was in place at that close.
    MainForm->close();
    DestroyProgram();
    CreateProgram();
    // ShowRemembered places the new window from the stored layout. The wait ensures geometry and
    // maximised state are read only once the window is on screen.
    MainForm->ShowRemembered();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }

  // Drags the splitter's handle by `offset` pixels, as the operator does.
  static void DragHandle(QSplitter* splitter, int offset) {
    // Handle 1 sits between the splitter's first and second widget; QSplitter never shows handle
    // 0.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    // A horizontal splitter moves its handle along x, a vertical one along y.
    const QPoint to = splitter->orientation() == Qt::Horizontal ? from + QPoint(offset, 0) : from + QPoint(0, offset);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    // The move event is built by hand because it must report the left button as held, and
    // QSplitterHandle ignores moves without it. A drag past either end is clamped by the splitter
    // to its widgets' minimum sizes.
    QMouseEvent drag(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drag);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
  }

  // SplitterSizes reports in this order, so two of its results compare splitter by splitter.
  static std::array<QSplitter*, 3> Splitters() { return {Ctl::LSplitter(), Ctl::RWSplitter(), Ctl::RBSplitter()}; }

  static QList<QList<int>> SplitterSizes() {
    QList<QList<int>> sizes;
    for (QSplitter* splitter : Splitters()) sizes.append(splitter->sizes());
    return sizes;
  }

  // availableGeometry leaves out task bars and panels.
  static QRect PrimaryScreen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowLayoutTest, At1280x780EveryNodeListColumnShowsWhole) {
  ShowActive();
  MainForm->resize(1280, 780);
  QTreeWidget* list = Ctl::NodeList();
  // The wider list follows the resize through the event loop, so the test waits up to 5 seconds
  // before measuring. The extra pumping lets the header finish laying out its sections.
  ASSERT_TRUE(WaitUntil([&] { return list->width() > DesignedNodeListWidth; }, 5000));
  PumpEvents(20);
  const QHeaderView* header = list->header();
  // Each section must start at or after the viewport's left edge and end at or before its right
  // edge, so no column is cut off.
  for (int column = 0; column < header->count(); ++column) {
    SCOPED_TRACE(list->headerItem()->text(column).toStdString());
    EXPECT_GE(header->sectionViewportPosition(column), 0);
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), list->viewport()->width());
  }
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  // The names show at their full length.
  const QAbstractItemView* view = list;
  EXPECT_GE(header->sectionSize(0), view->sizeHintForColumn(0));
  // The charts keep most of the window.
  EXPECT_LE(list->width(), 1280 * 2 / 5);
}

// A long status text wraps between the bottom panel's buttons instead of
// running under them, at the designed width and wider, with the transfer
// progress shown or not; the buttons stay where they were.
TEST_F(WindowLayoutTest, TheStatusTextKeepsBetweenTheButtons) {
  ShowActive();
  const QString text = QString::fromUtf8(
      "Board not stopped! Limit: Shoulder left (CAN 1) 82 °C, limit 80 °C. Stop is sent again.\n"
      "limits.log was not written: No space left on device");
  MainForm->ShowStatus(text);
  // The bottom panel is cast without a check. TextRoom is the rectangle the panel leaves for its
  // status text.
  auto* panel = static_cast<TStatusPanel*>(Ctl::BotPanel());
  QWidget* progress = MainForm->findChild<QWidget*>(QStringLiteral("TransferProgress"));
  ASSERT_NE(progress, nullptr);
  for (const int width : {1000, 1280}) {
    for (const bool showProgress : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << " pixels wide, progress " << showProgress);
      MainForm->resize(width, 780);
      progress->setVisible(showProgress);
      PumpEvents(20);
      const QRect room = panel->TextRoom();
      for (QWidget* button : std::initializer_list<QWidget*>{Ctl::VerifyCheck(), progress, Ctl::StartBtn()}) {
        // The progress widget is hidden in half the passes, and a hidden widget's geometry must
        // not count.
        if (!button->isVisible()) continue;
        EXPECT_FALSE(room.intersects(button->geometry())) << button->objectName().toStdString();
      }
      EXPECT_GT(room.width(), 300);
      // boundingRect with the room and the same wrap flags yields the rectangle the wrapped text
      // takes. If that spills past the room, the text would run under a button or be cut.
      const QRect needed = panel->fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
      EXPECT_TRUE(room.contains(needed)) << "the wrapped text fits its room";
      // The label keeps the full text, so the text fits by wrapping, not by being shortened.
      EXPECT_EQ(panel->text(), text);
      // The stop button's right edge must stay the same distance from the panel's right edge at
      // every width and progress state.
      EXPECT_EQ(Ctl::StopBtn()->geometry().right(), panel->width() - 23) << "the buttons stay in place";
    }
  }
}

TEST_F(WindowLayoutTest, ChartsStayReadableWhereverTheSplitterBetweenThemGoes) {
  ShowActive();
  // Dragging 2000 pixels each way pushes the handle against both ends, so each chart gets as small
  // as the splitter allows.
  for (int offset : {-2000, 2000}) {
    DragHandle(Ctl::RBSplitter(), offset);
    PumpEvents(20);
    for (QCustomPlot* chart : {Ctl::CurrChart(), Ctl::TempChart(), Ctl::AngleChart()}) {
      SCOPED_TRACE(testing::Message() << chart->objectName().toStdString() << " after a drag by " << offset);
      EXPECT_GE(chart->height(), chart->minimumHeight());
      // rpImmediateRefresh redraws at once, so the tick vectors belong to the chart's new size.
      chart->replot(QCustomPlot::rpImmediateRefresh);
      for (QCPAxis* axis : {chart->yAxis, chart->xAxis}) {
        const QVector<double> ticks = axis->tickVector();
        const QFontMetrics font(axis->tickLabelFont());
        // Labels stacked on a vertical axis need a line height between ticks. Labels side by side
        // on a horizontal axis need a label's width, measured on the first one; with no labels,
        // value(0) is empty and gives 0.
        const int labelRoom = axis->orientation() == Qt::Vertical
                                  ? font.height()
                                  : font.horizontalAdvance(axis->tickVectorLabels().value(0));
        // The absolute value covers axes whose pixel coordinate falls as the value rises.
        for (int i = 1; i < ticks.size(); ++i) {
          EXPECT_GE(std::abs(axis->coordToPixel(ticks.at(i)) - axis->coordToPixel(ticks.at(i - 1))), labelRoom)
              << "labels " << i - 1 << " and " << i << " overlap";
        }
      }
    }
  }
}

TEST_F(WindowLayoutTest, SizePlaceAndSplittersComeBackAtTheNextStart) {
  MainForm->ShowRemembered();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  // showNormal leaves any maximised state, so setGeometry sets the normal geometry.
  MainForm->showNormal();
  // The offset from the free area's corner keeps the whole window on the primary screen, so it is
  // kept at the restart.
  const QRect placed(PrimaryScreen().topLeft() + QPoint(12, 34), QSize(780, 500));
  MainForm->setGeometry(placed);
  // The window system applies the geometry asynchronously, so the test waits until it has taken
  // effect.
  ASSERT_TRUE(WaitUntil([&] { return MainForm->geometry() == placed; }, 5000));
  // The three drags go in different directions, so every splitter leaves its default sizes. The
  // sizes are read after the events have settled.
  DragHandle(Ctl::LSplitter(), 40);
  DragHandle(Ctl::RWSplitter(), -30);
  DragHandle(Ctl::RBSplitter(), 20);
  PumpEvents(20);
  const QList<QList<int>> sizes = SplitterSizes();

  Restart();
  EXPECT_FALSE(MainForm->isMaximized());
  EXPECT_EQ(MainForm->geometry(), placed);
  EXPECT_EQ(SplitterSizes(), sizes);
}

TEST_F(WindowLayoutTest, AMaximisedWindowComesBackMaximisedWithItsNormalGeometry) {
  MainForm->ShowRemembered();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  MainForm->showNormal();
  const QRect placed(PrimaryScreen().topLeft() + QPoint(5, 6), QSize(700, 480));
  MainForm->setGeometry(placed);
  ASSERT_TRUE(WaitUntil([&] { return MainForm->geometry() == placed; }, 5000));
  // The normal geometry is set before maximising, so it is the one the window must return to.
  MainForm->showMaximized();
  ASSERT_TRUE(WaitUntil([&] { return MainForm->isMaximized(); }, 5000));

  Restart();
  EXPECT_TRUE(MainForm->isMaximized());
  // normalGeometry is what the window gets back when unmaximised.
  EXPECT_EQ(MainForm->normalGeometry(), placed);
}

TEST_F(WindowLayoutTest, AGeometryOffEveryScreenFallsBackToTheDesignedSizeCentred) {
  TWindowLayoutStu layout;
  layout.Geometry = QRect(-9000, -9000, 900, 600);
  // With Maximised false, the only reason to leave the stored geometry is that no screen shows it.
  layout.Maximised = false;
  QSettings settings;
  WriteWindowLayout(settings, layout);
  // sync writes the store now, before the restarted program reads it.
  settings.sync();

  Restart();
  EXPECT_FALSE(MainForm->isMaximized());
  EXPECT_EQ(MainForm->size(), DesignedWindowSize);
  EXPECT_EQ(MainForm->geometry().center(), PrimaryScreen().center());
}

TEST_F(WindowLayoutTest, AWindowNotShownFromTheRememberedLayoutWritesNone) {
  // ShowActive shows the window without the remembered layout. Closing it must then write nothing,
  // so the store emptied in SetUp stays without keys.
  ShowActive();
  MainForm->close();
  EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

}  // namespace

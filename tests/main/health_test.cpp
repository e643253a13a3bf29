// Node health in the real window: a row's Pos, Temp and Current turn grey
// when its node stops reporting during a run and back when a report comes;
// Temp turns red from 70 degrees. The texts never change.
#include <QTreeWidget>

#include "noderow.h"
#include "programfixture.h"
#include "windowcontrols.h"

namespace {

// Fixture for the health tests: two nodes on buses 1 and 2, a run already started, and a health
// clock that the tests move forward by hand.
class HealthTest : public TProgramFixture {
 protected:
  // The time in milliseconds that the health check reads; tests add to it instead of waiting.
  std::int64_t ClockMs = 100000;

  void SetUp() override {
    MakeDatabase();
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1'"));
    SqlNode(QStringLiteral("Arm"), 1, 5);
    SqlNode(QStringLiteral("Leg"), 2, 7);
    PlugBoardInto(1);
    CreateProgram();
    // The clock is installed before StartRunning, so every time the run reads comes from ClockMs.
    MainForm->Nodes().SetHealthClock([this] { return ClockMs; });
    StartRunning();
  }

  static QTreeWidgetItem* Row(int index) { return Ctl::NodeList()->topLevelItem(index); }

  // The colour each of Pos, Temp and Current shows in: "plain", "grey" or "red".
  static QStringList Looks(int index) {
    QStringList looks;
    // Columns 5, 6 and 7 are Pos, Temp and Current. No foreground brush counts as plain; a colour
    // counts as red when its red channel is more than twice its green, so (255, 0, 0) is red and
    // (128, 128, 128) is grey.
    for (int column : {5, 6, 7}) {
      const QVariant brush = Row(index)->data(column, Qt::ForegroundRole);
      if (!brush.isValid()) {
        looks << QStringLiteral("plain");
        continue;
      }
      const QColor colour = brush.value<QBrush>().color();
      looks << (colour.red() > 2 * colour.green() ? QStringLiteral("red") : QStringLiteral("grey"));
    }
    return looks;
  }

  static QStringList Texts(int index) {
    QStringList texts;
    for (int column : {5, 6, 7}) texts << Row(index)->text(column);
    return texts;
  }

  // The temperature, masked to 8 bits, goes in the first argument, the place where Position passes
  // ReportKindPos; DispatchPayload must accept the report or the test stops.
  static void Measurement(int bus, int addr, int temperature, int current) {
    ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(temperature & 0xFF, bus, addr, 100, current)));
  }
  static void Position(int bus, int addr, int value) {
    ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(ReportKindPos, bus, addr, 100, value)));
  }
};

const QStringList AllPlain = {"plain", "plain", "plain"};
const QStringList AllGrey = {"grey", "grey", "grey"};

// The reports arrive at 100000 ms. At 103000 the row is still plain, and at 103001 it is grey
// because Leg has just reported again and Arm has not. A position of 124 shows as 12.4 and a
// current of 250 as 2.5.
TEST_F(HealthTest, ARowWhoseReportsStopTurnsGreyAfterThreeSecondsAndBackOnAReport) {
  Position(1, 5, 123);
  Measurement(1, 5, 25, 250);
  Measurement(2, 7, 30, 100);
  const QStringList texts = Texts(0);
  ClockMs += 3000;
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Looks(0), AllPlain) << "3 s is not yet stale";
  ClockMs += 1;
  Measurement(2, 7, 30, 100);  // the other node keeps reporting
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Looks(0), AllGrey);
  EXPECT_EQ(Looks(1), AllPlain);
  EXPECT_EQ(Texts(0), texts) << "only the colour changes";
  Position(1, 5, 124);
  EXPECT_EQ(Looks(0), AllPlain) << "a report brings the row back at once";
  EXPECT_EQ(Texts(0), (QStringList{"12.4", "25", "2.5"}));
}

// 69 stays plain and 70 turns Temp red. After 5000 ms Pos and Current go grey while Temp stays
// red, and Pos is empty because no position report has come.
TEST_F(HealthTest, TempOf69IsPlainAndOf70Red) {
  Measurement(1, 5, 69, 250);
  EXPECT_EQ(Looks(0), AllPlain);
  Measurement(1, 5, 70, 250);
  EXPECT_EQ(Looks(0), (QStringList{"plain", "red", "plain"}));
  EXPECT_EQ(Texts(0), (QStringList{"", "70", "2.5"}));
  ClockMs += 5000;
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Looks(0), (QStringList{"grey", "red", "grey"})) << "a hot reading stays red when it gets old";
  Measurement(1, 5, 20, 250);
  EXPECT_EQ(Looks(0), AllPlain);
}

// Stopping the run clears the grey but keeps the red; a new start greys the old values again
// straight away.
TEST_F(HealthTest, StoppingTheProgramTakesTheGreyAway) {
  Measurement(1, 5, 80, 250);
  ClockMs += 10000;
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Looks(0), (QStringList{"grey", "red", "grey"}));
  StopRunning();
  EXPECT_EQ(Looks(0), (QStringList{"plain", "red", "plain"}));
  StartRunning();
  EXPECT_EQ(Looks(0), (QStringList{"grey", "red", "grey"})) << "values from before the start are old at once";
}

// Leg never reported, so its row has only 5 columns; Looks then finds no brush in columns 5 to 7
// and reads them as plain.
TEST_F(HealthTest, ARowThatNeverReportedHasNoColours) {
  ClockMs += 10000;
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Row(1)->columnCount(), 5);
  EXPECT_EQ(Looks(1), AllPlain);
}

}  // namespace

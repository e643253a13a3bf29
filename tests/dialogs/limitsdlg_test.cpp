// The run limits dialog, driven offscreen: what it shows, good values given
// back, each bad value refused with its field named and the dialog kept
// open, and Cancel giving nothing.
#include "limitsdlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "testsupport.h"

namespace {

// Drives the run limits dialog offscreen with real typing and clicks. The fixture loads a stored
// limit set, made of a default and per-node overrides, together with a node list, and then shows
// the dialog. Each test selects a scope in ScopeList, edits that scope's check boxes and fields,
// and presses OK or Cancel. Errors collects the messages the dialog reports, and ResultLimits
// gives what an accepted OK produced. Edit runs the dialog from start to end and returns a set
// only when OK is accepted.
TLimitValues Values(std::optional<int> temp, std::optional<double> current, std::optional<int> silence,
                    int consecutive) {
  TLimitValues v;
  v.MaxTemp = temp;
  v.MaxCurrent = current;
  v.SilenceMs = silence;
  v.Consecutive = consecutive;
  return v;
}

// Grip (CAN 5) has an override; Wrist (RS485 6) and Elbow (CAN 2) have none;
// Twin shares Elbow's bus and address; Far can never report (address 300);
// CAN 7 has an override but is no longer in the list.
const std::vector<TNodeStu> Nodes = {MakeNode("Elbow", 1, 2), MakeNode("Grip", 1, 5), MakeNode("Wrist", 2, 6),
                                     MakeNode("Twin", 1, 2), MakeNode("Far", 1, 300)};

// The default has temperature 80, current 3.25, silence 2000 ms and 3 consecutive reports. There
// are overrides for CAN 5, which sets temperature only and needs 1 consecutive report, and for CAN
// 7, which has no node in Nodes and so is listed as "node (CAN 7)".
TLimitSet Stored() {
  return {Values(80, 3.25, 2000, 3),
          {{1, 5, Values(95, std::nullopt, std::nullopt, 1)}, {1, 7, Values(70, 1, 500, 2)}}};
}

// Returns the item texts in order, so a whole list can be compared in one check.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

class LimitsDlgTest : public ::testing::Test {
 protected:
  // The dialog is shown so that isVisible can tell whether OK closed it.
  void SetUp() override {
    Dialog.LoadLimits(Stored(), Nodes);
    Dialog.show();
  }

  // Changing the current row switches which scope the check boxes and edit fields show.
  void Select(int row) { Dialog.ScopeList->setCurrentRow(row); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // The shown scope's check boxes and texts.
  QStringList ShownScope() {
    // Gives the box title, then on or off with the text for temperature, current and silence, then
    // the consecutive count, which has no check box.
    return {Dialog.LimitBox->title(),      Dialog.MaxTempCheck->isChecked() ? "on" : "off",
            Dialog.MaxTempEdit->text(),    Dialog.MaxCurrentCheck->isChecked() ? "on" : "off",
            Dialog.MaxCurrentEdit->text(), Dialog.SilenceCheck->isChecked() ? "on" : "off",
            Dialog.SilenceEdit->text(),    Dialog.ConsecutiveEdit->text()};
  }

  // Built before Dialog, so it is in place for any message the dialog reports.
  TErrorRecorder Errors;
  TLimitsDlg Dialog;
};

TEST_F(LimitsDlgTest, ShowsTheDefaultAndTheOverridesAndOffersTheOtherNodes) {
  EXPECT_EQ(Dialog.windowTitle(), "Run limits");
  for (const char* name :
       {"ScopeList", "NodeSel", "AddBtn", "RemoveBtn", "LimitBox", "MaxTempCheck", "MaxTempEdit", "MaxCurrentCheck",
        "MaxCurrentEdit", "SilenceCheck", "SilenceEdit", "ConsecutiveEdit", "OkBtn", "CancelBtn"})
    EXPECT_NE(Dialog.findChild<QWidget*>(name), nullptr) << name;
  // Overrides follow the default in stored order, including the one whose node has left the list.
  EXPECT_EQ(Items(Dialog.ScopeList), QStringList({"Default (every node)", "Grip (CAN 5)", "node (CAN 7)"}));
  // NodeSel leaves out Grip, which already has an override, Twin, which shares Elbow's bus and
  // address, and Far, which can never report.
  EXPECT_EQ(Items(Dialog.NodeSel), QStringList({"Elbow (CAN 2)", "Wrist (RS485 6)"}));
  EXPECT_EQ(ShownScope(), QStringList({"Default (every node)", "on", "80", "on", "3.25", "on", "2000", "3"}));
  EXPECT_FALSE(Dialog.RemoveBtn->isEnabled()) << "the default cannot be removed";
  Select(1);
  // Limits that Grip does not set are shown unticked with empty text.
  EXPECT_EQ(ShownScope(), QStringList({"Grip (CAN 5)", "on", "95", "off", "", "off", "", "1"}));
  EXPECT_TRUE(Dialog.MaxTempEdit->isEnabled());
  EXPECT_FALSE(Dialog.MaxCurrentEdit->isEnabled()) << "an unticked limit's box is disabled";
  EXPECT_TRUE(Dialog.RemoveBtn->isEnabled());
}

TEST_F(LimitsDlgTest, GoodValuesGiveTheNewSet) {
  Select(0);
  Dialog.SilenceCheck->setChecked(false);
  Type(Dialog.MaxCurrentEdit, "327.67");
  Type(Dialog.ConsecutiveEdit, "10");
  Select(1);
  Type(Dialog.MaxTempEdit, "-40");
  Dialog.MaxCurrentCheck->setChecked(true);
  Type(Dialog.MaxCurrentEdit, ".5");
  Select(2);
  // Row 2 is the CAN 7 override, so removing it leaves only the default and Grip.
  Click(Dialog.RemoveBtn);
  EXPECT_EQ(Items(Dialog.ScopeList), QStringList({"Default (every node)", "Grip (CAN 5)"}));
  // Index 1 is Wrist, the second of the two offered nodes.
  Dialog.NodeSel->setCurrentIndex(1);
  Click(Dialog.AddBtn);
  EXPECT_EQ(Items(Dialog.ScopeList), QStringList({"Default (every node)", "Grip (CAN 5)", "Wrist (RS485 6)"}));
  EXPECT_EQ(Dialog.ScopeList->currentRow(), 2);
  EXPECT_EQ(ShownScope(), QStringList({"Wrist (RS485 6)", "off", "", "off", "", "off", "", "10"}))
      << "a new override counts as the default does";
  // Once Wrist has an override it is no longer offered.
  EXPECT_EQ(Items(Dialog.NodeSel), QStringList({"Elbow (CAN 2)"}));
  Dialog.SilenceCheck->setChecked(true);
  // 3600000 is the top of the silence range.
  Type(Dialog.SilenceEdit, "3600000");
  Dialog.MaxTempEdit->setText("garbage in an unticked box is not looked at");

  Click(Dialog.OkBtn);
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(Dialog.isVisible());
  // Wrist's new override takes 10 consecutive reports from the default as it was edited, and
  // everything else in it is unset.
  const TLimitSet expected{
      Values(80, 327.67, std::nullopt, 10),
      {{1, 5, Values(-40, 0.5, std::nullopt, 1)}, {2, 6, Values(std::nullopt, std::nullopt, 3600000, 10)}}};
  EXPECT_EQ(Dialog.ResultLimits(), expected);
}

TEST_F(LimitsDlgTest, EachBadValueIsRefusedNamingItsFieldAndTheDialogStaysOpen) {
  // Scope is the row to select, and Message is the only error expected after OK.
  struct TCase {
    int Scope;
    QCheckBox* Check;  // ticked before typing; none for Consecutive
    QLineEdit* Edit;
    const char* Text;
    const char* Message;
  };
  // The ranges are temperature, a whole number from -40 to 127; current, from 0.01 to 327.67 with
  // at most two decimals and no exponent or comma; silence, a whole number from 100 to 3600000;
  // and consecutive reports, from 1 to 10. Empty text gives its own message.
  const TCase cases[] = {
      {0, Dialog.MaxTempCheck, Dialog.MaxTempEdit, "abc",
       "Max temperature of the default: 'abc' is not a whole number"},
      {0, Dialog.MaxTempCheck, Dialog.MaxTempEdit, "128",
       "Max temperature of the default: 128 is out of range -40 to 127"},
      {1, Dialog.MaxTempCheck, Dialog.MaxTempEdit, "-41",
       "Max temperature of Grip (CAN 5): -41 is out of range -40 to 127"},
      {1, Dialog.MaxTempCheck, Dialog.MaxTempEdit, "80.5",
       "Max temperature of Grip (CAN 5): '80.5' is not a whole number"},
      {1, Dialog.MaxTempCheck, Dialog.MaxTempEdit, "", "Max temperature of Grip (CAN 5): no value given"},
      {1, Dialog.MaxCurrentCheck, Dialog.MaxCurrentEdit, "400",
       "Max current of Grip (CAN 5): 400 is out of range 0.01 to 327.67"},
      {1, Dialog.MaxCurrentCheck, Dialog.MaxCurrentEdit, "0",
       "Max current of Grip (CAN 5): 0 is out of range 0.01 to 327.67"},
      {0, Dialog.MaxCurrentCheck, Dialog.MaxCurrentEdit, "3.005",
       "Max current of the default: '3.005' has more than two decimals"},
      {0, Dialog.MaxCurrentCheck, Dialog.MaxCurrentEdit, "1e2", "Max current of the default: '1e2' is not a number"},
      {0, Dialog.MaxCurrentCheck, Dialog.MaxCurrentEdit, "3,5", "Max current of the default: '3,5' is not a number"},
      {2, Dialog.SilenceCheck, Dialog.SilenceEdit, "99",
       "Max silence of node (CAN 7): 99 is out of range 100 to 3600000"},
      {0, Dialog.SilenceCheck, Dialog.SilenceEdit, "3600001",
       "Max silence of the default: 3600001 is out of range 100 to 3600000"},
      {0, Dialog.SilenceCheck, Dialog.SilenceEdit, "2 s", "Max silence of the default: '2 s' is not a whole number"},
      {0, nullptr, Dialog.ConsecutiveEdit, "0", "Consecutive reports of the default: 0 is out of range 1 to 10"},
      {2, nullptr, Dialog.ConsecutiveEdit, "11", "Consecutive reports of node (CAN 7): 11 is out of range 1 to 10"},
      {1, nullptr, Dialog.ConsecutiveEdit, "", "Consecutive reports of Grip (CAN 5): no value given"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    // Reloading and showing before each case means only this case's bad value is in the set and
    // the dialog is open even if an earlier case closed it.
    Dialog.LoadLimits(Stored(), Nodes);
    Dialog.show();
    Errors.Clear();
    Select(c.Scope);
    if (c.Check) c.Check->setChecked(true);
    Type(c.Edit, QString::fromUtf8(c.Text));
    Select(0);  // the bad value waits in its scope while another one is shown
    Click(Dialog.OkBtn);
    EXPECT_EQ(Errors.Texts(), QStringList{QString::fromUtf8(c.Message)});
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_NE(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Dialog.ScopeList->currentRow(), c.Scope) << "the scope with the bad value is shown";
    EXPECT_EQ(c.Edit->text(), QString::fromUtf8(c.Text)) << "what was typed is kept";
    EXPECT_EQ(Dialog.ResultLimits(), TLimitSet{}) << "nothing is given back";
  }
}

// Two bad values are waiting at once, and each press of OK reports only the first of them. The
// default comes before Grip, so the default is reported first, and Grip's value is reported only
// after the default's is fixed.
TEST_F(LimitsDlgTest, TheFirstBadValueIsReportedAndFixingItLetsOkThrough) {
  Select(1);
  Type(Dialog.MaxTempEdit, "500");
  Select(0);
  Type(Dialog.ConsecutiveEdit, "20");
  Click(Dialog.OkBtn);
  EXPECT_EQ(Errors.Texts(), QStringList{"Consecutive reports of the default: 20 is out of range 1 to 10"});
  Type(Dialog.ConsecutiveEdit, "2");
  Click(Dialog.OkBtn);
  EXPECT_EQ(Errors.Texts().value(1), "Max temperature of Grip (CAN 5): 500 is out of range -40 to 127");
  // The refused OK switches to the scope that holds the bad value.
  EXPECT_EQ(Dialog.ScopeList->currentRow(), 1);
  Type(Dialog.MaxTempEdit, "100");
  Click(Dialog.OkBtn);
  // The accepted OK adds no message.
  EXPECT_EQ(Errors.Texts().size(), 2);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  TLimitSet expected = Stored();
  expected.Default.Consecutive = 2;
  // Overrides[0] is Grip's, the first stored override.
  expected.Overrides[0].Values.MaxTemp = 100;
  EXPECT_EQ(Dialog.ResultLimits(), expected);
}

TEST(LimitsDlg, EditGivesTheSetOnOkAndNothingOnCancel) {
  TErrorRecorder errors;
  TLimitsDlg dialog;
  // Edit does not return until the dialog closes, so the clicks are queued on a zero-delay timer
  // that fires inside the event loop Edit runs.
  QTimer::singleShot(0, &dialog, [&] {
    dialog.MaxTempCheck->setChecked(true);
    dialog.MaxTempEdit->setText("75");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
  });
  // From an empty set the default has 1 consecutive report and no limits, so ticking temperature
  // and typing 75 gives only that.
  const std::optional<TLimitSet> confirmed = dialog.Edit({}, Nodes);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(*confirmed, (TLimitSet{Values(75, std::nullopt, std::nullopt, 1), {}}));

  // The Cancel button and the Escape key must each give nothing, even after a field was edited.
  for (const std::function<void()>& close :
       std::vector<std::function<void()>>{[&] { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); },
                                          [&] { QTest::keyClick(dialog.MaxTempEdit, Qt::Key_Escape); }}) {
    QTimer::singleShot(0, &dialog, [&] {
      dialog.MaxTempEdit->setText("60");
      close();
    });
    EXPECT_FALSE(dialog.Edit(Stored(), Nodes));
  }

  // OK with a value out of range is refused and the dialog stays open, so Cancel is still needed
  // to end Edit.
  QTimer::singleShot(0, &dialog, [&] {
    dialog.MaxTempEdit->setText("1000");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "a refused OK leaves the dialog open";
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(dialog.Edit(Stored(), Nodes));
  // The whole test records exactly one message, because the accepted and cancelled runs before it
  // report none.
  EXPECT_EQ(errors.Texts(), QStringList{"Max temperature of the default: 1000 is out of range -40 to 127"});
}

}  // namespace

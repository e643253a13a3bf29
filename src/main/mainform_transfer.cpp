// Program and Load: the bus settings, the node list and the program go to
// the board, or come back from it, as one sequence of transactions that
// stops at the first failure; with Verify checked, Program reads back what
// the board took and compares. While a sequence runs, the window handles no
// other input (the transactions wait on this thread); only the status line
// and the count of done transactions beside the buttons are repainted.
#include <QLabel>
#include <QPushButton>

#include "inslistpanel.h"
#include "mainform.h"
#include "nodelistpanel.h"
#include "programdocument.h"
#include "runsession.h"
#include "settingspanel.h"
#include "transfer.h"
#include "ui_mainform.h"

namespace {

// What Load reads goes into the settings, the node list and the program.
class TWindowLoadSink : public TLoadSink {
 public:
  TWindowLoadSink(TSettingsPanel& settings, TNodeListPanel& nodes, TInsListPanel& instructions)
      : FSettings(settings), FNodes(nodes), FInstructions(instructions) {}
  void BusConfigRead(const TBusConfigBlock& block) override { FSettings.TakeBoardSettings(block); }
  void NodeRead(const TNodeStu& node) override { FNodes.AddLoadedNode(node); }
  void ProgramRead(const std::vector<TInsStu>& words) override { FInstructions.TakeLoadedProgram(words); }

 private:
  TSettingsPanel& FSettings;
  TNodeListPanel& FNodes;
  TInsListPanel& FInstructions;
};

}  // namespace

void TMainForm::SetupTransferProgress() {
  FTransferProgress = new QLabel(FUi->BotPanel);
  FTransferProgress->setObjectName(QStringLiteral("TransferProgress"));
  FTransferProgress->setStyleSheet(QStringLiteral("color: black; font: 12px \"Tahoma\";"));
  FTransferProgress->setMinimumWidth(90);
  FTransferProgress->setAlignment(Qt::AlignCenter);
  FUi->BotPanelLayout->insertWidget(FUi->BotPanelLayout->indexOf(FUi->VerifyCheck) + 1, FTransferProgress);
  FTransferProgress->hide();
}

// Every transaction shows the wait first; the window is repainted at once,
// since no event is handled until the sequence ends.
TTransactFn TMainForm::VisibleTransact() {
  return [this](const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
    ShowStatus(WaitResponseText());
    FUi->BotPanel->repaint();
    return FSession->Transact(request, answer, timeoutMs);
  };
}

// Shows how many transactions of a sequence are done while it lives.
class TMainForm::TTransferProgressShown {
 public:
  explicit TTransferProgressShown(QLabel* label) : FLabel(label) {
    FLabel->clear();
    FLabel->show();
  }
  ~TTransferProgressShown() { FLabel->hide(); }
  TTransferProgressShown(const TTransferProgressShown&) = delete;
  TTransferProgressShown& operator=(const TTransferProgressShown&) = delete;

  TProgressFn Progress() const {
    return [label = FLabel](int done, int total) {
      label->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
      label->repaint();
    };
  }

 private:
  QLabel* FLabel;
};

// Program reads the settings, the lists and the program and changes nothing
// on this side, whatever the read-back finds. A failed transaction leaves
// its own text on the status line; the comparison ends with its finding.
void TMainForm::ProgramBtnClick() {
  const std::vector<TTransferStep> steps =
      ProgramSteps(FSettings->Config(), FNodes->NodeRecords(), FProgram->Words().data(), FProgram->Count());
  const TTransferProgressShown shown(FTransferProgress);
  if (!FSettings->Config().Verify) {
    RunProgram(steps, VisibleTransact(), shown.Progress());
    return;
  }
  const TVerifyOutcome outcome = RunProgramAndVerify(steps, VisibleTransact(), shown.Progress());
  if (!outcome.Text.isEmpty()) ShowStatus(outcome.Text);
}

void TMainForm::LoadBtnClick() {
  TWindowLoadSink sink(*FSettings, *FNodes, *FInstructions);
  TLoadOutcome outcome;
  {
    const TTransferProgressShown shown(FTransferProgress);
    outcome = RunLoad(VisibleTransact(), sink, shown.Progress());
  }
  if (outcome.Result == TLoadResult::TooManyWords) ShowStatus(TooManyWordsText(outcome.Counts.Words));
}

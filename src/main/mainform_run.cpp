// Run control in the window: Start and Stop go to the run session; a
// started program brings the chart page to the front; the run lamp blinks
// on every tick of the run while it runs and keeps the colour of its last
// blink when it stops.
//
// Run limits: "Run limits..." in the right-click menus of the node list and
// of the run lamp on the tool bar, and Ctrl+L, edit them. The run session
// checks them and stops the board; the window only shows a trip: the lamp
// takes a colour of its own until the next Start and the window asks for
// attention. While the board has not taken a trip's Stop, the status line
// (red anyway) is bold on a yellow ground.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <optional>

#include "data.h"
#include "errordisplay.h"
#include "exception.h"
#include "limitsdlg.h"
#include "mainform.h"
#include "nodelistpanel.h"
#include "noderow.h"
#include "runsession.h"
#include "shape.h"
#include "ui_mainform.h"

namespace {

const QColor LampRed(0xFF, 0x00, 0x00);
const QColor LampSilver(0xC0, 0xC0, 0xC0);
const QColor LampTripped(0xFF, 0x8C, 0x00);

const char* const StopPendingProperty = "stopPending";
const char* const StopPendingLook =
    R"( QLabel#BotPanel[stopPending="true"] { font: bold 16px "Tahoma"; background-color: #FFF0A0; })";

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

}  // namespace

void TMainForm::StartBtnClick() {
  if (!FSession->Start()) return;
  if (FUi->RunLed->BrushColor() == LampTripped) FUi->RunLed->SetBrushColor(LampSilver);
  FUi->Pages->setCurrentWidget(FUi->WaveSheet);
}

void TMainForm::StopBtnClick() { FSession->Stop(); }

// A tripped run keeps the lamp in its own colour.
void TMainForm::BlinkRunLamp() {
  if (FSession->Trip()) {
    FUi->RunLed->SetBrushColor(LampTripped);
    return;
  }
  FUi->RunLed->SetBrushColor(FUi->RunLed->BrushColor() == LampRed ? LampSilver : LampRed);
}

void TMainForm::BindRunLimits() {
  auto* edit = new QAction(QStringLiteral("Run limits..."), this);
  edit->setObjectName(QStringLiteral("RunLimitsAction"));
  edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(edit, &QAction::triggered, this, ShowingErrors(this, &TMainForm::RunLimitsClick));
  addAction(edit);
  FNodes->ContextMenu()->addAction(edit);
  FUi->RunLed->setContextMenuPolicy(Qt::ActionsContextMenu);
  FUi->RunLed->addAction(edit);

  FUi->BotPanel->setStyleSheet(FUi->BotPanel->styleSheet() + QLatin1String(StopPendingLook));
  FSession->WatchedNodes = [this] {
    std::vector<std::pair<int, int>> nodes;
    FNodes->ForEachTickedNode([&nodes](const TNodeStu& node) { nodes.emplace_back(node.Channel, node.Addr); });
    return nodes;
  };
  FSession->Limits().SetNameLookup([this](int bus, int addr) {
    const TNodeRow* row = FNodes->FindNodeRow(bus, addr);
    return row && row->Node() ? row->Node()->NodeName : QString();
  });
  connect(FNodes.get(), &TNodeListPanel::NodeTicked, this,
          [this](const TNodeStu& node) { FSession->WatchNode(node.Channel, node.Addr, true); });
  connect(FNodes.get(), &TNodeListPanel::NodeUnticked, this,
          [this](int bus, int addr) { FSession->WatchNode(bus, addr, false); });
  connect(FSession.get(), &TRunSession::LimitTripped, this, &TMainForm::ShowLimitTrip);
  connect(FSession.get(), &TRunSession::StopPendingChanged, this, &TMainForm::ShowStopPending);
}

// Limits that cannot be read leave every limit off, and the operator is
// told so; the window starts all the same. limits.log goes beside the
// database file.
void TMainForm::ReadRunLimits() {
  TLimitSet limits;
  try {
    FSession->SetLimitsLog(LimitsLogBeside(Store().ADOConnection1.FileName()));
    Store().ReadLimits(limits);
  } catch (const Exception& e) {
    ShowErrorText(QStringLiteral("Every run limit is off: %1").arg(e.Message()));
    return;
  }
  FSession->Limits().SetLimits(limits);
}

// The table is written first: a failure leaves it and the limits in force as
// they were.
void TMainForm::RunLimitsClick() {
  TLimitsDlg dialog(this);
  const std::optional<TLimitSet> limits = dialog.Edit(FSession->Limits().Limits(), FNodes->NodeRecords());
  if (!limits || !Store().WriteLimits(*limits)) return;
  FSession->Limits().SetLimits(*limits);
}

void TMainForm::ShowLimitTrip() {
  FUi->RunLed->SetBrushColor(LampTripped);
  QApplication::alert(this);
}

void TMainForm::ShowStopPending(bool pending) {
  FUi->BotPanel->setProperty(StopPendingProperty, pending);
  FUi->BotPanel->style()->unpolish(FUi->BotPanel);
  FUi->BotPanel->style()->polish(FUi->BotPanel);
}

// Run control in the window: Start and Stop go to the run session; a
// started program brings the chart page to the front; the run lamp blinks
// on every tick of the run while it runs and keeps the colour of its last
// blink when it stops.
//
// Run limits: "Run limits..." in the node list's right-click menu and in the
// run lamp's (Ctrl+L anywhere in the window) edits them. When one trips, the
// lamp takes a colour of its own until the next Start, the window asks for
// attention, the status line says what stopped the run, and every event goes
// to limits.log beside the database file. While the board has not taken the
// Stop, the status line (red anyway) is bold on a yellow ground.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
const char* const LimitsLogName = "limits.log";

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

QString LimitsLogPath() {
  const QString database = DataMod ? DataMod->ADOConnection1.FileName() : TDataMod::DefaultFileName();
  return QFileInfo(database).absoluteDir().filePath(QLatin1String(LimitsLogName));
}

// Appends one line and closes the file again, so that the log is whole
// whenever the program ends. What went wrong, or the empty text.
QString AppendLine(const QString& path, const QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return file.errorString();
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  if (file.write(bytes) != bytes.size()) return file.errorString();
  file.close();
  return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

// The status line's tooltip while limits.log cannot be written.
QString LogErrorTip(const QString& path) {
  return QStringLiteral("%1 could not be written").arg(QDir::toNativeSeparators(path));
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
  connect(FSession.get(), &TRunSession::TripStopPending, this, [this] { ShowTripStop(true); });
  connect(FSession.get(), &TRunSession::TripStopTaken, this, [this] { ShowTripStop(false); });
}

// Limits that cannot be read leave every limit off, and the operator is
// told so; the window starts all the same.
void TMainForm::ReadRunLimits() {
  TLimitSet limits;
  try {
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

void TMainForm::ShowLimitTrip(const TLimitTrip& trip) {
  FUi->RunLed->SetBrushColor(LampTripped);
  QApplication::alert(this);
  AppendLimitsLog(LimitLogLine(trip));
}

// The board's answer that ends a pending Stop is an event of its own in the
// log; a Stop taken at once is told by the trip's line.
void TMainForm::ShowTripStop(bool pending) {
  const bool wasPending = FUi->BotPanel->property(StopPendingProperty).toBool();
  FUi->BotPanel->setProperty(StopPendingProperty, pending);
  FUi->BotPanel->style()->unpolish(FUi->BotPanel);
  FUi->BotPanel->style()->polish(FUi->BotPanel);
  if (pending == wasPending || !FSession->Trip()) return;
  AppendLimitsLog(LimitStopLogLine(*FSession->Trip(), QDateTime::currentDateTime(), !pending));
}

void TMainForm::AppendLimitsLog(const QString& line) {
  const QString path = LimitsLogPath();
  const QString error = AppendLine(path, line);
  const QString tip = LogErrorTip(path);
  if (!error.isEmpty()) {
    FUi->BotPanel->setToolTip(tip + QStringLiteral(": ") + error);
  } else if (FUi->BotPanel->toolTip().startsWith(tip)) {
    FUi->BotPanel->setToolTip(QString());
  }
}

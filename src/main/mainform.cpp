#include "mainform.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <utility>

#include "chartboard.h"
#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "icons.h"
#include "inslistpanel.h"
#include "nodelistpanel.h"
#include "pixelfont.h"
#include "programdocument.h"
#include "runrecording.h"
#include "runsession.h"
#include "settingspanel.h"
#include "setupactions.h"
#include "ui_mainform.h"
#include "windowlayout.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int RWPanelWidth = 200;
constexpr int TempChartHeight = 250;
const QColor SplitterColor(0xC0, 0xDC, 0xC0);

// The tool bar's widgets come in the order of the form; the separators go
// between them.
void InsertSeparatorBefore(QToolBar* toolBar, QWidget* widget) {
  for (QAction* action : toolBar->actions()) {
    if (toolBar->widgetForAction(action) == widget) {
      toolBar->insertSeparator(action);
      return;
    }
  }
}

// A splitter keeps the first child at its given size and gives the rest
// (and every later change of the window's size) to the other one.
void SetFirstChildSize(QSplitter* splitter, int first, int total) {
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({first, total - first});
}

void SetLastChildSize(QSplitter* splitter, int last, int total) {
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({total - last, last});
}

// Splitter handles in money green, painted through the palette: a style
// sheet of their own would cut the splitters' children off from the
// window's font.
void PaintHandles(QSplitter* splitter) {
  for (int i = 1; i < splitter->count(); ++i) {
    QSplitterHandle* handle = splitter->handle(i);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, SplitterColor);
    handle->setPalette(palette);
    handle->setAutoFillBackground(true);
  }
}

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

// The run files go into their folder beside the database file.
QString RunsFolder() {
  return QFileInfo(TDataMod::DefaultFileName()).absoluteDir().filePath(QString::fromLatin1(RunsFolderName));
}

}  // namespace

TMainForm::TMainForm(TCommMod& link, QWidget* owner)
    : QMainWindow(owner), FUi(std::make_unique<Ui::TMainForm>()), FLink(link) {
  // The font comes first: controls with style sheets of their own take it
  // from their parent only when they are created.
  SetFormFont(this);
  FUi->setupUi(this);
  SetupWindow();
  SetupToolBar();
  SetupSplitters();
  SetupTransferProgress();
  FUi->BotPanel->SetTextRoom({FUi->LoadBtn, FUi->ProgramBtn, FUi->VerifyCheck, FTransferProgress},
                             {FUi->StartBtn, FUi->StopBtn});
  FUi->PriEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), FUi->PriEdit));

  FSettings = std::make_unique<TSettingsPanel>(*FUi, FLink);
  FSession = std::make_unique<TRunSession>(FLink, FSettings->Config());
  FNodes = std::make_unique<TNodeListPanel>(FUi->NodeList);
  FProgram = std::make_unique<TProgramDocument>(
      [](const TInsStu* words, std::int32_t count) { return Store().WriteInsts(words, count); });
  FInstructions = std::make_unique<TInsListPanel>(FUi->InsList, *FProgram, [this] { return FNodes->NodeRecords(); });
  FCharts = std::make_unique<TChartBoard>(FUi->AngleChart, FUi->CurrChart, FUi->TempChart, FUi->ViewPanel,
                                          FSettings->Config(), *FNodes);
  FRecording = std::make_unique<TRunRecording>(*FSession, RunsFolder());
  FSetupActions = std::make_unique<TSetupActions>(*this);

  BindToolBar();
  BindRunControl();
  BindParts();
  BindLink();
  BindNodeListWidth();
  BindRecording();
  BindRunLimits();
  RunCreationHandler([this] { FormCreate(); });
}

TMainForm::~TMainForm() = default;

// Centred on the desktop when not maximised.
void TMainForm::SetupWindow() { setGeometry(DesignedGeometry()); }

void TMainForm::SetupToolBar() {
  const QVector<QIcon> pictures = ToolBarIcons();
  const std::pair<QToolButton*, int> buttons[] = {
      {FUi->AddBtn, 0}, {FUi->InsertBtn, 1}, {FUi->EditBtn, 4}, {FUi->DelBtn, 2}, {FUi->ClearBtn, 3},
      {FUi->UpBtn, 5},  {FUi->DownBtn, 6},   {FUi->TopBtn, 7},  {FUi->BotBtn, 8}, {FUi->MakeBtn, 9}};
  for (const auto& [button, index] : buttons) button->setIcon(pictures.at(index));
  InsertSeparatorBefore(FUi->ToolBar1, FUi->ClearBtn);
  InsertSeparatorBefore(FUi->ToolBar1, FUi->UpBtn);
  InsertSeparatorBefore(FUi->ToolBar1, FUi->RunLed);
  InsertSeparatorBefore(FUi->ToolBar1, FUi->RunLed);
}

void TMainForm::SetupSplitters() {
  for (QSplitter* splitter : Splitters()) PaintHandles(splitter);
  SetFirstChildSize(FUi->LSplitter, DesignedNodeListWidth, width());
  SetLastChildSize(FUi->RWSplitter, RWPanelWidth, width() - DesignedNodeListWidth);
  SetLastChildSize(FUi->RBSplitter, TempChartHeight, height());
}

std::array<QSplitter*, 3> TMainForm::Splitters() const { return {FUi->LSplitter, FUi->RWSplitter, FUi->RBSplitter}; }

// Every handler shows its own errors: an error must not unwind through the
// toolkit's code between the signal and the handler.
void TMainForm::BindToolBar() {
  const std::pair<QToolButton*, void (TMainForm::*)()> buttons[] = {
      {FUi->AddBtn, &TMainForm::AddBtnClick},     {FUi->InsertBtn, &TMainForm::InsertBtnClick},
      {FUi->EditBtn, &TMainForm::EditBtnClick},   {FUi->DelBtn, &TMainForm::DelBtnClick},
      {FUi->ClearBtn, &TMainForm::ClearBtnClick}, {FUi->UpBtn, &TMainForm::UpBtnClick},
      {FUi->DownBtn, &TMainForm::DownBtnClick},   {FUi->TopBtn, &TMainForm::TopBtnClick},
      {FUi->BotBtn, &TMainForm::BotBtnClick},     {FUi->MakeBtn, &TMainForm::MakeBtnClick}};
  for (const auto& [button, handler] : buttons)
    connect(button, &QToolButton::clicked, this, ShowingErrors(this, handler));
}

void TMainForm::BindRunControl() {
  connect(FUi->LoadBtn, &QPushButton::clicked, this, ShowingErrors(this, &TMainForm::LoadBtnClick));
  connect(FUi->ProgramBtn, &QPushButton::clicked, this, ShowingErrors(this, &TMainForm::ProgramBtnClick));
  connect(FUi->StartBtn, &QPushButton::clicked, this, ShowingErrors(this, &TMainForm::StartBtnClick));
  connect(FUi->StopBtn, &QPushButton::clicked, this, ShowingErrors(this, &TMainForm::StopBtnClick));
}

// Reports reach the charts and the node list by plain calls; the panels
// tell each other what changed by signals.
void TMainForm::BindParts() {
  FSession->NodeCount = [this] { return FNodes->Count(); };
  FSession->ShowStatus = [this](const QString& text) { ShowStatus(text); };
  FSession->AddReportListener(FCharts.get());
  FSession->AddReportListener(FNodes.get());
  connect(FSession.get(), &TRunSession::RunningChanged, this, [this](bool running) {
    UpdateControls();
    FNodes->SetRunning(running);
  });
  connect(FSession.get(), &TRunSession::Ticked, this, [this] {
    BlinkRunLamp();
    FNodes->RefreshNodeHealth();
  });
  connect(FNodes.get(), &TNodeListPanel::NodeTicked, this,
          [this](const TNodeStu& node) { FCharts->AddNodeSeries(node.NodeName, node.Channel, node.Addr); });
  connect(FNodes.get(), &TNodeListPanel::NodeUnticked, FCharts.get(), &TChartBoard::RemoveNodeSeries);
  connect(FNodes.get(), &TNodeListPanel::NodesChanged, this,
          ShowingErrors(FInstructions.get(), &TInsListPanel::MarkProgramFindings));
  connect(FSettings.get(), &TSettingsPanel::ViewFlagsChanged, FCharts.get(), &TChartBoard::ApplyViewFlags);
  connect(FSettings.get(), &TSettingsPanel::PortChanged, this, &TMainForm::UpdateControls);
  connect(FSettings.get(), &TSettingsPanel::PortOpenTold, this, &TMainForm::ShowStatus);
}

// The link's frames nobody waits for go to the run session; a port that
// went away and came back shows in the settings and the status line.
void TMainForm::BindLink() {
  FLink.OnDispatch = [this](const TPayloadStu& payload) { return FSession->DispatchPayload(payload); };
  FLink.OnFramesDispatched = [this] { FSession->FramesDispatched(); };
  connect(&FLink, &TCommMod::PortLost, this, ShowingErrors(this, &TMainForm::PortLost));
  connect(&FLink.PortWatch(), &TPortWatch::PortBack, this,
          [this](const QString& name) { ShowingErrors([&] { PortBack(name); })(); });
}

// Each run is recorded with the settings, nodes and program it started with.
void TMainForm::BindRecording() {
  FRecording->RunInfo = [this] {
    TRunInfo info;
    info.Config = FSettings->Config();
    info.Nodes = FNodes->NodeRecords();
    info.InsCount = FProgram->Count();
    return info;
  };
  FRecording->ShowStatus = [this](const QString& text) { ShowStatus(text); };
}

void TMainForm::FormCreate() {
  FCharts->RemoveAllSeries();
  FSettings->ReadConfig();
  FNodes->ReadNodes();
  FNodes->CheckFirstNodes(FirstTickedNodes);
  FProgram->Read([](TInsStu* buffer) { return Store().ReadInsts(buffer); });
  FInstructions->InsListRebuild();
  FSettings->OpenPortOrClearSelection();
  UpdateControls();
  ReadRunLimits();
}

// A recording that failed keeps its message on the line while there is
// nothing else to say: every good frame clears the line.
void TMainForm::ShowStatus(const QString& text, const QString& toolTip) {
  FUi->BotPanel->setText(text.isEmpty() && FRecording ? FRecording->Trouble() : text);
  // Every report clears the line; the label is only told of a change.
  if (FUi->BotPanel->toolTip() != toolTip) FUi->BotPanel->setToolTip(toolTip);
}

void TMainForm::UpdateControls() {
  const bool portOpen = FLink.Uart.Active();
  const bool running = FSession->Running();
  FUi->SysBox->setEnabled(!portOpen || !running);
  FUi->BusBox->setEnabled(!running);
  for (QPushButton* button : {FUi->LoadBtn, FUi->ProgramBtn, FUi->StartBtn}) button->setEnabled(portOpen && !running);
  FUi->StopBtn->setEnabled(portOpen && running);
}

void TMainForm::PortLost() {
  FSettings->ShowPortLost();
  UpdateControls();
  ShowStatus(QStringLiteral("Port lost"));
}

void TMainForm::PortBack(const QString& portName) {
  FSettings->ShowPortBack(portName);
  UpdateControls();
  ShowStatus(QStringLiteral("Port back"));
}

// Enter presses the default button, as in a dialog, unless the control with
// the focus uses the key itself (a focused push button presses itself).
void TMainForm::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && plain) {
    if (FUi->StartBtn->isEnabled() && FUi->StartBtn->isVisible()) FUi->StartBtn->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

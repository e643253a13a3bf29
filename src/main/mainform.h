// The main window: tool bar, node list, the pages "Moving orbit", "Inst
// list" and "Sys config", the status line and the run buttons. It is a
// composition of parts that own their state: the settings (the
// configuration record), the run session (run state, poll cycle, the
// board's clock), the node list, the program document with its instruction
// list, and the chart board with its series. The window builds and wires
// them, routes the tool-bar buttons to the list that has the focus, keeps
// the controls' enabled states, and runs Program, Load and the generator,
// which move data between the parts.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>

#include "transfer.h"

namespace Ui {
class TMainForm;
}

class QLabel;
class QSplitter;
class TChartBoard;
class TCommMod;
class TInsListPanel;
class TNodeListPanel;
class TProgramDocument;
class TRunRecording;
class TRunSession;
class TSettingsPanel;
class TSetupActions;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // The window works the board through `link`, which outlives it.
  explicit TMainForm(TCommMod& link, QWidget* owner = nullptr);
  ~TMainForm() override;

  // The parts.
  TSettingsPanel& Settings() const { return *FSettings; }
  TRunSession& Session() const { return *FSession; }
  TNodeListPanel& Nodes() const { return *FNodes; }
  TProgramDocument& Program() const { return *FProgram; }
  TInsListPanel& Instructions() const { return *FInstructions; }
  TChartBoard& Charts() const { return *FCharts; }
  TRunRecording& Recording() const { return *FRecording; }

  void FormCreate();
  // Shows the window as the operator left it in the last run (size, place,
  // maximised or not, splitters), maximised the first time; the layout is
  // remembered again when the window closes.
  void ShowRemembered();
  // The status line; `toolTip` tells more where there is more to tell.
  void ShowStatus(const QString& text, const QString& toolTip = QString());
  void UpdateControls();

  // Tool bar: each button acts on the list that holds the keyboard focus.
  void AddBtnClick();
  void InsertBtnClick();
  void EditBtnClick();
  void DelBtnClick();
  void ClearBtnClick();
  void UpBtnClick();
  void DownBtnClick();
  void TopBtnClick();
  void BotBtnClick();
  void MakeBtnClick();

  // Program and Load: the board's set-up moves between it and this side.
  void LoadBtnClick();
  void ProgramBtnClick();

  // Run control.
  void StartBtnClick();
  void StopBtnClick();
  // "Run limits...": the dialog; what it gives is stored and in force at
  // once, also during a run.
  void RunLimitsClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupWindow();
  void SetupToolBar();
  void SetupSplitters();
  std::array<QSplitter*, 3> Splitters() const;
  void SetupTransferProgress();
  void BindToolBar();
  void BindRunControl();
  void BindParts();
  void BindLink();
  void BindNodeListWidth();
  void FitNodeList();
  void RememberLayout() const;
  void BindRecording();
  void BlinkRunLamp();
  // Run limits: read at start; a trip shows on the lamp and the status line.
  void BindRunLimits();
  void ReadRunLimits();
  void ShowLimitTrip();
  void ShowStopPending(bool pending);
  void PortLost();
  void PortBack(const QString& portName);

  // Program and Load.
  class TTransferProgressShown;
  TTransactFn VisibleTransact();

  std::unique_ptr<Ui::TMainForm> FUi;
  TCommMod& FLink;
  QLabel* FTransferProgress = nullptr;  // done / total transactions, beside the buttons
  std::unique_ptr<TSettingsPanel> FSettings;
  std::unique_ptr<TRunSession> FSession;
  std::unique_ptr<TNodeListPanel> FNodes;
  std::unique_ptr<TProgramDocument> FProgram;
  std::unique_ptr<TInsListPanel> FInstructions;
  std::unique_ptr<TChartBoard> FCharts;
  bool FRemembersLayout = false;       // shown with the remembered layout: written back at close
  bool FNodeListFollowsWindow = true;  // until the operator drags the node list's splitter
  std::unique_ptr<TRunRecording> FRecording;
  std::unique_ptr<TSetupActions> FSetupActions;
};

extern TMainForm* MainForm;

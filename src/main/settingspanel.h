// The settings: the configuration record FConfig, the "Sys config" page, the
// four view check boxes of the chart page and the Verify check box beside the
// transfer buttons. Every change of a control is stored in the record and
// written through at once; showing the record in the controls writes nothing
// back. The port list follows the serial devices the machine has while the
// program runs.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

#include "frame.h"
#include "portlist.h"
#include "records.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TCommMod;
class TDataMod;
class TMakeDlg;

namespace Ui {
class TMainForm;
}

class TSettingsPanel : public QObject {
  Q_OBJECT
 public:
  TSettingsPanel(const Ui::TMainForm& ui, TCommMod& link, QObject* owner = nullptr);
  ~TSettingsPanel() override;

  const TConfigStu& Config() const { return FConfig; }

  // Reads the configuration row and shows it; false (record and controls as
  // they were) when the row could not be read.
  bool ReadConfig();
  // Shows FConfig in the settings controls and the view check boxes.
  void ShowConfig();
  // Opens the port named in the record; clears the selection when it fails
  // and tells why (PortOpenTold).
  void OpenPortOrClearSelection();

  // Looks again which devices are there. The selection stays, and so does
  // the open port.
  void RefreshPorts();
  const TPortList& Ports() const { return FPortList; }

  // The change handlers of the controls.
  void PortSelChange();
  void ViewCheckClick(QCheckBox* sender);

  // Settings read back from the board: each one that differs is stored and
  // shown.
  void TakeBoardSettings(const TBusConfigBlock& block);
  // The generator dialog's choices, where they differ.
  void StoreMakeChoices(const TMakeDlg& dialog);

  // The port went away: no entry is selected. It came back: its entry is
  // selected again, without storing it.
  void ShowPortLost();
  void ShowPortBack(const QString& portName);

 signals:
  // The port was chosen anew (opened or not).
  void PortChanged();
  // After an opening of the port: empty texts when it opened; when it could
  // not be opened, a short text for the status line and the whole of it,
  // with what to do, for its tooltip.
  void PortOpenTold(const QString& brief, const QString& whole);
  // The view flags changed; the new ones are in the record.
  void ViewFlagsChanged(int oldFlags);

 private:
  struct TBusSetting;

  void BindSettings();
  void ChangeBusSetting(const TBusSetting& setting);
  QVector<QCheckBox*> ViewChecks() const;

  // The port list.
  void WatchDevices();
  void WatchDeviceDirs();
  QString SelectedPortName() const;
  void ShowPorts(const QString& selected);
  void FillPortSel();

  const Ui::TMainForm& FUi;
  TCommMod& FLink;
  TConfigStu FConfig;
  std::vector<TBusSetting> FBusSettings;
  std::unique_ptr<TSerialDeviceSource> FDeviceSource;
  std::vector<TSerialDevice> FDevices;  // as last looked at
  TPortList FPortList;
  QFileSystemWatcher FDeviceWatch;  // /dev and /dev/serial/by-id
  QTimer FDeviceSettle;             // the look after a change, once the device has settled
};

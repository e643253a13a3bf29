#include "settingspanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColor>
#include <QFileInfo>
#include <QSignalBlocker>

#include "comm.h"
#include "convert.h"
#include "data.h"
#include "errordisplay.h"
#include "exception.h"
#include "makedlg.h"
#include "ui_mainform.h"

namespace {

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

// A change handler's common part: nothing happens when the value equals the
// record's field; otherwise the field takes the value first and then its
// column is updated (the result is not looked at). Returns whether the
// value changed.
template <typename T, typename Arg>
bool ChangeSetting(T& field, const T& value, bool (TDataMod::*update)(Arg)) {
  if (field == value) return false;
  field = value;
  (Store().*update)(value);
  return true;
}

// A device shows in /dev at once; udev makes its /dev/serial/by-id link a
// moment later. The list looks once things have settled.
constexpr int DeviceSettleMs = 500;

// Text that is no whole number, the empty text included, counts as 0.
int PriOfText(const QString& text) {
  int pri = 0;
  return TryStrToInt(text, pri) ? pri : 0;
}

}  // namespace

// One of the seven bus settings: its control, its field of the record, its
// column's update and its value in the block the board sends back, each
// value carried as an integer (booleans as 0 and 1).
struct TSettingsPanel::TBusSetting {
  std::function<int()> ControlValue;
  std::function<void(int)> Show;                 // writes nothing back
  std::function<bool(TConfigStu&, int)> Change;  // ChangeSetting on the field
  std::function<int(const TConfigStu&)> Field;
  std::function<int(const TBusConfigBlock&)> FromBoard;
  // The control's signal of an operator's change.
  std::function<void(const std::function<void()>&)> OnChange;
};

namespace {

template <typename Control, typename Signal>
std::function<void(const std::function<void()>&)> OnSignal(QObject* receiver, Control* control, Signal signal) {
  return [=](const std::function<void()>& handler) { QObject::connect(control, signal, receiver, handler); };
}

}  // namespace

TSettingsPanel::TSettingsPanel(const Ui::TMainForm& ui, TCommMod& link, QObject* owner)
    : QObject(owner), FUi(ui), FLink(link) {
  using TField = std::int32_t TConfigStu::*;
  using TFlag = bool TConfigStu::*;
  using TIntUpdate = bool (TDataMod::*)(std::int32_t);
  using TFlagUpdate = bool (TDataMod::*)(bool);
  const auto combo = [this](QComboBox* box, TField field, TIntUpdate update, int TBusConfigBlock::*board) {
    return TBusSetting{[box] { return box->currentIndex(); },
                       [box](int v) { box->setCurrentIndex(v); },
                       [field, update](TConfigStu& c, int v) { return ChangeSetting(c.*field, v, update); },
                       [field](const TConfigStu& c) { return c.*field; },
                       [board](const TBusConfigBlock& b) { return b.*board; },
                       OnSignal(this, box, &QComboBox::activated)};
  };
  const auto check = [this](QCheckBox* box, TFlag field, TFlagUpdate update, bool TBusConfigBlock::*board) {
    return TBusSetting{[box] { return box->isChecked() ? 1 : 0; },
                       [box](int v) { box->setChecked(v != 0); },
                       [field, update](TConfigStu& c, int v) { return ChangeSetting(c.*field, v != 0, update); },
                       [field](const TConfigStu& c) { return c.*field ? 1 : 0; },
                       [board](const TBusConfigBlock& b) { return b.*board ? 1 : 0; },
                       OnSignal(this, box, &QCheckBox::clicked)};
  };
  QLineEdit* priEdit = ui.PriEdit;
  // The priority box's text may be cut to three characters: it is kept
  // quiet while it shows a value.
  const TBusSetting pri{[priEdit] { return PriOfText(priEdit->text()); },
                        [priEdit](int v) {
                          const QSignalBlocker quiet(priEdit);
                          priEdit->setText(QString::number(v));
                        },
                        [](TConfigStu& c, int v) { return ChangeSetting(c.Pri, v, &TDataMod::UpdatePri); },
                        [](const TConfigStu& c) { return c.Pri; },
                        [](const TBusConfigBlock& b) { return b.Pri; },
                        OnSignal(this, priEdit, &QLineEdit::textChanged)};
  // In the order in which Load takes the board's settings over.
  FBusSettings = {
      combo(ui.CANBaudSel, &TConfigStu::CANBaud, &TDataMod::UpdateCANBaud, &TBusConfigBlock::CANBaud),
      combo(ui.RS485BaudSel, &TConfigStu::RS485Baud, &TDataMod::UpdateRS485Baud, &TBusConfigBlock::RS485Baud),
      pri,
      check(ui.IsExtCheck, &TConfigStu::IsExtID, &TDataMod::UpdateIsExtID, &TBusConfigBlock::IsExtID),
      check(ui.AutoStartCheck, &TConfigStu::AutoStart, &TDataMod::UpdateAutoStart, &TBusConfigBlock::AutoStart),
      check(ui.AutoRptCheck, &TConfigStu::AutoRpt, &TDataMod::UpdateAutoRpt, &TBusConfigBlock::AutoRpt),
      check(ui.PWMRptCheck, &TConfigStu::PWMRpt, &TDataMod::UpdatePWMRpt, &TBusConfigBlock::PWMRpt),
  };
  FConfig.COMPort.clear();
  BindSettings();
  FDeviceSource = MakeSerialDeviceSource();
  FillPortSel();  // the designed state: "COM1" selected
  RefreshPorts();
  WatchDevices();
}

TSettingsPanel::~TSettingsPanel() = default;

QVector<QCheckBox*> TSettingsPanel::ViewChecks() const {
  return {FUi.PWMCheck, FUi.PosCheck, FUi.CurrentCheck, FUi.TempCheck};
}

// Every handler shows its own errors.
void TSettingsPanel::BindSettings() {
  connect(FUi.PortSel, &QComboBox::activated, this, ShowingErrors(this, &TSettingsPanel::PortSelChange));
  connect(FUi.VerifyCheck, &QCheckBox::clicked, this, ShowingErrors([this] {
            ChangeSetting(FConfig.Verify, FUi.VerifyCheck->isChecked(), &TDataMod::UpdateVerify);
          }));
  for (QCheckBox* check : ViewChecks()) {
    connect(check, &QCheckBox::clicked, this, ShowingErrors([this, check] { ViewCheckClick(check); }));
  }
  for (const TBusSetting& setting : FBusSettings) {
    setting.OnChange(ShowingErrors([this, &setting] { ChangeBusSetting(setting); }));
  }
}

void TSettingsPanel::ChangeBusSetting(const TBusSetting& setting) { setting.Change(FConfig, setting.ControlValue()); }

bool TSettingsPanel::ReadConfig() {
  if (!Store().ReadConfig(FConfig)) return false;
  ShowConfig();
  return true;
}

// Nothing is written back: the combo boxes and check boxes report only the
// operator's actions, and the priority box is kept quiet.
void TSettingsPanel::ShowConfig() {
  ShowPorts(FConfig.COMPort);
  for (QCheckBox* check : ViewChecks()) {
    check->setChecked((FConfig.ViewFlag >> check->property("tag").toInt()) & 1);
  }
  FUi.VerifyCheck->setChecked(FConfig.Verify);
  for (const TBusSetting& setting : FBusSettings) setting.Show(setting.Field(FConfig));
}

// A name of no port has no cause to tell.
void TSettingsPanel::OpenPortOrClearSelection() {
  const bool opened = FLink.OpenPort(FConfig.COMPort);
  if (!opened) FUi.PortSel->setCurrentIndex(-1);
  const TPortOpenError& error = FLink.OpenError();
  if (opened || !error.Message.isEmpty()) emit PortOpenTold(error.Brief(), error.Whole());
}

// The entry kept for the name stored before may go now.
void TSettingsPanel::PortSelChange() {
  if (!ChangeSetting(FConfig.COMPort, SelectedPortName(), &TDataMod::UpdateCOMPort)) return;
  FLink.PortWatch().Stop();
  ShowPorts(FConfig.COMPort);
  OpenPortOrClearSelection();
  emit PortChanged();
}

void TSettingsPanel::ViewCheckClick(QCheckBox* sender) {
  const int bit = 1 << sender->property("tag").toInt();
  const int oldFlags = FConfig.ViewFlag;
  const int newFlags = sender->isChecked() ? (oldFlags | bit) : (oldFlags & ~bit);
  if (ChangeSetting(FConfig.ViewFlag, newFlags, &TDataMod::UpdateViewFlag)) emit ViewFlagsChanged(oldFlags);
}

// Each setting that differs is stored and shown; its control's own handler
// then finds it equal and writes nothing.
void TSettingsPanel::TakeBoardSettings(const TBusConfigBlock& block) {
  for (const TBusSetting& setting : FBusSettings) {
    const int value = setting.FromBoard(block);
    if (setting.Change(FConfig, value)) setting.Show(value);
  }
}

void TSettingsPanel::StoreMakeChoices(const TMakeDlg& dialog) { dialog.StoreChoices(FConfig, Store()); }

void TSettingsPanel::ShowPortLost() { FUi.PortSel->setCurrentIndex(-1); }

void TSettingsPanel::ShowPortBack(const QString& portName) {
  FUi.PortSel->setCurrentIndex(FPortList.IndexOf(portName));
}

// ---------------------------------------------------------------------------
// The port list

// Enumerating the devices takes some milliseconds: it is done when /dev or
// /dev/serial/by-id changes, not on a timer.
void TSettingsPanel::WatchDevices() {
  FDeviceSettle.setSingleShot(true);
  FDeviceSettle.setInterval(DeviceSettleMs);
  connect(&FDeviceWatch, &QFileSystemWatcher::directoryChanged, &FDeviceSettle, qOverload<>(&QTimer::start));
  connect(&FDeviceSettle, &QTimer::timeout, this, ShowingErrors(this, &TSettingsPanel::RefreshPorts));
  WatchDeviceDirs();
}

// A watched directory may come and go (/dev/serial/by-id does with the first
// and the last adapter); one that went is no longer watched.
void TSettingsPanel::WatchDeviceDirs() {
  for (const QString& dir : FDeviceSource->WatchedDirs()) {
    if (QFileInfo(dir).isDir() && !FDeviceWatch.directories().contains(dir)) FDeviceWatch.addPath(dir);
  }
}

// A list the operator has open is left alone until it closes.
void TSettingsPanel::RefreshPorts() {
  if (FUi.PortSel->view()->isVisible()) {
    FDeviceSettle.start();
    return;
  }
  WatchDeviceDirs();
  FDevices = FDeviceSource->Devices();
  ShowPorts(SelectedPortName());
}

QString TSettingsPanel::SelectedPortName() const {
  return FUi.PortSel->currentIndex() < 0 ? QString() : FUi.PortSel->currentData().toString();
}

// Refills the list when its entries changed and selects the entry of
// `selected`, none for the empty name. The stored name keeps an entry of its
// own when it is a device path the machine does not have now.
void TSettingsPanel::ShowPorts(const QString& selected) {
  const QString& stored = FConfig.COMPort;
  if (FPortList.Update(FDevices, stored, !stored.isEmpty() && QFileInfo::exists(stored))) FillPortSel();
  FUi.PortSel->setCurrentIndex(selected.isEmpty() ? -1 : FPortList.IndexOf(selected));
}

// Each entry carries its name as its data; the open list is as wide as its
// longest entry.
void TSettingsPanel::FillPortSel() {
  QComboBox* box = FUi.PortSel;
  box->clear();
  for (const TPortEntry& entry : FPortList.Entries()) {
    box->addItem(entry.Text, entry.Name);
    const int index = box->count() - 1;
    box->setItemData(index, entry.ToolTip, Qt::ToolTipRole);
    if (!entry.Present) box->setItemData(index, QColor(Qt::gray), Qt::ForegroundRole);
  }
  QAbstractItemView* view = box->view();
  view->setMinimumWidth(view->sizeHintForColumn(0) + 2 * view->frameWidth());
}

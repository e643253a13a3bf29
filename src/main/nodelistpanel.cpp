#include "nodelistpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

#include "bustext.h"
#include "data.h"
#include "errordisplay.h"
#include "exception.h"
#include "icons.h"
#include "nodedlg.h"
#include "nodehealth.h"
#include "noderow.h"
#include "nodetexts.h"
#include "reportvalues.h"

namespace {

enum TNodeColumn {
  NameColumn = 0,
  AddrColumn,
  BusColumn,
  AngleColumn,
  IntervColumn,
  PosColumn,
  TempColumn,
  CurrentColumn,
  NodeColumnCount
};

struct TColumnStu {
  int Width;
  Qt::Alignment Alignment;
};

constexpr Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment Centre = Qt::AlignCenter;
constexpr Qt::Alignment Right = Qt::AlignRight | Qt::AlignVCenter;

// The rows align their cells as these headers; the reported Pos, Temp and
// Current are numbers like Angle and Interv.
const TColumnStu NodeListColumns[NodeColumnCount] = {{95, Left},  {50, Centre}, {50, Left},  {50, Right},
                                                     {60, Right}, {50, Right},  {50, Right}, {50, Right}};

const QColor StaleColour(0x90, 0x90, 0x90);
const QColor HotColour(0xE0, 0x00, 0x00);

// A row without a bus picture keeps the picture's room, as a list with row
// pictures does, so that the names line up.
QIcon NoPicture() {
  QPixmap blank(IconSize, IconSize);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

TNodeDlg& NodeEditor() {
  if (!NodeDlg) throw Exception(QStringLiteral("The node editor is not available"));
  return *NodeDlg;
}

// Only columns that reports gave are touched: colouring a column that is
// not there yet would add it.
void ShowLook(QTreeWidgetItem* row, int column, TReadingLook look) {
  if (column >= row->columnCount()) return;
  switch (look) {
    case TReadingLook::Plain:
      row->setData(column, Qt::ForegroundRole, QVariant());
      break;
    case TReadingLook::Stale:
      row->setForeground(column, StaleColour);
      break;
    case TReadingLook::Hot:
      row->setForeground(column, HotColour);
      break;
  }
}

}  // namespace

std::int64_t MonotonicMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

TNodeListPanel::TNodeListPanel(QTreeWidget* list, QObject* owner)
    : QObject(owner), FList(list), FMenu(new QMenu(list)), ImageList1(BusIcons()) {
  // Every row is as high as the first: reports rewrite cells thousands of
  // times a second, and the list need not measure a row again for each.
  FList->setUniformRowHeights(true);
  for (int i = 0; i < NodeColumnCount; ++i) {
    FList->header()->resizeSection(i, NodeListColumns[i].Width);
    FList->headerItem()->setTextAlignment(i, NodeListColumns[i].Alignment);
  }
  FList->viewport()->installEventFilter(this);
  FRefreshTimer.setSingleShot(true);
  FRefreshTimer.setInterval(1000 / RefreshesPerSecond);
  connect(&FRefreshTimer, &QTimer::timeout, this, &TNodeListPanel::ShowChangedRows);
  connect(FList, &QTreeWidget::itemDoubleClicked, this, ShowingErrors(this, &TNodeListPanel::NodeListDblClick));
  FMenu->setObjectName(QStringLiteral("NodeListMenu"));
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FList, &QWidget::customContextMenuRequested, FMenu,
          [this](const QPoint& at) { FMenu->popup(FList->viewport()->mapToGlobal(at)); });
  // Only a change of a row's check box counts, not the column texts that
  // reports keep rewriting.
  connect(FList->model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
            if (!roles.contains(Qt::CheckStateRole)) return;
            ShowingErrors([&] {
              for (int row = first.row(); row <= last.row(); ++row) NodeListItemChecked(FList->topLevelItem(row));
            })();
          });
}

// The list's model sends its last signals (the reset while it is emptied)
// when the window's widgets go; they must not reach this part any more.
TNodeListPanel::~TNodeListPanel() { FList->model()->disconnect(this); }

int TNodeListPanel::Count() const { return FList->topLevelItemCount(); }

int TNodeListPanel::WholeColumnsWidth() const {
  const QHeaderView* header = FList->header();
  const QAbstractItemView* view = FList;  // the tree view hides the hint it overrides
  int columns = std::max(NodeListColumns[NameColumn].Width, view->sizeHintForColumn(NameColumn));
  for (int i = 0; i < NodeColumnCount; ++i) {
    if (i != NameColumn) columns += header->sectionSize(i);
  }
  const int scrollBar = FList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FList->verticalScrollBar());
  return columns + 2 * FList->frameWidth() + scrollBar;
}

bool TNodeListPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FList->viewport() && event->type() == QEvent::Resize) FitNameColumn();
  return QObject::eventFilter(watched, event);
}

// The name column takes the room the other columns leave, never less than
// its designed width: in a wide list the names show whole.
void TNodeListPanel::FitNameColumn() {
  QHeaderView* header = FList->header();
  const int others = header->length() - header->sectionSize(NameColumn);
  header->resizeSection(NameColumn, std::max(NodeListColumns[NameColumn].Width, FList->viewport()->width() - others));
}

bool TNodeListPanel::HasFocus() const { return QApplication::focusWidget() == FList; }

std::vector<TNodeStu> TNodeListPanel::NodeRecords() const {
  std::vector<TNodeStu> nodes;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    const TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i));
    if (row && row->Node()) nodes.push_back(*row->Node());
  }
  return nodes;
}

void TNodeListPanel::ForEachTickedNode(const std::function<void(const TNodeStu&)>& visit) const {
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    const TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i));
    if (row && row->Node() && row->IsTicked()) visit(*row->Node());
  }
}

// The picture is the bus's: 0 CAN, 1 RS485; any other bus code shows none.
void TNodeListPanel::ShowNode(TNodeRow* row) const {
  const TNodeStu& node = *row->Node();
  const qsizetype picture = static_cast<qsizetype>(node.Channel) - 1;
  row->setIcon(NameColumn, picture >= 0 && picture < ImageList1.size() ? ImageList1.at(picture) : NoPicture());
  row->setText(NameColumn, node.NodeName);
  row->setText(AddrColumn, NodeAddrText(node.Addr));
  row->setText(BusColumn, BusText(static_cast<unsigned>(node.Channel)));
  row->setText(AngleColumn, QString::number(node.Angle));
  row->setText(IntervColumn, QString::number(node.Interv));
}

void TNodeListPanel::NodeRowAdd(std::unique_ptr<TNodeStu> node) {
  auto* row = new TNodeRow(std::move(node));
  ShowNode(row);
  FList->addTopLevelItem(row);
  FList->setCurrentItem(row);
  emit NodesChanged();
}

void TNodeListPanel::NodeRowRefresh(TNodeRow* row) {
  ShowNode(row);
  emit NodesChanged();
}

void TNodeListPanel::NodeRowRemove(TNodeRow* row) {
  const int index = FList->indexOfTopLevelItem(row);
  delete row;  // the record goes with it
  SelectNodeRow(index < FList->topLevelItemCount() ? index : index - 1);
  emit NodesChanged();
}

// Row -1 (or any row that does not exist) leaves no row selected.
void TNodeListPanel::SelectNodeRow(int index) {
  QTreeWidgetItem* row = FList->topLevelItem(index);
  if (!row) FList->clearSelection();
  FList->setCurrentItem(row);
}

TNodeRow* TNodeListPanel::SelectedNodeRow() const {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  return selected.isEmpty() ? nullptr : TNodeRow::Of(selected.first());
}

// Ticking a row fires the check-box handler, as the operator's tick does.
void TNodeListPanel::CheckFirstNodes(int count) {
  const int last = std::min(count, FList->topLevelItemCount());
  for (int i = 0; i < last; ++i) FList->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

TNodeRow* TNodeListPanel::FindNodeRow(int bus, int addr) const {
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i));
    if (row && row->Node() && row->Node()->Channel == bus && row->Node()->Addr == addr) return row;
  }
  return nullptr;
}

void TNodeListPanel::ReadNodes() {
  FList->clear();
  Store().ReadNodes([this](TNodeStu* node) { NodeRowAdd(std::unique_ptr<TNodeStu>(node)); });
}

void TNodeListPanel::NodeListItemChecked(QTreeWidgetItem* item) {
  const TNodeRow* row = TNodeRow::Of(item);
  if (!row || !row->Node()) return;
  const TNodeStu& node = *row->Node();
  if (row->IsTicked()) {
    emit NodeTicked(node);
  } else {
    emit NodeUnticked(node.Channel, node.Addr);
  }
}

void TNodeListPanel::NodeAdd() {
  TNodeDlg& editor = NodeEditor();
  editor.PrepareAdd();
  if (editor.exec() != QDialog::Accepted) return;
  auto node = std::make_unique<TNodeStu>();
  editor.StoreNode(*node);
  if (Store().InsertNode(*node)) NodeRowAdd(std::move(node));
}

// The chart series keep their tags: they stay with the bus and address the
// node had when its row was ticked.
void TNodeListPanel::NodeEdit() {
  TNodeRow* row = SelectedNodeRow();
  if (!row || !row->Node()) return;
  TNodeDlg& editor = NodeEditor();
  editor.LoadNode(*row->Node());
  if (editor.exec() != QDialog::Accepted) return;
  TNodeStu& node = *row->Node();
  const TNodeStu previous = node;
  editor.StoreNode(node);
  if (UpdateNodeOrRestore(node, previous)) NodeRowRefresh(row);
}

void TNodeListPanel::NodeListDblClick() { NodeEdit(); }

// Reports find their row by the record, so a record whose update did not
// reach the table takes its previous values back: record, row and table
// keep agreeing. An error of the engine goes on to the error box.
bool TNodeListPanel::UpdateNodeOrRestore(TNodeStu& node, const TNodeStu& previous) {
  bool updated = false;
  try {
    updated = Store().UpdateNode(node);
  } catch (...) {
    node = previous;
    throw;
  }
  if (!updated) node = previous;
  return updated;
}

void TNodeListPanel::NodeDelete() {
  TNodeRow* row = SelectedNodeRow();
  if (!row || !row->Node()) return;
  const TNodeStu& node = *row->Node();
  if (!Store().DeleteNode(node.ID)) return;
  if (row->IsTicked()) emit NodeUnticked(node.Channel, node.Addr);
  NodeRowRemove(row);
}

void TNodeListPanel::NodeClear() {
  if (!Store().DeleteAllNodes()) return;
  for (int i = FList->topLevelItemCount() - 1; i >= 0; --i) {
    TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i));
    if (!row) continue;
    const std::unique_ptr<TNodeStu> node = row->DetachNode();
    if (node && row->IsTicked()) emit NodeUnticked(node->Channel, node->Addr);
  }
  FList->clear();
  emit NodesChanged();
}

void TNodeListPanel::AddLoadedNode(const TNodeStu& node) {
  auto record = std::make_unique<TNodeStu>(node);
  try {
    if (Store().InsertNode(*record)) NodeRowAdd(std::move(record));
  } catch (const Exception&) {
  }
}

void TNodeListPanel::ReportArrived(const TReport& report, TDateTime) {
  switch (report.Kind) {
    case TReportKind::Position:
      ShowPosColumn(report.Bus, report.Addr, report.Value);
      break;
    case TReportKind::Measurement:
      ShowMeasureColumns(report.Bus, report.Addr, report.Temperature, report.Value);
      break;
    case TReportKind::PWM:
      break;  // PWM values are not shown in the list
  }
}

// A row has Pos, Temp and Current only once reports gave them; a
// measurement report leaves Pos empty when it had none. The cells are
// written without a word to the list, which would measure the row's texts
// again for every change: it learns of the row with the next frame.
void TNodeListPanel::ShowPosColumn(int bus, int addr, int value) {
  TNodeRow* row = FindNodeRow(bus, addr);
  if (!row) return;
  const QSignalBlocker quiet(FList->model());
  row->setText(PosColumn, PosText(value));
  NoteNodeReport(row, std::nullopt);
}

void TNodeListPanel::ShowMeasureColumns(int bus, int addr, int temperature, int current) {
  TNodeRow* row = FindNodeRow(bus, addr);
  if (!row) return;
  const QSignalBlocker quiet(FList->model());
  if (row->columnCount() <= PosColumn) row->setText(PosColumn, QString());
  row->setText(TempColumn, TempText(temperature));
  row->setText(CurrentColumn, CurrentText(current));
  NoteNodeReport(row, temperature);
}

void TNodeListPanel::NoteNodeReport(TNodeRow* row, std::optional<int> temperature) {
  row->LastReportMs = FHealthClock();
  if (temperature) row->LastTemperature = temperature;
  ShowNodeHealth(row, *row->LastReportMs);
  row->ChangesUnshown = true;
  if (!FRefreshTimer.isActive()) FRefreshTimer.start();
}

void TNodeListPanel::ShowChangedRows() {
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i));
    if (row && row->ChangesUnshown) row->ShowChanges();
  }
}

void TNodeListPanel::SetRunning(bool running) {
  FRunning = running;
  RefreshNodeHealth();
}

void TNodeListPanel::RefreshNodeHealth() {
  const std::int64_t now = FHealthClock();
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    if (TNodeRow* row = TNodeRow::Of(FList->topLevelItem(i))) ShowNodeHealth(row, now);
  }
}

void TNodeListPanel::ShowNodeHealth(TNodeRow* row, std::int64_t nowMs) const {
  if (!row->LastReportMs) return;
  const TReadingLook reading = ReadingLook(FRunning, *row->LastReportMs, nowMs);
  ShowLook(row, PosColumn, reading);
  ShowLook(row, CurrentColumn, reading);
  ShowLook(row, TempColumn,
           row->LastTemperature ? TempLook(FRunning, *row->LastReportMs, nowMs, *row->LastTemperature) : reading);
}

// The node list: one row per node of the node table, each row owning its
// record; adding, editing, deleting and clearing nodes through the node
// editor and the node table (the list changes only when the table did); the
// latest reported values in the columns Pos, Temp and Current, and how old
// and how hot they are.
#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "records.h"
#include "runsession.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TNodeRow;

// Milliseconds of a clock that never goes back: the ages of node reports.
std::int64_t MonotonicMs();

// The nodes whose rows are ticked, in list order.
class TTickedNodes {
 public:
  virtual ~TTickedNodes() = default;
  virtual void ForEachTickedNode(const std::function<void(const TNodeStu&)>& visit) const = 0;
};

class TNodeListPanel : public QObject, public TReportListener, public TTickedNodes {
  Q_OBJECT
 public:
  // Reports rewrite a row's cells at once, but the list is told of the
  // changed rows (and measures and paints them) at most this often a second:
  // numbers that change faster cannot be read, and telling the list costs
  // more than the reports themselves.
  static constexpr int RefreshesPerSecond = 10;

  explicit TNodeListPanel(QTreeWidget* list, QObject* owner = nullptr);
  ~TNodeListPanel() override;

  QTreeWidget* List() const { return FList; }
  // The list's right-click menu; the window puts its entries in it.
  QMenu* ContextMenu() const { return FMenu; }
  // The list's width at which every column shows whole, the names at their
  // full length, with room for a vertical scroll bar.
  int WholeColumnsWidth() const;
  int Count() const;
  bool HasFocus() const;
  // The rows' records in list order.
  std::vector<TNodeStu> NodeRecords() const;
  void ForEachTickedNode(const std::function<void(const TNodeStu&)>& visit) const override;

  // Row routines. An added row takes the record over and becomes the
  // selected row.
  void NodeRowAdd(std::unique_ptr<TNodeStu> node);
  void NodeRowRefresh(TNodeRow* row);
  void NodeRowRemove(TNodeRow* row);
  TNodeRow* FindNodeRow(int bus, int addr) const;
  // Ticks the first `count` rows, as the operator's ticks would.
  void CheckFirstNodes(int count);
  // Every node of the node table, in its order; the list is emptied first
  // (without a word about the series: they go with the charts).
  void ReadNodes();

  // Operations of the tool bar and the double click.
  void NodeAdd();
  void NodeEdit();
  void NodeDelete();
  void NodeClear();
  void NodeListDblClick();
  // A node read back from the board; one the database refuses, by failing
  // or by an error, is dropped without a word.
  void AddLoadedNode(const TNodeStu& node);

  // Reports write the columns Pos, Temp and Current of the node's row; the
  // list shows them with the next frame.
  void ReportArrived(const TReport& report, TDateTime time) override;
  void ShowPosColumn(int bus, int addr, int value);
  void ShowMeasureColumns(int bus, int addr, int temperature, int current);

  // Node health: while running, a row whose last report is old turns grey;
  // a hot temperature shows red. The clock measures the ages.
  void SetHealthClock(std::function<std::int64_t()> clock) { FHealthClock = std::move(clock); }
  void SetRunning(bool running);
  void RefreshNodeHealth();

 signals:
  // A row's check box was ticked or unticked; the series of the node come
  // and go with it. A ticked node that is deleted or cleared is unticked too.
  void NodeTicked(const TNodeStu& node);
  void NodeUnticked(int bus, int addr);
  // Rows came, went or show another node.
  void NodesChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitNameColumn();
  void NodeListItemChecked(QTreeWidgetItem* item);
  TNodeRow* SelectedNodeRow() const;
  void SelectNodeRow(int index);
  void ShowNode(TNodeRow* row) const;
  bool UpdateNodeOrRestore(TNodeStu& node, const TNodeStu& previous);
  void NoteNodeReport(TNodeRow* row, std::optional<int> temperature);
  void ShowNodeHealth(TNodeRow* row, std::int64_t nowMs) const;
  void ShowChangedRows();

  QTreeWidget* FList;
  QMenu* FMenu;               // owned by the list
  QVector<QIcon> ImageList1;  // row pictures: 0 CAN, 1 RS485
  std::function<std::int64_t()> FHealthClock = MonotonicMs;
  bool FRunning = false;
  QTimer FRefreshTimer;  // tells the list of the rows reports changed
};

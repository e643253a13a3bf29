/*
 * Implements the node list row: it starts with an unticked box, casts items back by their type
 * tag, aligns cells as the header does, and flushes deferred cell changes.
 */
#include "noderow.h"

#include <QTreeWidget>

TNodeRow::TNodeRow(std::unique_ptr<TNodeStu> node) : QTreeWidgetItem(RowType), FNode(std::move(node)) {
  setCheckState(0, Qt::Unchecked);
}

TNodeRow* TNodeRow::Of(QTreeWidgetItem* item) {
  return item && item->type() == RowType ? static_cast<TNodeRow*>(item) : nullptr;
}

QVariant TNodeRow::data(int column, int role) const {
  // Without a tree there is no header to copy, so the item's own alignment applies.
  if (role == Qt::TextAlignmentRole && treeWidget()) return treeWidget()->headerItem()->data(column, role);
  return QTreeWidgetItem::data(column, role);
}

void TNodeRow::ShowChanges() {
  ChangesUnshown = false;
  emitDataChanged();
}

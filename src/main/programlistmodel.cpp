/*
 * Serves the program document's words as a six-column table for item views, and shows the program
 * check's findings as a warning icon and a tooltip. FRows is the row count the views were last
 * told of. Each edit notification moves it to FProgram.Count() inside the matching begin/end pair,
 * then sends dataChanged for rows whose numbers shifted. data checks a row against both FRows and
 * the document's count, because the document may change before the model is told.
 */
#include "programlistmodel.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "instext.h"
#include "programdocument.h"

namespace {

const char* const ColumnTitles[TProgramListModel::ColumnCount] = {"Index",  "Action", "Param1",
                                                                  "Param2", "Param3", "Param4"};

const QIcon& WarningIcon() {
  static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  return icon;
}

}  // namespace

TProgramListModel::TProgramListModel(const TProgramDocument& program, QObject* owner)
    : QAbstractTableModel(owner), FProgram(program), FRows(program.Count()) {}

int TProgramListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TProgramListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TProgramListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows || index.row() >= FProgram.Count()) return {};
  const int row = index.row();
  // The findings list may be shorter than the row count, or empty, and rows past its end have no
  // findings.
  const QStringList* findings = static_cast<std::size_t>(row) < FFindings.size() ? &FFindings[row] : nullptr;
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 0) return InsRowCaption(row);
      // Columns 1 to 5 take texts 0 to 4. value returns an empty string for a text the word lacks,
      // as with Param4.
      return InsWordTexts(FProgram.Word(row)).value(index.column() - 1);
    case Qt::DecorationRole:
      if (index.column() == 0 && findings && !findings->isEmpty()) return WarningIcon();
      return {};
    case Qt::ToolTipRole:
      if (findings && !findings->isEmpty()) return findings->join(QLatin1Char('\n'));
      return {};
    default:
      return {};
  }
}

QVariant TProgramListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
  return QString::fromLatin1(ColumnTitles[section]);
}

void TProgramListModel::WordsAppended(int from) {
  const int to = FProgram.Count();
  // When nothing was added, or the document shrank, no rows are inserted.
  if (to <= from) return;
  beginInsertRows(QModelIndex(), from, to - 1);
  FRows = to;
  endInsertRows();
}

// The rows after the new one show new numbers.
void TProgramListModel::WordInserted(int at) {
  beginInsertRows(QModelIndex(), at, at);
  FRows = FProgram.Count();
  endInsertRows();
  // Inserting at the end, for example at 4 of 5, calls WordsChanged(5, 4), which sends nothing.
  WordsChanged(at + 1, FRows - 1);
}

void TProgramListModel::WordRemoved(int at) {
  beginRemoveRows(QModelIndex(), at, at);
  FRows = FProgram.Count();
  endRemoveRows();
  // Removing the last row, for example at 4 of 5, calls WordsChanged(4, 3), which sends nothing.
  WordsChanged(at, FRows - 1);
}

void TProgramListModel::WordsChanged(int first, int last) {
  if (first > last) return;
  emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void TProgramListModel::ProgramReplaced() {
  beginResetModel();
  FRows = FProgram.Count();
  endResetModel();
}

void TProgramListModel::SetFindings(std::vector<QStringList> findings) {
  FFindings = std::move(findings);
  // Only the decoration and tooltip roles change. With no rows, index(FRows - 1) would be invalid,
  // so no signal is sent.
  if (FRows > 0)
    emit dataChanged(index(0, 0), index(FRows - 1, ColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

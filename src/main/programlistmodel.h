// The instruction list's rows as an item model over the program document:
// row i shows word i, its number (001 to 256) and the texts of the word, and
// carries the findings of the program check (a warning picture and, as the
// tooltip, what is wrong). The rows hold no data of their own; the panel
// tells the model what each edit changed.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class TProgramDocument;

class TProgramListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Index, Action, Param1 to Param4 (Param4 stays empty).
  static constexpr int ColumnCount = 6;

  explicit TProgramListModel(const TProgramDocument& program, QObject* owner = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // What an edit of the program did to the rows.
  void WordsAppended(int from);  // rows from `from` to the end are new
  void WordInserted(int at);
  void WordRemoved(int at);
  void WordsChanged(int first, int last);
  void ProgramReplaced();

  // The findings per row; an empty list for a row without findings.
  void SetFindings(std::vector<QStringList> findings);

 private:
  const TProgramDocument& FProgram;
  int FRows = 0;  // the rows the views know of
  std::vector<QStringList> FFindings;
};

/*
 * Connects the instruction list view to the program document. Each edit asks the instruction
 * editor for a word and applies it through TProgramDocument; only when the document reports
 * success is the model told which rows changed and the selection moved. Each successful change
 * ends in MarkProgramFindings. That call builds a key from the program's words and the nodes'
 * channels and addresses, reruns CheckProgram only when the key differs from FCheckedInput, and
 * hands each row its finding texts. The editor is reached through InsDlg, and a missing editor
 * raises an error instead of crashing.
 */
#include "inslistpanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <algorithm>

#include "errordisplay.h"
#include "exception.h"
#include "gridlines.h"
#include "insdlg.h"
#include "programcheck.h"
#include "programdocument.h"
#include "programlistmodel.h"
#include "swingplan.h"

namespace {

// Starting widths in pixels, one per model column, in column order.
const int InsListColumnWidths[TProgramListModel::ColumnCount] = {50, 80, 70, 80, 90, 50};

TInsDlg& InsEditor() {
  // Handlers wrapped in ShowingErrors show this error to the operator.
  if (!InsDlg) throw Exception(QStringLiteral("The instruction editor is not available"));
  return *InsDlg;
}

// What the editor shows goes into a slot: only the type code and the fields
// of the chosen type.
TProgramDocument::TWordEdit StoreFromEditor() {
  // The editor is read when the document calls this, so every caller calls it only after the
  // dialog was accepted and the editor still holds the operator's values.
  return [](TInsStu& slot) { InsEditor().StoreInst(slot); };
}

}  // namespace

TInsListPanel::TInsListPanel(QTreeView* list, TProgramDocument& program, std::function<std::vector<TNodeStu>()> nodes,
                             QObject* owner)
    : QObject(owner),
      FList(list),
      FProgram(program),
      FNodes(std::move(nodes)),
      FModel(new TProgramListModel(program, this)),
      FMenu(new QMenu(list)) {
  // The model goes in first: the header has sections to size only once the model gives it columns.
  FList->setModel(FModel);
  for (int i = 0; i < TProgramListModel::ColumnCount; ++i) FList->header()->resizeSection(i, InsListColumnWidths[i]);
  FList->setItemDelegate(new TGridLineDelegate(FList));
  connect(FList, &QTreeView::doubleClicked, this, ShowingErrors(this, &TInsListPanel::InsListDblClick));
  FMenu->setObjectName(QStringLiteral("InsListMenu"));
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FList, &QWidget::customContextMenuRequested, FMenu,
          [list = FList, menu = FMenu](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });
}

// The view goes with the window's widgets, after this part: it must not
// keep a model that is gone.
TInsListPanel::~TInsListPanel() { FList->setModel(nullptr); }

// Only the view itself counts; focus on any other widget, a child included, does not.
bool TInsListPanel::HasFocus() const { return QApplication::focusWidget() == FList; }

int TInsListPanel::SelectedInsRow() const {
  const QModelIndexList selected = FList->selectionModel()->selectedRows();
  if (selected.isEmpty()) return -1;
  const int row = selected.first().row();
  // A selected row outside the program counts as no selection.
  return row < FProgram.Count() ? row : -1;
}

// Makes the row the selected and current row; -1 leaves no row selected.
void TInsListPanel::SelectInsRow(int row) {
  // An out-of-range row, -1 included, gives an invalid index and takes the clearing path.
  const QModelIndex index = FModel->index(row, 0);
  if (!index.isValid()) {
    FList->clearSelection();
    FList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  // Selects the whole row and nothing else, and makes it current.
  FList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TInsListPanel::RevealInsRow(int row) {
  FList->clearSelection();
  SelectInsRow(row);
  const QModelIndex index = FModel->index(row, 0);
  if (index.isValid()) FList->scrollTo(index);
}

bool TInsListPanel::AskNewInstruction() {
  InsEditor().PrepareAdd();
  return InsEditor().exec() == QDialog::Accepted;
}

void TInsListPanel::InsAdd() {
  // Checked before the editor opens, so the operator is not asked for a word that cannot be
  // stored. `at` is the new last row: with 5 words the new word becomes row 5.
  if (FProgram.IsFull() || !AskNewInstruction()) return;
  const int at = FProgram.Count();
  if (!FProgram.Add(StoreFromEditor())) return;
  FModel->WordsAppended(at);
  SelectInsRow(at);
  MarkProgramFindings();
}

void TInsListPanel::InsInsert() {
  if (FProgram.IsFull()) return;
  const int at = SelectedInsRow();
  // With no row selected, Insert behaves as Add at the end.
  if (at < 0) {
    InsAdd();
    return;
  }
  if (!AskNewInstruction()) return;
  if (!FProgram.Insert(at, StoreFromEditor())) return;
  FModel->WordInserted(at);
  SelectInsRow(at);
  MarkProgramFindings();
}

void TInsListPanel::InsEdit() {
  const int at = SelectedInsRow();
  if (at < 0) return;
  // The editor starts from the selected word, so fields the operator leaves alone keep their
  // values.
  InsEditor().LoadInst(FProgram.Word(at));
  if (InsEditor().exec() != QDialog::Accepted) return;
  if (!FProgram.Edit(at, StoreFromEditor())) return;
  FModel->WordsChanged(at, at);
  MarkProgramFindings();
}

// The row that took the deleted one's place is selected, else the one
// before (none when the list is empty).
void TInsListPanel::InsDelete() {
  const int at = SelectedInsRow();
  if (!FProgram.Delete(at)) return;
  FModel->WordRemoved(at);
  // With 3 rows, deleting row 2 leaves 2 and selects row 1; deleting the only row selects -1,
  // which clears the selection.
  SelectInsRow(at < FProgram.Count() ? at : at - 1);
  MarkProgramFindings();
}

bool TInsListPanel::InsClear() {
  if (!FProgram.Clear()) return false;
  FModel->ProgramReplaced();
  SelectInsRow(-1);
  MarkProgramFindings();
  return true;
}

void TInsListPanel::InsMoveUp() {
  const int at = SelectedInsRow();
  if (!FProgram.MoveUp(at)) return;
  // A move swaps two neighbours, so only rows at-1 and at change; from row 4 the word and the
  // selection go to row 3.
  FModel->WordsChanged(at - 1, at);
  RevealInsRow(at - 1);
  MarkProgramFindings();
}

void TInsListPanel::InsMoveDown() {
  const int at = SelectedInsRow();
  if (!FProgram.MoveDown(at)) return;
  FModel->WordsChanged(at, at + 1);
  RevealInsRow(at + 1);
  MarkProgramFindings();
}

void TInsListPanel::InsMoveTop() {
  const int at = SelectedInsRow();
  if (!FProgram.MoveToTop(at)) return;
  // A move to the top shifts every row in between, so the whole list is rebuilt; that selects the
  // last row, and RevealInsRow then selects row 0 alone.
  InsListRebuild();
  RevealInsRow(0);
}

void TInsListPanel::InsMoveBottom() {
  const int at = SelectedInsRow();
  if (!FProgram.MoveToBottom(at)) return;
  InsListRebuild();
  RevealInsRow(FProgram.Count() - 1);
}

void TInsListPanel::InsListDblClick() { InsEdit(); }

void TInsListPanel::InsListRebuild() {
  FModel->ProgramReplaced();
  SelectInsRow(FProgram.Count() - 1);
  MarkProgramFindings();
}

void TInsListPanel::TakeLoadedProgram(const std::vector<TInsStu>& words) {
  FProgram.Replace(words);
  InsListRebuild();
}

bool TInsListPanel::AppendGenerated(const std::vector<TSwingStep>& plan) {
  const int from = FProgram.Count();
  // Step i of the plan is written into the i-th new slot; `plan` is held by reference and used
  // only during AppendAndWrite.
  const auto fill = [&plan](TInsStu& slot, std::size_t i) { ApplySwingStep(plan[i], slot); };
  bool appended = false;
  // On a raised error the new rows are shown before it travels on, so the view matches the
  // document.
  try {
    appended = FProgram.AppendAndWrite(fill, plan.size());
  } catch (...) {
    ShowAppendedRows(from);  // the words stay when writing them raises
    throw;
  }
  if (appended) ShowAppendedRows(from);
  return appended;
}

void TInsListPanel::ShowAppendedRows(int from) {
  FModel->WordsAppended(from);
  SelectInsRow(FProgram.Count() - 1);
  MarkProgramFindings();
}

// The program's words, then each node's bus and address.
std::vector<std::uint32_t> TInsListPanel::ProgramCheckInput() const {
  std::vector<std::uint32_t> input;
  for (std::int32_t i = 0; i < FProgram.Count(); ++i) input.push_back(FProgram.Word(i).Word);
  // The word count separates the words from the node pairs: words a, b and one node (1, 5) give a,
  // b, 2, 1, 5, so a different split between words and nodes cannot give the same key.
  input.push_back(static_cast<std::uint32_t>(FProgram.Count()));
  for (const TNodeStu& node : FNodes()) {
    input.push_back(static_cast<std::uint32_t>(node.Channel));
    input.push_back(static_cast<std::uint32_t>(node.Addr));
  }
  return input;
}

void TInsListPanel::MarkProgramFindings() {
  std::vector<std::uint32_t> input = ProgramCheckInput();
  // The same key means the marks already shown are still correct, and the check is skipped.
  if (input == FCheckedInput) return;
  FCheckedInput = std::move(input);
  const std::vector<TProgramFinding> findings = CheckProgram(FProgram.Words().data(), FProgram.Count(), FNodes());
  // One list of finding texts per program row.
  std::vector<QStringList> rows(static_cast<std::size_t>(FProgram.Count()));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = FindingTextsOfRow(findings, static_cast<int>(i));
  FModel->SetFindings(std::move(rows));
}

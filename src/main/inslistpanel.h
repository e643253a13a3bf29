// The instruction list: shows the program document, one row per word, and
// is where the operator edits the program through the instruction editor.
// Every edit goes through the document, which writes the whole program to
// the instruction table; the rows change only when the table took it. The
// rows carry the findings of the program check, which follows every change
// of the program and of the node list.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

#include "insword.h"
#include "records.h"

class QMenu;
class QTreeView;
class TProgramDocument;
class TProgramListModel;
struct TSwingStep;

class TInsListPanel : public QObject {
  Q_OBJECT
 public:
  // `nodes` gives the node list's records for the program check.
  TInsListPanel(QTreeView* list, TProgramDocument& program, std::function<std::vector<TNodeStu>()> nodes,
                QObject* owner = nullptr);
  ~TInsListPanel() override;

  QTreeView* List() const { return FList; }
  // The list's right-click menu, empty at first: the window adds the
  // entries.
  QMenu* Menu() const { return FMenu; }
  TProgramListModel& Model() const { return *FModel; }
  bool HasFocus() const;
  // The selected row; -1 when none is selected.
  int SelectedInsRow() const;

  // The operations of the tool bar and the double click.
  void InsAdd();
  void InsInsert();
  void InsEdit();
  void InsDelete();
  bool InsClear();  // false (or a raised error) when the table kept the program
  void InsMoveUp();
  void InsMoveDown();
  void InsMoveTop();
  void InsMoveBottom();
  void InsListDblClick();

  // The rows show the whole program anew; the last row is selected.
  void InsListRebuild();
  // The program read back from the board replaces this one.
  void TakeLoadedProgram(const std::vector<TInsStu>& words);
  // The generator's words go behind the program, which is then written; the
  // new rows appear, the last one selected. False when they do not fit.
  bool AppendGenerated(const std::vector<TSwingStep>& plan);

  // Runs the program check when the program or the nodes' buses and
  // addresses changed since the marks were made.
  void MarkProgramFindings();

 private:
  bool AskNewInstruction();
  void SelectInsRow(int row);
  void RevealInsRow(int row);  // selects the row alone and scrolls to it
  void ShowAppendedRows(int from);
  std::vector<std::uint32_t> ProgramCheckInput() const;

  QTreeView* FList;
  TProgramDocument& FProgram;
  std::function<std::vector<TNodeStu>()> FNodes;
  TProgramListModel* FModel;
  QMenu* FMenu;
  std::vector<std::uint32_t> FCheckedInput;  // what the marks shown were made for
};

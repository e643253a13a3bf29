// The run limits dialog: the default limits and the per-node overrides, each
// limit with its own check box. OK checks every value and refuses, naming the
// field, until all are good; only then does the caller get the new limit set.
// The dialog never touches the database; its callers store the set.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "records.h"
#include "runlimits.h"
#include "ui_limitsdlg.h"

class TLimitsDlg : public QDialog, public Ui::TLimitsDlg {
  Q_OBJECT

 public:
  explicit TLimitsDlg(QWidget* owner = nullptr);

  // Shows the set; the nodes name the overrides and are the ones an override
  // can be added for.
  void LoadLimits(const TLimitSet& limits, const std::vector<TNodeStu>& nodes);
  // Shows the dialog modally: the new set when the operator confirmed good
  // values, none on Cancel.
  std::optional<TLimitSet> Edit(const TLimitSet& limits, const std::vector<TNodeStu>& nodes);
  // The set the last confirmation gave.
  const TLimitSet& ResultLimits() const { return FResult; }

  void OkBtnClick();
  void AddBtnClick();
  void RemoveBtnClick();
  void ScopeListChange();

 private:
  // One scope as typed: the texts are kept while another scope is shown and
  // checked only on OK.
  struct TScopeTexts {
    bool IsDefault = false;
    int Bus = 0;
    int Addr = 0;
    QString Title;
    bool TempOn = false, CurrentOn = false, SilenceOn = false;
    QString Temp, Current, Silence, Consecutive;
  };
  struct TProblem {
    QString Message;
    QLineEdit* Field = nullptr;
  };

  static TScopeTexts TextsOf(const TLimitValues& values);
  TScopeTexts& Shown() { return FScopes[static_cast<std::size_t>(FShown)]; }
  void KeepShown();
  void ShowScope(int index);
  void FillNodeSel();
  void UpdateButtons();
  // Reads one scope; the problem of its first bad field, if any.
  std::optional<TProblem> ReadScope(const TScopeTexts& scope, TLimitValues& values) const;

  std::vector<TNodeStu> FNodes;
  std::vector<TScopeTexts> FScopes;  // the default first, then the overrides in the list's order
  int FShown = -1;
  TLimitSet FResult;
};

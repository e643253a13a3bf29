// The tool bar: the buttons act on the node list or the instruction list,
// whichever holds the keyboard focus; the buttons themselves never take it,
// so a click acts on the list used last.
#include "inslistpanel.h"
#include "mainform.h"
#include "nodelistpanel.h"

void TMainForm::AddBtnClick() {
  if (FNodes->HasFocus()) {
    FNodes->NodeAdd();
  } else if (FInstructions->HasFocus()) {
    FInstructions->InsAdd();
  }
}

void TMainForm::EditBtnClick() {
  if (FNodes->HasFocus()) {
    FNodes->NodeEdit();
  } else if (FInstructions->HasFocus()) {
    FInstructions->InsEdit();
  }
}

void TMainForm::DelBtnClick() {
  if (FNodes->HasFocus()) {
    FNodes->NodeDelete();
  } else if (FInstructions->HasFocus()) {
    FInstructions->InsDelete();
  }
}

void TMainForm::ClearBtnClick() {
  if (FNodes->HasFocus()) {
    FNodes->NodeClear();
  } else if (FInstructions->HasFocus()) {
    FInstructions->InsClear();
  }
}

void TMainForm::InsertBtnClick() {
  if (FInstructions->HasFocus()) FInstructions->InsInsert();
}

void TMainForm::UpBtnClick() {
  if (FInstructions->HasFocus()) FInstructions->InsMoveUp();
}

void TMainForm::DownBtnClick() {
  if (FInstructions->HasFocus()) FInstructions->InsMoveDown();
}

void TMainForm::TopBtnClick() {
  if (FInstructions->HasFocus()) FInstructions->InsMoveTop();
}

void TMainForm::BotBtnClick() {
  if (FInstructions->HasFocus()) FInstructions->InsMoveBottom();
}

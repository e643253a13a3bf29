/*
 * Builds the program's global modules in dependency order, each inside RunCreationHandler, and
 * deletes them in reverse order, setting each pointer to null.
 */
#include "program.h"

#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "exception.h"
#include "insdlg.h"
#include "mainform.h"
#include "makedlg.h"
#include "nodedlg.h"

namespace {

// Setting the pointer to null after the delete makes a second teardown delete nothing twice.
template <typename T>
void Destroy(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

void CreateProgramObjects() {
  RunCreationHandler([] {
    DataMod = new TDataMod;
    DataMod->DataModuleCreate();
  });
  RunCreationHandler([] { CommMod = new TCommMod; });
  // The window dispatches the link's frames; without a link it cannot work.
  RunCreationHandler([] {
    if (!CommMod) throw Exception(QStringLiteral("The device link is not available"));
    MainForm = new TMainForm(*CommMod);
  });
  RunCreationHandler([] { NodeDlg = new TNodeDlg(MainForm); });
  RunCreationHandler([] { InsDlg = new TInsDlg(MainForm); });
  RunCreationHandler([] { MakeDlg = new TMakeDlg(MainForm); });
}

// The dialogs go before MainForm, which they were built with, and MainForm goes before CommMod,
// which it was given by reference.
void DestroyProgramObjects() {
  Destroy(MakeDlg);
  Destroy(InsDlg);
  Destroy(NodeDlg);
  Destroy(MainForm);
  Destroy(CommMod);
  Destroy(DataMod);
}

#include "setupactions.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "inslistpanel.h"
#include "mainform.h"
#include "runsession.h"
#include "settingspanel.h"
#include "setupstore.h"
#include "wholefile.h"

namespace {

const char* const SetupFileFilter = "Set-up files (*.txt);;All files (*)";
const char* const SetupFileSuffix = "txt";
const char* const ProposedSetupFile = "setup.txt";

TDataMod& Store() {
  if (!DataMod) throw Exception(QStringLiteral("The database module is not available"));
  return *DataMod;
}

// The file the operator chooses in a dialog that starts in the work
// directory; empty when the operator cancels.
QString AskSetupFile(QWidget* window, const QString& caption, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(window, caption, QDir::currentPath(), QString::fromLatin1(SetupFileFilter));
  dialog.setObjectName(QStringLiteral("SetupFileDialog"));
  dialog.setAcceptMode(mode);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (mode == QFileDialog::AcceptSave) {
    dialog.setDefaultSuffix(QString::fromLatin1(SetupFileSuffix));
    dialog.selectFile(QString::fromLatin1(ProposedSetupFile));
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

// The set-up the file holds, every line checked; raises the first error,
// with its line when it is in the file's text.
TSetup ReadSetupFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("cannot read: ") + file.errorString());
  return ParseSetupFile(ReadSetupText(file));
}

QString Unchanged(const QString& path, const QString& message) {
  return QStringLiteral("%1: %2\nThe settings, the nodes and the program are as they were.")
      .arg(QDir::toNativeSeparators(path), message);
}

}  // namespace

TSetupActions::TSetupActions(TMainForm& window, QObject* owner) : QObject(owner), FWindow(window) {
  QMenu* menu = window.Instructions().Menu();
  connect(menu->addAction(QStringLiteral("Save set-up as...")), &QAction::triggered, this,
          ShowingErrors(this, &TSetupActions::AskSaveSetup));
  connect(menu->addAction(QStringLiteral("Open set-up...")), &QAction::triggered, this,
          ShowingErrors(this, &TSetupActions::AskOpenSetup));
}

void TSetupActions::AskSaveSetup() {
  const QString path = AskSetupFile(&FWindow, QStringLiteral("Save set-up as"), QFileDialog::AcceptSave);
  if (!path.isEmpty()) SaveSetup(path);
}

void TSetupActions::AskOpenSetup() {
  RefuseWhileRunning();
  const QString path = AskSetupFile(&FWindow, QStringLiteral("Open set-up"), QFileDialog::AcceptOpen);
  if (!path.isEmpty()) OpenSetup(path);
}

// A database that holds what a set-up file refuses (a node twice, a value
// out of range) still gives its file, and the operator learns now rather
// than when opening it.
void TSetupActions::SaveSetup(const QString& path) {
  const QByteArray text = SetupFileText(ReadSetup(Store()));
  WriteFileBytes(path, text);
  FWindow.ShowStatus(QStringLiteral("Set-up saved to ") + QDir::toNativeSeparators(path));
  try {
    ParseSetupFile(text);
  } catch (const ESetupFileError& e) {
    ShowErrorText(QStringLiteral("%1: %2\nOpen set-up refuses the file until that is changed.")
                      .arg(QDir::toNativeSeparators(path), e.Message()));
  }
}

void TSetupActions::OpenSetup(const QString& path) {
  RefuseWhileRunning();
  TSetup setup;
  try {
    setup = ReadSetupFile(path);
  } catch (const Exception& e) {
    throw Exception(Unchanged(path, e.Message()));
  }
  if (!ConfirmReplace(path, setup)) return;
  try {
    ReplaceSetup(Store(), setup);
  } catch (const EDatabaseError& e) {
    throw Exception(Unchanged(path, e.Message()));
  }
  ShowNewSetup(setup);
  FWindow.ShowStatus(QStringLiteral("Set-up of %1 opened: %2 nodes, %3 words")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(setup.Nodes.size())
                         .arg(setup.Words.size()));
}

void TSetupActions::RefuseWhileRunning() const {
  if (FWindow.Session().Running())
    throw Exception(QStringLiteral("A set-up cannot be opened while the board's program runs; stop it first."));
}

bool TSetupActions::ConfirmReplace(const QString& path, const TSetup& setup) const {
  QMessageBox question(QMessageBox::Question, QStringLiteral("Open set-up"),
                       QStringLiteral("Replace the settings, the nodes and the program with the set-up of %1?\n"
                                      "It holds %2 nodes and %3 words.")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(setup.Nodes.size())
                           .arg(setup.Words.size()),
                       QMessageBox::Yes | QMessageBox::No, &FWindow);
  question.setObjectName(QStringLiteral("SetupQuestion"));
  question.setDefaultButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

// The window reads everything anew, as when it starts. A port that the
// operator was waiting for is no longer watched when the set-up names
// another one, as when the operator chooses a port.
void TSetupActions::ShowNewSetup(const TSetup& setup) {
  if (setup.Config.COMPort != FWindow.Settings().Config().COMPort) FWindow.Session().Link().PortWatch().Stop();
  FWindow.FormCreate();
}

// Set-up files in the window, from the instruction list's right-click menu.
// "Save set-up as..." writes the settings, the nodes and the program of the
// database as a set-up file, the same bytes `korvane-db export` writes,
// whole or not at all. "Open set-up..." checks the chosen file completely
// first (a file that is wrong anywhere is refused with its first error and
// its line, and nothing changes), asks the operator before it replaces the
// settings, the nodes and the program in one transaction, and then shows
// them as a fresh start does. It is refused while the board's program runs.
#pragma once

#include <QObject>
#include <QString>

#include "setupfile.h"

class TMainForm;

class TSetupActions : public QObject {
  Q_OBJECT
 public:
  // Adds the two entries to the window's instruction list menu.
  explicit TSetupActions(TMainForm& window, QObject* owner = nullptr);

  // The menu entries: a file dialog, then SaveSetup or OpenSetup.
  void AskSaveSetup();
  void AskOpenSetup();

  // Writes the database's set-up to `path`. Raises the error of the store or
  // of the file; nothing is half written.
  void SaveSetup(const QString& path);
  // Opens the set-up file at `path` as the menu entry does once the file is
  // chosen: checked, the operator asked, then stored and shown. Raises when
  // the file is refused or cannot be stored; nothing changes then.
  void OpenSetup(const QString& path);

 private:
  void RefuseWhileRunning() const;
  bool ConfirmReplace(const QString& path, const TSetup& setup) const;
  void ShowNewSetup(const TSetup& setup);

  TMainForm& FWindow;
};

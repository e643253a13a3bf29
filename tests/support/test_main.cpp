// The entry of every test program: the application object the windows and
// posted notifications need, on the offscreen platform unless told otherwise.
// What the program keeps for the user with QSettings goes into a directory of
// this run's own, empty at the start: no test reads what an earlier run or
// the user left, and none writes into the user's settings.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

#include "errordisplay.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  const QTemporaryDir userSettings;
  if (!userSettings.isValid()) return 1;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

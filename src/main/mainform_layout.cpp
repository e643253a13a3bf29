// The window's layout beyond its designed size: as the window grows, the
// node list takes the width its columns need, until the operator drags its
// splitter; the layout the operator leaves is remembered per user and comes
// back at the next start.
#include <QCloseEvent>
#include <QSettings>
#include <QSplitter>
#include <algorithm>

#include "mainform.h"
#include "nodelistpanel.h"
#include "ui_mainform.h"
#include "windowlayout.h"

void TMainForm::BindNodeListWidth() {
  FUi->LSplitter->installEventFilter(this);
  connect(FUi->LSplitter, &QSplitter::splitterMoved, this, [this] { FNodeListFollowsWindow = false; });
  connect(FNodes.get(), &TNodeListPanel::NodesChanged, this, &TMainForm::FitNodeList);
}

// The splitter's new size is set before it lays out its children.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->LSplitter && event->type() == QEvent::Resize) FitNodeList();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FitNodeList() {
  if (!FNodeListFollowsWindow) return;
  QSplitter* splitter = FUi->LSplitter;
  const int list = NodeListWidthFor(splitter->width(), FNodes->WholeColumnsWidth());
  splitter->setSizes({list, std::max(0, splitter->width() - splitter->handleWidth() - list)});
}

void TMainForm::ShowRemembered() {
  QSettings settings;
  const TWindowLayoutStu layout = ReadWindowLayout(settings);
  restoreState(layout.State);
  for (QSplitter* splitter : Splitters()) splitter->restoreState(layout.Splitters.value(splitter->objectName()));
  FNodeListFollowsWindow = layout.NodeListFollowsWindow;
  setGeometry(GeometryOnScreens(layout.Geometry));
  FRemembersLayout = true;
  if (layout.Maximised) {
    showMaximized();
  } else {
    show();
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FRemembersLayout) RememberLayout();
  QMainWindow::closeEvent(event);
}

void TMainForm::RememberLayout() const {
  TWindowLayoutStu layout;
  layout.Maximised = isMaximized();
  layout.Geometry = layout.Maximised ? normalGeometry() : geometry();
  layout.State = saveState();
  for (QSplitter* splitter : Splitters()) layout.Splitters.insert(splitter->objectName(), splitter->saveState());
  layout.NodeListFollowsWindow = FNodeListFollowsWindow;
  QSettings settings;
  WriteWindowLayout(settings, layout);
}

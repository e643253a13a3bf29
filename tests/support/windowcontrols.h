// The main window's parts, and its controls found by their names in the real
// window, as tests and benchmarks reach them.
#pragma once

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <stdexcept>
#include <string>

#include "chartboard.h"
#include "chartseries.h"
#include "inslistpanel.h"
#include "mainform.h"
#include "nodelistpanel.h"
#include "noderow.h"
#include "programdocument.h"
#include "programlistmodel.h"
#include "runsession.h"
#include "seriestag.h"
#include "settingspanel.h"
#include "shape.h"

namespace Ctl {

// findChild searches every descendant of the main window, not only its direct children. A missing
// main window, a missing name, or a control of another class under that name all throw with the
// name in the message. So a control that was renamed or changed to another class fails the test
// with a message instead of a null pointer.
template <typename T>
T* Find(const char* name) {
  T* control = MainForm ? MainForm->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (!control) throw std::runtime_error(std::string("the main window has no control ") + name);
  return control;
}

// Every accessor searches again on each call and keeps no pointer. A window rebuilt between calls
// is therefore found afresh, at the cost of one tree search per call.
inline QWidget* CentralPanel() { return Find<QWidget>("CentralPanel"); }
inline QSplitter* LSplitter() { return Find<QSplitter>("LSplitter"); }
inline QTreeWidget* NodeList() { return Find<QTreeWidget>("NodeList"); }
inline QTabWidget* Pages() { return Find<QTabWidget>("Pages"); }
inline QWidget* WaveSheet() { return Find<QWidget>("WaveSheet"); }
inline QSplitter* RWSplitter() { return Find<QSplitter>("RWSplitter"); }
// The charts must be QCustomPlot or a subclass of it. A plain widget under the same name counts as
// absent and throws.
inline QCustomPlot* AngleChart() { return Find<QCustomPlot>("AngleChart"); }
inline QFrame* ViewPanel() { return Find<QFrame>("ViewPanel"); }
inline QCheckBox* PWMCheck() { return Find<QCheckBox>("PWMCheck"); }
inline QCheckBox* PosCheck() { return Find<QCheckBox>("PosCheck"); }
inline QCheckBox* CurrentCheck() { return Find<QCheckBox>("CurrentCheck"); }
inline QCheckBox* TempCheck() { return Find<QCheckBox>("TempCheck"); }
inline QFrame* RWPanel() { return Find<QFrame>("RWPanel"); }
inline QSplitter* RBSplitter() { return Find<QSplitter>("RBSplitter"); }
inline QCustomPlot* CurrChart() { return Find<QCustomPlot>("CurrChart"); }
inline QCustomPlot* TempChart() { return Find<QCustomPlot>("TempChart"); }
inline QWidget* InsSheet() { return Find<QWidget>("InsSheet"); }
inline QTreeView* InsList() { return Find<QTreeView>("InsList"); }
inline QWidget* ConfigSheet() { return Find<QWidget>("ConfigSheet"); }
inline QGroupBox* SysBox() { return Find<QGroupBox>("SysBox"); }
inline QLabel* PortLabel() { return Find<QLabel>("PortLabel"); }
inline QComboBox* PortSel() { return Find<QComboBox>("PortSel"); }
inline QGroupBox* BusBox() { return Find<QGroupBox>("BusBox"); }
inline QLabel* RS485BaudLabel() { return Find<QLabel>("RS485BaudLabel"); }
inline QComboBox* RS485BaudSel() { return Find<QComboBox>("RS485BaudSel"); }
inline QLabel* CANBaudLabel() { return Find<QLabel>("CANBaudLabel"); }
inline QComboBox* CANBaudSel() { return Find<QComboBox>("CANBaudSel"); }
inline QCheckBox* IsExtCheck() { return Find<QCheckBox>("IsExtCheck"); }
inline QLineEdit* PriEdit() { return Find<QLineEdit>("PriEdit"); }
inline QCheckBox* AutoStartCheck() { return Find<QCheckBox>("AutoStartCheck"); }
inline QCheckBox* AutoRptCheck() { return Find<QCheckBox>("AutoRptCheck"); }
inline QCheckBox* PWMRptCheck() { return Find<QCheckBox>("PWMRptCheck"); }
inline QLabel* DemoLabel() { return Find<QLabel>("DemoLabel"); }
inline QLabel* BotPanel() { return Find<QLabel>("BotPanel"); }
inline QPushButton* LoadBtn() { return Find<QPushButton>("LoadBtn"); }
inline QPushButton* ProgramBtn() { return Find<QPushButton>("ProgramBtn"); }
inline QCheckBox* VerifyCheck() { return Find<QCheckBox>("VerifyCheck"); }
inline QPushButton* StartBtn() { return Find<QPushButton>("StartBtn"); }
inline QPushButton* StopBtn() { return Find<QPushButton>("StopBtn"); }
inline QToolBar* ToolBar1() { return Find<QToolBar>("ToolBar1"); }
inline QToolButton* AddBtn() { return Find<QToolButton>("AddBtn"); }
inline QToolButton* InsertBtn() { return Find<QToolButton>("InsertBtn"); }
inline QToolButton* EditBtn() { return Find<QToolButton>("EditBtn"); }
inline QToolButton* DelBtn() { return Find<QToolButton>("DelBtn"); }
inline QToolButton* ClearBtn() { return Find<QToolButton>("ClearBtn"); }
inline QToolButton* UpBtn() { return Find<QToolButton>("UpBtn"); }
inline QToolButton* DownBtn() { return Find<QToolButton>("DownBtn"); }
inline QToolButton* TopBtn() { return Find<QToolButton>("TopBtn"); }
inline QToolButton* BotBtn() { return Find<QToolButton>("BotBtn"); }
inline QToolButton* MakeBtn() { return Find<QToolButton>("MakeBtn"); }
// TShape is looked up like the Qt controls, since findChild works on any named QObject of that
// class.
inline TShape* RunLed() { return Find<TShape>("RunLed"); }

}  // namespace Ctl

// The instruction list as the operator sees it: the texts, pictures and
// tooltips of its rows, and its selection.
namespace InsRows {

// The model is fetched from the view on every call, so a model set after the window was built is
// the one read.
inline QAbstractItemModel* Model() { return Ctl::InsList()->model(); }
inline int Count() { return Model()->rowCount(); }
// A row or column out of range gives an invalid index, whose data is an empty QVariant. Text and
// ToolTip then return an empty string instead of throwing.
inline QVariant Data(int row, int column, int role) { return Model()->index(row, column).data(role); }
inline QString Text(int row, int column) { return Data(row, column, Qt::DisplayRole).toString(); }
inline QString ToolTip(int row, int column) { return Data(row, column, Qt::ToolTipRole).toString(); }
// Only column 0 is looked at; a missing icon and a null icon both count as no picture.
inline bool HasPicture(int row) { return !qvariant_cast<QIcon>(Data(row, 0, Qt::DecorationRole)).isNull(); }

// The one selected row; -1 - n when n rows are selected and n is not 1.
inline int Selected() {
  // selectedRows counts only rows whose every column is selected. For example, no rows gives -1,
  // two rows give -3, and row 4 alone gives 4.
  const QModelIndexList rows = Ctl::InsList()->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -static_cast<int>(rows.size()) - 1;
}
// The current index can exist with nothing selected, so this can differ from Selected. It is -1
// when there is no current index.
inline int Current() { return Ctl::InsList()->currentIndex().row(); }
// Makes the row current and selected, as a click does.
inline void Select(int row) { Ctl::InsList()->setCurrentIndex(Model()->index(row, 0)); }

}  // namespace InsRows

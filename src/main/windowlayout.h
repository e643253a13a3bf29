// The main window's layout beyond its designed size: how wide the node list
// is in a larger window, and the layout the operator left behind (size,
// place, maximised or not, tool bar, splitters), kept per user with QSettings
// from one run to the next, never in the database file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>

class QSettings;

// The window's client area as designed, and the node list's width in it.
constexpr QSize DesignedWindowSize(773, 455);
constexpr int DesignedNodeListWidth = 260;

// The node list's width in a window `windowWidth` pixels wide when the
// columns need `columnsWidth` pixels: the designed width at the designed
// size; in a larger window as much as the columns need, taking at most half
// of what the window grew by and at most two fifths of the window, so that
// the charts keep the rest.
int NodeListWidthFor(int windowWidth, int columnsWidth);

// The designed size, centred in a screen's free area `available`; a screen
// smaller than that (a large scale factor) gets a window as large as it.
QRect DesignedGeometryIn(const QRect& available);

// Where the window goes: the remembered geometry when one of the screens'
// free areas `screens` (the first is the primary screen's) holds all of it;
// otherwise (a screen that went away, a smaller screen, nothing remembered)
// the designed geometry on the primary screen.
QRect FittedGeometry(const QRect& remembered, const QList<QRect>& screens);

// The same for the screens there are now.
QRect DesignedGeometry();
QRect GeometryOnScreens(const QRect& remembered);

struct TWindowLayoutStu {
  QRect Geometry;                       // when not maximised; empty: none remembered
  bool Maximised = true;                // the window starts maximised until told otherwise
  QByteArray State;                     // the tool bar's place
  QMap<QString, QByteArray> Splitters;  // by the splitter's name
  // The node list's width follows the window until the operator drags its
  // splitter.
  bool NodeListFollowsWindow = true;
};

// What the settings hold; values that are missing or not of their type are
// left at their defaults.
TWindowLayoutStu ReadWindowLayout(QSettings& settings);
void WriteWindowLayout(QSettings& settings, const TWindowLayoutStu& layout);

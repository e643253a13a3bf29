/*
 * Computes the node list's width and the window's place on the screens, and moves the remembered
 * layout to and from QSettings under the MainWindow group. GeometryOnScreens lists the screens'
 * free areas with the primary screen first, so FittedGeometry falls back to the primary screen.
 * ReadWindowLayout and WriteWindowLayout use the same keys and keep the splitters in a Splitters
 * subgroup.
 */
#include "windowlayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <algorithm>

namespace {

const QString LayoutGroup = QStringLiteral("MainWindow");
const QString GeometryKey = QStringLiteral("Geometry");
const QString MaximisedKey = QStringLiteral("Maximised");
const QString StateKey = QStringLiteral("State");
const QString SplittersGroup = QStringLiteral("Splitters");
const QString NodeListKey = QStringLiteral("NodeListFollowsWindow");

// Leaves `value` unchanged when the key is missing or holds another type, so the default stays.
template <typename T>
void ReadTyped(const QSettings& settings, const QString& key, T& value) {
  const QVariant stored = settings.value(key);
  if (stored.metaType() == QMetaType::fromType<T>()) value = stored.value<T>();
}

// A flag is written as a boolean; an INI file gives it back as text.
void ReadFlag(const QSettings& settings, const QString& key, bool& value) {
  // Any other text, a missing key among them, keeps the default.
  const QString stored = settings.value(key).toString();
  if (stored == QLatin1String("true")) value = true;
  if (stored == QLatin1String("false")) value = false;
}

}  // namespace

int NodeListWidthFor(int windowWidth, int columnsWidth) {
  // Example: a window 1173 wide with columns needing 400 gives grown=400 and room=min(260+200,
  // 469)=460, so the result is 400. At the designed 773, room=min(260, 309)=260, so the result is
  // 260 whatever the columns need.
  const int grown = std::max(0, windowWidth - DesignedWindowSize.width());
  // Half of what the window grew by, at most two fifths of the window.
  const int room = std::min(DesignedNodeListWidth + grown / 2, windowWidth * 2 / 5);
  // The result is never below the designed width, even when the columns need less.
  return std::max(DesignedNodeListWidth, std::min(columnsWidth, room));
}

QRect DesignedGeometryIn(const QRect& available) {
  QRect geometry(QPoint(), DesignedWindowSize.boundedTo(available.size()));
  geometry.moveCenter(available.center());
  return geometry;
}

QRect FittedGeometry(const QRect& remembered, const QList<QRect>& screens) {
  // With no screens to check, the remembered geometry is kept unchecked, or the designed size at
  // the origin is used when none is remembered.
  if (screens.isEmpty()) return remembered.isEmpty() ? QRect(QPoint(), DesignedWindowSize) : remembered;
  // A screen counts only when it holds the whole rectangle, so a window lying across two screens
  // is moved to the primary screen.
  const bool fits = !remembered.isEmpty() && std::any_of(screens.cbegin(), screens.cend(), [&](const QRect& screen) {
    return screen.contains(remembered);
  });
  return fits ? remembered : DesignedGeometryIn(screens.first());
}

QRect GeometryOnScreens(const QRect& remembered) {
  const QScreen* primary = QGuiApplication::primaryScreen();
  QList<QRect> screens;
  if (primary) screens.append(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) screens.append(screen->availableGeometry());
  }
  return FittedGeometry(remembered, screens);
}

// An empty rectangle never fits, so this always gives the designed geometry on the primary screen.
QRect DesignedGeometry() { return GeometryOnScreens(QRect()); }

TWindowLayoutStu ReadWindowLayout(QSettings& settings) {
  TWindowLayoutStu layout;
  settings.beginGroup(LayoutGroup);
  ReadTyped(settings, GeometryKey, layout.Geometry);
  ReadFlag(settings, MaximisedKey, layout.Maximised);
  ReadTyped(settings, StateKey, layout.State);
  ReadFlag(settings, NodeListKey, layout.NodeListFollowsWindow);
  settings.beginGroup(SplittersGroup);
  for (const QString& name : settings.childKeys()) {
    QByteArray state;
    ReadTyped(settings, name, state);
    // Entries that are empty or are not byte arrays are skipped.
    if (!state.isEmpty()) layout.Splitters.insert(name, state);
  }
  settings.endGroup();
  settings.endGroup();
  return layout;
}

void WriteWindowLayout(QSettings& settings, const TWindowLayoutStu& layout) {
  settings.beginGroup(LayoutGroup);
  settings.setValue(GeometryKey, layout.Geometry);
  settings.setValue(MaximisedKey, layout.Maximised);
  settings.setValue(StateKey, layout.State);
  settings.setValue(NodeListKey, layout.NodeListFollowsWindow);
  settings.beginGroup(SplittersGroup);
  // Splitters are only added or overwritten; a stored splitter missing from the map keeps its old
  // value.
  for (auto splitter = layout.Splitters.cbegin(); splitter != layout.Splitters.cend(); ++splitter) {
    settings.setValue(splitter.key(), splitter.value());
  }
  settings.endGroup();
  settings.endGroup();
}

/*
 * Draws the label's status text inside the strip left free by the widgets given to SetTextRoom.
 * TextRoom measures that strip again on every paint from the widgets' current geometry. A layout
 * request also repaints, so the text moves when a button is shown or hidden.
 */
#include "statuspanel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

constexpr int Gap = 8;
constexpr int LeastRoom = 80;

}  // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {}

void TStatusPanel::SetTextRoom(std::vector<QWidget*> before, std::vector<QWidget*> after) {
  FBefore = std::move(before);
  FAfter = std::move(after);
  update();
}

QRect TStatusPanel::TextRoom() const {
  const QRect inside = contentsRect();
  int left = inside.left(), right = inside.right();
  for (const QWidget* widget : FBefore)
    if (widget->isVisibleTo(this)) left = std::max(left, widget->geometry().right() + 1 + Gap);
  for (const QWidget* widget : FAfter)
    if (widget->isVisibleTo(this)) right = std::min(right, widget->geometry().left() - 1 - Gap);
  // When less than 80 pixels are left, the text uses the whole inside of the frame instead.
  if (right - left + 1 < LeastRoom) return inside;
  return QRect(QPoint(left, inside.top()), QPoint(right, inside.bottom()));
}

// A button shown or hidden moves the others: the room changes with them.
bool TStatusPanel::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) update();
  return QLabel::event(event);
}

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, TextRoom(), Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), text(),
                        foregroundRole());
}

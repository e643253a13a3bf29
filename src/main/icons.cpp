/*
 * Builds the tool-bar and bus pictures as vector drawings on a 24 x 24 grid and wraps each one in
 * an icon engine that renders it at whatever pixel size is asked for. ToolBarIcons and BusIcons
 * pair each drawing routine, or a lambda that lays a badge over the sheet, with Drawn, which hands
 * it to TDrawnIconEngine. The engine scales a fresh painter from the grid to the pixmap before
 * calling the routine. The helpers set pen, brush and transform on that painter as they go, so
 * they rely on getting a fresh one for each picture.
 */
#include "icons.h"

#include <QApplication>
#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <functional>
#include <utility>

namespace {

using TPainting = std::function<void(QPainter&)>;

const QColor DocumentFill(0xf8, 0xfc, 0xfd);
const QColor DocumentLine(0x4a, 0x6b, 0x78);
const QColor AddGreen(0x2e, 0x9e, 0x3e);
const QColor DeleteRed(0xd0, 0x30, 0x30);
const QColor ArrowBlue(0x1f, 0x78, 0xb4);

// Draws its picture afresh at every size asked for: on a screen with a
// device pixel ratio of 2 a 24 x 24 icon is drawn at 48 x 48 device pixels,
// as sharp as at 1. The pictures are drawn on a 24 x 24 grid.
class TDrawnIconEngine : public QIconEngine {
 public:
  explicit TDrawnIconEngine(TPainting paint) : FPaint(std::move(paint)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The pixmap is asked for in device pixels, so a 24 x 24 rect at ratio 2 gets 48 x 48; the
    // ratio set next makes it cover the 24 x 24 logical rect again.
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), picture);
  }

  // Other modes than the normal one (disabled, selected) get the style's
  // look, as the toolkit gives it to pictures of a fixed size.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    {
      // The braces end the painter before the pixmap is returned or handed to the style, which
      // needs a pixmap nothing is still painting on.
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      // Maps grid units to pixels on each axis separately: at 48 x 48 the factor is 2, so grid
      // point (12, 12) lands on pixel (24, 24).
      painter.scale(qreal(size.width()) / IconSize, qreal(size.height()) / IconSize);
      FPaint(painter);
    }
    if (mode == QIcon::Normal) return picture;
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, picture, &option);
  }

  // The copy gets its own copy of the drawing function.
  QIconEngine* clone() const override { return new TDrawnIconEngine(FPaint); }

 private:
  TPainting FPaint;
};

// The icon takes ownership of the engine.
QIcon Drawn(const TPainting& paint) { return QIcon(new TDrawnIconEngine(paint)); }

// A list sheet with lines of text, the background of the list pictures.
void DrawSheet(QPainter& p) {
  p.setPen(QPen(DocumentLine, 1));
  p.setBrush(DocumentFill);
  // Half-unit coordinates put the one-unit outline on pixel centres at 24 x 24; the sheet spans x
  // 3.5 to 17.5 and y 2.5 to 21.5.
  p.drawRect(QRectF(3.5, 2.5, 14, 19));
  p.setPen(QPen(DocumentLine.lighter(140), 1));
  // Five text lines, at y 6, 9, 12, 15 and 18, each shifted half a unit to fall on pixel centres.
  for (int y = 6; y <= 18; y += 3) p.drawLine(QPointF(6, y + 0.5), QPointF(15, y + 0.5));
}

void DrawBadge(QPainter& p, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // A circle from 11 to 23 on both axes, centred on (17, 17), over the sheet's lower right corner;
  // the plus and cross are centred there.
  p.drawEllipse(QRectF(11, 11, 12, 12));
}

void DrawPlus(QPainter& p) {
  DrawBadge(p, AddGreen);
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(17, 13.5), QPointF(17, 20.5));
  p.drawLine(QPointF(13.5, 17), QPointF(20.5, 17));
}

void DrawCross(QPainter& p) {
  DrawBadge(p, DeleteRed);
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(14.5, 14.5), QPointF(19.5, 19.5));
  p.drawLine(QPointF(19.5, 14.5), QPointF(14.5, 19.5));
}

void DrawInsert(QPainter& p) {
  DrawSheet(p);
  p.setPen(QPen(ArrowBlue, 2));
  p.setBrush(ArrowBlue);
  p.drawLine(QPointF(14, 12), QPointF(20, 12));
  QPolygonF head;
  // The head points left into the sheet with its tip at x 9; the shaft drawn above runs from the
  // head's base at x 14 out to x 20.
  head << QPointF(9, 12) << QPointF(14, 8) << QPointF(14, 16);
  p.drawPolygon(head);
}

void DrawClear(QPainter& p) {
  DrawSheet(p);
  p.setPen(QPen(DeleteRed, 2.5));
  p.drawLine(QPointF(3, 3), QPointF(19, 21));
  p.drawLine(QPointF(19, 3), QPointF(3, 21));
}

void DrawPencil(QPainter& p) {
  DrawSheet(p);
  // The pencil is drawn about its own axis: moved to (15, 12) and turned 45 degrees, with the body
  // running from -9 to 4 and the tip from 4 to 9 along that axis. The transform stays on the
  // painter, so nothing is drawn after it.
  p.translate(15, 12);
  p.rotate(45);
  p.setPen(QPen(QColor(0x80, 0x50, 0x10), 1));
  p.setBrush(QColor(0xf0, 0xb0, 0x30));
  p.drawRect(QRectF(-2.5, -9, 5, 13));
  QPolygonF tip;
  tip << QPointF(-2.5, 4) << QPointF(2.5, 4) << QPointF(0, 9);
  p.setBrush(QColor(0xf5, 0xde, 0xb3));
  p.drawPolygon(tip);
}

// An upward arrow; with a bar, the arrow stops under a bar at the top.
void DrawUpArrow(QPainter& p, bool withBar) {
  // With the bar the tip moves down to make room: tip 6 gives a head from 6 to 14 and a shaft from
  // 14 to 21; without it, tip 3 gives a head from 3 to 11 and a shaft of length 10.
  const qreal tip = withBar ? 6 : 3;
  p.setPen(Qt::NoPen);
  p.setBrush(ArrowBlue);
  p.drawPolygon(QPolygonF{{12, tip}, {4, tip + 8}, {20, tip + 8}});
  p.drawRect(QRectF(9.5, tip + 8, 5, 21 - (tip + 8)));
  if (withBar) p.drawRect(QRectF(3, 2, 18, 2.5));
}

void DrawDownArrow(QPainter& p, bool withBar) {
  // Mirrors the grid so y becomes 24 - y: the up arrow's tip at 3 lands at 21, and its bar at 2 to
  // 4.5 lands at 19.5 to 22.
  p.translate(0, IconSize);
  p.scale(1, -1);
  DrawUpArrow(p, withBar);
}

void DrawWave(QPainter& p) {
  p.setPen(QPen(DocumentLine, 1));
  p.drawLine(QPointF(2, 12.5), QPointF(22, 12.5));
  QPainterPath wave;
  wave.moveTo(2, 12);
  // One full wave over the baseline: the first half bulges up towards y 1, the second down towards
  // y 23.
  wave.cubicTo(5, 1, 8, 1, 12, 12);
  wave.cubicTo(16, 23, 19, 23, 22, 12);
  p.setPen(QPen(AddGreen.darker(110), 2.2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
}

void DrawBusPlate(QPainter& p, const QColor& color, const QString& label) {
  p.setPen(QPen(color.darker(150), 1));
  p.setBrush(color);
  p.drawRoundedRect(QRectF(1.5, 4.5, 21, 15), 3, 3);
  p.setPen(QPen(color.darker(180), 1.5));
  p.drawLine(QPointF(4, 22), QPointF(20, 22));
  p.drawLine(QPointF(8, 19.5), QPointF(8, 22));
  p.drawLine(QPointF(16, 19.5), QPointF(16, 22));
  QFont font(QStringLiteral("DejaVu Sans"));
  // The size is in grid units, so the label scales with the icon like everything else the painter
  // draws.
  font.setPixelSize(8);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(1.5, 4.5, 21, 15), Qt::AlignCenter, label);
}

}  // namespace

// The order is the index SetupToolBar picks pictures by; moving an entry gives its picture to
// another button.
QVector<QIcon> ToolBarIcons() {
  return {
      Drawn([](QPainter& p) { DrawSheet(p); DrawPlus(p); }),
      Drawn(DrawInsert),
      Drawn([](QPainter& p) { DrawSheet(p); DrawCross(p); }),
      Drawn(DrawClear),
      Drawn(DrawPencil),
      Drawn([](QPainter& p) { DrawUpArrow(p, false); }),
      Drawn([](QPainter& p) { DrawDownArrow(p, false); }),
      Drawn([](QPainter& p) { DrawUpArrow(p, true); }),
      Drawn([](QPainter& p) { DrawDownArrow(p, true); }),
      Drawn(DrawWave),
  };
}

// Index 0 is the CAN plate and 1 the RS485 plate.
QVector<QIcon> BusIcons() {
  return {
      Drawn([](QPainter& p) { DrawBusPlate(p, QColor(0xe0, 0x7b, 0x1a), QStringLiteral("CAN")); }),
      Drawn([](QPainter& p) { DrawBusPlate(p, QColor(0x2f, 0x8f, 0x5a), QStringLiteral("485")); }),
  };
}

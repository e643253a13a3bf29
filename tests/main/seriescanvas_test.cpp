// The series canvas: lines drawn pixel column by pixel column, with the
// pen's width, without gaps, clipped to the image; and a chart of the real
// window showing its series through it, whose lines made on two threads
// draw what they draw made on one.
#include "seriescanvas.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "chartboard.h"
#include "chartseries.h"
#include "datetime.h"
#include "programfixture.h"
#include "timebase.h"
#include "windowcontrols.h"

namespace {

constexpr QRgb Ink = 0xFF1F77B4;
constexpr int Size = 40;

QImage Blank() {
  QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

bool Inked(const QImage& image, int x, int y) { return image.pixel(x, y) == Ink; }

// The rows of a column that are inked, as [first, last]; {-1, -1} for none.
std::pair<int, int> InkedRows(const QImage& image, int x) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y) {
    if (!Inked(image, x, y)) continue;
    if (first < 0) first = y;
    last = y;
  }
  return {first, last};
}

// The smallest rectangle holding every inked pixel.
QRect InkedBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Inked(image, x, y)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

int InkedCount(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += Inked(image, x, y);
  return count;
}

struct TLineCase {
  const char* Name;
  std::vector<QPointF> Points;
  int FirstColumn, LastColumn;  // every column between is inked, none outside
};

TEST(SeriesCanvas, EveryColumnALineCrossesIsInkedAndNoOther) {
  const std::vector<TLineCase> cases = {
      {"steep", {{10.5, 2.5}, {11.5, 37.5}}, 9, 11},
      {"shallow", {{2.5, 20.5}, {37.5, 22.5}}, 1, 37},
      {"level", {{5.0, 10.0}, {30.0, 10.0}}, 4, 30},
      {"upright", {{20.0, 5.0}, {20.0, 30.0}}, 19, 20},
      {"zigzag", {{3.2, 5}, {3.6, 35}, {4.1, 5}, {4.7, 35}, {5.3, 6}}, 2, 5},
      {"from far outside", {{-1e12, 20}, {15.5, 20}}, 0, 15},
      {"to far outside", {{25.5, 20}, {1e15, 20}}, 24, Size - 1},
  };
  for (const TLineCase& c : cases) {
    QImage image = Blank();
    const QRect filled = RasterizeLine(image, c.Points, Ink, 2);
    EXPECT_EQ(filled, InkedBounds(image)) << c.Name << ": the rectangle filled";
    for (int x = 0; x < Size; ++x) {
      const bool inside = x >= c.FirstColumn && x <= c.LastColumn;
      EXPECT_EQ(InkedRows(image, x).first >= 0, inside) << c.Name << ", column " << x;
    }
  }
}

TEST(SeriesCanvas, ThePenWidensTheLineOnBothSides) {
  QImage image = Blank();
  RasterizeLine(image, {{5.0, 10.0}, {30.0, 10.0}}, Ink, 2);
  EXPECT_EQ(InkedRows(image, 17), std::make_pair(9, 10)) << "two rows for a level line";
  image = Blank();
  RasterizeLine(image, {{20.0, 5.0}, {20.0, 30.0}}, Ink, 4);
  EXPECT_EQ(InkedRows(image, 18), std::make_pair(3, 31));
  for (int x : {18, 19, 20, 21}) EXPECT_GE(InkedRows(image, x).first, 0) << x;
  for (int x : {17, 22}) EXPECT_EQ(InkedRows(image, x).first, -1) << x;
}

TEST(SeriesCanvas, ASteepLineCoversTheRowsBetweenItsEnds) {
  QImage image = Blank();
  RasterizeLine(image, {{10.5, 2.5}, {11.5, 37.5}}, Ink, 2);
  // The line crosses column 10 from row 2.5 to 20 and column 11 from 20 to
  // 37.5; together with the pen no row between is left out.
  for (int y = 2; y <= 37; ++y) EXPECT_TRUE(Inked(image, 10, y) || Inked(image, 11, y)) << y;
  EXPECT_FALSE(Inked(image, 11, 3)) << "the upper half of the line is in column 10 only";
}

TEST(SeriesCanvas, PointsThatAreNotFiniteBreakTheLineAndNothingElse) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  QImage image = Blank();
  RasterizeLine(image, {{2, 5}, {8, 5}, {nan, 20}, {20, 5}, {26, 5}, {30, inf}, {34, 5}}, Ink, 2);
  EXPECT_GE(InkedRows(image, 5).first, 0);
  EXPECT_GE(InkedRows(image, 23).first, 0);
  EXPECT_EQ(InkedRows(image, 14).first, -1) << "no segment to or from the point that is no number";
  EXPECT_EQ(InkedRows(image, 32).first, -1);
}

// The pixels a line must cover, segment by segment: in each column a
// segment crosses, the rows of its part there (clamped near the image),
// widened by the pen to both sides.
QImage ReferenceLine(const std::vector<QPointF>& points, int pen) {
  QImage image = Blank();
  const double margin = 2.0 * pen;
  const auto column = [&](double x) { return static_cast<long>(std::floor(std::clamp(x, -margin, Size + margin))); };
  const auto row = [&](double y) { return static_cast<long>(std::floor(std::clamp(y, -margin, Size + margin))); };
  for (std::size_t i = 1; i < points.size(); ++i) {
    QPointF from = points[i - 1], to = points[i];
    if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(to.x()) || !std::isfinite(to.y()))
      continue;
    if (to.x() < from.x()) std::swap(from, to);
    for (long c = column(from.x()); c <= column(to.x()); ++c) {
      double a = from.y(), b = to.y();
      if (to.x() != from.x() && column(from.x()) != column(to.x())) {
        const double slope = (to.y() - from.y()) / (to.x() - from.x());
        a = from.y() + (std::max(from.x(), double(c)) - from.x()) * slope;
        b = from.y() + (std::min(to.x(), double(c + 1)) - from.x()) * slope;
      }
      for (long y = row(std::min(a, b)) - pen / 2; y <= row(std::max(a, b)) + (pen - pen / 2) - 1; ++y)
        for (long x = c - pen / 2; x <= c - pen / 2 + pen - 1; ++x)
          if (x >= 0 && x < Size && y >= 0 && y < Size) image.setPixel(int(x), int(y), Ink);
    }
  }
  return image;
}

// Random lines of a thinned series' shape (a few points a column, now and
// then a jump, a break or a point far outside), with pens of 1 to 4 pixels.
TEST(SeriesCanvas, RandomLinesCoverExactlyThePixelsOfTheirSegments) {
  std::uint64_t state = 7;
  const auto next = [&state](int range) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(range));
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<QPointF> points;
    double x = next(20) - 10.0;
    for (int i = next(60); i >= 0; --i) {
      x += next(4) == 0 ? next(30) / 10.0 : next(10) / 10.0;
      double y = next(Size * 20) / 10.0 - 5;
      if (next(40) == 0) y = std::numeric_limits<double>::quiet_NaN();
      if (next(60) == 0) y = next(2) ? 1e9 : -1e9;
      points.emplace_back(next(80) == 0 ? 1e12 : x, y);
    }
    const int pen = 1 + round % 4;
    QImage image = Blank();
    const QRect filled = RasterizeLine(image, points, Ink, pen);
    const QImage expected = ReferenceLine(points, pen);
    for (int py = 0; py < Size; ++py)
      for (int px = 0; px < Size; ++px)
        ASSERT_EQ(Inked(image, px, py), Inked(expected, px, py))
            << "round " << round << ", pen " << pen << ", pixel " << px << ", " << py;
    ASSERT_EQ(filled, InkedBounds(expected)) << "round " << round;
  }
}

// Lines of several colours drawn from the last to the first, each beneath
// those drawn before it, give the image of drawing them in order, each over
// the ones before; pixels already set are not written again.
TEST(SeriesCanvas, LinesDrawnBeneathTheOnesAboveGiveTheImageOfDrawingThemInOrder) {
  std::uint64_t state = 11;
  const auto next = [&state](int range) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(range));
  };
  for (const int height : {Size, 64, 65, 150}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::vector<QPointF>> lines(static_cast<std::size_t>(1 + next(12)));
      for (std::vector<QPointF>& line : lines) {
        for (double x = next(10) - 5.0; x < Size + 5; x += next(20) / 10.0)
          line.emplace_back(x, next(height * 14) / 10.0 - 0.2 * height);
      }
      const auto colourOf = [](std::size_t i) { return QRgb(0xFF000000u | (0x10203u * (i + 1))); };
      const auto pen = [](std::size_t i) { return 1 + int(i % 3); };
      QImage inOrder(Size, height, QImage::Format_ARGB32_Premultiplied);
      inOrder.fill(Qt::transparent);
      QImage beneath = inOrder;
      QRect inOrderFilled, beneathFilled;
      for (std::size_t i = 0; i < lines.size(); ++i)
        inOrderFilled |= RasterizeLine(inOrder, lines[i], colourOf(i), pen(i));
      TPixelCover cover;
      cover.Reset(Size, height, true);
      for (std::size_t i = lines.size(); i-- > 0;)
        beneathFilled |= RasterizeLine(beneath, lines[i], colourOf(i), pen(i), &cover);
      ASSERT_EQ(beneath, inOrder) << "height " << height << ", round " << round;
      ASSERT_EQ(beneathFilled, inOrderFilled) << "height " << height << ", round " << round;
      QImage over(Size, height, QImage::Format_ARGB32_Premultiplied);
      over.fill(Qt::transparent);
      cover.Reset(Size, height, false);
      for (std::size_t i = 0; i < lines.size(); ++i) RasterizeLine(over, lines[i], colourOf(i), pen(i), &cover);
      ASSERT_EQ(over, inOrder) << "height " << height << ", round " << round;
    }
  }
}

TEST(SeriesCanvas, NothingIsDrawnForOnePointOrOutsideTheImage) {
  QImage image = Blank();
  EXPECT_TRUE(RasterizeLine(image, {{10, 10}}, Ink, 2).isEmpty());
  EXPECT_TRUE(RasterizeLine(image, {{-50, -50}, {-10, -30}}, Ink, 2).isEmpty());
  EXPECT_TRUE(RasterizeLine(image, {{10, 500}, {30, 900}}, Ink, 2).isEmpty());
  EXPECT_EQ(InkedCount(image), 0);
}

// Node A(1,5), ticked; its positions are drawn on the angle chart.
class SeriesCanvasWindowTest : public TProgramFixture {
 protected:
  void SetUp() override {
    MakeDatabase();
    SqlNode(QStringLiteral("A"), 1, 5);
    CreateProgram();
    MainForm->resize(1000, 700);
    MainForm->show();
    QCoreApplication::processEvents();
  }
};

TEST_F(SeriesCanvasWindowTest, TheChartShowsItsSeriesInTheSeriesColour) {
  QCustomPlot* chart = Ctl::AngleChart();
  const TChartSeries* series = MainForm->Charts().FindSeries(1, 5, KindPos);
  ASSERT_NE(series, nullptr);
  const QColor colour = series->pen().color();
  const QImage before = chart->toPixmap().toImage();
  std::uint16_t tick = 0;
  for (int i = 0; i < 200; ++i) {
    tick = static_cast<std::uint16_t>(tick + 50);
    MainForm->Session().DispatchPayload(MakeReport(ReportKindPos, 1, 5, tick, i % 2 ? 500 : -500));
  }
  MainForm->Charts().ShowWholeRun(chart);
  chart->replot(QCustomPlot::rpImmediateRefresh);
  const QImage after = chart->toPixmap().toImage();

  const QRect plot = chart->axisRect()->rect();
  int inkedColumns = 0;
  for (int x = plot.left(); x <= plot.right(); ++x) {
    bool inked = false;
    for (int y = plot.top(); y <= plot.bottom() && !inked; ++y) inked = after.pixelColor(x, y) == colour;
    inkedColumns += inked;
  }
  EXPECT_GT(inkedColumns, plot.width() * 9 / 10) << "a series shown whole crosses nearly every column";
  int inkedBefore = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y)
    for (int x = plot.left(); x <= plot.right(); ++x) inkedBefore += before.pixelColor(x, y) == colour;
  EXPECT_EQ(inkedBefore, 0) << "nothing of the series before it had a point";

  // Past the newest point nothing is drawn, and nothing of the last redraw
  // stays; back to the whole run, the image is what it was.
  QCPRange keys;
  ASSERT_TRUE(ChartKeySpan(*chart, keys));
  for (const QCPRange& elsewhere : {QCPRange(keys.upper + 60, keys.upper + 90), QCPRange(keys.lower, keys.lower + 1)}) {
    chart->xAxis->setRange(elsewhere);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QImage later = chart->toPixmap().toImage();
    if (elsewhere.lower > keys.upper) {
      int inkedLater = 0;
      for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) inkedLater += later.pixelColor(x, y) == colour;
      EXPECT_EQ(inkedLater, 0);
    }
  }
  MainForm->Charts().ShowWholeRun(chart);
  chart->replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(chart->toPixmap().toImage(), after);
}

// Ten ticked nodes on bus 1, addresses 5 to 14, reporting the same
// positions: their lines lie on each other, and the series added last is
// the one seen. Their swings fill whole columns, so that after the first
// redraw the lines ask for many times the pixels of the plot.
class SeriesCanvasOverlapTest : public TProgramFixture {
 protected:
  static constexpr int Nodes = 10;
  void SetUp() override {
    MakeDatabase();
    for (int i = 0; i < Nodes; ++i) SqlNode(QStringLiteral("N%1").arg(i), 1, 5 + i);
    CreateProgram();
    MainForm->resize(1000, 700);
    MainForm->show();
    MainForm->Nodes().CheckFirstNodes(Nodes);
    QCoreApplication::processEvents();
  }
};

TEST_F(SeriesCanvasOverlapTest, TheSeriesAddedLastLiesOnTopHoweverManyLinesCrossAPixel) {
  QCustomPlot* chart = Ctl::AngleChart();
  std::vector<int> positions;  // the graph indices of the position series, in order
  for (int i = 0; i < chart->graphCount(); ++i) {
    for (int addr = 5; addr < 5 + Nodes; ++addr)
      if (SeriesAt(*chart, i) == MainForm->Charts().FindSeries(1, addr, KindPos)) positions.push_back(i);
  }
  ASSERT_EQ(positions.size(), std::size_t{Nodes});
  const QColor top = chart->graph(positions.back())->pen().color();
  // The colours of the lines beneath, but the top one's and the black of
  // the axes' ticks.
  std::vector<QColor> others;
  for (std::size_t k = 0; k + 1 < positions.size(); ++k) {
    const QColor colour = chart->graph(positions[k])->pen().color();
    if (colour != top && colour != QColor(Qt::black) && std::find(others.begin(), others.end(), colour) == others.end())
      others.push_back(colour);
  }
  ASSERT_GE(others.size(), std::size_t{3});
  std::uint16_t tick = 0;
  for (int i = 0; i < 400; ++i) {
    tick = static_cast<std::uint16_t>(tick + 50);
    for (int addr = 5; addr < 5 + Nodes; ++addr)
      MainForm->Session().DispatchPayload(MakeReport(ReportKindPos, 1, addr, tick, i % 2 ? 1000 : -1000));
  }
  MainForm->Charts().ShowWholeRun(chart);
  const QRect plot = chart->axisRect()->rect();
  QImage first;
  for (int redraw = 0; redraw < 3; ++redraw) {
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = chart->toPixmap().toImage();
    // The middle half of the plot's rows, which the swings fill and the
    // chart's badges stay clear of.
    int seenTop = 0, seenOther = 0;
    for (int y = plot.top() + plot.height() / 4; y <= plot.bottom() - plot.height() / 4; ++y) {
      for (int x = plot.left(); x <= plot.right(); ++x) {
        seenTop += image.pixelColor(x, y) == top;
        for (const QColor& colour : others) seenOther += image.pixelColor(x, y) == colour;
      }
    }
    EXPECT_GT(seenTop, plot.width() * plot.height() / 3) << "redraw " << redraw;
    EXPECT_EQ(seenOther, 0) << "redraw " << redraw;
    if (redraw == 0) first = image;
    EXPECT_EQ(image, first) << "redraw " << redraw;
  }
}

// The canvas of a chart: a layerable of its main layer.
TSeriesCanvas* CanvasOf(const QCustomPlot& chart) {
  for (QCPLayerable* layerable : chart.layer(QStringLiteral("main"))->children()) {
    if (auto* canvas = dynamic_cast<TSeriesCanvas*>(layerable)) return canvas;
  }
  return nullptr;
}

// Lines made on two threads draw what lines made on one do: a run shown
// whole, and a part of it, of sixteen series of wandering values with
// thousands of points for each column.
TEST_F(SeriesCanvasOverlapTest, LinesMadeOnTwoThreadsDrawTheImageOfLinesMadeOnOne) {
  QCustomPlot* chart = Ctl::AngleChart();
  TSeriesCanvas* canvas = CanvasOf(*chart);
  ASSERT_NE(canvas, nullptr);
  ASSERT_GE(chart->graphCount(), Nodes);
  const TDateTime start = Now();
  std::uint32_t random = 1;
  for (int i = 0; i < chart->graphCount(); ++i) {
    int value = 0;
    for (int k = 0; k < 200000; ++k) {
      random = random * 1664525u + 1013904223u;
      value = std::clamp(value + static_cast<int>(random >> 28) - 8, -900, 900);
      MainForm->Charts().AddChartPoint(SeriesAt(*chart, i), value, start + (k * 5 + i) / MSecsPerDay);
    }
  }
  MainForm->Charts().ShowWholeRun(chart);
  QCPRange whole = chart->xAxis->range();
  for (const QCPRange& shown : {whole, QCPRange(whole.lower + whole.size() / 3, whole.lower + whole.size() / 2)}) {
    chart->xAxis->setRange(shown);
    canvas->SetTogetherAfter(std::numeric_limits<double>::infinity());
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QImage alone = chart->toPixmap().toImage();
    canvas->SetTogetherAfter(-1);
    for (int redraw = 0; redraw < 3; ++redraw) {
      chart->replot(QCustomPlot::rpImmediateRefresh);
      EXPECT_EQ(chart->toPixmap().toImage(), alone) << "redraw " << redraw << " of " << shown.lower;
    }
  }
}

}  // namespace

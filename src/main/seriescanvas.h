// Draws the line series of a chart. All its series are drawn together into
// one image of the plot area, pixel column by pixel column, and the image
// goes onto the chart in one piece: a run of hours shown whole is some
// thousand short segments for each of up to 128 series, which the painter
// would stroke one by one with a 2-pixel pen many times slower. The series
// themselves draw nothing (see TChartSeries). When thinning the series takes
// long (a long run shown whole), another thread thins some of them while the
// window's thread thins the others and draws each line as it is ready.
#pragma once

#include <qcustomplot.h>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <limits>
#include <vector>

#include "chartseries.h"

// The pixels of an image that the lines of a redraw cover. Drawn over each
// other, the lines of a chart go on top of the ones before. Drawn beneath,
// from the topmost down, each line sets only the pixels no line above it
// covers, so that a pixel crossed by many lines is written once: in a long
// run shown whole, each line's columns span many rows and the lines of a
// full chart lie over each other. Covered pixels are then kept a bit a
// pixel, 64 rows of a column to a word, the words of neighbouring columns
// side by side (a line goes on from a column to the next).
class TPixelCover {
 public:
  // Starts a redraw of a `width` x `height` image, nothing covered.
  void Reset(int width, int height, bool beneath);
  bool Beneath() const { return FBeneath; }
  // The rows of pixels the lines of the redraw filled or, beneath, asked to
  // fill, counting each time a pixel was asked for.
  long RowsFilled() const { return FRowsFilled; }
  void CountRowsFilled(long rows) { FRowsFilled += rows; }
  // Beneath: sets rows [fromRow, toRow] of column x to `colour` where no
  // line above covers them, at `column` (the pixel of row 0) with rows
  // `stride` pixels apart, and covers them all.
  void FillUncovered(long x, long fromRow, long toRow, QRgb* column, long stride, QRgb colour);

 private:
  static constexpr long RowsPerWord = 64;
  bool FBeneath = false;
  long FWidth = 0;
  long FRowsFilled = 0;
  std::vector<std::uint64_t> FCovered;
};

// The rows a line crosses in each pixel column of an image, one unbroken
// piece of the line at a time, before the pen widens them: all that drawing
// the line needs of its points. The shapes of a chart's lines can be
// gathered on several threads and then drawn in order on one.
class TLineShape {
 public:
  struct TSpan {
    double Top = std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();
  };
  // Columns [From, To] of a piece, whose spans start at First.
  struct TPiece {
    long From, To;
    std::size_t First;
  };

  // The shape of the line through `points` (pixel coordinates of an image
  // `width` pixels wide, in ascending x) with a square pen `pen` pixels
  // wide. Points that are not finite break the line; parts far outside the
  // image are kept within a pen's reach of it.
  void Gather(const std::vector<QPointF>& points, int width, int pen);

  int Width() const { return int(FWidth); }
  int Pen() const { return int(FPen); }
  const std::vector<TPiece>& Pieces() const { return FPieces; }
  const TSpan* SpansOf(const TPiece& piece) const { return FSpans.data() + piece.First; }
  // How far outside the image, in columns, a piece's columns may lie.
  static long MarginOf(int pen) { return 2L * pen; }

 private:
  long ColumnOf(double x) const;
  void Cover(long column, double top, double bottom);
  void CoverSegment(const QPointF& from, const QPointF& to);
  void EndPiece();
  TSpan& GatheredAt(long column) { return FGathering[static_cast<std::size_t>(column + FMargin)]; }

  long FWidth = 0, FPen = 0, FMargin = 0;
  std::vector<TPiece> FPieces;
  std::vector<TSpan> FSpans;
  // The piece being gathered, by column from -FMargin on: its columns
  // [FFrom, FTo], none while FFrom > FTo.
  std::vector<TSpan> FGathering;
  long FFrom = 1, FTo = 0;
};

class TSeriesCanvas : public QCPLayerable {
 public:
  // The canvas goes onto the chart's main layer, below every series added
  // later; the chart owns it.
  explicit TSeriesCanvas(QCustomPlot* chart);

  // The lines of a redraw are made on two threads, each thinning the stores
  // of some series while the window's thread draws the lines made, when the
  // lines of the redraw before took more processor time than this to make
  // (2 ms unless set): below it, handing work to another thread costs more
  // than it saves. Processor time, not the wall clock: a redraw held up by
  // other work on the machine does not take a second processor from it.
  void SetTogetherAfter(double seconds) { FTogetherAfter = seconds; }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  void draw(QCPPainter* painter) override;
  QRect clipRect() const override;

 private:
  struct TDrawn {
    TChartSeries* Series;
    TChartSeries::TLineFrame Frame;
    QRgb Colour;
    int Pen;  // in pixels of the image
  };
  void CollectDrawn(qreal ratio);
  bool CanMakeTogether(TChunkPager*& pager) const;

  QImage FImage;  // kept between redraws for its memory
  QRect FFilled;  // the pixels of the image the last redraw filled
  TPixelCover FCover;
  std::vector<TDrawn> FDrawn;
  std::vector<TLineShape> FShapes;  // by place in FDrawn, kept for their capacity
  double FMakingSeconds = 0;        // of processor time, to make the lines at the last redraw
  double FTogetherAfter = 0.002;
};

// Draws a line of that shape into `image`, which must be as wide as the
// shape was gathered for, in `colour`; with `cover` as below. Returns the
// rectangle of the pixels filled.
QRect FillLine(QImage& image, const TLineShape& shape, QRgb colour, TPixelCover* cover = nullptr);

// Draws the line through `points` (pixel coordinates of the image, in
// ascending x) into `image` with a square pen `width` pixels wide: in each
// pixel column the line crosses, the span of rows it covers there, widened
// by the pen. Parts outside the image are left out; points that are not
// finite break the line. Returns the rectangle of the pixels filled. With
// `cover`, the line goes over or beneath the lines drawn before as `cover`
// says, and `cover` then covers its pixels too.
QRect RasterizeLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width,
                    TPixelCover* cover = nullptr);

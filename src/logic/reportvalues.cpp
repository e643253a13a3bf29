#include "reportvalues.h"

#include <QLocale>
#include <cstdlib>

#include "seriestag.h"

namespace {

constexpr double Tenths = 0.1;
constexpr double Hundredths = 0.01;

// The text of value / 10^decimals as FloatToStr writes it (the general form,
// no trailing zeros, the locale's decimal separator), written from the
// integer's digits: the reports' texts are written thousands of times a
// second, and a value of a few digits is exact at 15 significant digits.
QString DecimalText(int value, int decimals) {
  char digits[16];
  int length = 0;
  long magnitude = std::labs(static_cast<long>(value));
  int fraction = decimals;
  // Trailing zeros of the fraction are left out.
  while (fraction > 0 && magnitude % 10 == 0 && magnitude != 0) {
    magnitude /= 10;
    --fraction;
  }
  if (magnitude == 0) return QStringLiteral("0");
  for (int place = 0; magnitude > 0 || place <= fraction; ++place) {
    if (place == fraction && place > 0) digits[length++] = '.';
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  QString text;
  text.reserve(length + 1);
  if (value < 0) text += QLatin1Char('-');
  const QString separator = QLocale().decimalPoint();
  for (int i = length - 1; i >= 0; --i) {
    if (digits[i] == '.') {
      text += separator;
    } else {
      text += QLatin1Char(digits[i]);
    }
  }
  return text;
}

}  // namespace

double PWMPlotValue(int value) { return value * Tenths; }

double PosPlotValue(int value) { return value * Tenths; }

double CurrentPlotValue(int value) { return value * Hundredths; }

QString PosText(int value) { return DecimalText(value, 1); }

QString TempText(int temperature) { return QString::number(temperature); }

QString CurrentText(int value) { return DecimalText(value, 2); }

TReportValues ReportPlotValues(const TReport& report) {
  TReportValues values;
  switch (report.Kind) {
    case TReportKind::Position:
      values.Values[0] = {KindPos, PosPlotValue(report.Value)};
      values.Count = 1;
      break;
    case TReportKind::PWM:
      values.Values[0] = {KindPWM, PWMPlotValue(report.Value)};
      values.Count = 1;
      break;
    case TReportKind::Measurement:
      values.Values[0] = {KindCurrent, CurrentPlotValue(report.Value)};
      values.Values[1] = {KindTemp, static_cast<double>(report.Temperature)};
      values.Count = 2;
      break;
  }
  return values;
}

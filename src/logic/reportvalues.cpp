#include "reportvalues.h"

#include "convert.h"
#include "seriestag.h"

namespace {

constexpr double Tenths = 0.1;
constexpr double Hundredths = 0.01;

}  // namespace

double PWMPlotValue(int value) { return value * Tenths; }

double PosPlotValue(int value) { return value * Tenths; }

double CurrentPlotValue(int value) { return value * Hundredths; }

QString PosText(int value) { return FloatToStr(PosPlotValue(value)); }

QString TempText(int temperature) { return QString::number(temperature); }

QString CurrentText(int value) { return FloatToStr(CurrentPlotValue(value)); }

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

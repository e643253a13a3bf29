// What a report's value means on screen: the value plotted for each kind of
// series and the texts of the node list's columns Pos, Temp and Current.
// Positions and PWM values come in tenths, currents in hundredths, and the
// temperature of a measurement report in whole degrees Celsius.
#pragma once

#include <QString>

#include "frame.h"

double PWMPlotValue(int value);
double PosPlotValue(int value);
double CurrentPlotValue(int value);

// The general floating-point form: 1234 gives "123.4", -5 gives "-0.5".
QString PosText(int value);
QString TempText(int temperature);
QString CurrentText(int value);

// One value of a report: the kind of its series (TSeriesKind) and the value
// as the chart plots it.
struct TReportValue {
  int Kind = 0;
  double Value = 0;
};

// The values a report carries: one for a position or PWM report, two for a
// measurement report (the current, then the temperature).
struct TReportValues {
  TReportValue Values[2];
  int Count = 0;

  const TReportValue* begin() const { return Values; }
  const TReportValue* end() const { return Values + Count; }
};

TReportValues ReportPlotValues(const TReport& report);

/*
 * Turns raw integer report values into display text and plot values: positions and PWM in tenths,
 * currents in hundredths and temperatures in whole degrees. The text must match FloatToStr of the
 * plotted value for every 16-bit value and use the default locale's decimal separator.
 */
#include "reportvalues.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cstdint>
#include <limits>

#include "convert.h"

namespace {

struct TTextCase {
  int Value;
  const char* Text;
};

TEST(ReportValues, PositionsAreTenthsInTheGeneralForm) {
  // Trailing zeros go, so 70 tenths reads "7", and -5 tenths keeps its leading zero as "-0.5".
  const TTextCase cases[] = {{1234, "123.4"}, {123, "12.3"},       {-5, "-0.5"},      {70, "7"},
                             {0, "0"},        {-32768, "-3276.8"}, {32767, "3276.7"}, {1, "0.1"}};
  for (const TTextCase& c : cases) EXPECT_EQ(PosText(c.Value), QString::fromLatin1(c.Text)) << c.Value;
  EXPECT_DOUBLE_EQ(PosPlotValue(1234), 123.4);
  EXPECT_DOUBLE_EQ(PWMPlotValue(-300), -30.0);
}

TEST(ReportValues, CurrentsAreHundredthsTemperaturesWholeDegrees) {
  const TTextCase currents[] = {{250, "2.5"}, {1, "0.01"}, {-120, "-1.2"}, {300, "3"}, {0, "0"}};
  for (const TTextCase& c : currents) EXPECT_EQ(CurrentText(c.Value), QString::fromLatin1(c.Text)) << c.Value;
  EXPECT_DOUBLE_EQ(CurrentPlotValue(250), 2.5);
  const TTextCase temperatures[] = {{25, "25"}, {-40, "-40"}, {0, "0"}, {127, "127"}, {-128, "-128"}};
  for (const TTextCase& c : temperatures) EXPECT_EQ(TempText(c.Value), QString::fromLatin1(c.Text)) << c.Value;
}

// The texts are written from the integer's digits; they must read as the
// general form of the plotted value does, for every value a report can hold.
TEST(ReportValues, TextsEqualTheGeneralFormOfThePlottedValueForEveryRawValue) {
  // All 65536 int16 values are checked. ASSERT stops at the first mismatch, so one bad form does
  // not flood the output.
  for (int value = std::numeric_limits<std::int16_t>::min(); value <= std::numeric_limits<std::int16_t>::max();
       ++value) {
    ASSERT_EQ(PosText(value), FloatToStr(PosPlotValue(value))) << value;
    ASSERT_EQ(CurrentText(value), FloatToStr(CurrentPlotValue(value))) << value;
  }
}

TEST(ReportValues, TheDecimalSeparatorIsTheLocales) {
  // The previous default is taken first and restored at the end, so later tests in the run see the
  // earlier locale; EXPECT failures do not skip the restore.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(PosText(1234), QStringLiteral("123,4"));
  EXPECT_EQ(CurrentText(250), QStringLiteral("2,5"));
  EXPECT_EQ(CurrentText(-7), QStringLiteral("-0,07"));
  QLocale::setDefault(previous);
}

}  // namespace

/*
 * Checks the text form of byte sizes and plain numbers: two decimals, grouped digits and, for
 * sizes, a unit with its prefix. The size tests go through one helper with fixed German
 * separators, so the results do not depend on the system's settings. Together they pin down where
 * scaling starts, where it stops and how rounding behaves.
 */
#include "text/ByteSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

NumberSeparators German() {
  NumberSeparators s;
  s.Decimal = u",";
  s.Thousands = u".";
  return s;
}

// Unit word 0 writes "Byte" and 1 writes "B". Decimal units divide by 1000 and use "K", the others
// divide by 1024 and use "Ki".
std::string Format(int UnitWord, bool DecimalUnits, long double Value) {
  return TextToUtf8(FormatByteSizeWith(German(), UnitWord, DecimalUnits, Value));
}

struct SizeCase {
  long double Value;
  int UnitWord;
  bool DecimalUnits;
  const char* Expected;
};

TEST(FormatByteSize, GermanSeparatorsTable) {
  // 1052770304 is 1004 * 1024 * 1024. As 1004 is not above 1024 it stays in MiByte, although it is
  // long enough to need a thousands separator.
  const SizeCase cases[] = {
      {0, 0, false, "0,00 Byte"},
      {512, 0, false, "512,00 Byte"},
      {1024, 0, false, "1.024,00 Byte"},
      {1536, 0, false, "1,50 KiByte"},
      {1052770304, 0, false, "1.004,00 MiByte"},
      {-1, 0, false, "-1,00 Byte"},
      {1500, 1, true, "1,50 KB"},
      {1000, 1, true, "1.000,00 B"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Format(c.UnitWord, c.DecimalUnits, c.Value), c.Expected);
  }
}

TEST(FormatByteSize, ScalesOnlyAboveTheBase) {
  // A value equal to the base keeps its unit: 1024 stays in bytes, while 1025 / 1024 = 1.00098
  // shows as "1,00 KiByte". The unit is chosen before rounding, so 999.999999999 GB is not above
  // 1000 and still prints as "1.000,00 GB".
  const SizeCase cases[] = {
      {1025, 0, false, "1,00 KiByte"},
      {1001, 0, true, "1,00 KByte"},
      {1000, 0, false, "1.000,00 Byte"},
      {1023, 1, false, "1.023,00 B"},
      {1024.0L * 1024, 0, false, "1.024,00 KiByte"},
      {1024.0L * 1024 + 1, 0, false, "1,00 MiByte"},
      {1000.0L * 1000 * 1000, 1, true, "1.000,00 MB"},
      {999999999999.0L, 1, true, "1.000,00 GB"},  // rounding does not rescale
      {5.0L * 1024 * 1024 * 1024 * 1024, 0, false, "5,00 TiByte"},
      {-5000000, 0, false, "-5.000.000,00 Byte"},  // negative: never scaled
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Format(c.UnitWord, c.DecimalUnits, c.Value), c.Expected);
  }
}

TEST(FormatByteSize, EveryPrefixUpToYAndNoFurther) {
  const char* prefixes[] = {"K", "M", "G", "T", "P", "E", "Z", "Y"};
  long double value = 1.5L;
  for (int i = 0; i < 8; ++i) {
    // Multiplying first makes the opening value 1536, which is 1.5 K; the eighth round reaches 1.5
    // Y.
    value *= 1024;
    SCOPED_TRACE(prefixes[i]);
    EXPECT_EQ(Format(1, false, value), std::string("1,50 ") + prefixes[i] + "iB");
  }
  // Past the last prefix the number grows instead of the unit: 1024^9 is 1.024 YiByte, and 1000^10
  // / 1000^8 gives 1.000.000 YB.
  const long double yotta = std::pow(1024.0L, 8);
  EXPECT_EQ(Format(0, false, yotta * 1024), "1.024,00 YiByte");
  EXPECT_EQ(Format(0, false, yotta * 1024 * 1024), "1.048.576,00 YiByte");
  EXPECT_EQ(Format(1, true, std::pow(1000.0L, 10)), "1.000.000,00 YB");
}

TEST(FormatByteSize, SixtyFourBitCountsKeepTheirDigits) {
  // The largest signed 64-bit count, unscaled when negative.
  EXPECT_EQ(Format(0, false, -9223372036854775807.0L - 1), "-9.223.372.036.854.775.808,00 Byte");
  // 2^63 - 1 divided by 2^60 is just under 8 and rounds up to it.
  EXPECT_EQ(Format(0, false, 9223372036854775807.0L), "8,00 EiByte");
}

TEST(FormatNumber2, RoundsToTwoDecimalsWithGroups) {
  const NumberSeparators de = German();
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 0.004L)), "0,00");
  // A negative number that rounds to zero loses its minus sign.
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, -0.004L)), "0,00");
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 0.996L)), "1,00");
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 999.999L)), "1.000,00");
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 123456.789L)), "123.456,79");
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 12.5L)), "12,50");
  // Exact halves go to the even neighbour, as every rounding of the programs
  // does (Rounding.h).
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 0.125L)), "0,12");
  // 0.125, 0.375 and 2.625 are exact in binary and thus true halves: 37.5 hundredths go up to 38,
  // while 12.5 go down to 12.
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, 0.375L)), "0,38");
  EXPECT_EQ(TextToUtf8(FormatNumber2(de, -2.625L)), "-2,62");

  NumberSeparators swiss;
  swiss.Decimal = u".";
  swiss.Thousands = u"\u2019";
  EXPECT_EQ(TextToUtf8(FormatNumber2(swiss, 1234567.0L)), "1\u2019234\u2019567.00");
  // An empty thousands separator leaves the digits ungrouped; the decimal separator keeps its
  // default, a point.
  NumberSeparators none;
  none.Thousands = u"";
  EXPECT_EQ(TextToUtf8(FormatNumber2(none, 1234567.0L)), "1234567.00");
}

}  // namespace

/*
 * Checks byte-size formatting against the Windows user locale. One test compares the separators
 * with what the system reports and needs no particular locale; the other expects exact German
 * strings and skips itself unless the user locale is de-DE.
 */
#include "text/ByteSize.h"
#include "text/ByteSize.win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

Text UserLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  return FromW(name);
}

TEST(FormatByteSize, UsesTheSeparatorsOfTheUsersLocale) {
  wchar_t decimal[8] = {};
  wchar_t thousands[8] = {};
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8), 0);
  ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 8), 0);
  EXPECT_EQ(UserNumberSeparators().Decimal, FromW(decimal));
  EXPECT_EQ(UserNumberSeparators().Thousands, FromW(thousands));
}

TEST(FormatByteSize, GermanLocaleGivesGermanNumbers) {
  if (UserLocaleName() != u"de-DE") GTEST_SKIP() << "needs the German locale (LANG=de_DE.UTF-8 with LOCPATH)";
  struct Case {
    long double Value;
    int UnitWord;
    bool DecimalUnits;
    const char* Expected;
  };
  // Positive values move up a unit while they fill it: 1052770304 / 1048576 = 1004 stays below
  // 1024 and so in MiByte, and 1234567 GiB / 1048576 = 1.177 rounds to 1,18 PiByte. Negative
  // values stay unscaled in bytes.
  const Case cases[] = {
      {1024, 0, false, "1.024,00 Byte"},
      {1052770304, 0, false, "1.004,00 MiByte"},
      {-1, 0, false, "-1,00 Byte"},
      {1500, 1, true, "1,50 KB"},
      {1234567.0L * 1024 * 1024 * 1024, 0, false, "1,18 PiByte"},
      // More than one group: Wine's own number formatting groups only once.
      {-1234567890, 1, true, "-1.234.567.890,00 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(U8(FormatByteSize(c.UnitWord, c.DecimalUnits, c.Value)), c.Expected);
  }
}

}  // namespace

/*
 * Formats byte sizes with the number separators of the Windows user. These are read a single time,
 * which gReadAtStart forces during program start, so a settings change during the run has no
 * effect.
 */
#include <windows.h>

#include "text/ByteSize.h"
#include "text/ByteSize.win.h"
#include "text/Text.win.h"

namespace {

Text LocaleText(LCTYPE Type, const char16_t* Fallback) {
  wchar_t buffer[16] = {};
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, Type, buffer, 16);
  if (length == 0) return Fallback;  // the call failed; an empty text is a valid setting
  return FromW(buffer);
}

NumberSeparators ReadUserSeparators() {
  NumberSeparators separators;
  separators.Decimal = LocaleText(LOCALE_SDECIMAL, u".");
  separators.Thousands = LocaleText(LOCALE_STHOUSAND, u",");
  return separators;
}

}  // namespace

const NumberSeparators& UserNumberSeparators() {
  // A function-local static is set up on first use, so a call from another file's static
  // initialisation also finds it ready.
  static const NumberSeparators separators = ReadUserSeparators();
  return separators;
}

namespace {
// Read once, while the program starts.
[[maybe_unused]] const NumberSeparators& gReadAtStart = UserNumberSeparators();
}  // namespace

Text FormatByteSize(int UnitWord, bool DecimalUnits, long double Value) {
  return FormatByteSizeWith(UserNumberSeparators(), UnitWord, DecimalUnits, Value);
}

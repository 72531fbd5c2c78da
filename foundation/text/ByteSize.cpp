/*
 * Turns byte counts into short texts with a unit. FormatByteSizeWith scales the value and picks
 * the prefix, and FormatNumber2 rounds and groups the digits. The separators come in as an
 * argument, so the result does not depend on system settings.
 */
#include "text/ByteSize.h"

#include <charconv>
#include <cmath>
#include <string>

Text FormatNumber2(const NumberSeparators& Separators, long double Value) {
  if (std::isnan(Value)) return u"NaN";
  if (std::isinf(Value)) return Value < 0 ? u"-INF" : u"INF";
  // Fixed notation of any long double fits: up to 4933 integer digits.
  std::string digits(5000, '\0');
  // to_chars ignores the C locale, so the decimal point searched for below is a '.' whatever the
  // user's settings are.
  const auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), Value, std::chars_format::fixed, 2);
  if (error != std::errc()) return Text();
  digits.resize(static_cast<size_t>(end - digits.data()));

  bool negative = false;
  size_t start = 0;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    start = 1;
  }
  const size_t point = digits.find('.');
  const std::string whole = digits.substr(start, point - start);
  const std::string fraction = point == std::string::npos ? "00" : digits.substr(point + 1);
  // -0.001 rounds to "-0.00": no sign for a zero result.
  if (negative && whole.find_first_not_of('0') == std::string::npos &&
      fraction.find_first_not_of('0') == std::string::npos) {
    negative = false;
  }

  Text result;
  if (negative) result += u'-';
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before a digit when the count of digits still to come, including this one,
    // is a multiple of three: 1234567 gets one at i = 1 (6 left) and at i = 4 (3 left).
    if (i > 0 && (whole.size() - i) % 3 == 0) result += Separators.Thousands;
    result += static_cast<char16_t>(whole[i]);
  }
  result += Separators.Decimal;
  for (char c : fraction) result += static_cast<char16_t>(c);
  return result;
}

Text FormatByteSizeWith(const NumberSeparators& Separators, int UnitWord, bool DecimalUnits, long double Value) {
  static constexpr const char16_t* kPrefixes[] = {u"", u"K", u"M", u"G", u"T", u"P", u"E", u"Z", u"Y"};
  static constexpr const char16_t* kUnitWords[] = {u"Byte", u"B"};
  const long double base = DecimalUnits ? 1000.0L : 1024.0L;
  int index = 0;
  // The comparison is strict, so with base 1024 the value 1024 stays "1,024.00 Byte", while 1536
  // becomes "1.50 KiByte". The limit of 8 is the index of the last prefix.
  while (Value > base && index < 8) {
    Value /= base;
    ++index;
  }
  Text text = FormatNumber2(Separators, Value);
  text += u' ';
  text += kPrefixes[index];
  if (!DecimalUnits && index > 0) text += u'i';
  text += kUnitWords[UnitWord == 1 ? 1 : 0];
  return text;
}

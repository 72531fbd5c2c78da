// Text inside both programs is UTF-16. These helpers convert at the edges
// and format numbers and texts into messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid input bytes become U+FFFD; lone surrogates on
// the way out become the UTF-8 form of U+FFFD. Never throws on bad input.
Text TextFromUtf8(std::string_view utf8);
std::string TextToUtf8(TextView text);

// Decimal text of a number.
Text IntToText(long long value);
Text UIntToText(unsigned long long value);

// Reads a whole decimal integer (optional sign, no blanks). False when the
// text is not exactly one number or it does not fit into 32 bits.
bool TryTextToInt(TextView text, int32_t& value);

// One argument of FormatText: a signed number, an unsigned number or a text.
using FormatArg = std::variant<long long, unsigned long long, Text>;

// printf-style formatting with %s, %d, %u and %%, each with an optional
// width ("%5d" pads with blanks on the left, "%-5d" on the right, "%05d"
// with zeros). A conversion without a matching argument stays as written;
// an argument of the wrong kind is converted (a number for %s, a text for
// %d is used as it stands).
Text FormatText(TextView format, const std::vector<FormatArg>& args);

// Any integer type, a character or anything a Text can be made from.
// (A plain variant conversion would be ambiguous for 32-bit unsigned types
// such as DWORD.)
template <class T>
FormatArg ToFormatArg(T&& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, char16_t>) {
    return Text(1, value);
  } else if constexpr (std::is_enum_v<D>) {
    return ToFormatArg(static_cast<std::underlying_type_t<D>>(value));
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return static_cast<long long>(value);
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<unsigned long long>(value);
  } else {
    return Text(std::forward<T>(value));
  }
}

template <class... Args>
Text Fmt(TextView format, Args&&... args) {
  return FormatText(format, std::vector<FormatArg>{ToFormatArg(std::forward<Args>(args))...});
}

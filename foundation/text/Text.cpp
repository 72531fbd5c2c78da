/*
 * Converts between UTF-8 and UTF-16, turns numbers into decimal text and back, and fills
 * printf-style formats. Both converters go through code points and put U+FFFD in place of what
 * they cannot read, so bad input never ends a conversion early. FormatText reads each conversion,
 * turns its argument into text with ArgAsText or ArgAsUnsigned, and leaves alignment to Pad. The
 * functions share no state; the format arguments are used strictly from left to right.
 */
#include "text/Text.h"

#include <limits>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code points from 0x10000 on become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits give 0xD83D and whose lower ten bits give 0xDE00. cp must not exceed U+10FFFF, which the
// decoder's byte ranges ensure.
void AppendCodePoint(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Writes the shortest form, six bits to each continuation byte: U+20AC becomes E2 82 AC.
// Surrogates are not checked here, so TextToUtf8 has to replace lone ones first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Decodes UTF-8. A broken sequence yields one U+FFFD for its longest valid
// beginning (at least one byte), so a single bad byte never swallows the
// characters that follow it.
Text TextFromUtf8(std::string_view utf8) {
  Text out;
  // Enough for any input: no byte yields more than one UTF-16 unit, and four bytes yield two.
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
      if (b0 == 0xED) hi = 0x9F;       // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;       // no overlong forms
      if (b0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
      // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a character: they are continuation bytes,
      // leads of overlong forms or leads of values above U+10FFFF.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    bool ok = true;
    // On a break, j counts the bytes accepted so far and leaves out the offending one, which is
    // then read as a new start. E2 82 41 stops at j = 2 and gives one U+FFFD followed by "A".
    // Input that ends inside a sequence is handled the same way.
    for (; j <= need; ++j) {
      if (i + j >= n) {
        ok = false;
        break;
      }
      const unsigned char b = static_cast<unsigned char>(utf8[i + j]);
      const unsigned char min = (j == 1) ? lo : 0x80;
      const unsigned char max = (j == 1) ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);
      i += j;  // the lead byte and the continuation bytes that were valid
      continue;
    }
    AppendCodePoint(out, cp);
    i += need + 1;
  }
  return out;
}

std::string TextToUtf8(TextView text) {
  std::string out;
  // Only a first guess: one unit may need three bytes, and the string then grows.
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    // Only a high surrogate directly followed by a low one makes a pair; D83D DE00 gives U+1F600.
    // Any other surrogate is replaced alone, and the unit after it is still read in its own right.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

Text UIntToText(unsigned long long value) {
  // Filled from the end, since the digits come out lowest first. The largest 64-bit value has 20
  // digits, so 24 places are enough.
  char16_t buf[24];
  size_t pos = sizeof(buf) / sizeof(buf[0]);
  // The test comes last so that 0 still gives one digit.
  do {
    buf[--pos] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Text(buf + pos, buf + sizeof(buf) / sizeof(buf[0]));
}

Text IntToText(long long value) {
  if (value >= 0) return UIntToText(static_cast<unsigned long long>(value));
  // Negate in unsigned arithmetic so that the smallest value works too.
  const unsigned long long magnitude = 0ULL - static_cast<unsigned long long>(value);
  return u"-" + UIntToText(magnitude);
}

// value is written only on success, so a caller's default survives a failed read. A sign without
// digits fails.
bool TryTextToInt(TextView text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == text.size()) return false;
  // Accumulate the magnitude; 2^31 is the largest one a negative result allows.
  const unsigned long long limit = negative ? 2147483648ULL : 2147483647ULL;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - u'0');
    // Tested after every digit, so the magnitude stays far below overflow however long the text
    // is. "-2147483648" passes, "2147483648" does not.
    if (magnitude > limit) return false;
  }
  value = negative ? static_cast<int32_t>(-static_cast<long long>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

namespace {

Text ArgAsText(const FormatArg& arg) {
  if (const auto* s = std::get_if<Text>(&arg)) return *s;
  if (const auto* u = std::get_if<unsigned long long>(&arg)) return UIntToText(*u);
  return IntToText(std::get<long long>(arg));
}

// %u of a negative number shows it as the unsigned value of its 32-bit
// (or, beyond that range, 64-bit) pattern, as a Windows error code would read.
Text ArgAsUnsigned(const FormatArg& arg) {
  if (const auto* s = std::get_if<Text>(&arg)) return *s;
  if (const auto* u = std::get_if<unsigned long long>(&arg)) return UIntToText(*u);
  const long long v = std::get<long long>(arg);
  if (v >= 0) return UIntToText(static_cast<unsigned long long>(v));
  if (v >= std::numeric_limits<int32_t>::min())
    return UIntToText(static_cast<uint32_t>(static_cast<int32_t>(v)));
  return UIntToText(static_cast<unsigned long long>(v));
}

// width is a minimum: a longer body is returned whole, never cut. left takes precedence over
// zeros.
Text Pad(Text body, size_t width, bool left, bool zeros) {
  if (body.size() >= width) return body;
  const size_t fill = width - body.size();
  if (left) return body + Text(fill, u' ');
  if (zeros) {
    // Zeros go behind a sign: "-0042".
    const size_t at = (!body.empty() && (body[0] == u'-' || body[0] == u'+')) ? 1 : 0;
    body.insert(at, fill, u'0');
    return body;
  }
  return Text(fill, u' ') + body;
}

}  // namespace

Text FormatText(TextView format, const std::vector<FormatArg>& args) {
  Text out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  const size_t n = format.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = format[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == u'%') {
      out.push_back(u'%');
      i += 2;
      continue;
    }
    // %[-][0]width conversion
    size_t j = i + 1;
    bool left = false, zeros = false;
    // The flags may come in any order and number. Every leading 0 is taken here, so "%05d" leaves
    // the width 5 for the next loop.
    while (j < n && (format[j] == u'-' || format[j] == u'0')) {
      if (format[j] == u'-') left = true;
      else zeros = true;
      ++j;
    }
    size_t width = 0;
    while (j < n && format[j] >= u'0' && format[j] <= u'9') {
      width = width * 10 + static_cast<size_t>(format[j] - u'0');
      // Applied at each digit, so even a very long number in the format cannot overflow width.
      if (width > 4096) width = 4096;  // a width is for alignment, not for memory
      ++j;
    }
    // The argument is not used up in this case: "%x %d" with the single argument 5 gives "%x 5". A
    // lone "%" at the end of the format is kept as well.
    if (j >= n || (format[j] != u's' && format[j] != u'd' && format[j] != u'u') || next >= args.size()) {
      // Not a conversion we know, or no argument left: keep it as written.
      const size_t end = (j < n) ? j + 1 : n;
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    const FormatArg& arg = args[next++];
    Text body;
    // Zeros are for numbers under %d and %u only. "%05s" of 42 is padded with blanks, and so is a
    // text given to "%05d".
    bool numeric = !std::holds_alternative<Text>(arg);
    switch (format[j]) {
      case u's': body = ArgAsText(arg); numeric = false; break;
      case u'd': body = ArgAsText(arg); break;
      default: body = ArgAsUnsigned(arg); break;
    }
    out += Pad(std::move(body), width, left, zeros && numeric && !left);
    i = j + 1;
  }
  return out;
}

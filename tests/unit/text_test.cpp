/*
 * Checks the conversions between UTF-8 and the UTF-16 Text, between numbers and Text, and the
 * formatter Fmt. Bad input is the main concern: broken encodings turn into U+FFFD, refused numbers
 * leave the output variable untouched, and format mistakes remain visible in the result instead of
 * failing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "text/Text.h"

namespace {

TEST(TextUtf8, RoundTripsGermanAndAstralCharacters) {
  const std::string utf8 = "Zäune Přerov ß € \xF0\x9F\x9A\x8C";  // ends with U+1F68C (a bus)
  const Text text = TextFromUtf8(utf8);
  const Text expected = u"Zäune Přerov ß € \U0001F68C";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.size(), expected.size());  // the bus is a surrogate pair
  EXPECT_EQ(TextToUtf8(text), utf8);
}

TEST(TextUtf8, BrokenInputBecomesReplacementCharactersWithoutLosingNeighbours) {
  struct Case {
    const char* name;
    std::string in;
    Text out;
  };
  // A cut-off sequence that began validly gives one U+FFFD: E2 82 before x. Where the second byte
  // is already impossible, each byte counts alone, so E0 80 AF gives three. In the first row the
  // literal is split because b is a hex digit and would join the escape.
  const Case cases[] = {
      {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"lead byte at the end", "ab\xC3", u"ab\uFFFD"},
      {"truncated three-byte form before ASCII", "\xE2\x82" "x", u"\uFFFDx"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF" "z", u"\uFFFDz"},
      {"umlaut cut by a new lead byte", "\xC3\xC3\xA4", u"\uFFFDä"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFromUtf8(c.in), c.out) << c.name;
  }
}

TEST(TextUtf8, LoneSurrogatesBecomeReplacementOnTheWayOut) {
  const Text lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  EXPECT_EQ(TextToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(TextToUtf8(Text(1, char16_t(0xDBFF))), "\xEF\xBF\xBD");  // high surrogate at the very end
}

TEST(TextNumbers, IntToTextCoversTheWholeRange) {
  EXPECT_EQ(IntToText(0), u"0");
  EXPECT_EQ(IntToText(-42), u"-42");
  // The minimum has no positive counterpart in long long, so simply negating it before taking the
  // digits would overflow.
  EXPECT_EQ(IntToText(std::numeric_limits<long long>::min()), u"-9223372036854775808");
  EXPECT_EQ(IntToText(std::numeric_limits<long long>::max()), u"9223372036854775807");
  EXPECT_EQ(UIntToText(std::numeric_limits<unsigned long long>::max()), u"18446744073709551615");
}

TEST(TextNumbers, TryTextToIntAcceptsExactly32BitDecimals) {
  struct Case {
    Text in;
    bool ok;
    int32_t value;
  };
  // Leading zeros don't mean octal, and one step beyond either end of the range is refused, not
  // wrapped. Blanks and non-ASCII digits are refused too.
  const Case cases[] = {
      {u"5", true, 5},
      {u"-17", true, -17},
      {u"+8", true, 8},
      {u"007", true, 7},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {u"2147483648", false, 0},
      {u"-2147483649", false, 0},
      {u"99999999999999999999", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u" 5", false, 0},
      {u"5 ", false, 0},
      {u"x", false, 0},
      {u"5x", false, 0},
      {u"0x10", false, 0},
      {u"\uFF15", false, 0},  // fullwidth digit five
  };
  for (const Case& c : cases) {
    // The start value occurs in no row, so any write on refusal shows up.
    int32_t value = 12345;
    EXPECT_EQ(TryTextToInt(c.in, value), c.ok) << TextToUtf8(c.in);
    EXPECT_EQ(value, c.ok ? c.value : 12345) << TextToUtf8(c.in) << ": a refused text must leave the value alone";
  }
}

TEST(TextFormat, ConversionsWidthsAndFlags) {
  // A width of 5 pads 26 with three blanks, which follow the blank already in the format.
  EXPECT_EQ(Fmt(u"Missing String: %5d - %s", 26, u"Willkommen"), u"Missing String:    26 - Willkommen");
  EXPECT_EQ(Fmt(u"[%-5d]", 26), u"[26   ]");
  // The sign counts towards the width and stays in front of the zeros: 5 places hold -, 00 and 42.
  EXPECT_EQ(Fmt(u"[%05d]", -42), u"[-0042]");
  EXPECT_EQ(Fmt(u"[%3s]", u"ab"), u"[ ab]");
  EXPECT_EQ(Fmt(u"[%-4s]", u"ab"), u"[ab  ]");
  EXPECT_EQ(Fmt(u"[%2d]", 12345), u"[12345]");  // a width never cuts
  EXPECT_EQ(Fmt(u"100%% sicher"), u"100% sicher");
  EXPECT_EQ(Fmt(u"%u, %s", 5u, u"Zugriff verweigert"), u"5, Zugriff verweigert");
}

TEST(TextFormat, IntegerTypesOfEveryWidthAreAccepted) {
  // DWORD-like 32-bit unsigned values and sizes must both format.
  const uint32_t code = 0xFFFFFFFFu;
  const size_t size = 7;
  const unsigned long ul = 3;
  const int16_t small = -3;
  // The arguments differ in size, so each must be taken at its own width; reading them all as 32
  // bits would upset the ones that follow.
  EXPECT_EQ(Fmt(u"%u %u %u %d", code, size, ul, small), u"4294967295 7 3 -3");
}

TEST(TextFormat, MismatchedOrMissingArgumentsStayReadable) {
  EXPECT_EQ(Fmt(u"%d and %s", 1), u"1 and %s");          // no argument left: stays as written
  EXPECT_EQ(Fmt(u"%5d|", u"x"), u"    x|");              // a text for %d is used as it stands
  EXPECT_EQ(Fmt(u"%s", 42), u"42");                      // a number for %s is converted
  EXPECT_EQ(Fmt(u"%u", -1), u"4294967295");              // a negative %u reads as its 32-bit pattern
  EXPECT_EQ(Fmt(u"%x %d", 7), u"%x 7");                  // unknown conversions take no argument
  EXPECT_EQ(Fmt(u"50%", 1), u"50%");                     // a lone percent sign at the end
  // A flag with no conversion letter behind it is copied as written, and the scan has to stop at
  // the end of the text.
  EXPECT_EQ(Fmt(u"%-", 1), u"%-");
  EXPECT_EQ(Fmt(u"%s%s", Text(u"ä"), Text(u"%d")), u"ä%d");  // arguments are never re-read as formats
}

TEST(TextFormat, HugeWidthIsBounded) {
  // The width is too large for 32 bits, so reading it must not overflow. The test fixes only a
  // ceiling for the result and that the digit still comes last.
  const Text out = Fmt(u"%999999999999d", 1);
  EXPECT_LE(out.size(), 4096u);
  EXPECT_EQ(out.back(), u'1');
}

}  // namespace

/*
 * Checks the small text helpers for searching, splitting, quoting, upper case and replacing, and
 * the key and value pair TPairEx. Positions count from 1, and 0 stands for "not found". An empty
 * pattern or separator never matches, and a helper that finds nothing returns an empty or
 * unchanged text instead of raising an error.
 */
#include <gtest/gtest.h>

#include "text/TextTools.h"

namespace {

TEST(PosEx, FindsFromAOneBasedStart) {
  EXPECT_EQ(PosEx(u";", u"a;b;c"), 2u);
  // The start only moves the beginning of the search. The result still counts from the front of
  // the text: from position 3, the b, the next separator is at 4.
  EXPECT_EQ(PosEx(u";", u"a;b;c", 3), 4u);
  EXPECT_EQ(PosEx(u";", u"a;b;c", 5), 0u);
  EXPECT_EQ(PosEx(u";", u"a;b;c", 6), 0u);  // behind the end
  EXPECT_EQ(PosEx(u";", u"a;b;c", 0), 0u);  // a start below 1 finds nothing
  EXPECT_EQ(PosEx(u"", u"abc"), 0u);        // an empty pattern is never found
  EXPECT_EQ(PosEx(u"bc", u"abc"), 2u);
}

TEST(ExtractToken, SplitsFieldsOneByOne) {
  Text s = u"a;b;c";
  // The call returns the first field and cuts it, with its separator, from s, so repeated calls
  // walk through the list.
  EXPECT_EQ(ExtractToken(s, u";", 0), u"a");
  EXPECT_EQ(s, u"b;c");
  EXPECT_EQ(ExtractToken(s, u";", 0), u"b");
  EXPECT_EQ(ExtractToken(s, u";", 0), u"c");
  EXPECT_EQ(s, u"");
  // An empty token doesn't prove that the list is finished, since a leading separator gives one
  // too. The loop condition has to look at the remaining text.
  EXPECT_EQ(ExtractToken(s, u";", 0), u"");
  EXPECT_EQ(s, u"");
}

TEST(ExtractToken, EdgeCases) {
  struct Case {
    const char* name;
    Text in;
    Text separator;
    char16_t quote;
    Text token;
    Text rest;
  };
  // A quote of 0 turns quoting off. Otherwise a quote counts only as the first character, and the
  // separator is looked for behind the closing one. In "a"x;y the piece is "a"x: its front quote
  // goes, the inner one stays because the piece ends in x.
  const Case cases[] = {
      {"leading separator", u";x", u";", 0, u"", u"x"},
      {"no separator", u"abc", u";", 0, u"abc", u""},
      {"empty text", u"", u";", 0, u"", u""},
      {"empty text with quote", u"", u";", u'"', u"", u""},
      {"empty separator", u"a;b", u"", 0, u"a;b", u""},
      {"long separator", u"a::b::c", u"::", 0, u"a", u"b::c"},
      {"quoted field holds the separator", u"\"a;b\";c", u";", u'"', u"a;b", u"c"},
      {"quote never closed", u"\"a;b", u";", u'"', u"a;b", u""},
      {"just a quote", u"\"", u";", u'"', u"", u""},
      {"text behind the closing quote stays", u"\"a\"x;y", u";", u'"', u"a\"x", u"y"},
      {"quote char not at start is plain", u"a\";b", u";", u'"', u"a\"", u"b"},
      {"quoted field without separator", u"\"ab\"", u";", u'"', u"ab", u""},
      {"umlaut path", u"Delete;C:\\Spiele\\Zäune.dat", u";", 0, u"Delete", u"C:\\Spiele\\Zäune.dat"},
  };
  for (const Case& c : cases) {
    // ExtractToken changes its argument, so each row works on a copy.
    Text s = c.in;
    EXPECT_EQ(ExtractToken(s, c.separator, c.quote), c.token) << c.name;
    EXPECT_EQ(s, c.rest) << c.name;
  }
}

TEST(StripQuoteChar, RemovesOneQuoteAtEachEnd) {
  EXPECT_EQ(StripQuoteChar(u"\"a\"", u'"'), u"a");
  EXPECT_EQ(StripQuoteChar(u"\"\"a\"\"", u'"'), u"\"a\"");
  // A single quote is both first and last character and may be removed only once. The ends are
  // treated separately: a" loses its quote although none opens it.
  EXPECT_EQ(StripQuoteChar(u"\"", u'"'), u"");
  EXPECT_EQ(StripQuoteChar(u"\"\"", u'"'), u"");
  EXPECT_EQ(StripQuoteChar(u"a\"", u'"'), u"a");
  EXPECT_EQ(StripQuoteChar(u"", u'"'), u"");
  EXPECT_EQ(StripQuoteChar(u"'a'", u'"'), u"'a'");
}

TEST(TextBeforeAfter, SplitAtTheFirstOccurrence) {
  EXPECT_EQ(TextBefore(u"a=b=c", u"="), u"a");
  EXPECT_EQ(TextAfter(u"a=b=c", u"="), u"b=c");
  // Without a separator both halves are empty, so the whole text is not returned as the first
  // half. The empty half of "=x" looks the same as this case.
  EXPECT_EQ(TextBefore(u"abc", u"="), u"");
  EXPECT_EQ(TextAfter(u"abc", u"="), u"");
  EXPECT_EQ(TextBefore(u"=x", u"="), u"");
  EXPECT_EQ(TextAfter(u"x=", u"="), u"");
  // Only the separator's first character is skipped.
  EXPECT_EQ(TextAfter(u"a::b", u"::"), u":b");
  EXPECT_EQ(TextBefore(u"a::b", u"::"), u"a");
}

TEST(UpperCase, OnlyAsciiLettersAndGermanUmlauts) {
  // ß has no single-letter capital here and stays, which keeps the length of the text unchanged.
  EXPECT_EQ(UpperCaseText(u"straße"), u"STRAßE");
  EXPECT_EQ(UpperCaseText(u"Ärger"), u"ÄRGER");
  EXPECT_EQ(UpperCaseText(u"ärger"), u"ÄRGER");
  EXPECT_EQ(UpperCaseText(u"über"), u"ÜBER");
  EXPECT_EQ(UpperCaseText(u"öl"), u"ÖL");
  // Other accented letters stay as they are, whatever the system's language.
  EXPECT_EQ(UpperCaseText(u"éàçøœÿ"), u"éàçøœÿ");
  // These four characters are the direct neighbours of a to z and A to Z, so a range check that is
  // off by one would change them.
  EXPECT_EQ(UpperCaseText(u"az{`@["), u"AZ{`@[");
  EXPECT_EQ(UpperCaseChar(u'\u00E4'), u'\u00C4');
  EXPECT_EQ(UpperCaseChar(u'\u00DF'), u'\u00DF');
}

TEST(ReplaceAt, OverwritesInsertsAndClamps) {
  struct Case {
    Text dest;
    Text replacement;
    size_t index;
    Text out;
  };
  // The index counts from 1, and 0 is treated like 1. At index 6 of abcdef the X replaces f and
  // the Y extends the text. An empty replacement changes nothing.
  const Case cases[] = {
      {u"A\\\\B", u"\n\r", 2, u"A\n\rB"},  // same length: overwrite in place
      {u"abcdef", u"XY", 1, u"XYcdef"},
      {u"abcdef", u"XY", 6, u"abcdeXY"},   // fewer characters left than replaced
      {u"abc", u"XY", 4, u"abcXY"},        // just behind the end: appended
      {u"abc", u"XY", 99, u"abcXY"},       // far behind the end: appended
      {u"abc", u"XY", 0, u"XYc"},          // before the start: from the start
      {u"abc", u"", 2, u"abc"},
  };
  for (const Case& c : cases) {
    Text dest = c.dest;
    ReplaceAt(c.replacement, dest, c.index);
    EXPECT_EQ(dest, c.out) << TextToUtf8(c.dest) << " @" << c.index;
  }
}

TEST(ReplaceFirstNoCase, ReplacesOnlyTheFirstMatchIgnoringCase) {
  // The inserted && contains the pattern itself; the search must not go on into the new text.
  EXPECT_EQ(ReplaceFirstNoCase(u"A & B & C", u"&", u"&&"), u"A && B & C");
  EXPECT_EQ(ReplaceFirstNoCase(u"Über", u"ü", u"Ue"), u"Ueber");
  // Ignoring case does not make ß equal to ss, so the first word is passed over and STRASSE is the
  // first match.
  EXPECT_EQ(ReplaceFirstNoCase(u"Straße und STRASSE", u"strasse", u"x"), u"Straße und x");
  EXPECT_EQ(ReplaceFirstNoCase(u"abc", u"x", u"y"), u"abc");
  EXPECT_EQ(ReplaceFirstNoCase(u"abc", u"", u"y"), u"abc");
  EXPECT_EQ(ReplaceFirstNoCase(u"aXbxc", u"x", u""), u"abxc");
}

TEST(TPairEx, KeyAndValueFollowTheData) {
  struct Case {
    Text data;
    Text key;
    Text value;
  };
  // The first separator divides, so later ones belong to the value. Without any separator the key
  // is empty too, not the whole text.
  const Case cases[] = {
      {u"DEBUG=5", u"DEBUG", u"5"},
      {u"a=b=c", u"a", u"b=c"},
      {u"DEBUG", u"", u""},
      {u"DEBUG=", u"DEBUG", u""},
      {u"=5", u"", u"5"},
  };
  for (const Case& c : cases) {
    const TPairEx pair(c.data, u"=");
    EXPECT_EQ(pair.Key(), c.key) << TextToUtf8(c.data);
    EXPECT_EQ(pair.Value(), c.value) << TextToUtf8(c.data);
  }
  TPairEx pair(u"x=1", u"=");
  pair.SetData(u"y=2");  // the halves are computed again from the new data
  EXPECT_EQ(pair.Key(), u"y");
  EXPECT_EQ(pair.Value(), u"2");
  EXPECT_EQ(pair.Data(), u"y=2");
}

}  // namespace

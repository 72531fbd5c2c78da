#include "text/TextTools.h"

size_t PosEx(TextView Sub, TextView S, size_t Start) {
  if (Sub.empty() || Start < 1 || Start > S.size()) return 0;
  const size_t at = S.find(Sub, Start - 1);
  return at == TextView::npos ? 0 : at + 1;
}

Text ExtractToken(Text& S, TextView Separator, char16_t QuoteChar) {
  size_t start = 1;
  bool quoted = false;
  if (QuoteChar != 0 && !S.empty() && S[0] == QuoteChar) {
    // The separator search begins at the closing quote, so a quoted field
    // may hold the separator itself.
    start = PosEx(TextView(&QuoteChar, 1), S, 2);
    quoted = true;
  }
  const size_t p = start < 1 ? 0 : PosEx(Separator, S, start);
  Text result;
  if (p == 0) {
    result = std::move(S);
    S.clear();
  } else {
    result = S.substr(0, p - 1);
    S.erase(0, p - 1 + Separator.size());
  }
  if (quoted) result = StripQuoteChar(result, QuoteChar);
  return result;
}

Text StripQuoteChar(TextView S, char16_t QuoteChar) {
  if (S.empty()) return Text(S);
  if (S.front() == QuoteChar) S.remove_prefix(1);
  if (!S.empty() && S.back() == QuoteChar) S.remove_suffix(1);
  return Text(S);
}

Text TextBefore(TextView S, TextView Separator) {
  const size_t p = PosEx(Separator, S);
  return p == 0 ? Text() : Text(S.substr(0, p - 1));
}

// Everything behind the separator's first character: with a longer separator
// its later characters start the result.
Text TextAfter(TextView S, TextView Separator) {
  const size_t p = PosEx(Separator, S);
  return p == 0 ? Text() : Text(S.substr(p));
}

char16_t UpperCaseChar(char16_t C) {
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - (u'a' - u'A'));
  switch (C) {
    case u'\u00E4': return u'\u00C4';  // ä
    case u'\u00F6': return u'\u00D6';  // ö
    case u'\u00FC': return u'\u00DC';  // ü
    default: return C;
  }
}

Text UpperCaseText(TextView S) {
  Text out(S);
  for (char16_t& c : out) c = UpperCaseChar(c);
  return out;
}

// A position before the text counts as its start, one behind it appends.
void ReplaceAt(TextView New, Text& Dest, size_t Index) {
  size_t at = Index < 1 ? 0 : Index - 1;
  if (at > Dest.size()) at = Dest.size();
  Dest.replace(at, New.size(), New);  // replace() removes fewer when Dest ends sooner
}

Text ReplaceFirstNoCase(TextView S, TextView Pattern, TextView Replacement) {
  const size_t i = PosEx(UpperCaseText(Pattern), UpperCaseText(S));
  if (i == 0) return Text(S);
  Text out(S);
  out.replace(i - 1, Pattern.size(), Replacement);
  return out;
}

Text WithVisibleControls(TextView value) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  Text shown;
  shown.reserve(value.size());
  for (char16_t c : value) {
    if (c < 0x20) {
      shown += u'<';
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      shown += u'>';
    } else {
      shown += c;
    }
  }
  return shown;
}

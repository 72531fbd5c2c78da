// Small text operations shared by both programs, and the key/value pair.
// Positions count from 1; 0 means "not found".
#pragma once

#include <cstddef>

#include "text/Text.h"

// Position of the first occurrence of Sub in S at or after Start (1-based),
// or 0. An empty Sub is never found.
size_t PosEx(TextView Sub, TextView S, size_t Start = 1);

// Cuts the first field from S (S keeps the rest). QuoteChar 0 means none.
Text ExtractToken(Text& S, TextView Separator, char16_t QuoteChar);
Text StripQuoteChar(TextView S, char16_t QuoteChar);
Text TextBefore(TextView S, TextView Separator);
Text TextAfter(TextView S, TextView Separator);
// a-z and ä ö ü only; independent of the system's language settings.
char16_t UpperCaseChar(char16_t C);
Text UpperCaseText(TextView S);
void ReplaceAt(TextView New, Text& Dest, size_t Index);
Text ReplaceFirstNoCase(TextView S, TextView Pattern, TextView Replacement);

// Value with each control character (below U+0020) written as "<XX>", its
// code in hex, so that a message or a script line can show it: a line break
// in a refused name must not start a line of its own in the script.
Text WithVisibleControls(TextView Value);

// A text of the form key, separator, value. Key and Value are computed on
// every call; both are empty when the text holds no separator.
class TPairEx {
 public:
  TPairEx(Text AValue, Text ASeperator) : FData(std::move(AValue)), FSeperator(std::move(ASeperator)) {}
  const Text& Data() const { return FData; }
  void SetData(Text AValue) { FData = std::move(AValue); }
  Text Key() const { return TextBefore(FData, FSeperator); }
  Text Value() const { return TextAfter(FData, FSeperator); }

 private:
  Text FData;
  Text FSeperator;
};

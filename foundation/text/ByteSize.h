// Byte counts as short texts with a unit ("1,50 KiByte").
#pragma once

#include "text/Text.h"

// The separators of the user's number format.
struct NumberSeparators {
  Text Decimal = u".";
  Text Thousands = u",";
};

// Value scaled by 1000 (DecimalUnits) or 1024 while it is greater than that
// base, at most eight times, then printed with two decimals and digit
// grouping, a blank, the prefix (K, M, G, T, P, E, Z, Y; "Ki", "Mi", ... for
// steps of 1024) and the unit word ("Byte" for UnitWord 0, "B" for 1).
// A negative value keeps its sign and is never scaled.
Text FormatByteSizeWith(const NumberSeparators& Separators, int UnitWord, bool DecimalUnits, long double Value);

// A number with exactly two decimals and groups of three digits.
Text FormatNumber2(const NumberSeparators& Separators, long double Value);

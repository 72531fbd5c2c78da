// Byte counts with the separators of the user's locale: the Windows part
// of ByteSize.h.
#pragma once

#include "text/ByteSize.h"

// The separators of the user's locale, read once when the program starts.
const NumberSeparators& UserNumberSeparators();

// FormatByteSizeWith with the user's separators.
Text FormatByteSize(int UnitWord, bool DecimalUnits, long double Value);

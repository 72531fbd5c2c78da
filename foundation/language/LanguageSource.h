// The editable form of a language block: a text file of lines
// number "=" text (a hint as number "h" "=" text), in UTF-8 or UTF-16 with or
// without byte-order mark. Blank lines and lines that begin with ";" or "#"
// are comments. Tools turn it into the lines of a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "language/Language.h"
#include "text/Text.h"

// Decodes a text file: a UTF-8, UTF-16LE or UTF-16BE byte-order mark decides;
// without one, a file whose every second byte is mostly zero is taken as
// UTF-16 of that byte order, anything else as UTF-8.
Text DecodeSourceText(const std::vector<uint8_t>& Bytes);

struct LanguageSourceError {
  size_t Line = 0;  // 1-based line of the source, 0 when not about one line
  Text Message;
};

// Parses the source into block lines with keys in the form the lookups use
// ("26" and "0026" become 0026, "101h" becomes 0101h). The text after the
// first "=" is kept as written. False with Error set on the first bad line:
// no "=", a key that is not a number (32-bit, optionally followed by "h"),
// a number given twice, or a NUL character.
bool ParseLanguageSource(const Text& Source, TextLines& Lines, LanguageSourceError& Error);

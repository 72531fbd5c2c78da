// Names that nobody can take in advance: random hexadecimal digits from the
// system's generator.
#pragma once

#include <cstddef>

#include "text/Text.h"

// Bytes random bytes as twice as many lower-case hexadecimal digits; empty
// text when the system gives none.
Text RandomHexDigits(size_t Bytes);

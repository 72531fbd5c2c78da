// The "FileVersion" text from a program's version resource.
#pragma once

#include "text/Text.h"

// The suffix that names the bitness of the running program: " (32-Bit)" in
// the 32-bit build, " (64-Bit)" in the 64-bit one.
Text ProgramBitnessSuffix();

// "FileVersion" of the block <Language>04E4 (code page 1252) in the running
// program's version resource, or empty text when there is none. With
// WithSuffix the program's bitness suffix is appended, also to empty text.
// Callers pass the language "0409" (US English).
Text GetFileVersionText(const Text& Language, bool WithSuffix);

// The same for any file.
Text GetFileVersionTextOf(const Text& FileName, const Text& Language, bool WithSuffix);

// Full path of the running program's executable file.
Text ProgramFileName();

// Texts of system error codes for messages and log lines: Windows error
// codes (and HRESULTs) on Windows, errno values in the native build.
#pragma once

#include <cstdint>

#include "text/Text.h"

// The one text of a system error code: the system's message for Code in the
// user's language, without trailing blanks, line breaks and full stops;
// empty when the system has none. Every other text below is made from it.
Text SystemMessageText(uint32_t Code);

// WithMessage: "<code>, <system message>"; otherwise just the code as an
// unsigned decimal number.
Text ErrorCodeText(uint32_t Code, bool WithMessage);

// The calling thread's last system error (GetLastError, errno natively).
uint32_t LastSystemError();

// ErrorCodeText of the calling thread's last system error.
Text LastErrorText(bool WithMessage);

// Raises AppError for a failed system call: "Systemfehler. Code: <code>.
// <system message>" (the message on its own line).
[[noreturn]] void RaiseSystemError(uint32_t Code);
[[noreturn]] void RaiseLastSystemError();

// Platform part: the system's message for Code as it gives it (empty when
// it has none).
Text UntrimmedSystemMessage(uint32_t Code);

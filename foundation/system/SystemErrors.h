// Texts of Windows error codes for messages and log lines.
#pragma once

#include <cstdint>

#include "text/Text.h"

// WithMessage: "<code>, <system message>" (the message in the user's
// language, without trailing blanks, line breaks and full stops); otherwise
// just the code as an unsigned decimal number.
Text ErrorCodeText(uint32_t Code, bool WithMessage);

// ErrorCodeText of the calling thread's last Windows error.
Text LastErrorText(bool WithMessage);

// The system's message for a code (also an HRESULT), trimmed as above; empty
// when the system has none.
Text SystemMessageText(uint32_t Code);

// Raises AppError for a failed system call: "Systemfehler. Code: <code>.
// <system message>" (the message on its own line).
[[noreturn]] void RaiseSystemError(uint32_t Code);
[[noreturn]] void RaiseLastSystemError();

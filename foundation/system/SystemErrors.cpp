/*
 * Turns system error codes into message texts, log texts and AppError exceptions. They all go
 * through SystemMessageText, which trims what the platform's UntrimmedSystemMessage returns.
 */
#include "system/SystemErrors.h"

#include "text/AppError.h"

Text SystemMessageText(uint32_t Code) {
  Text message = UntrimmedSystemMessage(Code);
  while (!message.empty()) {
    const char16_t last = message.back();
    // "Access is denied.\r\n" loses the line feed, the carriage return and then the full stop.
    if (last != u' ' && last != u'\r' && last != u'\n' && last != u'.') break;
    message.pop_back();
  }
  return message;
}

Text ErrorCodeText(uint32_t Code, bool WithMessage) {
  if (!WithMessage) return UIntToText(Code);
  return Fmt(u"%u, %s", static_cast<unsigned long long>(Code), SystemMessageText(Code));
}

Text LastErrorText(bool WithMessage) {
  const uint32_t code = LastSystemError();  // before anything else can change it
  return ErrorCodeText(code, WithMessage);
}

void RaiseSystemError(uint32_t Code) {
  // An HRESULT appears as an unsigned decimal number: 0x80004005 is printed as 2147500037.
  Text message = Fmt(u"Systemfehler. Code: %u.", static_cast<unsigned long long>(Code));
  const Text details = SystemMessageText(Code);
  if (!details.empty()) message += u"\r\n" + details;
  throw AppError(message);
}

void RaiseLastSystemError() { RaiseSystemError(LastSystemError()); }

#include "system/SystemErrors.h"

#include <windows.h>

#include "text/AppError.h"
#include "system/WinHandle.h"

Text SystemMessageText(uint32_t Code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  UniqueLocalMem owner(buffer);
  if (length == 0 || buffer == nullptr) return Text();
  Text message = FromW(buffer, length);
  while (!message.empty()) {
    const char16_t last = message.back();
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
  const DWORD code = GetLastError();  // before anything else can change it
  return ErrorCodeText(code, WithMessage);
}

void RaiseSystemError(uint32_t Code) {
  Text message = Fmt(u"Systemfehler. Code: %u.", static_cast<unsigned long long>(Code));
  const Text details = SystemMessageText(Code);
  if (!details.empty()) message += u"\r\n" + details;
  throw AppError(message);
}

void RaiseLastSystemError() { RaiseSystemError(GetLastError()); }

/*
 * Supplies the Windows side of the system error texts.
 */
#include "system/SystemErrors.h"

#include <windows.h>

#include "system/WinHandle.h"
#include "text/Text.win.h"

Text UntrimmedSystemMessage(uint32_t Code) {
  wchar_t* buffer = nullptr;
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, a message containing %1 would need arguments that are
  // not passed here.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Owned before the test, so the buffer is freed on both returns.
  win::UniqueLocalMem owner(buffer);
  if (length == 0 || buffer == nullptr) return Text();
  return FromW(buffer, length);
}

uint32_t LastSystemError() { return GetLastError(); }

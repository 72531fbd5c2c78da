// The debug log's platform parts on Windows: the debugger output, the local
// time and the user's date and time forms.
#include <windows.h>

#include "system/DebugLog.h"
#include "text/Text.win.h"

namespace {
// Static initialisation runs on the thread that starts the program.
DWORD mainThread = GetCurrentThreadId();

SYSTEMTIME ToSystemTime(const DebugTime& t) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.Year);
  st.wMonth = static_cast<WORD>(t.Month);
  st.wDay = static_cast<WORD>(t.Day);
  st.wHour = static_cast<WORD>(t.Hour);
  st.wMinute = static_cast<WORD>(t.Minute);
  st.wSecond = static_cast<WORD>(t.Second);
  st.wMilliseconds = static_cast<WORD>(t.Millisecond);
  return st;
}
}  // namespace

void RememberMainThread() { mainThread = GetCurrentThreadId(); }

bool OnMainThread() { return GetCurrentThreadId() == mainThread; }

DebugTime CurrentDebugTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  DebugTime t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  t.Millisecond = st.wMilliseconds;
  return t;
}

Text LocalDateTimeText(const DebugTime& t) {
  const SYSTEMTIME st = ToSystemTime(t);
  wchar_t date[128] = {};
  wchar_t time[128] = {};
  if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr) == 0) date[0] = 0;
  if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, time, 128) == 0) time[0] = 0;
  return FromW(date) + u" " + FromW(time);
}

void SendToDebugger(const Text& Line) { OutputDebugStringW(W(Line)); }

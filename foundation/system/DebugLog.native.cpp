// The debug log's platform parts for the native build: standard error, the
// system clock and a fixed date form.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "system/DebugLog.h"

namespace {
// Static initialisation runs on the thread that starts the program.
std::thread::id mainThread = std::this_thread::get_id();
}  // namespace

void RememberMainThread() { mainThread = std::this_thread::get_id(); }

bool OnMainThread() { return std::this_thread::get_id() == mainThread; }

DebugTime CurrentDebugTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  DebugTime t;
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  t.Millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

Text LocalDateTimeText(const DebugTime& t) {
  return Fmt(u"%02d.%02d.%04d %02d:%02d:%02d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second);
}

void SendToDebugger(const Text& Line) {
  const std::string utf8 = TextToUtf8(Line) + "\n";
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

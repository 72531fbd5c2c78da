// The text core against the real Windows platform: a language block read
// from a file that another handle holds open for writing (as the setup reads
// its own running program), and debug lines that reach the debugger output.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "system/DebugLog.h"
#include "language/Language.h"
#include "system/WinHandle.h"
#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

bool WriteBytes(const Text& path, const std::vector<uint8_t>& bytes) {
  testsupport::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
  return true;
}

TEST(LanguageBlockWin, ReadsAFileThatIsOpenForWritingElsewhere) {
  ScratchFolder folder(u"langblock-Zäune-");
  const Text path = folder.Path() + u"setüp.exe";
  std::vector<uint8_t> program(10000, 0x5A);
  const std::vector<uint8_t> block = BuildLanguageBlock({u"0026=Grüß Gott", u"0101h=Hinweis"});
  program.insert(program.end(), block.begin(), block.end());
  ASSERT_TRUE(WriteBytes(path, program));

  // Another writer that lets others read: a reader that does not share
  // writing would be refused here.
  win::UniqueHandle writer(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  TextLines lines;
  ASSERT_TRUE(LoadLanguageBlock(path, lines, true, false));
  EXPECT_EQ(lines, (TextLines{u"0026=Grüß Gott", u"0101h=Hinweis"}));
  writer.Reset();

  // The loader closed its handle: the file can now be opened exclusively.
  win::UniqueHandle exclusive(
      CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(exclusive) << "the language file is still open";
}

TEST(LanguageBlockWin, OwnRunningProgramOpensAndHasNoBlock) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  TextLines lines = {u"bleibt"};
  EXPECT_FALSE(LoadLanguageBlock(FromW(self), lines, true, false));
  EXPECT_EQ(lines, TextLines{u"bleibt"});
}

// OutputDebugString raises a debug-print exception that a vectored handler
// sees before the system's own handler swallows it.
std::vector<std::string> debuggerOutput;

LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    debuggerOutput.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
  } else if (record->ExceptionCode == 0x4001000A /* wide form */ && record->NumberParameters >= 2) {
    debuggerOutput.push_back(
        TextToUtf8(FromW(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]))) + " (wide)");
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(DebugLogWin, TheInstalledSinkWritesOneLineToTheDebuggerOutput) {
  const DebugSink saved = DebugLog;
  const int32_t savedLevel = DebugLevel;
  debuggerOutput.clear();
  void* handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
  ASSERT_NE(handler, nullptr);
  StartDebugLog({u"x", u"/debug=5"});
  DebugLog(9, 0, u"Probe 123");
  RemoveVectoredExceptionHandler(handler);
  DebugLog = saved;
  DebugLevel = savedLevel;

  // A system that sends both forms gives each line twice: keep the first form.
  std::vector<std::string> lines;
  for (const std::string& s : debuggerOutput) {
    const bool wide = s.size() > 7 && s.compare(s.size() - 7, 7, " (wide)") == 0;
    if (!wide || debuggerOutput.size() == 2) lines.push_back(wide ? s.substr(0, s.size() - 7) : s);
  }
  ASSERT_EQ(lines.size(), 2u);
  const std::string expected[] = {" [3] Debuglevel switched to : 5", " [9] Probe 123"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.size(), 12 + expected[i].size()) << line;
    EXPECT_EQ(line.substr(12), expected[i]) << "one line, no line end: " << line;
    for (size_t dot : {2u, 5u, 8u}) EXPECT_EQ(line[dot], '.') << line;
  }
}

}  // namespace

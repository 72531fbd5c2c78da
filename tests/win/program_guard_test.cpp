// Nothing ends either program without a word: an error that reaches the top
// of the program (here: its window cannot be made, as when the desktop heap
// or the handle quota is used up) ends in a German error box, or its log
// line when boxes are suppressed, and an exit code of the documented table.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SetupStart.h"
#include "Ui.h"
#include "UninstallStart.h"
#include "WindowClasses.h"
#include "support/Files.h"

using namespace testsupport;

namespace {

HHOOK g_hook = nullptr;

// The system's own way to refuse a window: a CBT hook that says no to
// every window of the programs' form class.
LRESULT CALLBACK RefuseForms(int Code, WPARAM W, LPARAM L) {
  if (Code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(L)->lpcs;
    if (!IS_INTRESOURCE(create->lpszClass) && lstrcmpiW(create->lpszClass, ui::detail::kFormClass) == 0) return 1;
  }
  return CallNextHookEx(g_hook, Code, W, L);
}

TEST(ProgramGuard, AWindowThatCannotBeMadeEndsEitherProgramWithAWordAndCodeOne) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  struct Case {
    const char* Name;
    std::function<int(TextView)> Program;
    const char16_t* Words;
  };
  const Case cases[] = {
      {"setup", [](TextView A) { return setup::RunSetupProgram(A); }, u"Das Setup"},
      {"uninstaller", [](TextView A) { return uninstall::RunUninstallProgram(A); }, u"Die Deinstallation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder(u"guard-");
    const Text log = folder.Path() + u"guard.log";
    g_hook = SetWindowsHookExW(WH_CBT, RefuseForms, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    const int code = c.Program(u"/SUPPRESSMSGBOXES /LOG=\"" + log + u"\"");
    UnhookWindowsHookEx(g_hook);

    EXPECT_EQ(code, 1);
    const std::string text = ReadBytes(log);
    const std::string box = "Meldung (Fehler, unterdr\xC3\xBC" "ckt): " + TextToUtf8(c.Words) +
                            " wurde wegen eines Fehlers beendet:";
    EXPECT_NE(text.find(box), std::string::npos) << text;
    EXPECT_NE(text.find("Es wurde nichts ver\xC3\xA4ndert."), std::string::npos) << text;
    EXPECT_NE(text.find("Ende, R\xC3\xBC" "ckgabewert 1"), std::string::npos) << text;
  }
}

}  // namespace

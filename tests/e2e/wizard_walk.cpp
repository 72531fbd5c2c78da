// wizard_walk: walks the setup's wizard page by page with the driver and
// saves a screenshot of each page, then cancels the setup.
//   wizard_walk SETUP.EXE SCREENSHOT_FOLDER
// Exit code 0 when every page came up as expected.
#include <cstdio>
#include <string>

#include "Driver.h"

namespace {

bool Page(e2e::App& App, const std::wstring& Title, const std::wstring& Folder, const wchar_t* Shot) {
  if (!App.WaitFor([&] { return App.Text(L"laStepDisplay") == Title; }, 15000)) {
    std::fwprintf(stderr, L"wizard_walk: page \"%ls\" did not come up\n", Title.c_str());
    return false;
  }
  App.Sync();
  const std::wstring path = Folder + Shot;
  const bool ok = App.Screenshot(path);
  std::wprintf(L"%ls %ls\n", ok ? L"saved" : L"FAILED", path.c_str());
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fwprintf(stderr, L"usage: wizard_walk SETUP.EXE SCREENSHOT_FOLDER\n");
    return 2;
  }
  std::wstring folder = argv[2];
  if (folder.back() != L'\\') folder += L'\\';
  CreateDirectoryW(folder.c_str(), nullptr);
  e2e::App app;
  if (!app.Start(argv[1]) || !app.MainWindow()) {
    std::fwprintf(stderr, L"wizard_walk: the setup did not start\n");
    return 1;
  }
  bool ok = app.WaitFor([&] { return app.Caption().rfind(L"Addon ", 0) == 0; }, 20000) &&
            Page(app, L"Willkommen", folder, L"setup-page1.png") && app.Click(L"btWeiter") &&
            app.Click(L"rbAccept") && Page(app, L"Lizenzvereinbarung", folder, L"setup-page2.png") &&
            app.Click(L"btWeiter") && Page(app, L"Hinweise", folder, L"setup-page3.png") && app.Click(L"btWeiter") &&
            Page(app, L"Einstellungen", folder, L"setup-page6.png");
  if (ok) {
    if (e2e::Box box = app.CurrentBox()) {
      std::fwprintf(stderr, L"wizard_walk: the settings page reports: %ls\n", box.Message.c_str());
      ok = false;
    }
  }
  ok = ok && app.Click(L"btWeiter") && Page(app, L"Installationsfortschritt", folder, L"setup-page7.png");
  // Leave without installing: cancel and confirm.
  if (app.Click(L"btAbbrechen"))
    if (e2e::Box box = app.WaitBox()) app.Answer(box, IDYES);
  app.WaitExit(10000);
  return ok ? 0 : 1;
}

// Walks the add-on's setup or uninstaller through its real window, as a
// user would, and saves a screenshot of every page.
//
//   demo-driver install   SETUP_EXE     SHOT_FOLDER
//   demo-driver uninstall UNINSTALL_EXE SHOT_FOLDER
//   demo-driver wizard    SETUP_EXE     SHOT_FOLDER   (the pages only, then
//                                                    cancels; setup-pageN.png)
//   demo-driver registry  KEY...        (text values, 32-bit view of HKLM)
//
// Prints each step; exits with 0 when the program reported success (the
// wizard: when every page came up).
#include <cstdio>
#include <string>

#include "GuiDriver.h"

namespace {

// A UTF-16 unit needs at most three bytes in UTF-8, plus one for the final zero. The length -1
// makes the call convert and count that zero, which is taken off again: "Zurück" gets 19 bytes of
// room, the call returns 8, and 7 remain.
std::string Utf8(const std::wstring& S) {
  std::string out(S.size() * 3 + 1, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, S.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                                 nullptr) - 1);
  return out;
}

void Say(const std::wstring& S) {
  std::printf("  %s\n", Utf8(S).c_str());
  // Shows each step at once, also when the output goes to a file or a pipe.
  std::fflush(stdout);
}

// Returns false in every case, so a caller can report and give up in one statement.
bool Fail(const std::wstring& S) {
  std::printf("demo-driver: %s\n", Utf8(S).c_str());
  return false;
}

// Keeps a reference to the App, which must therefore outlive it; the callers declare the App
// first. The folder must end with a backslash, since Shot puts the file name right behind it.
class Walk {
 public:
  Walk(gui::App& A, std::wstring Shots) : app_(A), shots_(std::move(Shots)) {}

  bool WaitText(const wchar_t* Control, const std::wstring& Value, DWORD TimeoutMs = 30000) {
    // A control that is not there yet reads as "<name fehlt>", which simply does not match, so the
    // wait goes on until the page appears or the time is up.
    return app_.WaitFor([&] { return app_.Text(Control) == Value; }, TimeoutMs);
  }
  bool Click(const wchar_t* Control, DWORD TimeoutMs = 30000) {
    // The caption is read before the click, because the click may change it or close the window.
    Say(L"Klick auf \"" + app_.Text(Control) + L"\"");
    return app_.Click(Control, TimeoutMs);
  }
  void Shot(const std::wstring& Name) {
    app_.Sync();
    Sleep(300);
    // A screenshot that fails is left out of the output but does not stop the walk.
    if (app_.Screenshot(shots_ + Name + L".png")) Say(L"Bildschirmfoto " + Name + L".png");
  }

 private:
  gui::App& app_;
  std::wstring shots_;
};

bool Install(const std::wstring& Program, const std::wstring& Shots) {
  gui::App app;
  if (!app.Start(Program) || !app.MainWindow()) return Fail(L"das Setup startet nicht");
  Walk walk(app, Shots);
  // rfind with position 0 only looks at the beginning, so this tests for a prefix.
  if (!app.WaitFor([&] { return app.Caption().rfind(L"Addon ", 0) == 0; }, 30000)) return Fail(L"kein Fenster");
  Say(L"Fenster: " + app.Caption());
  walk.Shot(L"setup-1-willkommen");
  if (!walk.Click(L"btWeiter") || !walk.WaitText(L"laStepDisplay", L"Lizenzvereinbarung")) return Fail(L"Lizenzseite");
  walk.Shot(L"setup-2-lizenz");
  // Click returns false for a control that is missing, hidden or disabled, so the chain stops at
  // the first step that the page does not allow.
  if (!walk.Click(L"rbAccept") || !walk.Click(L"btWeiter") || !walk.WaitText(L"laStepDisplay", L"Hinweise"))
    return Fail(L"Hinweisseite");
  walk.Shot(L"setup-3-hinweise");
  if (!walk.Click(L"btWeiter") || !walk.WaitText(L"laStepDisplay", L"Einstellungen")) return Fail(L"Einstellungen");
  Say(L"Zielverzeichnis: " + app.Text(L"LeDestination"));
  Say(L"Benötigt: " + app.Text(L"leBenoetigt") + L", frei: " + app.Text(L"leFrei"));
  walk.Shot(L"setup-4-einstellungen");
  // This page is recognized by the new caption of the button that the next click needs, not by the
  // step title.
  if (!walk.Click(L"btWeiter") || !walk.WaitText(L"btWeiter", L"&Starten")) return Fail(L"Fortschrittsseite");
  walk.Shot(L"setup-5-fortschritt");
  // Click waits until the button's handler has returned, which can take as long as the
  // installation, hence the two minutes. Its result is not used; the text in laSetupRslt decides.
  walk.Click(L"btWeiter", 120000);
  if (!app.WaitFor([&] { return !app.Text(L"laSetupRslt").empty(); }, 120000)) return Fail(L"kein Ergebnis");
  const std::wstring result = app.Text(L"laSetupRslt");
  Say(L"Ergebnis: " + result);
  walk.Shot(L"setup-6-ergebnis");
  walk.Click(L"btWeiter");
  app.WaitExit(30000);
  // The text was read before the last click, as the window may be gone by now. Every other wording
  // counts as a failure and leads to exit code 1.
  return result == L"Installation erfolgreich fertig gestellt.";
}

bool Uninstall(const std::wstring& Program, const std::wstring& Shots) {
  gui::App app;
  if (!app.Start(Program) || !app.MainWindow()) return Fail(L"der Uninstaller startet nicht");
  Walk walk(app, Shots);
  if (!app.WaitFor([&] { return !app.Text(L"StaticText2").empty(); }, 30000)) return Fail(L"kein Fenster");
  Say(L"Willkommensseite: " + app.Text(L"StaticText2"));
  walk.Shot(L"uninstall-1-willkommen");
  if (!walk.Click(L"btWeiter") || !walk.WaitText(L"btWeiter", L"&Fertigstellen")) return Fail(L"Fortschrittsseite");
  walk.Click(L"btWeiter", 120000);
  if (!app.WaitFor([&] { return !app.Text(L"laStep3").empty(); }, 120000)) return Fail(L"kein Ergebnis");
  const std::wstring result = app.Text(L"laStep3");
  Say(L"Ergebnis: " + result);
  walk.Shot(L"uninstall-2-ergebnis");
  walk.Click(L"btWeiter");
  app.WaitExit(30000);
  // Only the beginning has to match; whatever follows it is accepted.
  return result.rfind(L"Deinstallation von", 0) == 0;
}

// The wizard's pages one by one with a screenshot each (the names that
// docs/ uses), then cancel and confirm.
bool WizardPage(gui::App& App, const std::wstring& Title, const std::wstring& Shots, const wchar_t* Name) {
  if (!App.WaitFor([&] { return App.Text(L"laStepDisplay") == Title; }, 15000)) {
    return Fail(L"die Seite \"" + Title + L"\" erscheint nicht");
  }
  App.Sync();
  // Name brings its own ".png" here, unlike the names given to Walk::Shot.
  const bool ok = App.Screenshot(Shots + Name);
  Say((ok ? L"Bildschirmfoto " : L"FEHLER beim Bildschirmfoto ") + std::wstring(Name));
  return ok;
}

bool Wizard(const std::wstring& Program, const std::wstring& Shots) {
  gui::App app;
  if (!app.Start(Program) || !app.MainWindow()) return Fail(L"das Setup startet nicht");
  // The chain stops at the first step that fails, and the later pages are then not tried. The
  // licence is accepted before its screenshot, so the picture shows the choice made.
  bool ok = app.WaitFor([&] { return app.Caption().rfind(L"Addon ", 0) == 0; }, 20000) &&
            WizardPage(app, L"Willkommen", Shots, L"setup-page1.png") && app.Click(L"btWeiter") &&
            app.Click(L"rbAccept") && WizardPage(app, L"Lizenzvereinbarung", Shots, L"setup-page2.png") &&
            app.Click(L"btWeiter") && WizardPage(app, L"Hinweise", Shots, L"setup-page3.png") &&
            app.Click(L"btWeiter") && WizardPage(app, L"Einstellungen", Shots, L"setup-page6.png");
  if (ok) {
    // A box here would disable the window and make the next click fail without a reason, so its
    // message is printed instead.
    if (gui::Box box = app.CurrentBox()) ok = Fail(L"die Einstellungsseite meldet: " + box.Message);
  }
  ok = ok && app.Click(L"btWeiter") && WizardPage(app, L"Installationsfortschritt", Shots, L"setup-page7.png");
  // Leave without installing: cancel and confirm.
  if (app.Click(L"btAbbrechen"))
    if (gui::Box box = app.WaitBox()) app.Answer(box, IDYES);
  // Reached after a failed page as well. The result is not needed: what still runs after ten
  // seconds is ended by App's destructor.
  app.WaitExit(10000);
  return ok;
}

// The text values of a key in the 32-bit view of HKEY_LOCAL_MACHINE.
bool PrintKey(const std::wstring& Key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    Say(L"HKLM\\" + Key + L": nicht vorhanden");
    return false;
  }
  Say(L"HKLM\\" + Key);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    wchar_t value[1024] = {};
    // Both lengths are overwritten by each call and so are set anew in every round. The size
    // leaves out the last character of the zeroed buffer, so a value stored without a final zero
    // still ends properly: 2046 of 2048 bytes are offered.
    DWORD nameLength = 256, size = sizeof value - sizeof(wchar_t), type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
        ERROR_SUCCESS)
      break;
    // Values of other types are passed over without a line.
    if (type == REG_SZ) Say(L"    " + std::wstring(name) + L" = " + value);
  }
  RegCloseKey(key);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"registry") {
    bool all = true;
    // PrintKey stands before the && so that the remaining keys are still printed after one is
    // missing.
    for (int i = 2; i < argc; ++i) all = PrintKey(argv[i]) && all;
    return all ? 0 : 1;
  }
  if (argc != 4) {
    std::printf("usage: demo-driver install|uninstall|wizard PROGRAM SHOT_FOLDER\n"
                "       demo-driver registry KEY...   (below HKLM, 32-bit view)\n");
    return 2;
  }
  const std::wstring command = argv[1];
  std::wstring shots = argv[3];
  // File names are appended directly: "C:\shots" must become "C:\shots\" to give
  // "C:\shots\setup-page1.png".
  if (shots.back() != L'\\') shots += L'\\';
  // Fails when the folder is already there, which does no harm, so the result is ignored.
  CreateDirectoryW(shots.c_str(), nullptr);
  bool ok = false;
  if (command == L"install") ok = Install(argv[2], shots);
  else if (command == L"uninstall") ok = Uninstall(argv[2], shots);
  else if (command == L"wizard") ok = Wizard(argv[2], shots);
  else return 2;
  // 1 means that the walk failed, 2 that the command line was wrong.
  return ok ? 0 : 1;
}

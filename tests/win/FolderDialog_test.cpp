#include "FolderDialog.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// What the driver saw in the dialog before pressing its button.
struct DialogSeen {
  bool Found = false;
  bool TitleShown = false;
  bool NewFolderButton = false;  // a visible button besides OK and Cancel
};

HWND FindOwnDialog() {
  struct Search {
    DWORD Process;
    HWND Found;
  } search{GetCurrentProcessId(), nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (process == s->Process && IsWindowVisible(window) && std::wstring(className) == L"#32770") {
          s->Found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Waits for the folder dialog of this process, looks at it and presses the
// button with the given ID (IDOK or IDCANCEL).
void DriveDialog(int ButtonId, const Text& Title, DialogSeen& Seen) {
  HWND dialog = nullptr;
  for (int i = 0; i < 200 && dialog == nullptr; ++i) {
    Sleep(50);
    dialog = FindOwnDialog();
  }
  if (dialog == nullptr) return;
  Seen.Found = true;
  Sleep(300);  // let the tree fill and the selection settle
  struct Look {
    Text Title;
    DialogSeen* Seen;
  } look{Title, &Seen};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* l = reinterpret_cast<Look*>(data);
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        const int id = GetDlgCtrlID(child);
        if (FromW(text) == l->Title) l->Seen->TitleShown = true;
        if (std::wstring(className) == L"Button" && id != IDOK && id != IDCANCEL && IsWindowVisible(child)) {
          l->Seen->NewFolderButton = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&look));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ButtonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, ButtonId)));
}

class FolderDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs a display (DISPLAY)";
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    oleReady_ = true;
  }
  void TearDown() override {
    if (oleReady_) OleUninitialize();
  }

  // Opens the dialog and lets a helper thread press ButtonId.
  Text Browse(const Text& Title, const Text& Initial, bool AllowNewFolder, int ButtonId, DialogSeen& Seen) {
    Seen = DialogSeen();
    std::thread driver(DriveDialog, ButtonId, Title, std::ref(Seen));
    const Text chosen = BrowseForFolder(Title, Initial, AllowNewFolder);
    driver.join();
    return chosen;
  }

  // As Browse with OK, trying once more when the preselection was not taken
  // (seen on the very first dialog in a fresh Wine prefix).
  Text BrowseOk(const Text& Title, const Text& Initial, const Text& Expected, bool AllowNewFolder, DialogSeen& Seen) {
    Text chosen = Browse(Title, Initial, AllowNewFolder, IDOK, Seen);
    if (chosen != Expected) chosen = Browse(Title, Initial, AllowNewFolder, IDOK, Seen);
    return chosen;
  }

  bool oleReady_ = false;
};

TEST_F(FolderDialogTest, OkReturnsThePreselectedFolderWithoutBackslash) {
  ScratchFolder folder(u"Zielordner Ä ");
  const Text expected = folder.Path().substr(0, folder.Path().size() - 1);
  DialogSeen seen;
  const Text chosen = BrowseOk(u"Zielverzeichnis wählen", folder.Path(), expected, true, seen);
  ASSERT_TRUE(seen.Found);
  EXPECT_EQ(U8(chosen), U8(expected));
  EXPECT_TRUE(seen.TitleShown);
  EXPECT_TRUE(seen.NewFolderButton);
}

TEST_F(FolderDialogTest, DriveRootKeepsItsBackslash) {
  DialogSeen seen;
  EXPECT_EQ(U8(BrowseOk(u"Laufwerk", u"C:\\", u"C:\\", true, seen)), "C:\\");
  ASSERT_TRUE(seen.Found);
}

TEST_F(FolderDialogTest, CancelGivesEmptyText) {
  ScratchFolder folder;
  DialogSeen seen;
  EXPECT_EQ(U8(Browse(u"Abbrechen", folder.Path(), true, IDCANCEL, seen)), "");
  ASSERT_TRUE(seen.Found);
}

TEST_F(FolderDialogTest, NoNewFolderButtonWhenNotAllowed) {
  ScratchFolder folder;
  const Text expected = folder.Path().substr(0, folder.Path().size() - 1);
  DialogSeen seen;
  EXPECT_EQ(U8(BrowseOk(u"Quelle", folder.Path(), expected, false, seen)), U8(expected));
  ASSERT_TRUE(seen.Found);
  EXPECT_FALSE(seen.NewFolderButton);
}

TEST_F(FolderDialogTest, EmptyInitialFolderOpensWithoutPreselection) {
  ScratchFolder folder;
  DialogSeen seen;
  const Text expected = folder.Path().substr(0, folder.Path().size() - 1);
  ASSERT_EQ(U8(BrowseOk(u"Erst", folder.Path(), expected, true, seen)), U8(expected));
  // The earlier folder is not selected again: the dialog starts at its
  // default place.
  const Text chosen = Browse(u"Ohne Vorauswahl", u"", true, IDOK, seen);
  ASSERT_TRUE(seen.Found);
  EXPECT_NE(U8(chosen), U8(expected));
}

}  // namespace

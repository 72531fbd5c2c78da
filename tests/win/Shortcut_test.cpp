/*
 * Creates shell links on the running system and reads them back, checking the file name, the
 * stored properties, the returned path and the line added to the uninstall script. The fixture
 * keeps COM up and builds a target file and a link folder in a scratch directory; each test then
 * calls the plain or the logged form, and LoadLink asks the shell what was really saved. Other
 * cases take the folder from the registry, give none at all, or name one that does not exist. The
 * last test stands outside the fixture because it needs a thread without COM.
 */
#include "system/Shortcut.h"
#include "system/Shortcut.win.h"
#include "record/RecordedShortcut.win.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "text/AppError.h"
#include "system/Registry.h"
#include "system/Registry.win.h"
#include "text/PathText.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// What a saved link holds, read back through the shell.
struct LinkContents {
  Text Target, WorkingDir, Arguments, Description;
};

// Needs COM on the calling thread. Returns false when the link object cannot be created or the
// file cannot be loaded, and Out is written only after both have worked.
bool LoadLink(const Text& Path, LinkContents& Out) {
  win::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid()))) {
    return false;
  }
  win::ComPtr<IPersistFile> file = link.As<IPersistFile>(IID_IPersistFile);
  if (!file || FAILED(file->Load(W(Path), STGM_READ))) return false;
  wchar_t buffer[1024];
  // The buffer is emptied before each getter, so one that writes nothing yields an empty text and
  // not the property read before it.
  buffer[0] = 0;
  link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH);
  Out.Target = FromW(buffer);
  buffer[0] = 0;
  link->GetWorkingDirectory(buffer, 1024);
  Out.WorkingDir = FromW(buffer);
  buffer[0] = 0;
  link->GetArguments(buffer, 1024);
  Out.Arguments = FromW(buffer);
  buffer[0] = 0;
  link->GetDescription(buffer, 1024);
  Out.Description = FromW(buffer);
  return true;
}

// Reads the folder from the user's registry, a source apart from the code under test. An empty
// text means that the key could not be opened.
Text UserShellFolder(const Text& Name) {
  TRegistry registry(RegistryAccess32, HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) {
    return Text();
  }
  return registry.ReadString(Name);
}

class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Usable());
    // The dot inside "V1.3" is deliberate: it shows which part of a name is treated as an
    // extension. The umlaut puts the path beyond ASCII.
    Target = folder_.Path() + u"Daten Ä\\Handbuch V1.3.pdf";
    ASSERT_TRUE(CreateDirectoryW(W(folder_.Path() + u"Daten Ä"), nullptr));
    WriteBytes(Target, "%PDF-1.4\n");
    Links = folder_.Path() + u"Startmenü Gruppe";
    ASSERT_TRUE(CreateDirectoryW(W(Links), nullptr));
  }

  // A member, so that COM stays up for the whole test body, LoadLink included.
  win::ComScope com_;
  ScratchFolder folder_;
  Text Target;
  Text Links;  // without trailing backslash
};

TEST_F(ShortcutTest, LinkInNamedFolderCarriesEveryProperty) {
  Text linkPath;
  CreateShortcut(Target, u"Anleitung V1.3", LinkInFolder, Links, u"C:\\Arbeit", u"/zeige \"Seite 2\"",
                 u"Das Handbuch", linkPath);
  // Whatever follows the last dot of the given name is replaced by ".lnk", so "Anleitung V1.3"
  // loses its ".3".
  EXPECT_EQ(linkPath, Links + u"\\Anleitung V1.lnk");
  ASSERT_TRUE(IsFile(linkPath));
  LinkContents link;
  ASSERT_TRUE(LoadLink(linkPath, link));
  EXPECT_EQ(U8(link.Target), U8(Target));
  EXPECT_EQ(U8(link.WorkingDir), "C:\\Arbeit");
  EXPECT_EQ(U8(link.Arguments), "/zeige \"Seite 2\"");
  EXPECT_EQ(U8(link.Description), "Das Handbuch");
}

TEST_F(ShortcutTest, EmptyNameAndWorkingFolderComeFromTheTarget) {
  Text linkPath;
  CreateShortcut(Target, u"", LinkInFolder, Links + u"\\", u"", u"", u"", linkPath);
  EXPECT_EQ(linkPath, Links + u"\\Handbuch V1.3.lnk");  // one backslash, not two
  LinkContents link;
  ASSERT_TRUE(LoadLink(linkPath, link));
  // The derived working folder keeps its trailing backslash, while a given one such as "C:\Arbeit"
  // is stored as it was passed.
  EXPECT_EQ(U8(link.WorkingDir), U8(folder_.Path() + u"Daten Ä\\"));
  EXPECT_EQ(link.Arguments, u"");
  EXPECT_EQ(link.Description, u"");
}

TEST_F(ShortcutTest, LoggedFormRecordsTheLinkForDeletion) {
  UninstallScript script;
  script.Append(u"rmDir;C:\\vorher\\");
  Text linkPath = u"C:\\alt\\stale.lnk";  // what the caller left there is not kept
  CreateShortcutLogged(Target, u"Handbuch.lnk", LinkInFolder, Links, u"", u"", u"", script, linkPath);
  EXPECT_EQ(linkPath, Links + u"\\Handbuch.lnk");
  // One line was there before the call and one is new. The size is asserted first because the next
  // line indexes entry 1.
  ASSERT_EQ(script.Lines().size(), 2u);
  EXPECT_EQ(U8(script.Lines()[1]), U8(u"Delete;" + Links + u"\\Handbuch.lnk"));
  EXPECT_TRUE(IsFile(linkPath));

  // A target that does not exist still gives a link and its record.
  CreateShortcutLogged(folder_.Path() + u"fehlt.pdf", u"", LinkInFolder, Links, u"", u"", u"", script, linkPath);
  EXPECT_TRUE(IsFile(Links + u"\\fehlt.lnk"));
  EXPECT_EQ(U8(script.Lines()[2]), U8(u"Delete;" + Links + u"\\fehlt.lnk"));
}

TEST_F(ShortcutTest, NoFolderMeansNoLinkAndAnErrorRecord) {
  UninstallScript script;
  // An unknown location code, and code 4 without a folder.
  for (const uint8_t location : {uint8_t{7}, uint8_t{255}, uint8_t{LinkInFolder}}) {
    SCOPED_TRACE(location);
    Text linkPath = u"unverändert";
    // Without a folder the two forms differ: the plain one leaves linkPath alone, the logged one
    // empties it and appends an error record.
    CreateShortcut(Target, u"x", location, u"", u"", u"", u"", linkPath);
    EXPECT_EQ(U8(linkPath), "unverändert");
    CreateShortcutLogged(Target, u"x", location, u"", u"", u"", u"", script, linkPath);
    EXPECT_EQ(linkPath, u"");
    EXPECT_EQ(U8(script.Lines().back()), "CreateError;3;");
  }
  // An empty folder joined to the name would give "\x.lnk", a file in the root of the current
  // drive.
  EXPECT_FALSE(IsFile(u"\\x.lnk"));
}

TEST_F(ShortcutTest, QuickLaunchWithoutRegistryValueIsAnError) {
  // Wine's prefix has no quick-launch entry; the key is created when missing.
  TRegistry registry(RegistryAccess32, HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\MicroSoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups", true));
  // With the value present the call would make a real link in the user's quick-launch folder, so
  // the test steps aside.
  if (registry.ValueExists(u"Quick Launch")) GTEST_SKIP() << "this system has a quick-launch folder";
  UninstallScript script;
  Text linkPath;
  CreateShortcutLogged(Target, u"", LinkInQuickLaunch, u"", u"", u"", u"", script, linkPath);
  EXPECT_EQ(linkPath, u"");
  ASSERT_EQ(script.Lines().size(), 1u);
  EXPECT_EQ(U8(script.Lines()[0]), "CreateError;3;");
}

TEST_F(ShortcutTest, UserShellFoldersReceiveLinksAndOptionalSubFolders) {
  struct Case {
    uint8_t Location;
    const char16_t* Value;
  };
  for (const Case& c : {Case{LinkOnDesktop, u"Desktop"}, Case{LinkInSendTo, u"SendTo"},
                        Case{LinkInStartMenu, u"Start Menu"}}) {
    SCOPED_TRACE(U8(c.Value));
    const Text shellFolder = UserShellFolder(c.Value);
    ASSERT_FALSE(shellFolder.empty());
    EXPECT_EQ(ShellFolderForLocation(c.Location), WithSeparator(shellFolder));

    // These links go into the user's real shell folders. The process ID keeps the name apart from
    // existing links and from other runs.
    const Text name = u"Addon Test " + UIntToText(GetCurrentProcessId());
    Text linkPath;
    CreateShortcut(Target, name, c.Location, u"", u"", u"", u"", linkPath);
    EXPECT_EQ(linkPath, WithSeparator(shellFolder) + name + u".lnk");
    EXPECT_TRUE(IsFile(linkPath));
    // The scratch folder's cleanup does not reach this place, so each link is deleted by hand.
    DeleteFileW(W(linkPath));

    // A sub-folder below the shell folder, when it exists.
    const Text sub = name + u" Ordner";
    ASSERT_TRUE(CreateDirectoryW(W(WithSeparator(shellFolder) + sub), nullptr));
    CreateShortcut(Target, name, c.Location, sub, u"", u"", u"", linkPath);
    EXPECT_EQ(linkPath, WithSeparator(shellFolder) + sub + u"\\" + name + u".lnk");
    LinkContents link;
    EXPECT_TRUE(LoadLink(linkPath, link));
    EXPECT_EQ(link.Target, Target);
    DeleteFileW(W(linkPath));
    // RemoveDirectoryW removes only an empty folder, so the link inside has to go first.
    RemoveDirectoryW(W(WithSeparator(shellFolder) + sub));
  }
}

TEST_F(ShortcutTest, MissingSubFolderIsNotDetected) {
  // The save fails, but the path is still handed back and recorded.
  UninstallScript script;
  Text linkPath;
  CreateShortcutLogged(Target, u"n", LinkInFolder, Links + u"\\fehlt", u"", u"", u"", script, linkPath);
  EXPECT_EQ(linkPath, Links + u"\\fehlt\\n.lnk");
  EXPECT_FALSE(IsFile(linkPath));
  EXPECT_EQ(script.Lines().back(), u"Delete;" + linkPath);
}

TEST(CreateShortcutWithoutCom, RaisesThePlatformError) {
  // A thread without COM cannot create the shell link object.
  struct Result {
    bool Raised = false;
    Text Message;
  } result;
  // COM is set up per thread, so a new thread lacks it even while other tests use it on theirs.
  // The exception is caught inside the thread function, since it must not leave it, and the
  // outcome travels back through result.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* r = static_cast<Result*>(p);
        Text linkPath;
        try {
          CreateShortcut(u"C:\\a.pdf", u"", LinkInFolder, u"C:\\", u"", u"", u"", linkPath);
        } catch (const AppError& e) {
          r->Raised = true;
          r->Message = e.Message();
        }
        return 0;
      },
      &result, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // result lives on this stack and is written by the thread, so the wait must come before any read
  // of it and before the function ends.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(result.Raised);
  // rfind with start 0 can match only at the very beginning, so this is a prefix test; the code
  // that follows is left open.
  EXPECT_EQ(result.Message.rfind(u"Systemfehler. Code: ", 0), 0u);
}

}  // namespace

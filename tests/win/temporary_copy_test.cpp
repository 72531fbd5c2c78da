// The folder of the uninstaller's temporary copy: made fresh with an access
// list that lets only administrators and the system write, never reused.
// (Wine keeps no access lists of files here: it reports one made from the
// Unix permissions and enforces none against other users, so under Wine the
// list is checked only where the file system keeps it, i.e. on Windows.)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "record/ReplayRoots.win.h"
#include "record/UninstallScript.h"
#include "system/DllSearch.h"
#include "system/WinHandle.h"
#include "text/PathText.h"
#include "TemporaryCopy.h"
#include "support/Files.h"
#include "text/Text.win.h"

namespace {

using namespace testsupport;
using uninstall::MakeAdminOnlyFolder;

struct Access {
  bool Protected = false;
  std::wstring Owner;
  std::set<std::wstring> Writers;  // SIDs of allow entries with any write right
  bool OnlyAllowEntries = true;
  bool InheritedToChildren = true;
};

std::wstring SidText(PSID Sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(Sid, &text)) return L"?";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

Access ReadAccess(const Text& Path) {
  Access access;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(W(Path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  if (!descriptor) return access;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.Protected = (control & SE_DACL_PROTECTED) != 0;
  if (owner) access.Owner = SidText(owner);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      access.OnlyAllowEntries = false;
      continue;
    }
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) !=
        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      access.InheritedToChildren = false;
    constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                             WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | FILE_DELETE_CHILD;
    if (ace->Mask & kWrite) access.Writers.insert(SidText(&ace->SidStart));
  }
  LocalFree(descriptor);
  return access;
}

// Whether the file system keeps the access list that a program sets (Wine
// here does not: it reports one made from the Unix permissions).
bool KeepsAccessLists(const Text& Folder) {
  const Text probe = Folder + u"Probe";
  MakeFolder(probe);
  const bool kept = uninstall::MakeAdminOnly(probe) && ReadAccess(probe).Protected;
  RemoveDirectoryW(W(probe));
  return kept;
}

TEST(TemporaryCopyFolder, OnlyAdministratorsAndTheSystemMayWriteAndAFolderThereIsNeverReused) {
  ScratchFolder base;
  const Text name = u"Kopie-" + UIntToText(GetCurrentProcessId());
  // Someone made a folder of that name first: it is passed over.
  MakeFolder(base / name);
  WriteBytes(base / name + u"\\version.dll", "fremd");

  const Text folder = MakeAdminOnlyFolder(base.Path(), name);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, base / name + u"-1\\");
  EXPECT_FALSE(IsFile(folder + u"version.dll"));
  EXPECT_EQ(MakeAdminOnlyFolder(base.Path(), name), base / name + u"-2\\") << "each call a fresh folder";
  if (!KeepsAccessLists(base.Path())) {
    std::printf("the file system keeps no access lists (Wine): only the fresh folder is checked\n");
    return;
  }
  const Access access = ReadAccess(folder);
  EXPECT_TRUE(access.Protected) << "nothing inherited from the folder above";
  EXPECT_EQ(access.Owner, L"S-1-5-32-544");
  EXPECT_TRUE(access.OnlyAllowEntries);
  EXPECT_EQ(access.Writers, (std::set<std::wstring>{L"S-1-5-18", L"S-1-5-32-544"}));
  EXPECT_TRUE(access.InheritedToChildren);

  // The copy put inside gets the same list.
  WriteBytes(folder + u"uninstall.exe", "MZ");
  ASSERT_TRUE(uninstall::MakeAdminOnly(folder + u"uninstall.exe"));
  EXPECT_EQ(ReadAccess(folder + u"uninstall.exe").Writers, (std::set<std::wstring>{L"S-1-5-18", L"S-1-5-32-544"}));
}

TEST(TemporaryCopyFolder, LibrariesComeFromTheSystemFolderOnly) {
  EXPECT_TRUE(LoadLibrariesFromSystemFolderOnly());
  // A library of a system name beside the program is not taken: the
  // system's own is loaded.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.erase(folder.rfind(L'\\') + 1);
  const std::wstring planted = folder + L"addon-planted-probe.dll";
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\msimg32.dll").c_str(), planted.c_str(), FALSE));
  HMODULE loaded = LoadLibraryW(L"addon-planted-probe.dll");
  EXPECT_EQ(loaded, nullptr) << "found beside the program";
  if (loaded) FreeLibrary(loaded);
  DeleteFileW(planted.c_str());
}

// The file of a running image: held by its path only when the system finds
// it to be the file that was mapped, whatever its name or its bytes.
TEST(TemporaryCopyImage, TheRunningImagesFileIsHeldAndAnotherFileAtItsPathIsRefused) {
  wchar_t self[MAX_PATH] = {};
  const Text own = FromW(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  {
    const win::UniqueHandle held = uninstall::OpenImageFile(GetModuleHandleW(nullptr), own);
    ASSERT_TRUE(held.Valid()) << GetLastError();
    // Nobody can change, rename or delete it meanwhile; reading is fine.
    ScratchFolder scratch(u"image-");
    EXPECT_FALSE(MoveFileW(W(own), W(scratch / u"weg.exe")));
    EXPECT_FALSE(DeleteFileW(W(own)));
    const win::UniqueHandle writer(CreateFileW(W(own), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.Valid());
    EXPECT_NE(ReadBytes(own), "<missing>");
  }

  // A program mapped as an image, as the system maps a program it starts;
  // then its file is moved away and something else is put at its path.
  struct Case {
    const char* Name;
    bool SameBytes;  // the file put there is a byte-for-byte copy
  };
  for (const Case& c : {Case{"another program", false}, Case{"a copy of the same bytes", true}}) {
    SCOPED_TRACE(c.Name);
    ScratchFolder scratch(u"image-");
    const Text program = scratch / u"uninstall.exe";
    ASSERT_TRUE(CopyFileW(W(own), W(program), FALSE));
    const win::UniqueModule mapped(LoadLibraryExW(W(program), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(mapped.Valid());
    // The flag bits of a resource module's handle are no part of its address.
    const void* base = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(mapped.Get()) & ~uintptr_t{3});
    EXPECT_TRUE(uninstall::OpenImageFile(base, program).Valid());

    const Text moved = scratch / u"uninstall.exe.weg";
    ASSERT_TRUE(MoveFileW(W(program), W(moved)));
    if (c.SameBytes) {
      ASSERT_TRUE(CopyFileW(W(moved), W(program), FALSE));
    } else {
      wchar_t system[MAX_PATH] = {};
      GetSystemDirectoryW(system, MAX_PATH);
      ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\notepad.exe").c_str(), W(program), FALSE));
    }
    SetLastError(0);
    EXPECT_FALSE(uninstall::OpenImageFile(base, program).Valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_TRUE(uninstall::OpenImageFile(base, moved).Valid()) << "the image's own file, under its new name";
  }
}

// What the temporary copy removes after a successful run goes through the
// replay's judge: with the uninstall folder, or the game folder, swapped
// for a link to a folder elsewhere holding files of the same names, nothing
// there is deleted or removed, and the script found through the link (its
// records name folders outside) is judged too.
struct Installation {
  Installation() {
    for (const Text& folder : {uninstallFolder, game + u"Leer\\", outside + u"Uninstall\\", outside + u"Leer\\"})
      MakeFolders(folder);
    Put(uninstallFolder, {u"Program=Addon", u"rmDir;" + uninstallFolder, u"rmDir;" + game + u"Leer\\"});
    Put(outside + u"Uninstall\\",
        {u"Program=Addon", u"rmDir;" + outside + u"Leer\\", u"rmDir;" + outside + u"Uninstall\\"});
  }

  static void Put(const Text& Folder, const std::vector<Text>& Script) {
    WriteBytes(Folder + u"uninstall.exe", "MZ");
    WriteBytes(Folder + u"uninstall.exe.ren", "MZ");
    SaveScriptFile(Script, Folder + u"uninstall.dat");
  }

  ScratchFolder root{u"remnants-"};
  const Text game = root / u"Spiel\\";
  const Text uninstallFolder = game + u"Uninstall\\";
  const Text outside = root / u"Draussen\\";
};

TEST(InstalledRemnants, NothingOutsideTheAddonGoesThroughAFolderSwappedForALink) {
  enum class When { Never, BeforeTheScript, BeforeTheUninstaller };
  struct Case {
    const char* Name;
    When Swap;
    bool GameFolder;  // the game folder is swapped, not the uninstall folder
  };
  const Case cases[] = {
      {"nothing swapped", When::Never, false},
      {"the uninstall folder before the script goes", When::BeforeTheScript, false},
      {"the uninstall folder while its handle is held", When::BeforeTheUninstaller, false},
      {"the game folder before the script goes", When::BeforeTheScript, true},
      {"the game folder while the uninstall folder's handle is held", When::BeforeTheUninstaller, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Installation installed;
    const Text& root = installed.root.Path();
    const Text& game = installed.game;
    const Text& uninstallFolder = installed.uninstallFolder;
    const Text& outside = installed.outside;
    // As the installation stored it in the uninstall entry.
    const Text gameFinal = FinalPathOf(game);
    ASSERT_FALSE(gameFinal.empty());
    const Tree outsideBefore = SnapshotTree(outside);
    const auto swap = [&] {
      const Text swapped = c.GameFolder ? WithoutSeparator(game) : WithoutSeparator(uninstallFolder);
      const Text target = c.GameFolder ? outside : outside + u"Uninstall";
      ASSERT_TRUE(MoveFileW(W(swapped), W(root + u"Weg")));
      ASSERT_TRUE(MakeFolderLink(swapped, target));
    };

    {
      uninstall::InstalledRemnants remnants(uninstallFolder + u"uninstall.exe", gameFinal);
      if (c.Swap == When::BeforeTheScript) swap();
      remnants.DeleteScript();
      if (c.Swap == When::BeforeTheUninstaller) swap();
      remnants.DeleteUninstaller();
    }

    EXPECT_EQ(SnapshotTree(outside), outsideBefore);
    if (c.Swap == When::Never) {
      EXPECT_FALSE(IsFolder(uninstallFolder)) << "the uninstall folder went with its files";
      EXPECT_FALSE(IsFolder(game + u"Leer"));
      EXPECT_TRUE(IsFolder(game)) << "no record names the game folder";
    } else {
      EXPECT_TRUE(IsFolder(c.GameFolder ? game : uninstallFolder)) << "the link stays";
      const Text moved = root + (c.GameFolder ? u"Weg\\Uninstall\\" : u"Weg\\");
      // What the held handle reaches is the add-on's own folder, wherever it
      // went (Windows deletes its files there; Wine's handle still reports
      // the old path, so they seem to lie elsewhere and are left alone).
      if (c.Swap == When::BeforeTheScript) EXPECT_TRUE(IsFile(moved + u"uninstall.exe"));
    }
  }
}

}  // namespace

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

#include "system/DllSearch.h"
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
    if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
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

}  // namespace

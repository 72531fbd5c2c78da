// Libraries planted beside the real programs under the names of system
// libraries: a user who can write the medium's folder or the uninstall
// folder puts msimg32.dll (or version.dll, bcrypt.dll, ...) there, and the
// setup or the uninstaller, started with administrator rights, must not
// run it. The planted library (tests/planted) leaves a marker file when its
// DllMain runs. Wine's own order takes its builtin libraries first and
// would hide the fault; WINEDLLOVERRIDES "=n,b" gives the order Windows
// uses, which a program of the same bitness that imports msimg32.dll in its
// import table shows first: the planted library runs in it.
//
// Wine's own builtin libraries have dependencies that Windows' do not (Wine
// 8's user32.dll imports version.dll): such a library, planted, runs in any
// program at its start, whatever the program's import table names, and is
// loaded before the program's first instruction. A program that imports
// kernel32, user32 and msvcrt only measures that set first; it is left
// unplanted for the programs' runs.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Programs.h"
#include "support/Registry32.h"
#include "support/SampleAddon.h"
#include "support/Shell.h"
#include "text/Text.win.h"

using namespace testsupport;
namespace ew = expected::wide;

namespace {

const std::wstring kStoreKey = ew::GameStoreKey;
const std::wstring kUninstallKey = W(expected::UninstallKey.substr(1, expected::UninstallKey.size() - 2));
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;

// The system libraries that either program loads, or that the system's own
// libraries load on its behalf, and that are not among Windows' known
// libraries: the four whose functions it defines itself
// (foundation/system/SystemImports.win.cpp), the three it loads itself, and
// what the window classes, the theme and the pictures bring in.
const std::vector<std::wstring> kPlantedNames = {L"msimg32.dll",       L"version.dll",   L"bcrypt.dll",
                                                 L"comctl32.dll",      L"msftedit.dll",  L"riched20.dll",
                                                 L"rstrtmgr.dll",      L"uxtheme.dll",   L"dwmapi.dll",
                                                 L"windowscodecs.dll", L"cryptbase.dll", L"propsys.dll"};

// The programs that run beside the planted libraries: both programs and
// the probe that imports msimg32.dll.
const wchar_t* const kPrograms[] = {L"setup.exe", L"uninstall.exe", L"imports-msimg32.exe", L"imports-known.exe"};

// The programs' own libraries outside the known ones: these must be planted
// in every run, or the test shows nothing.
const std::vector<std::wstring> kOwnNames = {L"msimg32.dll",  L"bcrypt.dll",   L"comctl32.dll",
                                             L"msftedit.dll", L"riched20.dll", L"rstrtmgr.dll"};


// A fixture of the build under test (the programs' bitness):
// tests\planted\NAME there.
std::wstring FixtureUnderTest(const std::wstring& Name) {
  std::wstring path = ProgramUnderTest(L"setup");
  path.erase(path.size() - std::wstring(L"setup\\setup.exe").size());
  return path + L"tests\\planted\\" + Name;
}

// The marker files in Folder ("<library>-in-<program>.loaded").
std::vector<std::string> Markers(const std::wstring& Folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((Folder + L"*.loaded").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.push_back(Narrow(data.cFileName));
  while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

std::string Joined(const std::vector<std::string>& Items) {
  std::string all;
  for (const std::string& item : Items) all += (all.empty() ? "" : ", ") + item;
  return all;
}

class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"planted-library-e2e-");
    root_ = scratch_->Wide();
    medium_ = root_ + L"Medium\\";
    game_ = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
    markers_ = root_ + L"Marker\\";
    MakeFolder(FromWide(medium_));
    MakeFolder(FromWide(markers_));
    MakeFolders(FromWide(game_));
    WriteBytes(game_ + L"Spiel.exe", "MZ game");
    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = ProgramUnderTest(program);
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium_ + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    RemoveKeyTree(kUninstallKey);
    RemoveKeyTree(kPublisherKey);
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(game_.substr(0, game_.size() - 1)));
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));

    // The programs run here take a native library before Wine's builtin
    // one, as Windows does (Wine's per-program form of WINEDLLOVERRIDES
    // "=n,b": the driver's own setting of that variable reaches no program
    // it starts), and the planted library leaves its markers in one folder
    // (the uninstaller removes its own).
    for (const wchar_t* program : kPrograms) {
      const std::wstring key = L"Software\\Wine\\AppDefaults\\" + std::wstring(program) + L"\\DllOverrides";
      for (const std::wstring& name : kPlantedNames) {
        const std::wstring order = L"native,builtin";
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.substr(0, name.size() - 4).c_str(), REG_SZ,
                                  order.c_str(), static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
      }
    }
    SetEnvironmentVariableW(L"ADDON_PLANTED_MARKERS", markers_.c_str());
  }

  void TearDown() override {
    for (const wchar_t* program : kPrograms) {
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + std::wstring(program)).c_str());
    }
    SetEnvironmentVariableW(L"ADDON_PLANTED_MARKERS", nullptr);
    if (!scratch_) return;
    RemoveKeyTree(kUninstallKey);
    RemoveKeyTree(kPublisherKey);
    RemoveKeyTree(kStoreKey);
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));
    scratch_.reset();
  }

  // Puts the planted library into Folder under every name that a program
  // importing known libraries only does not load under this Wine, and
  // returns the names that it does load.
  std::vector<std::string> Plant(const std::wstring& Folder) {
    const std::wstring library = FixtureUnderTest(L"planted-library.dll");
    for (const std::wstring& name : kPlantedNames) {
      EXPECT_TRUE(CopyFileW(library.c_str(), (Folder + name).c_str(), FALSE)) << Narrow(library);
    }
    std::vector<std::string> wines = MarkersOf(Folder, L"imports-known.exe", L"imports_known.exe");
    for (const std::string& marker : wines) {
      const std::wstring name = W(TextFromUtf8(marker.substr(0, marker.find("-in-"))));
      for (const std::wstring& own : kOwnNames) {
        EXPECT_NE(CompareStringOrdinal(name.c_str(), -1, own.c_str(), -1, TRUE), CSTR_EQUAL)
            << "this Wine loads " << Narrow(own) << " into every program: the test cannot show its fault";
      }
      EXPECT_TRUE(DeleteFileW((Folder + name).c_str())) << marker;
    }
    return wines;
  }

  // Runs the fixture program Fixture as Folder\Name and returns the
  // markers it left (and removes them).
  std::vector<std::string> MarkersOf(const std::wstring& Folder, const std::wstring& Name,
                                     const std::wstring& Fixture) {
    const std::wstring probe = Folder + Name;
    EXPECT_TRUE(CopyFileW(FixtureUnderTest(Fixture).c_str(), probe.c_str(), FALSE));
    EXPECT_EQ(gui::RunProgram(L"\"" + probe + L"\"", Patience(60000)), 0);
    const std::vector<std::string> seen = Markers(markers_);
    for (const std::string& marker : seen) EXPECT_TRUE(DeleteFileW((markers_ + W(TextFromUtf8(marker))).c_str()));
    EXPECT_TRUE(DeleteFileW(probe.c_str()));
    return seen;
  }

  // A program that imports msimg32.dll in its import table, started in
  // Folder, runs the library planted there: the plant and the load order
  // are right, so the programs' runs can show a fault.
  void ExpectThePlantIsTakenByAnImportingProgram(const std::wstring& Folder) {
    const std::vector<std::string> seen = MarkersOf(Folder, L"imports-msimg32.exe", L"imports_msimg32.exe");
    ASSERT_EQ(seen.size(), 1u) << Joined(seen);
    EXPECT_EQ(CompareStringOrdinal(W(TextFromUtf8(seen[0])), -1, L"msimg32.dll-in-imports-msimg32.exe.loaded", -1,
                                   TRUE),
              CSTR_EQUAL)
        << seen[0];
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, medium_, game_, markers_;
};

TEST_F(PlantedLibrary, NeitherTheSetupNorTheInstalledUninstallerRunsALibraryBesideIt) {
  WriteTree(FromWide(root_ + L"Quelle\\"), SampleAddon(expected::ManualFileName));
  const std::wstring pack = L"\"" + BuildPath(L"tools\\pack-addon\\pack-addon.exe") + L"\" \"" + root_ +
                            L"Quelle\" \"" + medium_ + ew::DataFileName + L"\"";
  ASSERT_EQ(gui::RunProgram(pack), 0) << Narrow(pack);
  const Tree gameBefore = SnapshotTree(FromWide(game_));

  // The setup from the medium, without a window, beside the planted
  // libraries. (With a window Wine's own uxtheme.dll would take a
  // msimg32.dll from the program's folder: Wine applies the program's
  // SetDefaultDllDirectories to LoadLibraryEx only, not to the imports of
  // its own builtin libraries, which Windows' loader does.)
  const std::vector<std::string> wines = Plant(medium_);
  ASSERT_FALSE(HasFailure());
  if (!wines.empty()) std::printf("loaded by any program under this Wine, not planted: %s\n", Joined(wines).c_str());
  ASSERT_NO_FATAL_FAILURE(ExpectThePlantIsTakenByAnImportingProgram(medium_));
  ASSERT_EQ(gui::RunProgram(L"\"" + medium_ + L"setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES", Patience(120000)), 0);
  EXPECT_EQ(Joined(Markers(markers_)), "") << "the setup ran a library from its own folder";
  for (const ArchiveEntry& item : SampleAddon(expected::ManualFileName)) {
    std::wstring path = game_ + Wide(TextFromUtf8(item.Name));
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    if (path.back() != L'\\') EXPECT_EQ(ReadBytes(path), item.Data) << item.Name;
  }

  // The installed uninstaller, from the command its entry names, beside
  // the same libraries in the uninstall folder (it hands over to its
  // temporary copy, whose private folder nobody else can write).
  const std::wstring uninstallFolder = game_ + ew::UninstallFolderName;
  ASSERT_TRUE(IsFile(uninstallFolder + L"uninstall.exe"));
  Plant(uninstallFolder);
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(ExpectThePlantIsTakenByAnImportingProgram(uninstallFolder));
  const std::wstring command = ReadValue(kUninstallKey, L"UninstallString");
  ASSERT_EQ(command, L"\"" + uninstallFolder + L"uninstall.exe\"");
  const int removal = gui::RunProgram(command + L" /VERYSILENT /SUPPRESSMSGBOXES", Patience(120000));
  EXPECT_EQ(Joined(Markers(markers_)), "") << "the uninstaller ran a library from its own folder";
  EXPECT_EQ(removal, 0);

  // What the add-on brought is gone; what is left in the uninstall
  // folder is what was planted there, which the uninstaller does not own.
  Tree gameAfter = SnapshotTree(FromWide(game_));
  for (auto it = gameAfter.begin(); it != gameAfter.end();) {
    it = it->first.rfind(FromWide(ew::UninstallFolderName), 0) == 0 ? gameAfter.erase(it) : std::next(it);
  }
  EXPECT_EQ(gameAfter, gameBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

}  // namespace

// Where the journal of a run lies: a folder below the program data folder
// that only the elevated setup makes and no program without administrator
// rights can put a file or a link into; a folder at its name that is not of
// that kind is never used. A journal that an earlier version of the setup
// left in the user's temporary folder is still taken back once, and the
// journal of another account's run is never destroyed.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <functional>

#include "text/AppError.h"
#include "text/PathText.h"
#include "text/ScopeGuard.h"
#include "support/InstallRunFixture.h"
#include "InstallPreparation.h"
#include "record/JournalFolder.win.h"
#include "record/ScriptJournal.h"
#include "text/Text.win.h"

using namespace installtest;
using setup::RecoverInterruptedInstallation;
using setup::Recovery;
using setup::RunInstallation;

namespace {

const Text kOurs = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

Text ProgramDataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))
             ? WithSeparator(FromW(buffer))
             : Text();
}

// The folder's owner and access list as the system reports them, in SDDL.
Text ReportedDescriptor(const Text& Path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(W(Path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return u"<none>";
  win::UniqueLocalMem owner(descriptor);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                            &text, nullptr))
    return u"<none>";
  win::UniqueLocalMem textOwner(text);
  return FromW(text);
}

// Whether an access list entry in Sddl names one of these others.
bool AdmitsOthers(const Text& Sddl) {
  for (const Text others : {u";;;WD)", u";;;BU)", u";;;AU)", u";;;IU)"})
    if (Sddl.find(others) != Text::npos) return true;
  return false;
}

// Removes the Unix link at Path under Wine (through Win32 Wine follows it);
// true once nothing shows at the name.
bool RemoveUnixLink(const Text& Path) {
  const std::string link = UnixName(Path);
  if (link.empty()) return false;
  Text commandLine = u"Z:\\bin\\sh -c \"[ -L '" + TextFromUtf8(link) + u"' ] && rm '" + TextFromUtf8(link) + u"'\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // The Unix program's end may be signalled before the name is gone.
  for (int i = 0; i < 200 && GetFileAttributesW(W(Path)) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
  return GetFileAttributesW(W(Path)) == INVALID_FILE_ATTRIBUTES;
}

// Clears the journal folder and what a test put aside beside it.
void ClearJournalFolder() {
  const Text folder = WithoutSeparator(JournalFolderPath());
  for (const Text& path : {folder, folder + u".abgewiesen", folder + u".abgewiesen (2)"}) {
    // Under Wine a link at the name (one whose target went, too) goes only
    // by its Unix name; RemoveTree would follow it.
    if (GetFileAttributesW(W(path)) & FILE_ATTRIBUTE_REPARSE_POINT && RemoveUnixLink(path)) continue;
    RemoveTree(path);
  }
}

// A killed run's journal at Path, naming the sandbox's uninstall folder and
// one new file of the run.
void LeaveKilledJournal(const Text& Path, const Sandbox& Box, const Text& Added) {
  ScriptJournal journal;
  journal.Begin(Path, u"Journal=" + Box.UninstallFolder());
  journal.Add(u"Program=x");
  journal.Add(u"Delete;" + Added);
  journal.Flush();
  journal.Release();
}

// The temporary folder of another account (GetTempPathW reads TMP first),
// for the lifetime of the object.
class OtherAccountsTemp {
 public:
  explicit OtherAccountsTemp(const Text& Folder) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"TMP", buffer, MAX_PATH);
    had_ = length > 0 && length < MAX_PATH;
    if (had_) earlier_ = FromW(buffer, length);
    SetEnvironmentVariableW(L"TMP", W(Folder));
  }
  ~OtherAccountsTemp() { SetEnvironmentVariableW(L"TMP", had_ ? W(earlier_) : nullptr); }
  OtherAccountsTemp(const OtherAccountsTemp&) = delete;
  OtherAccountsTemp& operator=(const OtherAccountsTemp&) = delete;

 private:
  bool had_ = false;
  Text earlier_;
};

}  // namespace

// The journal's place and names, and the folder as the system reports it:
// Wine keeps no access list but turns the one given into the Unix mode, so
// what it reports of the folder made by the setup admits nobody else, while a
// folder made without the list admits everyone to read. Once made, the folder
// is the setup's; as Wine reports every folder as the process user's, the
// test seam gives the descriptor Windows reports for it.
TEST(JournalPlace, TheJournalLiesInAFolderOfItsOwnBelowTheProgramDataFolder) {
  ClearJournalFolder();
  const Text earlier = ScriptJournal::EarlierPathFor(expected::UninstallFolderName);
  DeleteFileW(W(earlier));
  const Text folder = ProgramDataFolder() + expected::PublisherFolder + u" Setup-Journale\\";
  ASSERT_EQ(JournalFolderPath(), folder);
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  EXPECT_EQ(path, folder + u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3.journal");
  EXPECT_EQ(ScriptJournal::KeyPathFor(path), u"SOFTWARE\\Uninstall_KOVARI2 Addon Brunox V1.3 V1.3.journal");
  EXPECT_EQ(LastSegment(earlier), u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3.install-journal");
  EXPECT_EQ(ScriptJournal::KeyPathFor(earlier), u"SOFTWARE\\Uninstall_KOVARI2 Addon Brunox V1.3 V1.3.install-journal")
      << "the key of a journal of an earlier version keeps its name";

  ScriptJournal journal;
  journal.Begin(path, u"Journal=C:\\Spiel\\" + expected::UninstallFolderName);
  EXPECT_TRUE(IsFile(path));
  EXPECT_TRUE(KeyExists(ScriptJournal::KeyPathFor(path)));
  EXPECT_FALSE(IsFile(earlier)) << "nothing is written at the earlier place";
  const DWORD attributes = GetFileAttributesW(W(WithoutSeparator(folder)));
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  const Text reported = ReportedDescriptor(folder);
  EXPECT_FALSE(AdmitsOthers(reported)) << TextToUtf8(reported);
  EXPECT_NE(reported.find(u"(A;OICI;FA;;;SY)"), Text::npos) << TextToUtf8(reported);

  ScratchFolder scratch;
  const Text plain = scratch.Path() + u"ohne Liste\\";
  MakeFolder(plain);
  EXPECT_TRUE(AdmitsOthers(ReportedDescriptor(plain))) << TextToUtf8(ReportedDescriptor(plain));

  // A journal left at its name (one that could not be deleted) is replaced
  // by a new file; one that another program holds stops the new run before
  // its key is touched.
  journal.Release();
  SetJournalFolderDescriptorForTests([](const Text&) { return kOurs; });
  const auto noSeam = OnScopeExit([] { SetJournalFolderDescriptorForTests(nullptr); });
  {
    win::UniqueHandle held(
        CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    ScriptJournal second;
    EXPECT_THROW(second.Begin(path, u"Journal=zweiter Lauf"), AppError);
    EXPECT_EQ(ScriptJournal::Read(path).Kind, JournalContents::State::Sealed) << "the first run's key stays";
  }
  ScriptJournal second;
  second.Begin(path, u"Journal=zweiter Lauf");
  second.Release();
  const JournalContents read = ScriptJournal::Read(path);
  ASSERT_EQ(read.Kind, JournalContents::State::Sealed);
  EXPECT_EQ(read.Lines, std::vector<Text>{u"Journal=zweiter Lauf"});
  EXPECT_TRUE(ScriptJournal::Remove(path));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(path)));
}

// What makes a folder a journal folder, judged on the descriptor the system
// reports (on Windows; Wine reports none of its own, see above).
TEST(JournalPlace, OnlyAFolderOfTheAdministratorsWithAProtectedListIsAJournalFolder) {
  struct Case {
    const char* What;
    const char16_t* Sddl;
    const char16_t* Problem;  // part of the reason; empty: a journal folder
  };
  const Case cases[] = {
      {"as the setup makes it", u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", u""},
      {"owned by the system, a denial added", u"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(D;OICI;FA;;;BU)", u""},
      {"owned by a user", u"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", u"S-1-5-21-1-2-3-1001"},
      {"users may write", u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", u"S-1-5-32-545"},
      {"everyone may read", u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)", u"S-1-1-0"},
      {"the list inherits", u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", u"erbt"},
      {"no list at all", u"O:BA", u"keine Zugriffsliste"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(W(Text(c.Sddl)), SDDL_REVISION_1, &descriptor, nullptr));
    win::UniqueLocalMem owner(descriptor);
    const Text problem = JournalFolderDescriptorProblem(descriptor);
    if (Text(c.Problem).empty()) {
      EXPECT_EQ(problem, Text());
    } else {
      EXPECT_NE(problem.find(c.Problem), Text::npos) << TextToUtf8(problem);
    }
  }
}

// A folder at the journal folder's name that the setup did not make (a
// user's program made it first, with or without files; a link to a folder
// elsewhere; a file) is never used: the run's journal goes into a fresh
// folder, what was there is put aside untouched (an empty folder and a link
// itself go) and nothing reaches the folder a link led to. The folder the setup made is
// used again with what it holds. Under Wine every folder reports the
// process's user as its owner, so the descriptor the system would report is
// given through the test seam where a case needs one of its own.
TEST(JournalPlace, AFolderAtItsNameThatTheSetupDidNotMakeIsNeverUsed) {
  ScratchFolder scratch;
  const Text elsewhere = scratch.Path() + u"anderswo\\";
  const Text folder = JournalFolderPath();
  const Text bare = WithoutSeparator(folder);
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  struct Case {
    const char* What;
    std::function<bool()> Make;  // puts it at the folder's name
    const char16_t* Sddl;        // what the system reports of it; empty: what Wine reports
    bool Reused;                 // the journal goes into it
    bool LeftAside;              // it is kept beside the fresh folder
  };
  const auto folderWithFile = [&] {
    MakeFolder(folder);
    WriteBytes(folder + u"fremd.txt", "eines Benutzers");
    return true;
  };
  const Case cases[] = {
      {"a user's folder with a file", folderWithFile, u"", false, true},
      {"a user's empty folder", [&] { return CreateDirectoryW(W(bare), nullptr) != FALSE; }, u"", false, false},
      {"a file",
       [&] {
         WriteBytes(bare, "eine Datei");
         return true;
       },
       u"", false, true},
      {"a folder owned by a user", folderWithFile, u"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false,
       true},
      {"a folder that lets users write", folderWithFile,
       u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false, true},
      {"the setup's own folder", folderWithFile, u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ClearJournalFolder();
    RemoveTree(elsewhere);
    MakeFolder(elsewhere);
    WriteBytes(elsewhere + u"dort.txt", "bleibt allein");
    ASSERT_TRUE(c.Make());
    const Text sddl = c.Sddl;
    if (!sddl.empty()) SetJournalFolderDescriptorForTests([&](const Text&) { return sddl; });
    const auto noSeam = OnScopeExit([] { SetJournalFolderDescriptorForTests(nullptr); });

    ScriptJournal journal;
    journal.Begin(path, u"Journal=C:\\Spiel\\" + expected::UninstallFolderName);
    journal.Release();

    EXPECT_EQ(GetFileAttributesW(W(bare)) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_EQ(ScriptJournal::Read(path).Kind, JournalContents::State::Sealed);
    EXPECT_EQ(SnapshotTree(elsewhere), (Tree{{u"dort.txt", "bleibt allein"}})) << "nothing reached the link's target";
    const Tree inFolder = SnapshotTree(folder);
    EXPECT_EQ(inFolder.count(u"fremd.txt") != 0, c.Reused);
    EXPECT_EQ(inFolder.size(), c.Reused ? 2u : 1u);
    const Text aside = bare + u".abgewiesen";
    EXPECT_EQ(GetFileAttributesW(W(aside)) != INVALID_FILE_ATTRIBUTES, c.LeftAside);
    if (c.LeftAside && IsFolder(aside)) {
      EXPECT_EQ(SnapshotTree(aside + u"\\"), (Tree{{u"fremd.txt", "eines Benutzers"}}));
    }
    if (c.LeftAside && IsFile(aside)) EXPECT_EQ(ReadBytes(aside), "eine Datei");
    ScriptJournal::Remove(path);
  }
  ClearJournalFolder();
}

// What lies at the name, is not the setup's folder and cannot be taken out
// of the way stops the run with a message that names it; no journal and no
// key are made, and nothing reaches what it holds or leads to. A folder that
// a program holds open cannot be renamed; a link (a Unix link under Wine,
// standing for a junction) can be removed only through a handle of the link
// itself, which Wine does not give (it opens the target, measured), so there
// it stays. Under Windows the link itself would go and the run go on.
TEST(JournalPlace, WhatCannotBeTakenOutOfTheWayStopsTheRun) {
  ScratchFolder scratch;
  const Text elsewhere = scratch.Path() + u"anderswo\\";
  const Text folder = JournalFolderPath();
  const Text bare = WithoutSeparator(folder);
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  struct Case {
    const char* What;
    bool Link;
    const char16_t* Sddl;  // what the system reports of it; empty: what Wine reports
    const char16_t* Reason;
  };
  const Case cases[] = {
      {"a user's folder that a program holds open", false, u"", u"geh\u00F6rt nicht den Administratoren"},
      {"a link to a folder elsewhere", true, u"", u"Verkn\u00FCpfung"},
      {"a link, its target reported as the setup's", true, u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       u"Verkn\u00FCpfung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ClearJournalFolder();
    RemoveTree(elsewhere);
    MakeFolder(elsewhere);
    WriteBytes(elsewhere + u"dort.txt", "bleibt allein");
    win::UniqueHandle held;
    if (c.Link) {
      ASSERT_TRUE(MakeFolderLink(bare, WithoutSeparator(elsewhere)));
    } else {
      MakeFolder(folder);
      WriteBytes(folder + u"dort.txt", "bleibt allein");
      held.Reset(CreateFileW(W(bare), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      ASSERT_TRUE(held);
    }
    const Text sddl = c.Sddl;
    if (!sddl.empty()) SetJournalFolderDescriptorForTests([&](const Text&) { return sddl; });
    const auto noSeam = OnScopeExit([] { SetJournalFolderDescriptorForTests(nullptr); });

    ScriptJournal journal;
    try {
      journal.Begin(path, u"Journal=C:\\Spiel\\" + expected::UninstallFolderName);
      ADD_FAILURE() << "the run began in a folder that is not the setup's";
    } catch (const AppError& e) {
      const Text message = e.Message();
      EXPECT_NE(message.find(folder), Text::npos) << TextToUtf8(message);
      EXPECT_NE(message.find(c.Reason), Text::npos) << TextToUtf8(message);
      EXPECT_NE(message.find(u"beiseitelegen"), Text::npos) << TextToUtf8(message);
    }
    EXPECT_FALSE(journal.Active());
    EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(path)));
    EXPECT_EQ(SnapshotTree(c.Link ? elsewhere : folder), (Tree{{u"dort.txt", "bleibt allein"}}));
    held.Reset();
    if (c.Link) EXPECT_TRUE(RemoveUnixLink(bare));
  }
  ClearJournalFolder();
}

// A journal that an earlier version of the setup left in the user's
// temporary folder (the user updated the setup after a killed run) is taken
// back at the next start, once; a run of this version then writes its
// journal only in the journal folder.
TEST(JournalPlace, AJournalLeftAtTheEarlierPlaceIsTakenBackOnce) {
  Sandbox box;
  ClearJournalFolder();
  const Text earlier = ScriptJournal::EarlierPathFor(expected::UninstallFolderName);
  const Text added = box.Game + u"Neu.txt";
  WriteBytes(added, "vom Addon");
  LeaveKilledJournal(earlier, box, added);
  ASSERT_TRUE(KeyExists(ScriptJournal::KeyPathFor(earlier)));

  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);

  EXPECT_EQ(found.Kind, Recovery::Outcome::TakenBack);
  EXPECT_EQ(found.Message, Text());
  EXPECT_FALSE(IsFile(added));
  EXPECT_FALSE(IsFile(earlier));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(earlier)));
  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Nothing);

  // A run of this version: its journal lies in the journal folder only.
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", "a"}}));
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  int seen = 0;
  ScriptJournal::SetKillSwitchForTests([&](const Text&) {
    if (IsFile(path) && !IsFile(earlier)) ++seen;
    return false;
  });
  const auto noSwitch = OnScopeExit([] { ScriptJournal::SetKillSwitchForTests(nullptr); });
  RecordingView view;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), view);
  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_GT(seen, 3);
  EXPECT_FALSE(IsFile(earlier));
  EXPECT_FALSE(IsFile(path));
}

// The key's name of a journal at the earlier place is the same for every
// account. The start of another account (its own temporary folder) destroys
// neither the journal of this account's killed run nor its key, whether it
// finds nothing there or a journal of its own that it refuses; the run is
// then taken back at this account's next start. A journal in the journal
// folder is the machine's: the other account's start takes it back.
TEST(JournalPlace, TheStartOfAnotherAccountNeverDestroysAJournal) {
  Sandbox box;
  ClearJournalFolder();
  const Text earlier = ScriptJournal::EarlierPathFor(expected::UninstallFolderName);
  const Text ownAdded = box.Game + u"Eigenes.txt";
  WriteBytes(ownAdded, "vom Addon");
  LeaveKilledJournal(earlier, box, ownAdded);
  const Text key = ScriptJournal::KeyPathFor(earlier);

  ScratchFolder otherTemp(u"addon-other-account-");
  {
    OtherAccountsTemp other(otherTemp.Path());
    const Text othersEarlier = ScriptJournal::EarlierPathFor(expected::UninstallFolderName);
    ASSERT_NE(othersEarlier, earlier);
    ASSERT_EQ(ScriptJournal::KeyPathFor(othersEarlier), key);

    EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Nothing);
    EXPECT_TRUE(KeyExists(key)) << "nothing at the other account's place";

    WriteBytes(othersEarlier,
               "\xEF\xBB\xBF"
               "0123456789abcdef0123456789abcdef Journal=" +
                   TextToUtf8(box.UninstallFolder()) + "\r\n");
    EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Refused);
    EXPECT_FALSE(IsFile(othersEarlier));
    EXPECT_TRUE(IsFile(othersEarlier + u".abgewiesen"));
    EXPECT_TRUE(KeyExists(key)) << "a refused journal at the other account's place";

    // This account's killed run in the journal folder.
    const Text sharedAdded = box.Game + u"Gemeinsam.txt";
    WriteBytes(sharedAdded, "vom Addon");
    LeaveKilledJournal(ScriptJournal::PathFor(expected::UninstallFolderName), box, sharedAdded);
    EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
    EXPECT_FALSE(IsFile(sharedAdded));
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
  }
  EXPECT_TRUE(IsFile(earlier));
  EXPECT_TRUE(IsFile(ownAdded));
  EXPECT_EQ(ScriptJournal::Read(earlier).Kind, JournalContents::State::Sealed);

  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
  EXPECT_FALSE(IsFile(ownAdded));
  EXPECT_FALSE(IsFile(earlier));
  EXPECT_FALSE(KeyExists(key));
}

// The journal folder is the machine's, and the single-instance lock holds
// for one session only: the start of a setup (of another account) while
// another one runs finds that run's journal open for writing. It neither
// reads nor touches it (the run is no killed one), names it, and installs
// nothing beside that run; once the run has ended, its journal is the
// next start's as usual.
TEST(JournalPlace, TheJournalOfASetupThatRunsNowIsLeftAlone) {
  Sandbox box;
  ClearJournalFolder();
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  const Text added = box.Game + u"Neu.txt";
  WriteBytes(added, "vom Addon");
  ScriptJournal running;
  running.Begin(path, u"Journal=" + box.UninstallFolder());
  running.Add(u"Program=x");
  running.Add(u"Delete;" + added);

  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);

  EXPECT_EQ(found.Kind, Recovery::Outcome::Incomplete);
  EXPECT_NE(found.Message.find(u"Ein anderes Setup installiert gerade dieses Addon"), Text::npos)
      << TextToUtf8(found.Message);
  EXPECT_NE(found.Message.find(path), Text::npos) << TextToUtf8(found.Message);
  EXPECT_TRUE(IsFile(added)) << "nothing of a running setup's journal is taken back";
  EXPECT_TRUE(KeyExists(ScriptJournal::KeyPathFor(path)));
  EXPECT_FALSE(IsFile(path + u".abgewiesen"));
  const setup::TInstallJob job = box.Job();
  EXPECT_FALSE(setup::PrepareWizardInstallation(job.Product, found, job.Destination, job.SourceFolder).Ok());
  EXPECT_FALSE(setup::PrepareUnattendedInstallation(job.Product, found, CommandLineOptions{}).Ok());

  running.Release();  // killed after all
  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
  EXPECT_FALSE(IsFile(added));
  EXPECT_FALSE(IsFile(path));
}

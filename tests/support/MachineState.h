// What an installation may touch in a sandbox: every file and folder of the
// game and the start menu, and the product's keys, apart from the uninstall
// folder, which keeps the script after a replay that is not the installed
// uninstaller's temporary copy. Needs setup_engine.
#pragma once

#include <vector>

#include "support/Archive.h"
#include "support/Files.h"
#include "support/InstallRunFixture.h"
#include "support/Registry32.h"
#include "UninstallRun.h"

namespace installtest {

// Writes Entries as the sandbox's data file and runs Job's installation,
// which must end as Expected. Use it inside ASSERT_NO_FATAL_FAILURE.
inline void InstallWith(const Sandbox& Box, const setup::TInstallJob& Job,
                        const std::vector<testsupport::ArchiveEntry>& Entries,
                        RunOutcome Expected = RunOutcome::Completed) {
  ASSERT_TRUE(testsupport::WriteArchive(Box.DataFile(), Entries));
  RecordingView view;
  ASSERT_EQ(setup::RunInstallation(Job, view), Expected);
}

struct MachineState {
  testsupport::Tree Files;
  testsupport::RegistryTree Registry;
  bool operator==(const MachineState&) const = default;
};

inline MachineState SnapshotOutsideUninstallFolder(const Sandbox& Box) {
  MachineState state;
  for (const Text& folder : {Box.Game, Box.Programs})
    for (auto& entry : testsupport::SnapshotTree(folder)) {
      const Text path = folder + entry.first;
      if (path.rfind(Box.UninstallFolder(), 0) != 0) state.Files[path] = entry.second;
    }
  for (Text key : {expected::UninstallKey.substr(1), expected::ProductRegistryKey.substr(1)}) {
    while (!key.empty() && key.back() == u'\\') key.pop_back();
    for (auto& entry : testsupport::SnapshotRegistry(key)) state.Registry.insert(entry);
  }
  return state;
}

// The installed uninstaller's scope in the sandbox, as an elevated run has
// it: nothing is carried out of a script that its digest does not cover.
inline uninstall::UninstallScope SandboxScope(const Sandbox& Box) {
  uninstall::UninstallScope scope;
  scope.Roots.Folders = {Box.Game, Box.Group};
  scope.Roots.SaveFolder = Box.UninstallFolder();
  scope.Roots.RegistryKeys = {expected::ProductKeyPath, expected::UninstallKey};
  scope.Roots.VendorKey = u"\\SOFTWARE\\" + expected::PublisherFolder;
  scope.DigestKey = expected::UninstallKey;
  scope.StopWhenUntrusted = true;
  return scope;
}

// Value with every From replaced by To (the names of another identity or
// version made from this build's).
inline Text ReplacedText(Text Value, const Text& From, const Text& To) {
  for (size_t at = Value.find(From); at != Text::npos; at = Value.find(From, at + To.size()))
    Value = Value.substr(0, at) + To + Value.substr(at + From.size());
  return Value;
}

// The names of an installation run by Job (the identity of another add-on or
// version made by renaming the job's product settings).
inline Text EntryKeyOf(const setup::TInstallJob& Job) { return setup::UninstallEntryKey(Job.Product.UninstallFolderName); }
inline Text UninstallFolderOf(const setup::TInstallJob& Job) { return Job.Destination + Job.Product.UninstallFolderName; }
inline Text ProductKeyOf(const setup::TInstallJob& Job) {
  Text key = Job.Product.ProductRegistryKey;
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

// The game and the start menu without the uninstall folders of Jobs, the
// publisher's key and every job's uninstall entry.
inline MachineState SnapshotOfJobs(const Sandbox& Box, const std::vector<setup::TInstallJob>& Jobs) {
  MachineState state;
  for (const Text& folder : {Box.Game, Box.Programs})
    for (auto& entry : testsupport::SnapshotTree(folder)) {
      const Text path = folder + entry.first;
      bool uninstallFolder = false;
      for (const auto& job : Jobs) uninstallFolder |= path.rfind(UninstallFolderOf(job), 0) == 0;
      if (!uninstallFolder) state.Files[path] = entry.second;
    }
  for (auto& entry : testsupport::SnapshotRegistry(u"SOFTWARE\\" + expected::PublisherFolder))
    state.Registry.insert(entry);
  for (const auto& job : Jobs)
    for (auto& entry : testsupport::SnapshotRegistry(EntryKeyOf(job).substr(1, EntryKeyOf(job).size() - 2)))
      state.Registry.insert(entry);
  return state;
}

// Removes the uninstall entry and product key of Job when it goes.
struct KeysOfJob {
  setup::TInstallJob Job;
  ~KeysOfJob() {
    testsupport::RemoveKeyTree(EntryKeyOf(Job).substr(1, EntryKeyOf(Job).size() - 2));
    testsupport::RemoveKeyTree(ProductKeyOf(Job).substr(1));
  }
};

// The elevated uninstaller's scope for the installation run by Job.
inline uninstall::UninstallScope ScopeOfJob(const Sandbox& Box, const setup::TInstallJob& Job) {
  uninstall::UninstallScope scope;
  scope.Roots.Folders = {Box.Game, Job.Product.StartMenuGroupFolder};
  scope.Roots.SaveFolder = UninstallFolderOf(Job);
  scope.Roots.RegistryKeys = {ProductKeyOf(Job), EntryKeyOf(Job)};
  scope.Roots.VendorKey = u"\\SOFTWARE\\" + expected::PublisherFolder;
  scope.DigestKey = EntryKeyOf(Job);
  scope.StopWhenUntrusted = true;
  return scope;
}

}  // namespace installtest

// What an installation may touch in a sandbox: every file and folder of the
// game and the start menu, and the product's keys, apart from the uninstall
// folder, which keeps the script after a replay that is not the installed
// uninstaller's temporary copy. Needs setup_engine.
#pragma once

#include "support/Files.h"
#include "support/InstallRunFixture.h"
#include "support/Registry32.h"
#include "UninstallRun.h"

namespace installtest {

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

}  // namespace installtest

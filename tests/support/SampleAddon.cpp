/*
 * Reads the sample add-on from disk into a flat list of archive entries. The walk is depth-first:
 * a folder adds an entry with a trailing "/" and no content, then the entries below it follow at
 * once. Sorting the siblings makes the list independent of the order in which the file system
 * returns them.
 */
#include "support/SampleAddon.h"

#include <windows.h>

#include <algorithm>

#include "system/WinHandle.h"
#include "support/Files.h"
#include "text/Text.win.h"

namespace testsupport {

namespace {

// Entries below Folder (Windows path, ends with "\"); Prefix is their name
// prefix in the archive ("/" separators).
void Collect(const Text& Folder, const std::string& Prefix, const Text& ManualName,
             std::vector<ArchiveEntry>& Out) {
  struct Child {
    Text Name;       // as it goes into the archive
    Text Path;       // on disk
    bool IsFolder;
  };
  std::vector<Child> children;
  WIN32_FIND_DATAW data;
  win::UniqueFindHandle find(FindFirstFileW(W(Folder + u"*"), &data));
  // A folder that cannot be listed adds no children and raises no error.
  if (!find) return;
  do {
    const Text name = FromW(data.cFileName);
    if (name == u"." || name == u"..") continue;
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The prefix is empty only in the root, so a file of the same name in a nested folder keeps
    // its name.
    const bool manual = Prefix.empty() && !isFolder && name == kSampleManual;
    children.push_back({manual ? ManualName : name, Folder + name, isFolder});
  } while (FindNextFileW(find.Get(), &data));
  // Sorts by archive name, so the manual takes the place of its new name and not of the one on
  // disk.
  std::sort(children.begin(), children.end(), [](const Child& A, const Child& B) { return A.Name < B.Name; });
  for (const Child& child : children) {
    const std::string name = Prefix + TextToUtf8(child.Name);
    if (child.IsFolder) {
      Out.push_back({name + "/", ""});
      Collect(child.Path + u"\\", name + "/", ManualName, Out);
    } else {
      Out.push_back({name, ReadBytes(child.Path)});
    }
  }
}

}  // namespace

Text SampleAddonFolder() {
  Text folder = u"Z:" + TextFromUtf8(ADDON_SOURCE_DIR "/samples/addon/");
  std::replace(folder.begin(), folder.end(), u'/', u'\\');
  return folder;
}

std::vector<ArchiveEntry> SampleAddon(const Text& ManualName) {
  std::vector<ArchiveEntry> entries;
  Collect(SampleAddonFolder(), "", ManualName, entries);
  return entries;
}

}  // namespace testsupport

// Where a run installs: the destination as typed, checked and made plain,
// and the earlier installation in it whose record the run continues.
#include "InstallSteps.h"

#include <windows.h>

#include <vector>

#include "record/ReplayRoots.h"
#include "record/UninstallScript.h"
#include "system/FilePaths.h"
#include "system/RunLog.h"
#include "system/WinHandle.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

// Builds a plain absolute path by expanding variables, unifying separators and resolving the
// segments, and only then has the result judged. On success Folder ends in a separator; on refusal
// it is empty and Problem holds the message for the user.
DestinationCheck CheckDestination(const Text& Raw) {
  DestinationCheck check;
  const auto refuse = [&](const Text& Reason) {
    check.Folder.clear();
    check.Problem = Fmt(u"Der Zielordner kann nicht verwendet werden:\n%s\n%s.", Raw, Reason);
    return check;
  };
  Text text = Raw;
  if (text.find(u'%') != Text::npos) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(W(text), buffer.data(), static_cast<DWORD>(buffer.size()));
    // The returned length includes the closing zero, so a length equal to the buffer size still
    // fits.
    if (length == 0 || length > buffer.size()) return refuse(u"Seine Umgebungsvariablen lassen sich nicht einsetzen");
    text = FromW(buffer.data());
    // Windows leaves an unknown variable standing as "%NAME%", so a percent sign that remains is
    // taken for one. A folder with a real percent sign in its name is therefore refused only if
    // the text reaches this branch, which any percent sign makes it do.
    if (text.find(u'%') != Text::npos) return refuse(u"Er nennt eine Umgebungsvariable, die nicht gesetzt ist");
  }
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  while (!text.empty() && text.front() == u' ') text.erase(0, 1);
  // The length is tested first so that the three characters may be read. Relative paths, "C:Spiel"
  // and network paths are refused here.
  if (text.size() < 3 || !((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) ||
      text[1] != u':' || text[2] != u'\\')
    return refuse(u"Er ist kein vollst\u00E4ndiger Pfad mit Laufwerk");
  std::vector<Text> segments;
  size_t start = 3;
  // A closing separator yields one last empty segment, which is skipped; start then passes the
  // size and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == Text::npos) end = text.size();
    Text segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == u".") continue;
    // Must come before the trimming of dots below, which would turn ".." into an empty name.
    if (segment == u"..") {
      if (segments.empty()) return refuse(u"Er f\u00FChrt \u00FCber sein Laufwerk hinaus");
      segments.pop_back();
      continue;
    }
    // Windows reads "Spiel. " as "Spiel".
    while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' ')) segment.pop_back();
    if (segment.empty()) return refuse(u"Ein Ordnername besteht nur aus Punkten oder Leerzeichen");
    segments.push_back(segment);
  }
  // "c:/Spiele//Alt/../Neu. " arrives here as the segments "Spiele" and "Neu" and becomes
  // "c:\Spiele\Neu\".
  Text folder = text.substr(0, 3);
  for (const Text& segment : segments) folder += segment + u"\\";
  if (const Refusal verdict = JudgePathText(folder); verdict != Refusal::None) return refuse(RefusalText(verdict));
  // A last comparison with Windows' own reading: if the system would resolve the cleaned path to
  // something else, files would land somewhere other than the path shown.
  if (WithSeparator(SystemFullPath(folder)) != folder || !FitsPathLimits(folder, true))
    return refuse(u"Windows liest ihn anders, als er geschrieben ist");
  check.Folder = folder;
  if (folder != WithSeparator(Raw)) LogStep(Fmt(u"Zielordner bereinigt: %s -> %s", Raw, folder));
  return check;
}

Text TInstallJob::DataFilePath() const { return WithSeparator(SourceFolder) + Product.DataFileName; }

// No separator is added, so Destination must already end in one, as the folder from
// CheckDestination does.
Text TInstallJob::UninstallFolder() const { return Destination + Product.UninstallFolderName; }

// Tries the spelling, then the file index, then the final path. If either folder cannot be opened,
// differently spelt paths count as different.
bool SameFolderOnDisk(const Text& A, const Text& B) {
  if (UpperCaseText(WithoutSeparator(A)) == UpperCaseText(WithoutSeparator(B))) return true;
  const auto open = [](const Text& Path) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Reading attributes is
    // enough here, and full sharing avoids getting in the way of other programs.
    return win::UniqueHandle(CreateFileW(W(WithoutSeparator(Path)), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  const win::UniqueHandle a = open(A), b = open(B);
  if (!a || !b) return false;
  BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
  // An index of zero is not accepted as an identity. Indexes that differ do not settle the matter
  // either; the final paths are still compared.
  if (GetFileInformationByHandle(a.Get(), &infoA) && GetFileInformationByHandle(b.Get(), &infoB) &&
      (infoA.nFileIndexHigh != 0 || infoA.nFileIndexLow != 0) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
      infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow)
    return true;
  const auto final = [](const win::UniqueHandle& Handle) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(Handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // On success this length leaves out the closing zero, so unlike above, a length equal to the
    // buffer size means failure.
    return (length == 0 || length >= buffer.size()) ? Text() : UpperCaseText(FromW(buffer.data(), length));
  };
  const Text finalA = final(a);
  // Without the test for empty, two failed queries would count as the same folder.
  return !finalA.empty() && finalA == final(b);
}

// The destination as the earlier installation in the same folder recorded
// it, when it spelt the same folder differently; Destination otherwise. The
// run then continues that record in the earlier spelling, so that it finds
// the earlier files as the add-on's own instead of saving them as
// originals.
Text EarlierSpelling(const Text& ScriptPath, const Text& Destination, const Text& UninstallFolderName) {
  if (!ScriptFileExists(ScriptPath)) return Destination;
  std::vector<Text> lines;
  try {
    lines = LoadScriptFile(ScriptPath);
  } catch (const std::exception&) {
    // An unreadable record only costs the earlier spelling here; EarlierRecords lets the same
    // exception through to its caller.
    return Destination;
  }
  static const Text kHead = u"Destination=";
  for (const Text& line : lines) {
    if (line.rfind(kHead, 0) != 0) continue;
    const Text folder = line.substr(kHead.size());
    if (folder.size() <= UninstallFolderName.size()) return Destination;
    // The header names the uninstall folder, so its name is cut off the end:
    // "C:\Spiel\Uninstall_X" leaves "C:\Spiel\". The length test above guarantees that something
    // remains, which back() below needs.
    const Text game = folder.substr(0, folder.size() - UninstallFolderName.size());
    if (UpperCaseText(folder.substr(game.size())) != UpperCaseText(UninstallFolderName)) return Destination;
    if (game == Destination || JudgePathText(game) != Refusal::None || game.back() != u'\\') return Destination;
    // The recorded spelling is used only if it still leads to the same folder today.
    return SameFolderOnDisk(game, Destination) ? game : Destination;
  }
  return Destination;
}

// The earlier record of this add-on in Folder: its records without the three
// header lines; empty when there is none or it belongs to something else.
std::vector<Text> EarlierRecords(const Text& ScriptPath, const Text& ProductTitle) {
  if (!ScriptFileExists(ScriptPath)) return {};
  std::vector<Text> lines = LoadScriptFile(ScriptPath);
  // The " [" after the title keeps an add-on whose title merely begins the same way from matching.
  if (lines.empty() || lines[0].rfind(u"Program=" + ProductTitle + u" [", 0) != 0) return {};
  std::vector<Text> records;
  records.reserve(lines.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind(u"Quelle=", 0) == 0 || lines[i].rfind(u"Destination=", 0) == 0) continue;
    records.push_back(std::move(lines[i]));
  }
  return records;
}

}  // namespace setup

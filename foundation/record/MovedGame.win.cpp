/*
 * Decides whether an installation was moved along with its game, by checking the script, the
 * add-on's registry entry, the disk and the store's folders against each other. The shorter
 * overload reads and decodes the script, then hands over to the longer one. There each check must
 * pass before the next is made, and the first that fails ends the search with its reason in Why.
 */
#include "record/MovedGame.win.h"

#include <windows.h>

#include "record/GameStore.h"
#include "record/MovedGame.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/SharedGameFolder.h"
#include "record/UninstallScript.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/TextTools.h"

namespace {

bool SameFolderText(const Text& A, const Text& B) {
  // An empty A matches nothing, so a lookup that came back empty cannot pass as agreement.
  return !A.empty() && UpperCaseText(WithSeparator(A)) == UpperCaseText(WithSeparator(B));
}

}  // namespace

std::optional<GameFolderMove> StoreMovedGame(const Text& UninstallFolder, const Text& UninstallFolderName,
                                             const Text& EntryKey, std::string_view Bytes,
                                             const std::vector<Text>& Lines, bool EntryOnly, Text& Why) {
  Why.clear();
  GameFolderMove move;
  move.To = WithSeparator(ParentFolder(WithoutSeparator(UninstallFolder)));
  move.From = RecordedGameFolder(Lines, UninstallFolderName);
  if (move.From.empty() || move.To.empty() || SameFolderText(move.From, move.To)) return std::nullopt;
  const auto refuse = [&](const Text& Reason) {
    Why = Fmt(u"Der Spielordner \"%s\" gilt nicht als der verschobene Ordner \"%s\": %s.", WithoutSeparator(move.To),
              WithoutSeparator(move.From), Reason);
    return std::nullopt;
  };
  const Text stored = UpperCaseText(ReadRegStringNoThrow(EntryKey, kScriptDigestValue));
  // A missing digest refuses as well. The digest covers the raw Bytes while the header was taken
  // from Lines, so both must come from the same read.
  if (stored.empty() || stored != UpperCaseText(Sha256Hex(Bytes)))
    return refuse(u"die Datei uninstall.dat ist nicht die, deren Pr\u00FCfsumme der Eintrag des Addons h\u00E4lt");
  const Text registered = UninstallerNamedBy(EntryKey);
  if (!SameFolderText(FolderPart(registered), move.From + UninstallFolderName))
    return refuse(u"der Eintrag des Addons nennt einen Uninstaller au\u00DFerhalb des verschobenen Ordners");
  // Anything left at the old place means a second installation or a copy, not a move, and the
  // entry may still belong to it.
  if (FileExists(registered) || FolderExists(move.From + UninstallFolderName))
    return refuse(u"die Installation am alten Ort ist noch vorhanden");
  bool named = false;
  // The first candidate that names the new folder supplies the evidence; with EntryOnly, those not
  // from the game's entry do not count.
  for (const GameFolderCandidate& candidate : FindGameFolders()) {
    if (EntryOnly && !candidate.FromEntry) continue;
    if (!SameFolderText(SystemFullPath(candidate.Folder), move.To)) continue;
    named = true;
    move.Evidence = candidate.Evidence;
    break;
  }
  if (!named)
    return refuse(EntryOnly ? u"der Eintrag des Spiels in der Registrierung nennt ihn nicht"
                            : u"weder der Eintrag des Spiels noch seine Bibliotheken nennen ihn");
  // A link on the way makes the final path differ from the given one; an empty final path is
  // refused too.
  if (!SameFolderText(FinalPathOf(move.To), move.To)) return refuse(u"er f\u00FChrt \u00FCber eine Verkn\u00FCpfung");
  return move;
}

std::optional<GameFolderMove> StoreMovedGame(const Text& UninstallFolder, const Text& UninstallFolderName,
                                             const Text& EntryKey, bool EntryOnly, Text& Why) {
  Why.clear();
  const Text script = WithSeparator(UninstallFolder) + u"uninstall.dat";
  // A script that is missing or cannot be read gives nothing and leaves Why empty.
  if (!ScriptFileExists(script)) return std::nullopt;
  std::string bytes;
  try {
    bytes = ReadScriptFileBytes(script);
  } catch (const AppError&) {
    return std::nullopt;
  }
  // The same bytes serve for the digest and for the lines, so what was checked is what gets used.
  return StoreMovedGame(UninstallFolder, UninstallFolderName, EntryKey, bytes, DecodeScript(bytes, AnsiCodePage()),
                        EntryOnly, Why);
}

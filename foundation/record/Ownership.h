// Whose a file is: the add-on's only while it holds what the add-on put
// there. A game folder is shared: the store updates the game's files and
// puts its own back over the add-on's ("verify"), the user edits a file, and
// a record that knew only paths would take all of that away, or put a stale
// original over the game's newer file. So the record also holds what was put
// at each path, and every replay (the uninstaller's, the setup's rollback,
// the recovery of a killed run) and the reinstall ask this rule before they
// touch a file.
//
// The fingerprint is the size and the CRC-32, which the archive's directory
// holds for every entry, so the setup learns them for nothing; for a saved
// original the setup reads the file once after saving it. They are written
// as "Inhalt;<path>;<size>;<CRC-32, 8 hex digits>" lines, which the
// record's reader (ParseRecord) passes over as it passes over any line of
// no known kind, and which the script's digest covers with the rest. The
// last such line naming a path tells what the add-on last put (or saved)
// there.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "record/UninstallScript.h"
#include "text/Text.h"

inline constexpr char16_t kKeyContent[] = u"Inhalt";

struct Fingerprint {
  uint64_t Size = 0;
  uint32_t Crc = 0;
  bool operator==(const Fingerprint&) const = default;
};

// "Inhalt;<Path>;<size>;<crc>".
Text ContentRecord(const Text& Path, const Fingerprint& Content);
// The path and fingerprint of a content line; nothing for any other line.
struct ContentLine {
  Text Path;
  Fingerprint Content;
};
std::optional<ContentLine> ParseContentRecord(const Text& Line);
// Whether Line is a content line (without reading its fields).
inline bool IsContentLine(const Text& Line) {
  constexpr std::u16string_view head = u"Inhalt;";
  return Line.size() > head.size() && std::u16string_view(Line).substr(0, head.size()) == head;
}

// The fingerprint of Bytes.
Fingerprint FingerprintOfBytes(std::string_view Bytes);

// The fingerprint of the file at Path as it is now; nothing when it cannot be
// read (missing, a folder, held without sharing).
std::optional<Fingerprint> FingerprintOfFile(const Text& Path);

// The fingerprints that a script's lines record, the last per path (paths
// compared without regard to letter case, as the file system does).
class Fingerprints {
 public:
  Fingerprints() = default;
  explicit Fingerprints(const std::vector<Text>& Lines);
  explicit Fingerprints(const ScriptLines& Lines);
  void Add(const Text& Line);
  const Fingerprint* Of(const Text& Path) const;
  bool Empty() const { return byPath_.empty(); }

 private:
  std::unordered_map<Text, Fingerprint> byPath_;
};

// What a file record may do with the file it names.
enum class Ownership {
  Unknown,       // nothing recorded of its content (a record of an older setup): act as recorded
  Ours,          // it holds what the add-on put there, or nothing is there any more
  ChangedSince,  // it holds something else now (the store's update, the user's edit): it stays
};

// The installed file at Path judged against what the add-on put there.
Ownership OwnershipOf(const Text& Path, const Fingerprints& Recorded);

// Whether the saved original at SavedPath still holds what was saved there
// (true too when nothing was recorded of it).
bool SavedOriginalIntact(const Text& SavedPath, const Fingerprints& Recorded);

// The German note for a file that stays because it changed since the
// installation.
Text ChangedSinceText(const Text& Path);

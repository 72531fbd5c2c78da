/*
 * Moves the paths of an uninstall script from one game folder to another, purely as text and
 * without looking at the disk. RecordedGameFolder takes the old folder from the header line, and
 * RebasedLines passes each path field through RebasedPath. A path outside the old folder comes
 * back unchanged, so lines keep their number and order.
 */
#include "record/MovedGame.h"

#include "record/Ownership.h"
#include "record/UninstallScript.h"
#include "text/PathText.h"
#include "text/TextTools.h"

namespace {

constexpr char16_t kDestinationHead[] = u"Destination=";

bool StartsWith(const Text& Value, TextView Head) {
  return Value.size() >= Head.size() && Value.compare(0, Head.size(), Head) == 0;
}

// The fields of a record line as they are cut at ";" (no quoting).
std::vector<Text> Fields(const Text& Line) {
  // Empty fields are kept, so Joined gives back exactly the line that was cut: "a;;b" becomes "a",
  // "", "b".
  std::vector<Text> fields;
  size_t start = 0;
  for (;;) {
    const size_t cut = Line.find(u';', start);
    fields.push_back(Line.substr(start, cut == Text::npos ? Text::npos : cut - start));
    if (cut == Text::npos) return fields;
    start = cut + 1;
  }
}

Text Joined(const std::vector<Text>& Fields) {
  Text line;
  for (size_t i = 0; i < Fields.size(); ++i) line += (i == 0 ? Text() : Text(u";")) + Fields[i];
  return line;
}

}  // namespace

Text RecordedGameFolder(const std::vector<Text>& Lines, const Text& UninstallFolderName) {
  const Text name = WithSeparator(UninstallFolderName);
  // Only the second and third lines can be the header; the same text further down is not taken for
  // it.
  for (size_t i = 1; i < Lines.size() && i < 3; ++i) {
    if (!StartsWith(Lines[i], kDestinationHead)) continue;
    const Text folder = WithSeparator(Lines[i].substr(TextView(kDestinationHead).size()));
    // Leaves at least three characters for the game folder, as in "C:\", so the subtraction below
    // cannot wrap.
    if (folder.size() < name.size() + 3) return Text();
    const Text game = folder.substr(0, folder.size() - name.size());
    // With the name "Un\", "D:\Game\Un\" gives "D:\Game\", while "D:\Game\MyUn\" leaves
    // "D:\Game\My" and is refused for its missing separator.
    if (game.back() != u'\\' || UpperCaseText(folder.substr(game.size())) != UpperCaseText(name)) return Text();
    return game;
  }
  return Text();
}

Text RebasedPath(const Text& Path, const Text& From, const Text& To) {
  if (From.empty() || From.back() != u'\\') return Path;
  // Path may be From itself without its separator ("C:\Game" for "C:\Game\"); the answer then has
  // none either.
  const bool whole = Path.size() + 1 == From.size() && UpperCaseText(Path + u"\\") == UpperCaseText(From);
  if (whole) return WithoutSeparator(To);
  // From ends in a separator, so "C:\Game2\x" does not count as lying in "C:\Game\".
  if (Path.size() < From.size() || UpperCaseText(Path.substr(0, From.size())) != UpperCaseText(From)) return Path;
  return WithSeparator(To) + Path.substr(From.size());
}

std::vector<Text> RebasedLines(const std::vector<Text>& Lines, const Text& From, const Text& To) {
  std::vector<Text> rebased;
  rebased.reserve(Lines.size());
  for (const Text& line : Lines) {
    if (StartsWith(line, kDestinationHead)) {
      rebased.push_back(kDestinationHead + RebasedPath(line.substr(TextView(kDestinationHead).size()), From, To));
      continue;
    }
    const RecordKind kind = ParseRecord(line).Kind;
    const bool content = ParseContentRecord(line).has_value();
    if (!content && kind != RecordKind::Delete && kind != RecordKind::Move && kind != RecordKind::RenDel &&
        kind != RecordKind::RmDir) {
      rebased.push_back(line);
      continue;
    }
    std::vector<Text> fields = Fields(line);
    if (fields.size() > 1) fields[1] = RebasedPath(fields[1], From, To);
    // Only a move record has a second path; in a content line this field is the size.
    if (kind == RecordKind::Move && !content && fields.size() > 2) fields[2] = RebasedPath(fields[2], From, To);
    rebased.push_back(Joined(fields));
  }
  return rebased;
}

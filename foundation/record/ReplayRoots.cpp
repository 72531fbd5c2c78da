#include "record/ReplayRoots.h"

#include <array>

#include "text/TextTools.h"

namespace {

// Case folding for comparisons: a-z and the Latin-1 letters. Anything else
// compares exactly, which can only refuse more, never let more in.
char16_t Fold(char16_t C) {
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - 32);
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return static_cast<char16_t>(C - 32);
  return C;
}

bool SameSegment(TextView A, TextView B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (Fold(A[i]) != Fold(B[i])) return false;
  return true;
}

// The segments between backslashes; a trailing backslash (or several) adds
// none. Leading is kept as an empty first segment when Text starts with one.
std::vector<TextView> Segments(TextView Value, bool& EmptyInside) {
  std::vector<TextView> result;
  EmptyInside = false;
  size_t start = 0;
  while (start <= Value.size()) {
    size_t end = Value.find(u'\\', start);
    if (end == TextView::npos) end = Value.size();
    result.push_back(Value.substr(start, end - start));
    start = end + 1;
  }
  while (!result.empty() && result.back().empty()) result.pop_back();
  for (size_t i = 1; i < result.size(); ++i)
    if (result[i].empty()) EmptyInside = true;
  return result;
}

bool IsDeviceName(TextView Segment) {
  TextView base = Segment.substr(0, Segment.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static const std::array<TextView, 6> plain = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (TextView name : plain)
    if (SameSegment(base, name)) return true;
  if (base.size() == 4 && (SameSegment(base.substr(0, 3), u"COM") || SameSegment(base.substr(0, 3), u"LPT"))) {
    const char16_t digit = base[3];
    // The system also takes the superscript digits 1, 2 and 3.
    if ((digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return true;
  }
  return false;
}

bool Usable(const Text& Field) { return !Field.empty() && Field.find(u'\0') == Text::npos; }

// Registry key paths: "\A\B" below HKEY_LOCAL_MACHINE. The segments after
// the leading backslash, trailing empty ones dropped; an empty segment
// inside is kept (the setup writes the product key with two backslashes).
bool KeySegments(const Text& Path, std::vector<TextView>& Out) {
  if (!Usable(Path) || Path.front() != u'\\') return false;
  bool emptyInside = false;
  Out = Segments(TextView(Path).substr(1), emptyInside);
  return !Out.empty() && !Out.front().empty();
}

// Key lies at or below Root: Root's segments (none of them empty) are the
// first segments of Key. What follows them stays below Root, however the
// system reads it.
bool KeyAtOrBelow(const std::vector<TextView>& Key, const Text& Root) {
  std::vector<TextView> root;
  if (!KeySegments(Root, root) || Key.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (root[i].empty() || !SameSegment(Key[i], root[i])) return false;
  return true;
}

bool KeyEquals(const std::vector<TextView>& Key, const Text& Other) {
  std::vector<TextView> other;
  return KeySegments(Other, other) && other.size() == Key.size() && KeyAtOrBelow(Key, Other);
}

Refusal JudgeKey(const Text& Path, bool ValuePath, const OwnedRoots& Roots) {
  if (!Usable(Path)) return Refusal::NoPath;
  std::vector<TextView> key;
  if (!KeySegments(Path, key)) return Refusal::NotPlainPath;
  if (ValuePath) {
    // The last segment is the value's name; it must be there.
    if (Path.back() == u'\\' || key.size() < 2) return Refusal::NotPlainPath;
    key.pop_back();
    while (!key.empty() && key.back().empty()) key.pop_back();
  }
  for (const Text& root : Roots.RegistryKeys)
    if (KeyAtOrBelow(key, root)) return Refusal::None;
  if (!ValuePath && !Roots.VendorKey.empty() && KeyEquals(key, Roots.VendorKey)) return Refusal::None;
  return Refusal::OutsideRoots;
}

Refusal JudgeFile(const Text& Path, const OwnedRoots& Roots, bool Folder) {
  if (!Usable(Path)) return Refusal::NoPath;
  const Refusal form = JudgePathText(Path);
  if (form != Refusal::None) return form;
  for (const Text& root : Roots.Folders) {
    if (PathInside(Path, root)) return Refusal::None;
    // The empty folders that the setup created on the way to a root.
    if (Folder && PathInside(root, Path)) return Refusal::None;
  }
  return Refusal::OutsideRoots;
}

}  // namespace

Text RefusalText(Refusal Reason) {
  switch (Reason) {
    case Refusal::None: return u"zulässig";
    case Refusal::NoPath: return u"kein Pfad";
    case Refusal::NotPlainPath: return u"kein einfacher absoluter Pfad";
    case Refusal::ParentSegment: return u"Pfad mit \"..\"";
    case Refusal::DeviceName: return u"Gerätename";
    case Refusal::StreamName: return u"Datenstrom";
    case Refusal::OutsideRoots: return u"außerhalb des Addons";
    case Refusal::ThroughLink: return u"über eine Verknüpfung nach außen";
  }
  return Text();
}

Text RefusedRecordText(const ScriptRecord& Record, Refusal Reason) {
  Text named = Record.Field1;
  if (Record.Kind == RecordKind::Move) named += u" \u2190 " + Record.Field2;
  return WithVisibleControls(named) + u" (" + RefusalText(Reason) + u")";
}

Text RefusedRecordsMessage(const std::vector<Text>& Refused, const Text& Source) {
  constexpr size_t kShown = 5;
  Text message = IntToText(static_cast<long long>(Refused.size())) + u" Eintr\u00E4ge " + Source +
                 u" wurden nicht ausgef\u00FChrt, weil sie nicht zum Addon geh\u00F6ren:";
  for (size_t i = 0; i < Refused.size() && i < kShown; ++i) message += u"\n" + Refused[i];
  if (Refused.size() > kShown) message += u"\n...";
  return message;
}

Refusal JudgePathText(const Text& Path) {
  if (!Usable(Path)) return Refusal::NoPath;
  if (Path.size() < 3 || Fold(Path[0]) < u'A' || Fold(Path[0]) > u'Z' || Path[1] != u':' || Path[2] != u'\\')
    return Refusal::NotPlainPath;
  bool emptyInside = false;
  const std::vector<TextView> segments = Segments(TextView(Path).substr(3), emptyInside);
  if (emptyInside || (!segments.empty() && segments.front().empty())) return Refusal::ParentSegment;
  for (TextView segment : segments) {
    if (segment == u"." || segment == u"..") return Refusal::ParentSegment;
    for (char16_t c : segment) {
      if (c == u':') return Refusal::StreamName;
      if (c < 32 || c == u'/' || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
        return Refusal::NotPlainPath;
    }
    // The system drops trailing dots and blanks: "a." would act on "a".
    if (segment.back() == u'.' || segment.back() == u' ') return Refusal::NotPlainPath;
    if (IsDeviceName(segment)) return Refusal::DeviceName;
  }
  return Refusal::None;
}

bool PathInside(const Text& Path, const Text& Root) {
  bool emptyPath = false, emptyRoot = false;
  if (Root.size() < 3 || Path.size() < 3) return false;
  const std::vector<TextView> path = Segments(Path, emptyPath);
  const std::vector<TextView> root = Segments(Root, emptyRoot);
  if (emptyPath || emptyRoot || path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (!SameSegment(path[i], root[i])) return false;
  return true;
}

Refusal JudgeRecordText(const ScriptRecord& Record, const OwnedRoots& Roots) {
  switch (Record.Kind) {
    case RecordKind::Move: {
      const Refusal installed = JudgeFile(Record.Field1, Roots, false);
      if (installed != Refusal::None) return installed;
      // Without a saved file the record only deletes the installed one.
      if (Record.Field2.empty()) return Refusal::None;
      if (!Usable(Record.Field2)) return Refusal::NoPath;
      const Refusal form = JudgePathText(Record.Field2);
      if (form != Refusal::None) return form;
      return PathInside(Record.Field2, Roots.SaveFolder) ? Refusal::None : Refusal::OutsideRoots;
    }
    case RecordKind::Delete:
    case RecordKind::RenDel:
      return JudgeFile(Record.Field1, Roots, false);
    case RecordKind::RmDir:
      return JudgeFile(Record.Field1, Roots, true);
    case RecordKind::DelRegKey:
      return JudgeKey(Record.Field1, false, Roots);
    case RecordKind::DelRegValue:
      return JudgeKey(Record.Field1, true, Roots);
    case RecordKind::None:
      break;
  }
  return Refusal::NoPath;
}

/*
 * Cuts path texts at their separators, with SegmentStart as the common base: the folder part, last
 * segment, extension and parent all start from the position it finds. Drives and "\\?\" prefixes
 * are recognised by DriveEnd and LongPrefixLength, which ParentFolder and IsPathRoot add on top.
 * The functions keep no state and return new texts, so their results do not depend on the lifetime
 * of the argument.
 */
#include "text/PathText.h"

namespace {

bool IsSeparatorOf(char16_t c, PathSyntax syntax) {
  switch (syntax) {
    case PathSyntax::Windows: return c == u'\\';
    case PathSyntax::WindowsColonEnds: return c == u'\\' || c == u':';
    case PathSyntax::Posix: return c == u'/';
  }
  return false;
}

// Where the last segment begins: just after the last separator, 0 without one.
size_t SegmentStart(TextView path, PathSyntax syntax) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparatorOf(path[i - 1], syntax)) return i;
  }
  return 0;
}

// Length of the "\\?\" or "\\?\UNC\" prefix of a Windows path, 0 without one.
size_t LongPrefixLength(TextView path) {
  // The longer prefix is tested first because it also begins with the shorter one. On a path
  // shorter than the prefix, substr just gives less text and the comparison fails.
  if (path.substr(0, 8) == u"\\\\?\\UNC\\") return 8;
  if (path.substr(0, 4) == u"\\\\?\\") return 4;
  return 0;
}

// The position just after the drive colon ("C:" at the start, also after
// "\\?\"), 0 when the path names no drive.
size_t DriveEnd(TextView path) {
  const size_t prefix = LongPrefixLength(path);
  // After "\\?\UNC\" comes a server name, so no drive is looked for. For "\\?\C:\A" the result is
  // 6.
  if (prefix == 8) return 0;
  return path.size() >= prefix + 2 && path[prefix + 1] == u':' ? prefix + 2 : 0;
}

}  // namespace

char16_t PathSeparator(PathSyntax Syntax) { return Syntax == PathSyntax::Posix ? u'/' : u'\\'; }

Text WithSeparator(TextView Path, PathSyntax Syntax) {
  Text result(Path);
  // With both Windows syntaxes "C:" becomes "C:\", since a colon is never the separator that gets
  // added.
  if (!result.empty() && result.back() != PathSeparator(Syntax)) result += PathSeparator(Syntax);
  return result;
}

Text WithoutSeparator(TextView Path, PathSyntax Syntax) {
  // The root test runs again before each removal: "C:\\" loses one backslash and stops at "C:\".
  // With Posix syntax a text of slashes alone is already a root and stays whole.
  Text result(Path);
  while (!result.empty() && result.back() == PathSeparator(Syntax) && !IsPathRoot(result, Syntax)) result.pop_back();
  return result;
}

Text FolderPart(TextView Path, PathSyntax Syntax) { return Text(Path.substr(0, SegmentStart(Path, Syntax))); }

Text LastSegment(TextView Path, PathSyntax Syntax) { return Text(Path.substr(SegmentStart(Path, Syntax))); }

Text WithoutExtension(TextView Path, PathSyntax Syntax) {
  const size_t start = SegmentStart(Path, Syntax);
  const size_t dot = Path.rfind(u'.');
  // A dot before the last segment belongs to a folder name: in "a.b\c" the dot is at 1 and the
  // segment starts at 4.
  if (dot == TextView::npos || dot < start) return Text(Path);
  return Text(Path.substr(0, dot));
}

Text ParentFolder(TextView Path, PathSyntax Syntax) {
  TextView p = Path;
  if (!p.empty() && p.back() == PathSeparator(Syntax)) p.remove_suffix(1);
  size_t end = SegmentStart(p, Syntax);
  if (Syntax == PathSyntax::Windows) {
    // The drive colon counts only when no separator follows it: "C:\A" has its segment start at 3
    // and keeps "C:\", while "C:b.txt" gives "C:". "C:" gives itself again, so a walk up must end
    // by IsPathRoot.
    const size_t drive = DriveEnd(p);
    if (drive > end) end = drive;
  }
  return Text(p.substr(0, end));
}

bool IsPathRoot(TextView Path, PathSyntax Syntax) {
  if (Syntax == PathSyntax::Posix) return Path.find_first_not_of(u'/') == TextView::npos;
  TextView p = Path;
  bool unc = false;
  const size_t prefix = LongPrefixLength(p);
  if (prefix > 0) {
    unc = prefix == 8;
    p.remove_prefix(prefix);
  } else if (p.substr(0, 2) == u"\\\\") {
    p.remove_prefix(2);
    unc = true;
  }
  if (unc) {
    // server\share, with or without its closing backslash
    const size_t shareSep = p.find(u'\\');
    if (shareSep == TextView::npos) return true;
    // "\\server\share\" ends right at this backslash and is a root; "\\server\share\A" goes on
    // behind it and is not.
    const size_t end = p.find(u'\\', shareSep + 1);
    return end == TextView::npos || end + 1 == p.size();
  }
  if (p.empty() || p == u"\\") return true;
  if (p.size() >= 2 && p[1] == u':') return p.size() == 2 || (p.size() == 3 && p[2] == u'\\');
  return false;
}

bool NamesItsRoot(TextView Path) {
  const bool letter = Path.size() >= 3 &&
                      ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z'));
  if (letter && Path[1] == u':' && Path[2] == u'\\') return true;
  // The "\\?\" forms pass here too, as they begin with two backslashes.
  return Path.size() > 2 && Path[0] == u'\\' && Path[1] == u'\\';
}

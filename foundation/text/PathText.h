// Path texts: the folder part and the last segment of a path, the separator
// that a folder text ends in, a file name without its extension, the parent
// folder and the roots where a walk up ends. Pure text: nothing here asks
// the file system.
//
// Syntax (the last argument of every function):
// - Windows (the default): "\" separates segments. A colon ends a segment
//   only as the drive's, right after the drive letter ("C:", also
//   "\\?\C:"); any other colon belongs to its segment. "/" is an ordinary
//   character: registry key names may hold it, and archive entry names are
//   turned to "\" before they meet these functions.
// - WindowsColonEnds: as Windows, but every colon ends a segment as a drive's
//   would. For texts whose last segment must never hold one: a link's file
//   name (a colon there would open a data stream) and a registry value path.
// - Posix (the native build's file system): "/" separates; no drives.
//
// Empty text is no path, and every function treats it alike: nothing is
// added to it and nothing is found in it (WithSeparator, FolderPart,
// LastSegment, WithoutExtension and ParentFolder give empty text), and
// nothing lies above it (IsPathRoot is true, so a walk up ends there).
#pragma once

#include "text/Text.h"

enum class PathSyntax { Windows, WindowsColonEnds, Posix };

// The syntax of the file system the program runs on: Windows, or Posix in
// the native build (PathText.win.cpp, PathText.native.cpp).
extern const PathSyntax kSystemPathSyntax;

// "\" for both Windows syntaxes, "/" for Posix.
char16_t PathSeparator(PathSyntax Syntax = PathSyntax::Windows);

// Path with one trailing separator ensured ("C:\A" and "C:\A\" both give
// "C:\A\").
Text WithSeparator(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// Path without its trailing separators, for the system calls that take a
// folder without one; a root keeps its own ("C:\A\\" gives "C:\A",
// "C:\" stays "C:\").
Text WithoutSeparator(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// Path up to and including its last separator; empty text without one.
// "C:\A\b.txt" gives "C:\A\", "b.txt" and "C:b.txt" give empty text (the
// drive colon ends a segment only for ParentFolder).
Text FolderPart(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// The text after the last separator: the whole text without one, empty text
// for a path that ends in one.
Text LastSegment(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// Path without the extension of its last segment: the text from the last
// "." of that segment on is removed. "a.b\c" and "a\.x" keep their text
// only where the dot does not lie in the last segment; ".x" gives empty text.
Text WithoutExtension(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// The folder that holds Path: one trailing separator is removed, then the
// text up to and including the last separator or the drive colon is kept.
// C:\A\B\ gives C:\A\, C:\A gives C:\, C:\ gives C:, and D:\Games\X:\
// gives D:\Games\ (that colon is no drive's).
Text ParentFolder(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// True for a path with no folder above it: empty text; with Windows syntax
// "\", "C:", "C:\", "\\server\share" (with or without its closing
// backslash), "\\server" and the "\\?\" forms of these; with Posix syntax
// "/" (one or more).
bool IsPathRoot(TextView Path, PathSyntax Syntax = PathSyntax::Windows);

// True for a Windows path that names its drive or share: "C:\..." (any
// letter) or "\\server..."; false for a relative path, "\Spiele" and "C:Spiele".
bool NamesItsRoot(TextView Path);

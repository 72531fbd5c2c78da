// The path-text functions, one row per path: what each function makes of it.
#include "text/PathText.h"

#include <gtest/gtest.h>

namespace {

struct Row {
  PathSyntax Syntax;
  const char16_t* Path;
  const char16_t* WithSeparator;
  const char16_t* FolderPart;
  const char16_t* LastSegment;
  const char16_t* WithoutExtension;
  const char16_t* ParentFolder;
  bool Root;
};

constexpr PathSyntax Win = PathSyntax::Windows;
constexpr PathSyntax Colon = PathSyntax::WindowsColonEnds;
constexpr PathSyntax Posix = PathSyntax::Posix;

const Row kRows[] = {
    // Empty text is no path: nothing added, nothing found, nothing above it.
    {Win, u"", u"", u"", u"", u"", u"", true},
    {Colon, u"", u"", u"", u"", u"", u"", true},
    {Posix, u"", u"", u"", u"", u"", u"", true},
    // Folders and files below a drive.
    {Win, u"C:\\A\\B\\", u"C:\\A\\B\\", u"C:\\A\\B\\", u"", u"C:\\A\\B\\", u"C:\\A\\", false},
    {Win, u"C:\\A\\B", u"C:\\A\\B\\", u"C:\\A\\", u"B", u"C:\\A\\B", u"C:\\A\\", false},
    {Win, u"C:\\A", u"C:\\A\\", u"C:\\", u"A", u"C:\\A", u"C:\\", false},
    {Win, u"C:\\A\\", u"C:\\A\\", u"C:\\A\\", u"", u"C:\\A\\", u"C:\\", false},
    {Win, u"C:\\A\\\\", u"C:\\A\\\\", u"C:\\A\\\\", u"", u"C:\\A\\\\", u"C:\\A\\", false},
    {Win, u"C:\\A\\manual.pdf", u"C:\\A\\manual.pdf\\", u"C:\\A\\", u"manual.pdf", u"C:\\A\\manual", u"C:\\A\\", false},
    {Win, u"C:\\manual.pdf", u"C:\\manual.pdf\\", u"C:\\", u"manual.pdf", u"C:\\manual", u"C:\\", false},
    {Win, u"C:\\A.B\\manual", u"C:\\A.B\\manual\\", u"C:\\A.B\\", u"manual", u"C:\\A.B\\manual", u"C:\\A.B\\",
     false},
    // Roots: the drive colon ends a segment for ParentFolder only.
    {Win, u"C:\\", u"C:\\", u"C:\\", u"", u"C:\\", u"C:", true},
    {Win, u"C:", u"C:\\", u"", u"C:", u"C:", u"C:", true},
    {Win, u"C:A", u"C:A\\", u"", u"C:A", u"C:A", u"C:", false},
    {Win, u"\\", u"\\", u"\\", u"", u"\\", u"", true},
    {Win, u"\\A", u"\\A\\", u"\\", u"A", u"\\A", u"\\", false},
    {Win, u"\\\\srv\\share\\d\\", u"\\\\srv\\share\\d\\", u"\\\\srv\\share\\d\\", u"", u"\\\\srv\\share\\d\\",
     u"\\\\srv\\share\\", false},
    {Win, u"\\\\srv\\share\\d", u"\\\\srv\\share\\d\\", u"\\\\srv\\share\\", u"d", u"\\\\srv\\share\\d",
     u"\\\\srv\\share\\", false},
    {Win, u"\\\\srv\\share\\", u"\\\\srv\\share\\", u"\\\\srv\\share\\", u"", u"\\\\srv\\share\\", u"\\\\srv\\",
     true},
    {Win, u"\\\\srv\\share", u"\\\\srv\\share\\", u"\\\\srv\\", u"share", u"\\\\srv\\share", u"\\\\srv\\", true},
    {Win, u"\\\\srv", u"\\\\srv\\", u"\\\\", u"srv", u"\\\\srv", u"\\\\", true},
    {Win, u"\\\\?\\C:\\", u"\\\\?\\C:\\", u"\\\\?\\C:\\", u"", u"\\\\?\\C:\\", u"\\\\?\\C:", true},
    {Win, u"\\\\?\\C:\\A", u"\\\\?\\C:\\A\\", u"\\\\?\\C:\\", u"A", u"\\\\?\\C:\\A", u"\\\\?\\C:\\", false},
    {Win, u"\\\\?\\UNC\\srv\\share\\", u"\\\\?\\UNC\\srv\\share\\", u"\\\\?\\UNC\\srv\\share\\", u"",
     u"\\\\?\\UNC\\srv\\share\\", u"\\\\?\\UNC\\srv\\", true},
    // A colon that is no drive's belongs to its segment: the walk up from
    // such a folder reaches the drive.
    {Win, u"D:\\Games\\X:\\", u"D:\\Games\\X:\\", u"D:\\Games\\X:\\", u"", u"D:\\Games\\X:\\", u"D:\\Games\\", false},
    {Win, u"D:\\Games\\X:", u"D:\\Games\\X:\\", u"D:\\Games\\", u"X:", u"D:\\Games\\X:", u"D:\\Games\\", false},
    // Relative paths and archive entry names (already with backslashes).
    {Win, u"A\\B\\", u"A\\B\\", u"A\\B\\", u"", u"A\\B\\", u"A\\", false},
    {Win, u"A", u"A\\", u"", u"A", u"A", u"", false},
    {Win, u"Objekte\\Busse\\Gelenkbus.cfg", u"Objekte\\Busse\\Gelenkbus.cfg\\", u"Objekte\\Busse\\", u"Gelenkbus.cfg",
     u"Objekte\\Busse\\Gelenkbus", u"Objekte\\Busse\\", false},
    {Win, u"a.b.c", u"a.b.c\\", u"", u"a.b.c", u"a.b", u"", false},
    {Win, u".hidden", u".hidden\\", u"", u".hidden", u"", u"", false},
    // "/" is an ordinary character of Windows path texts (registry key names
    // may hold it).
    {Win, u"Key/Sub", u"Key/Sub\\", u"", u"Key/Sub", u"Key/Sub", u"", false},
    // Every colon ends a segment: link names and registry value paths.
    {Colon, u"D:Name", u"D:Name\\", u"D:", u"Name", u"D:Name", u"D:", false},
    {Colon, u"Sub\\Name.txt", u"Sub\\Name.txt\\", u"Sub\\", u"Name.txt", u"Sub\\Name", u"Sub\\", false},
    {Colon, u"Teil 2: Handbuch.pdf", u"Teil 2: Handbuch.pdf\\", u"Teil 2:", u" Handbuch.pdf", u"Teil 2: Handbuch",
     u"Teil 2:", false},
    {Colon, u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath", u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath\\",
     u"\\SOFTWARE\\Firma\\Produkt\\\\", u"InstallPath", u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath",
     u"\\SOFTWARE\\Firma\\Produkt\\\\", false},
    // The native build's file system.
    {Posix, u"/tmp/a/b/", u"/tmp/a/b/", u"/tmp/a/b/", u"", u"/tmp/a/b/", u"/tmp/a/", false},
    {Posix, u"/tmp/a/b.txt", u"/tmp/a/b.txt/", u"/tmp/a/", u"b.txt", u"/tmp/a/b", u"/tmp/a/", false},
    {Posix, u"/tmp", u"/tmp/", u"/", u"tmp", u"/tmp", u"/", false},
    {Posix, u"/", u"/", u"/", u"", u"/", u"", true},
    {Posix, u"a\\b", u"a\\b/", u"", u"a\\b", u"a\\b", u"", false},
    {Posix, u"C:", u"C:/", u"", u"C:", u"C:", u"", false},
};

const char* SyntaxName(PathSyntax Syntax) {
  switch (Syntax) {
    case PathSyntax::Windows: return "Windows";
    case PathSyntax::WindowsColonEnds: return "WindowsColonEnds";
    case PathSyntax::Posix: return "Posix";
  }
  return "?";
}

TEST(PathText, EachFunctionOnEachPath) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(SyntaxName(row.Syntax)) + " \"" + TextToUtf8(row.Path) + "\"");
    EXPECT_EQ(WithSeparator(row.Path, row.Syntax), row.WithSeparator);
    EXPECT_EQ(FolderPart(row.Path, row.Syntax), row.FolderPart);
    EXPECT_EQ(LastSegment(row.Path, row.Syntax), row.LastSegment);
    EXPECT_EQ(WithoutExtension(row.Path, row.Syntax), row.WithoutExtension);
    EXPECT_EQ(ParentFolder(row.Path, row.Syntax), row.ParentFolder);
    EXPECT_EQ(IsPathRoot(row.Path, row.Syntax), row.Root);
    // The folder part and the last segment make up the whole path.
    EXPECT_EQ(FolderPart(row.Path, row.Syntax) + LastSegment(row.Path, row.Syntax), row.Path);
  }
}

TEST(PathText, NamesItsRootOnlyWithADriveOrAShare) {
  const struct {
    const char16_t* Path;
    bool Names;
  } rows[] = {{u"C:\\Spiele\\", true}, {u"d:\\", true},      {u"\\\\server\\share\\", true}, {u"\\\\s", true},
              {u"C:Spiele", false},    {u"\\Spiele", false}, {u"Spiele\\", false},           {u"1:\\", false},
              {u"\\\\", false},        {u"", false}};
  for (const auto& row : rows) EXPECT_EQ(NamesItsRoot(row.Path), row.Names) << TextToUtf8(row.Path);
}

TEST(PathText, WithoutSeparatorKeepsRoots) {
  const struct {
    PathSyntax Syntax;
    const char16_t* Path;
    const char16_t* Expected;
  } rows[] = {
      {Win, u"C:\\A\\", u"C:\\A"},   {Win, u"C:\\A\\\\", u"C:\\A"}, {Win, u"C:\\A", u"C:\\A"},
      {Win, u"C:\\", u"C:\\"},         {Win, u"\\", u"\\"},             {Win, u"\\\\srv\\share\\", u"\\\\srv\\share\\"},
      {Win, u"", u""},                 {Posix, u"/tmp/a//", u"/tmp/a"},  {Posix, u"/", u"/"},
  };
  for (const auto& row : rows) EXPECT_EQ(WithoutSeparator(row.Path, row.Syntax), row.Expected) << TextToUtf8(row.Path);
}

// A walk up by ParentFolder reaches a root from any path of the two file
// systems, the parent always being shorter than the path it came from.
// (Texts cut at every colon are names, never walked.)
TEST(PathText, EveryWalkUpEndsAtARoot) {
  for (const Row& row : kRows) {
    if (row.Syntax == PathSyntax::WindowsColonEnds) continue;
    SCOPED_TRACE(TextToUtf8(row.Path));
    Text path = row.Path;
    while (!IsPathRoot(path, row.Syntax)) {
      const Text parent = ParentFolder(path, row.Syntax);
      ASSERT_LT(parent.size(), path.size());
      path = parent;
    }
  }
}

}  // namespace

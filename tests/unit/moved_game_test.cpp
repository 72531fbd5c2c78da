// The rebase of a record whose game the store moved: which paths move to
// the new game folder, and which stay as they were written.
#include <gtest/gtest.h>

#include <vector>

#include "record/MovedGame.h"

namespace {

// Both game folders end with a backslash; RebasedPath moves nothing when the old one lacks it.
const Text kFrom = u"D:\\SteamLibrary\\steamapps\\common\\KOVARI 2\\";
const Text kTo = u"E:\\Spiele\\steamapps\\common\\KOVARI 2\\";
// Relative, with a closing backslash, so it can be appended to either game folder.
const Text kFolder = u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";

TEST(RebasedPath, OnlyPathsInTheOldGameFolderMoveWholeSegmentsInAnyLetterCase) {
  struct Case {
    Text Path;
    Text Expected;
  };
  // What follows the game folder keeps its spelling, and the folder given without its backslash
  // comes back without one.
  const Case cases[] = {
      {kFrom + u"Objekte\\Bus.sco", kTo + u"Objekte\\Bus.sco"},
      {u"d:\\steamlibrary\\STEAMAPPS\\common\\kovari 2\\a.txt", kTo + u"a.txt"},
      {kFrom + u"Stra\u00DFen\\", kTo + u"Stra\u00DFen\\"},
      {kFrom, kTo},
      {u"D:\\SteamLibrary\\steamapps\\common\\KOVARI 2", u"E:\\Spiele\\steamapps\\common\\KOVARI 2"},
      // A sibling whose name begins like the game folder's is not in it.
      {u"D:\\SteamLibrary\\steamapps\\common\\KOVARI 22\\a.txt",
       u"D:\\SteamLibrary\\steamapps\\common\\KOVARI 22\\a.txt"},
      {u"D:\\SteamLibrary\\steamapps\\common\\", u"D:\\SteamLibrary\\steamapps\\common\\"},
      {u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\x.lnk",
       u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\x.lnk"},
      {Text(), Text()},
  };
  for (const Case& c : cases) EXPECT_EQ(RebasedPath(c.Path, kFrom, kTo), c.Expected) << TextToUtf8(c.Path);
  // A folder without its separator rebases nothing (it could be a name's
  // beginning).
  EXPECT_EQ(RebasedPath(kFrom + u"a.txt", u"D:\\SteamLibrary\\steamapps\\common\\KOVARI 2", kTo), kFrom + u"a.txt");
}

TEST(RebasedLines, TheFileRecordsContentAndDestinationMoveTheRestStaysAsWritten) {
  const Text u = kFrom + kFolder;
  // Contains the uninstall folder's name but not the game folder, so the registry lines must not
  // change.
  const Text entry = u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kFolder;
  const Text menu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Zelvar Media\\";
  // Quelle and ZipError hold paths inside the old game folder and still stay, so the kind of line
  // decides as well as the path. Move carries two paths, and both must change; the size and
  // checksum fields after an Inhalt path must survive.
  const std::vector<Text> lines = {
      u"Program=KOVARI 2 \u2013 Addon Brunox [Version=1.3.0.0,  Windows=10]",
      u"Quelle=" + kFrom + u"setup.exe",
      u"Destination=" + u,
      u"rmDir;" + u,
      u"Delete;" + kFrom + u"Brunox\\",
      u"Delete;" + kFrom + u"Brunox\\Lok.bin",
      u"Inhalt;" + kFrom + u"Brunox\\Lok.bin;12;0000000a",
      u"Move;" + kFrom + u"Daten\\config.ini;" + u + u"Daten\\config.ini",
      u"Inhalt;" + u + u"Daten\\config.ini;3;00000003",
      u"RenDel;" + u + u"uninstall.exe",
      u"DelRegValue;" + entry + u"InstallLocation",
      u"DelRegKey;" + entry,
      u"rmDir;" + menu,
      u"Delete;" + menu + u"Handbuch.lnk",
      u"ZipError;" + kFrom + u"kaputt",
  };
  const Text v = kTo + kFolder;
  // Entries written as lines[n] are expected unchanged. They go by index, so a line inserted above
  // shifts them.
  const std::vector<Text> expected = {
      lines[0],
      lines[1],
      u"Destination=" + v,
      u"rmDir;" + v,
      u"Delete;" + kTo + u"Brunox\\",
      u"Delete;" + kTo + u"Brunox\\Lok.bin",
      u"Inhalt;" + kTo + u"Brunox\\Lok.bin;12;0000000a",
      u"Move;" + kTo + u"Daten\\config.ini;" + v + u"Daten\\config.ini",
      u"Inhalt;" + v + u"Daten\\config.ini;3;00000003",
      u"RenDel;" + v + u"uninstall.exe",
      lines[10],
      lines[11],
      lines[12],
      lines[13],
      lines[14],
  };
  EXPECT_EQ(RebasedLines(lines, kFrom, kTo), expected);
  // The game folder is the Destination path with the uninstall folder cut off its end: kFrom +
  // kFolder gives back kFrom. After the rebase the same call must give kTo, so the record names
  // its new place.
  EXPECT_EQ(RecordedGameFolder(lines, kFolder), kFrom);
  EXPECT_EQ(RecordedGameFolder(expected, kFolder), kTo);
}

// Destination counts as the third line of the record. An empty result means that no game folder
// could be read from it.
TEST(RecordedGameFolder, OnlyTheHeaderOfThisUninstallFolderNamesIt) {
  const Text head = u"Program=KOVARI 2 [Version=1]";
  struct Case {
    const char* Name;
    std::vector<Text> Lines;
    Text Expected;
  };
  const Case cases[] = {
      {"without the closing separator",
       {head, u"Quelle=x", u"Destination=" + kFrom + u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3"},
       kFrom},
      {"another letter case",
       {head, u"Quelle=x", u"Destination=" + kFrom + u"UNINSTALL_kovari2 Addon Brunox V1.3 V1.3\\"},
       kFrom},
      {"another add-on's folder",
       {head, u"Quelle=x", u"Destination=" + kFrom + u"Uninstall_Anderes V1.0 V1.0\\"},
       Text()},
      {"a game on a drive's root", {head, u"Quelle=x", u"Destination=D:\\" + kFolder}, u"D:\\"},
      {"no drive", {head, u"Quelle=x", u"Destination=" + kFolder}, Text()},
      {"no header", {head, u"Delete;" + kFrom + u"a.txt"}, Text()},
      {"a record naming it further down", {head, u"Quelle=x", u"Delete;x", u"Destination=" + kFrom + kFolder}, Text()},
      {"nothing", {}, Text()},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordedGameFolder(c.Lines, kFolder), c.Expected) << c.Name;
}

}  // namespace

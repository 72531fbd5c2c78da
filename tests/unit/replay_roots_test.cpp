// The text rules of what the uninstaller may touch.
#include <gtest/gtest.h>

#include "ReplayRoots.h"
#include "UninstallScript.h"

namespace {

OwnedRoots Roots() {
  OwnedRoots roots;
  roots.Folders = {u"C:\\Games\\KOVARI 2\\", u"C:\\ProgramData\\Start Menu\\Programs\\Zelvar Media\\Addon\\"};
  roots.SaveFolder = u"C:\\Games\\KOVARI 2\\Uninstall_Addon\\";
  roots.RegistryKeys = {u"\\SOFTWARE\\Zelvar Media\\Addon",
                        u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_Addon\\"};
  roots.VendorKey = u"\\SOFTWARE\\Zelvar Media";
  return roots;
}

struct Case {
  const char16_t* line;
  Refusal expected;
};

TEST(ReplayRoots, EachRecordIsJudgedAgainstTheOwnedRoots) {
  const Case cases[] = {
      // What a setup writes.
      {u"Delete;C:\\Games\\KOVARI 2\\Objekte\\Bus.sco", Refusal::None},
      {u"delete;c:\\games\\kovari 2\\x.txt", Refusal::NoPath},  // no keyword: acts on nothing
      {u"Delete;c:\\GAMES\\kovari 2\\Stra\u00DFen\\\u00C4.txt", Refusal::None},
      {u"rmDir;C:\\Games\\KOVARI 2\\Objekte\\", Refusal::None},
      {u"rmDir;C:\\Games\\KOVARI 2\\", Refusal::None},
      {u"rmDir;C:\\Games\\", Refusal::None},  // on the way to a root: only when empty
      {u"rmDir;C:\\ProgramData\\Start Menu\\Programs\\Zelvar Media\\", Refusal::None},
      {u"Move;C:\\Games\\KOVARI 2\\a.dat;C:\\Games\\KOVARI 2\\Uninstall_Addon\\a.dat", Refusal::None},
      {u"Move;C:\\Games\\KOVARI 2\\a.dat", Refusal::None},
      {u"RenDel;C:\\Games\\KOVARI 2\\Uninstall_Addon\\uninstall.exe", Refusal::None},
      {u"Delete;C:\\ProgramData\\Start Menu\\Programs\\Zelvar Media\\Addon\\Handbuch.lnk", Refusal::None},
      {u"DelRegValue;\\SOFTWARE\\Zelvar Media\\Addon\\\\InstallPath", Refusal::None},
      {u"DelRegKey;\\SOFTWARE\\Zelvar Media\\Addon\\\\", Refusal::None},
      {u"DelRegKey;\\software\\zelvar media\\addon\\", Refusal::None},
      {u"DelRegValue;\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_Addon\\DisplayName",
       Refusal::None},
      {u"DelRegKey;\\SOFTWARE\\Zelvar Media", Refusal::None},
      // Outside the roots.
      {u"Delete;C:\\Windows\\System32\\kernel32.dll", Refusal::OutsideRoots},
      {u"Delete;C:\\Games\\KOVARI 2 alt\\a.txt", Refusal::OutsideRoots},  // a prefix of a name is no parent
      {u"Delete;D:\\Games\\KOVARI 2\\a.txt", Refusal::OutsideRoots},
      {u"rmDir;C:\\Windows\\", Refusal::OutsideRoots},
      {u"Delete;C:\\ProgramData\\Start Menu\\Programs\\Zelvar Media\\Fremd.lnk", Refusal::OutsideRoots},
      {u"Move;C:\\Games\\KOVARI 2\\a.dat;C:\\Games\\KOVARI 2\\a.bak", Refusal::OutsideRoots},
      {u"Move;C:\\Windows\\win.ini;C:\\Games\\KOVARI 2\\Uninstall_Addon\\win.ini", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\Microsoft", Refusal::OutsideRoots},
      {u"DelRegValue;\\SOFTWARE\\Zelvar Media\\Fremd", Refusal::OutsideRoots},  // the vendor key's values
      {u"DelRegValue;\\SOFTWARE\\Zelvar Media\\Addon Zwei\\Wert", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\Zelvar Media\\Anderes", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\\\Zelvar Media\\Addon", Refusal::OutsideRoots},
      {u"DelRegKey;SOFTWARE\\Zelvar Media\\Addon", Refusal::NotPlainPath},
      {u"DelRegValue;\\SOFTWARE\\Zelvar Media\\Addon\\", Refusal::NotPlainPath},
      // Forms that could leave the roots.
      {u"Delete;C:\\Games\\KOVARI 2\\..\\..\\Windows\\win.ini", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\KOVARI 2\\.\\a.txt", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\KOVARI 2\\\\a.txt", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\KOVARI 2\\a/../../b.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\?\\C:\\Games\\KOVARI 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\.\\C:\\Games\\KOVARI 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\server\\share\\KOVARI 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;Games\\KOVARI 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;C:Games\\KOVARI 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\KOVARI 2\\a.txt.", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\KOVARI 2\\*.txt", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\KOVARI 2\\CON", Refusal::DeviceName},
      {u"Delete;C:\\Games\\KOVARI 2\\nul.txt", Refusal::DeviceName},
      {u"Delete;C:\\Games\\KOVARI 2\\LPT1 .log", Refusal::DeviceName},
      {u"Delete;C:\\Games\\KOVARI 2\\COM\u00B9", Refusal::DeviceName},
      {u"Delete;C:\\Games\\KOVARI 2\\COM10", Refusal::None},
      {u"Delete;C:\\Games\\KOVARI 2\\a.txt:versteckt", Refusal::StreamName},
      {u"Delete;C:\\Games\\KOVARI 2\\a.txt::$DATA", Refusal::StreamName},
      {u"Delete;", Refusal::NoPath},
  };
  const OwnedRoots roots = Roots();
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.line));
    EXPECT_EQ(JudgeRecordText(ParseRecord(c.line), roots), c.expected);
  }
}

TEST(ReplayRoots, AFieldWithANulNamesNothing) {
  ScriptRecord record{RecordKind::Delete, Text(u"C:\\Games\\KOVARI 2\\a.txt") + u'\0' + u".txt", Text()};
  EXPECT_EQ(JudgeRecordText(record, Roots()), Refusal::NoPath);
}

TEST(ReplayRoots, WithoutRootsNothingIsLetIn) {
  EXPECT_EQ(JudgeRecordText(ParseRecord(u"Delete;C:\\Games\\KOVARI 2\\a.txt"), OwnedRoots{}), Refusal::OutsideRoots);
  EXPECT_EQ(JudgeRecordText(ParseRecord(u"DelRegKey;\\SOFTWARE\\Zelvar Media"), OwnedRoots{}), Refusal::OutsideRoots);
}

}  // namespace

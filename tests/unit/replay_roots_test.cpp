// The text rules of what the uninstaller may touch.
#include <gtest/gtest.h>

#include "record/ReplayRoots.h"
#include "record/UninstallScript.h"

namespace {

// What a single setup owns, for the tests to judge against. The two registry keys are written
// differently on purpose, one without and one with a closing backslash, and records below both
// must be accepted.
OwnedRoots Roots() {
  OwnedRoots roots;
  roots.Folders = {u"C:\\Games\\Spiel 2\\", u"C:\\ProgramData\\Start Menu\\Programs\\Verlag Media\\Addon\\"};
  // Lies inside the first folder. A Move that names a target is accepted only when the target is
  // in here: a.dat may go to Uninstall_Addon, but not to a.bak beside it.
  roots.SaveFolder = u"C:\\Games\\Spiel 2\\Uninstall_Addon\\";
  roots.RegistryKeys = {u"\\SOFTWARE\\Verlag Media\\Addon",
                        u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_Addon\\"};
  // The parent of the first owned key. It may be deleted itself, yet its values and its other
  // subkeys are off limits: DelRegKey on it gives None, while DelRegValue for its value Fremd
  // gives OutsideRoots.
  roots.VendorKey = u"\\SOFTWARE\\Verlag Media";
  return roots;
}

struct Case {
  const char16_t* line;
  // None means that the text rules have no objection to the record.
  Refusal expected;
};

TEST(ReplayRoots, EachRecordIsJudgedAgainstTheOwnedRoots) {
  const Case cases[] = {
      // What a setup writes.
      {u"Delete;C:\\Games\\Spiel 2\\Objekte\\Bus.sco", Refusal::None},
      {u"delete;c:\\games\\spiel 2\\x.txt", Refusal::NoPath},  // no keyword: acts on nothing
      {u"Delete;c:\\GAMES\\spiel 2\\Stra\u00DFen\\\u00C4.txt", Refusal::None},
      {u"rmDir;C:\\Games\\Spiel 2\\Objekte\\", Refusal::None},
      {u"rmDir;C:\\Games\\Spiel 2\\", Refusal::None},
      {u"rmDir;C:\\Games\\", Refusal::None},  // on the way to a root: only when empty
      {u"rmDir;C:\\ProgramData\\Start Menu\\Programs\\Verlag Media\\", Refusal::None},
      {u"Move;C:\\Games\\Spiel 2\\a.dat;C:\\Games\\Spiel 2\\Uninstall_Addon\\a.dat", Refusal::None},
      {u"Move;C:\\Games\\Spiel 2\\a.dat", Refusal::None},
      {u"RenDel;C:\\Games\\Spiel 2\\Uninstall_Addon\\uninstall.exe", Refusal::None},
      {u"Delete;C:\\ProgramData\\Start Menu\\Programs\\Verlag Media\\Addon\\Handbuch.lnk", Refusal::None},
      {u"DelRegValue;\\SOFTWARE\\Verlag Media\\Addon\\\\InstallPath", Refusal::None},
      {u"DelRegKey;\\SOFTWARE\\Verlag Media\\Addon\\\\", Refusal::None},
      {u"DelRegKey;\\software\\verlag media\\addon\\", Refusal::None},
      {u"DelRegValue;\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_Addon\\DisplayName",
       Refusal::None},
      {u"DelRegKey;\\SOFTWARE\\Verlag Media", Refusal::None},
      // Outside the roots.
      {u"Delete;C:\\Windows\\System32\\kernel32.dll", Refusal::OutsideRoots},
      {u"Delete;C:\\Games\\Spiel 2 alt\\a.txt", Refusal::OutsideRoots},  // a prefix of a name is no parent
      {u"Delete;D:\\Games\\Spiel 2\\a.txt", Refusal::OutsideRoots},
      {u"rmDir;C:\\Windows\\", Refusal::OutsideRoots},
      {u"Delete;C:\\ProgramData\\Start Menu\\Programs\\Verlag Media\\Fremd.lnk", Refusal::OutsideRoots},
      {u"Move;C:\\Games\\Spiel 2\\a.dat;C:\\Games\\Spiel 2\\a.bak", Refusal::OutsideRoots},
      {u"Move;C:\\Windows\\win.ini;C:\\Games\\Spiel 2\\Uninstall_Addon\\win.ini", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\Microsoft", Refusal::OutsideRoots},
      {u"DelRegValue;\\SOFTWARE\\Verlag Media\\Fremd", Refusal::OutsideRoots},  // the vendor key's values
      {u"DelRegValue;\\SOFTWARE\\Verlag Media\\Addon Zwei\\Wert", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\Verlag Media\\Anderes", Refusal::OutsideRoots},
      {u"DelRegKey;\\SOFTWARE\\\\Verlag Media\\Addon", Refusal::OutsideRoots},
      {u"DelRegKey;SOFTWARE\\Verlag Media\\Addon", Refusal::NotPlainPath},
      {u"DelRegValue;\\SOFTWARE\\Verlag Media\\Addon\\", Refusal::NotPlainPath},
      // Forms that could leave the roots.
      {u"Delete;C:\\Games\\Spiel 2\\..\\..\\Windows\\win.ini", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\Spiel 2\\.\\a.txt", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\Spiel 2\\\\a.txt", Refusal::ParentSegment},
      {u"Delete;C:\\Games\\Spiel 2\\a/../../b.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\?\\C:\\Games\\Spiel 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\.\\C:\\Games\\Spiel 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;\\\\server\\share\\Spiel 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;Games\\Spiel 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;C:Games\\Spiel 2\\a.txt", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\Spiel 2\\a.txt.", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\Spiel 2\\*.txt", Refusal::NotPlainPath},
      {u"Delete;C:\\Games\\Spiel 2\\CON", Refusal::DeviceName},
      {u"Delete;C:\\Games\\Spiel 2\\nul.txt", Refusal::DeviceName},
      {u"Delete;C:\\Games\\Spiel 2\\LPT1 .log", Refusal::DeviceName},
      {u"Delete;C:\\Games\\Spiel 2\\COM\u00B9", Refusal::DeviceName},
      {u"Delete;C:\\Games\\Spiel 2\\COM10", Refusal::None},
      {u"Delete;C:\\Games\\Spiel 2\\a.txt:versteckt", Refusal::StreamName},
      {u"Delete;C:\\Games\\Spiel 2\\a.txt::$DATA", Refusal::StreamName},
      {u"Delete;", Refusal::NoPath},
  };
  const OwnedRoots roots = Roots();
  for (const Case& c : cases) {
    // Names the script line in a failure message, as all rows share the one check below.
    SCOPED_TRACE(TextToUtf8(c.line));
    EXPECT_EQ(JudgeRecordText(ParseRecord(c.line), roots), c.expected);
  }
}

TEST(ReplayRoots, AFieldWithANulNamesNothing) {
  // The record is put together by hand so that the NUL ends up inside the field. The part before
  // it is a file in an owned folder, and Windows calls that take NUL-terminated names would stop
  // there, so the field must be refused as a whole and not judged by its beginning.
  ScriptRecord record{RecordKind::Delete, Text(u"C:\\Games\\Spiel 2\\a.txt") + u'\0' + u".txt", Text()};
  EXPECT_EQ(JudgeRecordText(record, Roots()), Refusal::NoPath);
}

// Empty roots must own nothing. An empty text is a prefix of every path, so a plain prefix
// comparison with an unset folder or key would let everything in. The vendor key shows the
// difference: deleting it is accepted with Roots() and refused here.
TEST(ReplayRoots, WithoutRootsNothingIsLetIn) {
  EXPECT_EQ(JudgeRecordText(ParseRecord(u"Delete;C:\\Games\\Spiel 2\\a.txt"), OwnedRoots{}), Refusal::OutsideRoots);
  EXPECT_EQ(JudgeRecordText(ParseRecord(u"DelRegKey;\\SOFTWARE\\Verlag Media"), OwnedRoots{}), Refusal::OutsideRoots);
}

}  // namespace

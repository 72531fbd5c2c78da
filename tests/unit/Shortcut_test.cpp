/*
 * Checks how the file name of a shortcut is formed from the link name, or from the target when the
 * link name is empty.
 */
#include "system/Shortcut.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char16_t* LinkName;
  const char16_t* Target;
  const char16_t* Expected;
};

// Only the text from the last dot on is replaced, so "Anleitung V1.3" loses ".3". A colon ends the
// folder part as a backslash does: "D:Name" gives "Name.lnk".
TEST(ShortcutFileName, ReplacesTheExtensionAndDropsTheFolder) {
  const NameCase cases[] = {
      {u"Anleitung V1.3", u"C:\\A\\manual.pdf", u"Anleitung V1.lnk"},
      {u"Anleitung.lnk", u"C:\\A\\manual.pdf", u"Anleitung.lnk"},
      {u"Anleitung", u"C:\\A\\manual.pdf", u"Anleitung.lnk"},
      {u"", u"C:\\A\\manual.pdf", u"manual.lnk"},
      {u"", u"C:\\A.B\\manual", u"manual.lnk"},  // a dot in a folder is no extension
      {u"", u"C:manual.pdf", u"manual.lnk"},
      {u"Sub\\Name.txt", u"", u"Name.lnk"},
      {u"D:Name", u"", u"Name.lnk"},
      {u".hidden", u"", u".lnk"},
      {u"", u"", u".lnk"},
      {u"Handbuch Übersicht.pdf", u"", u"Handbuch Übersicht.lnk"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.Expected));
    EXPECT_EQ(ShortcutFileName(c.LinkName, c.Target), Text(c.Expected));
  }
}

}  // namespace

// Which of the changes that wait for the next start of Windows lie in a
// folder.
#include <gtest/gtest.h>

#include "system/PendingRenames.h"

TEST(PendingRenames, NamesEachPathAtOrBelowTheFolderOnce) {
  const std::vector<Text> operations = {
      u"\\??\\C:\\Spiele\\KOVARI 2\\Teile\\a.bin", u"",                            // a delete
      u"\\??\\C:\\Spiele\\KOVARI 2\\Uninstall\\Bus.cfg", u"!\\??\\C:\\Spiele\\kovari 2\\Bus.cfg",  // a replace
      u"\\??\\C:\\Spiele\\KOVARI 2 Demo\\x.bin", u"",                              // a sibling with the same start
      u"\\??\\D:\\Anderes\\y.bin", u"",
      u"\\??\\C:\\Spiele\\KOVARI 2\\Teile\\a.bin", u"",                            // twice
  };
  EXPECT_EQ(PendingRenamesBelow(operations, u"C:\\Spiele\\KOVARI 2\\"),
            (std::vector<Text>{u"C:\\Spiele\\KOVARI 2\\Teile\\a.bin", u"C:\\Spiele\\KOVARI 2\\Uninstall\\Bus.cfg",
                               u"C:\\Spiele\\kovari 2\\Bus.cfg"}));
  EXPECT_TRUE(PendingRenamesBelow(operations, u"C:\\Spiele\\KOVARI\\").empty());
  EXPECT_TRUE(PendingRenamesBelow({}, u"C:\\Spiele\\KOVARI 2\\").empty());
}

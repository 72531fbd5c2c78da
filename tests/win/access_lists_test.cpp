// The judgement of an existing folder's owner and list: only one that
// administrators or the system own and that nobody else may change is
// trusted to hold the uninstaller and the saved originals.
#include <gtest/gtest.h>

#include "system/AccessLists.h"
#include "support/Files.h"

using testsupport::ScratchFolder;
using testsupport::U8;

namespace {

// Each row feeds one security descriptor text to JudgeAccessListSddl. The ForeignOwner rows keep a
// list that grants only administrators, and the OthersMayWrite rows keep administrators as owner,
// so one cause alone can explain each verdict.
TEST(AccessLists, OwnerAndListDecideWhetherAFolderIsTrusted) {
  struct Case {
    const char* What;
    const char16_t* Sddl;
    AccessVerdict Expected;
  };
  // Small differences decide. For the users, 0x1200a9 passes, while 0x1301bf, which adds the bits
  // 0x10116, gives OthersMayWrite; for AU the single bit 0x2 is enough. An inherit-only entry
  // passes for CO but not for BU. A descriptor without a list counts as writable, since Windows
  // then grants everybody full access.
  const Case cases[] = {
      {"the uninstall folder's list", u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
       AccessVerdict::Trusted},
      {"administrators and the system alone", u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", AccessVerdict::Trusted},
      {"owned by the system, inherited entries", u"O:SYG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FR;;;WD)",
       AccessVerdict::Trusted},
      {"whoever creates inside (the creator had to be allowed to)",
       u"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)", AccessVerdict::Trusted},
      {"a denial for the users", u"O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;BA)", AccessVerdict::Trusted},
      {"owned by a user", u"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", AccessVerdict::ForeignOwner},
      {"owned by the users", u"O:BUD:P(A;OICI;FA;;;BA)", AccessVerdict::ForeignOwner},
      {"the users may change it", u"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", AccessVerdict::OthersMayWrite},
      {"everybody may write into it", u"O:BAD:P(A;OICI;FA;;;BA)(A;;FW;;;WD)", AccessVerdict::OthersMayWrite},
      {"signed-in users may add files", u"O:BAD:P(A;OICI;FA;;;BA)(A;CI;0x2;;;AU)", AccessVerdict::OthersMayWrite},
      {"a user may change its list", u"O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1001)",
       AccessVerdict::OthersMayWrite},
      {"only for what is inside, still the users'", u"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;BU)",
       AccessVerdict::OthersMayWrite},
      {"no list at all", u"O:BAG:BA", AccessVerdict::OthersMayWrite},
      {"no owner", u"D:P(A;OICI;FA;;;BA)", AccessVerdict::Unreadable},
      {"no descriptor", u"kein Deskriptor", AccessVerdict::Unreadable},
  };
  for (const Case& c : cases) {
    // All rows share one check, so the trace is what names the failing row.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(JudgeAccessListSddl(c.Sddl), c.Expected);
  }
}

// Writer and judge must agree: a folder made with one of these lists would otherwise be refused
// when judged later.
TEST(AccessLists, TheListsAreProtectedAndTrusted) {
  for (const AccessList list : {AccessList::AdminOnly, AccessList::AdminsChangeUsersRead}) {
    const Text sddl = AccessListSddl(list);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The P keeps the parent folder's inheritable entries out of the list.
    EXPECT_EQ(sddl.rfind(u"O:BAG:BAD:P(", 0), 0u) << U8(sddl);
    EXPECT_EQ(JudgeAccessListSddl(sddl), AccessVerdict::Trusted) << U8(sddl);
  }
  EXPECT_EQ(AccessListSddl(AccessList::AdminOnly), u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

// A folder is made only where nothing is: an existing one (someone else's)
// is never taken over by making it again.
TEST(AccessLists, AFolderIsMadeWithItsListOnlyWhereNothingIs) {
  ScratchFolder scratch(u"access-lists-");
  const Text folder = scratch.Path() + u"Geschuetzt";
  uint32_t error = 0;
  EXPECT_TRUE(MakeFolderWithAccessList(folder, AccessList::AdminsChangeUsersRead, error));
  EXPECT_TRUE(testsupport::IsFolder(folder));
  // Even the same list on the same folder does not count as success.
  EXPECT_FALSE(MakeFolderWithAccessList(folder, AccessList::AdminsChangeUsersRead, error));
  EXPECT_EQ(error, 183u);  // ERROR_ALREADY_EXISTS
  // Only the last path level is made; a missing parent makes the call fail.
  EXPECT_FALSE(MakeFolderWithAccessList(scratch.Path() + u"fehlt\\Geschuetzt", AccessList::AdminOnly, error));
  EXPECT_EQ(error, 3u);  // ERROR_PATH_NOT_FOUND
}

}  // namespace

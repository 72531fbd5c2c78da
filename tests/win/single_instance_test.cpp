// The claim that keeps a second copy of a program from starting.
#include "program/SingleInstance.h"
#include "program/SingleInstance.win.h"

#include <gtest/gtest.h>

#include "AddonIdentity.h"

namespace {

TEST(SingleInstance, ANameIsHeldUntilItsClaimEnds) {
  // A name of this test alone: the real programs may run beside it.
  const Text name = u"Global\\AddonSingleInstanceTest-" + UIntToText(GetCurrentProcessId());
  {
    const std::optional<SingleInstanceClaim> first = ClaimSingleInstance(name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ClaimSingleInstance(name)) << "held by the first claim";
    EXPECT_FALSE(ClaimSingleInstance(name)) << "a refused claim leaves the first one intact";
    EXPECT_TRUE(ClaimSingleInstance(name + u" anders")) << "another name is free";
  }
  EXPECT_TRUE(ClaimSingleInstance(name)) << "free again once the claim has ended";
}

TEST(SingleInstance, SetupAndUninstallerClaimNamesOfTheirOwnForThisAddon) {
  const Text setup = SingleInstanceName(ProgramKind::Setup);
  const Text uninstall = SingleInstanceName(ProgramKind::Uninstall);
  EXPECT_NE(setup, uninstall);
  for (const Text& name : {setup, uninstall}) {
    SCOPED_TRACE(TextToUtf8(name));
    // In the user's session: no other user can take the name first.
    ASSERT_EQ(name.rfind(u"Local\\", 0), 0u);
    EXPECT_EQ(name.find(u'\\', 6), Text::npos) << "no further backslash: the system would refuse the name";
    EXPECT_NE(name.find(Text(AddonIdentity::ProductFolderName).substr(0, 4)), Text::npos);
  }
  EXPECT_NE(SecondInstanceMessage(ProgramKind::Setup).find(AddonIdentity::ProductFullTitle), Text::npos);
}

TEST(SingleInstance, AClaimIsSeenByTheOtherProgramUntilItEnds) {
  const Text name = u"Local\\AddonSingleInstanceSeen-" + UIntToText(GetCurrentProcessId());
  EXPECT_FALSE(SingleInstanceClaimed(name));
  {
    const std::optional<SingleInstanceClaim> claim = ClaimSingleInstance(name);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(SingleInstanceClaimed(name));
    EXPECT_FALSE(SingleInstanceClaimed(name + u" anders"));
  }
  EXPECT_FALSE(SingleInstanceClaimed(name)) << "gone with its claim";
}

}  // namespace

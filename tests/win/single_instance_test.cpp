// The claim that keeps a second copy of a program from starting.
#include "SingleInstance.h"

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
    ASSERT_EQ(name.rfind(u"Global\\", 0), 0u) << "seen by every session";
    EXPECT_EQ(name.find(u'\\', 7), Text::npos) << "no further backslash: the system would refuse the name";
    EXPECT_NE(name.find(Text(AddonIdentity::ProductFolderName).substr(0, 4)), Text::npos);
  }
  EXPECT_NE(SecondInstanceMessage(ProgramKind::Setup).find(AddonIdentity::ProductFullTitle), Text::npos);
}

}  // namespace

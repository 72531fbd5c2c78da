// The setup window in this process: the start-up rights check.
#include <gtest/gtest.h>

#include "BoxAnswer.h"
#include "Privilegien.h"
#include "Ui.h"
#include "fSetupMain.h"

namespace {

BOOL WINAPI RefuseAdjust(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(SetupWindow, MissingRightsEndTheProgramWithTheirMessage) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  TfmSetupMain form;
  EXPECT_EQ(form.CurrentPage, 1);
  EXPECT_EQ(form.GetCaption(), u"KOVARI 2 \u2013 Addon Brunox");

  const auto saved = AdjustTokenPrivilegesCall;
  AdjustTokenPrivilegesCall = &RefuseAdjust;
  {
    BoxAnswer answer(IDOK);
    form.FormActivate();
    ASSERT_TRUE(answer.Seen);
    EXPECT_EQ(answer.Title, L"Setup");
    EXPECT_EQ(answer.Message,
              L"Keine ausreichende Rechte zum Ausführen des Setups!\n\rBitte mit Administrator Rechten erneut ausführen.");
    EXPECT_EQ(answer.Buttons, L"1=OK;");
  }
  AdjustTokenPrivilegesCall = saved;
  EXPECT_TRUE(ui::Terminated());
  // Nothing after the check ran: the caption and the destination are as
  // created, and a later activation does nothing.
  EXPECT_EQ(form.GetCaption(), u"KOVARI 2 \u2013 Addon Brunox");
  EXPECT_EQ(form.stIntro.GetCaption(), u"");
  EXPECT_TRUE(form.fFirstActivate);
  form.FormActivate();
  EXPECT_EQ(form.GetCaption(), u"KOVARI 2 \u2013 Addon Brunox");
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace

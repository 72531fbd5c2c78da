// The setup window in this process: its first activation and the start-up
// rights check.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "Ui.h"
#include "SetupWizard.h"
#include "support/BoxAnswer.h"
#include "support/Identity.h"
#include "support/Rights.h"

namespace {

using setup::TSetupWizard;

TEST(SetupWindow, MissingRightsEndTheProgramWithTheirMessage) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  TSetupWizard form(setup::MakeProductSettings());
  EXPECT_EQ(form.CurrentPage, 1);
  EXPECT_EQ(form.GetCaption(), expected::ProductTitle);

  const auto saved = AdjustTokenPrivilegesCall;
  AdjustTokenPrivilegesCall = &testsupport::RefuseAdjust;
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
  EXPECT_EQ(form.GetCaption(), expected::ProductTitle);
  EXPECT_EQ(form.stIntro.GetCaption(), u"");
  EXPECT_TRUE(form.fFirstActivate);
  form.FormActivate();
  EXPECT_EQ(form.GetCaption(), expected::ProductTitle);
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(SetupWindow, FirstActivationFillsTheWindowOnce) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  TSetupWizard form(setup::MakeProductSettings());
  form.FormActivate();
  EXPECT_EQ(form.GetCaption(), u"Addon " + expected::ProductFullTitle + u" - Setup");
  EXPECT_EQ(form.stIntro.GetCaption().substr(0, 6), u"\r\nMit ");
  EXPECT_EQ(form.laStepDisplay.GetCaption(), u"Willkommen");

  // Status bar: the publisher panel holds 37 digits and the size grip, the
  // left panel the rest of the client width; the real control agrees.
  const SIZE eight = form.sbMain.TextExtent(u"8");
  EXPECT_EQ(form.CopyrightSize, 37 * eight.cx + eight.cy);
  int edges[2] = {};
  ASSERT_EQ(SendMessageW(form.sbMain.Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], 600 - form.CopyrightSize);
  EXPECT_EQ(form.sbMain.GetPanelText(1), expected::PublisherText);

  // Later activations change nothing.
  form.SetCaption(u"anders");
  form.FormActivate();
  EXPECT_EQ(form.GetCaption(), u"anders");
}

// The two folder buttons show only an icon: their tooltips say what they
// do, registered with the window's tooltip control for the buttons'
// windows.
TEST(SetupWindow, FolderButtonsHaveTooltips) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  TSetupWizard form(setup::MakeProductSettings());
  HWND tip = form.Tooltip();
  ASSERT_NE(tip, nullptr);
  struct Case {
    const ui::Button& Button;
    const wchar_t* Text;
  };
  for (const Case& c : {Case{form.btDestPath, L"Zielverzeichnis w\u00E4hlen"},
                        Case{form.btSourcePath, L"Quell-Verzeichnis w\u00E4hlen"}}) {
    wchar_t text[128] = {};
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = GetParent(c.Button.Handle());
    ti.uId = reinterpret_cast<UINT_PTR>(c.Button.Handle());
    ti.lpszText = text;
    ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) << "no tool for the button";
    SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, c.Text);
  }
}

}  // namespace

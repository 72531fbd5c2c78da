// Steps of the setup's wizard that many end-to-end tests take on their way
// to what they look at.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "GuiDriver.h"
#include "support/Files.h"
#include "support/Identity.h"

namespace e2e {

// Waits for the started setup's wizard (its caption) and walks it to the
// settings page: the welcome page, the licence accepted, the notes. Fails
// the test at the first page that does not come; use it inside
// ASSERT_NO_FATAL_FAILURE.
inline void WalkToSettingsPage(gui::App& App) {
  const std::wstring caption = L"Addon " + expected::wide::ProductFullTitle + L" - Setup";
  ASSERT_TRUE(App.WaitFor([&] { return App.Caption() == caption; }, 20000)) << ::testing::PrintToString(App.Caption());
  const auto waitTitle = [&](const wchar_t* Title) {
    return App.WaitFor([&] { return App.Text(L"laStepDisplay") == Title; }, 10000);
  };
  ASSERT_TRUE(App.Click(L"btWeiter"));
  ASSERT_TRUE(waitTitle(L"Lizenzvereinbarung"));
  ASSERT_TRUE(App.Click(L"rbAccept"));
  ASSERT_TRUE(App.Click(L"btWeiter"));
  ASSERT_TRUE(waitTitle(L"Hinweise"));
  ASSERT_TRUE(App.Click(L"btWeiter"));
  ASSERT_TRUE(waitTitle(L"Einstellungen"));
  App.Sync();
}

// On the settings page: "Weiter" clicked and the question that comes (a box
// with "Ja" and "Nein" whose message holds every one of Parts) answered with
// Answer (IDYES or IDNO); after "Nein" the wizard shows the settings page
// again. Use it inside ASSERT_NO_FATAL_FAILURE.
inline void AnswerQuestionAfterSettings(gui::App& App, int Answer, std::initializer_list<std::wstring> Parts) {
  ASSERT_TRUE(App.Click(L"btWeiter"));
  const gui::Box box = App.WaitBox();
  ASSERT_TRUE(box);
  for (const std::wstring& part : Parts)
    EXPECT_NE(box.Message.find(part), std::wstring::npos) << testsupport::Narrow(box.Message);
  EXPECT_EQ(box.Buttons, (std::map<int, std::wstring>{{IDYES, L"&Ja"}, {IDNO, L"&Nein"}}));
  ASSERT_TRUE(App.Answer(box, Answer));
  if (Answer == IDNO) {
    App.Sync();
    EXPECT_EQ(App.Text(L"laStepDisplay"), L"Einstellungen");
  }
}

// Once the settings page has let go: on the progress page the run started
// ("Starten"), its success awaited, the wizard closed with exit code 0.
inline void RunFromProgressPageAndClose(gui::App& App) {
  ASSERT_TRUE(App.WaitFor([&] { return App.Text(L"laStepDisplay") == L"Installationsfortschritt"; }, 10000));
  ASSERT_TRUE(App.Click(L"btWeiter"));
  ASSERT_TRUE(
      App.WaitFor([&] { return App.Text(L"laSetupRslt") == L"Installation erfolgreich fertig gestellt."; }, 60000))
      << ::testing::PrintToString(App.Text(L"laSetupRslt"));
  ASSERT_TRUE(App.Click(L"btWeiter"));
  DWORD code = 99;
  ASSERT_TRUE(App.WaitExit(20000, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace e2e

// Translation of windows through the text table, on the window layer's
// component tree; the parts that need real windows and boxes skip without a
// display.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "text/AppError.h"
#include "language/Language.h"
#include "Translate.h"
#include "Ui.h"
#include "support/BoxAnswer.h"

namespace {

// The text table and the list of registered forms are global and outlive a test. Both are cleared
// before and after each test here: a lookup that misses adds its default line to the table, and
// the list holds plain pointers to forms that live on a test's stack.
class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    TextTable.clear();
    FormList.clear();
  }
  void TearDown() override {
    TextTable.clear();
    FormList.clear();
  }
};

// With no buffer the call returns the size the value would need, terminator included, or 0 if the
// variable does not exist. So anything above 0 means that DISPLAY is set.
bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// Each row sets a start state, translates once and compares all three states. In these rows ##
// disables, #- hides and #* checks, and a marker that the kind does not know stays in the caption
// as plain text.
TEST_F(Translation, MarkersSwitchStateByKind) {
  struct Case {
    const char* name;
    ui::Kind kind;
    bool startEnabled, startVisible, startChecked;
    std::u16string text;
    std::u16string caption;
    bool enabled, visible, checked;
  };
  // Start states differ from the expected ones wherever a change has to show. The second label
  // starts disabled and hidden and ends enabled and visible, so a text without markers switches
  // both back on; the check box without markers keeps its check, and the push button stays
  // disabled. Worked example: "#-R##a#*" loses its three markers, leaving "Ra" hidden, disabled
  // and checked, while "A##B##" loses only the first ## and keeps "AB##".
  const Case cases[] = {
      {"label: hidden and disabled", ui::Kind::Label, true, true, false, u"#-Name##", u"Name", false, false, false},
      {"label without markers is shown", ui::Kind::Label, false, false, false, u"Name", u"Name", true, true, false},
      {"only the first marker goes", ui::Kind::Label, true, true, false, u"A##B##", u"AB##", false, true, false},
      {"static text", ui::Kind::StaticText, true, true, false, u"##S", u"S", false, true, false},
      {"check box keeps its check", ui::Kind::CheckBox, true, true, true, u"Box", u"Box", true, true, true},
      {"check box: checked, hidden", ui::Kind::CheckBox, true, true, false, u"#*B#-ox", u"Box", true, false, true},
      {"check box ignores ##", ui::Kind::CheckBox, true, true, false, u"##Box", u"##Box", true, true, false},
      {"radio button: all three", ui::Kind::RadioButton, true, true, false, u"#-R##a#*", u"Ra", false, false, true},
      {"push button: no markers", ui::Kind::Button, false, true, false, u"##Knopf#-", u"##Knopf#-", false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is the tag written with four digits, so tag 5 finds "0005". Assigning the whole
    // table also drops what the row before left there.
    TextTable = {u"0005=" + c.text};
    // Declared before the component, so that the component is destroyed first, while its parent
    // still exists.
    ui::Form form(u"fmTest");
    std::unique_ptr<ui::Component> comp;
    switch (c.kind) {
      case ui::Kind::Label:
        comp = std::make_unique<ui::Label>(&form, u"la");
        break;
      case ui::Kind::StaticText:
        comp = std::make_unique<ui::StaticText>(&form, u"st");
        break;
      case ui::Kind::CheckBox:
        comp = std::make_unique<ui::CheckBox>(&form, u"cb");
        break;
      case ui::Kind::RadioButton:
        comp = std::make_unique<ui::RadioButton>(&form, u"rb");
        break;
      // Only the push button row lands here; a row with a further kind needs its own case, or it
      // would be tested as a button.
      default:
        comp = std::make_unique<ui::Button>(&form, u"bt");
        break;
    }
    comp->SetTag(5);
    comp->SetEnabled(c.startEnabled);
    comp->SetVisible(c.startVisible);
    comp->SetChecked(c.startChecked);
    TranslateForm(&form);
    EXPECT_EQ(comp->GetCaption(), c.caption);
    EXPECT_EQ(comp->GetEnabled(), c.enabled);
    EXPECT_EQ(comp->GetVisible(), c.visible);
    EXPECT_EQ(comp->GetChecked(), c.checked);
  }
}

// The second pass uses a text without markers and must bring the window back to normal and
// enabled: each translation sets the state anew instead of only adding to it.
TEST_F(Translation, WindowMarkersSetStateAndEnabling) {
  ui::Form form(u"fmTest");
  form.SetTag(3);
  TextTable = {u"0003=#+Titel##"};
  TranslateForm(&form);
  EXPECT_EQ(form.GetCaption(), u"Titel");
  EXPECT_EQ(form.GetWindowState(), ui::WindowState::Maximized);
  EXPECT_FALSE(form.GetEnabled());

  TextTable = {u"0003=Titel"};
  TranslateForm(&form);
  EXPECT_EQ(form.GetWindowState(), ui::WindowState::Normal);
  EXPECT_TRUE(form.GetEnabled());
}

TEST_F(Translation, LabeledEditTakesItsLabelsCaptionAndHidesBoth) {
  ui::Form form(u"fmTest");
  ui::LabeledEdit edit(&form, u"leZiel");
  edit.SetLabelCaption(u"Zielverzeichnis");
  edit.SetText(u"C:\\Spiele\\");
  edit.SetTag(42);
  // The table is still empty, so this lookup misses and writes the default line that is compared
  // below.
  TranslateForm(&form);
  EXPECT_EQ(edit.EditLabel().GetCaption(), u"Zielverzeichnis");
  EXPECT_EQ(TextTable, TextLines{u"0042=Zielverzeichnis"}) << "the label's caption is the default";

  TextTable = {u"0042=#-Ziel##"};
  TranslateForm(&form);
  EXPECT_EQ(edit.EditLabel().GetCaption(), u"Ziel");
  EXPECT_EQ(edit.GetText(), u"C:\\Spiele\\") << "the edit's own text stays";
  EXPECT_FALSE(edit.GetVisible());
  EXPECT_FALSE(edit.EditLabel().GetVisible());
  EXPECT_FALSE(edit.GetEnabled());
}

// The order of the misses shows the order of the lookups: the hint comes
// first, except for the group box.
TEST_F(Translation, HintBeforeCaptionExceptGroupBox) {
  ui::Form form(u"fmTest");
  ui::Label label(&form, u"la");
  label.SetTag(5);
  label.SetCaption(u"Text");
  label.SetHint(u"Tipp");
  ui::GroupBox group(&form, u"gb");
  group.SetTag(8);
  group.SetCaption(u"Gruppe");
  group.SetHint(u"Hilfe");
  ui::StatusBar bar(&form, u"sb", 2);
  bar.SetTag(9);
  bar.SetHint(u"Leiste");
  TranslateForm(&form);
  // Every lookup misses in the empty table and appends its default, so the lines stand in lookup
  // order. The form has tag 0 and adds none; the status bar adds only its hint.
  EXPECT_EQ(TextTable, (TextLines{u"0005h=Tipp", u"0005=Text", u"0008=Gruppe", u"0008h=Hilfe", u"0009h=Leiste"}));

  TextTable = {u"0005h=Neuer Tipp", u"0008h=Neue Hilfe"};
  TranslateForm(&form);
  EXPECT_EQ(label.GetHint(), u"Neuer Tipp");
  EXPECT_EQ(group.GetHint(), u"Neue Hilfe");
}

TEST_F(Translation, TagZeroIsSkippedButItsChildrenAreVisited) {
  ui::Form form(u"fmTest");
  ui::GroupBox page(&form, u"gbPage");
  page.SetCaption(u"Seite");
  ui::Label inner(&page, u"laInner");
  inner.SetTag(12);
  ui::GroupBox nested(&page, u"gbNested");
  ui::Button deep(&nested, u"btDeep");
  deep.SetTag(13);
  // The line for 0000 is bait: it would show up in the captions of the page and the window if tag
  // 0 were looked up. The button lies two levels down, below two group boxes with tag 0.
  TextTable = {u"0000=Falsch", u"0012=Innen", u"0013=Tief"};
  TranslateForm(&form);
  EXPECT_EQ(page.GetCaption(), u"Seite");
  EXPECT_EQ(form.GetCaption(), u"") << "the window's tag is 0 as well";
  EXPECT_EQ(inner.GetCaption(), u"Innen");
  EXPECT_EQ(deep.GetCaption(), u"Tief");
  TranslateForm(nullptr);  // nothing happens
}

TEST_F(Translation, RegisteredFormsAreTranslatedOnceEach) {
  ui::Form first(u"fmEins"), second(u"fmZwei");
  first.SetTag(1);
  second.SetTag(2);
  // Four pointers go in over two calls and two stay: a repeat is dropped within one call as well
  // as across calls, and the first registration fixes the order.
  RegisterForms({&first, &second, &first});
  RegisterForms({&second});
  ASSERT_EQ(FormList.size(), 2u);
  EXPECT_EQ(FormList[0], &first);
  TextTable = {u"0001=Eins", u"0002=Zwei"};
  TranslateAllForms();
  EXPECT_EQ(first.GetCaption(), u"Eins");
  EXPECT_EQ(second.GetCaption(), u"Zwei");
  {
    ui::Form shortLived(u"fmKurz");
    RegisterForms({&shortLived});
    EXPECT_EQ(FormList.size(), 3u);
  }
  EXPECT_EQ(FormList, (std::vector<ui::Form*>{&first, &second})) << "a destroyed window leaves the list";
  // Would reach into the destroyed window if its pointer were still listed.
  TranslateAllForms();
}

TEST_F(Translation, MarkersReachTheRealControls) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  ui::Form form(u"fmTest");
  form.SetClientSize(300, 200);
  ui::GroupBox page(&form, u"gbPage");
  page.SetBounds(10, 10, 200, 150);
  ui::Label label(&page, u"laName");
  label.SetTag(5);
  ui::RadioButton radio(&page, u"rbWahl");
  radio.SetTag(6);
  radio.SetBounds(5, 40, 100, 17);
  // The controls must exist before the translation, since the test is about changes reaching
  // windows that are already there.
  form.Create();
  TextTable = {u"0005=#-Name##", u"0006=#*Wahl"};
  TranslateForm(&form);
  wchar_t text[64] = {};
  GetWindowTextW(label.Handle(), text, 64);
  EXPECT_STREQ(text, L"Name");
  // Reads the label's own style bit, because IsWindowVisible also depends on the parents being
  // visible.
  EXPECT_EQ(GetWindowLongW(label.Handle(), GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_FALSE(IsWindowEnabled(label.Handle()));
  EXPECT_EQ(SendMessageW(radio.Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST(MessageBoxes, GermanButtonsAndTitlesOnAnySystem) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  {
    BoxAnswer answer(IDNO);
    EXPECT_EQ(ui::MessageDlg(u"Wirklich?", ui::DlgType::Confirmation, ui::DlgButtons::YesNoCancel), IDNO);
    ASSERT_TRUE(answer.Seen);
    EXPECT_EQ(answer.Title, L"Bestätigen");
    EXPECT_EQ(answer.Message, L"Wirklich?");
    // Each entry is a button's id and its caption; 2, 6 and 7 are IDCANCEL, IDYES and IDNO.
    EXPECT_EQ(answer.Buttons, L"2=&Abbrechen;6=&Ja;7=&Nein;");
  }
  {
    BoxAnswer answer(IDOK);
    EXPECT_EQ(ui::MessageDlg(u"Kaputt", ui::DlgType::Error, ui::DlgButtons::Ok), IDOK);
    EXPECT_EQ(answer.Title, L"Fehler");
    EXPECT_EQ(answer.Buttons, L"1=OK;");
  }
}

TEST(MessageBoxes, DispatcherShowsTheErrorAndGoesOn) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  struct Case {
    const char* name;
    std::function<void()> handler;
    std::wstring message;
  };
  // One row for each kind of throw: the program's own error type, a standard exception and a value
  // that is no exception object. The last carries no text, so a general sentence stands in.
  const Case cases[] = {
      {"platform error", [] { throw AppError(u"Fehler beim Setzen der Daten für 'InstallPath'"); },
       L"Fehler beim Setzen der Daten für 'InstallPath'"},
      {"library error", [] { throw std::runtime_error("Speicher voll"); }, L"Speicher voll"},
      {"anything else", [] { throw 42; }, L"Ein unerwarteter Fehler ist aufgetreten."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxAnswer answer(IDOK);
    ui::RunSafely(c.handler);  // returns: the program goes on
    ASSERT_TRUE(answer.Seen);
    EXPECT_EQ(answer.Title, L"Fehler");
    EXPECT_EQ(answer.Message, c.message);
  }
  // A handler that throws nothing is simply run, and has finished by the time RunSafely returns.
  bool ran = false;
  ui::RunSafely([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace

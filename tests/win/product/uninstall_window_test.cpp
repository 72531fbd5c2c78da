// The uninstaller's window in this process: the publisher panel of its status
// bar and the start-up rights check.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/Registry.h"
#include "record/ScriptDigest.h"
#include "system/Privileges.h"
#include "Ui.h"
#include "record/UninstallScript.h"
#include "UninstallWindow.h"
#include "support/BoxAnswer.h"
#include "support/Identity.h"
#include "support/ReplayFixture.h"
#include "support/Rights.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace {

using namespace replaytest;
// The setup's window has the same class name in its own namespace.
using uninstall::TUninstallWindow;
using uninstall::UninstallerFolder;
using uninstall::UninstallRunning;

const std::wstring kPublisher = expected::wide::PublisherText;

bool HaveDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0; }

// The text of one part as the status bar control holds it.
std::wstring PartText(HWND bar, int part) {
  const LRESULT length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Width of a text in the font the status bar control draws with, measured
// on the control's own device context.
int DrawnWidth(HWND bar, const std::wstring& text) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0));
  HDC dc = GetDC(bar);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(bar, dc);
  return size.cx;
}

// 1.25 times the width, to the nearest pixel, a tie going to the even
// neighbour (the default rounding of the floating-point unit; 1.25 times an
// integer is exact in a double).
int PanelFor(int textWidth) { return static_cast<int>(std::lrint(textWidth * 1.25)); }

// The parts as the control reports them: the right edge of each part and
// the right end of each part's rectangle.
struct Parts {
  int Count = 0;
  int Edges[2] = {};
  int RectRight[2] = {};
};

Parts ReadParts(HWND bar) {
  Parts p;
  p.Count = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 2, reinterpret_cast<LPARAM>(p.Edges)));
  for (int i = 0; i < 2; ++i) {
    RECT r{};
    SendMessageW(bar, SB_GETRECT, i, reinterpret_cast<LPARAM>(&r));
    p.RectRight[i] = r.right;
  }
  return p;
}

int ClientWidthOf(HWND wnd) {
  RECT r{};
  GetClientRect(wnd, &r);
  return r.right;
}

struct PanelCase {
  const char* Name;
  const char16_t* FontName;  // nullptr: the bar keeps the font it was made with
  int FontHeight;
  bool Bold;
  int ClientWidth;  // 0: the width the window gives itself
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.Name; }

class UninstallStatusBar : public ::testing::TestWithParam<PanelCase> {};

// The publisher panel is 1.25 times the publisher's text in the bar's font;
// the left panel takes the rest of the client width. Each case measures the
// text anew, so the rule is seen for texts of different widths.
TEST_P(UninstallStatusBar, PublisherPanelIsAQuarterWiderThanItsText) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const PanelCase& c = GetParam();
  ui::InitializeApplication();
  TUninstallWindow form;
  if (c.FontName) {
    form.sbMain.SetFont(ui::Font(c.FontName, c.FontHeight, c.Bold));
    form.FormCreate();  // the start-up measures the publisher text again
  }
  if (c.ClientWidth) form.SetClientSize(c.ClientWidth, 310);
  ui::ProcessMessages();

  HWND bar = form.sbMain.Handle();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(PartText(bar, 1), kPublisher);
  const int client = ClientWidthOf(form.Handle());
  EXPECT_EQ(client, c.ClientWidth ? c.ClientWidth : 600);
  EXPECT_EQ(ClientWidthOf(bar), client);

  const int text = DrawnWidth(bar, kPublisher);
  const int panel = PanelFor(text);
  const Parts parts = ReadParts(bar);
  ASSERT_EQ(parts.Count, 2);
  // The left panel ends where the publisher panel begins; the publisher
  // panel runs to the bar's right end.
  EXPECT_EQ(parts.Edges[0], client - panel) << "text width " << text;
  EXPECT_EQ(parts.Edges[1], -1);
  EXPECT_EQ(parts.RectRight[0], parts.Edges[0]);
  EXPECT_EQ(parts.RectRight[1], client);
}

// The comments give the text widths in the test prefix (every face name
// there falls back to the same sans-serif font). Together they round every
// way a quarter can: exact (156), a quarter down (233), three quarters up
// (219), and a half once down (250: 312.5 to 312) and once up (182: 227.5 to
// 228). The expected panel is measured, so the cases hold with other fonts.
INSTANTIATE_TEST_SUITE_P(
    Fonts, UninstallStatusBar,
    ::testing::Values(PanelCase{"AsCreated", nullptr, 0, false, 0},               // 219
                      PanelCase{"AsCreatedInAWiderWindow", nullptr, 0, false, 760},  // 219
                      PanelCase{"Arial8", u"Arial", 8, false, 0},                  // 156
                      PanelCase{"Arial9", u"Arial", 9, false, 0},                  // 182
                      PanelCase{"Arial12", u"Arial", 12, false, 0},                // 233
                      PanelCase{"Arial13", u"Arial", 13, false, 0},                // 250
                      PanelCase{"Arial13InANarrowerWindow", u"Arial", 13, false, 520}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.Name); });

// A small installation and the script that takes it out again: two files in
// a folder of their own.
class PreparedScript {
 public:
  PreparedScript() {
    MakeFolder(folder / u"Addon");
    WriteBytes(folder / u"Addon\\karte.dat", "Karte");
    WriteBytes(folder / u"Addon\\liesmich.txt", "Hinweise");
    SaveScriptFile({u"Program=Addon Fensterprobe", u"Delete;" + (folder / u"Addon\\karte.dat"),
                    u"Delete;" + (folder / u"Addon\\liesmich.txt"), u"rmDir;" + (folder / u"Addon")},
                   folder / u"uninstall.dat");
    // The digest that the setup would have stored: the script is replayed
    // without a warning.
    WriteRegString(digestKey, kScriptDigestValue, FileSha256Hex(folder / u"uninstall.dat"));
    before = SnapshotTree(folder.Path());
  }
  // Only what this test wrote goes: the entry's key belongs to the
  // installation tests as well.
  ~PreparedScript() {
    DeleteRegValue(digestKey + kScriptDigestValue);
    DeleteRegKey(digestKey, true);
  }
  const Text& Folder() const { return folder.Path(); }
  std::map<Text, std::string> Now() const { return SnapshotTree(folder.Path()); }

  ScratchFolder folder;
  const Text digestKey = uninstall::InstalledScope(folder.Path()).DigestKey;
  std::map<Text, std::string> before;
};

// The product's name from the script's header line: its title part alone.
TEST(UninstallWindowCaption, TheHeadersTitlePartNamesTheAddon) {
  struct Case {
    std::vector<Text> Lines;
    const char16_t* Name;
  };
  const Case cases[] = {
      // The header as the setup writes it, under Wine 8 and under Wine 10.
      {{u"Program=KOVARI 2 \u2013 Addon Brunox [Version=1.3.0.0,  Windows=Windows PE Service Pack 1 (Build "
        u"6.1.7601) (64-Bit)]",
        u"Delete;C:\\x"},
       u"KOVARI 2 \u2013 Addon Brunox"},
      {{u"Program=Addon Muster [Version=1.3,  Windows=Windows NT basierend ???]"}, u"Addon Muster"},
      // A "=" in the title stays; the details begin at the first " [".
      {{u"Program=A=B [Version=1 [x]]"}, u"A=B"},
      {{u"Program=Bus & Bahn && Tram"}, u"Bus & Bahn && Tram"},
      // No "=": the whole line.
      {{u"Addon ohne Kopf", u"Delete;C:\\nichts"}, u"Addon ohne Kopf"},
      // Nothing to name: the fallback.
      {{}, u"Vorgabe"},
      {{u""}, u"Vorgabe"},
      {{u"Program= [Version=1.0]"}, u"Vorgabe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.Lines.empty() ? Text(u"(leer)") : c.Lines.front()));
    EXPECT_EQ(uninstall::CaptionFromScript(c.Lines, u"Vorgabe"), c.Name);
  }
}

// The height a text needs at Width in the font of the control that shows
// it, measured on the control's own device context (not through the window
// layer that sized it).
int NeededHeight(HWND Wnd, HFONT Font, const std::wstring& Shown, int Width) {
  HDC dc = GetDC(Wnd);
  HGDIOBJ old = SelectObject(dc, Font ? static_cast<HGDIOBJ>(Font) : GetStockObject(SYSTEM_FONT));
  RECT r{0, 0, Width, 0};
  DrawTextW(dc, Shown.c_str(), static_cast<int>(Shown.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
  SelectObject(dc, old);
  ReleaseDC(Wnd, dc);
  return r.bottom;
}

std::wstring WindowTextOf(HWND Wnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Wnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Wnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The control's rectangle in the client area of the window Other lies in.
RECT RectIn(HWND Wnd, HWND Other) {
  RECT r{};
  GetWindowRect(Wnd, &r);
  MapWindowPoints(nullptr, Other, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Every part of the control inside its page, and the page above the footer.
void ExpectInsidePage(HWND Control, const TUninstallWindow& Form, HWND Page) {
  const RECT c = RectIn(Control, Page);
  RECT page{};
  GetClientRect(Page, &page);
  EXPECT_GE(c.left, 0);
  EXPECT_GE(c.top, 0);
  EXPECT_LE(c.right, page.right);
  EXPECT_LE(c.bottom, page.bottom);
  const RECT p = RectIn(Page, Form.Handle());
  EXPECT_LE(p.bottom, Form.Panel1.GetTop());
}

// The welcome page says what goes and where, and shows it whole: a short
// name, a long one and a folder too long for a line (no space to break at)
// all fit, the page and the window growing as much as they need.
TEST(UninstallWindow, WelcomeTextNamesTheAddonAndItsFolderAndShowsWhole) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  TUninstallWindow form;
  // Without a script beside the program the product's own title names it.
  const std::wstring title = W(uninstall::Uninstaller::ProductFullTitle);
  EXPECT_EQ(WindowTextOf(form.Handle()), L"Uninstaller - Addon \"" + title + L"\"");
  const std::wstring welcome = WindowTextOf(form.StaticText2.Handle());
  EXPECT_EQ(welcome.rfind(L"Deinstallieren vom Addon \"" + title + L"\"\r\n", 0), 0u) << TextToUtf8(FromW(welcome.c_str()));

  struct Case {
    const char16_t* Name;
    const char16_t* Folder;
  };
  const Text longFolder = u"C:\\Spiele\\" + Text(120, u'x') + u"\\Bus";
  const Case cases[] = {{u"Bus", u"C:\\Spiele\\Bus\\"},
                        {u"Ein sehr langer Name eines Addons mit vielen W\u00F6rtern, der mehrere Zeilen braucht",
                         u"D:\\Steam\\steamapps\\common\\Bus Simulator\\"},
                        {u"Bus & Bahn", longFolder.c_str()}};
  int lastPage = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.Name));
    const Text text = uninstall::WelcomeText(c.Name, c.Folder);
    // The ampersand shown as one, the folder without its last separator.
    std::wstring shown = W(text);
    for (size_t at = shown.find(L"&&"); at != std::wstring::npos; at = shown.find(L"&&", at + 1)) shown.erase(at, 1);
    Text folder = c.Folder;
    if (folder.back() == u'\\') folder.pop_back();
    EXPECT_NE(shown.find(L"\"" + std::wstring(W(Text(c.Name))) + L"\""), std::wstring::npos);
    EXPECT_NE(shown.find(L"\r\n" + std::wstring(W(folder)) + L"\r\n"), std::wstring::npos);

    form.StaticText2.SetCaption(text);
    form.FitPages();
    HWND st = form.StaticText2.Handle();
    RECT client{};
    GetClientRect(st, &client);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(st, WM_GETFONT, 0, 0));
    EXPECT_GE(client.bottom, NeededHeight(st, font, WindowTextOf(st), client.right));
    ExpectInsidePage(st, form, form.gbPage1.Handle());
    EXPECT_EQ(form.gbPage1.GetHeight(), form.gbPage2.GetHeight());
    EXPECT_GE(form.gbPage1.GetHeight(), lastPage) << "each case is longer than the one before";
    lastPage = form.gbPage1.GetHeight();
  }
  EXPECT_GT(lastPage, 120) << "the long folder needs more than the designed page";
}

// The forward button pressed the way a user presses it.
void ClickForward(TUninstallWindow& form) { SendMessageW(form.btWeiter.Handle(), BM_CLICK, 0, 0); }

// With the rights in place, two presses of the forward button replay the
// prepared script: the files and their folder go, the script stays. This is
// what the test below must not see happen.
TEST(UninstallWindow, WithRightsTwoForwardClicksReplayThePreparedScript) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  PreparedScript script;
  ASSERT_EQ(script.before.size(), 4u);
  ui::InitializeApplication();
  TUninstallWindow form;
  // The replay reads the script beside the program; here it is the prepared
  // one.
  UninstallerFolder = script.Folder();
  ClickForward(form);
  EXPECT_EQ(form.CurrentPage, 2);
  {
    // Should an installation test have changed the entry meanwhile, the
    // replay warns of a changed script first; the box must not hold the run.
    BoxAnswer answer(IDOK);
    ClickForward(form);
  }
  EXPECT_EQ(form.CurrentPage, 0);
  EXPECT_EQ(form.btWeiter.GetCaption(), u"&Schlie\u00DFen");
  EXPECT_EQ(script.Now(), (std::map<Text, std::string>{{u"uninstall.dat", script.before.at(u"uninstall.dat")}}));
  // The end page: nothing to go back to, nothing to cancel; the whole
  // result line on its page, above the footer.
  EXPECT_FALSE(IsWindowEnabled(form.btBack.Handle()));
  EXPECT_FALSE(IsWindowEnabled(form.btAbbrechen.Handle()));
  HWND result = form.laStep3.Handle();
  const std::wstring line = WindowTextOf(result);
  EXPECT_EQ(line.rfind(L"Deinstallation von", 0), 0u);
  RECT client{};
  GetClientRect(result, &client);
  const ui::FontSpec f = form.laStep3.GetFont();
  EXPECT_TRUE(f.Bold);
  HFONT font = CreateFontW(-f.Height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, W(f.Name));
  EXPECT_GE(client.bottom, NeededHeight(result, font, line, client.right));
  DeleteObject(font);
  ExpectInsidePage(result, form, form.gbPage2.Handle());
}

// Without the rights the uninstaller says so in a box titled with its name
// and ends: the program's loop handles nothing more, so forward clicks that
// are already waiting start no replay and every prepared file stays.
TEST(UninstallWindow, MissingRightsShowTheirMessageAndStartNoReplay) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  PreparedScript script;
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Uninstaller");

  std::optional<TUninstallWindow> form;
  {
    RightsRefused refused;
    BoxAnswer answer(IDOK);
    form.emplace();
    ASSERT_TRUE(answer.Seen);
    EXPECT_EQ(answer.Title, L"Uninstaller");
    EXPECT_EQ(answer.Message,
              L"Keine ausreichende Rechte zum Ausf\u00FChren des Uninstaller!\n\rBitte mit Administrator Rechten "
              L"erneut ausf\u00FChren.");
    EXPECT_EQ(answer.Buttons, L"1=OK;");
  }
  EXPECT_TRUE(ui::Terminated());

  // Were the replay started, it would take the prepared script.
  UninstallerFolder = script.Folder();
  PostMessageW(form->btWeiter.Handle(), BM_CLICK, 0, 0);
  PostMessageW(form->btWeiter.Handle(), BM_CLICK, 0, 0);
  ui::RunApplication(*form);  // as the program's entry point goes on
  EXPECT_EQ(script.Now(), script.before);
  EXPECT_EQ(form->CurrentPage, 1);
  EXPECT_FALSE(UninstallRunning());

  // What the loop left behind stays undelivered.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace

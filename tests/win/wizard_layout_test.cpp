// The frame that the setup's and the uninstaller's windows share (header
// band, footer band, stacked pages), read back from both real windows: where
// each control stands once the window is made, and which of them follow
// when the window grows.
#include <windows.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "text/ByteSize.h"
#include "text/ByteSize.win.h"
#include "ProgressWindow.h"
#include "Ui.h"
#include "SetupWizard.h"
#include "UninstallRun.h"
#include "UninstallWindow.h"
#include "text/Text.win.h"

namespace {

bool HaveDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0; }

struct Place {
  int Left, Top, Width, Height;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << p.Left << "," << p.Top << " " << p.Width << "x" << p.Height;
}

// Where a control stands in its container's client area: read from its
// window when it has one, else (pictures, lines, bands) from the component.
Place PlaceOf(const ui::Component& C) {
  if (HWND wnd = C.Handle()) {
    RECT r{};
    GetWindowRect(wnd, &r);
    MapWindowPoints(nullptr, GetParent(wnd), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  return {C.GetLeft(), C.GetTop(), C.GetWidth(), C.GetHeight()};
}

struct Expected {
  const ui::Component* Control;
  Place AsMade;
  Place Grown;  // after the client area grew by kGrowX x kGrowY
};

constexpr int kGrowX = 100, kGrowY = 60;

// Makes the window's client area kGrowX wider and kGrowY higher, as the
// system does when it resizes a window.
void Grow(ui::Form& Form) {
  RECT r{};
  GetWindowRect(Form.Handle(), &r);
  SetWindowPos(Form.Handle(), nullptr, 0, 0, r.right - r.left + kGrowX, r.bottom - r.top + kGrowY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ExpectPlaces(const std::vector<Expected>& Table, bool Grown) {
  for (const Expected& e : Table) {
    SCOPED_TRACE(TextToUtf8(e.Control->GetName()));
    EXPECT_EQ(PlaceOf(*e.Control), Grown ? e.Grown : e.AsMade);
  }
}

// The header's step title: bold white Arial of 13 pixels at 24,28 over the
// banner; the footer's buttons carry their designed captions.
void ExpectFrameLooks(const ui::Label& Title, const ui::Button& Back, const ui::Button& Cancel) {
  EXPECT_EQ(Title.GetLeft(), 24);
  EXPECT_EQ(Title.GetTop(), 28);
  EXPECT_EQ(Title.GetFont().Name, u"Arial");
  EXPECT_EQ(Title.GetFont().Height, 13);
  EXPECT_TRUE(Title.GetFont().Bold);
  EXPECT_EQ(Title.GetFont().Color, RGB(255, 255, 255));
  EXPECT_EQ(Back.GetCaption(), u"&Zur\u00FCck");
  EXPECT_EQ(Cancel.GetCaption(), u"&Abbrechen");
}

// The setup: the footer band keeps its distance to the bottom edge like the
// separator and the buttons; all six pages lie on one place.
TEST(WizardLayout, SetupWindowFrameStandsAsDesignedAndFollowsTheBottomRightEdges) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  setup::TSetupWizard form(setup::MakeProductSettings());
  std::vector<Expected> table = {
      {&form.imTop, {8, 4, 584, 70}, {8, 4, 584, 70}},
      {&form.Panel2, {-2, 80, 604, 2}, {-2, 80, 704, 2}},
      {&form.imLeft, {8, 88, 241, 277}, {8, 88, 241, 277}},
      {&form.Panel1, {-1, 372, 602, 2}, {-1, 432, 702, 2}},
      {&form.XiPanel2, {0, 372, 601, 69}, {0, 432, 701, 69}},
      {&form.btBack, {336, 395, 75, 25}, {336, 455, 75, 25}},
      {&form.btWeiter, {424, 395, 75, 25}, {424, 455, 75, 25}},
      {&form.btAbbrechen, {512, 395, 75, 25}, {512, 455, 75, 25}},
  };
  for (const ui::GroupBox* page : {&form.gbPage1, &form.gbPage2, &form.gbPage3, &form.gbPage4, &form.gbPage6,
                                   &form.gbPage7})
    table.push_back({page, {253, 87, 340, 280}, {253, 87, 340, 280}});
  ExpectFrameLooks(form.laStepDisplay, form.btBack, form.btAbbrechen);
  EXPECT_EQ(form.btWeiter.GetCaption(), u"&Weiter");
  ExpectPlaces(table, false);
  Grow(form);
  ExpectPlaces(table, true);
}

// The uninstaller: designed 807 wide, so its lines are wider than the
// window it shows; its footer band keeps its top when the window grows and
// only stretches. Its pages are as high as the welcome text needs (at least
// the designed 120): the footer and its band stand as much lower.
TEST(WizardLayout, UninstallerWindowFrameStandsAsDesignedAndItsBandKeepsItsTop) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  uninstall::TUninstallWindow form;
  const int page = form.gbPage1.GetHeight();
  EXPECT_GE(page, 120);
  const int d = page - 120;
  const std::vector<Expected> table = {
      {&form.imTop, {8, 4, 584, 70}, {8, 4, 584, 70}},
      {&form.Panel2, {-2, 80, 809, 2}, {-2, 80, 909, 2}},
      {&form.gbPage1, {253, 87, 340, page}, {253, 87, 340, page}},
      {&form.gbPage2, {253, 87, 340, page}, {253, 87, 340, page}},
      {&form.Panel1, {-1, 222 + d, 809, 2}, {-1, 282 + d, 909, 2}},
      {&form.XiPanel2, {0, 224 + d, 808, 69}, {0, 224 + d, 908, 69}},
      {&form.btBack, {336, 245 + d, 75, 25}, {336, 305 + d, 75, 25}},
      {&form.btWeiter, {424, 245 + d, 75, 25}, {424, 305 + d, 75, 25}},
      {&form.btAbbrechen, {512, 245 + d, 75, 25}, {512, 305 + d, 75, 25}},
  };
  ExpectFrameLooks(form.Label2, form.btBack, form.btAbbrechen);
  EXPECT_EQ(form.btWeiter.GetCaption(), u"&Weiter");
  EXPECT_EQ(form.ClientHeight(), 310 + d);
  ExpectPlaces(table, false);
  Grow(form);
  ExpectPlaces(table, true);
}

// The width of Caption in the label's font LabelFont, measured here with a
// font of our own (not through the window layer that sized the label).
int TextWidth(const ui::FontSpec& LabelFont, const Text& Caption) {
  HFONT font = CreateFontW(-LabelFont.Height, 0, 0, 0, LabelFont.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, W(LabelFont.Name));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, W(Caption), static_cast<int>(Caption.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return size.cx;
}

// The labels on the left of the two space fields show their whole text in
// the font this system gives them: wide enough, inside the page's column
// (where the fields above start), clear of their edit. A longer caption, as
// a language block may bring, takes room from the edit's left side; the
// edit's right edge stays.
TEST(WizardLayout, SpaceLabelsAreNotClippedInTheFontAtHand) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  setup::TSetupWizard form(setup::MakeProductSettings());
  const int column = PlaceOf(form.LeDestination).Left;
  auto expectWhole = [&](const ui::LabeledEdit& Edit, int RightEdge) {
    const ui::Label& label = Edit.EditLabel();
    SCOPED_TRACE(TextToUtf8(label.GetCaption()));
    const Place text = PlaceOf(label), edit = PlaceOf(Edit);
    EXPECT_GE(text.Width, TextWidth(label.GetFont(), label.GetCaption()));
    EXPECT_GE(text.Left, column);
    EXPECT_LE(text.Left + text.Width, edit.Left);
    EXPECT_EQ(edit.Left + edit.Width, RightEdge);
    EXPECT_EQ(GetParent(label.Handle()), GetParent(Edit.Handle()));
  };
  expectWhole(form.leBenoetigt, 52 + 120);
  expectWhole(form.leFrei, 215 + 110);

  form.leBenoetigt.SetLabelCaption(u"Benötigter Platz:");
  expectWhole(form.leBenoetigt, 52 + 120);
  const int narrowed = PlaceOf(form.leBenoetigt).Width;
  form.leBenoetigt.SetLabelCaption(u"Benötigt:");
  expectWhole(form.leBenoetigt, 52 + 120);
  EXPECT_GT(PlaceOf(form.leBenoetigt).Width, narrowed) << "the shorter caption gives the width back";
}

// The two space fields show the whole figure that an add-on and a drive can
// have, in the font the system gives the field and with the label's room
// taken from it: up to four digits with two decimals and the longest unit
// name ("1.023,99 MiByte" with German separators).
TEST(WizardLayout, SpaceFieldsShowTheWidestFigureWhole) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  ui::InitializeApplication();
  setup::TSetupWizard form(setup::MakeProductSettings());
  for (const ui::LabeledEdit* field : {&form.leBenoetigt, &form.leFrei}) {
    HWND edit = field->Handle();
    ASSERT_NE(edit, nullptr);
    RECT room{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    long double value = 1023.99L;
    for (int unit = 0; unit < 5; ++unit, value *= 1024) {
      const Text figure = FormatByteSize(0, false, value);
      SCOPED_TRACE(TextToUtf8(field->GetName() + u": " + figure));
      SIZE size{};
      GetTextExtentPoint32W(dc, W(figure), static_cast<int>(figure.size()), &size);
      EXPECT_LE(size.cx, room.right - room.left);
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
  }
}

// ---------------------------------------------------------------------------
// Both windows at the common DPIs (100, 125, 150 and 200 %): made at that
// DPI, or made at 96 and moved there as the system tells a window that went
// to a monitor of another DPI (WM_DPICHANGED). Every text-bearing control
// shows its whole text in its own font, that font is scaled, and every
// control lies inside its container.

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

struct DpiCase {
  int Dpi;
  bool Moved;  // made at 96, then WM_DPICHANGED
};

void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.Dpi << (c.Moved ? " moved" : " made"); }

class ScopedDpi {
 public:
  explicit ScopedDpi(int Dpi) { ui::SetDpiOverride(Dpi); }
  ~ScopedDpi() { ui::SetDpiOverride(0); }
};

std::wstring TextOf(HWND Wnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Wnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Wnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The text's size in Font: on one line, or broken into lines Width wide.
SIZE Measure(HWND Wnd, HFONT Font, const std::wstring& S, int Width, bool Wrap) {
  HDC dc = GetDC(Wnd);
  HGDIOBJ old = SelectObject(dc, Font);
  RECT r{0, 0, Width, 0};
  DrawTextW(dc, S.c_str(), static_cast<int>(S.size()), &r,
            DT_CALCRECT | DT_EXPANDTABS | (Wrap ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(Wnd, dc);
  return SIZE{r.right, r.bottom};
}

// Walks the form's tree and checks each control that has a window.
void ExpectWholeTexts(const ui::Component& Root, int Dpi, int& Measured) {
  for (const ui::Component* c : Root.Components()) {
    ExpectWholeTexts(*c, Dpi, Measured);
    HWND wnd = c->Handle();
    if (!wnd) continue;
    SCOPED_TRACE(TextToUtf8(c->GetName()));
    // Inside the container's client area.
    RECT place{}, room{};
    GetWindowRect(wnd, &place);
    MapWindowPoints(nullptr, GetParent(wnd), reinterpret_cast<POINT*>(&place), 2);
    GetClientRect(GetParent(wnd), &room);
    if (c->GetKind() != ui::Kind::StatusBar) {
      EXPECT_GE(place.left, 0);
      EXPECT_GE(place.top, 0);
      EXPECT_LE(place.right, room.right);
      EXPECT_LE(place.bottom, room.bottom);
    }
    const std::wstring text = TextOf(wnd);
    const ui::Kind kind = c->GetKind();
    const bool bearsText = kind == ui::Kind::Label || kind == ui::Kind::StaticText || kind == ui::Kind::Button ||
                           kind == ui::Kind::RadioButton || kind == ui::Kind::CheckBox;
    if (!bearsText || text.empty()) continue;
    const auto font = reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    EXPECT_EQ(-lf.lfHeight, MulDiv(c->GetFont().Height, Dpi, 96)) << "the font follows the DPI";
    RECT client{};
    GetClientRect(wnd, &client);
    SIZE need{};
    switch (kind) {
      case ui::Kind::Label:
      case ui::Kind::StaticText: {
        // A sunken static loses a pixel to its frame on each side.
        need = Measure(wnd, font, text, client.right, true);
        EXPECT_LE(need.cx, client.right);
        break;
      }
      case ui::Kind::Button:
        need = Measure(wnd, font, text, 0, false);
        EXPECT_LE(need.cx + MulDiv(6, Dpi, 96), client.right);
        break;
      default:
        // The check mark or the circle and its gap come first.
        need = Measure(wnd, font, text, 0, false);
        EXPECT_LE(need.cx + MulDiv(17, Dpi, 96), client.right);
        break;
    }
    EXPECT_LE(need.cy, client.bottom) << TextToUtf8(FromW(text.c_str()));
    ++Measured;
  }
}

void MoveToDpi(HWND Window, int Dpi) {
  RECT r{};
  GetWindowRect(Window, &r);
  r.right = r.left + MulDiv(r.right - r.left, Dpi, 96);
  r.bottom = r.top + MulDiv(r.bottom - r.top, Dpi, 96);
  SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(Dpi, Dpi), reinterpret_cast<LPARAM>(&r));
}
void MoveToDpi(ui::Form& Form, int Dpi) { MoveToDpi(Form.Handle(), Dpi); }

// The client area in device pixels is the design's scaled.
void ExpectScaledClient(const ui::Form& Form, int DesignW, int DesignH, int Dpi) {
  RECT client{};
  GetClientRect(Form.Handle(), &client);
  EXPECT_NEAR(client.right, MulDiv(DesignW, Dpi, 96), 1);
  EXPECT_NEAR(client.bottom, MulDiv(DesignH, Dpi, 96), 1);
}

class WizardAtDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WizardAtDpi, SetupShowsEveryTextWhole) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const DpiCase& c = GetParam();
  ui::InitializeApplication();
  ScopedDpi made(c.Moved ? 96 : c.Dpi);
  setup::TSetupWizard form(setup::MakeProductSettings());
  form.FormActivate();  // the texts of the first activation
  if (c.Moved) MoveToDpi(form, c.Dpi);
  EXPECT_EQ(form.FormDpi(), c.Dpi);
  ExpectScaledClient(form, 600, 460, c.Dpi);
  // The designed places, scaled.
  EXPECT_EQ(PlaceOf(form.btWeiter), (Place{MulDiv(424, c.Dpi, 96), MulDiv(395, c.Dpi, 96),
                                           MulDiv(499, c.Dpi, 96) - MulDiv(424, c.Dpi, 96),
                                           MulDiv(420, c.Dpi, 96) - MulDiv(395, c.Dpi, 96)}));
  int measured = 0;
  ExpectWholeTexts(form, c.Dpi, measured);
  EXPECT_GE(measured, 14) << "labels, texts, choices and buttons of every page";
}

TEST_P(WizardAtDpi, UninstallerShowsEveryTextWhole) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const DpiCase& c = GetParam();
  ui::InitializeApplication();
  ScopedDpi made(c.Moved ? 96 : c.Dpi);
  uninstall::TUninstallWindow form;
  // The result line as a run leaves it.
  ui::FontSpec f = form.laStep3.GetFont();
  f.Bold = true;
  form.laStep3.SetFont(f);
  form.laStep3.SetCaption(u"Deinstallation von \"" + uninstall::Uninstaller::ProductFullTitle + u"\" erfolgreich");
  form.FitPages();
  if (c.Moved) MoveToDpi(form, c.Dpi);
  EXPECT_EQ(form.FormDpi(), c.Dpi);
  ExpectScaledClient(form, 600, form.ClientHeight(), c.Dpi);
  int measured = 0;
  ExpectWholeTexts(form, c.Dpi, measured);
  EXPECT_GE(measured, 6) << "the welcome text, the progress label, the result line and the buttons";
  // The pages end above the footer and its band.
  const int pageBottom = form.gbPage2.GetTop() + form.gbPage2.GetHeight();
  EXPECT_LE(pageBottom, form.Panel1.GetTop());
  EXPECT_LE(pageBottom, form.XiPanel2.GetTop());
}

// The progress window of an unattended run (/SILENT), with and without its
// cancel button: the client area is the design's scaled, the font follows
// the DPI, the step line is as high as its text and as wide as the bar, the
// button shows its caption, and every control lies inside.
TEST_P(WizardAtDpi, SilentProgressWindowScalesWithIt) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const DpiCase& c = GetParam();
  ui::InitializeApplication();
  for (const bool canCancel : {true, false}) {
    SCOPED_TRACE(canCancel ? "with cancel" : "without cancel");
    ScopedDpi made(c.Moved ? 96 : c.Dpi);
    ui::ProgressWindow window(u"Addon - Setup", canCancel ? Text(u"Abbrechen?") : Text());
    ASSERT_NE(window.Handle(), nullptr);
    const std::wstring step = L"Entpacke: Daten\\Gel\u00E4nde\\H\u00FCgel.pak";
    window.SetStep(FromW(step.c_str()));
    if (c.Moved) MoveToDpi(window.Handle(), c.Dpi);
    EXPECT_EQ(window.Dpi(), c.Dpi);
    RECT client{};
    GetClientRect(window.Handle(), &client);
    EXPECT_NEAR(client.right, MulDiv(ui::ProgressWindow::kClientWidth, c.Dpi, 96), 1);
    EXPECT_NEAR(client.bottom,
                MulDiv(canCancel ? ui::ProgressWindow::kClientHeightWithCancel : ui::ProgressWindow::kClientHeight,
                       c.Dpi, 96),
                1);
    std::vector<HWND> controls;
    EnumChildWindows(
        window.Handle(),
        [](HWND Wnd, LPARAM Out) {
          reinterpret_cast<std::vector<HWND>*>(Out)->push_back(Wnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    std::map<std::string, RECT> places;  // "step", "bar", "button"
    for (HWND control : controls) {
      wchar_t name[64] = {};
      GetClassNameW(control, name, 64);
      const std::string what = _wcsicmp(name, L"Static") == 0         ? "step"
                               : _wcsicmp(name, PROGRESS_CLASSW) == 0 ? "bar"
                               : _wcsicmp(name, L"Button") == 0       ? "button"
                                                                      : TextToUtf8(FromW(name));
      SCOPED_TRACE(what);
      RECT place{};
      GetWindowRect(control, &place);
      MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&place), 2);
      places[what] = place;
      EXPECT_GE(place.left, 0);
      EXPECT_GE(place.top, 0);
      EXPECT_LE(place.right, client.right);
      EXPECT_LE(place.bottom, client.bottom);
      if (what == "bar") continue;
      const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      LOGFONTW lf{};
      GetObjectW(font, sizeof(lf), &lf);
      EXPECT_EQ(-lf.lfHeight, MulDiv(ui::ProgressWindow::kFontHeight, c.Dpi, 96)) << "the font follows the DPI";
      const std::wstring text = TextOf(control);
      const SIZE need = Measure(control, font, text, 0, false);
      EXPECT_LE(need.cy, place.bottom - place.top);
      if (what == "button") {
        EXPECT_EQ(text, L"Abbrechen");
        EXPECT_LE(need.cx + MulDiv(6, c.Dpi, 96), place.right - place.left);
      } else {
        EXPECT_EQ(text, step);
        EXPECT_LE(need.cx, place.right - place.left);
      }
    }
    EXPECT_EQ(places.size(), canCancel ? 3u : 2u) << "the step line, the bar and, when it may cancel, the button";
    ASSERT_TRUE(places.count("step") && places.count("bar"));
    const RECT line = places["step"], bar = places["bar"];
    EXPECT_EQ(line.left, bar.left);
    EXPECT_EQ(line.right, bar.right);
    EXPECT_LE(line.bottom, bar.top);
    EXPECT_EQ(bar.bottom - bar.top, MulDiv(54, c.Dpi, 96) - MulDiv(36, c.Dpi, 96));
    if (canCancel) EXPECT_LE(bar.bottom, places["button"].top);
  }
}

INSTANTIATE_TEST_SUITE_P(CommonDpis, WizardAtDpi,
                         ::testing::Values(DpiCase{96, false}, DpiCase{120, false}, DpiCase{144, false},
                                           DpiCase{192, false}, DpiCase{120, true}, DpiCase{144, true},
                                           DpiCase{192, true}),
                         [](const ::testing::TestParamInfo<DpiCase>& info) {
                           return std::to_string(info.param.Dpi) + (info.param.Moved ? "Moved" : "Made");
                         });

}  // namespace

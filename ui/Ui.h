// Our small window layer on Win32: a tree of components (owner, tag, caption,
// hint, enabled, visible, checked) bound to real Win32 controls, the
// application loop, the event dispatcher and the German message boxes.
//
// A component keeps its state itself, so the tree can be built, translated
// and inspected before (or without) any window handle exists. Form::Create
// makes the handles of the whole tree; from then on every setter also
// updates the control.
//
// Ownership: a component is owned by the component it is constructed with.
// The owner lists it in Components() (in construction order); the window
// parent of a control is its nearest owner that is a container (a form or a
// group box). Components are normally fields of a form class, so they are
// destroyed with it; the owner never deletes them.
//
// Every control with a window handle carries two window properties that a
// test driver in another process can read: "UiName" (a global atom holding
// the component's name) and "UiColor" (its background colour + 1, 0 when it
// uses the default colour).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Text.h"

struct IPicture;

namespace ui {

enum class Kind {
  Form,
  Label,          // la
  StaticText,     // st: framed static text
  GroupBox,       // gb
  Button,         // bt: push button (optionally with an icon)
  RadioButton,    // rb
  CheckBox,       // cb
  LabeledEdit,    // le: edit with an attached label
  ProgressBar,    // pg
  StatusBar,      // sb
  RichView,       // re: read-only rich text
  TextView,       // me: read-only plain text
  Picture,        // im: stretched JPEG
  GradientPanel,  // footer band
  Line,           // 2-pixel separator
};

// Colour value meaning "the control's normal colour".
constexpr COLORREF DefaultColor = CLR_INVALID;

struct FontSpec {
  Text Name = u"MS Sans Serif";
  int Height = 11;  // character height in pixels
  bool Bold = false;
  COLORREF Color = DefaultColor;  // text colour
};

inline FontSpec Font(const Text& Name, int Height, bool Bold, COLORREF Color = DefaultColor) {
  FontSpec f;
  f.Name = Name;
  f.Height = Height;
  f.Bold = Bold;
  f.Color = Color;
  return f;
}

enum Anchors : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class Form;

class Component {
 public:
  Component(Component* Owner, Kind K, Text Name);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Kind GetKind() const { return kind_; }
  const Text& GetName() const { return name_; }
  Component* GetOwner() const { return owner_; }
  const std::vector<Component*>& Components() const { return components_; }
  Form* GetForm();  // the form at the root of the tree (nullptr if none)

  int32_t GetTag() const { return tag_; }
  void SetTag(int32_t Tag) { tag_ = Tag; }

  const Text& GetCaption() const { return caption_; }
  virtual void SetCaption(const Text& Caption);
  const Text& GetHint() const { return hint_; }
  void SetHint(const Text& Hint);
  bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool Enabled);
  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool Visible);
  // Check boxes and radio buttons; reads the control when it exists.
  virtual bool GetChecked() const { return false; }
  virtual void SetChecked(bool) {}

  int GetLeft() const { return left_; }
  int GetTop() const { return top_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  virtual void SetBounds(int Left, int Top, int Width, int Height);
  void SetAnchors(unsigned A) { anchors_ = A; }
  unsigned GetAnchors() const { return anchors_; }

  const FontSpec& GetFont() const { return font_; }
  virtual void SetFont(const FontSpec& Font);
  COLORREF GetColor() const { return color_; }  // background
  virtual void SetColor(COLORREF Color);

  // Size of a text in this component's font (works without a handle too).
  SIZE TextExtent(const Text& S) const;

  HWND Handle() const { return hwnd_; }
  bool HandleAllocated() const { return hwnd_ != nullptr; }
  void Repaint();

  // Clicks of buttons, radio buttons and check boxes; runs inside the
  // dispatcher, so an error shows in the "Fehler" box.
  std::function<void()> OnClick;

  // Internal: used by the window procedures and containers.
  virtual bool IsContainer() const { return false; }
  virtual bool IsWindowed() const { return true; }
  virtual void CreateHandles();  // this component and everything it owns
  virtual void PaintContent(HDC, const RECT&) {}  // windowless drawing
  virtual void HandleCommand(WORD Code);
  virtual void HandleResize() {}
  HFONT FontHandle() const;
  HBRUSH BackgroundBrush() const;  // nullptr: default colour
  Component* Container();          // the container that holds this control's window
  HWND ParentHandle();
  void DestroyHandles();
  // Rectangle relative to the container's client area.
  RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }
  void ApplyAnchors(int OldWidth, int OldHeight, int NewWidth, int NewHeight);

 protected:
  virtual void CreateWnd() {}  // make hwnd_ with the stored state
  HWND MakeControl(const wchar_t* ClassName, DWORD Style, DWORD ExStyle = 0);
  void Bind(HWND Wnd);  // attach this component to a new handle
  void InvalidateInContainer();

  HWND hwnd_ = nullptr;
  Text caption_;
  Text hint_;
  bool enabled_ = true;
  bool visible_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  unsigned anchors_ = akLeft | akTop;
  FontSpec font_;
  bool ownFont_ = false;  // false: the owner's font is used
  COLORREF color_ = DefaultColor;

 private:
  void UpdateHint();
  Kind kind_;
  Text name_;
  Component* owner_;
  std::vector<Component*> components_;
  int32_t tag_ = 0;
};

// ---------------------------------------------------------------------------

enum class CloseAction { None, Close };
enum class WindowState { Normal, Maximized };

class Form : public Component {
 public:
  explicit Form(Text Name);
  ~Form() override;

  // Makes the window (hidden) and every control in it.
  void Create();
  // Runs OnShow, places the window in the middle of the screen and shows it.
  void Show();
  // Asks the window to close: OnClose may veto by setting the action to
  // None. Returns true when the close went ahead; closing the main window
  // ends the program (the message loop stops once the current handler has
  // returned).
  bool Close();

  void SetClientSize(int Width, int Height);
  int ClientWidth() const;
  int ClientHeight() const;
  WindowState GetWindowState() const { return state_; }
  void SetWindowState(WindowState S);

  void SetCaption(const Text& Caption) override;
  void SetEnabled(bool Enabled) override;
  void SetBounds(int Left, int Top, int Width, int Height) override;

  std::function<void()> OnShow;
  std::function<void()> OnActivate;  // each time the window becomes active
  std::function<void(CloseAction&)> OnClose;
  std::function<void()> OnResize;

  bool IsContainer() const override { return true; }
  void CreateHandles() override;
  void PaintContent(HDC Dc, const RECT& Clip) override;
  static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT Msg, WPARAM W, LPARAM L);
  HWND Tooltip();

 private:
  void CreateWnd() override;
  void CenterOnScreen();
  WindowState state_ = WindowState::Normal;
  int clientW_ = 0, clientH_ = 0;
  HWND tooltip_ = nullptr;
  bool activatePosted_ = false;
};

class Label : public Component {
 public:
  Label(Component* Owner, Text Name);
  void SetCaption(const Text& Caption) override;
  void SetFont(const FontSpec& Font) override;
  void SetAutoSize(bool A);
  bool IsWindowed() const override { return true; }
  static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);

 private:
  void CreateWnd() override;
  void AdjustSize();
  bool autoSize_ = true;
};

class StaticText : public Component {
 public:
  enum class Align { Left, Center, Right };
  StaticText(Component* Owner, Text Name, Align A = Align::Left, bool Sunken = true);

 private:
  void CreateWnd() override;
  Align align_;
  bool sunken_;
};

class GroupBox : public Component {
 public:
  GroupBox(Component* Owner, Text Name);
  bool IsContainer() const override { return true; }
  void PaintContent(HDC Dc, const RECT& Clip) override;
  void SetCaption(const Text& Caption) override;
  static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);

 private:
  void CreateWnd() override;
};

class Button : public Component {
 public:
  Button(Component* Owner, Text Name);
  void SetIcon(HICON Icon);  // shown instead of the caption

 private:
  void CreateWnd() override;
  HICON icon_ = nullptr;
};

class RadioButton : public Component {
 public:
  RadioButton(Component* Owner, Text Name);
  bool GetChecked() const override;
  void SetChecked(bool C) override;
  void HandleCommand(WORD Code) override;

 private:
  void CreateWnd() override;
  bool checked_ = false;
};

class CheckBox : public Component {
 public:
  CheckBox(Component* Owner, Text Name);
  bool GetChecked() const override;
  void SetChecked(bool C) override;
  void HandleCommand(WORD Code) override;

 private:
  void CreateWnd() override;
  bool checked_ = false;
};

class LabeledEdit : public Component {
 public:
  enum class LabelPlace { Above, Left };
  LabeledEdit(Component* Owner, Text Name);

  // The edit's own text (its caption is the label's, see EditLabel()).
  Text GetText() const;
  void SetText(const Text& S);
  Label& EditLabel() { return *label_; }
  // Sets the attached label's caption and keeps it beside the edit.
  void SetLabelCaption(const Text& Caption);
  const Label& EditLabel() const { return *label_; }
  void SetLabelPlace(LabelPlace P);
  void SetReadOnly(bool R);
  void SetRightAligned(bool R);
  void SetTabStop(bool T);

  void SetBounds(int Left, int Top, int Width, int Height) override;
  void SetEnabled(bool Enabled) override;   // also the label
  void SetVisible(bool Visible) override;   // also the label
  void SetColor(COLORREF Color) override;

 private:
  void CreateWnd() override;
  void PlaceLabel();
  std::unique_ptr<Label> label_;
  LabelPlace place_ = LabelPlace::Above;
  mutable Text text_;
  bool readOnly_ = false, right_ = false, tabStop_ = true;
};

class ProgressBar : public Component {
 public:
  ProgressBar(Component* Owner, Text Name);
  void SetRange(int Min, int Max);
  void SetPosition(int Pos);
  int GetPosition() const { return pos_; }

 private:
  void CreateWnd() override;
  int min_ = 0, max_ = 100, pos_ = 0;
};

class StatusBar : public Component {
 public:
  StatusBar(Component* Owner, Text Name, int PanelCount);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  void SetPanelWidth(int Index, int Width);
  int GetPanelWidth(int Index) const;
  void SetPanelText(int Index, const Text& S);
  Text GetPanelText(int Index) const;
  bool SizeGrip() const { return true; }
  // Runs when the bar changes its size (with its window's width).
  std::function<void()> OnResize;
  void HandleResize() override;

 private:
  void CreateWnd() override;
  void ApplyPanels();
  struct Panel {
    int Width = 50;
    Text S;
  };
  std::vector<Panel> panels_;
};

class RichView : public Component {
 public:
  RichView(Component* Owner, Text Name);
  // Replaces the content with rich text (RTF, in its own 8-bit encoding).
  void SetRtf(const std::string& Rtf);
  // Loads an RTF file. On failure the content stays and Error receives the
  // reason (German).
  bool LoadRtfFile(const Text& Path, Text& Error);
  Text PlainText() const;

 private:
  void CreateWnd() override;
  std::string rtf_;
};

class TextView : public Component {
 public:
  TextView(Component* Owner, Text Name);
  void SetText(const Text& S);  // lines may end in LF or CR LF
  Text GetText() const { return text_; }
  // Loads a UTF-8 file (a leading byte-order mark is skipped). On failure
  // the content stays and Error receives the reason (German).
  bool LoadUtf8File(const Text& Path, Text& Error);

 private:
  void CreateWnd() override;
  Text text_;
};

class Picture : public Component {
 public:
  Picture(Component* Owner, Text Name);
  ~Picture() override;
  // Loads a JPEG (or any picture OLE can read) from memory; false on failure.
  bool LoadFromMemory(const void* Data, size_t Size);
  // Loads a picture stored as an RCDATA resource of the running program.
  bool LoadFromResource(int Id);
  bool HasPicture() const { return picture_ != nullptr; }
  bool IsWindowed() const override { return false; }
  void PaintContent(HDC Dc, const RECT& Clip) override;

 private:
  IPicture* picture_ = nullptr;
};

struct GradientColors {
  COLORREF Face = RGB(255, 255, 255);
  COLORREF Gradient = RGB(193, 224, 255);
  COLORREF LightEdge = RGB(77, 150, 240);
  COLORREF DarkEdge = RGB(0, 89, 179);
};

// The footer band: a vertical gradient from the face colour to the gradient
// colour, with a light line at the top and a dark line at the bottom edge.
class GradientPanel : public Component {
 public:
  GradientPanel(Component* Owner, Text Name, GradientColors C = {});
  const GradientColors& Colors() const { return colors_; }
  bool IsWindowed() const override { return false; }
  void PaintContent(HDC Dc, const RECT& Clip) override;

 private:
  GradientColors colors_;
};

// A 2-pixel etched separator line.
class Line : public Component {
 public:
  Line(Component* Owner, Text Name);
  bool IsWindowed() const override { return false; }
  void PaintContent(HDC Dc, const RECT& Clip) override;
};

// ---------------------------------------------------------------------------
// Application

// Common controls, OLE (single-threaded, for the shell dialogs and pictures)
// and the rich-edit library. Call once before the first form is made.
void InitializeApplication();
// Shows the main form and runs the message loop until the program is asked
// to end. Returns the exit code.
int RunApplication(Form& MainForm);
Form* MainForm();
// Asks the program to end: the message loop stops once the running handler
// has returned.
void Terminate();
bool Terminated();
// Lets pending window messages be processed, then returns.
void ProcessMessages();

// The event dispatcher: runs Handler; an AppError or std::exception that
// escapes shows its message in the "Fehler" box and the program goes on.
void RunSafely(const std::function<void()>& Handler);

// Switches the mouse pointer to the hourglass for the life of the object.
class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;

 private:
  HCURSOR previous_;
};

// ---------------------------------------------------------------------------
// Message boxes, always with German button texts and titles.

enum class DlgType { Warning, Error, Information, Confirmation };
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Returns the pressed button's id (IDOK, IDCANCEL, IDYES, IDNO). The box is
// placed in the middle of the screen.
int MessageDlg(const Text& Message, DlgType Type, DlgButtons Buttons);
// A plain box with "OK" titled with the application title.
void ShowMessage(const Text& Message);
void SetApplicationTitle(const Text& Title);
const Text& ApplicationTitle();

// The captions the boxes use.
Text DlgTitle(DlgType Type);
Text ButtonCaption(int Id);

}  // namespace ui

// The component tree of our window layer: a component keeps its state
// (owner, tag, caption, hint, enabled, visible, checked, place, font, colour)
// itself, so the tree can be built, translated and inspected before (or
// without) any window handle exists. Form::Create makes the handles of the
// whole tree; from then on every setter also updates the control.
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
#include <vector>

#include "text/Text.h"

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
  // The name a screen reader reads for the control: the one set here, else
  // for a control without a caption of its own (an icon button) its hint;
  // a labelled edit gives its label's caption. Empty: the system's own
  // name stands (the caption of a button, for instance).
  virtual Text AccessibleName() const;
  void SetAccessibleName(const Text& Name) { accName_ = Name; }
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

  // Size of a text in this component's font (works without a handle too),
  // in the design's pixels (see Dpi).
  SIZE TextExtent(const Text& S) const;

  // Every place, size and font height is given in the pixels of a 96-DPI
  // design; the windows stand in the pixels of their form's DPI.
  int Dpi() const;
  int Px(int Design) const { return MulDiv(Design, Dpi(), 96); }
  // Device pixels back to the design's, rounded up (a size that holds them).
  int ToDesign(int Pixels) const { return (Pixels * 96 + Dpi() - 1) / Dpi(); }
  // BoundsRect in device pixels.
  RECT PixelRect() const { return RECT{Px(left_), Px(top_), Px(left_ + width_), Px(top_ + height_)}; }
  // The form's DPI has changed: the window takes its place and font anew.
  virtual void DpiChanged();

  HWND Handle() const { return hwnd_; }
  bool HandleAllocated() const { return hwnd_ != nullptr; }
  void Repaint();

  // Clicks of buttons, radio buttons and check boxes; runs inside the
  // dispatcher, so an error shows in the "Fehler" box.
  std::function<void()> OnClick;

  // Internal: used by the window procedure and containers.
  virtual bool IsContainer() const { return false; }
  virtual bool IsWindowed() const { return true; }
  virtual void CreateHandles();  // this component and everything it owns
  virtual void PaintContent(HDC, const RECT&) {}  // windowless drawing
  virtual void HandleCommand(WORD Code);
  virtual void HandleResize() {}
  // The messages of a window of one of our own classes (form, group box,
  // label); Wnd is that window. The default passes them on to Windows.
  virtual LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L);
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
  Text accName_;

 private:
  void UpdateHint();
  // A disabled or hidden control may have held the focus: the form finds it
  // a new place.
  void KeepFormFocus();
  Kind kind_;
  Text name_;
  Component* owner_;
  std::vector<Component*> components_;
  int32_t tag_ = 0;
};

}  // namespace ui

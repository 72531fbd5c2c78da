// Texts on a window: the label (transparent over pictures and gradients,
// sized to its text) and the framed static text.
#pragma once

#include "Component.h"

namespace ui {

class Label : public Component {
 public:
  Label(Component* Owner, Text Name);
  void SetCaption(const Text& Caption) override;
  void SetFont(const FontSpec& Font) override;
  void SetAutoSize(bool A);
  // Width > 0: the text breaks into lines of at most Width pixels and the
  // label grows downwards to show them all; 0: one line, as wide as it is.
  void SetWrapWidth(int Width);
  bool IsWindowed() const override { return true; }
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;
  void DpiChanged() override;

 private:
  void CreateWnd() override;
  void AdjustSize();
  void Paint(HWND Wnd);
  bool autoSize_ = true;
  int wrapWidth_ = 0;
};

class StaticText : public Component {
 public:
  enum class Align { Left, Center, Right };
  StaticText(Component* Owner, Text Name, Align A = Align::Left, bool Sunken = true);
  // The height that shows the whole caption at the current width in the
  // current font, its frame included (words too long for a line break
  // where they must, as in an edit control).
  int NeededHeight() const;

 private:
  void CreateWnd() override;
  Align align_;
  bool sunken_;
};

}  // namespace ui

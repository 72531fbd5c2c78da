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
  bool IsWindowed() const override { return true; }
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;

 private:
  void CreateWnd() override;
  void AdjustSize();
  void Paint(HWND Wnd);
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

}  // namespace ui

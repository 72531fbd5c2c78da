// The group box: a framed container with an optional caption; the pages of
// the wizards are group boxes.
#pragma once

#include "Component.h"

namespace ui {

class GroupBox : public Component {
 public:
  GroupBox(Component* Owner, Text Name);
  bool IsContainer() const override { return true; }
  void PaintContent(HDC Dc, const RECT& Clip) override;
  void SetCaption(const Text& Caption) override;
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;

 private:
  void CreateWnd() override;
};

}  // namespace ui

// Buttons: the push button (optionally showing an icon), the radio button
// (one group per owner) and the check box.
#pragma once

#include "Component.h"

namespace ui {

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

}  // namespace ui

// Buttons: the push button (optionally showing an icon), the radio button
// (one group per owner) and the check box.
#pragma once

#include "Component.h"

namespace ui {

class Button : public Component {
 public:
  Button(Component* Owner, Text Name);
  void SetIcon(HICON Icon);  // shown instead of the caption
  // The icon resource Id shown instead of the caption, Size design pixels
  // square: loaded in the image that fits the form's DPI.
  void SetIconResource(int Id, int Size);
  void DpiChanged() override;

 private:
  void CreateWnd() override;
  void LoadIconImage();
  HICON icon_ = nullptr;
  int iconId_ = 0, iconSize_ = 0;
};

// What the radio button and the check box share: the checked state, kept
// while there is no window and read from the window once there is one.
class CheckableButton : public Component {
 public:
  CheckableButton(Component* Owner, Kind K, Text Name) : Component(Owner, K, std::move(Name)) {}
  bool GetChecked() const override;

 protected:
  // Shows State in the window, if there is one.
  void ShowChecked(bool State);
  // Takes the state from the window, if there is one.
  void ReadChecked();
  void MakeButton(DWORD Style);
  void KeepGroupReachable();
  bool checked_ = false;
};

class RadioButton : public CheckableButton {
 public:
  RadioButton(Component* Owner, Text Name);
  void SetChecked(bool C) override;
  void HandleCommand(WORD Code) override;

 private:
  void CreateWnd() override;
};

class CheckBox : public CheckableButton {
 public:
  CheckBox(Component* Owner, Text Name);
  void SetChecked(bool C) override;
  void HandleCommand(WORD Code) override;

 private:
  void CreateWnd() override;
};

}  // namespace ui

// The edit with an attached label: the label sits above or to the left of
// the edit and follows it.
#pragma once

#include <memory>

#include "Component.h"
#include "Labels.h"

namespace ui {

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
  // A label on the left never starts left of MinLeft (the container's
  // column): when its text needs more room than the design left it in the
  // font at hand, the edit gives up that much of its width on the left and
  // keeps its right edge. -1 (the default): the label goes where the edit
  // puts it.
  void SetLabelMinLeft(int MinLeft);
  void SetReadOnly(bool R);
  void SetRightAligned(bool R);
  void SetTabStop(bool T);

  // The label's caption, as shown (without its mnemonic marks).
  Text AccessibleName() const override;
  void SetBounds(int Left, int Top, int Width, int Height) override;
  void SetEnabled(bool Enabled) override;   // also the label
  void SetVisible(bool Visible) override;   // also the label
  void SetColor(COLORREF Color) override;
  void DpiChanged() override;

 private:
  void CreateWnd() override;
  void PlaceLabel();
  std::unique_ptr<Label> label_;
  LabelPlace place_ = LabelPlace::Above;
  int labelMinLeft_ = -1;
  // The bounds as set; the edit's own may start further right (see
  // SetLabelMinLeft).
  int designLeft_ = 0, designWidth_ = 0;
  mutable Text text_;
  bool readOnly_ = false, right_ = false, tabStop_ = true;
};

}  // namespace ui

// Bars: the progress bar and the status bar with its panels.
#pragma once

#include <functional>
#include <vector>

#include "Component.h"

namespace ui {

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
  void DpiChanged() override;

 private:
  static constexpr int kMinHeight = 19;
  void CreateWnd() override;
  void ApplyPanels();
  struct Panel {
    int Width = 50;
    Text S;
  };
  std::vector<Panel> panels_;
};

}  // namespace ui

// Windowless decorations painted by their container: the stretched picture,
// the gradient footer band and the separator line.
#pragma once

#include <cstddef>

#include "Component.h"

struct IPicture;

namespace ui {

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

}  // namespace ui

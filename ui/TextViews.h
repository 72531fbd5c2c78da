// Read-only text views: rich text (RTF) and plain text, each loadable from
// a file.
#pragma once

#include <string>

#include "Component.h"

namespace ui {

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

namespace detail {
// Loads the rich-edit library (Msftedit, else riched20) whose class the
// rich views use; part of InitializeApplication.
void LoadRichEditLibrary();
}  // namespace detail

}  // namespace ui

// The Win32 edge of Text: wchar_t is 16 bits on Windows, so a Text is
// handed to the system and taken back by reinterpretation.
#pragma once

#include "text/Text.h"

inline const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text FromW(const wchar_t* text) { return text ? Text(reinterpret_cast<const char16_t*>(text)) : Text(); }
inline Text FromW(const wchar_t* text, size_t length) {
  return Text(reinterpret_cast<const char16_t*>(text), length);
}

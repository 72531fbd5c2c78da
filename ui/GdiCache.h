// Fonts and brushes of the window layer: made once per distinct value and
// kept for the whole program, so a control never owns (or frees) one.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "Component.h"

namespace ui {

// The font of a face name, pixel height and weight (the colour is not part
// of a font).
HFONT CachedFont(const FontSpec& F);
HBRUSH CachedBrush(COLORREF C);

}  // namespace ui

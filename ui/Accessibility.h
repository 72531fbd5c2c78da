// Names for screen readers: a control whose name the system cannot find by
// itself (an edit whose label is a window of our own class, a button that
// shows an icon, a progress bar) answers the accessibility API's question
// for its client object with the system's own object for it, whose name is
// the component's accessible name. Everything else the system's object
// answers as before.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ui::detail {

// Makes Wnd (a standard control bound to a component) answer WM_GETOBJECT
// with the component's AccessibleName(); nothing when the system's
// accessibility library is missing.
void GiveAccessibleName(HWND Wnd);

}  // namespace ui::detail

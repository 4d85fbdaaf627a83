// The program's icon (resource 128): a package box on a shield, drawn at any size, for the
// windows' title bars and task bar buttons, for the about box and for the desktop's menu.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

namespace ui {

// The drawing itself; it needs no display, so the build can render the menu's icon files.
wxImage TrevalinIconImage(int size);
wxBitmap TrevalinIconBitmap(int size);
// The icon at the usual small and large sizes.
wxIconBundle TrevalinIcons();

}  // namespace ui

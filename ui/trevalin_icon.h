// The program's icon (resource 128): a package box on a shield, drawn at any size, for the
// windows' title bars and task bar buttons and for the about box.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace ui {

wxBitmap TrevalinIconBitmap(int size);
// The icon at the usual small and large sizes.
wxIconBundle TrevalinIcons();

}  // namespace ui

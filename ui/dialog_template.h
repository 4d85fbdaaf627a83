// Places controls at the dialog-unit positions of a dialog template. Dialog units scale with the
// dialog's font, so the layout keeps its proportions whatever font the desktop uses.
#pragma once

#include <wx/dialog.h>
#include <wx/gdicmn.h>

namespace ui {

struct DialogRect {
  int x, y, width, height;
};

// Gives the dialog the font that its units derive from and a client area of width x height
// dialog units.
void SetTemplateFrame(wxDialog& dialog, int width, int height);

// The pixel position and size of a template rectangle in dialog.
wxPoint TemplatePosition(wxDialog& dialog, const DialogRect& rect);
wxSize TemplateSize(wxDialog& dialog, const DialogRect& rect);

}  // namespace ui

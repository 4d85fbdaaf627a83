/*
 * Converts dialog-template rectangles to pixels for the given dialog. SetTemplateFrame must run
 * first, so that the conversions use the default GUI font it sets.
 */
#include "ui/dialog_template.h"

#include <wx/settings.h>

namespace ui {

void SetTemplateFrame(wxDialog& dialog, int width, int height) {
  dialog.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(width, height)));
}

wxPoint TemplatePosition(wxDialog& dialog, const DialogRect& rect) {
  return dialog.ConvertDialogToPixels(wxPoint(rect.x, rect.y));
}

wxSize TemplateSize(wxDialog& dialog, const DialogRect& rect) {
  return dialog.ConvertDialogToPixels(wxSize(rect.width, rect.height));
}

}  // namespace ui

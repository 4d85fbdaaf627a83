/*
 * Builds the about box in code from dialog-unit rectangles. SetTemplateFrame sizes the client area
 * and sets the font, then each control is placed by converting its rectangle to pixels. The two
 * notice texts come from the string table, and every way of closing the box ends it with IDCANCEL.
 */
#include "ui/about_dlg.h"

#include <string>

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/string_table.h"
#include "ui/dialog_template.h"
#include "ui/resource_ids.h"
#include "ui/trevalin_icon.h"

namespace {

constexpr int kTemplateWidth = 237;
constexpr int kTemplateHeight = 108;
// Each rectangle is x, y, width and height in dialog units within the 237 by 108 unit client area.
constexpr ui::DialogRect kIconRect{7, 12, 21, 20};
constexpr ui::DialogRect kNameRect{40, 10, 182, 11};
constexpr ui::DialogRect kVersionRect{40, 25, 182, 11};
constexpr ui::DialogRect kNoticeRect{41, 40, 189, 11};
constexpr ui::DialogRect kNoticeDetailsRect{41, 50, 189, 34};
constexpr ui::DialogRect kOkRect{87, 89, 57, 16};

// The load result is ignored, so a text missing from the string table shows as an empty label.
wxString LoadOrEmpty(int id) {
  std::wstring text;
  core::LoadText(id, text);
  return wxString(text);
}

}  // namespace

CAboutDlg::CAboutDlg()
    : wxDialog(nullptr, ui::IDD_ABOUTBOX, "About Trevalin", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  SetIcons(ui::TrevalinIcons());
  // Must come before any control, because it sets the font that every unit conversion below
  // depends on.
  ui::SetTemplateFrame(*this, kTemplateWidth, kTemplateHeight);

  const wxSize iconSize = ui::TemplateSize(*this, kIconRect);
  // The icon stays square by taking the smaller side of its rectangle.
  const int side = std::min(iconSize.GetWidth(), iconSize.GetHeight());
  new wxStaticBitmap(this, wxID_ANY, ui::TrevalinIconBitmap(side),
                     ui::TemplatePosition(*this, kIconRect), wxSize(side, side));

  // Texts shown as they are: an ampersand is no mnemonic here.
  auto label = [this](int id, const wxString& text, const ui::DialogRect& rect) {
    // wxST_NO_AUTORESIZE keeps each label at its template size whatever the length of its text.
    auto* item = new wxStaticText(this, id, wxEmptyString, ui::TemplatePosition(*this, rect),
                                  ui::TemplateSize(*this, rect), wxST_NO_AUTORESIZE);
    item->SetLabelText(text);
    return item;
  };
  label(wxID_ANY, "Varnex Trevalin", kNameRect);
  label(wxID_ANY, "Version 1.3.3", kVersionRect);
  label(ui::IDC_LEGAL_NOTICE, LoadOrEmpty(core::kLegalNotice), kNoticeRect);
  wxStaticText* details = label(ui::IDC_LEGAL_NOTICE_DETAILS,
                                LoadOrEmpty(core::kLegalNoticeDetails), kNoticeDetailsRect);
  // Breaks the long details text into lines that fit the item's width; the height stays at 34
  // units.
  details->Wrap(ui::TemplateSize(*this, kNoticeDetailsRect).GetWidth());

  // The OK button carries the cancel identifier: it, Escape and the close box all end the box.
  auto* ok = new wxButton(this, ui::IDCANCEL, "OK", ui::TemplatePosition(*this, kOkRect),
                          ui::TemplateSize(*this, kOkRect));
  // As the default button it also answers Enter.
  ok->SetDefault();
  ok->SetFocus();
  SetEscapeId(ui::IDCANCEL);
  SetAffirmativeId(ui::IDCANCEL);
  // Both handlers end the modal loop with IDCANCEL directly, so ShowModal returns the same code
  // for the button and the close box.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(ui::IDCANCEL); }, ui::IDCANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialog(ui::IDCANCEL); });
  Centre(wxBOTH);
}

CAboutDlg::~CAboutDlg() = default;

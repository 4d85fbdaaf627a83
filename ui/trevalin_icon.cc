/*
 * Renders the program icon into a square wxImage of any size. Shapes are laid out on a 32-unit
 * grid and scaled by size/32: a shield filled with a vertical blue gradient, then a box with a lid
 * and a ribbon drawn over it. The image starts fully transparent, so only the drawn shapes show.
 * The bitmap and icon-bundle functions both build on this image, and the bundle draws each of its
 * sizes separately instead of scaling one picture.
 */
#include "ui/trevalin_icon.h"

#include <algorithm>
#include <memory>

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/pen.h>

namespace ui {

wxImage TrevalinIconImage(int size) {
  wxImage image(size, size);
  image.InitAlpha();
  image.Clear(0);  // fully transparent; the alpha plane is cleared separately
  // The alpha plane holds one byte per pixel, so size * size bytes cover it exactly.
  std::fill_n(image.GetAlpha(), size * size, static_cast<unsigned char>(0));
  {
    // The context lives in its own block so it is destroyed, and its drawing put into the image,
    // before the image is returned.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    // Without a context the image is returned as it is: blank and fully transparent.
    if (gc) {
      // A 48-pixel icon gives s = 1.5, so the shield's tip at grid point (16, 31) lands at (24,
      // 46.5).
      const double s = size / 32.0;
      gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);

      // The shield.
      wxGraphicsPath shield = gc->CreatePath();
      shield.MoveToPoint(16 * s, 1 * s);
      shield.AddLineToPoint(29 * s, 5 * s);
      shield.AddCurveToPoint(29 * s, 18 * s, 24 * s, 26 * s, 16 * s, 31 * s);
      shield.AddCurveToPoint(8 * s, 26 * s, 3 * s, 18 * s, 3 * s, 5 * s);
      shield.CloseSubpath();
      gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, size, wxColour(40, 110, 200),
                                                 wxColour(15, 50, 120)));
      // Line width grows with size but never drops below one pixel: 16 and 48 give 1, 64 gives 2.
      gc->SetPen(wxPen(wxColour(10, 35, 90), std::max(1, size / 32)));
      gc->FillPath(shield);
      gc->StrokePath(shield);

      // The package: a box seen from the front, with its lid and a ribbon.
      gc->SetPen(wxPen(wxColour(120, 80, 30), std::max(1, size / 32)));
      gc->SetBrush(wxBrush(wxColour(235, 190, 110)));
      // Order matters: the lid (y 10 to 14) covers the top of the body (from y 13), and the
      // unoutlined ribbon (y 10 to 23) is drawn over both.
      gc->DrawRectangle(9 * s, 13 * s, 14 * s, 10 * s);
      gc->SetBrush(wxBrush(wxColour(250, 215, 145)));
      gc->DrawRectangle(8 * s, 10 * s, 16 * s, 4 * s);
      gc->SetPen(*wxTRANSPARENT_PEN);
      gc->SetBrush(wxBrush(wxColour(200, 40, 40)));
      gc->DrawRectangle(15 * s, 10 * s, 2 * s, 13 * s);
    }
  }
  return image;
}

wxBitmap TrevalinIconBitmap(int size) { return wxBitmap(TrevalinIconImage(size)); }

wxIconBundle TrevalinIcons() {
  wxIconBundle icons;
  for (int size : {16, 32, 48}) {
    wxIcon icon;
    icon.CopyFromBitmap(TrevalinIconBitmap(size));
    icons.AddIcon(icon);
  }
  return icons;
}

}  // namespace ui

// Writes the program's icon as PNG files for the desktop's menu: render_icon <folder> <size>...
// gives <folder>/<size>x<size>/apps/trevalin.png, the icon theme's layout.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include "ui/trevalin_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: render_icon <folder> <size>...\n", stderr);
    return 2;
  }
  // The base library suffices: the drawing needs no display.
  wxInitializer toolkit;
  if (!toolkit.IsOk()) return 1;
  wxImage::AddHandler(new wxPNGHandler);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "render_icon: not a size: %s\n", argv[i]);
      return 2;
    }
    const std::string folder = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + "/apps";
    if (!wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) ||
        !ui::TrevalinIconImage(size).SaveFile(folder + "/trevalin.png", wxBITMAP_TYPE_PNG)) {
      std::fprintf(stderr, "render_icon: cannot write %s/trevalin.png\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}

// Trevalin, the packaging tool.
#include "app/trevalin_app.h"

int main(int argc, char** argv) { return app::TrevalinMain(argc, argv); }

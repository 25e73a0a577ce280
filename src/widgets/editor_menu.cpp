// STUB: replaced by the widgets module.
#include "widgets/editor_menu.h"
#include "editor/editing_screen.h"
int build_editor_menu() { return 0; }
int MapEditor::run_editor_menu() { return 0; }

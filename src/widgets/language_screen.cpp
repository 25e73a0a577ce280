// STUB: replaced by the widgets module.
#include "widgets/language_screen.h"
int run_language_select() { return 0; }

// STUB: replaced by the text module.
#include "text/text_draw.h"
int draw_text(int, int, int, const std::string &, int, int) { return 0; }
int draw_text_centered(int, int, int, const std::string &, int) { return 0; }

// STUB: replaced by the text module.
#include "text/fonts.h"
FontSheet font_table[MAX_FONTS];
int load_font(int, const std::string &, int, int) { return 0; }
int32_t text_width(int, const std::string &) { return 0; }

// STUB: replaced by the text module.
#include "text/labels.h"
Label label_table[MAX_LABELS];
int set_label(int, int, int, const std::string &, int, int, int, int) { return 0; }
int clear_labels() { return 0; }
void draw_labels() {}

// STUB: replaced by the widgets module.
#include "widgets/buttons.h"
Button button_table[MAX_BUTTONS];
int create_button(int, int, int, const std::string &, int) { return 0; }
void update_buttons() {}
void draw_buttons() {}
bool button_clicked(int) { return false; }
int destroy_buttons() { return 0; }

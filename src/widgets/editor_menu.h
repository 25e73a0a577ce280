// The editor menu opened with Escape over the darkened map. Its loop,
// run_editor_menu, is an operation of MapEditor (editor/editing_screen.h).
//
// State: none of its own; it fills and then empties the button and label
// tables each time it opens.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

// Creates the eight buttons and their captions.
int build_editor_menu();
// Reads the menu's button pictures once and lets them go; a missing or
// unreadable one ends the program as opening the menu would.
int check_editor_menu_pictures();

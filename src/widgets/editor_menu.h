// The editor menu opened with Escape over the darkened map. Its loop,
// run_editor_menu, is an operation of MapEditor (editor/editing_screen.h).
//
// State: none of its own; it fills and then empties the button and label
// tables each time it opens.
#pragma once

// Creates the eight buttons and their captions. Returns 0.
int build_editor_menu();

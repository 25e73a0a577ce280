// The language-selection screen shown on a run with no language chosen.
//
// State: its background picture, loaded when the screen starts and freed
// when it ends; buttons and labels live in their tables meanwhile.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

// Runs the screen; a click stores the language code in settings.language.
int run_language_select();

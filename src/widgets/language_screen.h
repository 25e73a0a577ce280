// The language-selection screen shown on a run with no language chosen.
//
// State: its background picture, loaded when the screen starts and freed
// when it ends; buttons and labels live in their tables meanwhile.
#pragma once

// Runs the screen; a click stores the language code in settings.language.
// Returns 0.
int run_language_select();

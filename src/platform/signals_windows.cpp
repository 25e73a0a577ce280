// Ending signals on Windows: there are none to catch. The program is a
// window program without a console, so no Ctrl+C or hang-up reaches it;
// Task Manager and taskkill end it without a signal, and a write to a
// closed pipe fails as an error return.
#include "platform/signals.h"

void prepare_signal_exits() {}

void hold_ending_signals() {}

void take_ending_signals() {}

void end_if_signalled() {}

// The X display as a whole: thread support, and whether one can be reached.
#pragma once

// Makes the display library safe for several threads; call first in main,
// before anything else talks to a display.
void display_init_threads();
// True when the display named by the environment can be opened.
bool display_available();

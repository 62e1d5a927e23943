// Keys pressed in this process's picture windows. The windowing library
// hands a key only to a thread that is waiting for one at that moment, so a
// runner busy with a frame would miss it; these are caught as they come.
#pragma once

// Forgets the keys caught so far: a call hears only the keys pressed in it.
void forget_window_keys();
// True once `key` was pressed in a picture window since the last forget.
bool window_key_pressed(char key);

// The default microphone, asked whether it can be opened. The recogniser's
// audio input prints its own failure to open on the standard error stream
// (breaking the console's lines): it is opened only once this said yes.
#pragma once

// True when the default microphone opens for 16-bit mono recording at the
// rate; prints nothing.
bool microphone_opens(int sampleRate);

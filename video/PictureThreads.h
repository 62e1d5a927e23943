// Where OpenCV does its work on pictures (colour conversion, scaling):
// on the thread that asks for it. Its worker pool would otherwise grow, call
// by call, up to a thread per core, and outlive every call as threads of
// its own.
#pragma once

// Once per process, from any thread; every picture stream calls it before
// its first picture.
void keepPictureWorkOnStreamThreads();

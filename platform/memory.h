// How the process's memory goes back to the system.
#pragma once

// Has large blocks (the recogniser model's tables) mapped and unmapped on
// their own instead of in the heap: freed at the end of a call, they leave
// no holes behind that the heap keeps for good. The heap keeps what is
// freed during a call for the next allocations (frames come and go 30 times
// a second); release_free_memory() hands it back.
void map_large_blocks_apart();

// Has every thread allocate from the main heap. A thread would otherwise
// get a heap of its own at its first allocation, and only the main heap
// hands its free top back to the system: the server would keep the most a
// call ever used in another heap, and grow by a few MB now and then, call
// after call. Call it before the first thread starts.
void share_one_heap();

// Returns the free memory the allocator keeps to the system: a server that
// has freed a call's recogniser model and frame buffers stays small while
// it waits for the next caller.
void release_free_memory();

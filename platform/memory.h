// How the process's memory goes back to the system.
#pragma once

// Has large blocks (the recogniser model's tables) mapped and unmapped on
// their own instead of in the heap: freed at the end of a call, they leave
// no holes behind that the heap keeps for good. The heap keeps what is
// freed during a call for the next allocations (frames come and go 30 times
// a second); release_free_memory() hands it back.
void map_large_blocks_apart();

// Has every thread allocate from a few shared heaps. A call's threads would
// otherwise each get a heap of their own, and what libraries keep in them
// across calls (caches, pools) holds whole heaps resident: the server would
// grow by a few MB now and then, call after call.
void share_few_heaps();

// Returns the free memory the allocator keeps to the system: a server that
// has freed a call's recogniser model and frame buffers stays small while
// it waits for the next caller.
void release_free_memory();

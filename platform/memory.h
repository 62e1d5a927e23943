// Handing memory back to the system.
#pragma once

// Returns the free memory the allocator keeps to the system: a server that
// has freed a call's recogniser model and frame buffers stays small while
// it waits for the next caller.
void release_free_memory();

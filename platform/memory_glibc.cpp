#include "memory.h"

#include <malloc.h>

namespace {
// Below a frame of 640x480 in colour (921600 bytes): frames stay in the heap,
// which reuses them call after call; the model's big tables do not.
constexpr int LARGE_BLOCK_BYTES = 1 << 20;
// Few enough that their leftovers stay small, enough that the threads of a
// call seldom wait for each other's allocations.
constexpr int HEAPS = 2;
}

void map_large_blocks_apart() { ::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES); }

void share_few_heaps() { ::mallopt(M_ARENA_MAX, HEAPS); }

void release_free_memory() { ::malloc_trim(0); }

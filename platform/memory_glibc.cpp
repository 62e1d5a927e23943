#include "memory.h"

#include <malloc.h>

namespace {
// Below a frame of 640x480 in colour (921600 bytes): frames stay in the heap,
// which reuses them call after call; the model's big tables do not.
constexpr int LARGE_BLOCK_BYTES = 1 << 20;
// Setting the mapping threshold also fixes the heap's trimming threshold at
// 128 KB: every frame freed at the top of the heap would then be handed
// back, and the next one would fault its pages in again, 30 times a second.
// Free memory is handed back between calls instead (release_free_memory).
constexpr int TRIM_BYTES = 64 << 20;
}

void map_large_blocks_apart()
{
    ::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
    ::mallopt(M_TRIM_THRESHOLD, TRIM_BYTES);
}

void share_one_heap() { ::mallopt(M_ARENA_MAX, 1); }

void release_free_memory() { ::malloc_trim(0); }

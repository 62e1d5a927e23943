#include "memory.h"

#include <malloc.h>

namespace {
// Below a frame of 640x480 in colour (921600 bytes): frames stay in the heap,
// which reuses them call after call; the model's big tables do not.
constexpr int LARGE_BLOCK_BYTES = 1 << 20;
}

void map_large_blocks_apart() { ::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES); }

void release_free_memory() { ::malloc_trim(0); }

// The heap: an arena. Blocks are handed out in order and never released one by one, except that the
// block handed out last can be given back. Running out is fatal run-time error 203.
#pragma once

#include <cstddef>

// A block of size bytes, aligned for any pointer. Fatal run-time error 203 when the heap is
// exhausted.
void* AllocateHeap(size_t size);
// The largest block AllocateHeap can still hand out without failing.
size_t MaxAvail();
// Gives p (of size bytes) back when it is the block handed out last; returns whether it was.
bool FreeLast(void* p, size_t size);

// Seams for what runs the program other than as a process of its own: the fuzz target, which runs
// it again and again in-process, and the tests and benchmarks, which cap or measure its heap. The
// program itself uses none of them. (They are defined with the state they reach, in system.cpp and
// heap.cpp.)
#pragma once

#include <cstddef>

// The routine that ends the process with the final status: std::exit unless a harness puts its own
// there (which must not return).
extern void (*HostExit)(int status);
// Puts the run's state back as it is before RunInit, for a harness that runs the program again in
// the same process.
void RunReset();

// Caps the bytes the heap may hand out in all (0: no cap, the default).
void SetHeapLimit(size_t bytes);
// Gives every block back and lifts the cap.
void HeapReset();
// Bytes handed out so far.
size_t HeapUsed();

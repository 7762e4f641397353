// The one header of seams for harnesses: what the fuzz target, the tests and the benchmarks may
// reach besides the program's interface. The program itself uses none of them.
#pragma once

#include "runtime/harness.h"

// Puts the driver's state back as it is before a run, for a harness that runs the program again in
// the same process: the object file closed, the file name empty, the record buffer zeroed as at
// start, no symbol tree.
void DriverReset();

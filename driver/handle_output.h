// Text output on a numbered standard handle: 0 input, 1 output, 2 error, 4 printer. The printer has
// no device of its own here: its handle is the host's descriptor 4, which the caller may redirect
// (4>file); the lister never uses it.
#pragma once

#include <cstdint>

#include "runtime/textio.h"

// A replaceable source of the input/output status for OpenHandleText; none by default.
extern int (*IoStatusHook)();

// Opens t for writing on handle 0, 1, 2 or 4; false for any other handle (t untouched) or when the
// open's status is nonzero. The write-out policy is standard output's.
bool OpenHandleText(Text& t, uint16_t handle);

// Start-up of the module: clears IoStatusHook.
void HandleOutputInit();

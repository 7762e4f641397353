/*
 * Opens a text as standard output, then points it at the requested handle.
 */
#include "driver/handle_output.h"

#include "runtime/system.h"

int (*IoStatusHook)() = nullptr;

bool OpenHandleText(Text& t, uint16_t handle) {
  if (handle != 0 && handle != 1 && handle != 2 && handle != 4) return false;
  AssignStd(t);
  OpenForOutput(t);
  int status = IoStatusHook != nullptr ? IoStatusHook() : TakeIoStatus();
  if (status != 0) return false;
  // Stored only after success; a failed open leaves t already assigned.
  t.Handle = handle;
  return true;
}

void HandleOutputInit() {
  IoStatusHook = nullptr;
}

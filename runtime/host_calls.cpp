#include "runtime/harness.h"
#include "runtime/host.h"

// Constant-initialized: the table is whole before any code of the program runs.
constinit HostCallTable HostCalls = {HostOpenRead, HostRead,  HostFileSize,
                                     HostIsDevice, HostWrite, HostMapMemory};

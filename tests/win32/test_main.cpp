// The test programs' main on Windows, in place of GoogleTest's own.
//
// 32-bit Wine may crash a process that ends while another of its threads still runs: it stops the
// other threads as the process ends and goes on ending it while they stop, and one of them may
// then fault in Wine's own code (the Unix wine process dies of SIGSEGV, status 139 to ctest, after
// the last test has passed) or find Wine's channel to wineserver closed ("wine client error").
// win32/ends_with_a_thread.c shows it in a few lines. GoogleTest on Windows starts, for each thread
// that uses its per-thread state, a thread that waits for that thread's end, so with its own main
// there is always one: the main thread's, until the process ends. Here the tests run on a thread
// of their own instead, and the program ends once that thread and every other (GoogleTest's
// watcher ends with the thread it watches) have ended: as its only thread.
#include <gtest/gtest.h>
// tlhelp32.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The first thread of this process other than the caller, or 0 when there is none.
DWORD OtherThread() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  DWORD found = 0;
  for (BOOL more = Thread32First(snap, &t); more && found == 0; more = Thread32Next(snap, &t)) {
    if (t.th32OwnerProcessID == GetCurrentProcessId() && t.th32ThreadID != GetCurrentThreadId()) {
      found = t.th32ThreadID;
    }
  }
  CloseHandle(snap);
  return found;
}

// Waits until this is the process's only thread; false when another still runs after a minute
// (one that a test left running).
bool OnlyThreadLeft() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (DWORD id; (id = OtherThread()) != 0;) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= left.zero()) return false;
    HANDLE h = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (h == nullptr) continue;                              // it has ended since the snapshot
    if (GetProcessIdOfThread(h) != GetCurrentProcessId()) {  // and its id has gone to another's
      CloseHandle(h);
      continue;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    WaitForSingleObject(h, static_cast<DWORD>(ms) + 1);
    CloseHandle(h);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  std::thread tests([&] {
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  });
  tests.join();
  if (!OnlyThreadLeft()) {
    std::fprintf(stderr, "A thread of the test program still runs a minute after the tests.\n");
    return 1;
  }
  return status;
}

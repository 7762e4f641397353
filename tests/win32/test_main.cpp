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

// A thread of this process other than the caller that still runs, opened for waiting on it, or
// nullptr when there is none. (A thread that has ended may still be listed a while.)
HANDLE RunningOtherThread() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return nullptr;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  HANDLE found = nullptr;
  for (BOOL more = Thread32First(snap, &t); more && found == nullptr;
       more = Thread32Next(snap, &t)) {
    if (t.th32OwnerProcessID != GetCurrentProcessId() || t.th32ThreadID == GetCurrentThreadId()) {
      continue;
    }
    HANDLE h = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, t.th32ThreadID);
    if (h == nullptr) continue;
    // Still running, and still ours (not an id that has gone to another process's thread).
    if (GetProcessIdOfThread(h) == GetCurrentProcessId() &&
        WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      found = h;
    } else {
      CloseHandle(h);
    }
  }
  CloseHandle(snap);
  return found;
}

// Waits until this is the process's only running thread; false when another still runs 20 s on
// (one that a test left running).
bool OnlyThreadLeft() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (HANDLE h; (h = RunningOtherThread()) != nullptr;) {
    auto left = until - std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    DWORD waited = ms > 0 ? WaitForSingleObject(h, static_cast<DWORD>(ms)) : WAIT_TIMEOUT;
    CloseHandle(h);
    if (waited == WAIT_TIMEOUT) return false;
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
    std::fprintf(stderr, "A thread of the test program still runs 20 s after the tests.\n");
    return 1;
  }
  return status;
}

/* Under 32-bit Wine (8.0), a process that ends while another of its threads runs may crash as it
 * ends: the Unix wine process dies of SIGSEGV (status 139), or the other thread writes "wine client
 * error:...: sendmsg: ..." on standard error. The status that a Windows parent sees is still the
 * one the process ended with. What the other thread does makes no difference (here it waits on the
 * main thread, as GoogleTest's watcher thread does; sleeping or spinning crashes as often); with
 * no second thread, or under 64-bit Wine, no run crashes. Not built: to see it, in a 32-bit
 * prefix, on a loaded machine (here 8 loops on 2 cores, about 1 run in 100 crashes):
 *
 *   i686-w64-mingw32-gcc -O2 -static -o ends.exe tests/win32/ends_with_a_thread.c
 *   for k in 1 2 3 4 5 6 7 8; do
 *     (for i in $(seq 400); do wine ends.exe thread >/tmp/ends.out 2>/dev/null; echo $?; done |
 *       sort | uniq -c) &
 *   done; wait
 *
 * (with WINEPREFIX=build/windows32/wine, WINEARCH=win32 and WINEDEBUG=-all, under taskset -c 0,1;
 * without the argument "thread" every run ends with 0). */
#include <stdio.h>
#include <windows.h>

static DWORD WINAPI Wait(LPVOID thread) {
  return WaitForSingleObject(thread, INFINITE);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    HANDLE self = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    CloseHandle(CreateThread(NULL, 0, Wait, self, 0, NULL));
  }
  puts("done");
  return 0;
}

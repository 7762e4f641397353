#!/bin/sh
# wine-run.sh LOADER PROGRAM [ARGS...] runs PROGRAM under Wine's LOADER in the environment's
# WINEPREFIX, once the prefix's wineserver and Wine's own programs run apart from its standard
# handles.
#
# Wine starts a prefix's wineserver from the first program that needs one, and in a new server its
# own programs (services.exe, plugplay.exe, rpcss.exe, ...) from the first program that runs there.
# They keep that program's standard output and error as long as the server runs: 3 s after the
# last program of the prefix has ended, while ctest keeps starting tests to the end of the run, and
# with a server kept up by hand (wineserver -p) for ever. Whoever reads that program's output to
# its end waits for them: ctest for the listing of each test program (3 s each), or for a test that
# has passed to its timeout. So a server is started here first, and kept for 30 s after the last
# program, and Wine's programs from a program on /dev/null when they don't run (services.exe, its
# process id noted in the prefix, is not there). Programs started side by side wait for that on a
# lock in the prefix, which neither the server nor Wine's programs may keep.
loader=$1
# ServicesRun PID: whether PID is this prefix's services.exe.
ServicesRun() {
  grep -qs 'services\.exe' "/proc/$1/cmdline" &&
    tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"
}
if [ -f "$WINEPREFIX/system.reg" ]; then # the prefix is made (wineboot --init, run as it is)
  (
    flock 9
    "$(dirname "$loader")/wineserver" -p30 </dev/null >/dev/null 2>&1 9>&-
    noted="$WINEPREFIX/wine-run.services"
    if ! ServicesRun "$(cat "$noted" 2>/dev/null)"; then
      "$loader" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
      for cmdline in $(grep -ls 'services\.exe' /proc/[0-9]*/cmdline); do
        pid=${cmdline#/proc/} && pid=${pid%/cmdline}
        if ServicesRun "$pid"; then echo "$pid" >"$noted"; fi
      done
    fi
  ) 9>"$WINEPREFIX/wine-run.lock"
fi
exec "$@"

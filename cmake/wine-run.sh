#!/bin/sh
# wine-run.sh LOADER PROGRAM [ARGS...] runs PROGRAM under Wine's LOADER in the environment's
# WINEPREFIX, once the prefix's wineserver is up with standard handles of its own.
#
# Wine starts a prefix's wineserver from the first program that needs one, and in a new server its
# own programs (services.exe, plugplay.exe, rpcss.exe, ...) from the first program that runs there.
# They keep that program's standard output and error as long as the server runs: 3 s after the
# last program of the prefix has ended, or, while ctest keeps starting tests, to the end of the run.
# Whoever reads that program's output to its end waits for them: ctest for the listing of each
# test program (3 s each), or for a test that has passed to its timeout. So the server and Wine's
# programs are started here first, from a program on /dev/null, and the server is kept for 30 s
# after the last program. Programs started side by side wait for that on a lock in the prefix
# (which neither the server nor Wine's programs may keep: they would hold it as long as they run).
loader=$1
if [ -f "$WINEPREFIX/system.reg" ]; then # the prefix is made (wineboot --init, run as it is)
  (
    flock 9
    if "$(dirname "$loader")/wineserver" -p30 </dev/null >/dev/null 2>&1 9>&-; then
      "$loader" cmd /c exit </dev/null >/dev/null 2>&1 9>&- # a new server: Wine's programs start
    fi
  ) 9>"$WINEPREFIX/wine-run.lock"
fi
exec "$@"

#!/usr/bin/env bash
# Remakes the bundled sample: assembles hello.asm into hello.obj with NASM, then writes hello.lst with
# the built namlst, run from the top of the tree so that the listing's heading names
# EXAMPLES/HELLO.OBJ, as the tests, the README and the manual page expect.
#
#   examples/rebuild.sh [path/to/namlst]      (default: $NAMLST, else build/release/namlst)
#
# After a change to hello.asm, put the new listing into the README and man/namlst.1.in as well.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
namlst="${1:-${NAMLST:-$top/build/release/namlst}}"
case "$namlst" in /*) ;; *) namlst="$PWD/$namlst" ;; esac

command -v nasm >/dev/null || { echo "rebuild.sh: nasm is not installed (apt-get install nasm)" >&2; exit 1; }
[ -x "$namlst" ] || { echo "rebuild.sh: no namlst at $namlst; build it first" >&2; exit 1; }

# Assembled from inside examples/, so that the translator name (THEADR) is plain hello.asm.
(cd "$top/examples" && nasm -f obj -o hello.obj hello.asm)
# Through a new file, so that a failing run leaves the old listing in place.
(cd "$top" && "$namlst" examples/hello.obj >examples/hello.lst.new)
mv "$top/examples/hello.lst.new" "$top/examples/hello.lst"
echo "rebuild.sh: wrote examples/hello.obj and examples/hello.lst"

#!/usr/bin/env bash
# namlst.exe under Wine as a shell user meets it there: on a Unix pipe, on a Unix pipe whose reader
# has gone, given SIGINT (a terminal's Ctrl-C, which Wine hands to the program as a console
# Ctrl-C) while it waits on a FIFO, a read that Wine can't cancel, given a name outside the ANSI
# code page, and under code page 932 a name whose characters' second bytes are a-z.
#
#   unix_side.sh CASE NAMLST_EXE SOURCE_DIR WINE_COMMAND...
set -u
what=$1 exe=$2 src=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $what in
sample)
  # The sample, byte for byte, through a pipe, named as the README names it.
  (cd "$src" && "$@" "$exe" examples/hello.obj) | cat >out.lst
  cmp out.lst "$src/examples/hello.lst" || fail "the sample's listing differs"
  ;;
reader-gone)
  # Three LNAMES records of 900 eight-character names: a listing of about 108 KiB, more than a pipe
  # holds, so the program still writes when the reader has gone. (The checksum is not read.)
  for r in 0 1 2; do
    printf '\x96\xa5\x1f'
    for i in $(seq 0 899); do printf '\x08N%d%06d' "$r" "$i"; done
    printf '\x00'
  done >many.obj
  "$@" "$exe" many.obj 2>err.txt | head -c 1 >/dev/null
  status=${PIPESTATUS[0]}
  [ "$status" = 141 ] || fail "status $status, not 141"
  [ ! -s err.txt ] || fail "standard error: $(cat err.txt)"
  ;;
sigint-fifo)
  mkfifo slow.obj
  exec 3<>slow.obj                # the writer: half a record, then nothing
  printf '\x80\x06\x00\x04sl' >&3
  set -m                          # a job of its own, which a shell does not start with SIGINT ignored
  "$@" "$exe" slow 3>&- >out.txt 2>err.txt &
  pid=$!
  set +m
  # Once the program has read the half record, it waits for the rest: then the break comes.
  for _ in $(seq 600); do read -r -t 0 -u 3 || break; sleep 0.05; done
  kill -INT "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "still running 10 s after SIGINT"; }
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$status" = 255 ] || fail "status $status, not 255"
  [ ! -s out.txt ] && [ ! -s err.txt ] || fail "output: $(cat out.txt err.txt)"
  ;;
wide-name)
  # A name that the ANSI code page (1252, under the C.UTF-8 that the build gives the tests) can't
  # hold, beside the file that is its best fit there: that file is not the one named.
  printf '\x80\x05\x00\x03abc\x00' >a.obj
  "$@" "$exe" ａ >out.txt 2>err.txt
  status=$?
  [ "$status" = 1 ] || fail "status $status, not 1, with only a.obj there"
  printf "NAMLST:  Can't find '?.OBJ'\r\n" | cmp - err.txt || fail "standard error: $(cat err.txt)"
  cp a.obj ａ.obj
  "$@" "$exe" ａ >out.txt 2>err.txt
  status=$?
  [ "$status" = 0 ] || fail "status $status, not 0, with ａ.obj there: $(cat err.txt)"
  grep -q 'Symbol Listing for ?.OBJ' out.txt || fail "the heading: $(cat out.txt)"
  ;;
double-byte-name)
  # Under code page 932 (the ja_JP locale that the build makes): ビ, 0x83 0x72 there, typed beside
  # コ.obj, whose first character is 0x83 0x52, the bytes that upper-casing makes of ビ's. コ.obj is
  # not the file named, with an extension typed or not; ビ.obj is.
  printf '\x80\x03\x00\x01k\x00' >コ.obj
  for typed in ビ ビ.obj; do
    "$@" "$exe" "$typed" >out.txt 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "$typed: status $status, not 1, with only コ.obj there: $(cat out.txt)"
    printf "NAMLST:  Can't find '\x83R.OBJ'\r\n" | cmp - err.txt || fail "$typed: $(cat err.txt)"
  done
  printf '\x80\x03\x00\x01b\x00' >ビ.obj
  for typed in ビ ビ.obj; do
    "$@" "$exe" "$typed" >out.txt 2>err.txt
    status=$?
    [ "$status" = 0 ] || fail "$typed: status $status, not 0, with ビ.obj there: $(cat err.txt)"
    printf ';\r\n;%19sSymbol Listing for \x83R.OBJ\r\n;\r\n%%THEADR%%\r\n  b%24s | b\r\n' |
      cmp - out.txt || fail "$typed: the listing: $(cat out.txt)"
  done
  ;;
*)
  fail "no case $what"
  ;;
esac
echo "$what: passed"

#!/usr/bin/env bash
# The fuzz target's findings where people look: each kind of finding, planted in every run on
# purpose (NAMLST_FUZZ_PLANT, see namlst_fuzz.cpp), must reach standard error with the lines that
# tell of it, both while fuzzing, as CI does (with the line that names the file the input was
# written to), and when that file is replayed.
#
#   fuzz/reports_test.sh build/fuzz/fuzz/namlst_fuzz
set -euo pipefail
fuzzer=${1:?usage: fuzz/reports_test.sh path/to/namlst_fuzz}
seed=$(dirname "$0")/corpus/hello.obj
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# Whether the log holds each of the lines after it; says which it lacks.
holds() {
  local log=$1 line
  shift
  for line in "$@"; do
    grep -qF -- "$line" "$log" || { echo "missing: $line"; return 1; }
  done
}

# The plant, the prefix of the file that the input is written to, and the lines that tell of it.
check() {
  local plant=$1 kind=$2
  shift 2
  rm -rf "$work/corpus" "$work/found" && mkdir "$work/corpus" "$work/found"
  cp "$seed" "$work/corpus/"
  local ok=1 status=0 found
  NAMLST_FUZZ_PLANT=$plant "$fuzzer" -timeout=1 -runs=100 -artifact_prefix="$work/found/" \
    "$work/corpus" >/dev/null 2>"$work/fuzzing.log" || status=$?
  found=$(find "$work/found" -name "$kind-*" | head -n 1)
  if [ "$status" = 0 ] || [ -z "$found" ] ||
    ! holds "$work/fuzzing.log" "$@" "Test unit written to $found"; then
    echo "$plant, fuzzing: status $status, found ${found:-nothing}; its standard error:"
    cat "$work/fuzzing.log"
    ok=0
  else
    status=0
    NAMLST_FUZZ_PLANT=$plant "$fuzzer" -timeout=1 "$found" >/dev/null 2>"$work/replay.log" ||
      status=$?
    if [ "$status" = 0 ] || ! holds "$work/replay.log" "$@"; then
      echo "$plant, replaying $found: status $status; its standard error:"
      cat "$work/replay.log"
      ok=0
    fi
  fi
  if [ "$ok" = 1 ]; then
    echo "$plant: reported"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

check overflow crash "ERROR: AddressSanitizer: heap-buffer-overflow" \
  "SUMMARY: AddressSanitizer: heap-buffer-overflow"
check undefined crash "runtime error: signed integer overflow"
check abort crash "ERROR: libFuzzer: deadly signal"
# The seconds that the timeout line counts are those the alarm found the run had taken: on a busy
# machine one more than the limit.
check timeout timeout "ERROR: libFuzzer: timeout after "
check oom oom "ERROR: libFuzzer: out-of-memory (malloc(3221225472))"
echo "reports_test: $passed passed, $failed failed"
[ "$failed" = 0 ]

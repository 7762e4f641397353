#!/usr/bin/env bash
# A paired timing of two builds of namlst on one object file, for a change that must not make a
# case slower: the two programs are run in turn, ROUNDS times, with standard output to a regular
# file, so that both meet the same load on a shared machine.
#
#   bench/pair.sh ROUNDS FILE PROG_A PROG_B
#
# Prints each program's median wall-clock and CPU time (user + system) with every round's time, and
# the median of the rounds' ratios B/A of wall-clock time. Needs GNU time (/usr/bin/time).
set -euo pipefail
if (($# != 4)); then
  echo "usage: bench/pair.sh ROUNDS FILE PROG_A PROG_B" >&2
  exit 2
fi
rounds=$1 file=$2 a=$3 b=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wa=() wb=() ca=() cb=() ratio=()
"$a" "$file" >"$tmp/out" || true  # once each, to warm the cache
"$b" "$file" >"$tmp/out" || true
for ((i = 0; i < rounds; i++)); do
  for which in a b; do
    prog=${!which}
    /usr/bin/time -f "%e %U %S" -o "$tmp/t" "$prog" "$file" >"$tmp/out" || true
    read -r e u s <"$tmp/t"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    if [[ $which == a ]]; then wa+=("$e") ca+=("$c"); else wb+=("$e") cb+=("$c"); fi
  done
  ratio+=("$(awk -v x="${wa[-1]}" -v y="${wb[-1]}" 'BEGIN { if (x > 0) printf "%.3f", y / x; else printf "nan" }')")
done
med() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "A $a: wall $(med "${wa[@]}") s, cpu $(med "${ca[@]}") s: ${wa[*]}"
echo "B $b: wall $(med "${wb[@]}") s, cpu $(med "${cb[@]}") s: ${wb[*]}"
echo "B/A per round, median $(med "${ratio[@]}"): ${ratio[*]}"

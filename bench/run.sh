#!/usr/bin/env bash
# The benchmark suite: times namlst on generated object files against the machine's limits (reading
# the file, sorting the same names, writing the listing through a 128-byte buffer, and the listing
# floor, a program that makes the same listing with nothing but the listing to care for), times its
# start-up on many small files run one at a time, measures its peak memory, counts its instructions
# under callgrind, and plots time against the number of names.
#
#   bench/run.sh                build, generate the files (kept for the next run), measure, print
#                               the table; the plot goes to BUILD_DIR/names-vs-time.png
#   bench/run.sh --update-plot  the same, and copy the plot to bench/names-vs-time.png, the one
#                               bench/README.md shows
#   bench/run.sh clean          remove the generated files
#
# Environment: RUNS (runs per median, default 5), SMALL_RUNS (runs per median of the small files,
# default 11), BUILD_DIR (default build/bench), DATA_DIR (default build/bench-data).
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$SRC/build/bench}
DATA_DIR=${DATA_DIR:-$SRC/build/bench-data}
RUNS=${RUNS:-5}
SMALL_RUNS=${SMALL_RUNS:-11}
PLOT=$BUILD_DIR/names-vs-time.png
TRACKED_PLOT=$SRC/bench/names-vs-time.png

update_plot=0
case ${1:-} in
clean)
  rm -rf "$DATA_DIR"
  exit 0
  ;;
--update-plot) update_plot=1 ;;
"") ;;
*)
  echo "usage: bench/run.sh [--update-plot | clean]" >&2
  exit 2
  ;;
esac

# Tools: GNU time for the peak memory, valgrind for the instruction count, gnuplot for the plot.
need=()
[[ -x /usr/bin/time ]] || need+=(time)
command -v valgrind >/dev/null || need+=(valgrind)
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
if ((${#need[@]})); then
  echo "installing ${need[*]}" >&2
  if [[ $(id -u) == 0 ]]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi

cmake -S "$SRC" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAMLST_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target namlst gen_omf listing_floor >/dev/null
NAMLST=$BUILD_DIR/namlst
GEN=$BUILD_DIR/bench/gen_omf
FLOOR=$BUILD_DIR/bench/listing_floor

mkdir -p "$DATA_DIR"
DATA_DIR=$(cd "$DATA_DIR" && pwd)
cd "$DATA_DIR"

# gen [-q] FILE ARGS...: the file (and its text lines, with -t) unless it is there and newer than
# gen_omf; -q: without saying so.
gen() {
  local quiet=0
  if [[ $1 == -q ]]; then
    quiet=1
    shift
  fi
  local f=$1
  shift
  if [[ ! -s $f || $GEN -nt $f ]]; then
    ((quiet)) || echo "generating $f" >&2
    # Made under another name first, so that a run cut short leaves no partial file to be kept.
    "$GEN" "$@" "$f.part"
    mv "$f.part" "$f"
  fi
}

MiB=$((1 << 20))
gen a.obj -n 1010000 -d 1000000 -t a.txt          # (A) 1,000,000 names (+1% repeats in another case)
gen b.obj -n 1010000 -d 1000000 -s                # (B) the same, ascending
gen c.obj -n 10000000 -d 100000 -t c.txt          # (C) 10,000,000 occurrences of 100,000 names
gen c1.obj -n 100000 -d 100000                    #     the same 100,000 names once each
gen d.obj -n 10000 -d 10000 -D $((1024 * MiB))    # (D) 1 GiB of data records, 10,000 names
gen d100.obj -n 10000 -d 10000 -D $((100 * MiB))  #     the same kind, 100 MiB
declare -A GROWTH=([100000]=n100k.obj [250000]=n250k.obj [500000]=n500k.obj [1000000]=a.obj
                   [2000000]=n2m.obj)
for n in 100000 250000 500000 2000000; do
  gen "${GROWTH[$n]}" -n $((n + n / 100)) -d $n
done
# (E) small files as real object files are: 1 to 20 KiB, 10 to 300 names, one module each. Their
# sizes and seeds come from a fixed sequence, so they are the same files on every run.
SMALL=300
mkdir -p small
lastSmall=$(printf "small/%03d.obj" $((SMALL - 1)))
[[ -s $lastSmall && $lastSmall -nt $GEN ]] || echo "generating the small files" >&2
x=20240518
for ((i = 0; i < SMALL; ++i)); do
  x=$(((x * 1103515245 + 12345) % 2147483648))
  n=$((10 + (x >> 12) % 291))
  x=$(((x * 1103515245 + 12345) % 2147483648))
  bytes=$((1024 + (x >> 12) % (19 * 1024)))
  # About 21 bytes of name records per name; the data records make up the rest.
  data=$((bytes - 21 * n - 30))
  gen -q "$(printf 'small/%03d.obj' "$i")" -n $n -d $n -m 1 -r $((i + 1)) -D $((data > 1 ? data : 1))
done
echo "$(df -h "$DATA_DIR" | tail -1 | awk '{print $4}') left on the disk; data: $(du -sh . | cut -f1)" >&2

# now_ns; seconds A B: the difference of two now_ns readings, in seconds.
now_ns() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# interleaved NAME CMD [NAME CMD]...: runs every CMD once (to warm the cache), then RUNS rounds of
# each CMD in turn, so that a program and its baselines meet the same load on a shared machine; sets
# T[NAME] to the median wall-clock time of CMD, in seconds.
declare -A T
interleaved() {
  local names=() cmds=() runs=() i r t0 t1
  while (($#)); do
    names+=("$1")
    cmds+=("$2")
    runs+=("")
    shift 2
  done
  for i in "${!cmds[@]}"; do eval "${cmds[$i]}"; done
  for ((r = 0; r < RUNS; ++r)); do
    for i in "${!cmds[@]}"; do
      t0=$(now_ns)
      eval "${cmds[$i]}"
      t1=$(now_ns)
      runs[$i]+="$(seconds "$t0" "$t1") "
    done
  done
  for i in "${!cmds[@]}"; do
    T[${names[$i]}]=$(printf '%s\n' ${runs[$i]} | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  done
}

# peak_mib CMD...: the peak resident memory of one run, in MiB.
peak_mib() {
  /usr/bin/time -v -o out.time "$@" >out.peak
  awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }' out.time
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
diff1() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", a - b }'; }

lst() { "$NAMLST" "$1" >out.lst; }
readf() { cat "$1" >/dev/null; }
sortf() { LC_ALL=C sort -f -u --parallel=1 "$1" >out.sorted; }
floor() { dd if=a.lst of=out.copy ibs=1M obs=128 status=none; }
listingFloor() { "$FLOOR" "$1" >out.floor; }
# each CMD...: CMD on every small file, one run per file, as a script that lists a directory does.
each() {
  local f
  for f in small/*.obj; do "$@" "$f" >out.small; done
}
eachNamlst() { each "$NAMLST"; }

"$NAMLST" a.obj >a.lst
# The floor must do namlst's work: the same listing, byte for byte.
"$FLOOR" a.obj >out.floor
if ! cmp -s a.lst out.floor; then
  echo "bench/run.sh: the listing floor's listing of a.obj is not namlst's" >&2
  exit 1
fi

echo "measuring (median of $RUNS runs each)" >&2
interleaved A "lst a.obj" readA "readf a.obj" sortA "sortf a.txt" floorA floor \
  listingFloorA "listingFloor a.obj" B "lst b.obj"
interleaved C "lst c.obj" readC "readf c.obj" sortC "sortf c.txt" C1 "lst c1.obj"
interleaved D "lst d.obj" readD "readf d.obj" D100 "lst d100.obj" readD100 "readf d100.obj"
interleaved 100000 "lst n100k.obj" 250000 "lst n250k.obj" 500000 "lst n500k.obj" \
  1000000 "lst a.obj" 2000000 "lst n2m.obj"
RUNS=$SMALL_RUNS interleaved E eachNamlst catE "each cat" trueE "each /bin/true"
tA=${T[A]} rA=${T[readA]} sA=${T[sortA]} wA=${T[floorA]} fA=${T[listingFloorA]} tB=${T[B]}
tC=${T[C]} rC=${T[readC]} sC=${T[sortC]} tC1=${T[C1]}
tD=${T[D]} rD=${T[readD]} tD100=${T[D100]} rD100=${T[readD100]}
tE=${T[E]} cE=${T[catE]} uE=${T[trueE]}
declare -A TG
for n in 100000 250000 500000 1000000 2000000; do TG[$n]=${T[$n]}; done

mA=$(peak_mib "$NAMLST" a.obj)
mB=$(peak_mib "$NAMLST" b.obj)
mC=$(peak_mib "$NAMLST" c.obj)
mC1=$(peak_mib "$NAMLST" c1.obj)
mD=$(peak_mib "$NAMLST" d.obj)
mD100=$(peak_mib "$NAMLST" d100.obj)
mSort=$(peak_mib env LC_ALL=C sort -f -u --parallel=1 a.txt)

# The bound for (A): the distinct names' bytes, 64 bytes per distinct name, and 16 MiB.
LC_ALL=C sort -f -u --parallel=1 a.txt >out.sorted
distinct=$(wc -l <out.sorted)
nameBytes=$(($(wc -c <out.sorted) - distinct))
boundA=$(awk -v b="$nameBytes" -v n="$distinct" 'BEGIN { printf "%.1f", (b + 64 * n) / 1048576 + 16 }')

# Instructions of one run (callgrind counts the dynamic loader's too): on the 100,000-name file; on
# the sample, as the README lists it from the project's root, and /bin/true beside it.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$DATA_DIR/out.callgrind" "$@" >"$DATA_DIR/out.lst" \
    2>"$DATA_DIR/out.vg"
  awk '/Collected :/ { print $NF }' "$DATA_DIR/out.vg"
}
instr=$(instructions "$NAMLST" n100k.obj)
instrHello=$(cd "$SRC" && instructions "$NAMLST" examples/hello.obj)
instrTrue=$(instructions /bin/true)

size() { du -m --apparent-size "$1" | cut -f1; }
{
  echo "namlst benchmarks: median wall-clock seconds of $RUNS runs (each group's programs taken in turn),"
  echo "standard output to a regular file"
  echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "case" "MiB" "namlst s" "baseline" "base s" "ratio"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "(A) 1,000,000 names, random order" "$(size a.obj)" "$tA" "read (cat)" "$rA" "$(ratio "$tA" "$rA")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "" "" "" "sort -f -u of the names" "$sA" "$(ratio "$tA" "$sA")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "" "" "" "write floor (dd obs=128)" "$wA" "$(ratio "$tA" "$wA")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "" "" "" "sort + write floor" "$(sum "$sA" "$wA")" "$(ratio "$tA" "$(sum "$sA" "$wA")")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "" "" "" "listing floor" "$fA" "$(ratio "$tA" "$fA")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "(B) the same names, ascending" "$(size b.obj)" "$tB" "namlst (A)" "$tA" "$(ratio "$tB" "$tA")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "(C) 10,000,000 occurrences, 100,000 names" "$(size c.obj)" "$tC" "read (cat)" "$rC" "$(ratio "$tC" "$rC")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "" "" "" "sort -f -u of the names" "$sC" "$(ratio "$tC" "$sC")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "    the 100,000 names once each" "$(size c1.obj)" "$tC1" "" "" ""
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "(D) 1 GiB of data records, 10,000 names" "$(size d.obj)" "$tD" "read (cat)" "$rD" "$(ratio "$tD" "$rD")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "    the same kind, 100 MiB" "$(size d100.obj)" "$tD100" "read (cat)" "$rD100" "$(ratio "$tD100" "$rD100")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "(E) $SMALL files of 1-20 KiB, 10-300 names" "$(size small)" "$tE" "cat, one run per file" "$cE" "$(ratio "$tE" "$cE")"
  printf '%-40s %8s %9s  %-24s %8s %7s\n' "    one run per file (median of $SMALL_RUNS)" "" "" "/bin/true, one per file" "$uE" "$(ratio "$tE" "$uE")"
  echo
  echo "growth (names: seconds):"
  for n in 100000 250000 500000 1000000 2000000; do printf '  %9d: %s\n' "$n" "${TG[$n]}"; done
  echo "  1,000,000 / 100,000 names: $(ratio "${TG[1000000]}" "${TG[100000]}") times the time"
  echo
  echo "peak memory (MiB):"
  echo "  (A) $mA   bound: names' bytes $nameBytes + 64 x $distinct names + 16 MiB = $boundA   (sort -f -u: $mSort)"
  echo "  (B) $mB"
  echo "  (C) 10,000,000 occurrences of 100,000 names: $mC   the 100,000 names once each: $mC1   difference: $(diff1 "$mC" "$mC1")"
  echo "  (D) 1 GiB file: $mD   100 MiB file: $mD100   difference: $(diff1 "$mD" "$mD100")"
  echo
  echo "callgrind: $instr instructions for one run on the 100,000-name file"
  echo "callgrind: $instrHello instructions for one run on examples/hello.obj, /bin/true $instrTrue ($(ratio "$instrHello" "$instrTrue") x)"
  echo
  echo "targets:"
  # check TEXT FIGURE BOUND: FIGURE at most BOUND, both compared as they are printed, so that a
  # figure shown equal to its bound holds.
  check() {
    if awk -v a="$2" -v b="$3" 'BEGIN { exit !(a + 0 <= b + 0) }'; then
      echo "  ok    $1: $2 <= $3"
    else
      echo "  FAIL  $1: $2 <= $3"
    fi
  }
  check "(A) within 1.3 x the listing floor" "$(ratio "$tA" "$fA")" 1.30
  check "(B) no slower than (A)" "$(ratio "$tB" "$tA")" 1.00
  check "growth 100,000 -> 1,000,000 names at most 10 x" "$(ratio "${TG[1000000]}" "${TG[100000]}")" 10.00
  check "(A) within sort + write floor" "$tA" "$(sum "$sA" "$wA")"
  check "(D) within 1.5 x read" "$(ratio "$tD" "$rD")" 1.50
  check "(E) small files within 1.1 x cat" "$(ratio "$tE" "$cE")" 1.10
  check "the sample's instructions within 2 x /bin/true's" "$(ratio "$instrHello" "$instrTrue")" 2.00
  check "(A) peak within the bound" "$mA" "$boundA"
  check "(C) peak within 4 MiB of the names once each" "$(diff1 "$mC" "$mC1")" 4.0
  check "(D) peak flat: within 4 MiB of the 100 MiB file's" "$(diff1 "$mD" "$mD100")" 4.0
} | tee out.table

# Time against names, for bench/README.md.
{
  for n in 100000 250000 500000 1000000 2000000; do echo "$n ${TG[$n]}"; done
} >out.growth
gnuplot <<EOF
set terminal pngcairo size 640,400 font "sans,10"
set output "$PLOT"
set title "namlst: time against the number of distinct names (random order)"
set xlabel "distinct names (millions)"
set ylabel "seconds (median of $RUNS runs)"
set key left top
set grid
set xrange [0:*]
set yrange [0:*]
plot "out.growth" using (\$1/1e6):2 with linespoints lw 2 pt 7 title "namlst", \
     "out.growth" using (\$1/1e6):(\$1/1e6*${TG[1000000]}) with lines dt 2 title "linear through 1,000,000"
EOF
if ((update_plot)); then
  cp "$PLOT" "$TRACKED_PLOT"
  echo "plot: $PLOT, copied to $TRACKED_PLOT" >&2
else
  echo "plot: $PLOT (bench/run.sh --update-plot copies it to $TRACKED_PLOT)" >&2
fi
rm -f out.lst out.small out.sorted out.copy out.floor out.callgrind out.peak out.time

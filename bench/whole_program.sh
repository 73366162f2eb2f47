#!/usr/bin/env bash
# Times the whole program on a generated log against `wc -l` on the same
# file, and measures its peak memory on that log and on a 10 MiB log of the
# same shape.
#
#   bench/whole_program.sh [--bytes N] [--small-bytes N] [--runs R]
#                          [--nodes K] [--line-ends crlf|lf]
#                          [--processors P] [--rotate] [--floor]
#                          [--talmero PATH] [--loggen PATH]
#
# N takes loggen's suffixes (k, m, g: binary). Defaults: --bytes 1g (or
# $TALMERO_BENCH_BYTES), --small-bytes 10m, --runs 5, --nodes 40,
# --line-ends crlf (the logs' line ends, as loggen writes them), and the
# binaries of the "bench" preset, build/bench/talmero and
# build/bench/tools/loggen. The log and TALMERO.cfg go to a temporary
# directory ($TMPDIR), which is removed at the end. --processors P pins
# talmero and wc -l alike (taskset) to the first P of the processors the
# script may run on; without it they run where the script may. --rotate
# (with --processors) gives each run the next P of those processors in
# turn, talmero and wc -l of a run the same ones: on a shared host one
# processor can be much slower than another for minutes, so a fixed choice
# can favour or hurt a measure taken on fewer processors than all.
# --floor also times talmero, in the same turns, on a copy of the log with
# N and V made X and W: as many bytes and lines, but no keyword, so the
# reading and the block pass take every byte as on the log and no line
# acts. That is what they cost alone; talmero's time beyond it is the
# walk of the lines that act and what they do to the nodes.
#
# The page cache is warmed first; then talmero (console redirected to a
# file) and wc -l take turns, R runs each, and the medians of the wall time
# and of the processor time (user and system) are compared.
# Needs bash, coreutils, /usr/bin/time, and taskset for --processors.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bytes="${TALMERO_BENCH_BYTES:-1g}"
small_bytes=10m
runs=5
nodes=40
line_ends=crlf
processors=
talmero="$root/build/bench/talmero"
loggen="$root/build/bench/tools/loggen"

usage() { sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
rotate=
floor=
while [ $# -gt 0 ]; do
  case "$1" in
    --rotate) rotate=1; shift; continue ;;
    --floor) floor=1; shift; continue ;;
  esac
  [ $# -ge 2 ] || usage
  case "$1" in
    --bytes) bytes="$2" ;;
    --small-bytes) small_bytes="$2" ;;
    --runs) runs="$2" ;;
    --nodes) nodes="$2" ;;
    --line-ends) line_ends="$2" ;;
    --processors) processors="$2" ;;
    --talmero) talmero="$2" ;;
    --loggen) loggen="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || usage
[[ -z "$processors" || "$processors" =~ ^[1-9][0-9]*$ ]] || usage
[[ -z "$rotate" || -n "$processors" ]] || usage
for program in "$talmero" "$loggen" /usr/bin/time; do
  [ -x "$program" ] || { echo "not found: $program" >&2; exit 1; }
done
talmero="$(cd "$(dirname "$talmero")" && pwd)/$(basename "$talmero")"

# The first `processors` of those this script may run on ("0-3,8" ->
# 0 1 2 3 8), as a list for taskset; both commands run under `pin`.
pin=()
if [ -n "$processors" ]; then
  command -v taskset >/dev/null || { echo "not found: taskset" >&2; exit 1; }
  allowed=()
  IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: *//')"
  for range in "${ranges[@]}"; do
    first="${range%-*}"
    last="${range#*-}"
    for ((cpu = first; cpu <= last; cpu++)); do allowed+=("$cpu"); done
  done
  if [ "$processors" -gt "${#allowed[@]}" ]; then
    echo "only ${#allowed[@]} processors allowed: ${allowed[*]}" >&2
    exit 1
  fi
  chosen="${allowed[*]:0:processors}"
  pin=(taskset -c "${chosen// /,}")
  echo "pinned to processors ${chosen// /,}"
fi

# With --rotate, pins the next `processors` of the allowed ones after those
# of the last call, wrapping round.
next_cpu=0
rotate_pin() {
  local list=() i
  for ((i = 0; i < processors; i++)); do
    list+=("${allowed[$(( (next_cpu + i) % ${#allowed[@]} ))]}")
  done
  next_cpu=$(( (next_cpu + processors) % ${#allowed[@]} ))
  chosen="${list[*]}"
  pin=(taskset -c "${chosen// /,}")
}

work="$(mktemp -d "${TMPDIR:-/tmp}/talmero-whole.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A hub directory with one log and the TALMERO.cfg that names it.
make_hub() {  # dir size
  mkdir -p "$1"
  "$loggen" --bytes "$2" --nodes "$nodes" --seed 1 --line-ends "$line_ends" \
    >"$1/hub.log"
  printf 'LOG hub.log\r\n' >"$1/TALMERO.cfg"
}

# Microseconds since the epoch, without a fork.
now_us() { local t="${EPOCHREALTIME/[.,]/}"; echo "$((10#$t))"; }

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# "1234.5": bytes per microsecond are MB/s; one decimal by integers.
rate() {  # bytes us
  local tenths=$(( $1 * 10 / $2 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# Runs the command in `dir` under `pin` and appends its wall time, and its
# user plus system time (bash's `time`, in milliseconds), to the arrays
# named `wall` and `cpu`, in us.
timed() {  # wall cpu dir command...
  local -n wall_us="$1" cpu_us="$2"
  local dir="$3" start user system TIMEFORMAT='%3U %3S'
  shift 3
  start=$(now_us)
  { time (cd "$dir" && "${pin[@]}" "$@" >console.out 2>&3); } 3>&2 \
    2>"$work/times"
  wall_us+=($(( $(now_us) - start )))
  read -r user system <"$work/times"
  cpu_us+=($(( ($(milli "$user") + $(milli "$system")) * 1000 )))
}

# "1.234" seconds -> 1234 milliseconds.
milli() { local t="${1/[.,]/}"; echo "$((10#$t))"; }

seconds() {  # us
  printf '%d.%06d s' $(($1 / 1000000)) $(($1 % 1000000))
}

# Peak resident set of one talmero run in `dir`, in KiB.
peak_kib() {  # dir
  (cd "$1" && "${pin[@]}" /usr/bin/time -v "$talmero" >console.out \
    2>time.out) || true
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1/time.out"
}

echo "generating $bytes with $nodes nodes..."
make_hub "$work/big" "$bytes"
make_hub "$work/small" "$small_bytes"
log="$work/big/hub.log"
size=$(stat -c %s "$log")
lines=$(wc -l <"$log")
echo "log: $size bytes, $lines lines"
if [ -n "$floor" ]; then
  mkdir "$work/floor"
  tr NnVv XxWw <"$log" >"$work/floor/hub.log"
  cp "$work/big/TALMERO.cfg" "$work/floor/"
  cat "$work/floor/hub.log" >/dev/null
fi

cat "$log" >/dev/null
cat "$log" >/dev/null
(cd "$work/big" && "${pin[@]}" "$talmero" >console.out)  # and warm the program

talmero_us=()
talmero_cpu=()
floor_us=()
floor_cpu=()
wc_us=()
wc_cpu=()
for ((run = 1; run <= runs; run++)); do
  where=
  if [ -n "$rotate" ]; then
    rotate_pin
    where=" on ${chosen// /,}"
  fi
  timed talmero_us talmero_cpu "$work/big" "$talmero"
  also=
  if [ -n "$floor" ]; then
    timed floor_us floor_cpu "$work/floor" "$talmero"
    also=", without keywords ${floor_us[-1]} us (${floor_cpu[-1]} us)"
  fi
  timed wc_us wc_cpu "$work/big" wc -l hub.log
  echo "run $run$where: talmero ${talmero_us[-1]} us (user+system" \
    "${talmero_cpu[-1]} us)$also, wc -l ${wc_us[-1]} us (${wc_cpu[-1]} us)"
done

[ -s "$work/big/TALMERO.txt" ] || { echo "talmero wrote no report" >&2; exit 1; }
echo "report's totals: $(tr -d '\r' <"$work/big/TALMERO.txt" | grep -v '^ *$' | tail -n 1)"

t=$(median "${talmero_us[@]}")
w=$(median "${wc_us[@]}")
ratio=$(( w * 1000 / t ))
tc=$(median "${talmero_cpu[@]}")
wcc=$(median "${wc_cpu[@]}")
printf 'talmero median: %s, %s MB/s, user+system %s\n' "$(seconds "$t")" \
  "$(rate "$size" "$t")" "$(seconds "$tc")"
printf 'wc -l   median: %s, %s MB/s, user+system %s\n' "$(seconds "$w")" \
  "$(rate "$size" "$w")" "$(seconds "$wcc")"
printf 'talmero MB/s / wc -l MB/s: %d.%03d\n' $((ratio / 1000)) $((ratio % 1000))
if [ -n "$floor" ]; then
  grep -q 'Nodes Reported: 0' "$work/floor/TALMERO.txt" || {
    echo "talmero found nodes in the log without keywords" >&2
    exit 1
  }
  f=$(median "${floor_us[@]}")
  fc=$(median "${floor_cpu[@]}")
  printf 'without keywords median: %s, user+system %s; the walk: %s\n' \
    "$(seconds "$f")" "$(seconds "$fc")" "$(seconds $(( t > f ? t - f : 0 )))"
  floor_ratio=$(( w * 1000 / f ))
  printf 'without keywords MB/s / wc -l MB/s: %d.%03d\n' \
    $((floor_ratio / 1000)) $((floor_ratio % 1000))
fi

big_kib=$(peak_kib "$work/big")
small_kib=$(peak_kib "$work/small")
echo "talmero peak RSS: $big_kib KiB on $bytes, $small_kib KiB on $small_bytes"

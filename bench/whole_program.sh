#!/usr/bin/env bash
# Times the whole program on a generated log against `wc -l` on the same
# file, and measures its peak memory on that log and on a 10 MiB log of the
# same shape.
#
#   bench/whole_program.sh [--bytes N] [--small-bytes N] [--runs R]
#                          [--nodes K] [--line-ends crlf|lf]
#                          [--talmero PATH] [--loggen PATH]
#
# N takes loggen's suffixes (k, m, g: binary). Defaults: --bytes 1g (or
# $TALMERO_BENCH_BYTES), --small-bytes 10m, --runs 5, --nodes 40,
# --line-ends crlf (the logs' line ends, as loggen writes them), and the
# binaries of the "bench" preset, build/bench/talmero and
# build/bench/tools/loggen. The log and TALMERO.cfg go to a temporary
# directory ($TMPDIR), which is removed at the end.
#
# The page cache is warmed first; then talmero (console redirected to a
# file) and wc -l take turns, R runs each, and the medians are compared.
# Needs bash, coreutils and /usr/bin/time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bytes="${TALMERO_BENCH_BYTES:-1g}"
small_bytes=10m
runs=5
nodes=40
line_ends=crlf
talmero="$root/build/bench/talmero"
loggen="$root/build/bench/tools/loggen"

usage() { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --bytes) bytes="$2" ;;
    --small-bytes) small_bytes="$2" ;;
    --runs) runs="$2" ;;
    --nodes) nodes="$2" ;;
    --line-ends) line_ends="$2" ;;
    --talmero) talmero="$2" ;;
    --loggen) loggen="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || usage
for program in "$talmero" "$loggen" /usr/bin/time; do
  [ -x "$program" ] || { echo "not found: $program" >&2; exit 1; }
done
talmero="$(cd "$(dirname "$talmero")" && pwd)/$(basename "$talmero")"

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

# Peak resident set of one talmero run in `dir`, in KiB.
peak_kib() {  # dir
  (cd "$1" && /usr/bin/time -v "$talmero" >console.out 2>time.out) || true
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1/time.out"
}

echo "generating $bytes with $nodes nodes..."
make_hub "$work/big" "$bytes"
make_hub "$work/small" "$small_bytes"
log="$work/big/hub.log"
size=$(stat -c %s "$log")
lines=$(wc -l <"$log")
echo "log: $size bytes, $lines lines"

cat "$log" >/dev/null
cat "$log" >/dev/null
(cd "$work/big" && "$talmero" >console.out)  # and warm the program itself

talmero_us=()
wc_us=()
for ((run = 1; run <= runs; run++)); do
  start=$(now_us)
  (cd "$work/big" && "$talmero" >console.out)
  talmero_us+=($(( $(now_us) - start )))
  start=$(now_us)
  (cd "$work/big" && wc -l hub.log >/dev/null)
  wc_us+=($(( $(now_us) - start )))
  echo "run $run: talmero ${talmero_us[-1]} us, wc -l ${wc_us[-1]} us"
done

[ -s "$work/big/TALMERO.txt" ] || { echo "talmero wrote no report" >&2; exit 1; }
echo "report's totals: $(tr -d '\r' <"$work/big/TALMERO.txt" | grep -v '^ *$' | tail -n 1)"

t=$(median "${talmero_us[@]}")
w=$(median "${wc_us[@]}")
ratio=$(( w * 1000 / t ))
printf 'talmero median: %d.%06d s, %s MB/s\n' $((t / 1000000)) $((t % 1000000)) "$(rate "$size" "$t")"
printf 'wc -l   median: %d.%06d s, %s MB/s\n' $((w / 1000000)) $((w % 1000000)) "$(rate "$size" "$w")"
printf 'talmero MB/s / wc -l MB/s: %d.%03d\n' $((ratio / 1000)) $((ratio % 1000))

big_kib=$(peak_kib "$work/big")
small_kib=$(peak_kib "$work/small")
echo "talmero peak RSS: $big_kib KiB on $bytes, $small_kib KiB on $small_bytes"

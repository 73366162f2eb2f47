#!/usr/bin/env bash
# Times the whole program on a generated log compressed with gzip -6
# against `gzip -dc FILE | wc -l` and `pigz -dc FILE | wc -l`, each pinned
# (taskset) to one processor, to four and to all this script may run on,
# and measures the program's peak memory on the compressed log. It checks
# first that the report of the compressed log is the report of the log.
#
#   bench/gzip_logs.sh [--bytes N] [--runs R] [--nodes K]
#                      [--talmero PATH] [--loggen PATH]
#
# N takes loggen's suffixes (k, m, g: binary). Defaults: --bytes 1g,
# --runs 5, --nodes 40, and the binaries of the "bench" preset,
# build/bench/talmero and build/bench/tools/loggen. The files go to a
# temporary directory ($TMPDIR), removed at the end. The medians of the
# wall times are compared. Needs bash, coreutils, gzip, pigz, taskset and
# /usr/bin/time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bytes=1g
runs=5
nodes=40
talmero="$root/build/bench/talmero"
loggen="$root/build/bench/tools/loggen"
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --bytes) bytes="$2" ;;
    --runs) runs="$2" ;;
    --nodes) nodes="$2" ;;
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
for program in gzip pigz taskset wc; do
  command -v "$program" >/dev/null || { echo "not found: $program" >&2; exit 1; }
done
talmero="$(cd "$(dirname "$talmero")" && pwd)/$(basename "$talmero")"

work="$(mktemp -d "${TMPDIR:-/tmp}/talmero-gzip.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/plain" "$work/packed"
echo "generating $bytes with $nodes nodes, and compressing it with gzip -6..."
"$loggen" --bytes "$bytes" --nodes "$nodes" --seed 1 >"$work/plain/hub.log"
gzip -6 -c "$work/plain/hub.log" >"$work/packed/hub.log"
printf 'LOG hub.log\r\n' | tee "$work/plain/TALMERO.cfg" >"$work/packed/TALMERO.cfg"
echo "log: $(stat -c %s "$work/plain/hub.log") bytes," \
  "compressed $(stat -c %s "$work/packed/hub.log") bytes"
(cd "$work/plain" && "$talmero" >console.out)
(cd "$work/packed" && "$talmero" >console.out)
cmp -s "$work/plain/TALMERO.txt" "$work/packed/TALMERO.txt" || {
  echo "the compressed log's report is not the log's" >&2
  exit 1
}
rm "$work/plain/hub.log"

# The processors this script may run on ("0-3,8" -> 0 1 2 3 8).
allowed=()
IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: *//')"
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
done
counts=(1)
[ "${#allowed[@]}" -ge 4 ] && counts+=(4)
[ "${#allowed[@]}" -gt 4 ] && counts+=("${#allowed[@]}")
[ "${#allowed[@]}" -gt 1 ] && [ "${#allowed[@]}" -lt 4 ] && counts+=("${#allowed[@]}")

now_us() { local t="${EPOCHREALTIME/[.,]/}"; echo "$((10#$t))"; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
seconds() { printf '%d.%03d s' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }
ratio() { local r=$(( $1 * 100 / $2 )); echo "$((r / 100)).$(printf '%02d' $((r % 100)))x"; }

cd "$work/packed"
cat hub.log >/dev/null
for count in "${counts[@]}"; do
  list="${allowed[*]:0:count}"
  pin=(taskset -c "${list// /,}")
  t=() g=() p=()
  for ((run = 1; run <= runs; run++)); do
    start=$(now_us); "${pin[@]}" "$talmero" >console.out; t+=($(( $(now_us) - start )))
    start=$(now_us); "${pin[@]}" sh -c 'gzip -dc hub.log | wc -l' >/dev/null
    g+=($(( $(now_us) - start )))
    start=$(now_us); "${pin[@]}" sh -c 'pigz -dc hub.log | wc -l' >/dev/null
    p+=($(( $(now_us) - start )))
  done
  tm=$(median "${t[@]}") gm=$(median "${g[@]}") pm=$(median "${p[@]}")
  peak=$("${pin[@]}" /usr/bin/time -v "$talmero" 2>&1 >console.out |
         sed -n 's/.*Maximum resident set size (kbytes): *//p')
  echo "$count processor(s): talmero $(seconds "$tm"), gzip -dc | wc -l" \
    "$(seconds "$gm") ($(ratio "$gm" "$tm")), pigz -dc | wc -l" \
    "$(seconds "$pm") ($(ratio "$pm" "$tm")); talmero peak RSS $peak KiB"
done

#!/usr/bin/env bash
# Times the whole program on a hub whose TALMERO.cfg names many logs in one
# large directory: the cost of finding the names, which must grow with the
# entries plus the names, not with their product.
#
#   bench/many_names.sh [--entries M] [--names N] [--long] [--runs R]
#                       [--talmero PATH]
#
# Defaults: --entries 100000 files in the hub's directory, --names 10000
# LOG lines naming the first N of them (8.3 names, LOG00000.LOG and on; with
# --long, long names such as hub.log-00000000 that only the long lookup
# finds), --runs 3, and the binary of the "bench" preset,
# build/bench/talmero. Each log holds one transfer record. The hub goes to
# a temporary directory ($TMPDIR), removed at the end; the median wall time
# of the runs is printed with the count of names not found as a check.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
entries=100000
names=10000
runs=3
long=0
talmero="$root/build/bench/talmero"
while [ $# -gt 0 ]; do
  case "$1" in
    --entries) entries=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --long) long=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --talmero) talmero=$2; shift 2 ;;
    *) echo "usage: $0 [--entries M] [--names N] [--long] [--runs R] [--talmero PATH]" >&2
       exit 2 ;;
  esac
done
[ -x "$talmero" ] || { echo "no program at $talmero" >&2; exit 2; }
[ "$names" -le "$entries" ] || { echo "--names exceeds --entries" >&2; exit 2; }

hub=$(mktemp -d "${TMPDIR:-/tmp}/talmero-names-XXXXXX")
trap 'rm -rf "$hub" "$hub.console"' EXIT
record=$'08-01-93 10:00 NODE1 CALL DONE\r\n'
if [ "$long" = 1 ]; then
  format='hub.log-%08d'
else
  format='LOG%05d.LOG'
fi
(
  cd "$hub"
  # One small file per entry, written by one process.
  seq 0 $((entries - 1)) | while read -r i; do
    printf -v name "$format" "$i"
    printf '%s' "$record" >"$name"
  done
  {
    printf '; %d logs of %d entries\r\n' "$names" "$entries"
    for ((i = 0; i < names; ++i)); do
      printf -v name "$format" "$i"
      printf 'LOG %s\r\n' "$name"
    done
  } >TALMERO.cfg
)

times=()
for ((run = 0; run < runs; ++run)); do
  rm -f "$hub/TALMERO.txt"
  start=$(date +%s.%N)
  (cd "$hub" && "$talmero" >"$hub.console" </dev/null)
  end=$(date +%s.%N)
  times+=("$(echo "$end - $start" | bc)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
missing=$( (grep -ao "Not Found" "$hub.console" || true) | wc -l)
rm -f "$hub.console"
kind=""
[ "$long" = 1 ] && kind=", long names"
echo "$names LOG lines, $entries entries$kind:" \
  "median ${median} s of $runs runs (${times[*]}), $missing Not Found on the console"

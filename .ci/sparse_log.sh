#!/usr/bin/env bash
# A log past 4 GiB, read whole by two builds of talmero, whose reports must
# be the same byte for byte: a week's records, a hole of NULs to 9 GiB (a
# sparse file, which takes no disk) and three more weeks after it. A 32-bit
# build that could not name an offset past 4 GiB would lose the weeks after
# the hole.
#
#   .ci/sparse_log.sh <first> <second>
#
# <first> and <second> are commands that start a build (a program, or a
# script that starts one under an emulator). Prints the time each took.
set -euo pipefail
[ $# -eq 2 ] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
examples="$(cd "$(dirname "${BASH_SOURCE[0]}")/../examples" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hub=$work/hub
mkdir "$hub"
cp "$examples/week1.log" "$hub/BIG.LOG"
truncate -s 9G "$hub/BIG.LOG"
cat "$examples/week2.log" "$examples/week3.log" "$examples/week4.log" \
  >>"$hub/BIG.LOG"
printf 'LOG BIG.LOG\r\n' >"$hub/TALMERO.cfg"

# run <program> <name>: the console, the report and the exit status.
run() {
  local status=0 start=$SECONDS
  (cd "$hub" && "$1" >"$work/$2.console" 2>/dev/null </dev/null) || status=$?
  echo "$status" >"$work/$2.status"
  mv "$hub/TALMERO.txt" "$work/$2.txt"
  echo "sparse_log: $2 took $((SECONDS - start)) s"
}
run "$first" first
run "$second" second
for part in console status txt; do
  cmp -s "$work/first.$part" "$work/second.$part" ||
    { echo "FAIL (sparse_log): the $part differs"; exit 1; }
done
# The weeks after the hole were read: the last one's last day ends the
# report's period.
last=$(grep -oE '^[0-9]{2}-[0-9]{2}-[0-9]{2}' "$examples/week4.log" | tail -1)
grep -q "Final: $last" "$work/first.txt" ||
  { echo "FAIL (sparse_log): the weeks after the hole are missing"; exit 1; }
echo "sparse_log: the same report from both builds, $(stat -c %s "$hub/BIG.LOG") bytes"

#!/usr/bin/env bash
# Writes a year of monthly hub logs with loggen: <folder>/<year>-MM/ holds
# HUB.LOG, that month's log, and a TALMERO.cfg that names it, for the
# twelve months. The nodes keep their names over the year; half of them
# call every month and the others come and go (loggen --month). The same
# arguments always give the same bytes.
#
# usage: loggen_year.sh <loggen> <folder> <year> [seed] [bytes a month]
#                       [nodes]
set -eu
if [ $# -lt 3 ] || [ $# -gt 6 ]; then
  echo "usage: loggen_year.sh <loggen> <folder> <year> [seed] [bytes a month] [nodes]" >&2
  exit 2
fi
loggen=$1
folder=$2
year=$3
seed=${4:-1}
bytes=${5:-256k}
nodes=${6:-30}
mkdir -p "$folder"
for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
  dir="$folder/$year-$month"
  mkdir -p "$dir"
  "$loggen" --month "$year-$month" --bytes "$bytes" --nodes "$nodes" \
    --seed "$seed" --unlisted-share 0.1 >"$dir/HUB.LOG"
  printf 'LOG HUB.LOG\r\n' >"$dir/TALMERO.cfg"
done

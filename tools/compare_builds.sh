#!/usr/bin/env bash
# Runs two builds of talmero on the same hubs and compares, byte for byte,
# the report file, the console output and the exit status: every fixture hub
# of tests/hubs/, then generated hubs whose records carry huge amounts that
# cancel in the grand total (loggen --huge-share).
#
#   tools/compare_builds.sh [--hubs N] [--bytes B] [--windows] <first>
#                           <second> <loggen>
#
# <first> and <second> are commands that start a build (a program, or a
# script that starts one under an emulator); <loggen> is the log generator.
# Defaults: 200 generated hubs of 64k each (loggen's suffixes), seeds 1..N,
# 1 to 40 nodes and a huge share of 0.02 to 0.5 by the seed. --windows
# leaves out the fixture hubs that a Windows host cannot hold as they are
# (a FIFO, a symbolic link, two names that differ only in case, a reserved
# device name such as NUL.LOG, a log named on a drive) and gives the second
# build the hub's names as a Windows host holds them: their bytes as code
# page 437, which wine shows the program from the names' UTF-8. Prints the
# counts; exits 1 when any hub differs.
set -euo pipefail
hubs=200
bytes=64k
windows=0
while [ $# -gt 3 ]; do
  case "$1" in
    --hubs) hubs=$2 ;;
    --bytes) bytes=$2 ;;
    --windows) windows=1; shift; continue ;;
    *) break ;;
  esac
  shift 2
done
[ $# -eq 3 ] || { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
loggen=$(realpath "$3")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# windows_names <directory>: renames every entry below it, deepest first,
# from code page 437 to UTF-8.
windows_names() {
  local entry base name
  find "$1" -mindepth 1 -depth -print0 | while IFS= read -r -d '' entry; do
    base=$(basename "$entry")
    name=$(printf '%s' "$base" | iconv -f CP437 -t UTF-8)
    [ "$name" = "$base" ] || mv "$entry" "$(dirname "$entry")/$name"
  done
}

# run <program> <hub directory> <output directory> [windows]
run() {
  mkdir -p "$3"
  cp -a "$2/." "$3/"
  [ "${4:-}" = windows ] && windows_names "$3"
  local status=0
  (cd "$3" && "$1" >.console 2>/dev/null </dev/null) || status=$?
  echo "$status" >"$3/.status"
}

# same <a> <b>: both runs left the same report, console and status.
same() {
  cmp -s "$1/.console" "$2/.console" && cmp -s "$1/.status" "$2/.status" ||
    return 1
  local a=$1/TALMERO.txt b=$2/TALMERO.txt
  if [ -f "$a" ] || [ -f "$b" ]; then
    cmp -s "$a" "$b"
    return
  fi
  # No report file in either (none made, or a directory in its place).
  { [ -e "$a" ] && [ -e "$b" ]; } || { [ ! -e "$a" ] && [ ! -e "$b" ]; }
}

compared=0
differing=0
check() {
  compared=$((compared + 1))
  if ! same "$work/a" "$work/b"; then
    differing=$((differing + 1))
    echo "differs: $1"
  fi
  rm -rf "$work/a" "$work/b"
}

# unportable <hub>: the hub holds what a Windows host cannot.
unportable() {
  [ -n "$(find -H "$1" \( -type p -o -type l \) -print -quit)" ] && return 0
  [ -n "$(find -H "$1" -mindepth 1 | tr '[:lower:]' '[:upper:]' | sort |
    uniq -d)" ] && return 0
  find -H "$1" -mindepth 1 -printf '%f\n' |
    grep -qiE '^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\.|$)' && return 0
  # A log named on a drive ("LOG C:a.log") is on that host's drive.
  grep -qiE '^[[:space:]]*LOG[[:space:]]+[A-Z]:' "$1/TALMERO.cfg" 2>/dev/null
}

fixtures=0
skipped=0
for hub in "$root"/tests/hubs/*/hub; do
  if [ "$windows" -eq 1 ] && unportable "$hub"; then
    echo "left out: $hub"
    skipped=$((skipped + 1))
    continue
  fi
  run "$first" "$hub" "$work/a"
  run "$second" "$hub" "$work/b" "$([ "$windows" -eq 1 ] && echo windows)"
  check "$hub"
  fixtures=$((fixtures + 1))
done

shares=(0.02 0.1 0.25 0.5)
for seed in $(seq "$hubs"); do
  hub=$work/hub
  mkdir -p "$hub"
  "$loggen" --bytes "$bytes" --nodes $((1 + seed % 40)) --seed "$seed" \
    --huge-share "${shares[seed % 4]}" >"$hub/HUB.LOG" 2>/dev/null
  printf 'LOG HUB.LOG\r\n' >"$hub/TALMERO.cfg"
  run "$first" "$hub" "$work/a"
  run "$second" "$hub" "$work/b"
  check "generated hub, seed $seed"
  rm -rf "$hub"
done

echo "compared $compared hubs ($fixtures fixtures, $skipped left out," \
  "$hubs generated):" \
  "$((compared - differing)) identical, $differing differing"
[ "$differing" -eq 0 ]

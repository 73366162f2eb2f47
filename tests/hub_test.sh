#!/usr/bin/env bash
# Runs talmero in a copy of one fixture hub and compares, byte for byte, the
# report file, the console output (redirected to a file) and the exit status
# with the expected ones beside the hub.
#
# usage: hub_test.sh <talmero> <case directory>
#   <case>/hub/             the hub's directory as the program finds it
#   <case>/TALMERO.txt      the expected report file (absent: none is made)
#   <case>/console.txt      the expected console output
#   <case>/status           the expected exit status (absent: 0)
#   <case>/times            "SECONDS NAME" lines: the modification times
#                           of the hub's files (the others: 2000-01-01),
#                           which decide the order of a pattern's logs
#
# With TALMERO_WINDOWS_NAMES=1 (a Windows build under wine) the copy's names
# are given as a Windows host holds them: their bytes as code page 437,
# which wine shows the program from the names' UTF-8.
set -u
program=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -a "$case_dir/hub/." "$work/" 2>/dev/null || true
# A checkout gives its files any times: the copy's are fixed.
find "$work" -mindepth 1 -exec touch -h -d @946684800 {} +
if [ -f "$case_dir/times" ]; then
  while read -r seconds name; do
    [ -n "$name" ] && touch -h -d "@$seconds" "$work/$name"
  done <"$case_dir/times"
fi
if [ -n "${TALMERO_WINDOWS_NAMES:-}" ]; then
  find "$work" -mindepth 1 -depth -print0 | while IFS= read -r -d '' entry; do
    base=$(basename "$entry")
    name=$(printf '%s' "$base" | iconv -f CP437 -t UTF-8)
    [ "$name" = "$base" ] || mv "$entry" "$(dirname "$entry")/$name"
  done
fi
(cd "$work" && "$program" >"$work/.console" 2>"$work/.stderr" </dev/null)
status=$?

failed=0
expected_status=0
[ -f "$case_dir/status" ] && expected_status=$(cat "$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if ! cmp -s "$work/.console" "$case_dir/console.txt"; then
  echo "console output differs:"
  diff <(od -c "$case_dir/console.txt") <(od -c "$work/.console") | head -40
  failed=1
fi
if [ -f "$case_dir/TALMERO.txt" ]; then
  if ! cmp -s "$work/TALMERO.txt" "$case_dir/TALMERO.txt"; then
    echo "TALMERO.txt differs:"
    diff <(od -c "$case_dir/TALMERO.txt") <(od -c "$work/TALMERO.txt") | head -40
    failed=1
  fi
elif [ -e "$work/TALMERO.txt" ] && [ ! -e "$case_dir/hub/TALMERO.txt" ]; then
  echo "TALMERO.txt was made, none expected"
  failed=1
fi
if [ -s "$work/.stderr" ]; then
  echo "standard error is not empty:"
  head -20 "$work/.stderr"
  failed=1
fi
exit $failed

#!/usr/bin/env bash
# Runs talmero in a copy of one fixture hub and compares, byte for byte, the
# report file, the console output (redirected to a file) and the exit status
# with the expected ones beside the hub; then once more in a fresh copy with
# a JSON, a CSV and an HTML export asked for, which must leave all of that
# exactly as it was, and give the exports (valid JSON) unless the run ended
# with the failure report, when none may be made; and again with --history
# and with --compare, the page still as it was.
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
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0

# Runs the case in a fresh copy of the hub with the given arguments and
# checks what it gave.
check_run() {
work=$(mktemp -d "$top/run.XXXXXX")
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
(cd "$work" && "$program" "$@" >"$work/.console" 2>"$work/.stderr" </dev/null)
status=$?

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
}

check_run
check_run -o .export.json --output .export.csv --output=.export.html
for export in .export.json .export.csv .export.html; do
  if [ "$expected_status" = 1 ]; then
    [ -e "$work/$export" ] && { echo "$export was made by a failed run"; failed=1; }
  elif [ ! -s "$work/$export" ]; then
    echo "with exports: $export was not made"
    failed=1
  fi
done
if [ "$expected_status" != 1 ] &&
  ! python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding="utf-8"))' \
    "$work/.export.json"; then
  echo "with exports: .export.json is no JSON"
  failed=1
fi
if ls -a "$work" | grep -q '^\.talmero-'; then
  echo "a new file of an export was left behind"
  failed=1
fi

# With a history and with a comparison the page is as it was again; a
# complete run keeps its month, one that ends in the failure report none.
check_run --history .history -o .export.json
kept=$(ls -A "$work/.history" 2>/dev/null | grep -c '\.json$')
if [ "$expected_status" = 1 ]; then
  [ "$kept" = 0 ] || { echo "a failed run kept a month"; failed=1; }
elif [ "$kept" != 1 ] || ls -A "$work/.history" | grep -q '^\.talmero-'; then
  echo "with --history: $(ls -A "$work/.history" 2>/dev/null | tr '\n' ' ')"
  failed=1
fi
if [ "$expected_status" != 1 ]; then
  cp "$work/.export.json" "$top/previous.json"
  check_run --compare "$top/previous.json" -o .export.json
  if ! python3 -c 'import json,sys; d = json.load(open(sys.argv[1], encoding="utf-8")); sys.exit(0 if d["previous"] and d["gone"] == [] and not any(n["new"] for n in d["nodes"]) else 1)' \
      "$work/.export.json"; then
    echo "with --compare: the export does not compare the run with itself"
    failed=1
  fi
fi
exit $failed

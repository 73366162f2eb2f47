#!/usr/bin/env bash
# Runs talmero with each kind of argument, in a copy of a hub (with an older
# TALMERO.txt in it) and in an empty directory, and checks standard output,
# standard error and the exit status byte for byte, and that the directory
# is exactly as before: the same names, bytes, modes and times. Each case
# runs once more on a terminal (script(1), TERM=xterm), where the terminal
# must receive the answer alone: no clearing, no control sequence. Under an
# emulator that draws its own console on the terminal (wine),
# TALMERO_TERMINAL_REDRAWN=1 leaves that check out: the terminal's bytes are
# then the emulator's, not the program's.
#
# usage: arguments_test.sh <talmero> <version> <hub directory> <help.txt>
#   help.txt: the expected usage (beside this script)
set -u
program=$1
version=$2
hub=$3
help=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() {
  echo "FAIL ($1): $2"
  failed=1
}

# Every name under $1 with its type, size, mode and modification time, and
# the bytes of each file.
snapshot() {
  (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum)
}

printf 'talmero %s\n' "$version" >"$work/version.txt"
: >"$work/nothing.txt"

# name | arguments | expected standard output | expected standard error | status
cases=(
  "help|--help|$help|nothing|0"
  "short help|-h|$help|nothing|0"
  "version|--version|$work/version.txt|nothing|0"
  "unknown option|--bogus|nothing|unexpected argument '--bogus'|2"
  "a word|report|nothing|unexpected argument 'report'|2"
  "an empty argument||nothing|unexpected argument ''|2"
  "a second argument after --help|--help --version|nothing|unexpected argument '--version'|2"
  "help after another|-x --help|nothing|unexpected argument '-x'|2"
  "help after a run's option|-q --help|nothing|unexpected argument '--help'|2"
  "-o without its file|-o|nothing|option '-o' needs a value|2"
  "--output without its file|-q --output|nothing|option '--output' needs a value|2"
  "--output= with no file|--output=|nothing|the export file '' does not end in .json, .csv, .html or .htm|2"
  "an export of an unknown form|-o report.txt|nothing|the export file 'report.txt' does not end in .json, .csv, .html or .htm|2"
  "an export without an extension|--output json|nothing|the export file 'json' does not end in .json, .csv, .html or .htm|2"
  "a bad export after a good one|-o a.json -o b.xml|nothing|the export file 'b.xml' does not end in .json, .csv, .html or .htm|2"
  "one file named twice|-o a.json --output=a.json|nothing|the export file 'a.json' is named twice|2"
  "-o - without --format|-o -|nothing|'-o -' needs --format json, csv or html|2"
  "two exports to standard output|-o - --format json -o -|nothing|only one export can go to standard output ('-o -')|2"
  "an unknown format|-o - --format xml|nothing|unknown format 'xml' (json, csv or html)|2"
  "a format in capitals|-o - --format=JSON|nothing|unknown format 'JSON' (json, csv or html)|2"
  "--format without its name|-o - --format|nothing|option '--format' needs a value|2"
  "--format without -o -|--format csv -o a.csv|nothing|--format is for '-o -' only|2"
  "an unknown option among good ones|-q -o a.json --bogus|nothing|unexpected argument '--bogus'|2"
  "a short option with its file attached|-oa.json|nothing|unexpected argument '-oa.json'|2"
  "--history without its folder|--history|nothing|option '--history' needs a value|2"
  "--history with an empty folder|--history=|nothing|option '--history' needs a value|2"
  "--history twice|--history a --history=b|nothing|option '--history' is given twice|2"
  "--compare without its file|-q --compare|nothing|option '--compare' needs a value|2"
  "--compare twice|--compare=a.json --compare b.json|nothing|option '--compare' is given twice|2"
  "--history in capitals|--HISTORY a|nothing|unexpected argument '--HISTORY'|2"
)

mkdir "$work/hub" "$work/empty"
cp -a "$hub/." "$work/hub/"
printf 'an older report\r\n' >"$work/hub/TALMERO.txt"
touch -d '2001-02-03 04:05:06' "$work/hub/TALMERO.txt" "$work/hub/TALMERO.cfg"

for entry in "${cases[@]}"; do
  IFS='|' read -r name arguments want_out want_err want_status <<<"$entry"
  if [ -z "$arguments" ]; then args=(""); else read -ra args <<<"$arguments"; fi
  [ "$want_out" = nothing ] && want_out=$work/nothing.txt
  if [ "$want_err" = nothing ]; then
    : >"$work/want.err"
  else
    printf "talmero: %s; see 'talmero --help'\n" "$want_err" >"$work/want.err"
  fi
  for dir in hub empty; do
    snapshot "$work/$dir" >"$work/before"
    (cd "$work/$dir" && "$program" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null)
    status=$?
    snapshot "$work/$dir" >"$work/after"
    [ "$status" = "$want_status" ] ||
      fail "$name, $dir" "exit status $status, expected $want_status"
    cmp -s "$want_out" "$work/out" || fail "$name, $dir" "standard output differs"
    cmp -s "$work/want.err" "$work/err" || fail "$name, $dir" "standard error differs"
    diff "$work/before" "$work/after" >/dev/null ||
      fail "$name, $dir" "the directory changed: $(diff "$work/before" "$work/after" | head -5)"
  done
  # On a terminal: what reaches it is the answer alone, with the terminal's
  # CR LF line ends.
  [ -n "${TALMERO_TERMINAL_REDRAWN:-}" ] && continue
  quoted=$(printf "'%s' " "$program" "${args[@]}")
  (cd "$work/hub" && TERM=xterm script -qec "$quoted" /dev/null </dev/null >"$work/tty")
  cat "$want_out" "$work/want.err" | sed 's/$/\r/' >"$work/want.tty"
  cmp -s "$work/want.tty" "$work/tty" ||
    fail "$name, terminal" "the terminal got: $(od -c "$work/tty" | head -3)"
done

# The runs themselves, quiet: the hub's complete report exits 0, and the
# same hub with a log that is not there exits 3, naming it.
mkdir "$work/run"
cp -a "$hub/." "$work/run/"
(cd "$work/run" && "$program" -q >"$work/out" 2>"$work/err" </dev/null)
status=$?
[ "$status" = 0 ] || fail "a complete run" "exit status $status, expected 0"
[ -s "$work/err" ] && fail "a complete run" "standard error: $(head -3 "$work/err")"
printf 'LOG gone.log\r\n' >>"$work/run/TALMERO.cfg"
(cd "$work/run" && "$program" -q >"$work/out" 2>"$work/err" </dev/null)
status=$?
[ "$status" = 3 ] || fail "a run missing a log" "exit status $status, expected 3"
printf 'talmero: GONE.LOG: not found\n' | cmp -s - "$work/err" ||
  fail "a run missing a log" "standard error: $(head -3 "$work/err")"

[ -n "${TALMERO_TERMINAL_REDRAWN:-}" ] &&
  echo "the terminal's bytes are the emulator's console: not checked"
[ "$failed" = 0 ] && echo "ok: ${#cases[@]} cases"
exit $failed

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
# The forms of the block pass come after: TALMERO_FORM unset, empty, naming
# each form this processor takes (the version names it, and the example
# hub's report and console output are byte for byte those of the best
# form), naming one it does not take or none (refused with exit status 2,
# the hub untouched), and --help, which ignores it.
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

# The table's runs take the scalar form, which every processor has, so
# that the version's answer is the same everywhere.
export TALMERO_FORM=scalar
printf 'talmero %s\nblock pass: scalar (TALMERO_FORM)\n' "$version" >"$work/version.txt"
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

# The forms of the block pass. `form_run <name> <dir> <arguments...>` runs
# the program in $work/<dir> with TALMERO_FORM=<name> ("-" for unset) into
# $work/out, $work/err and $status.
form_run() {
  local name=$1 dir=$2
  shift 2
  if [ "$name" = - ]; then
    (cd "$work/$dir" && env -u TALMERO_FORM "$program" "$@" >"$work/out" 2>"$work/err" </dev/null)
  else
    (cd "$work/$dir" && TALMERO_FORM=$name "$program" "$@" >"$work/out" 2>"$work/err" </dev/null)
  fi
  status=$?
}
all_forms="avx512vbmi, avx512, avx2, sse2, neon or scalar"

form_run - empty --version
best=$(sed -n '2s/^block pass: //p' "$work/out")
case " ${all_forms//,/} " in
  *" $best "*) ;;
  *) fail "--version" "names no form: $(od -c "$work/out" | head -3)" ;;
esac
printf 'talmero %s\nblock pass: %s\n' "$version" "$best" >"$work/want.out"
cmp -s "$work/want.out" "$work/out" || fail "--version" "standard output differs"
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--version" "status $status, $(head -2 "$work/err")"
form_run "" empty --version
cmp -s "$work/want.out" "$work/out" || fail "an empty TALMERO_FORM" "the version differs"

# A form this processor does not take is refused with the ones it takes.
absent=neon
[ "$best" = neon ] && absent=avx2
form_run "$absent" empty --version
taken=$(sed -n 's/^talmero: TALMERO_FORM=[a-z0-9]* needs .*; here the block pass takes //p' "$work/err")
[ "$status" = 2 ] && [ -n "$taken" ] && [ ! -s "$work/out" ] ||
  fail "TALMERO_FORM=$absent" "status $status, $(head -2 "$work/err")"
taken=${taken//,/}
taken=${taken/ or / }
# The best form first, the scalar one last (one and the same on a processor
# that takes no other).
read -ra taken_list <<<"$taken"
[ "${taken_list[0]:-}" = "$best" ] && [ "${taken_list[-1]:-}" = scalar ] ||
  fail "TALMERO_FORM=$absent" "the forms taken: $taken"

# Each form taken: named by the version, and the same page as the best
# form's, on the console and in TALMERO.txt.
mkdir "$work/forms"
cp -a "$hub/." "$work/forms/"
form_run - forms
cp "$work/out" "$work/best.out"
cp "$work/forms/TALMERO.txt" "$work/best.txt"
for form in $taken; do
  form_run "$form" empty --version
  printf 'talmero %s\nblock pass: %s (TALMERO_FORM)\n' "$version" "$form" |
    cmp -s - "$work/out" || fail "TALMERO_FORM=$form" "the version: $(cat "$work/out")"
  rm "$work/forms/TALMERO.txt"
  form_run "$form" forms
  [ "$status" = 0 ] || fail "TALMERO_FORM=$form" "exit status $status"
  cmp -s "$work/best.out" "$work/out" || fail "TALMERO_FORM=$form" "the console output differs"
  cmp -s "$work/best.txt" "$work/forms/TALMERO.txt" || fail "TALMERO_FORM=$form" "TALMERO.txt differs"
done

# Refused forms: the version, a run and a quiet run say why on standard
# error alone and leave the hub as it was; --help ignores the form.
form_cases=(
  "SSE2|talmero: TALMERO_FORM names no form of the block pass: 'SSE2' ($all_forms)"
  "avx|talmero: TALMERO_FORM names no form of the block pass: 'avx' ($all_forms)"
  "$absent|talmero: TALMERO_FORM=$absent needs"
)
for entry in "${form_cases[@]}"; do
  IFS='|' read -r form want_err <<<"$entry"
  for arguments in --version "" -q; do
    snapshot "$work/hub" >"$work/before"
    if [ -z "$arguments" ]; then form_run "$form" hub; else form_run "$form" hub "$arguments"; fi
    snapshot "$work/hub" >"$work/after"
    name="TALMERO_FORM=$form ${arguments:-(a run)}"
    [ "$status" = 2 ] || fail "$name" "exit status $status, expected 2"
    [ ! -s "$work/out" ] || fail "$name" "standard output: $(head -2 "$work/out")"
    case "$(cat "$work/err")" in
      "$want_err"*) ;;
      *) fail "$name" "standard error: $(head -2 "$work/err")" ;;
    esac
    [ "$(wc -l <"$work/err")" = 1 ] ||
      fail "$name" "standard error is not one line: $(od -c "$work/err" | head -4)"
    diff "$work/before" "$work/after" >/dev/null || fail "$name" "the hub changed"
  done
  form_run "$form" empty --help
  [ "$status" = 0 ] && cmp -s "$help" "$work/out" || fail "TALMERO_FORM=$form --help" "status $status"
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

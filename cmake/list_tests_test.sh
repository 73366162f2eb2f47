#!/bin/sh
# Checks cmake/list_tests.sh with a stand-in emulator that fails its first
# starts: a listing is tried again up to three starts in all, with its output
# passed on as the program wrote it; any other run is started once.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in: fails (or, with "empty", succeeds silently) while fewer than
# $1 starts have been made, then lists one test.
cat >"$work/emulator" <<'STANDIN'
#!/bin/sh
fail_first=$1 mode=$2
shift 2
starts=$(($(cat "$STARTS" 2>/dev/null || echo 0) + 1))
echo "$starts" >"$STARTS"
if [ "$starts" -le "$fail_first" ]; then
  [ "$mode" = empty ] && exit 0
  echo "could not start" >&2
  exit 3
fi
printf 'Suite.\n  Case\n'
STANDIN
chmod +x "$work/emulator"

# check <label> <fail first> <mode> <expected status> <expected starts>
#       <expected output> <program arguments...>
check() {
  label=$1 fail_first=$2 mode=$3 want_status=$4 want_starts=$5 want_output=$6
  shift 6
  rm -f "$work/starts"
  output=$(STARTS="$work/starts" sh "$here/list_tests.sh" \
             "$work/emulator" "$fail_first" "$mode" program.exe "$@" 2>/dev/null)
  status=$?
  starts=$(cat "$work/starts")
  if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] ||
     [ "$output" != "$want_output" ]; then
    echo "FAIL $label: status $status starts $starts output '$output'"
    failures=$((failures + 1))
  fi
}

listed=$(printf 'Suite.\n  Case')
check "listing at once" 0 fail 0 1 "$listed" --gtest_list_tests
check "listing after one lost start" 1 fail 0 2 "$listed" --gtest_list_tests
check "listing after two lost starts" 2 fail 0 3 "$listed" --gtest_list_tests
check "listing after an empty start" 1 empty 0 2 "$listed" --gtest_list_tests
check "listing lost three times" 3 fail 3 3 "" --gtest_list_tests
check "listing among other arguments" 1 fail 0 2 "$listed" \
  --gtest_output=json:x.json --gtest_list_tests
check "a test run is started once" 1 fail 3 1 "" --gtest_filter=Suite.Case
check "a test run that succeeds" 0 fail 0 1 "$listed" --gtest_filter=Suite.Case
check "a look-alike argument is no listing" 1 fail 3 1 "" --gtest_list_tests_x

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]

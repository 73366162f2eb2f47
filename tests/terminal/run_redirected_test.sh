#!/bin/bash
# Runs the console driver with standard output redirected: to a file (the
# whole output compared byte for byte), to a pipe nobody reads, to a full
# device and closed. The driver goes on and ends with status 0 every time.
#
#   run_redirected_test.sh DRIVER EXPECTED_DIR
set -eu

driver=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "FAIL (redirected): $*" >&2
  exit 1
}

status=0
"$driver" screen >"$work/out" || status=$?
[ $status -eq 0 ] || fail "to a file: exit status $status"
cmp "$expected/screen.redirected" "$work/out" || fail "the bytes differ"
printf 'report line\r\n' | cmp - TALMERO.txt || fail "the report file differs"

# A pipe whose only reader has gone: every write fails with EPIPE.
mkfifo "$work/fifo"
exec 4<>"$work/fifo" 5>"$work/fifo"
exec 4<&-
status=0
"$driver" screen >&5 || status=$?
exec 5>&-
[ $status -eq 0 ] || fail "to a closed pipe: exit status $status"

status=0
"$driver" screen | true || status=${PIPESTATUS[0]}
[ $status -eq 0 ] || fail "to a pipe that closes: exit status $status"

if [ -w /dev/full ]; then
  status=0
  "$driver" screen >/dev/full || status=$?
  [ $status -eq 0 ] || fail "to a full device: exit status $status"
fi

# Closed: the report file must not take descriptor 1 and the console bytes.
rm -f TALMERO.txt
status=0
"$driver" screen >&- || status=$?
[ $status -eq 0 ] || fail "closed: exit status $status"
printf 'report line\r\n' | cmp - TALMERO.txt || fail "closed: the report file differs"

echo "ok (redirected)"

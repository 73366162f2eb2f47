#!/bin/sh
# Runs the console driver in a detached tmux pane of a given size and
# compares the whole screen, the cursor, and how the terminal behaves after
# the program has ended, with the expected files.
#
#   run_terminal_test.sh MODE WIDTHxHEIGHT DRIVER EXPECTED_DIR
#
# Mode "program" runs the program itself (DRIVER) on a copy of the hub
# directory EXPECTED_DIR instead; the expected screen is the end of the same
# run's redirected output: its last complete lines, the empty cursor row and
# the blank last row.
#
# Mode "dumb" runs the program with TERM=dumb on a copy of the hub whose
# TALMERO.cfg also names a log with an ESC in its name. The pane must get no
# ESC byte at all (every byte it received is kept), and the screen shows the
# end of the redirected output as a stream, the ESC as its glyph.
#
# Under an emulator that draws its own console on the pane (wine),
# TALMERO_TERMINAL_REDRAWN=1 leaves out the check of the pane's bytes, which
# are then the emulator's and not the program's, and
# TALMERO_INTERRUPTED_STATUS is the status of a program ended by Ctrl-C
# there (130 otherwise).
set -eu

mode=$1
size=$2
driver=$3
expected=$4
width=${size%x*}
height=${size#*x}

work=$(mktemp -d)
socket=$work/tmux.socket
tmux_() { tmux -u -S "$socket" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode $size): $*" >&2
  exit 1
}

# Waits for a tmux channel, failing after a while instead of hanging.
wait_for() {
  timeout 30 tmux -S "$socket" wait-for "$1" || fail "no '$1' from the pane"
}

cat >"$work/tmux.conf" <<CONF
set -g status off
set -g default-terminal xterm
set -g history-limit 0
CONF

case $mode in
  screen) run="'$driver' screen" ;;
  signal) run="'$driver' signal '$work/ready'" ;;
  program)
    cp -R "$expected" "$work/hub"
    (cd "$work/hub" && "$driver" >"$work/redirected") ||
      fail "the redirected run failed"
    tr -d '\r' <"$work/redirected" | tail -n $((height - 2)) >"$work/want"
    printf '\n\n' >>"$work/want"
    echo "0 $((height - 2))" >"$work/want.cursor"
    run="cd '$work/hub' && '$driver'"
    ;;
  dumb)
    cp -R "$expected" "$work/hub"
    printf 'LOG \033[31mred.log\r\n' >>"$work/hub/TALMERO.cfg"
    # The log that is not found makes the run exit 3.
    rc=0
    (cd "$work/hub" && "$driver" >"$work/redirected") || rc=$?
    [ "$rc" = 3 ] || fail "the redirected run exited $rc, not 3"
    tr -d '\r' <"$work/redirected" | sed "s/$(printf '\033')/\xe2\x86\x90/g" |
      tail -n $((height - 1)) >"$work/want"
    printf '\n' >>"$work/want"
    echo "0 $((height - 1))" >"$work/want.cursor"
    # The program starts once every byte the pane receives is being kept.
    run="tmux -S '$socket' wait-for start; cd '$work/hub' && TERM=dumb '$driver'"
    ;;
  *) fail "unknown mode" ;;
esac
if [ "$mode" != program ] && [ "$mode" != dumb ]; then
  cp "$expected/$mode-$size.screen" "$work/want"
  cp "$expected/$mode-$size.cursor" "$work/want.cursor"
fi

# The pane: the driver, its exit status, then (on the go signal) 60 lines of
# plain output, the last one without a line end, to show that the whole
# screen scrolls again. The shell traps SIGINT so that it outlives a driver
# stopped by Ctrl-C; the driver gets the default disposition. The terminal
# does not echo the ^C, so that the screen is the program's alone.
cat >"$work/pane.sh" <<PANE
trap : INT
stty -echoctl 2>/dev/null || true
$run
echo \$? >'$work/status'
tmux -S '$socket' wait-for -S driver-done
tmux -S '$socket' wait-for go
i=1
while [ \$i -lt 60 ]; do echo "after \$i"; i=\$((i + 1)); done
printf 'after 60'
tmux -S '$socket' wait-for -S after-done
exec sleep 600
PANE

cd "$work"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm
tmux_ -f "$work/tmux.conf" new-session -d -s t -x "$width" -y "$height" \
  "sh '$work/pane.sh'"

if [ "$mode" = dumb ]; then
  tmux_ pipe-pane -t t "cat >'$work/raw'; touch '$work/raw.done'"
  tmux_ wait-for -S start
fi

if [ "$mode" = signal ]; then
  tries=0
  while [ ! -e "$work/ready" ]; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || fail "the driver never got ready"
    sleep 0.1
  done
  tmux_ send-keys -t t C-c
fi
wait_for driver-done

status=$(cat "$work/status")
case $mode in
  screen | program) [ "$status" = 0 ] || fail "exit status $status, expected 0" ;;
  dumb) [ "$status" = 3 ] || fail "exit status $status, expected 3 (a log is not found)" ;;
  signal)
    interrupted=${TALMERO_INTERRUPTED_STATUS:-130}
    [ "$status" = "$interrupted" ] ||
      fail "exit status $status, expected $interrupted"
    ;;
esac

[ "$(tmux_ display -p -t t '#{pane_width}x#{pane_height}')" = "$size" ] ||
  fail "the pane is not $size"

tmux_ capture-pane -p -t t >"$work/screen"
# capture-pane leaves out trailing blank rows; the expected file has them all.
rows=$(wc -l <"$work/screen")
while [ "$rows" -lt "$height" ]; do echo >>"$work/screen"; rows=$((rows + 1)); done
diff -u "$work/want" "$work/screen" ||
  fail "the screen differs"

cursor=$(tmux_ display -p -t t '#{cursor_x} #{cursor_y}')
want=$(cat "$work/want.cursor")
[ "$cursor" = "$want" ] || fail "cursor at '$cursor', expected '$want'"

if [ "$mode" = dumb ]; then
  tmux_ pipe-pane -t t
  tries=0
  while [ ! -e "$work/raw.done" ]; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || fail "the pane's bytes were never all kept"
    sleep 0.1
  done
  grep -q '\[31MRED.LOG' "$work/raw" || fail "the pane's bytes lack the run"
  if [ -n "${TALMERO_TERMINAL_REDRAWN:-}" ]; then
    echo "the pane's bytes are the emulator's console: not checked for ESC"
  elif grep -q "$(printf '\033')" "$work/raw"; then
    fail "an ESC reached the pane: $(grep -c "$(printf '\033')" "$work/raw") lines"
  fi
fi

tmux_ wait-for -S go
wait_for after-done
tmux_ capture-pane -p -t t >"$work/after"
last=$(sed -n "${height}p" "$work/after")
before=$(sed -n "$((height - 1))p" "$work/after")
[ "$last" = "after 60" ] && [ "$before" = "after 59" ] ||
  fail "after the run the last row is '$last', the one above '$before'"

echo "ok ($mode $size)"

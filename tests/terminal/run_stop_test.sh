#!/bin/sh
# The console and a terminal that its user stops, in a detached tmux pane:
#
#   run_stop_test.sh ctrl-z DRIVER   Ctrl-Z hands the terminal back (autowrap
#                                    on, the whole screen scrolls) before the
#                                    run stops; once it is continued it sets
#                                    the terminal up again and draws the
#                                    screen as it was, even on a terminal
#                                    that was reset meanwhile.
#   run_stop_test.sh ctrl-s DRIVER   with the terminal's output stopped
#                                    (Ctrl-S) while the console writes, a
#                                    SIGTERM still ends the run at once, with
#                                    the status of the signal.
#
# Every wait is for a state the test can see (a file, a process's state, the
# pane's modes), bounded, so that the outcome never depends on timing.
set -eu

mode=$1
driver=$2
width=80
height=25

work=$(mktemp -d)
socket=$work/tmux.socket
tmux_() { tmux -u -S "$socket" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*" >&2
  exit 1
}

# until_true <tenths of a second> <command...>: polls the command.
until_true() {
  tries=$1
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

modes() { tmux_ display -p -t t '#{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}'; }
modes_are() { [ "$(modes)" = "$1" ]; }
driver_pid() { ps -o pid= --ppid "$(tmux_ display -p -t t '#{pane_pid}')" | tr -d ' '; }
status_written() { [ -s "$work/status" ]; }

cat >"$work/tmux.conf" <<CONF
set -g status off
set -g default-terminal xterm
set -g history-limit 0
CONF

case $mode in
  ctrl-z) run="'$driver' stop '$work/ready'" ;;
  ctrl-s) run="'$driver' flood '$work/ready'" ;;
  *) fail "unknown mode" ;;
esac

# The pane's shell controls its jobs, as a login shell does: the driver is
# a job of its own in the foreground, which Ctrl-Z stops (a process group
# without a parent in the session would not stop). A stopped driver is
# brought back with fg when the test says so.
# With Ctrl-S the shell's own words about its jobs ("Terminated") go
# nowhere: on a stopped terminal they would hold the shell, not the driver.
# (Job control takes its terminal from standard error.)
quiet=""
[ "$mode" = ctrl-s ] && quiet="exec 2>/dev/null"
cat >"$work/pane.sh" <<PANE
$quiet
set -m
trap : INT
stty -echoctl 2>/dev/null || true
$run
rc=\$?
while [ \$rc = 148 ]; do
  touch '$work/stopped'
  tmux -S '$socket' wait-for go-on
  fg >/dev/null
  rc=\$?
done
echo \$rc >'$work/status'
exec sleep 600
PANE

cd "$work"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm
tmux_ -f "$work/tmux.conf" new-session -d -s t -x "$width" -y "$height" \
  "bash '$work/pane.sh'"
until_true 300 test -e "$work/ready" || fail "the driver never got ready"

if [ "$mode" = ctrl-z ]; then
  set_up="0 0 $((height - 2))"
  handed_back="1 0 $((height - 1))"
  until_true 100 modes_are "$set_up" || fail "the terminal was never set up: $(modes)"
  # The driver's whole screen is out once its last item is on the pane.
  until_true 100 sh -c "tmux -S '$socket' capture-pane -p -t t | grep -q '^waiting'" ||
    fail "the screen never showed the driver's last item"
  tmux_ capture-pane -p -t t >"$work/before"
  tmux_ send-keys -t t C-z
  until_true 100 test -e "$work/stopped" || fail "Ctrl-Z did not stop the driver"
  modes_are "$handed_back" || fail "stopped, the terminal is not handed back: $(modes)"
  # Meanwhile another program resets the terminal and clears its screen.
  tmux_ send-keys -R -t t
  tmux_ clear-history -t t
  tmux_ wait-for -S go-on
  until_true 100 modes_are "$set_up" ||
    fail "continued, the terminal is not set up again: $(modes)"
  redrawn() {
    tmux_ capture-pane -p -t t >"$work/after"
    cmp -s "$work/before" "$work/after"
  }
  until_true 100 redrawn ||
    fail "continued, the screen is not drawn again: $(diff "$work/before" "$work/after" | head -12)"
  # In its colours: the even lines bright yellow (93), the odd ones white.
  tmux_ capture-pane -p -e -t t >"$work/colours"
  esc=$(printf '\033')
  grep -q "^$esc\[93mline 10 of.*$esc\[37m\$" "$work/colours" &&
    grep -q "^line 11 of the screen before the stop\$" "$work/colours" ||
    fail "continued, the screen lost its colours: $(cat -v "$work/colours" | sed -n 3,4p)"
  # Ended by a signal of its own (a Ctrl-C would end the shell's loop too).
  kill -TERM "$(driver_pid)"
  until_true 100 status_written || fail "SIGTERM did not end the driver"
  [ "$(cat "$work/status")" = 143 ] || fail "exit status $(cat "$work/status"), expected 143"
  echo "ok (ctrl-z): handed back while stopped, set up and drawn again when continued"
  exit 0
fi

# Ctrl-S: the pane takes no more output; the flood soon waits on it.
tmux_ send-keys -t t C-s
pid=$(driver_pid)
[ -n "$pid" ] || fail "no driver"
sleep 1
kill -TERM "$pid"
# The handler gives the stopped terminal a few seconds at most.
if ! until_true 150 status_written; then
  tmux_ send-keys -t t C-q
  fail "SIGTERM did not end a run whose terminal is stopped"
fi
tmux_ send-keys -t t C-q
[ "$(cat "$work/status")" = 143 ] || fail "exit status $(cat "$work/status"), expected 143"
echo "ok (ctrl-s): SIGTERM ended the run with its status while the terminal was stopped"

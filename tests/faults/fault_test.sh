#!/usr/bin/env bash
# Fault tests of the whole program, one case per call:
#
#   fault_test.sh <case> <talmero> <loggen> <examples directory>
#
# Each case builds a hub in a temporary directory, runs talmero there with
# the console redirected to a file, and checks the exit status, the console
# and TALMERO.txt. "Nothing read is lost" is checked against a reference run
# on the example log week1.log alone: a log that cannot be read, or a huge
# line that cannot be held, must leave the rest of the report as it was.
# Exit status 77 means the machine cannot set the case up.
set -u
case_name=$1
program=$(realpath "$2")
loggen=$(realpath "$3")
examples=$4

nobody=65534
work=$(mktemp -d)
chmod 755 "$work"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
skip() {
  echo "SKIP: $*"
  exit 77
}

# run_in <dir> [command prefix...]: runs talmero in <dir>, the console to
# <dir>.console and standard error to <dir>.stderr, beside the hub so that a
# full disk in the hub cannot take them; sets `status`.
run_in() {
  local dir=$1
  shift
  (cd "$dir" && "$@" "$program" >"$dir.console" 2>"$dir.stderr" </dev/null)
  status=$?
}

expect_status() {
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
}

# expect_console <dir> <text>: the console holds <text>, line ends written
# as \n.
expect_console() {
  local text console
  text=$(printf '%b' "$2")
  console=$(tr -d '\r' <"$1.console")
  [[ "$console" == *"$text"* ]] || fail "console lacks \"$2\""
}

expect_no_stderr() {
  [ -s "$1.stderr" ] && fail "standard error: $(head -c 300 "$1.stderr")"
}

# The reference hub: week1.log alone, named W1.LOG.
reference() {
  mkdir -p "$work/ref"
  cp "$examples/week1.log" "$work/ref/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$work/ref/TALMERO.cfg"
  run_in "$work/ref"
  [ "$status" = 0 ] || fail "reference run exited with $status"
}

expect_same_report() {
  cmp -s "$work/ref/TALMERO.txt" "$1/TALMERO.txt" ||
    fail "TALMERO.txt differs from the reference: $(diff <(tr -d '\r' <"$work/ref/TALMERO.txt") <(tr -d '\r' <"$1/TALMERO.txt") | head -10)"
}

# expect_small_memory <dir> <KiB>: the peak set size /usr/bin/time recorded.
expect_small_memory() {
  local peak
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$1.time")
  [ -n "$peak" ] || { fail "no memory figure"; return; }
  echo "peak resident set: $peak KiB"
  [ "$peak" -lt "$2" ] || fail "peak memory $peak KiB, limit $2 KiB"
}

as_nobody() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"
  else
    "$@"
  fi
}

# The banner, the credit line and the empty line: the first three lines.
banner_lines() {
  head -n 3 "$work/ref/TALMERO.txt"
}

case_cfg_unreadable() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  chmod 000 "$hub/TALMERO.cfg"
  [ "$(id -u)" = 0 ] && chown $nobody:$nobody "$hub"
  run_in "$hub" as_nobody
  expect_status 1
  expect_console "$hub" "Reading Log Files....\n\nProgram Terminated On Error\nUnspecified error\n"
  cmp -s <(banner_lines) "$hub/TALMERO.txt" ||
    fail "TALMERO.txt does not hold the banner lines alone"
  expect_no_stderr "$hub"
}

case_report_read_only() {
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  printf 'LAST WEEK\r\n' >"$hub/TALMERO.txt"
  chmod 444 "$hub/TALMERO.txt"
  [ "$(id -u)" = 0 ] && chown -R $nobody:$nobody "$hub"
  run_in "$hub" as_nobody
  expect_status 1
  cmp -s "$hub.console" <(printf '\r\n\r\n\r\nProgram Terminated On Error\r\nUnspecified error\r\n\r\n') ||
    fail "console: $(od -c "$hub.console" | head -5)"
  [ "$(cat "$hub/TALMERO.txt")" = $'LAST WEEK\r' ] ||
    fail "the old TALMERO.txt was changed"
  expect_no_stderr "$hub"
}

# A disk that fills while the report is written: the report's first block
# cannot reach the disk, which ends the run with the failure report.
case_disk_full() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  mount -t tmpfs -o size=64k tmpfs "$hub" 2>/dev/null ||
    skip "cannot mount a tmpfs here (the seam test DiskFullWhileReportIsWritten covers it)"
  mounted=$hub
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  printf 'LAST MONTH\r\n' >"$hub/TALMERO.txt"
  head -c 1M /dev/zero >"$hub/FILL.DAT" 2>/dev/null
  run_in "$hub"
  expect_status 1
  # Everything scanned is on the console up to the failure.
  expect_console "$hub" "$(sed -n 4p "$work/ref/TALMERO.txt" | tr -d '\r')"
  expect_console "$hub" "\nProgram Terminated On Error\nUnspecified error\n"
  expect_old_report "$hub" 'LAST MONTH\r\n'
  expect_no_stderr "$hub"
}

# expect_old_report <dir> <bytes>: TALMERO.txt is last month's report byte
# for byte, and the run left nothing of its own beside it.
expect_old_report() {
  cmp -s <(printf "$2") "$1/TALMERO.txt" ||
    fail "last month's TALMERO.txt changed: $(head -c 200 "$1/TALMERO.txt" | od -c | head -3)"
  expect_nothing_left "$1"
}

expect_nothing_left() {
  local left
  left=$(find "$1" -maxdepth 1 -name '.talmero*' -o -maxdepth 1 -name core)
  [ -z "$left" ] || fail "left in the hub: $left"
}

# A file size limit (the run's share of a disk) that the report outgrows:
# the failure report on the console, and last month's report kept.
case_file_size_limit() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  printf 'LAST MONTH\r\n' >"$hub/TALMERO.txt"
  # 1 KiB is less than the report; the console goes through a pipe, which
  # the limit does not reach.
  (cd "$hub" && trap '' XFSZ && ulimit -f 1 && exec "$program" 2>"$hub.stderr" </dev/null) |
    cat >"$hub.console"
  status=${PIPESTATUS[0]}
  expect_status 1
  expect_console "$hub" "\nProgram Terminated On Error\nUnspecified error\n"
  expect_old_report "$hub" 'LAST MONTH\r\n'
  expect_no_stderr "$hub"
}

# Two runs started together in one hub, a hundred times: each time one
# complete report and a refusal ("Permission denied", exit status 1), or
# two complete runs one after the other; never a mix.
case_two_runs() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  local refused=0 both=0 round a b
  for round in $(seq 100); do
    printf 'LAST MONTH\r\n' >"$hub/TALMERO.txt"
    (cd "$hub" && exec "$program" >"$work/a.console" 2>&1 </dev/null) &
    a=$!
    (cd "$hub" && exec "$program" >"$work/b.console" 2>&1 </dev/null) &
    b=$!
    wait $a
    local status_a=$?
    wait $b
    local status_b=$?
    expect_same_report "$hub"
    expect_nothing_left "$hub"
    case "$status_a$status_b" in
      00) both=$((both + 1)) ;;
      01 | 10)
        refused=$((refused + 1))
        local loser=$work/b.console
        [ "$status_a" = 1 ] && loser=$work/a.console
        [ "$(tr -d '\r' <"$loser")" = $'\n\n\nProgram Terminated On Error\nPermission denied' ] ||
          fail "round $round: the refused run's console: $(od -c "$loser" | head -5)"
        ;;
      *) fail "round $round: exit statuses $status_a and $status_b" ;;
    esac
    [ $failed = 0 ] || break
  done
  echo "100 double runs: $refused with one refused, $both with both complete"
}

# Links in a hub that the operator (nobody) shares with another user
# (daemon): the other user's links, and any dangling one, are refused with
# the failure report and change nothing; the operator's own link is
# followed and the file it leads to replaced, the link staying.
case_links() {
  [ "$(id -u)" = 0 ] || skip "needs root to be the operator and another user"
  reference
  local hub=$work/hub other=1 out=$work/outside
  mkdir -m 1777 "$hub"
  mkdir "$out"
  chown $nobody:$nobody "$out"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  chmod 644 "$hub/W1.LOG" "$hub/TALMERO.cfg"
  as_other() { setpriv --reuid=$other --regid=$other --clear-groups "$@"; }
  local victim=$out/precious.txt
  printf 'PRECIOUS\r\n' >"$victim"
  chown $nobody:$nobody "$victim"
  local planted
  for planted in "TALMERO.txt:$victim" "TALMERO.txt:$out/created.txt" \
    "TALMERO.TXT:$victim"; do
    local name=${planted%%:*} target=${planted#*:}
    rm -f "$hub/TALMERO.txt" "$hub/TALMERO.TXT"
    # A real report of the operator's beside the planted TALMERO.TXT.
    [ "$name" = TALMERO.TXT ] && as_nobody sh -c "printf 'LAST MONTH\r\n' >'$hub/TALMERO.txt'"
    as_other ln -s "$target" "$hub/$name"
    run_in "$hub" as_nobody
    expect_status 1
    expect_console "$hub" "\nProgram Terminated On Error\nUnspecified error\n"
    cmp -s <(printf 'PRECIOUS\r\n') "$victim" || fail "$name -> $target: the file it leads to changed"
    [ -e "$out/created.txt" ] && fail "$name -> $target: a file was made through the link"
    [ -L "$hub/$name" ] || fail "$name -> $target: the link is gone"
    expect_nothing_left "$hub"
    echo "another user's link $name -> $target: refused"
  done
  # The operator's own link, and root's, to a report kept elsewhere.
  local owner
  for owner in nobody root; do
    rm -f "$hub/TALMERO.txt" "$hub/TALMERO.TXT"
    printf 'LAST MONTH\r\n' >"$out/report.txt"
    chown $nobody:$nobody "$out/report.txt"
    if [ $owner = nobody ]; then
      as_nobody ln -s "$out/report.txt" "$hub/TALMERO.txt"
    else
      ln -s "$out/report.txt" "$hub/TALMERO.txt"
    fi
    run_in "$hub" as_nobody
    expect_status 0
    [ -L "$hub/TALMERO.txt" ] || fail "$owner's link: the link is gone"
    cmp -s "$work/ref/TALMERO.txt" "$out/report.txt" ||
      fail "$owner's link: the file it leads to is not the report"
    [ "$(stat -c %U "$out/report.txt")" = nobody ] || fail "$owner's link: the report is not the operator's"
    expect_nothing_left "$hub"
    expect_nothing_left "$out"
    echo "$owner's link: followed, the report replaced where it is"
  done
}

# A shared hub: the directory is root's and may not be written by the
# operator (nobody), TALMERO.txt is the operator's. The report is written
# over it in place: the same file, still the operator's.
case_shared_hub() {
  [ "$(id -u)" = 0 ] || skip "needs root to own the hub and be the operator"
  reference
  local hub=$work/hub
  mkdir -m 755 "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  chmod 644 "$hub/W1.LOG" "$hub/TALMERO.cfg"
  head -c 5000 /dev/zero | tr '\0' o >"$hub/TALMERO.txt"
  chown $nobody:$nobody "$hub/TALMERO.txt"
  local inode
  inode=$(stat -c %i "$hub/TALMERO.txt")
  run_in "$hub" as_nobody
  expect_status 0
  expect_same_report "$hub"
  [ "$(stat -c '%i %U' "$hub/TALMERO.txt")" = "$inode nobody" ] ||
    fail "TALMERO.txt is not the operator's same file: $(stat -c '%i %U' "$hub/TALMERO.txt")"
  expect_nothing_left "$hub"
  expect_no_stderr "$hub"
}

# With descriptors 0, 1 and 2 all closed, no file of the run takes one of
# them: the report is the whole report.
case_closed_descriptors() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  (cd "$hub" && exec "$program" <&- >&- 2>&-)
  status=$?
  expect_status 0
  expect_same_report "$hub"
  expect_nothing_left "$hub"
}

# Logs that are no regular files are reported and skipped, without
# blocking, and the one real log is reported in full.
case_special_logs() {
  reference
  local hub=$work/hub
  mkdir "$hub"
  cp "$examples/week1.log" "$hub/W1.LOG"
  mkfifo "$hub/FIFO.LOG"
  mkdir "$hub/SUBDIR"
  ln -s NOWHERE.LOG "$hub/DANGLE.LOG"
  printf 'LOG %s\r\n' FIFO.LOG SUBDIR /DEV/ZERO /DEV/NULL DANGLE.LOG W1.LOG \
    >"$hub/TALMERO.cfg"
  run_in "$hub" timeout 20
  [ "$status" = 124 ] && fail "talmero hangs on a special file"
  expect_status 3
  local name
  for name in FIFO.LOG SUBDIR /DEV/ZERO /DEV/NULL DANGLE.LOG; do
    expect_console "$hub" "$name Not Found...\n"
  done
  expect_same_report "$hub"
  expect_no_stderr "$hub"
}

# free_gib <dir>: whole GiB free where <dir> lives.
free_gib() {
  df --output=avail -B1G "$1" | tail -1 | tr -d ' '
}

# 3 GiB in one line without a CR, then the week's log: the line is passed
# over in bounded memory and the log after it counts in full. Under an
# emulator (TALMERO_EMULATED set) the line is 512 MiB, still four times the
# memory allowed.
case_huge_line() {
  reference
  [ "$(free_gib "$work")" -ge 5 ] || skip "less than 5 GiB free for a 3 GiB log"
  local hub=$work/hub chunks=48
  [ -n "${TALMERO_EMULATED:-}" ] && chunks=8
  mkdir "$hub"
  head -c 64M /dev/zero | tr '\0' x >"$hub/chunk"
  for _ in $(seq "$chunks"); do cat "$hub/chunk"; done >"$hub/BIG.LOG"
  rm "$hub/chunk"
  printf '\r\n' >>"$hub/BIG.LOG"
  cat "$examples/week1.log" >>"$hub/BIG.LOG"
  printf 'LOG BIG.LOG\r\n' >"$hub/TALMERO.cfg"
  run_in "$hub" timeout 120 /usr/bin/time -v -o "$hub.time"
  rm -f "$hub/BIG.LOG"
  expect_status 0
  expect_same_report "$hub"
  cmp -s "$work/ref.console" "$hub.console" ||
    fail "the console differs from the reference: the long line was counted"
  expect_small_memory "$hub" 131072
  expect_no_stderr "$hub"
}

# 512 MiB of NULs (a sparse file) before the week's log: one empty line.
# Under an emulator 160 MiB, still more than the memory allowed.
case_only_nuls() {
  reference
  local hub=$work/hub size=512M
  [ -n "${TALMERO_EMULATED:-}" ] && size=160M
  mkdir "$hub"
  truncate -s "$size" "$hub/NULS.LOG"
  cp "$examples/week1.log" "$hub/W1.LOG"
  printf 'LOG NULS.LOG\r\nLOG W1.LOG\r\n' >"$hub/TALMERO.cfg"
  run_in "$hub" timeout 120 /usr/bin/time -v -o "$hub.time"
  expect_status 0
  expect_same_report "$hub"
  expect_small_memory "$hub" 131072
  expect_no_stderr "$hub"
}

# 10,000,000 lines "x": a dot after every 25th, 400,000 dots in all.
case_ten_million_lines() {
  local hub=$work/hub
  mkdir "$hub"
  yes $'x\r' | head -n 10000000 >"$hub/TEN.LOG"
  printf 'LOG TEN.LOG\r\n' >"$hub/TALMERO.cfg"
  run_in "$hub" timeout 120
  expect_status 0
  local dots
  dots=$(tr -d '\r\n' <"$hub.console" | sed 's/^.*Reading Log Files\.\.\.\.//' |
    grep -o '^\.*' | tr -d '\n' | wc -c)
  [ "$dots" = 400000 ] || fail "$dots progress dots, expected 400000"
  grep -q 'Nodes Reported: 0' "$hub/TALMERO.txt" || fail "report: nodes"
  expect_no_stderr "$hub"
}

# A gzip log of 1 GiB decompressed (64 MiB under an emulator): a member of
# 1 MiB of log, 1,024 times over. Its report is the report of the log as it
# stands, in little memory; cut inside a member, it shows "Read Error..."
# and exits 3.
case_gzip_gigabyte() {
  local copies=1024
  [ -n "${TALMERO_EMULATED:-}" ] && copies=64
  [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -gt $(( copies * 1024 * 2 + 65536 )) ] ||
    skip "too little disk for $copies MiB"
  mkdir "$work/plain" "$work/packed" "$work/cut"
  "$loggen" --bytes 1m --nodes 40 --seed 1 >"$work/chunk"
  gzip -1nc "$work/chunk" >"$work/member"
  local i
  for ((i = 0; i < copies; i++)); do cat "$work/chunk"; done >"$work/plain/BIG.LOG"
  for ((i = 0; i < copies; i++)); do cat "$work/member"; done >"$work/packed/BIG.LOG"
  head -c $(( $(stat -c %s "$work/packed/BIG.LOG") / 2 + 17 )) \
    "$work/packed/BIG.LOG" >"$work/cut/BIG.LOG"
  for dir in plain packed cut; do
    printf 'LOG BIG.LOG\r\n' >"$work/$dir/TALMERO.cfg"
  done
  run_in "$work/plain" timeout 120
  expect_status 0
  run_in "$work/packed" timeout 120 /usr/bin/time -v -o "$work/packed.time"
  expect_status 0
  expect_no_stderr "$work/packed"
  cmp -s "$work/plain/TALMERO.txt" "$work/packed/TALMERO.txt" ||
    fail "the compressed log's report is not the log's"
  cmp -s "$work/plain.console" "$work/packed.console" ||
    fail "the compressed log's console is not the log's"
  # Under an emulator its own memory is counted with the program's, and
  # under AddressSanitizer its shadow memory and its threads' caches.
  local limit=16384
  [ -n "${TALMERO_EMULATED:-}${TALMERO_SANITIZED:-}" ] && limit=32768
  expect_small_memory "$work/packed" "$limit"
  run_in "$work/cut" timeout 120
  expect_status 3
  # The message goes on the next line when it does not fit after the dots.
  tr -d '\r\n' <"$work/cut.console" | grep -q 'BIG\.LOG Read Error\.\.\.' ||
    fail "console lacks \"BIG.LOG Read Error...\""
  expect_no_stderr "$work/cut"
}

# The completed and failed records of a CR LF log, counted by a plain
# reading of the record rules: "completed failed".
count_records() {
  awk 'BEGIN { RS = "\r\n" }
    {
      u = toupper($0)
      if (state == 1) { if ($0 + 0 > 0) state = 2; else { failed++; state = 0 }; next }
      if (state == 2) { if (index(u, "RECEIVED")) state = 3; else { failed++; state = 0 }; next }
      if (state == 3) { if (index(u, "SENT")) state = 4; else { failed++; state = 0 }; next }
      if (state == 4) { completed++; state = 0; next }
      if (index(u, "SITE") && index(u, "VERIFIED")) state = 1
    }
    END { if (state) failed++; print completed + 0, failed + 0 }' "$1"
}

# picture <positions> <whole number>: the number in a picture of that many
# "#", or in the percent form when it needs one to four more positions.
picture() {
  if [ ${#2} -le "$1" ]; then printf "%${1}d" "$2"; else printf '%%%d' "$2"; fi
}

# 100,000 distinct nodes: one row each, and the X and F columns add up to
# the completed and failed records of the log.
case_many_nodes() {
  local hub=$work/hub
  mkdir "$hub"
  "$loggen" --bytes 60m --nodes 100000 --seed 7 >"$hub/MANY.LOG" 2>"$hub.loggen"
  printf 'LOG MANY.LOG\r\n' >"$hub/TALMERO.cfg"
  run_in "$hub" timeout 120 /usr/bin/time -v -o "$hub.time"
  expect_status 0
  local report=$hub/TALMERO.txt
  grep -q 'Nodes Reported: 100000' "$report" || fail "Nodes Reported is not 100000"
  local rule rows
  rule=" $(printf -- '-%.0s' $(seq 69))"
  rows=$(tr -d '\r' <"$report" | awk -v rule="$rule" '$0 == rule { n++; next } n == 1' | wc -l)
  [ "$rows" = 100000 ] || fail "$rows node rows, expected 100000"
  local expected sums completed failed totals
  expected=$(count_records "$hub/MANY.LOG")
  read -r completed failed <<<"$expected"
  # Columns 13-17 and 18-22 hold X and F when LstTr is MM/DD.
  sums=$(tr -d '\r' <"$report" | awk -v rule="$rule" '
    $0 == rule { n++; next }
    n == 1 { x += substr($0, 13, 5); f += substr($0, 18, 5) }
    END { print x + 0, f + 0 }')
  [ "$sums" = "$expected" ] ||
    fail "X and F columns add up to $sums, the log holds $expected"
  # The X total has three positions: from 1000 on it takes the percent form.
  totals=" Total        $(picture 3 "$completed")$(picture 5 "$failed")"
  grep -qF -- "$totals" "$report" || fail "totals row lacks \"$totals\""
  expect_small_memory "$hub" 262144
  expect_no_stderr "$hub"
}

# SIGINT while a large log is scanned: the run ends at once and the console
# output written so far has been delivered.
case_interrupt() {
  local hub=$work/hub
  mkdir "$hub"
  truncate -s 64G "$hub/HUGE.LOG"
  printf 'LOG HUGE.LOG\r\n' >"$hub/TALMERO.cfg"
  printf 'LAST MONTH\r\n' >"$hub/TALMERO.txt"
  set -m  # a background job of its own, which takes SIGINT
  (cd "$hub" && exec "$program" >"$hub.console" 2>"$hub.stderr" </dev/null) &
  local pid=$!
  set +m
  # Interrupted once the scan has begun, however long the start took (an
  # emulator's start under load takes seconds).
  local started=0
  while ! grep -q "Reading Log Files" "$hub.console" 2>/dev/null &&
    [ $started -lt 300 ]; do
    sleep 0.1
    started=$((started + 1))
  done
  sleep 0.2
  kill -0 "$pid" 2>/dev/null || skip "the scan ended before it could be interrupted"
  kill -INT "$pid"
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running 5 seconds after SIGINT"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  echo "exit status after SIGINT: $status"
  [ "$status" = 0 ] && fail "an interrupted run reported success"
  expect_console "$hub" "TALMERO - Vesk Node Transfer Statistics Version 1.01\n"
  expect_console "$hub" "Reading Log Files...."
  expect_old_report "$hub" 'LAST MONTH\r\n'
}

# A 20 MB log under an address-space limit: with 64 MiB the run completes
# on one processor, on two and on all, with the report of an unlimited run;
# under smaller limits it either completes with that report or ends with
# the failure report "Out of Memory" (status 1, TALMERO.txt a part of the
# report), never by a signal or with a word on standard error. Below a few
# MiB the host cannot even load the program (status 127); the sweep starts
# above that.
case_memory_limit() {
  # Under an emulator the limit holds the emulator's own address space,
  # not the program's.
  [ -n "${TALMERO_EMULATED:-}" ] && skip "an address-space limit under an emulator"
  local hub=$work/hub
  mkdir "$hub"
  "$loggen" --bytes 20m --seed 1 >"$hub/BIG.LOG" || fail "loggen"
  printf 'LOG BIG.LOG\r\n' >"$hub/TALMERO.cfg"
  run_in "$hub"
  expect_status 0
  cp "$hub/TALMERO.txt" "$work/report"
  cp "$hub.console" "$work/console"
  # The sanitizers reserve terabytes of address space: no limit can hold.
  run_in "$hub" bash -c 'ulimit -v 65536 && exec "$0"'
  grep -q Sanitizer "$hub.stderr" && skip "built with a sanitizer"
  local last=$(($(nproc) - 1)) cpus limit complete=0 reported=0
  for cpus in 0 0-1 "0-$last"; do
    rm -f "$hub/TALMERO.txt"
    run_in "$hub" taskset -c "$cpus" bash -c 'ulimit -v 65536 && exec "$0"'
    expect_status 0
    expect_no_stderr "$hub"
    cmp -s "$work/report" "$hub/TALMERO.txt" ||
      fail "processors $cpus, 64 MiB: TALMERO.txt differs"
    cmp -s "$work/console" "$hub.console" ||
      fail "processors $cpus, 64 MiB: the console differs"
    for limit in $(seq 8192 1024 24576); do
      rm -f "$hub/TALMERO.txt"
      run_in "$hub" taskset -c "$cpus" \
        bash -c "ulimit -v $limit && exec \"\$0\""
      expect_no_stderr "$hub"
      local size
      size=$(stat -c %s "$hub/TALMERO.txt" 2>/dev/null || echo 0)
      if [ "$status" = 0 ]; then
        complete=$((complete + 1))
        cmp -s "$work/report" "$hub/TALMERO.txt" ||
          fail "processors $cpus, $limit KiB: complete with another report"
      elif [ "$status" = 1 ]; then
        reported=$((reported + 1))
        [[ "$(tail -c 50 "$hub.console" | od -An -c | tr -d ' \n')" == \
          *'\r\n\r\nProgramTerminatedOnError\r\nOutofMemory\r\n\r\n' ]] ||
          fail "processors $cpus, $limit KiB: no failure report at the end"
        cmp -s -n "$size" "$work/report" "$hub/TALMERO.txt" ||
          fail "processors $cpus, $limit KiB: TALMERO.txt is no part of the report"
      else
        fail "processors $cpus, $limit KiB: exit status $status"
      fi
    done
  done
  echo "limits from 8 to 24 MiB: $complete complete, $reported failure reports"
}

"case_$case_name"
exit $failed

#!/usr/bin/env bash
# Times the whole program on a generated log against `cat` and `wc -l` on
# the same file, and measures its peak memory on that log and on a 10 MiB
# log of the same shape.
#
#   bench/whole_program.sh [--bytes N] [--small-bytes N] [--runs R]
#                          [--nodes K] [--line-ends crlf|lf]
#                          [--files F] [--directories D]
#                          [--processors P] [--rotate] [--floor]
#                          [--talmero PATH] [--loggen PATH]
#
# N takes loggen's suffixes (k, m, g: binary). Defaults: --bytes 1g (or
# $TALMERO_BENCH_BYTES; 0 makes one empty log), --small-bytes 10m, --runs 5,
# --nodes 40, --files 1, --directories 1,
# --line-ends crlf (the logs' line ends, as loggen writes them), and the
# binaries of the "bench" preset, build/bench/talmero and
# build/bench/tools/loggen. The log and TALMERO.cfg go to a temporary
# directory ($TMPDIR), which is removed at the end. --processors P pins
# talmero and wc -l alike (taskset) to the first P of the processors the
# script may run on; without it they run where the script may. --rotate
# (with --processors) gives each run the next P of those processors in
# turn, talmero and wc -l of a run the same ones: on a shared host one
# processor can be much slower than another for minutes, so a fixed choice
# can favour or hurt a measure taken on fewer processors than all.
# --floor also times talmero, in the same turns, on a copy of the log with
# N and V made X and W: as many bytes and lines, but no keyword, so the
# reading and the block pass take every byte as on the log and no line
# acts. That is what they cost alone; talmero's time beyond it is the
# walk of the lines that act and what they do to the nodes.
#
# The page cache is warmed first; then talmero (console redirected to a
# file), cat and wc -l of the same files take turns, R runs each, and the
# medians of the wall time, of the user and of the system time are compared.
# Needs bash, coreutils, perl, /usr/bin/time, and taskset for --processors.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bytes="${TALMERO_BENCH_BYTES:-1g}"
small_bytes=10m
runs=5
nodes=40
line_ends=crlf
files=1
directories=1
processors=
talmero="$root/build/bench/talmero"
loggen="$root/build/bench/tools/loggen"

usage() { sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
rotate=
floor=
while [ $# -gt 0 ]; do
  case "$1" in
    --rotate) rotate=1; shift; continue ;;
    --floor) floor=1; shift; continue ;;
  esac
  [ $# -ge 2 ] || usage
  case "$1" in
    --bytes) bytes="$2" ;;
    --small-bytes) small_bytes="$2" ;;
    --runs) runs="$2" ;;
    --nodes) nodes="$2" ;;
    --line-ends) line_ends="$2" ;;
    --files) files="$2" ;;
    --directories) directories="$2" ;;
    --processors) processors="$2" ;;
    --talmero) talmero="$2" ;;
    --loggen) loggen="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || usage
[[ -z "$processors" || "$processors" =~ ^[1-9][0-9]*$ ]] || usage
[[ -z "$rotate" || -n "$processors" ]] || usage
[[ "$files" =~ ^[1-9][0-9]*$ && "$directories" =~ ^[1-9][0-9]*$ ]] || usage
[ "$directories" -le "$files" ] || usage
for program in "$talmero" "$loggen" /usr/bin/time; do
  [ -x "$program" ] || { echo "not found: $program" >&2; exit 1; }
done
talmero="$(cd "$(dirname "$talmero")" && pwd)/$(basename "$talmero")"

# The first `processors` of those this script may run on ("0-3,8" ->
# 0 1 2 3 8), as a list for taskset; both commands run under `pin`.
pin=()
if [ -n "$processors" ]; then
  command -v taskset >/dev/null || { echo "not found: taskset" >&2; exit 1; }
  allowed=()
  IFS=, read -ra ranges <<<"$(taskset -cp $$ | sed 's/.*: *//')"
  for range in "${ranges[@]}"; do
    first="${range%-*}"
    last="${range#*-}"
    for ((cpu = first; cpu <= last; cpu++)); do allowed+=("$cpu"); done
  done
  if [ "$processors" -gt "${#allowed[@]}" ]; then
    echo "only ${#allowed[@]} processors allowed: ${allowed[*]}" >&2
    exit 1
  fi
  chosen="${allowed[*]:0:processors}"
  pin=(taskset -c "${chosen// /,}")
  echo "pinned to processors ${chosen// /,}"
fi

# With --rotate, pins the next `processors` of the allowed ones after those
# of the last call, wrapping round.
next_cpu=0
rotate_pin() {
  local list=() i
  for ((i = 0; i < processors; i++)); do
    list+=("${allowed[$(( (next_cpu + i) % ${#allowed[@]} ))]}")
  done
  next_cpu=$(( (next_cpu + processors) % ${#allowed[@]} ))
  chosen="${list[*]}"
  pin=(taskset -c "${chosen// /,}")
}

work="$(mktemp -d "${TMPDIR:-/tmp}/talmero-whole.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# A hub directory with one log and the TALMERO.cfg that names it; size 0
# is an empty log.
make_hub() {  # dir size
  mkdir -p "$1"
  if [ "$2" = 0 ]; then
    : >"$1/hub.log"
  else
    "$loggen" --bytes "$2" --nodes "$nodes" --seed 1 \
      --line-ends "$line_ends" >"$1/hub.log"
  fi
  printf 'LOG hub.log\r\n' >"$1/TALMERO.cfg"
  printf 'hub.log\0' >"$1/files.list"
}

# Cuts the hub's log into `files` logs spread over `directories`
# directories (D000/L0000000.LOG and on, spelt in lower case on the host),
# each cut before a line that starts a session once it holds its share of
# the bytes, and names them in TALMERO.cfg and files.list (NUL-separated,
# for cat and wc -l) in the order of the log.
cut_hub() {  # dir
  (cd "$1" && perl -e '
    use strict; use warnings;
    my ($files, $directories) = @ARGV;
    my $size = -s "hub.log";
    my $perDirectory = int(($files + $directories - 1) / $directories);
    open(my $in, "<:raw", "hub.log") or die "hub.log: $!";
    open(my $cfg, ">:raw", "TALMERO.cfg") or die;
    open(my $list, ">:raw", "files.list") or die;
    my ($piece, $taken, $out) = (-1, 0);
    my $next = sub {
      ++$piece;
      my $d = sprintf("d%03d", int($piece / $perDirectory));
      my $f = sprintf("l%07d.log", $piece);
      mkdir $d unless -d $d;
      close $out if $out;
      open($out, ">:raw", "$d/$f") or die "$d/$f: $!";
      print $cfg "LOG \U$d\\$f\E\r\n";
      print $list "$d/$f\0";
    };
    while (my $line = <$in>) {
      # The share of piece k ends at (k + 1) * size / files bytes.
      if ($piece < 0 || ($piece + 1 < $files
          && $taken >= ($piece + 1) * $size / $files
          && $line =~ /^\d\d-\d\d-\d\d \d\d:\d\d:\d\d LINK RUN /)) {
        $next->();
      }
      print $out $line;
      $taken += length $line;
    }
    close $out if $out;
    die "only " . ($piece + 1) . " sessions to cut at\n" if $piece + 1 < $files;
  ' "$files" "$directories" && rm hub.log)
}

# The hub `from` with N and V made X and W in every log, into `to`.
floor_hub() {  # from to
  mkdir -p "$2"
  cp "$1/TALMERO.cfg" "$1/files.list" "$2/"
  (cd "$1" && perl -e '
    use strict; use warnings;
    my $to = shift;
    open(my $list, "<:raw", "files.list") or die;
    local $/ = "\0";
    while (my $name = <$list>) {
      chomp $name;
      if ($name =~ m{^(.*)/}) { mkdir "$to/$1" unless -d "$to/$1"; }
      open(my $in, "<:raw", $name) or die "$name: $!";
      my $bytes = do { local $/; <$in> } // "";
      $bytes =~ tr/NnVv/XxWw/;
      open(my $out, ">:raw", "$to/$name") or die "$name: $!";
      print $out $bytes;
    }
  ' "$2")
}

# Microseconds since the epoch, without a fork.
now_us() { local t="${EPOCHREALTIME/[.,]/}"; echo "$((10#$t))"; }

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# "1234.5": bytes per microsecond are MB/s; one decimal by integers.
rate() {  # bytes us
  local tenths=$(( $1 * 10 / $2 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# "1.234" seconds -> 1234 milliseconds.
milli() { local t="${1/[.,]/}"; echo "$((10#$t))"; }

# Runs the command in `dir` under `pin`, its output to `out`, and appends
# its wall time, its user time and its system time (bash's `time`, in
# milliseconds) to the arrays `name`_us, `name`_user and `name`_sys, in us.
timed() {  # name dir out command...
  local -n wall_us="$1_us" user_us="$1_user" sys_us="$1_sys"
  local dir="$2" out="$3" start user system TIMEFORMAT='%3U %3S'
  shift 3
  start=$(now_us)
  { time (cd "$dir" && "${pin[@]}" "$@" >"$out" 2>&3); } 3>&2 \
    2>"$work/times"
  wall_us+=($(( $(now_us) - start )))
  read -r user system <"$work/times"
  user_us+=($(( $(milli "$user") * 1000 )))
  sys_us+=($(( $(milli "$system") * 1000 )))
}

seconds() {  # us
  printf '%d.%06d s' $(($1 / 1000000)) $(($1 % 1000000))
}

# Peak resident set of one talmero run in `dir`, in KiB.
peak_kib() {  # dir
  (cd "$1" && "${pin[@]}" /usr/bin/time -v "$talmero" >console.out \
    2>time.out) || true
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1/time.out"
}

echo "generating $bytes with $nodes nodes..."
make_hub "$work/big" "$bytes"
make_hub "$work/small" "$small_bytes"
size=$(stat -c %s "$work/big/hub.log")
lines=$(wc -l <"$work/big/hub.log")
if [ "$files" -gt 1 ]; then
  echo "cutting it into $files logs in $directories directories..."
  cut_hub "$work/big"
fi
echo "logs: $files, $size bytes, $lines lines"
if [ -n "$floor" ]; then
  floor_hub "$work/big" "$work/floor"
  (cd "$work/floor" && xargs -0 -a files.list cat >/dev/null)
fi

for ((warm = 0; warm < 2; warm++)); do
  (cd "$work/big" && xargs -0 -a files.list cat >/dev/null)
done
(cd "$work/big" && "${pin[@]}" "$talmero" >console.out)  # and warm the program

# cat and wc -l take the names themselves while they fit in a command
# line, so that a run of few logs times no xargs beside them; a run of many
# gives them to xargs, which runs them as few times as the names allow.
names=()
each=()
if [ "$(wc -c <"$work/big/files.list")" -le 65536 ]; then
  mapfile -d '' -t names <"$work/big/files.list"
else
  each=(xargs -0 -a files.list)
fi
talmero_us=() talmero_user=() talmero_sys=()
floor_us=() floor_user=() floor_sys=()
cat_us=() cat_user=() cat_sys=()
wc_us=() wc_user=() wc_sys=()
# user plus system of the last run of `name`.
cpu_of() { local -n u="$1_user" s="$1_sys"; echo $(( u[-1] + s[-1] )); }
for ((run = 1; run <= runs; run++)); do
  where=
  if [ -n "$rotate" ]; then
    rotate_pin
    where=" on ${chosen// /,}"
  fi
  timed talmero "$work/big" console.out "$talmero"
  also=
  if [ -n "$floor" ]; then
    timed floor "$work/floor" console.out "$talmero"
    also=", without keywords ${floor_us[-1]} us ($(cpu_of floor) us)"
  fi
  timed cat "$work/big" /dev/null "${each[@]}" cat "${names[@]}"
  timed wc "$work/big" /dev/null "${each[@]}" wc -l "${names[@]}"
  echo "run $run$where: talmero ${talmero_us[-1]} us (user+system" \
    "$(cpu_of talmero) us)$also, cat ${cat_us[-1]} us ($(cpu_of cat) us)," \
    "wc -l ${wc_us[-1]} us ($(cpu_of wc) us)"
done

[ -s "$work/big/TALMERO.txt" ] || { echo "talmero wrote no report" >&2; exit 1; }
echo "report's totals: $(tr -d '\r' <"$work/big/TALMERO.txt" | grep -v '^ *$' | tail -n 1)"

# One line of medians: "name median: wall, MB/s, user+system (user, system)".
summary() {  # label name
  local -n wall_us="$2_us" user_us="$2_user" sys_us="$2_sys"
  local t u s
  t=$(median "${wall_us[@]}")
  u=$(median "${user_us[@]}")
  s=$(median "${sys_us[@]}")
  printf '%s median: %s, %s MB/s, user+system %s (user %s, system %s)\n' \
    "$1" "$(seconds "$t")" "$(rate "$size" "$((t > 0 ? t : 1))")" \
    "$(seconds $((u + s)))" "$(seconds "$u")" "$(seconds "$s")"
}
summary "talmero" talmero
summary "cat    " cat
summary "wc -l  " wc
t=$(median "${talmero_us[@]}")
c=$(median "${cat_us[@]}")
w=$(median "${wc_us[@]}")
ratio=$(( w * 1000 / t ))
printf 'talmero MB/s / wc -l MB/s: %d.%03d\n' $((ratio / 1000)) $((ratio % 1000))
cat_ratio=$(( t * 1000 / (c > 0 ? c : 1) ))
printf 'talmero time / cat time: %d.%03d\n' $((cat_ratio / 1000)) \
  $((cat_ratio % 1000))
if [ -n "$floor" ]; then
  grep -q 'Nodes Reported: 0' "$work/floor/TALMERO.txt" || {
    echo "talmero found nodes in the log without keywords" >&2
    exit 1
  }
  f=$(median "${floor_us[@]}")
  fu=$(median "${floor_user[@]}")
  fs=$(median "${floor_sys[@]}")
  printf 'without keywords median: %s, user+system %s; the walk: %s\n' \
    "$(seconds "$f")" "$(seconds $((fu + fs)))" \
    "$(seconds $(( t > f ? t - f : 0 )))"
  floor_ratio=$(( w * 1000 / f ))
  printf 'without keywords MB/s / wc -l MB/s: %d.%03d\n' \
    $((floor_ratio / 1000)) $((floor_ratio % 1000))
fi

big_kib=$(peak_kib "$work/big")
small_kib=$(peak_kib "$work/small")
echo "talmero peak RSS: $big_kib KiB on $bytes in $files logs, $small_kib KiB" \
  "on $small_bytes"

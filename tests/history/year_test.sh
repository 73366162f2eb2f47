#!/usr/bin/env bash
# Runs a generated year month by month with --history, as the cron line of
# the manual does, and checks the twelve kept months and December's exports
# against figures worked out from the logs (check_year.py). The December
# page and its screenshot stay in <output directory> when Chromium is there.
#
# usage: year_test.sh <talmero> <loggen> <output directory> [<chromium>]
set -u
talmero=$1
loggen=$2
out=$3
chromium=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

"$here/../../tools/loggen_year.sh" "$loggen" "$work/year" 2026 7 256k 30 \
  || fail "loggen_year.sh could not write the year"
for dir in "$work"/year/2026-*; do
  exports=()
  [ "$(basename "$dir")" = 2026-12 ] \
    && exports=(-o december.json -o december.csv -o december.html)
  (cd "$dir" && "$talmero" -q --history "$work/history" "${exports[@]}") \
    2>"$work/stderr"
  status=$?
  [ "$status" -eq 0 ] || fail "$(basename "$dir"): exit status $status"
  [ -s "$work/stderr" ] && fail "$(basename "$dir"): $(cat "$work/stderr")"
done
december="$work/year/2026-12"
python3 "$here/check_year.py" "$work/year" "$work/history" \
  "$december/december.json" "$december/december.csv" \
  || fail "the year's history"

mkdir -p "$out"
cp "$december/december.html" "$out/december.html"
if [ -n "$chromium" ]; then
  flags=(--headless --disable-gpu --no-first-run --hide-scrollbars
         --force-device-scale-factor=1 --user-data-dir="$work/profile")
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 40 "$chromium" "${flags[@]}" --window-size=1200,2400 \
    --screenshot="$out/december.png" "file://$out/december.html" \
    >/dev/null 2>&1 || fail "chromium could not take the screenshot"
  echo "screenshot: $out/december.png"
fi
echo "page: $out/december.html"

#!/usr/bin/env bash
# Renders the HTML page of a run's JSON document, opens it in headless
# Chromium and checks what the browser made of it: one table row and one
# bar of each chart per node, nothing in the page that fetches or runs
# anything, and no request of the page in the browser's network log (which
# a canary page that does ask for resources shows the log would hold). The
# page and a screenshot of it stay in <output directory>.
#
# usage: browser_test.sh <html_page> <chromium> <check_page.py> <document.json>
#                        <canary.html> <output directory> [<history folder>]
# With a history folder the document is compared with the months kept there
# first, and the page is checked against the document it was made of.
set -u
html_page=$1
chromium=$2
check=$3
document=$4
canary=$5
out=$6
history=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

name=$(basename "$document" .json)
page="$out/$name.html"
screenshot="$out/$name.png"
mkdir -p "$out"
rm -f "$page" "$page.json" "$screenshot"

fail() {
  echo "FAIL: $*"
  exit 1
}

# Each start gets a profile of its own, so no state of an earlier start (or
# of another test running beside this one) is seen.
profile=0
browse() {
  profile=$((profile + 1))
  local flags=(--headless --disable-gpu --disable-background-networking
               --disable-component-update --disable-sync --no-first-run
               --no-default-browser-check --hide-scrollbars
               --force-device-scale-factor=1
               --user-data-dir="$work/profile$profile")
  # Chromium's sandbox refuses to start as root; it is only left out then.
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 40 "$chromium" "${flags[@]}" "$@" 2>>"$work/chromium.log"
}

if [ -n "$history" ]; then
  "$html_page" "$document" "$page" "$history" \
    || fail "html_page could not write the page"
  document="$page.json"
else
  "$html_page" "$document" "$page" || fail "html_page could not write the page"
fi

browse --log-net-log="$work/net.json" --dump-dom "file://$page" >"$work/dom.html" \
  || { cat "$work/chromium.log"; fail "chromium could not render the page"; }
python3 "$check" dom "$document" "$work/dom.html" || fail "the rendered page"
python3 "$check" net "$work/net.json" 0 || fail "the page fetched something"

cp "$canary" "$work/canary.html"
browse --log-net-log="$work/canary-net.json" --dump-dom "file://$work/canary.html" \
  >/dev/null || fail "chromium could not render the canary page"
python3 "$check" net "$work/canary-net.json" 2 \
  || fail "the network log does not show a page's requests"

browse --window-size=1200,2100 --screenshot="$screenshot" "file://$page" \
  >/dev/null || fail "chromium could not take the screenshot"
# A PNG of the window's width: its signature, then the IHDR's width.
signature=$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' \n')
width=$(od -An -j16 -N4 -tu1 "$screenshot" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
[ "$signature" = "89504e470d0a1a0a" ] || fail "the screenshot is no PNG"
[ "$width" = 1200 ] || fail "the screenshot is $width pixels wide, not 1200"
echo "page: $page"
echo "screenshot: $screenshot"

#!/usr/bin/env bash
# The zip for Windows, as an operator gets it: configures the windows preset
# without the tests, builds it, makes the zip with cpack and checks its
# files: talmero.exe, stripped and needing no DLL but the system's, answers
# --version under wine; the operator's README, the copyright and the
# manual page are text with CR LF line ends, the manual page rendered
# without overstriking.
#
# usage: .ci/package_windows.sh [build directory]   (default build/package-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package-windows}
work=$(mktemp -d)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# wine's server keeps writing to the prefix for a moment after the program.
cleanup() {
  [ -d "$work/wineprefix" ] && WINEPREFIX="$work/wineprefix" "$wineserver" --wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL (windows zip): $*" >&2
  exit 1
}

version=$(sed -n 's/^project(talmero VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
name=talmero-$version-windows-x86_64

rm -rf "$build"
cmake --preset windows -B "$build" -DTALMERO_TESTS=OFF
cmake --build "$build"
(cd "$build" && cpack -G ZIP)
zip=$(cd "$build" && pwd)/$name.zip
[ -f "$zip" ] || fail "no $zip: $(ls "$build"/*.zip 2>/dev/null)"

want=$(printf '%s\n' COPYRIGHT.TXT MANUAL.TXT README.TXT talmero.exe)
have=$(cmake -E tar tf "$zip" | sed -n "s|^$name/||p" | grep -v '/$' | LC_ALL=C sort)
[ "$have" = "$want" ] || fail "the zip holds $(cmake -E tar tf "$zip")"
(cd "$work" && cmake -E tar xf "$zip")
files=$work/$name
[ -d "$files" ] || fail "the zip has no folder $name"

exe=$files/talmero.exe
objdump=x86_64-w64-mingw32-objdump
if "$objdump" -h "$exe" | grep -q '\.debug_'; then fail "talmero.exe is not stripped"; fi
dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | LC_ALL=C sort -u | tr '\n' ' ')
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) fail "talmero.exe needs $dll (all it needs: $dlls)" ;;
  esac
done

answer=$(cd "$work" && env WINEDEBUG=-all WINEPREFIX="$work/wineprefix" "$wine" "$exe" --version | head -n 1 | tr -d '\r')
[ "$answer" = "talmero $version" ] || fail "talmero.exe --version answers '$answer'"

# Text with CR LF line ends: no LF without its CR, no CR without its LF.
crlf_text() {
  local file=$1
  [ -s "$file" ] || fail "$file is empty"
  if tr -d '\r' <"$file" | cmp -s - "$file"; then fail "$file has no CR LF"; fi
  [ "$(tr -d '\r' <"$file" | wc -l)" = "$(grep -c $'\r$' "$file")" ] ||
    fail "$file has a line end without its CR"
  if LC_ALL=C grep -q $'\x08\|\x1b' "$file"; then fail "$file has control bytes"; fi
}
for text in README.TXT COPYRIGHT.TXT MANUAL.TXT; do crlf_text "$files/$text"; done
tr -d '\r' <"$files/README.TXT" | cmp -s - packaging/windows/README.TXT ||
  fail "README.TXT is not the operator's README"
tr -d '\r' <"$files/COPYRIGHT.TXT" | cmp -s - packaging/copyright ||
  fail "COPYRIGHT.TXT is not the copyright"
head -1 "$files/MANUAL.TXT" | grep -q '^TALMERO(1) ' || fail "MANUAL.TXT is no manual page"
grep -q '^SYNOPSIS' "$files/MANUAL.TXT" || fail "MANUAL.TXT has no SYNOPSIS"

echo "windows zip: $zip ($(wc -c <"$zip") bytes) holds $(echo $want)"

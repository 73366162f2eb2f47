#!/usr/bin/env bash
# The Debian package for a 32-bit ARM board (armhf), cross-built as an
# operator would: configures the armhf preset without the tests, builds it,
# makes the package with cpack, and checks its name, fields and files, that
# the program is a stripped 32-bit ARM program that starts (under qemu-arm),
# that the package's dependencies cover the symbol versions the program
# takes from its libraries, and lintian's verdict.
#
# usage: .ci/package_armhf.sh [build directory of the armhf preset]
#
# Without one it configures build/armhf-package afresh, without the tests;
# with one (CI passes build/armhf, already built) it packages that build,
# whose tests are not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL (package armhf): $*" >&2
  exit 1
}

version=$(sed -n 's/^project(talmero VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

if [ -z "$build" ]; then
  build=build/armhf-package
  rm -rf "$build"
  cmake --preset armhf -B "$build" -DTALMERO_GTEST_SOURCE_DIR= -DTALMERO_TESTS=OFF
fi
# A Debian package takes Debian's C++ run-time, so that its updates reach
# the program: a given build is linked again so.
cmake -B "$build" -DTALMERO_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$build/talmero_${version}_armhf.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb 2>/dev/null)"
[ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] ||
  fail "Architecture $(dpkg-deb -f "$deb" Architecture)"
for field in Package Version Maintainer Depends Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done

dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "/usr/bin/talmero /usr/share/doc/talmero/changelog.gz /usr/share/doc/talmero/copyright /usr/share/man/man1/talmero.1.gz " ] ||
  fail "the files are $files"
program=$work/root/usr/bin/talmero
readelf -h "$program" | grep -q 'Machine: *ARM$' || fail "not an ARM program"
readelf -h "$program" | grep -q 'Class: *ELF32' || fail "not a 32-bit program"
if readelf -S "$program" | grep -Eq '\.(symtab|debug_)'; then
  fail "the program is not stripped"
fi
[ "$(qemu-arm -L /usr/arm-linux-gnueabihf "$program" --version | head -n 1)" = "talmero $version" ] ||
  fail "the program does not start"

# Each library's newest symbol version the program takes is one that the
# package's dependency on that library promises.
depends=$(dpkg-deb -f "$deb" Depends)
newest() {
  readelf --dyn-syms -W "$program" | grep -oE "@$1_[0-9.]+" | sed "s/@$1_//" |
    sort -V | tail -1
}
check_version() {  # <symbol prefix> <newest allowed> <library named>
  local got
  got=$(newest "$1")
  [ -z "$got" ] || [ "$(printf '%s\n%s\n' "$got" "$2" | sort -V | tail -1)" = "$2" ] ||
    fail "the program takes $1_$got, beyond what $3 in Depends promises"
  [[ $depends == *"$3 "* ]] || fail "Depends lacks $3: $depends"
}
check_version GLIBC 2.34 libc6
check_version GCC 3.5 libgcc-s1
check_version GLIBCXX 3.4.30 libstdc++6

# The cross build links zlib's static library of armhf (tools/cross_zlib.sh):
# linking the shared one would need armhf's C library installed beside the
# machine's own, which the archive does not always hold in a matching
# version. A build on the board itself links the board's zlib.
lintian --fail-on error,warning --suppress-tags embedded-library "$deb"
echo "ok: $deb"

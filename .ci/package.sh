#!/usr/bin/env bash
# The install and the Debian package, as an operator gets them: configures a
# build with GoogleTest made unfindable (a machine without the test
# libraries), builds it, installs it stripped into a scratch directory,
# makes the package with cpack, checks its name, fields and files, installs
# it into a scratch root and removes it again, and runs lintian on it.
#
# usage: .ci/package.sh [build directory]   (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL (package): $*" >&2
  exit 1
}

version=$(sed -n 's/^project(talmero VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(dpkg --print-architecture)

# The program, installed stripped, from a build without the test libraries.
rm -rf "$build"
# A Debian package takes Debian's C++ run-time, so that its updates reach
# the program.
cmake --preset default -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DTALMERO_STATIC_RUNTIME=OFF
cmake --build "$build"
[ -e "$build/services/console/console_test" ] && fail "a test was built"
DESTDIR="$work/install" cmake --install "$build" --strip --prefix /usr/local

# Checks the files of an installed tree under $1 with prefix $2.
check_tree() {
  local root=$1 prefix=$2
  local program=$root$prefix/bin/talmero
  local want
  want=$(printf '%s\n' "$prefix/bin/talmero" "$prefix/share/doc/talmero/changelog.gz" \
    "$prefix/share/doc/talmero/copyright" "$prefix/share/man/man1/talmero.1.gz")
  [ "$(cd "$root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)" = "$want" ] ||
    fail "$root: the files are $(cd "$root" && find . -type f)"
  [ "$("$program" --version | head -n 1)" = "talmero $version" ] || fail "$program --version"
  if readelf -S "$program" | grep -Eq '\.(symtab|debug_)'; then
    fail "$program is not stripped"
  fi
  gzip -dc "$root$prefix/share/man/man1/talmero.1.gz" | cmp -s - talmero.1 ||
    fail "the manual page is not talmero.1"
  gzip -t "$root$prefix/share/doc/talmero/changelog.gz"
}
check_tree "$work/install" /usr/local

# The package.
(cd "$build" && cpack -G DEB)
deb=$build/talmero_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb 2>/dev/null)"
for field in Package Version Architecture Maintainer Depends Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libgcc-s1 zlib1g; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -x "$deb" "$work/extracted"
check_tree "$work/extracted" /usr

# Installed with dpkg into a scratch root, then removed: nothing is left but
# the directories dpkg keeps for itself. The root has none of the libraries
# the package depends on, so the dependencies are not checked there.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb"
[ "$(dpkg-query --root="$root" -W -f='${Status}' talmero)" = "install ok installed" ] ||
  fail "dpkg does not list the package as installed"
installed=$(cd "$root" && find usr -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "usr/bin/talmero usr/share/doc/talmero/changelog.gz usr/share/doc/talmero/copyright usr/share/man/man1/talmero.1.gz " ] ||
  fail "dpkg installed $installed"
dpkg --root="$root" --force-script-chrootless --purge talmero
[ -z "$(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d -print)" ] ||
  fail "left after removal: $(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d -print)"
[ ! -e "$root/usr/bin/talmero" ] || fail "the program is still there"

lintian --fail-on error,warning "$deb"
echo "ok: $deb"

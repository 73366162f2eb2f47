#!/usr/bin/env bash
# Makes zlib's static library of each Debian architecture named
# (armhf, i386, s390x, ...) available to the cross builds as
# /usr/local/lib/<triplet>/libz.a, unless the architecture's own package
# has put it under /usr/lib/<triplet> already. The package of that
# architecture is fetched and unpacked, not installed: installing it would
# pull that architecture's C library, which the archive does not always
# hold in the version the machine's own has. Its headers are the same for
# every architecture, and the cross builds take the machine's own.
#
#   tools/cross_zlib.sh <debian-architecture>...
set -euo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
updated=
for arch in "$@"; do
  case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    i386) triplet=i386-linux-gnu ;;
    s390x) triplet=s390x-linux-gnu ;;
    *) echo "cross_zlib: no triplet known for $arch" >&2; exit 2 ;;
  esac
  [ -f "/usr/lib/$triplet/libz.a" ] && continue
  [ -f "/usr/local/lib/$triplet/libz.a" ] && continue
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "cross_zlib: zlib for $arch needs root, and sudo is not installed:" \
      "run this as root" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
    updated=
  fi
  if [ -z "$updated" ]; then
    $sudo apt-get update -qq
    updated=1
  fi
  work=$(mktemp -d)
  # Run as root, apt fetches as its own user, which must be able to write
  # in the directory; run as anyone else, apt fetches as that user.
  [ "$(id -u)" -eq 0 ] && chown _apt "$work"
  (cd "$work" && apt-get download -qq "zlib1g-dev:$arch")
  dpkg -x "$work"/zlib1g-dev_*.deb "$work/root"
  $sudo install -D -m 644 "$work/root/usr/lib/$triplet/libz.a" \
    "/usr/local/lib/$triplet/libz.a"
  rm -rf "$work"
  echo "cross_zlib: zlib for $arch in /usr/local/lib/$triplet"
done

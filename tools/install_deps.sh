#!/usr/bin/env bash
# Installs, from Debian's packages, what the machine lacks of what the build
# and its tests need (the default and ci presets), and says which packages
# those are. With --all, also what the other presets, the packages and CI
# need: clang and its sanitizers, the benchmarks' library, the cross
# compilers, qemu, wine and the packaging tools. Does nothing when
# everything is there.
#
#   tools/install_deps.sh [--all]
set -euo pipefail
all=0
case "${1:-}" in
  --all) all=1 ;;
  "") ;;
  *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
packages=(
  cmake               # the build: presets, CMake 3.25 or later
  ninja-build         # the presets' generator
  g++                 # the compiler of the default and ci presets
  zlib1g-dev          # zlib: compressed logs are inflated with it
  libisal-dev         # ISA-L's igzip: inflates them several times faster
                      # (amd64; zlib where it is not packaged)
  libgtest-dev        # GoogleTest: the unit tests
  nlohmann-json3-dev  # the exports' JSON: a well-kept, header-only writer
                      # and parser with full UTF-8 and number handling,
                      # so no JSON text is written or read by hand
  tmux                # the terminal tests
  python3             # the exports' test reads them with json and csv
  util-linux          # setpriv: the fault tests refuse files as another user
  time                # /usr/bin/time: peak memory in the fault tests and
                      # bench/whole_program.sh
)
more=(
  clang               # the compiler of the sanitize, threads and fuzz presets
  libclang-rt-14-dev  # clang's sanitizer and libFuzzer run-time libraries
  clang-tidy          # CI runs .clang-tidy's checks over the program's sources
  libbenchmark-dev    # Google Benchmark: the bench preset
  dpkg-dev            # dpkg-shlibdeps: the Debian package's dependencies
  lintian             # CI checks the Debian package with it
  g++-aarch64-linux-gnu  # the aarch64 preset's cross compiler
  g++-arm-linux-gnueabihf  # the armhf preset's cross compiler
  g++-i686-linux-gnu  # the i686 preset's cross compiler
  g++-s390x-linux-gnu  # the s390x preset's cross compiler
  qemu-user           # qemu-aarch64, qemu-arm, qemu-i386 and qemu-s390x:
                      # the cross presets run their tests in them
  googletest          # GoogleTest's sources, built for the cross targets
  g++-mingw-w64-x86-64-posix  # the windows preset's cross compiler (posix
                              # threads, for std::thread and std::mutex)
  libz-mingw-w64-dev  # zlib for the windows preset
  wine64              # the windows preset runs talmero.exe and its tests in it
  groff-base          # groff: the Windows zip's manual page, rendered as text
  chromium            # headless Chromium: the browser test of the HTML page
  pigz                # bench/gzip_logs.sh times pigz -dc beside us
)
[ "$all" -eq 1 ] && packages+=("${more[@]}")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install_deps: everything is installed"
else
  # A fresh system may have no sudo: say so rather than fail on the name.
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "install_deps: installing ${missing[*]} needs root, and sudo is" \
      "not installed: run this as root" >&2
    exit 1
  fi
  echo "install_deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The cross builds link zlib statically, each its own architecture's.
[ "$all" -eq 1 ] && bash "$(dirname "$0")/cross_zlib.sh" arm64 armhf i386 s390x
exit 0

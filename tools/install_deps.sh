#!/usr/bin/env bash
# Installs, from Debian's packages, what the README's commands and CI need
# and the machine lacks, and says which packages those are. Does nothing
# when everything is there.
set -euo pipefail
packages=(
  cmake               # the build: presets, CMake 3.25 or later
  ninja-build         # the presets' generator
  g++                 # the compiler of the default and ci presets
  clang               # the compiler of the sanitize, threads and fuzz presets
  libclang-rt-14-dev  # clang's sanitizer and libFuzzer run-time libraries
  clang-tidy          # CI runs .clang-tidy's checks over the program's sources
  zlib1g-dev          # zlib: compressed logs are inflated with it
  libisal-dev         # ISA-L's igzip: inflates them several times faster
                      # (amd64)
  libgtest-dev        # GoogleTest: the unit tests
  libbenchmark-dev    # Google Benchmark: the bench preset
  tmux                # the terminal tests
  util-linux          # setpriv: the fault tests refuse files as another user
  time                # /usr/bin/time: peak memory in the fault tests and
                      # bench/whole_program.sh
  dpkg-dev            # dpkg-shlibdeps: the Debian package's dependencies
  lintian             # CI checks the Debian package with it
  g++-aarch64-linux-gnu  # the aarch64 preset's cross compiler
  qemu-user           # qemu-aarch64: the aarch64 preset runs its tests in it
  zlib1g-dev:arm64    # zlib for the aarch64 preset (arm64 packages: see below)
  googletest          # GoogleTest's sources, built for the aarch64 and
                      # windows targets
  g++-mingw-w64-x86-64-posix  # the windows preset's cross compiler (posix
                              # threads, for std::thread and std::mutex)
  libz-mingw-w64-dev  # zlib for the windows preset
  wine64              # the windows preset runs talmero.exe and its tests in it
  groff-base          # groff: the Windows zip's manual page, rendered as text
  pigz                # bench/whole_program.sh --gzip times pigz -dc beside us
)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
# The aarch64 preset links Debian's arm64 zlib: dpkg must take arm64
# packages, and apt must list them, before they can be installed.
updated=
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "install_deps: adding the arm64 architecture"
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  updated=1
fi
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install_deps: everything is installed"
  exit 0
fi
echo "install_deps: installing ${missing[*]}"
[ -n "$updated" ] || $sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null

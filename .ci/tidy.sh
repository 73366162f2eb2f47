#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the program's own sources (tests,
# benchmarks, fuzz targets and tools left out, and the Windows floor, which
# only the Windows build compiles) with the compile commands of a clang
# build directory, by default build/sanitize; any finding fails.
#
#   .ci/tidy.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/sanitize}"
[ -f "$build/compile_commands.json" ] || {
  echo "tidy: no $build/compile_commands.json (configure a clang preset)" >&2
  exit 1
}
mapfile -t sources < <(find main.cpp config nodes report exports run scan services \
  -name '*.cpp' ! -name '*_test.cpp' ! -name '*_bench.cpp' ! -name '*_fuzz.cpp' \
  ! -name '*_win.cpp' ! -name '*_win_*.cpp' \
  | sort)
jobs="$(nproc)"
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet
echo "tidy: ${#sources[@]} files clean"

#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the program's own sources (tests,
# benchmarks, fuzz targets and tools left out) with the compile commands of
# a clang build directory, by default build/sanitize; any finding fails.
#
#   .ci/tidy.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/sanitize}"
[ -f "$build/compile_commands.json" ] || {
  echo "tidy: no $build/compile_commands.json (configure a clang preset)" >&2
  exit 1
}
# Only the sources that build compiles: another host's floor (the Windows
# one, on Linux) has no compile command there.
mapfile -t sources < <(find main.cpp config nodes report run scan services \
  -name '*.cpp' ! -name '*_test.cpp' ! -name '*_bench.cpp' ! -name '*_fuzz.cpp' \
  | sort | while read -r source; do
    grep -qF "\"$PWD/$source\"" "$build/compile_commands.json" && echo "$source"
  done)
jobs="$(nproc)"
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet
echo "tidy: ${#sources[@]} files clean"

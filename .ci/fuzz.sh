#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan and UBSan)
# and runs each for a bounded time on a copy of its corpus in fuzz/corpus/,
# so the repository is never modified. Any finding fails the script; its
# reproducer and log are kept under build/fuzz/findings/.
#
# usage: .ci/fuzz.sh [seconds per target, default 60] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(line_input_fuzz gzip_source_fuzz numeric_value_fuzz
           number_format_fuzz number_model_fuzz whole_run_fuzz html_page_fuzz
           export_reading_fuzz)
fi

cmake --preset fuzz -DTALMERO_WERROR=ON >/dev/null
cmake --build --preset fuzz -j4

# The longest input each target reads; longer ones only slow it down.
max_len() {
  case $1 in
    line_input_fuzz) echo 8192 ;;
    gzip_source_fuzz) echo 4096 ;;
    numeric_value_fuzz) echo 1024 ;;
    number_format_fuzz) echo 16 ;;
    number_model_fuzz) echo 20 ;;
    whole_run_fuzz) echo 16384 ;;
    html_page_fuzz) echo 4096 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$root/build/fuzz/findings
failed=0
for target in "${targets[@]}"; do
  corpus=$work/$target
  mkdir -p "$corpus" "$work/$target-artifacts"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  echo "fuzz: $target for ${seconds}s"
  # Two targets change their working directory: every path is absolute.
  if ! "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" \
      -max_len="$(max_len "$target")" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 "${dict[@]}" -artifact_prefix="$work/$target-artifacts/" \
      "$corpus" >"$work/$target.log" 2>&1; then
    failed=1
    mkdir -p "$findings/$target"
    cp "$work/$target.log" "$work/$target-artifacts/"* "$findings/$target/" \
      2>/dev/null || true
    echo "fuzz: $target FAILED; reproducer and log in $findings/$target"
    grep -v '^#' "$work/$target.log" | tail -40
    continue
  fi
  grep -E '^(stat::number_of_executed_units|#[0-9]+\s+DONE)' \
    "$work/$target.log" || true
done
exit $failed

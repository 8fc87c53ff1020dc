#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder (build-libfuzzer/,
# apart from the project's g++ build) and runs them side by side, each for the
# given number of seconds, starting from its seed corpus fuzz/corpus/<target>/.
# Fails when any target crashes, leaks, hangs or breaks one of its checks; the
# input that did it is left in build-libfuzzer/findings/<target>/.
#   scripts/fuzz.sh [seconds, default 30] [target...]   (all targets by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
dir=build-libfuzzer

bash scripts/build.sh fuzz -DTARNEVO_WERROR=ON

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

pids=()
for target in "${targets[@]}"; do
  # New inputs go to the working corpus, which a later run starts from; the
  # committed seeds stay as they are.
  mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
  extra=()
  # Lines longer than the input buffer's first 8 KiB make it grow.
  if [ "$target" = stdin_reader ]; then extra=(-max_len=32768); fi
  "$dir/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$target/" "${extra[@]}" \
    "$dir/corpus/$target" "fuzz/corpus/$target" >"$dir/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$target.log")
    echo "fuzz $target: no findings in ${runs:-?} runs"
  else
    echo "fuzz $target: FAILED (log $dir/$target.log, inputs in $dir/findings/$target/)"
    tail -n 40 "$dir/$target.log"
    status=1
  fi
done
exit $status

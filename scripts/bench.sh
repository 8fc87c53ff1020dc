#!/usr/bin/env bash
# Builds the Release binary and the benchmarks in build-bench/, then measures
# the server beside the direct call in one run and writes the table as JSON.
#   scripts/bench.sh [--quick] [--micro] [driver options...]
#     --quick   fewer requests per figure; the run ends within a minute
#     --micro   also run the micro-benchmarks of the hot paths afterwards
# Other options go to the driver (bench_driver --help lists them). The JSON
# goes to build-bench/bench.json unless --json names another file. Pinning
# the run to some CPUs pins the server with it:
#   taskset -c 0-7 bash scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench
micro=0
args=()
for arg in "$@"; do
  if [ "$arg" = --micro ]; then micro=1; else args+=("$arg"); fi
done
bash scripts/build.sh bench >/dev/null
"$dir/bench/bench_driver" --json "$dir/bench.json" "${args[@]}"
if [ "$micro" = 1 ]; then "$dir/bench/bench_micro"; fi

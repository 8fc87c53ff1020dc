#!/usr/bin/env bash
# Builds the server and its tests with sanitizers and runs the tests on them:
# AddressSanitizer with UndefinedBehaviorSanitizer over the whole suite in
# build-asan/, ThreadSanitizer over the tests labelled "concurrency" in
# build-tsan/. The tests run the server from the same folder, so it is
# sanitized too; any report fails its test.
#   scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# build <preset>: the build's output goes to <folder>/build.log and is shown
# only when the build fails.
build() {
  local dir=build-$1
  mkdir -p "$dir"
  if ! bash scripts/build.sh "$1" -DTARNEVO_WERROR=ON >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "sanitize: building $dir FAILED (log $dir/build.log)"
    return 1
  fi
}

build asan
# The ThreadSanitizer build compiles while the AddressSanitizer tests, which
# mostly wait on pipes and sockets, run.
build tsan &
tsan_build=$!
asan_status=0
ctest --preset asan -j"$jobs" || asan_status=$?
wait "$tsan_build"
ctest --preset tsan -j"$jobs"
exit "$asan_status"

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

# build <folder> <sanitizers> <target>: the build's output goes to
# <folder>/build.log and is shown only when the build fails.
build() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEVO_SANITIZE="$2" >/dev/null
  if ! cmake --build "$1" -j"$jobs" --target "$3" >"$1/build.log" 2>&1; then
    tail -n 60 "$1/build.log"
    echo "sanitize: building $1 FAILED (log $1/build.log)"
    return 1
  fi
}

build build-asan address,undefined all
# The ThreadSanitizer build compiles while the AddressSanitizer tests, which
# mostly wait on pipes and sockets, run.
build build-tsan thread concurrency_tests &
tsan_build=$!
asan_status=0
ctest --test-dir build-asan --output-on-failure -j"$jobs" || asan_status=$?
wait "$tsan_build"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency
exit "$asan_status"

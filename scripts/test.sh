#!/usr/bin/env bash
# Installs what is needed, checks the format, builds, and runs every test: the
# Release suite with warnings as errors, the sanitizer suites, then the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The code keeps the style of .clang-format.
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
bash scripts/build.sh release -DTARNEVO_WERROR=ON
(cd mcp/tests/interop && npm ci --no-audit --no-fund)
ctest --preset release -j"$(nproc)"
bash scripts/sanitize.sh
bash scripts/fuzz.sh 30

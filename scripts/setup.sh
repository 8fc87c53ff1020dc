#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config ca-certificates openssl \
  libasio-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libidn2-dev libmimalloc-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev \
  clang clang-format libclang-rt-14-dev llvm git \
  python3
# The interop test runs the binary under the official MCP client, which needs Node.
if ! command -v node >/dev/null; then
  $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

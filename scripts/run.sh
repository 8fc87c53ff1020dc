#!/usr/bin/env bash
# Installs what is needed, builds the Release binary and starts the server on
# standard input and output (the way an MCP client starts it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
bash scripts/build.sh release >&2
exec build/tarnevo-comic-mcp

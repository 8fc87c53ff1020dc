#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json:
#   scripts/build.sh [preset, default release] [extra cmake options...]
# The extra options hold for their run only. A run whose options differ from
# those of the last run in the preset's folder gives the folder a fresh cache,
# so that nothing an earlier run set (-DTARNEVO_WERROR=ON, say) stays behind;
# a run with the same options keeps the cache and builds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
case $preset in  # the folders that CMakePresets.json gives the presets
  release) dir=build ;;
  fuzz) dir=build-libfuzzer ;;
  *) dir=build-$preset ;;
esac
record=$dir/build-options
options=$(printf '%s\n' "$@")
fresh=()
if [ ! -f "$record" ] || [ "$(cat "$record")" != "$options" ]; then fresh=(--fresh); fi
# Until the configuration has succeeded the cache matches no record.
rm -f "$record"
cmake --preset "$preset" "${fresh[@]}" "$@" >/dev/null
printf '%s\n' "$options" >"$record"
cmake --build --preset "$preset" -j"$(nproc)"

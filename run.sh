#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it from game/.
# build/ is the user's: the editor alone, and a compiler warning never stops
# it (the tests build with warnings as errors in folders of their own).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh run
cmake -S . -B build -DWERROR=OFF -DBUILD_TESTS=OFF >/dev/null
cmake --build build --target map_editor -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] || ! timeout 5 xdpyinfo >/dev/null 2>&1; then
  echo "No X display is available (DISPLAY is unset or cannot be reached), so the editor cannot open its window." >&2
  exit 1
fi
cd game
exec ../build/map_editor

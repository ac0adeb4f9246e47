#!/usr/bin/env bash
# Configures and builds everything (Release with debug info, Ninja, all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ORLIX_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ORLIX_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

#!/usr/bin/env bash
# Configures and builds everything (Release with debug info, Ninja, all cores).
# ORLIX_BUILD_DIR, ORLIX_BUILD_TYPE and ORLIX_SANITIZE (ON/OFF) choose another build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ORLIX_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ORLIX_BUILD_TYPE:-RelWithDebInfo}" \
  -DORLIX_SANITIZE="${ORLIX_SANITIZE:-OFF}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
